// The pty harness, proved on pty_probe, whose drawing and replies are known in advance.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/pty/pty_harness.h"

namespace pelrin::pty {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a probe program under a pseudo-terminal and compares the harness's account of it (screen,
// cursor, terminal mode, raw output, exit status) with what the probe is known to do. Tests on the
// fixture begin with the probe stopped at its "keys:" prompt, so they look at a settled screen
// before they send keys or a signal and wait for the exit. The plain tests start a Terminal with
// arguments of their own and mostly let the probe run to its end first. Lines and columns count
// from 1; output() holds the bytes as written, while line() and cell() show the screen those bytes
// produce.
constexpr char probe_path[] = PTY_PROBE_PATH;

// Binary mode keeps line ends as they are on the disk. A file that cannot be opened reads as an
// empty string, not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The search resumes one byte after the start of the last match, so overlapping matches count:
// "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// Owns a freshly made directory and deletes it with its contents at the end of the scope. Where a
// test declares its Terminal after the directory, the terminal is destroyed first, so the program
// has gone before its files do.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "pty_harness_XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in the buffer it is given, so `pattern` must
        // be writable and names the new directory afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        // The probe reports its working directory with symbolic links resolved; the path is
        // resolved here too, so that the two compare equal.
        path_ = fs::canonical(pattern);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The probe started and waiting for keys: lines 1-4 drawn, raw mode on.
class ProbeWaitingForKeys : public ::testing::Test {
  protected:
    // `argv` is overwritten whatever the caller passed; the other options stand. A test may call
    // this again to replace the probe that SetUp started. A failed assertion here ends only this
    // function: after SetUp the framework skips the test body, but a body that calls start itself
    // carries on.
    void start(Options options = {}) {
        options.argv = {probe_path};
        term = std::make_unique<Terminal>(options);
        // The prompt is the last thing drawn before the probe waits, so once it is seen the lines
        // above it can be checked without further waits.
        ASSERT_TRUE(term->wait_for_text("keys:")) << term->screen();
    }
    void SetUp() override { start(); }

    std::unique_ptr<Terminal> term;
};

TEST_F(ProbeWaitingForKeys, CellsCarryTextColoursAndAttributes) {
    EXPECT_EQ(term->line(1), "green bright blink bold rev \u2592");
    struct Expected {
        int column;
        char32_t ch;
        int fg, bg;
        bool bold, blink, reverse;
    };
    const Expected cells[] = {
        {1, U'g', 2, 0, false, false, false}, // SGR 32;40
        {5, U'n', 2, 0, false, false, false},
        {6, U' ', default_colour, default_colour, false, false, false}, // after SGR 0
        {7, U'b', 10, default_colour, false, false, false},             // SGR 92: bright green
        {14, U'b', 1, 7, false, true, false},                           // SGR 5;31;47
        {20, U'b', default_colour, default_colour, true, false, false}, // SGR 1
        {25, U'r', default_colour, default_colour, false, false, true}, // SGR 7
        {29, U'\u2592', default_colour, default_colour, false, false, false},
        {30, U' ', default_colour, default_colour, false, false, false}, // never written
    };
    for (const auto& want : cells) {
        SCOPED_TRACE("column " + std::to_string(want.column));
        const Cell got = term->cell(1, want.column);
        EXPECT_EQ(got.ch, want.ch);
        EXPECT_EQ(got.fg, want.fg);
        EXPECT_EQ(got.bg, want.bg);
        EXPECT_EQ(got.bold, want.bold);
        EXPECT_EQ(got.blink, want.blink);
        EXPECT_EQ(got.reverse, want.reverse);
    }
    // The default screen has 25 lines of 80 columns, so these are the first line and the first
    // column outside it.
    EXPECT_THROW(term->cell(26, 1), std::out_of_range);
    EXPECT_THROW(term->cell(1, 81), std::out_of_range);
}

TEST_F(ProbeWaitingForKeys, TheProgramGetsTheCursorPositionItAsks) {
    // The probe wrote "pos" at line 2 column 1, so the cursor stood at column 4.
    EXPECT_EQ(term->line(2), "pos dsr=2;4");
    EXPECT_NE(term->output().find("\x1b[6n"), std::string::npos);
}

// A question in `answers` is answered as the other terminal would, and libvterm never sees it:
// the probe's DSR gets the reply given, not libvterm's own; everything else is as before.
TEST_F(ProbeWaitingForKeys, QuestionsAreAnsweredAsAnotherTerminalWould) {
    // This replaces the probe started by SetUp. The cursor is really at 2;4, so 9;7 on the screen
    // can only have come from the table.
    start({.answers = {{"\x1b[6n", "\x1b[9;7R"}}});
    EXPECT_EQ(term->line(2), "pos dsr=9;7");
    EXPECT_EQ(term->line(3), "stdin-tty=1 stdout-tty=1");
    EXPECT_NE(term->output().find("\x1b[6n"), std::string::npos); // as the program wrote it
}

// None of this shows in the text of the screen. The sequences that set it come before the prompt,
// so the state is final when the test body begins.
TEST_F(ProbeWaitingForKeys, CursorShapeVisibilityAndBellsAreTracked) {
    EXPECT_EQ(term->cursor_shape(), CursorShape::underline); // DECSCUSR 4
    EXPECT_FALSE(term->cursor_blinking());
    EXPECT_FALSE(term->cursor_visible()); // DECTCEM hidden
    EXPECT_EQ(term->bells(), 2);
    EXPECT_EQ(term->cursor(), (Position{5, 6})); // just after "keys:"
    EXPECT_EQ(term->line(3), "stdin-tty=1 stdout-tty=1");
    EXPECT_EQ(term->line(4), "stdout says hi");
}

// The probe has switched to raw mode by the time it prompts, so the mode from before the start and
// the mode of now must differ. ISIG being off is what lets a typed 0x03 arrive as a byte, and
// OPOST being off means its newlines are no longer translated.
TEST_F(ProbeWaitingForKeys, TtyModeIsReadLiveFromThePty) {
    const termios before = term->initial_mode();
    EXPECT_TRUE(before.c_lflag & ICANON);
    EXPECT_TRUE(before.c_lflag & ECHO);
    const termios now = term->tty_mode();
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_lflag & ISIG);
    EXPECT_FALSE(now.c_oflag & OPOST);
}

TEST_F(ProbeWaitingForKeys, KeysReachTheProgramAndTheModeComesBack) {
    term->send("a\x1b[A\x03\xe2\x96\x92q");
    const auto status = term->wait_exit();
    ASSERT_TRUE(status.has_value()) << term->screen();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_EQ(term->line(5), "keys: 61 1b 5b 41 03 e2 96 92 71");
    EXPECT_EQ(term->line(6), "bye");
    EXPECT_EQ(term->cursor(), (Position{6, 4}));
    EXPECT_TRUE(term->cursor_visible());
    EXPECT_EQ(term->cursor_shape(), CursorShape::block); // DECSCUSR 0
    EXPECT_TRUE(term->hung_up());

    // The terminal's mode can still be read after the program has gone, which is how a program
    // that fails to restore it would be caught.
    const termios before = term->initial_mode();
    const termios after = term->tty_mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_THROW(term->send("x"), std::runtime_error);
}

TEST_F(ProbeWaitingForKeys, InputLargerThanThePtyBufferDoesNotDeadlock) {
    // Each byte comes back as three: the probe blocks on its output unless the harness keeps
    // reading while it writes.
    const std::size_t count = 20000;
    term->send(std::string(count, 'a') + "q");
    const auto status = term->wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 3);
    // The final q is echoed as " 71", so it does not add to the count. The raw output is searched
    // because 60000 characters have long scrolled off the screen.
    EXPECT_EQ(occurrences(term->output(), " 61"), count);
}

TEST_F(ProbeWaitingForKeys, SignalGoesToTheProgram) {
    term->send_signal(SIGTERM);
    const auto status = term->wait_exit();
    ASSERT_TRUE(status.has_value());
    // A program killed by a signal has not exited in this sense, and the signal number is reported
    // instead of a code.
    EXPECT_FALSE(status->exited());
    EXPECT_EQ(status->signal, SIGTERM);
}

TEST_F(ProbeWaitingForKeys, WaitsTimeOutAndDestructionReapsTheProgram) {
    EXPECT_FALSE(term->wait_exit(50ms).has_value());
    EXPECT_FALSE(term->wait_for_text("never shown", 50ms));
    EXPECT_TRUE(term->pump_until_quiet(50ms, 2s));
    // The number is taken before the reset, since the Terminal that knows it is destroyed there.
    const pid_t pid = term->pid();
    term.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
    // existing, so ESRCH proves that the destructor waited for the child.
    EXPECT_EQ(kill(pid, 0), -1); // neither running nor a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProbeWaitingForKeys, StandardOutputToAFileKeepsTheTerminal) {
    ScratchDir dir;
    const fs::path out = dir.path() / "out.txt";
    // start waits for the prompt on the screen, so its success already shows that the probe draws
    // on the terminal and not through standard output.
    start({.stdout_file = out.string()});
    EXPECT_EQ(term->line(3), "stdin-tty=1 stdout-tty=0");
    EXPECT_EQ(term->line(4), "");
    term->send("q");
    const auto status = term->wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 3);
    // Read after the exit, when the probe has written all it will. The newline stays a single byte
    // because a file has no terminal output processing.
    EXPECT_EQ(read_file(out), "stdout says hi\n");
}

TEST(PtyHarness, StandardInputFromAFileKeepsTheTerminal) {
    struct Case {
        std::string input;
        std::string keys_line;
    };
    // In the first case reading stops at the q, so "after" must not appear. In the second the file
    // runs out first and the probe shows "eof"; both end with status 3.
    const Case cases[] = {
        {"xy\x1bq"
         "after",
         "keys: 78 79 1b 71"},
        {"ab", "keys: 61 62 eof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys_line);
        ScratchDir dir;
        const fs::path in = dir.path() / "in.txt";
        // The temporary stream is closed at the end of this statement, so the input is on the disk
        // before the Terminal opens it.
        std::ofstream(in, std::ios::binary) << c.input;
        Terminal term({.argv = {probe_path}, .stdin_file = in.string()});
        const auto status = term.wait_exit();
        ASSERT_TRUE(status.has_value()) << term.screen();
        EXPECT_EQ(status->code, 3);
        EXPECT_EQ(term.line(2), "pos dsr=2;4"); // answered through /dev/tty
        EXPECT_EQ(term.line(3), "stdin-tty=0 stdout-tty=1");
        EXPECT_EQ(term.line(5), c.keys_line);
    }
}

TEST(PtyHarness, SessionSizeDirectoryDescriptorsAndEnvironment) {
    ScratchDir dir;
    // COLUMNS is set here but not listed in `unset_env`, so its absence in the child shows that
    // the harness drops it by itself.
    setenv("COLUMNS", "132", 1);
    setenv("PTY_HARNESS_GONE", "1", 1);
    const int leaked = open("/dev/null", O_RDONLY); // no close-on-exec: the child must close it
    ASSERT_GE(leaked, 0);
    // Wide enough that the directory's line does not wrap, however long the temporary folder.
    const int columns = std::max(100, static_cast<int>(dir.path().string().size()) + 10);
    Terminal term({.argv = {probe_path, "env", "FOO", "PTY_HARNESS_GONE", "TERM", "COLUMNS"},
                   .cwd = dir.path().string(),
                   .columns = columns,
                   .lines = 30,
                   .set_env = {{"FOO", "bar"}},
                   .unset_env = {"PTY_HARNESS_GONE"}});
    const auto status = term.wait_exit();
    // Undone before the first assertion that could leave the test, so later tests in this process
    // do not inherit the variables or the descriptor.
    close(leaked);
    unsetenv("COLUMNS");
    unsetenv("PTY_HARNESS_GONE");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(term.lines(), 30);
    const std::string expected[] = {
        "fds=0",
        "size=" + std::to_string(columns) + "x30",
        "leader=1 foreground=1",
        "cwd=" + dir.path().string(),
        "FOO=bar",
        "PTY_HARNESS_GONE unset",
        "TERM=xterm-256color",
        "COLUMNS unset",
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(term.line(i + 1), expected[i]) << term.screen();
}

// The state a few bytes leave in the terminal after the program has gone.
std::unique_ptr<Terminal> after_writing(const std::string& bytes) {
    // The bytes travel as a program argument and so cannot contain a NUL. Waiting for the exit
    // ensures that they have all been taken in before the state is read.
    auto term = std::make_unique<Terminal>(Options{.argv = {probe_path, "write", bytes}});
    const auto status = term->wait_exit();
    // It throws because a fatal assertion cannot be used in a function that returns a value. The
    // missing status is tested first, as it must not be dereferenced.
    if (!status || *status != ExitStatus{.code = 0}) throw std::runtime_error("probe failed");
    return term;
}

TEST(PtyHarness, CursorShapesFollowDecscusr) {
    struct Case {
        const char* bytes;
        CursorShape shape;
        bool blinking;
    };
    // The first case sets a steady underline before it sends 0, so a blinking block proves that 0
    // was obeyed and not that nothing happened.
    const Case cases[] = {
        {"\x1b[4 q\x1b[0 q", CursorShape::block, true}, // 0: the terminal's default
        {"\x1b[2 q", CursorShape::block, false},        {"\x1b[3 q", CursorShape::underline, true},
        {"\x1b[4 q", CursorShape::underline, false},    {"\x1b[6 q", CursorShape::bar, false},
    };
    for (const auto& c : cases) {
        // Skips the leading escape and bracket, which would garble the trace.
        SCOPED_TRACE(c.bytes + 2);
        const auto term = after_writing(c.bytes);
        EXPECT_EQ(term->cursor_shape(), c.shape);
        EXPECT_EQ(term->cursor_blinking(), c.blinking);
    }
}

TEST(PtyHarness, ColoursBeyondTheSixteenAndOtherModes) {
    {
        // 38;5 / 48;5 indexed, 97/100 bright, a direct colour off the palette and one on it
        // (libvterm's palette entry 1 is 224,0,0).
        const auto term = after_writing(
            "\x1b[38;5;200;48;5;4mA\x1b[0;97;100mB\x1b[0;38;2;1;2;3mC\x1b[0;38;2;224;0;0;4mD");
        EXPECT_EQ(term->cell(1, 1).fg, 200);
        EXPECT_EQ(term->cell(1, 1).bg, 4);
        EXPECT_EQ(term->cell(1, 2).fg, 15);
        EXPECT_EQ(term->cell(1, 2).bg, 8);
        EXPECT_EQ(term->cell(1, 3).fg, rgb_colour);
        EXPECT_EQ(term->cell(1, 4).fg, 1);
        EXPECT_TRUE(term->cell(1, 4).underline);
    }
    {
        const auto term = after_writing("\x1b[?1049h\x1b[?25l\xe4\xb8\xadX"); // a wide character
        EXPECT_TRUE(term->alternate_screen());
        EXPECT_FALSE(term->cursor_visible());
        EXPECT_EQ(term->line(1), "\u4e2dX");
        EXPECT_EQ(term->cell(1, 1).ch, U'\u4e2d');
        // A wide character belongs to its left cell with width 2; the right cell has width 0, so X
        // is in column 3. line() drops trailing blanks, while text() fills the five columns asked
        // for: two, one and two spaces.
        EXPECT_EQ(term->cell(1, 1).width, 2);
        EXPECT_EQ(term->cell(1, 2).width, 0);
        EXPECT_EQ(term->cell(1, 3).ch, U'X');
        EXPECT_EQ(term->text(1, 1, 5), "\u4e2dX  ");
    }
}

std::string flood_line(int number) {
    char head[32];
    std::snprintf(head, sizeof head, "line %05d ", number);
    std::string line = head;
    for (int i = 0; i < 30; ++i) line += "\u2592";
    return line;
}

TEST(PtyHarness, BigOutputIsReadInFullWhenTheProgramExitsAtOnce) {
    const int count = 3000;
    Terminal term({.argv = {probe_path, "flood", std::to_string(count)}});
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    // ONLCR makes each "\n" a "\r\n".
    EXPECT_EQ(term.output().size(), static_cast<std::size_t>(count) * (flood_line(0).size() + 2));
    EXPECT_EQ(term.line(23), flood_line(count - 2));
    EXPECT_EQ(term.line(24), flood_line(count - 1));
    EXPECT_EQ(term.line(25), "");
    EXPECT_EQ(term.cursor(), (Position{25, 1}));

    // Returning within one second of a ten-second limit shows that the hang-up ended the wait and
    // not the clock.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(term.wait_for_text("never shown", 10s)); // hung up: nothing can change
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

// Failures of the start reach the caller as an exception from the constructor, so no Terminal ever
// stands for a program that did not run. An empty argv is a caller's mistake and has a different
// type from the system's refusals.
TEST(PtyHarness, AProgramThatCannotStartThrows) {
    EXPECT_THROW(Terminal({.argv = {"/nonexistent/program"}}), std::system_error);
    EXPECT_THROW(Terminal({.argv = {probe_path}, .cwd = "/nonexistent/dir"}), std::system_error);
    EXPECT_THROW(Terminal({.argv = {probe_path}, .stdin_file = "/nonexistent/in"}),
                 std::system_error);
    EXPECT_THROW(Terminal(Options{}), std::invalid_argument);
}

} // namespace
} // namespace pelrin::pty
