// pelcfg's interview end to end: the screen of one pass, the NO repeats, the names that
// pelrin.dat cannot carry, interruptions, and answers from a redirected standard input.
#include "tests/pty/program_ends.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using pty::answer_key_prompt;
using pty::expect_mode_restored;
using pty::Terminal;

const char* const sysop_question = "What is the SysOp's name? ";
const char* const bbs_question = "What is the BBS name? ";
const char* const text_question = "How many different LORDTXT.* files are available? ";
const char* const enemy_question = "How many different LENEMY.* files are available? ";
const char* const confirm_question =
    "Enter YES or NO just to make sure!  Is this information correct? ";

class Interview : public ::testing::Test {
  protected:
    test::ScratchDir host;

    void SetUp() override {
        // An image with no data: the screen stays as the start-up left it.
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
    }

    std::unique_ptr<Terminal> start(int lines = 25) {
        auto term = std::make_unique<Terminal>(
            pty::Options{.argv = {PELCFG_PATH}, .cwd = host.path(), .lines = lines});
        // The title screen waits for a key; that key is not part of the first answer.
        term->pump_until_quiet(100ms);
        term->send("x");
        EXPECT_TRUE(term->wait_for_text(sysop_question)) << term->screen();
        return term;
    }

    // Types an answer and Enter, then waits for `next` to appear on the screen.
    static void answer(Terminal& term, const std::string& text, const std::string& next) {
        term.send(text + "\r");
        ASSERT_TRUE(term.wait_for_text(next)) << term.screen();
    }

    static void answer_all(Terminal& term, const std::string& sysop, const std::string& bbs,
                           const std::string& texts, const std::string& enemies) {
        answer(term, sysop, bbs_question);
        answer(term, bbs, text_question);
        answer(term, texts, enemy_question);
        answer(term, enemies, confirm_question);
    }

    static void expect_saved_and_ended(Terminal& term) {
        const auto status = term.wait_exit();
        ASSERT_TRUE(status.has_value()) << term.screen();
        EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    }
};

TEST_F(Interview, OnePassShowsTheTableAndSavesTheRecord) {
    for (int lines : {25, 40}) {
        auto term = start(lines);
        answer_all(*term, "Op Name", "Night Owl", "5", "12");
        const std::vector<std::string> expected = {
            std::string(sysop_question) + "Op Name",
            "",
            std::string(bbs_question) + "Night Owl",
            "",
            std::string(text_question) + "5",
            "",
            std::string(enemy_question) + "12",
            "",
            "Is the following information correct?",
            "",
            "SysOp name: Op Name",
            "BBS name: Night Owl",
            "LORDTXT.* available:  5",
            "LENEMY.* available:  12",
            "",
            confirm_question,
        };
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(term->line(static_cast<int>(i) + 1) + (i == 15 ? " " : ""), expected[i])
                << "line " << i + 1 << "\n"
                << term->screen();
        // Green on black, and the count shown with its sign position and trailing blank.
        EXPECT_EQ(term->cell(1, 1).fg, 2);
        EXPECT_EQ(term->cell(1, 1).bg, 0);
        EXPECT_EQ(term->text(13, 21, 4), "  5 ");
        term->send("YES\r");
        expect_saved_and_ended(*term);
        EXPECT_EQ(term->cursor(), (pty::Position{17, 1}));
        EXPECT_EQ(host.read("pelrin.dat"), "\"Op Name\",\"Night Owl\",5,12\r\n");
    }
}

TEST_F(Interview, EmptyAnswersSaveTheElevenByteRecord) {
    auto term = start();
    answer_all(*term, "", "", "", "");
    term->send("\r");
    expect_saved_and_ended(*term);
    EXPECT_EQ(host.read("pelrin.dat"), "\"\",\"\",0,0\r\n");
}

TEST_F(Interview, NoRepeatsTheWholeInterviewWithNothingPrefilled) {
    auto term = start();
    for (const char* no : {"NO", "no", "  No  ", "\"nO\""}) {
        answer_all(*term, "First", "Pass", "1", "2");
        term->send(std::string(no) + "\r");
        // The window is cleared and the first question asked again on line 1.
        ASSERT_TRUE(term->wait_for([](const Terminal& t) {
            return t.line(1) == "What is the SysOp's name?" && t.line(3).empty();
        })) << no
            << "\n"
            << term->screen();
        EXPECT_EQ(term->cursor(), (pty::Position{1, 27})) << no;
    }
    // A blank inside the quotes makes the answer differ from the words: it saves.
    answer_all(*term, "Second", "Pass", "2.5", "-3");
    term->send("\" NO\"\r");
    expect_saved_and_ended(*term);
    EXPECT_EQ(host.read("pelrin.dat"), "\"Second\",\"Pass\",2.5,-3\r\n");
}

TEST_F(Interview, ANameWithAQuoteOrEndOfFileByteIsAskedAgain) {
    auto term = start();
    answer(*term, "A\"B", "Redo from start");
    EXPECT_EQ(term->line(1), std::string(sysop_question) + "A\"B");
    EXPECT_EQ(term->line(2), "");
    EXPECT_EQ(term->line(3), "Redo from start");
    ASSERT_TRUE(term->wait_for_text(sysop_question));
    // A quoted name with a comma holds no quote: accepted.
    answer(*term, "\"Smith, Jones\"", bbs_question);
    answer(*term, "Night\x1aOwl", "Redo from start");
    answer(*term, "Night Owl", text_question);
    answer(*term, "1", enemy_question);
    answer(*term, "1", confirm_question);
    term->send("y\r");
    expect_saved_and_ended(*term);
    EXPECT_EQ(host.read("pelrin.dat"), "\"Smith, Jones\",\"Night Owl\",1,1\r\n");
}

TEST_F(Interview, CtrlCAtAnAnswerWritesNoRecord) {
    for (bool earlier_file : {true, false}) {
        if (earlier_file) host.write("pelrin.dat", "\"Old\",\"Record\",3,4\r\n");
        auto term = start();
        answer(*term, "New", bbs_question);
        term->send("Half typed\x03");
        const auto status = answer_key_prompt(*term);
        ASSERT_TRUE(status.has_value()) << term->screen();
        EXPECT_EQ(status->code, 130);
        EXPECT_TRUE(term->contains("What is the BBS name? Half typed*Break*")) << term->screen();
        if (earlier_file)
            EXPECT_EQ(host.read("pelrin.dat"), "\"Old\",\"Record\",3,4\r\n");
        else
            EXPECT_FALSE(host.exists("pelrin.dat"));
        std::filesystem::remove(host / "pelrin.dat");
    }
}

// A SIGKILL runs no end sequence at all: a pelrin.dat that did not exist must not appear.
TEST_F(Interview, AKilledInterviewLeavesNoSettingsFile) {
    auto term = start();
    answer(*term, "New", bbs_question);
    term->send_signal(SIGKILL);
    const auto status = term->wait_exit();
    ASSERT_TRUE(status.has_value()) << term->screen();
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_EQ(host.names(), std::vector<std::string>{"pelrin.bsv"});
}

TEST_F(Interview, SigtermDuringTheInterviewKeepsTheEarlierFile) {
    host.write("pelrin.dat", "\"Old\",\"Record\",3,4\r\n");
    auto term = start();
    term->send_signal(SIGTERM);
    const auto status = answer_key_prompt(*term);
    ASSERT_TRUE(status.has_value()) << term->screen();
    EXPECT_EQ(status->code, 128 + SIGTERM);
    EXPECT_EQ(host.read("pelrin.dat"), "\"Old\",\"Record\",3,4\r\n");
    EXPECT_EQ(term->tty_mode().c_lflag, term->initial_mode().c_lflag);
    // The line for a log, on standard error (this terminal) once the screen is given back.
    term->pump_until_quiet(100ms);
    EXPECT_TRUE(term->contains("pelcfg: interrupted (SIGTERM)")) << term->screen();
}

TEST_F(Interview, AReadOnlySettingsFileStopsItBeforeTheFirstQuestion) {
    host.write("pelrin.dat", "\"Old\",\"Record\",3,4\r\n");
    chmod((host / "pelrin.dat").c_str(), 0444);
    Terminal term({.argv = {PELCFG_PATH}, .cwd = host.path()});
    term.pump_until_quiet(100ms);
    term.send("x");
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    EXPECT_TRUE(term.contains("Path/File access error in line No line number in module PELCFG"))
        << term.screen();
    EXPECT_FALSE(term.contains("SysOp"));
    const auto status = answer_key_prompt(term);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 75);
    EXPECT_EQ(host.read("pelrin.dat"), "\"Old\",\"Record\",3,4\r\n");
}

// ---- redirected standard input -------------------------------------------------------------

TEST_F(Interview, AnswersFromARedirectedStandardInput) {
    // The first byte ends the title screen's wait; CR is Enter, an LF after it is no key.
    host.write("answers", "xOp Name\r\nNight Owl\r\n5\r\n12\r\nNO\r\nOp\rOwl\r7\r8\rYES\r\n");
    test::RunOptions options;
    options.directory = host.path();
    options.standard_input = (host / "answers").string();
    const test::RunResult run = test::run_program({PELCFG_PATH}, options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.read("pelrin.dat"), "\"Op\",\"Owl\",7,8\r\n");
    // Printed output goes to the redirected standard output with CR LF line ends.
    EXPECT_NE(run.output.find("Is the following information correct?\r\n\r\nSysOp name: Op "
                              "Name\r\nBBS name: Night Owl\r\nLORDTXT.* available:  5 \r\n"),
              std::string::npos)
        << run.output;
}

TEST_F(Interview, ARedirectedInputEndingInsideAnAnswerWritesNoRecord) {
    host.write("answers", "xOp Name\rNight");
    test::RunOptions options;
    options.directory = host.path();
    options.standard_input = (host / "answers").string();
    const test::RunResult run = test::run_program({PELCFG_PATH}, options);
    EXPECT_EQ(run.status, 62);
    EXPECT_NE(run.output.find("Input past end of file in line No line number in module PELCFG"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(host.exists("pelrin.dat"));
}

} // namespace
} // namespace pelrin

namespace pelrin {
namespace {

TEST(InterviewAndSwitcher, PelswapRotatesWithWhatPelcfgSaved) {
    test::ScratchDir host;
    host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
    for (int n = 1; n <= 3; ++n) {
        host.write("lordtxt." + std::to_string(n), "text " + std::to_string(n));
        host.write("lenemy." + std::to_string(n), "enemy " + std::to_string(n));
    }
    host.write("answers", "x\"Op, Name\"\rNight Owl\r3\r3\rYES\r");
    test::RunOptions options;
    options.directory = host.path();
    options.standard_input = (host / "answers").string();
    ASSERT_EQ(test::run_program({PELCFG_PATH}, options).status, 0);
    ASSERT_EQ(host.read("pelrin.dat"), "\"Op, Name\",\"Night Owl\",3,3\r\n");

    test::RunOptions rotation;
    rotation.directory = host.path();
    rotation.fixed_clock = "2026-01-01 00:00:00";
    const test::RunResult run = test::run_program({PELSWAP_PATH}, rotation);
    ASSERT_EQ(run.status, 0) << run.output;
    // Midnight with counts 3 and 3: floor(0.764 * 3) + 1 = 3, floor(0.357 * 3) + 1 = 2.
    EXPECT_EQ(host.read("lordtxt.dat"), "text 3");
    EXPECT_EQ(host.read("lenemy.dat"), "enemy 2");
}

} // namespace
} // namespace pelrin
