#pragma once
// A program under test on a pseudo-terminal, its output read back through libvterm.
//
// The program gets a new pty as its controlling terminal, in a session of its own (so /dev/tty
// works even with standard input or output redirected to files). Everything it writes goes
// through libvterm, a real terminal emulator; libvterm's answers to queries (the cursor position
// report for ESC [6n, device attributes) are written back to the program as a terminal would.
// Nothing here sleeps: every wait is a poll() on the pty master and on the child's pidfd.
//
// Usage:
//
//   using namespace std::chrono_literals;
//   pelrin::pty::Terminal term({.argv = {PELCFG_PATH},
//                               .cwd = dir,
//                               .set_env = {{"COMSPEC", "/bin/true"}}});
//   ASSERT_TRUE(term.wait_for_text("some prompt")) << term.screen();
//   const std::size_t mark = term.output().size();
//   term.send("\x1b[B");                          // the Down key as xterm sends it
//   term.pump_until_quiet(100ms);
//   std::string sent = term.output().substr(mark);  // the bytes the key made it write
//   EXPECT_EQ(term.cell(3, 1).fg, 10);             // bright green, SGR 92
//   EXPECT_TRUE(term.cell(3, 1).blink);
//   EXPECT_EQ(term.cursor(), (pelrin::pty::Position{3, 12}));
//   EXPECT_EQ(term.cursor_shape(), pelrin::pty::CursorShape::underline);
//   term.send("\x1b");
//   auto status = term.wait_exit();
//   ASSERT_TRUE(status.has_value()) << term.screen();
//   EXPECT_EQ(*status, (pelrin::pty::ExitStatus{.code = 0}));
//   EXPECT_TRUE(term.tty_mode().c_lflag & ICANON);  // the program gave the mode back
//
// Lines and columns are 1-based throughout, as in the terminal's own cursor addressing.
// Errors of the harness itself (no pty, exec failed, bad arguments) throw std::system_error,
// std::runtime_error or std::invalid_argument, which GoogleTest reports as a failed test.
//
// The screen is a VtermScreen (vterm_screen.h), which says what libvterm (0.1) shows and what it
// does not. A UTF-8 character cut between two reads is held back until its last byte comes (at
// most 50 ms). With `cp437_terminal` the bytes are read as a PC terminal reads them; output()
// still holds the bytes as written.

#include "tests/pty/vterm_screen.h"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelrin::pty {

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds default_timeout{10'000};

struct Options {
    std::vector<std::string> argv{}; // argv[0] is the path executed (no PATH search)
    std::string cwd{};               // empty: the test's own working directory
    int columns = 80;
    int lines = 25;
    // Non-zero: the size the pty reports to the program, in place of libvterm's own (a terminal
    // that claims to be larger than it is).
    int reported_columns = 0;
    int reported_lines = 0;
    // The environment is the test's own, with COLUMNS and LINES removed (the size is the pty's),
    // TERM set to `term` and LC_ALL to `locale` (each unless empty), then `unset_env` removed
    // and `set_env` applied. libvterm reads UTF-8, so the locale says so by default.
    std::string term = "xterm-256color";
    std::string locale = "C.UTF-8";
    std::vector<std::pair<std::string, std::string>> set_env{};
    std::vector<std::string> unset_env{};
    // A PC (CP437) terminal, as BBS terminals are: every byte the program writes is one
    // character, 80h-FFh the PC's glyphs. Otherwise the terminal reads UTF-8.
    bool cp437_terminal = false;
    // Questions this terminal answers in its own way (another terminal's identity): when the
    // program writes the first of a pair, libvterm never sees it and the second is sent back in
    // its place, in order with libvterm's answers to what came before it.
    std::vector<std::pair<std::string, std::string>> answers{};
    std::string stdin_file{};  // non-empty: standard input reads this file
    std::string stdout_file{}; // non-empty: standard output is this file, created or truncated
};

// How the program ended: `code` after a normal exit, else the number of the signal.
struct ExitStatus {
    int code = -1;
    int signal = 0;
    bool exited() const { return signal == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Terminal {
  public:
    explicit Terminal(const Options& options);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Bytes typed at the terminal. Written in full (output keeps being read meanwhile, so a
    // program that writes while it reads never deadlocks with us); throws once the program has
    // closed its terminal.
    void send(std::string_view bytes);
    // To the program's process group (its pid, as it leads its own session).
    void send_signal(int signal);

    // Read output until `done` holds. False at the time-out, or at once when the terminal has hung
    // up (nothing can change any more) and `done` still fails.
    bool wait_for(const std::function<bool(const Terminal&)>& done,
                  Milliseconds timeout = default_timeout);
    // Until some line of the screen contains `text` (UTF-8; a match does not span lines).
    bool wait_for_text(std::string_view text, Milliseconds timeout = default_timeout);
    // Until no output has come for `quiet`, or at most `limit`. True if it went quiet (or hung up).
    bool pump_until_quiet(Milliseconds quiet, Milliseconds limit = default_timeout);
    // Reaps the program, then reads what it left in the pty. Empty at the time-out.
    std::optional<ExitStatus> wait_exit(Milliseconds timeout = default_timeout);

    // The screen. `line` trims trailing blanks; `text` gives `length` cells as they are.
    std::string line(int line) const;
    std::string text(int line, int column, int length) const;
    std::string screen() const; // every line, trimmed, each ended by '\n': for failure messages
    bool contains(std::string_view text) const;
    Cell cell(int line, int column) const;
    int columns() const { return screen_.columns(); }
    int lines() const { return screen_.lines(); }

    Position cursor() const;
    bool cursor_visible() const { return screen_.cursor_visible(); }
    bool cursor_blinking() const { return screen_.cursor_blinking(); }
    CursorShape cursor_shape() const { return screen_.cursor_shape(); }
    bool alternate_screen() const { return screen_.alternate_screen(); }
    int bells() const { return screen_.bells(); }

    // Every byte the program wrote to the terminal, as written (after the tty's output processing,
    // so a "\n" reads "\r\n" while OPOST and ONLCR are on).
    const std::string& output() const { return output_; }
    // The pty's mode now, and as it was before the program started (the kernel's default).
    termios tty_mode() const;
    const termios& initial_mode() const { return initial_mode_; }

    pid_t pid() const { return pid_; }
    bool hung_up() const { return master_ < 0 || hung_up_; }

  private:
    void start(const Options& options);
    // One poll of the master (and the pidfd) for at most `timeout`; true if output came.
    bool pump(Milliseconds timeout);
    bool read_output();
    // Output to the screen, with the questions of `answers_` answered here.
    void show(std::string_view bytes);
    void flush_input();
    bool reap(bool block);
    void kill_and_reap();

    VtermScreen screen_;
    int master_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
    bool hung_up_ = false;
    std::optional<ExitStatus> status_;
    termios initial_mode_{};
    std::string output_;
    std::string pending_input_; // to the program: sent bytes and libvterm's answers
    std::vector<std::pair<std::string, std::string>> answers_;
};

std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

} // namespace pelrin::pty
