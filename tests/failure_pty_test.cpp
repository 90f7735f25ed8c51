// The fatal error report and its key prompt on a terminal, and the terminal as every end of
// pelswap leaves it.
#include "tests/pty/program_ends.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using pty::answer_key_prompt;
using pty::expect_mode_restored;
using pty::Terminal;

// The last Select Graphic Rendition sequence in the output.
std::string last_sgr(const std::string& output) {
    static const std::regex sgr("\x1b\\[[0-9;]*m");
    std::string last;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), sgr);
         it != std::sregex_iterator(); ++it)
        last = it->str();
    return last == "\x1b[m" ? "\x1b[0m" : last;
}

const std::regex report_line("File not found in line No line number in module PELSWAP  at "
                             "address [0-9A-F]{4}:[0-9A-F]{4}");

class KeyPrompt : public ::testing::Test {
  protected:
    test::ScratchDir host; // no pelrin.dat: "File not found"

    pty::Options options() const {
        return {.argv = {PELSWAP_PATH}, .cwd = host.path(), .unset_env = {"COMSPEC"}};
    }
};

TEST_F(KeyPrompt, FollowsTheReportAndEndsWithOneWholeKey) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    // Cleared window (the terminal's erase of lines 1 to 24), a line break, the report, an
    // empty line, the prompt.
    EXPECT_NE(term.output().find("\x1b[24;80H\x1b[1J"), std::string::npos) << term.output();
    EXPECT_EQ(term.line(1), "");
    EXPECT_TRUE(std::regex_match(term.line(2), report_line)) << term.screen();
    EXPECT_EQ(term.line(3), "");
    EXPECT_EQ(term.line(4), "Hit any key to return to system");

    // Ctrl+Break is swallowed while the prompt waits.
    term.send_signal(SIGINT);
    term.send_signal(SIGTERM);
    EXPECT_FALSE(term.wait_exit(300ms).has_value());

    // An arrow key's three bytes end the wait together.
    term.send("\x1b[A");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 53}));
    // After the screen is given back, the report's line for a log on standard error.
    EXPECT_EQ(term.line(5), "pelswap: pelrin.dat: no such file; run pelcfg here to make it");
    // Where no system log can be reached, the run's line follows it, and the cursor that.
    if (term.line(6).empty()) {
        EXPECT_EQ(term.cursor(), (pty::Position{6, 1}));
    } else {
        EXPECT_TRUE(term.line(6).starts_with("pelswap: stopped with status 53 (File not found)"))
            << term.screen();
        EXPECT_GT(term.cursor().line, 6) << term.screen();
        EXPECT_EQ(term.cursor().column, 1) << term.screen();
        EXPECT_TRUE(term.line(term.cursor().line).empty()) << term.screen();
    }
    EXPECT_TRUE(term.cursor_visible());
    expect_mode_restored(term);
    // Colours are back to the terminal's defaults, so the shell's prompt is not coloured.
    EXPECT_EQ(last_sgr(term.output()), "\x1b[0m") << term.output();
}

TEST_F(KeyPrompt, IsNotShownWhenEitherStandardHandleIsRedirected) {
    const std::string input = (host / "input").string();
    host.write("input", "x");
    for (bool redirect_input : {true, false}) {
        pty::Options run = options();
        if (redirect_input)
            run.stdin_file = input;
        else
            run.stdout_file = (host / "output").string();
        Terminal term(run);
        const auto status = term.wait_exit(5s);
        ASSERT_TRUE(status.has_value()) << "redirected input " << redirect_input;
        EXPECT_EQ(*status, (pty::ExitStatus{.code = 53}));
        EXPECT_FALSE(term.contains("Hit any key")) << term.screen();
        expect_mode_restored(term);
        if (!redirect_input) {
            const std::string report = *host.read("output");
            EXPECT_TRUE(std::regex_search(report, report_line)) << report;
            EXPECT_EQ(report.substr(0, 2), "\r\n");
        }
    }
}

TEST_F(KeyPrompt, AHungUpTerminalEndsTheWait) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    term.send_signal(SIGHUP);
    const auto status = term.wait_exit(5s);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 53);
}

TEST(PelswapOnATerminal, ARotationLeavesTheInterpreterMessagesAndTheTerminalAsFound) {
    test::ScratchDir host;
    host.write("pelrin.dat", "\"\",\"\",1,1\r\n");
    host.write("lordtxt.1", "text");
    host.write("lenemy.1", "enemy");
    Terminal term({.argv = {PELSWAP_PATH}, .cwd = host.path(), .unset_env = {"COMSPEC"}});
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    // The first two deletes find nothing; pelcmd says so, and the copies say theirs.
    EXPECT_EQ(term.line(1), "File not found");
    EXPECT_EQ(term.line(2), "File not found");
    EXPECT_EQ(term.line(3), "File not found");
    EXPECT_EQ(term.line(4), "File not found");
    EXPECT_EQ(*host.read("lordtxt.dat"), "text");
    EXPECT_TRUE(term.cursor_visible());
    const termios now = term.tty_mode();
    EXPECT_EQ(now.c_lflag, term.initial_mode().c_lflag);
}

} // namespace
} // namespace pelrin

namespace pelrin {
namespace {

// Ctrl+PrtSc (SIGUSR1) echoes what the program prints to the printer, but not a typed answer.
class PrinterEcho : public ::testing::Test {
  protected:
    test::ScratchDir host;

    std::unique_ptr<Terminal> start(const std::string& printer) {
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
        auto term = std::make_unique<Terminal>(pty::Options{
            .argv = {PELCFG_PATH}, .cwd = host.path(), .set_env = {{"PELRIN_PRINTER", printer}}});
        term->pump_until_quiet(100ms);
        term->send("x");
        EXPECT_TRUE(term->wait_for_text("What is the SysOp's name? ")) << term->screen();
        return term;
    }

    // Ctrl+PrtSc, then an answer: what the program prints after it is echoed to the printer.
    static void echo_then_answer(Terminal& term, const std::string& answer) {
        term.send_signal(SIGUSR1);
        term.pump_until_quiet(100ms);
        term.send(answer + "\r");
    }
};

TEST_F(PrinterEcho, CopiesPrintedTextButNotTheTypedAnswer) {
    const std::string printer = (host / "printer").string();
    auto term = start(printer);
    term->send_signal(SIGUSR1);
    term->pump_until_quiet(100ms);
    term->send("Op Name\r");
    ASSERT_TRUE(term->wait_for_text("What is the BBS name? ")) << term->screen();
    term->send_signal(SIGUSR1); // off again
    term->pump_until_quiet(100ms);
    term->send("Night Owl\r");
    ASSERT_TRUE(term->wait_for_text("How many different LORDTXT")) << term->screen();
    // The line end after the answer, the empty line and the next prompt; then nothing.
    EXPECT_EQ(host.read("printer"), "\r\n\r\nWhat is the BBS name? ");
    term->send("\x03");
}

// A printer that cannot be opened is unavailable: a folder that is not there, and a FIFO
// without a reader, which is never waited for.
TEST_F(PrinterEcho, APrinterThatCannotBeOpenedIsDeviceUnavailable) {
    const std::string fifo = (host / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& printer : {(host / "no-such-folder" / "printer").string(), fifo}) {
        auto term = start(printer);
        echo_then_answer(*term, "Op");
        ASSERT_TRUE(term->wait_for_text("Device unavailable in line")) << printer << term->screen();
        const auto status = answer_key_prompt(*term);
        ASSERT_TRUE(status.has_value()) << printer << term->screen();
        EXPECT_EQ(status->code, 68) << printer;
    }
}

// A reader that takes nothing leaves the program waiting only until Ctrl+Break.
TEST_F(PrinterEcho, AFifoThatTakesNothingEndsWithCtrlBreak) {
    const std::string printer = (host / "printer").string();
    ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
    const int reader = open(printer.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = open(printer.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    auto term = start(printer);
    echo_then_answer(*term, "Op");
    // The echo of the line end waits for the printer; the next question does not come.
    EXPECT_FALSE(term->wait_for_text("What is the BBS name", 300ms)) << term->screen();
    term->send_signal(SIGINT);
    const auto status = answer_key_prompt(*term);
    ASSERT_TRUE(status.has_value()) << term->screen();
    EXPECT_EQ(status->code, 130);
    EXPECT_TRUE(term->contains("*Break*")) << term->screen();
    close(filler);
    close(reader);
}

} // namespace
} // namespace pelrin
