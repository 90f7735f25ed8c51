// The controlling terminal and the standard handles.
//
// The terminal is where the PC's screen and keyboard are: /dev/tty when the process has one
// (also when standard output or input is redirected), none at all under cron. Its mode is
// saved when it is first taken and put back by terminal_restore(), which every end of a
// program runs. Input bytes from the terminal are read into one buffer that the keyboard
// decodes; a cursor position report (ESC [ row ; col R) is taken out of it only while a query
// is outstanding.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Console flags (IOCTL 4400h): a standard handle that is not a terminal is redirected.
struct ConsoleFlags {
    bool input_redirected = false;
    bool output_redirected = false;
};
ConsoleFlags console_flags();

// Standard output as a byte stream, for a redirected console (CP437 bytes, CR LF line ends).
void write_standard_output(std::span<const std::uint8_t> bytes);

// True when there is a terminal to draw on and read keys from.
bool terminal_present();

// The terminal's size; 80 x 25 when it cannot be told.
struct TerminalSize {
    int columns = 80;
    int lines = 25;
};
TerminalSize terminal_size();

// Fully raw mode: every byte as typed, at once, with no echo and no key turned into a signal
// (terminal.cpp names each flag cleared); the mode found is saved the first time.
void terminal_raw();
// Back to the mode found at start.
void terminal_restore();

// Send bytes to the terminal in one write (retrying short writes; a lost terminal is ignored).
void terminal_write(std::string_view bytes);

// Ask the cursor position (DSR, ESC [6n) and wait a short time for the reply; 1-based.
struct TerminalPosition {
    int line = 1;
    int column = 1;
};
std::optional<TerminalPosition> terminal_cursor_position(std::chrono::milliseconds time_out);

// The terminal's descriptor for poll(), -1 when there is none.
int terminal_fd();

// Keyboard bytes from the terminal. Bytes read while a cursor position query waited for its
// reply are kept here, in order, so that keys typed ahead are never lost.
enum class TerminalInput { bytes, nothing, hung_up };
// Append to `into` what the terminal has sent, waiting at most `time_out` for the first byte.
TerminalInput terminal_read(std::string& into, std::chrono::milliseconds time_out);
// Bytes are waiting in the buffer above (a wait must not block on the descriptor then).
bool terminal_has_buffered_input();

} // namespace platform
