// The console dialogue on a terminal: typing and editing answers, colours and cursor shapes,
// re-asking, interruptions and stops, and the dialogue with a redirected standard handle.
#include "tests/pty/program_ends.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using pty::answer_key_prompt;
using pty::CursorShape;
using pty::expect_mode_restored;
using pty::Position;
using pty::Terminal;

// Keys as xterm sends them.
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view end = "\x1b[F";
constexpr std::string_view right = "\x1b[C";
constexpr std::string_view ins = "\x1b[2~";
constexpr std::string_view ctrl_left = "\x1b[1;5D";
constexpr std::string_view backspace = "\x7f";

constexpr int green = 2;
constexpr int black = 0;

class ConsoleDialogue : public ::testing::Test {
  protected:
    test::ScratchDir dir;

    pty::Options options(std::vector<std::string> arguments = {}) const {
        pty::Options result{.argv = {CONSOLE_PROBE_PATH}, .cwd = dir.path()};
        for (auto& argument : arguments) result.argv.push_back(std::move(argument));
        return result;
    }

    // Sends keys and waits until the screen shows the answer line `line` as `text`.
    static void type(Terminal& term, std::string_view keys, int line, const std::string& text) {
        term.send(keys);
        ASSERT_TRUE(term.wait_for([&](const Terminal& t) { return t.line(line) == text; }))
            << term.screen();
    }
};

TEST_F(ConsoleDialogue, AnAnswerEditedWithInsertOverwriteHomeCtrlLeftAndBackspace) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    // The cursor is shown once the answer waits for its first key.
    ASSERT_TRUE(term.wait_for([](const Terminal& t) { return t.cursor_visible(); }))
        << term.screen();
    EXPECT_EQ(term.cursor(), (Position{1, 7}));
    EXPECT_EQ(term.cursor_shape(), CursorShape::underline);
    // The prompt in green on black.
    EXPECT_EQ(term.cell(1, 1).fg, green);
    EXPECT_EQ(term.cell(1, 1).bg, black);

    type(term, "wrld", 1, "Name? wrld");
    type(term, std::string(home) + std::string(ins) + "Hello ", 1, "Name? Hello wrld");
    EXPECT_EQ(term.cursor(), (Position{1, 13}));
    EXPECT_EQ(term.cursor_shape(), CursorShape::block); // insert mode
    // Right ends insert mode; Ins starts it again.
    type(term, std::string(right) + std::string(ins) + "o", 1, "Name? Hello world");
    // Ctrl+Left to the start of "world" in overwrite mode.
    type(term, std::string(ctrl_left) + "W", 1, "Name? Hello World");
    EXPECT_EQ(term.cursor_shape(), CursorShape::underline);
    EXPECT_EQ(term.cursor(), (Position{1, 14}));
    type(term, std::string(end) + std::string(backspace) + "d!", 1, "Name? Hello World!");
    EXPECT_EQ(term.cell(1, 8).fg, green);

    term.send("\r");
    ASSERT_TRUE(term.wait_for_text("Count? ")) << term.screen();
    EXPECT_EQ(term.text(2, 1, 7), "Count? ");
    term.send("42\r");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    EXPECT_EQ(term.line(3), "Name: Hello World!");
    EXPECT_EQ(term.text(4, 1, 11), "Count:  42 ");
    expect_mode_restored(term);
}

TEST_F(ConsoleDialogue, TheColourIsTheAttributeOfTheForeground) {
    // 20 is colour 4 (red) blinking.
    Terminal term(options({"20"}));
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    const pty::Cell cell = term.cell(1, 1);
    EXPECT_EQ(cell.fg, 1); // the PC's red is the terminal's colour 1
    EXPECT_EQ(cell.bg, black);
    EXPECT_TRUE(cell.blink);
}

TEST_F(ConsoleDialogue, ARejectedAnswerShowsItsLinesAndAsksAgain) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    term.send("Alpha, Beta\r");
    ASSERT_TRUE(term.wait_for([](const Terminal& t) { return t.line(4) == "Name?"; }))
        << term.screen();
    EXPECT_EQ(term.line(1), "Name? Alpha, Beta");
    EXPECT_EQ(term.line(2), "");
    EXPECT_EQ(term.line(3), "Redo from start");

    term.send("x\r1E39\r");
    ASSERT_TRUE(term.wait_for([](const Terminal& t) { return t.line(9) == "Count?"; }))
        << term.screen();
    EXPECT_EQ(term.line(4), "Name? x");
    EXPECT_EQ(term.line(5), "Count? 1E39");
    EXPECT_EQ(term.line(6), "");
    EXPECT_EQ(term.line(7), "Overflow");
    EXPECT_EQ(term.line(8), "Redo from start");
    EXPECT_EQ(term.cursor(), (Position{9, 8}));
    term.send("3\r");
    ASSERT_TRUE(term.wait_exit().has_value()) << term.screen();
    EXPECT_EQ(term.line(10), "Name: x");
}

TEST_F(ConsoleDialogue, EnterOnAnEarlierLineOfALongAnswerEndsTheLineBelowIt) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    const std::string name = std::string(74, 'a') + "bcde"; // 74 on line 1, 4 on line 2
    type(term, name, 2, "bcde");
    EXPECT_EQ(term.cursor(), (Position{2, 5}));
    term.send(home);
    ASSERT_TRUE(term.wait_for([](const Terminal& t) {
        return t.cursor() == Position{1, 7};
    })) << term.cursor();
    term.send("\r");
    ASSERT_TRUE(term.wait_for_text("Count? ")) << term.screen();
    EXPECT_EQ(term.text(3, 1, 7), "Count? ");
    term.send("1\r");
    ASSERT_TRUE(term.wait_exit().has_value()) << term.screen();
    // 78 characters do not fit after "Name: ": the name starts on a line of its own.
    EXPECT_EQ(term.line(4), "Name:");
    EXPECT_EQ(term.line(5), name);
}

TEST_F(ConsoleDialogue, EscAloneErasesAndAltWithALetterBeeps) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    type(term, "abc", 1, "Name? abc");
    // Esc on its own: told from a sequence by the silence after it.
    type(term, "\x1b", 1, "Name?");
    const int bells = term.bells();
    term.send("\x1b"
              "a"); // Alt+A
    ASSERT_TRUE(term.wait_for([&](const Terminal& t) { return t.bells() > bells; }));
    type(term, "Bob", 1, "Name? Bob");
    // A character without a CP437 byte is refused with the bell; é is entered.
    term.send("\xe2\x82\xac");
    ASSERT_TRUE(term.wait_for([&](const Terminal& t) { return t.bells() > bells + 1; }));
    type(term, "\xc3\xa9\r7\r", 4, "Count:  7");
    EXPECT_EQ(term.line(1), "Name? Bob\xc3\xa9");
    EXPECT_EQ(term.line(3), "Name: Bob\xc3\xa9");
}

TEST_F(ConsoleDialogue, CtrlCShowsBreakAfterTheAnswerAndEndsWith130) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    type(term, std::string("abc") + std::string(home), 1, "Name? abc");
    term.send("\x03");
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    EXPECT_EQ(term.line(1), "Name? abc*Break*");
    EXPECT_EQ(term.line(2), "Hit any key to return to system");
    const auto status = answer_key_prompt(term);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 130}));
    EXPECT_TRUE(term.cursor_visible());
    expect_mode_restored(term);
}

TEST_F(ConsoleDialogue, CtrlBreakWhileAnAnswerWaitsEndsTheProgram) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    type(term, std::string("abc") + std::string(home), 1, "Name? abc");
    term.send_signal(SIGINT);
    ASSERT_TRUE(term.wait_for_text("Hit any key to return to system")) << term.screen();
    EXPECT_EQ(term.line(1), "Name? abc*Break*");
    const auto status = answer_key_prompt(term);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 130}));
}

TEST_F(ConsoleDialogue, AStopAndAContinueLeaveTheDialogueWorking) {
    Terminal term(options());
    ASSERT_TRUE(term.wait_for_text("Name? ")) << term.screen();
    type(term, "ab", 1, "Name? ab");
    term.send_signal(SIGTSTP);
    // Stopped, with the terminal handed back in its own mode.
    ASSERT_TRUE(pty::wait_for_stop_state(term, true));
    expect_mode_restored(term);
    const std::size_t mark = term.output().size();
    term.send_signal(SIGCONT);
    ASSERT_TRUE(pty::wait_for_stop_state(term, false));
    // Taken again: raw mode, and the answer's cursor shape sent anew. Keys typed before that
    // would meet the terminal's own mode.
    ASSERT_TRUE(term.wait_for([&](const Terminal& t) {
        return (t.tty_mode().c_lflag & ICANON) == 0 &&
               t.output().find("\x1b[4 q", mark) != std::string::npos;
    })) << term.screen();
    // Keys typed after the continue arrive in the same answer; the cursor shape is back.
    type(term, "c", 1, "Name? abc");
    EXPECT_EQ(term.cursor(), (Position{1, 10}));
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_shape(), CursorShape::underline);
    term.send("\r5\r");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    EXPECT_EQ(term.line(3), "Name: abc");
}

TEST_F(ConsoleDialogue, AnswersFromARedirectedStandardInput) {
    // Esc erases the 9; the file ends inside the second answer.
    dir.write("in", "Alice\r\n9\x1b"
                    "12");
    auto with_input = options();
    with_input.stdin_file = (dir / "in").string();
    Terminal term(with_input);
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 62}));
    EXPECT_EQ(term.line(1), "Name? Alice");
    EXPECT_EQ(term.line(2), "Count? 12");
    // The report is longer than a line.
    EXPECT_TRUE(std::regex_match(term.line(3) + term.line(4),
                                 std::regex("Input past end of file in line No line number in "
                                            "module PELCFG   at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << term.screen();
    // No key prompt: standard input is not the keyboard.
    EXPECT_FALSE(term.contains("Hit any key"));
    expect_mode_restored(term);
}

TEST_F(ConsoleDialogue, WithStandardOutputRedirectedTheAnswerIsStillEchoedOnTheScreen) {
    auto with_output = options();
    with_output.stdout_file = (dir / "out").string();
    Terminal term(with_output);
    // Nothing printed reaches the screen; the typed answer does. Keys typed before the program
    // has the terminal would meet its cooked mode: wait for the answer's cursor first.
    ASSERT_TRUE(term.wait_for(
        [](const Terminal& t) { return t.output().find("\x1b[4 q") != std::string::npos; }));
    type(term, "Al\xc3\xa9", 1, "Al\xc3\xa9");
    term.send("\r");
    type(term, "5", 2, "5");
    term.send("\r");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (pty::ExitStatus{.code = 0}));
    EXPECT_EQ(dir.read("out"), "Name? \r\nCount? \r\nName: Al\x82\r\nCount:  5 \r\n");
}

} // namespace
} // namespace pelrin
