#include "common/output.h"

#include "common/failure.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/terminal.h"

#include <array>

namespace pelrin {

namespace {

constexpr int redirected_width = 80;

// The console flags are fixed at the first output, which start-up makes.
bool output_redirected() {
    static const bool redirected = platform::console_flags().output_redirected;
    return redirected;
}

bool printer_echo = false;
int redirected_column = 1;

void echo_to_printer(std::span<const std::uint8_t> bytes) {
    if (!printer_echo) return;
    auto answer = platform::printer_write(bytes);
    if (answer == platform::PrinterError::none) return;
    // The report of this failure must not try the printer again.
    printer_echo = false;
    fatal_error(answer == platform::PrinterError::unavailable ? Failure::device_unavailable
                                                               : Failure::device_io_error);
}

void put(std::uint8_t ch) {
    if (output_redirected()) {
        const std::array<std::uint8_t, 1> byte{ch};
        platform::write_standard_output(byte);
        redirected_column = redirected_column > redirected_width ? 2 : redirected_column + 1;
    } else {
        platform::screen().write_char(ch);
    }
}

} // namespace

void output_char(std::uint8_t ch) {
    put(ch);
    const std::array<std::uint8_t, 1> byte{ch};
    echo_to_printer(byte);
}

void output_char_without_echo(std::uint8_t ch) { put(ch); }

void output_text(std::string_view text) {
    for (char ch : text) output_char(static_cast<std::uint8_t>(ch));
}

void output_line_break() {
    static constexpr std::array<std::uint8_t, 2> cr_lf{0x0D, 0x0A};
    if (output_redirected()) {
        platform::write_standard_output(cr_lf);
        redirected_column = 1;
    } else {
        platform::screen().end_line();
    }
    echo_to_printer(cr_lf);
}

void output_show() { platform::screen_show(); }

int output_column() {
    return output_redirected() ? redirected_column : platform::screen().output_position().column;
}

int output_width() { return output_redirected() ? redirected_width : platform::screen().width(); }

void toggle_printer_echo() { printer_echo = !printer_echo; }

} // namespace pelrin
