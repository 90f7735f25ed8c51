// Title screens on a terminal: pelcfg's image and its wait for a key, with their failures and a
// redirected standard input, and peltitle show and the exported art as a terminal draws them.
#include "common/block_image.h"
#include "peltitle/export.h"
#include "tests/pty/program_ends.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using pty::answer_key_prompt;
using pty::expect_mode_restored;
using pty::Terminal;

const std::string full_header = "\xFD\x00\xB8\x00\x00\xA0\x0F"s;

// The test image: letters that differ from cell to cell, one attribute a line.
char image_char(int line, int column) { return static_cast<char>('a' + (line * 3 + column) % 26); }

constexpr std::uint8_t line_attributes[] = {0x1E, 0x4F, 0x02, 0x70, 0x84};
std::uint8_t image_attr(int line) { return line_attributes[line % 5]; }

// The palette indices a terminal shows the attribute with. The pictures on a 256-colour
// terminal (xterm-256color, as the tests run) take the nearest of its 256; text takes its own
// 16 (PC colour order to ANSI order, bright foregrounds as 90-97).
struct Colours {
    int fg;
    int bg;
    bool blink;
};
using LineColours = Colours[5];
const LineColours picture_colours = {
    {227, 19, false}, {231, 124, false}, {34, 16, false}, {16, 248, false}, {124, 16, true}};
const LineColours text_colours = {
    {11, 4, false}, {15, 1, false}, {2, 0, false}, {0, 7, false}, {1, 0, true}};

std::string image_line(int line) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += image_char(line, column);
    return text;
}

std::string image_cells(int cells) {
    std::string data;
    for (int k = 0; k < cells; ++k) {
        data += image_char(k / 80 + 1, k % 80 + 1);
        data += static_cast<char>(image_attr(k / 80 + 1));
    }
    return data;
}

std::string full_image() { return full_header + image_cells(2000); }

void expect_image_line(const Terminal& term, int line,
                       const LineColours& colours = picture_colours) {
    EXPECT_EQ(term.text(line, 1, 80), image_line(line)) << "line " << line;
    const Colours& want = colours[line % 5];
    for (int column : {1, 40, 80}) {
        const pty::Cell cell = term.cell(line, column);
        EXPECT_EQ(cell.fg, want.fg) << line << "," << column;
        EXPECT_EQ(cell.bg, want.bg) << line << "," << column;
        EXPECT_EQ(cell.blink, want.blink) << line << "," << column;
    }
}

// ---- pelcfg ------------------------------------------------------------------------------

const std::string first_question = "What is the SysOp's name? ";
const std::string old_settings = "\"Old\",\"Board\",2,2\r\n";
std::regex report_line_of(const std::string& text) {
    return std::regex(text + " in line No line number in module PELCFG   at address "
                             "[0-9A-F]{4}:[0-9A-F]{4}");
}

class PelcfgTitle : public ::testing::Test {
  protected:
    test::ScratchDir host;

    pty::Options options(int columns = 80, int lines = 25) const {
        return {.argv = {PELCFG_PATH}, .cwd = host.path(), .columns = columns, .lines = lines};
    }

    bool image_shown(Terminal& term) {
        return term.wait_for([](const Terminal& t) { return t.text(25, 1, 80) == image_line(25); });
    }

    // The rest of an interview after the title: names, counts, and the confirmation.
    static void answer_interview(Terminal& term) {
        for (const auto& [answer, next] : std::vector<std::pair<std::string, std::string>>{
                 {"Bob\r", "What is the BBS name? "},
                 {"Board\r", "How many different LORDTXT.* files are available? "},
                 {"3\r", "How many different LENEMY.* files are available? "},
                 {"4\r", "Is this information correct? "}}) {
            term.send(answer);
            ASSERT_TRUE(term.wait_for_text(next)) << term.screen();
        }
        term.send("yes\r");
    }

    // Ctrl+C in the first answer: "*Break*", its key prompt, and the interruption's status.
    static void break_off(Terminal& term) {
        term.send("\x03");
        ASSERT_TRUE(term.wait_for_text("*Break*")) << term.screen();
        const auto status = answer_key_prompt(term);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 130);
    }

    // The report from line 2 on; a report longer than the line goes on in the next.
    static std::string report_text(const Terminal& term) {
        const std::string first = term.line(2);
        return first.size() == 80 ? first + term.line(3) : first;
    }

    // A failure at the title: its report over what the screen showed, the key prompt, the
    // failure code, and pelrin.dat as it was.
    void expect_title_failure(const std::string& text, int code) {
        host.write("pelrin.dat", old_settings);
        Terminal term(options());
        ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
        EXPECT_EQ(term.line(1), "") << term.screen(); // nothing of an image
        EXPECT_TRUE(std::regex_match(report_text(term), report_line_of(text))) << term.screen();
        const auto status = answer_key_prompt(term);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, code);
        EXPECT_EQ(host.read("pelrin.dat"), old_settings);
        expect_mode_restored(term);
    }
};

TEST_F(PelcfgTitle, FullImageFillsTheScreenAndLine25StaysForTheInterview) {
    host.write("pelrin.bsv", full_image());
    Terminal term(options());
    ASSERT_TRUE(image_shown(term)) << term.screen();
    for (int line = 1; line <= 25; ++line) expect_image_line(term, line);
    EXPECT_FALSE(term.cursor_visible());
    // pelrin.dat is opened only after the key.
    EXPECT_FALSE(term.wait_exit(200ms).has_value());
    EXPECT_FALSE(host.exists("pelrin.dat"));

    term.send("x");
    ASSERT_TRUE(term.wait_for([](const Terminal& t) {
        return t.line(1) == first_question.substr(0, 25);
    })) << term.screen();
    for (int line = 2; line <= 24; ++line) EXPECT_EQ(term.line(line), "") << line;
    // Kept, now in the terminal's colours as the interview is.
    expect_image_line(term, 25, text_colours);
    break_off(term);
}

TEST_F(PelcfgTitle, ImageOfLengthZeroChangesNothingAndTheWaitFollows) {
    host.write("pelrin.bsv", "\xFD\x00\xB8\x00\x00\x00\x00"s + image_cells(10));
    Terminal term(options());
    EXPECT_FALSE(term.wait_exit(300ms).has_value());
    for (int line = 1; line <= 25; ++line) EXPECT_EQ(term.line(line), "") << line;
    term.send("x");
    ASSERT_TRUE(term.wait_for_text(first_question.substr(0, 25))) << term.screen();
    break_off(term);
}

TEST_F(PelcfgTitle, ImageSitsTopLeftOnALargerTerminal) {
    host.write("pelrin.bsv", full_image());
    Terminal term(options(100, 30));
    ASSERT_TRUE(term.wait_for_text(image_line(25))) << term.screen();
    for (int line = 1; line <= 25; ++line) {
        EXPECT_EQ(term.line(line), image_line(line)) << line;
    }
    for (int line = 26; line <= 30; ++line) EXPECT_EQ(term.line(line), "") << line;
    term.send("\x03");
    ASSERT_TRUE(term.wait_for_text(first_question.substr(0, 25))) << term.screen();
    break_off(term);
}

TEST_F(PelcfgTitle, MissingImageIsFileNotFound) { expect_title_failure("File not found", 53); }

TEST_F(PelcfgTitle, ImageThatIsADirectoryIsAnAccessError) {
    std::filesystem::create_directory(host / "pelrin.bsv");
    expect_title_failure("Path/File access error", 75);
}

TEST_F(PelcfgTitle, EmptyImageIsBadFileModeOverAnUnchangedScreen) {
    host.write("pelrin.bsv", "");
    expect_title_failure("Bad file mode", 54);
}

TEST_F(PelcfgTitle, ShortImageShowsWhatIsThereThenBadFileMode) {
    // The header promises 4000 bytes; 100 (50 cells) are there.
    host.write("pelrin.bsv", full_header + image_cells(50));
    host.write("pelrin.dat", old_settings);
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    EXPECT_EQ(term.line(1), image_line(1).substr(0, 50));
    EXPECT_TRUE(std::regex_match(report_text(term), report_line_of("Bad file mode")))
        << term.screen();
    // A report is text: it, and the picture it ends, in the terminal's own colours.
    EXPECT_EQ(term.cell(2, 1).fg, 7);
    EXPECT_EQ(term.cell(2, 1).bg, 0);
    EXPECT_EQ(term.cell(1, 1).fg, text_colours[1].fg);
    EXPECT_EQ(term.cell(1, 50).bg, text_colours[1].bg);
    const auto status = answer_key_prompt(term);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 54);
    EXPECT_EQ(host.read("pelrin.dat"), old_settings);
}

// Extended keys, Esc and Ctrl+C end the wait like a letter, and none of them reaches the
// first answer.
TEST_F(PelcfgTitle, AnyKeyEndsTheWaitAndIsDropped) {
    host.write("pelrin.bsv", full_image());
    for (const std::string& key : {"\x1bOP"s, "\x1b[A"s, "\x1b"s, "\x03"s, "q"s, "\x1b[15;2~"s}) {
        std::filesystem::remove(host / "pelrin.dat");
        Terminal term(options());
        ASSERT_TRUE(image_shown(term)) << term.screen();
        term.send(key);
        ASSERT_TRUE(term.wait_for_text(first_question.substr(0, 25)))
            << ::testing::PrintToString(key) << "\n"
            << term.screen();
        answer_interview(term);
        const auto status = term.wait_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(term.line(1), first_question + "Bob") << ::testing::PrintToString(key);
        EXPECT_EQ(host.read("pelrin.dat"), "\"Bob\",\"Board\",3,4\r\n")
            << ::testing::PrintToString(key);
    }
}

// CPU time (user + system, in clock ticks) the process has used so far.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stol(field);
        if (index == 15) system = std::stol(field);
    }
    return user + system;
}

TEST_F(PelcfgTitle, TheWaitSleepsAndIgnoresUnknownKeys) {
    host.write("pelrin.bsv", full_image());
    Terminal term(options());
    ASSERT_TRUE(image_shown(term)) << term.screen();
    const long before = cpu_ticks(term.pid());
    term.send("\x1b[99~"); // a sequence no key sends: taken and ignored
    EXPECT_FALSE(term.wait_exit(500ms).has_value());
    EXPECT_LE(cpu_ticks(term.pid()) - before, 5); // a spinning wait would take about 50
    EXPECT_EQ(term.text(1, 1, 80), image_line(1));
    EXPECT_FALSE(host.exists("pelrin.dat"));
    term.send("x");
    ASSERT_TRUE(term.wait_for_text(first_question.substr(0, 25))) << term.screen();
    break_off(term);
}

TEST_F(PelcfgTitle, KeyTypedAheadEndsTheWaitAtOnce) {
    host.write("pelrin.bsv", full_image());
    Terminal term(options());
    term.send("z");
    ASSERT_TRUE(term.wait_for_text(first_question.substr(0, 25))) << term.screen();
    EXPECT_EQ(term.line(1), first_question.substr(0, 25));
    break_off(term);
}

TEST_F(PelcfgTitle, RedirectedInputGivesItsFirstByteToTheWait) {
    host.write("pelrin.bsv", full_image());
    host.write("answers", "XBob\rBoard\r3\r4\ryes\r");
    pty::Options redirected = options();
    redirected.stdin_file = (host / "answers").string();
    Terminal term(redirected);
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(host.read("pelrin.dat"), "\"Bob\",\"Board\",3,4\r\n");
}

TEST_F(PelcfgTitle, EmptyRedirectedInputEndsAtTheTitleWithoutAReport) {
    host.write("pelrin.bsv", full_image());
    host.write("empty", "");
    pty::Options redirected = options();
    redirected.stdin_file = (host / "empty").string();
    Terminal term(redirected);
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(host.exists("pelrin.dat"));
    EXPECT_FALSE(term.contains(" in line ")) << term.screen();
    EXPECT_FALSE(term.contains("Hit any key")) << term.screen();
    expect_mode_restored(term);
}

// ---- peltitle show -------------------------------------------------------------------------

class PeltitleShow : public ::testing::Test {
  protected:
    test::ScratchDir dir;

    pty::Options options(const std::string& image, int columns = 80, int lines = 25) const {
        return {.argv = {PELTITLE_PATH, "show", image},
                .cwd = dir.path(),
                .columns = columns,
                .lines = lines};
    }
};

TEST_F(PeltitleShow, DrawsTheWholeImageUntilAKey) {
    dir.write("title.bsv", full_image());
    Terminal term(options("title.bsv"));
    ASSERT_TRUE(term.wait_for([](const Terminal& t) {
        return t.text(25, 1, 80) == image_line(25);
    })) << term.screen();
    for (int line = 1; line <= 25; ++line) expect_image_line(term, line);
    EXPECT_FALSE(term.wait_exit(200ms).has_value());
    term.send("\x1b[A");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    expect_mode_restored(term);
    EXPECT_TRUE(term.cursor_visible());
}

// A smaller terminal shows the image's bottom right to its last line; a larger one the image
// top left and blanks. After the key the cursor waits on the line below the image.
TEST_F(PeltitleShow, ShowsTheBottomOnASmallerTerminalAndBlanksALargerOne) {
    dir.write("title.bsv", full_image());
    {
        Terminal term(options("title.bsv", 60, 20));
        ASSERT_TRUE(term.wait_for_text(image_line(25).substr(0, 60))) << term.screen();
        for (int line = 1; line <= 20; ++line)
            EXPECT_EQ(term.line(line), image_line(line + 5).substr(0, 60));
        term.send("x");
        ASSERT_TRUE(term.wait_exit().has_value());
        // No line below the last: the screen scrolled up by one to make one.
        EXPECT_EQ(term.line(19), image_line(25).substr(0, 60));
        EXPECT_EQ(term.line(20), "");
        EXPECT_EQ(term.cursor(), (pty::Position{20, 1}));
    }
    {
        Terminal term(options("title.bsv", 100, 30));
        ASSERT_TRUE(term.wait_for_text(image_line(25))) << term.screen();
        for (int line = 1; line <= 25; ++line) EXPECT_EQ(term.line(line), image_line(line));
        for (int line = 26; line <= 30; ++line) EXPECT_EQ(term.line(line), "");
        term.send("x");
        ASSERT_TRUE(term.wait_exit().has_value());
        EXPECT_EQ(term.line(1), image_line(1));
        EXPECT_EQ(term.cursor(), (pty::Position{26, 1}));
    }
}

// A terminal may claim any size up to 65535 x 65535: the screen is then drawn as a large one
// that a program can hold, and the program ends as on any terminal (it ran out of memory).
TEST_F(PeltitleShow, ATerminalClaimingTheLargestSizeIsDrawnOnAsALargeOne) {
    dir.write("title.bsv", full_image());
    pty::Options huge = options("title.bsv");
    huge.reported_columns = 65535;
    huge.reported_lines = 65535;
    Terminal term(huge);
    // What it draws for a larger terminal lands anywhere on this one of 80 x 25; the wait for a
    // key follows it.
    term.pump_until_quiet(300ms);
    ASSERT_NE(term.output().find(image_line(1).substr(0, 10)), std::string::npos);
    EXPECT_FALSE(term.wait_exit(100ms).has_value()) << term.screen();
    term.send("x");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    expect_mode_restored(term);
}

TEST_F(PeltitleShow, EndsOnCtrlBreakWithTheTerminalRestored) {
    dir.write("title.bsv", full_image());
    Terminal term(options("title.bsv"));
    ASSERT_TRUE(term.wait_for_text(image_line(1))) << term.screen();
    term.send_signal(SIGTERM);
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 130);
    expect_mode_restored(term);
}

// ---- exported art on a terminal ------------------------------------------------------------

// A terminal that holds the wrap back after column 80 (as xterm and libvterm do) draws the
// export as peltitle make does: full lines, an empty line after a full one, trailing blanks.
TEST(ExportedArt, ATerminalDrawsItAsMakeDoes) {
    test::ScratchDir dir;
    ScreenBytes screen = blank_screen();
    auto put = [&](int line, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            screen[2 * ((static_cast<std::size_t>(line) - 1) * 80 + i)] =
                static_cast<std::uint8_t>(text[i]);
            screen[2 * ((static_cast<std::size_t>(line) - 1) * 80 + i) + 1] = attr;
        }
    };
    put(1, image_line(1), 0x1E);
    put(3, image_line(3), 0x07);
    put(4, "short", 0x4F);
    put(5, image_line(5), 0x02);
    put(6, image_line(6), 0x70);
    put(25, "last", 0x07);
    dir.write("art.ans", write_ansi(screen));
    Terminal term({.argv = {"/bin/cat", "art.ans"}, .cwd = dir.path()});
    ASSERT_TRUE(term.wait_exit().has_value());
    EXPECT_EQ(term.line(1), image_line(1));
    EXPECT_EQ(term.line(2), "");
    EXPECT_EQ(term.line(3), image_line(3));
    EXPECT_EQ(term.line(4), "short");
    EXPECT_EQ(term.line(5), image_line(5));
    EXPECT_EQ(term.line(6), image_line(6));
    for (int line = 7; line <= 24; ++line) EXPECT_EQ(term.line(line), "") << line;
    EXPECT_EQ(term.line(25), "last");
    // Brightness goes out as bold (SGR 1), as ANSI.SYS art has it.
    EXPECT_EQ(term.cell(1, 80).fg, 3);
    EXPECT_TRUE(term.cell(1, 80).bold);
    EXPECT_EQ(term.cell(1, 80).bg, 4);
    EXPECT_EQ(term.cell(4, 1).bg, 1);
    EXPECT_EQ(term.cell(6, 1).bg, 7);
}

} // namespace
} // namespace pelrin
