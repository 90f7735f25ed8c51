#include "common/output.h"

#include "common/runtime.h"
#include "platform/console/printer.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

#include <array>

namespace pelrin {

namespace {

constexpr int redirected_width = 80;

// Whether standard output is redirected is taken at the first output and kept, so that a
// program's output never changes its way in the middle of the run.
bool output_redirected() {
    static const bool redirected = platform::console_flags().output_redirected;
    return redirected;
}

bool printer_echo = false;
int redirected_column = 1;

Failure printer_failure(platform::PrinterError error) {
    switch (error) {
    case platform::PrinterError::unavailable: return Failure::device_unavailable;
    case platform::PrinterError::timeout: return Failure::device_timeout;
    default: return Failure::device_io_error;
    }
}

// A printer that takes no bytes while a signal comes: what was noted is acted on with the echo
// held off (a Ctrl+Break ends the program here, its report not echoed), then the echo goes on
// unless Ctrl+PrtSc switched it off meanwhile.
void act_on_noted_while_printing() {
    printer_echo = false;
    step_check();
    printer_echo = !printer_echo;
}

void echo_to_printer(std::span<const std::uint8_t> bytes) {
    while (printer_echo && !bytes.empty()) {
        const platform::PrinterResult answer = platform::printer_write(bytes);
        bytes = bytes.subspan(answer.count);
        if (answer.error == platform::PrinterError::none) return;
        if (answer.error == platform::PrinterError::interrupted) {
            act_on_noted_while_printing();
            continue;
        }
        // The report of this failure must not try the printer again.
        printer_echo = false;
        const Failure failure = printer_failure(answer.error);
        fatal_error(failure,
                    "printer: " + std::string(failure_words(static_cast<std::uint16_t>(failure))) +
                        " (echoing the screen with Ctrl+PrtSc)");
    }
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
