// Console output of both programs, as DOS Direct Console I/O and the BIOS would do it: to the
// screen at the output position, or to a redirected standard output as CP437 bytes with CR LF
// line ends; echoed to the printer while Ctrl+PrtSc has switched the echo on.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelrin {

void output_char(std::uint8_t ch);
void output_text(std::string_view text);
// A line break: carriage return and line feed.
void output_line_break();
// Bring the terminal up to date with what was output.
void output_show();

// Where the next character goes: the 1-based column (W + 1 after a write in column W) and the
// line width W, of the screen, or of the redirected standard output (80 columns).
int output_column();
int output_width();

// The printer echo of Ctrl+PrtSc.
void toggle_printer_echo();

} // namespace pelrin
