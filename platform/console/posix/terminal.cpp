// The controlling terminal (/dev/tty) and the standard handles.
//
// Sent here: ESC [ 6 n (DSR, "where is the cursor?"), after the questions the live screen
// asks at start (capabilities.h). Parsed here, out of the input buffer:
//
//   ESC [ P... I... F      any CSI: parameter bytes P (30h-3Fh), intermediate bytes I
//                          (20h-2Fh), a final byte F (40h-7Eh). Only the cursor position
//                          report, F = 'R' with parameters "line ; column" and no I, is taken
//                          out, and only while a DSR waits for its answer; every other byte
//                          stays in the buffer, in order, for the keyboard.
//   ESC P > | text ST      XTVERSION's answer, the terminal's name and version
//   ESC [ > P ; V ; C c    DA2's answer, the terminal's kind, version and keyboard
//   ESC ] 12 ; name BEL/ST the cursor's colour
//                          these three only when they came before the position report that
//                          followed the questions
//
// The mode found when the terminal is first made raw is put back by terminal_restore() and by
// the destructor of the one Terminal object, so that every exit() leaves the terminal usable.
#include "platform/console/terminal.h"
#include "platform/console/posix/tty.h"

#include "platform/console/control_sequence.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr char esc = '\x1b';

struct Terminal {
    bool opened = false;
    int fd = -1;
    std::optional<termios> saved; // the mode found, saved when first made raw
    bool raw = false;
    std::string input; // bytes read but not yet handed to the keyboard

    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() { restore(); }

    void restore() {
        if (fd < 0 || !saved || !raw) return;
        // TCSANOW: keys typed ahead stay for whoever reads the terminal next.
        tcsetattr(fd, TCSANOW, &*saved);
        raw = false;
    }
};

Terminal the_terminal;

// Opened on first use; non-blocking, so that a read never waits past its poll().
Terminal& terminal() {
    if (!the_terminal.opened) {
        the_terminal.opened = true;
        the_terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    return the_terminal;
}

int poll_milliseconds(std::chrono::milliseconds time_out) {
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(time_out.count(), 0, INT_MAX));
}

// Write everything unless the descriptor fails; a terminal or file that went away is ignored.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
        if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    }
}

enum class ReadResult { bytes, nothing, hung_up };

// Everything the terminal has for us now, appended to `into`.
ReadResult read_available(int fd, std::string& into) {
    ReadResult result = ReadResult::nothing;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got > 0) {
            into.append(chunk.data(), static_cast<std::size_t>(got));
            result = ReadResult::bytes;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
        // End of file or EIO: the terminal hung up. What came before it is still handed over.
        return result == ReadResult::bytes ? result : ReadResult::hung_up;
    }
}

// Wait up to `time_out` for input, then read it.
ReadResult wait_and_read(int fd, std::string& into, std::chrono::milliseconds time_out) {
    pollfd ready{fd, POLLIN, 0};
    const int answer = poll(&ready, 1, poll_milliseconds(time_out));
    if (answer <= 0) return ReadResult::nothing; // time-out, or a signal to act on
    if ((ready.revents & POLLIN) != 0) return read_available(fd, into);
    return ReadResult::hung_up;
}

// A cursor position report at or after `from`: ESC [ line ; column R. Taken out of `input`;
// `at` is where it stood.
std::optional<TerminalPosition> take_position_report(std::string& input, std::size_t from,
                                                     std::size_t& at) {
    for (std::size_t start = input.find(esc, from); start != std::string::npos;
         start = input.find(esc, start + 1)) {
        if (start + 1 >= input.size() || input[start + 1] != '[') continue;
        const ControlSequence report = scan_control_sequence(input, start + 2);
        if (report.end == ControlSequence::End::unfinished) return std::nullopt; // not yet
        if (report.end == ControlSequence::End::broken || !report.plain ||
            report.final_byte != 'R' || report.parameters.size() != 2)
            continue;
        const TerminalPosition position{std::max(report.parameters[0], 1),
                                        std::max(report.parameters[1], 1)};
        input.erase(start, 2 + report.length);
        at = start;
        return position;
    }
    return std::nullopt;
}

// The end of a string sequence from `from`: BEL or ST (ESC \\); npos while it has not come.
std::size_t string_end(const std::string& input, std::size_t from, std::size_t& terminator) {
    for (std::size_t at = from; at < input.size(); ++at) {
        if (input[at] == '\a') {
            terminator = 1;
            return at;
        }
        if (input[at] == esc && at + 1 < input.size() && input[at + 1] == '\\') {
            terminator = 2;
            return at;
        }
    }
    return std::string::npos;
}

// A string reply that starts with `introducer`, in input[from, to): its text, taken out.
std::optional<std::string> take_string_reply(std::string& input, std::size_t from, std::size_t& to,
                                             std::string_view introducer) {
    const std::size_t start = input.find(introducer, from);
    if (start == std::string::npos || start >= to) return std::nullopt;
    std::size_t terminator = 0;
    const std::size_t end = string_end(input, start + introducer.size(), terminator);
    if (end == std::string::npos || end >= to) return std::nullopt;
    std::string text = input.substr(start + introducer.size(), end - start - introducer.size());
    const std::size_t length = end + terminator - start;
    input.erase(start, length);
    to -= length;
    return text;
}

// DA2's answer in input[from, to): ESC [ > digits and ';' c; its numbers, taken out.
std::optional<std::vector<int>> take_attributes_reply(std::string& input, std::size_t from,
                                                      std::size_t& to) {
    for (std::size_t start = input.find("\x1b[>", from); start != std::string::npos && start < to;
         start = input.find("\x1b[>", start + 1)) {
        std::vector<int> numbers{0};
        std::size_t at = start + 3;
        for (; at < to; ++at) {
            const char ch = input[at];
            if (ch == ';')
                numbers.push_back(0);
            else if (ch >= '0' && ch <= '9')
                numbers.back() = std::min(numbers.back() * 10 + (ch - '0'), largest_parameter);
            else
                break;
        }
        if (at >= to || input[at] != 'c') continue;
        input.erase(start, at + 1 - start);
        to -= at + 1 - start;
        return numbers;
    }
    return std::nullopt;
}

// What the terminal said before its position report (at `to`, or the end without one).
TerminalAnswers take_answers(std::string& input, std::size_t from, std::size_t to) {
    TerminalAnswers answers;
    answers.version = take_string_reply(input, from, to, "\x1bP>|").value_or("");
    answers.attributes = take_attributes_reply(input, from, to).value_or(std::vector<int>{});
    answers.cursor_colour = take_string_reply(input, from, to, "\x1b]12;").value_or("");
    return answers;
}

} // namespace

ConsoleFlags console_flags() { return ConsoleFlags{isatty(0) == 0, isatty(1) == 0}; }

void write_standard_output(std::span<const std::uint8_t> bytes) {
    // Direct console output reports no errors: a failing standard output loses the bytes.
    write_all(1, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Names are bytes on POSIX: they are shown as the terminal's locale decodes them.
void write_text(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// A line ends LF on Linux, so lines and bytes pass alike.
void standard_output_as_bytes() {}

bool terminal_present() { return terminal().fd >= 0; }

int terminal_fd() { return terminal().fd; }

TerminalSize terminal_size() {
    TerminalSize size;
    winsize window{};
    if (terminal().fd < 0 || ioctl(terminal().fd, TIOCGWINSZ, &window) != 0) return size;
    if (window.ws_col > 0) size.columns = window.ws_col;
    if (window.ws_row > 0) size.lines = window.ws_row;
    return size;
}

void terminal_raw() {
    Terminal& tty = terminal();
    if (tty.fd < 0) return;
    if (!tty.saved) {
        termios found{};
        if (tcgetattr(tty.fd, &found) != 0) return;
        tty.saved = found;
    }
    termios raw = *tty.saved;
    // Input: Ctrl+S and Ctrl+Q are keys, not flow control (IXON); CR and NL arrive as typed
    // (ICRNL, INLCR, IGNCR); a break is no signal (BRKINT); all eight bits, unchecked (ISTRIP,
    // INPCK), so CP437 and UTF-8 bytes pass.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    // Local: no echo (ECHO, ECHONL), no line editing by the kernel (ICANON), Ctrl+C, Ctrl+\ and
    // Ctrl+Z are keys (ISIG), Ctrl+V and Ctrl+O too (IEXTEN).
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there; the waits are poll()'s.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(tty.fd, TCSANOW, &raw) == 0) tty.raw = true;
}

void terminal_restore() { terminal().restore(); }

void terminal_write(std::string_view bytes) {
    if (terminal().fd >= 0) write_all(terminal().fd, bytes);
}

TerminalReplies terminal_ask(std::string_view questions, std::chrono::milliseconds time_out) {
    Terminal& tty = terminal();
    TerminalReplies replies;
    if (tty.fd < 0) return replies;
    const auto deadline = std::chrono::steady_clock::now() + time_out;
    const std::size_t from = tty.input.size();
    std::string asked(questions);
    asked += "\x1b[6n";
    terminal_write(asked);
    std::size_t report_at = std::string::npos;
    while (!replies.position) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const ReadResult got = wait_and_read(tty.fd, tty.input, left);
        if (got == ReadResult::hung_up) break;
        if (got == ReadResult::bytes)
            replies.position = take_position_report(tty.input, from, report_at);
    }
    if (!questions.empty())
        replies.answers = take_answers(tty.input, from, std::min(report_at, tty.input.size()));
    return replies;
}

std::optional<TerminalPosition> terminal_cursor_position(std::chrono::milliseconds time_out) {
    return terminal_ask({}, time_out).position;
}

TerminalInput terminal_read(std::string& into, std::chrono::milliseconds time_out) {
    Terminal& tty = terminal();
    if (!tty.input.empty()) {
        into += tty.input;
        tty.input.clear();
        return TerminalInput::bytes;
    }
    if (tty.fd < 0) return TerminalInput::hung_up;
    switch (wait_and_read(tty.fd, into, time_out)) {
    case ReadResult::bytes: return TerminalInput::bytes;
    case ReadResult::nothing: return TerminalInput::nothing;
    case ReadResult::hung_up: return TerminalInput::hung_up;
    }
    return TerminalInput::nothing;
}

bool terminal_has_buffered_input() { return !terminal().input.empty(); }

} // namespace platform
