// The live screen end to end: screen_probe on a pseudo-terminal, read back through libvterm.
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelrin::pty {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// All programs of the build land in one folder.
std::string probe_path() {
    return (fs::path(PTY_PROBE_PATH).parent_path() / "screen_probe").string();
}

Options probe(std::vector<std::string> arguments) {
    Options options;
    options.argv = {probe_path()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    return options;
}

std::string blank_line() { return {}; }

// The probe waits for a 'q' once it has drawn; this ends it and checks the end of the screen.
void end_probe(Terminal& term) {
    term.send("q");
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// The screen hands the terminal back as it found it: the mode, the cursor, the whole screen
// scrolling, the terminal's own colours.
void expect_terminal_given_back(const Terminal& term) {
    const termios now = term.tty_mode();
    const termios& before = term.initial_mode();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_shape(), CursorShape::block); // DECSCUSR 0: the terminal's default
    const std::string& out = term.output();
    const auto region_set = out.rfind("\x1b[1;24r");
    const auto region_reset = out.rfind("\x1b[r");
    ASSERT_NE(region_set, std::string::npos);
    ASSERT_NE(region_reset, std::string::npos);
    EXPECT_GT(region_reset, region_set);
    EXPECT_GT(out.rfind("\x1b[0m"), region_set);
}

TEST(LiveScreen, StartsAtTheCursorAndBlanksTheLastLine) {
    Terminal term(probe({"start", "10", "5"}));
    ASSERT_TRUE(term.wait_for_text("XY")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_EQ(term.line(1), "shell 1");
    EXPECT_EQ(term.line(9), "shell 9");
    EXPECT_EQ(term.line(10), ">>>>XY");
    EXPECT_EQ(term.line(25), blank_line());
    EXPECT_EQ(term.cell(25, 1).fg, 7); // blanked in light grey on black
    EXPECT_EQ(term.cell(25, 80).bg, 0);
    EXPECT_FALSE(term.cursor_visible());
    end_probe(term);
    EXPECT_EQ(term.cursor(), (Position{10, 7}));
    EXPECT_EQ(term.line(10), ">>>>XY"); // the screen keeps what was drawn
    expect_terminal_given_back(term);
}

// On the last line the window scrolls up one line and output goes on in the line above; what
// stood on the last line is blanked.
TEST(LiveScreen, StartingOnTheLastLineScrollsTheWindow) {
    Terminal term(probe({"start", "25", "9"}));
    ASSERT_TRUE(term.wait_for_text("XY")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_EQ(term.line(1), "shell 2");
    EXPECT_EQ(term.line(23), "shell 24");
    EXPECT_EQ(term.line(24), "        XY");
    EXPECT_EQ(term.line(25), blank_line());
    end_probe(term);
    EXPECT_EQ(term.cursor(), (Position{24, 11}));
    expect_terminal_given_back(term);
}

TEST(LiveScreen, ClearingWritingAndColoursReachTheTerminal) {
    Terminal term(probe({"paint"}));
    ASSERT_TRUE(term.wait_for_text("Blink")) << term.screen();
    term.pump_until_quiet(50ms);
    // 30 lines, "Hello" and "Blink" in a window of 24 lines: the first 8 lines scrolled away.
    EXPECT_EQ(term.line(1), "line 9");
    EXPECT_EQ(term.line(22), "line 30");
    EXPECT_EQ(term.line(23), "Hello");
    EXPECT_EQ(term.line(24), "Blink");
    const Cell yellow_on_blue = term.cell(1, 1);
    EXPECT_EQ(yellow_on_blue.fg, 11);
    EXPECT_EQ(yellow_on_blue.bg, 4);
    EXPECT_FALSE(yellow_on_blue.blink);
    EXPECT_EQ(term.cell(10, 80).bg, 4); // the cleared window shows the background
    const Cell blinking_green = term.cell(24, 1);
    EXPECT_EQ(blinking_green.fg, 10);
    EXPECT_EQ(blinking_green.bg, 0);
    EXPECT_TRUE(blinking_green.blink);
    // Line 25 never scrolled: blank in grey on black, the title's 'Z' in its last cell.
    EXPECT_EQ(term.text(25, 78, 3), "  Z");
    EXPECT_EQ(term.cell(25, 80).fg, 15);
    EXPECT_EQ(term.cell(25, 80).bg, 1);
    EXPECT_EQ(term.cell(25, 1).bg, 0);
    end_probe(term);
    EXPECT_EQ(term.text(25, 78, 3), "  Z");
    EXPECT_EQ(term.cell(24, 1).fg, 10); // drawn cells keep their colours after the end
    expect_terminal_given_back(term);
}

TEST(LiveScreen, OutputGoesOnBelowWhatACommandPrinted) {
    Terminal term(probe({"command"}));
    ASSERT_TRUE(term.wait_for_text("after")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_EQ(term.line(1), "beforecmd output");
    EXPECT_EQ(term.line(2), "after");
    EXPECT_FALSE(term.cursor_visible());
    end_probe(term);
    expect_terminal_given_back(term);
}

// A command that ends on line H: its output moves up into the window, line H is blank again.
TEST(LiveScreen, ACommandEndingOnTheLastLineScrollsItsOutputIntoTheWindow) {
    Terminal term(probe({"command", "bottom"}));
    ASSERT_TRUE(term.wait_for_text("after")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_EQ(term.line(23), "cmd output");
    EXPECT_EQ(term.line(24), "after");
    EXPECT_EQ(term.line(25), blank_line());
    end_probe(term);
    expect_terminal_given_back(term);
}

// After a stop, every cell the program drew is drawn again over what the shell showed.
TEST(LiveScreen, ResumingRedrawsWhatTheProgramDrew) {
    Terminal term(probe({"suspend"}));
    ASSERT_TRUE(term.wait_for([](const Terminal& t) { return t.line(1).starts_with("kept"); }))
        << term.screen();
    term.pump_until_quiet(50ms);
    // "shell was here" with its first four cells drawn again; the rest is not the program's.
    EXPECT_EQ(term.line(1), "keptl was here");
    EXPECT_FALSE(term.cursor_visible());
    end_probe(term);
    EXPECT_EQ(term.cursor(), (Position{1, 5}));
    expect_terminal_given_back(term);
}

// Keys typed while the start-up waits for the cursor position report are not lost.
TEST(LiveScreen, KeysTypedAheadOfThePositionReportReachTheKeyboard) {
    Terminal term(probe({"keys"}));
    term.send("ab");
    ASSERT_TRUE(term.wait_for([](const Terminal& t) { return !t.cursor_visible(); }))
        << term.screen();
    term.send("cd\x1b[1;2Rq"); // no query is outstanding: Shift+F3's bytes are keys
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_TRUE(term.contains("k:abcd\xe2\x86\x90[1;2Rq"))
        << term.screen(); // ESC shows as its glyph
}

// Under cron there is no terminal: the model works, nothing is drawn, nothing waits.
TEST(LiveScreen, WithoutATerminalNothingIsDrawn) {
    // No controlling terminal, standard input from /dev/null, both outputs captured.
    const test::RunResult run = test::run_program({probe_path(), "paint"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, ""); // nothing on standard output or error either
}

} // namespace
} // namespace pelrin::pty
