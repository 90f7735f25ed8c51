// The controlling terminal and the standard handles.
//
// The terminal is where the PC's screen and keyboard are: /dev/tty when the process has one
// (also when standard output or input is redirected), none at all under cron. Its mode is
// saved when it is first taken and put back by terminal_restore(), which every end of a
// program runs. Reading the terminal and asking it where its cursor is are for the POSIX
// layer alone (console/posix/tty.h).
#pragma once

#include <cstdint>
#include <cstdio>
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

// The programs' own text (UTF-8: help, messages, --check's lines) on the standard output or
// error, flushed at once. On a Windows console it goes out as UTF-16 (WriteConsoleW), so that
// a name in any script shows as it is whatever the console's code page; a redirected stream
// (a file, a pipe), and every stream on POSIX, gets the UTF-8 bytes themselves.
void write_text(std::FILE* stream, std::string_view text);

// The C runtime's standard output passes bytes as they are from here on (a file written to it,
// not lines). On Windows its lines end CR LF until then, as the standard error's always do.
void standard_output_as_bytes();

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

} // namespace platform
