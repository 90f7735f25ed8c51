#include "pelcfg/console.h"

#include "common/numtext.h"
#include "common/output.h"
#include "common/runtime.h"
#include "pelcfg/answer.h"
#include "pelcfg/line_editor.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

#include <cmath>

namespace pelrin {

namespace {

struct Colour {
    int foreground = 7;
    int background = 0;
};

// The console's one piece of state besides the screen itself.
Colour current_colour;

// Writing, scrolling and clearing all use the current colour.
void use_current_colour() {
    platform::screen().set_attribute(static_cast<std::uint8_t>(
        colour_attribute(current_colour.foreground, current_colour.background)));
}

void print_item(std::string_view item, bool end_line) {
    use_current_colour();
    if (item_starts_new_line(item.size(), output_column(), output_width())) output_line_break();
    output_text(item);
    if (end_line) output_line_break();
    output_show();
}

// ---- Reading one answer line --------------------------------------------------------------

// Waits for the next key, running step_check at every turn. While step_check runs the output
// position is at the answer's end, so that a Ctrl+Break's "*Break*" follows the whole answer.
platform::PcKey wait_for_key(AnswerView& view, const AnswerLine& line) {
    platform::ScreenModel& screen = platform::screen();
    for (;;) {
        screen.set_output_position(view.end_position(line));
        step_check();
        view.show(line);
        const platform::KeyResult result = platform::key_poll();
        if (result.status == platform::KeyStatus::key) return result.key;
        if (result.status == platform::KeyStatus::end_of_input) {
            view.leave_at_end(line);
            fatal_error(Failure::input_past_end,
                        "standard input: it ended before the answer was given");
        }
        output_show();
        platform::key_wait();
    }
}

// The line ends below the answer, also when Enter came with the editing position on an
// earlier line of it. The echo is on the screen even when standard output is redirected, so
// the screen's line is ended there as well.
void end_answer_line(AnswerView& view, const AnswerLine& line) {
    view.leave_at_end(line);
    output_line_break();
    if (platform::console_flags().output_redirected) platform::screen().end_line();
    output_show();
}

std::string read_answer_line() {
    AnswerView view(platform::screen());
    AnswerLine line;
    for (;;) {
        view.show(line);
        output_show();
        const platform::PcKey key = wait_for_key(view, line);
        switch (edit_answer(line, key)) {
        case EditOutcome::accept:
            view.show(line);
            end_answer_line(view, line);
            return line.text;
        case EditOutcome::interrupt:
            view.show(line);
            view.leave_at_end(line);
            output_show();
            interrupt_program();
        case EditOutcome::beep: platform::screen().bell(); break;
        case EditOutcome::edited:
        case EditOutcome::ignored: break;
        }
    }
}

// ---- Asking -------------------------------------------------------------------------------

// The prompt goes at the output position without the fit rule.
std::string answer_to(std::string_view prompt) {
    use_current_colour();
    output_text(prompt);
    output_text("? ");
    output_show();
    return read_answer_line();
}

// The rejected answer's line has already been ended: this leaves an empty line, the number
// error if any, and "Redo from start" on lines of their own.
void reject_answer(NumberStop stop) {
    output_line_break();
    if (stop != NumberStop::none) {
        const Failure error =
            stop == NumberStop::overflow ? Failure::overflow : Failure::type_mismatch;
        output_text(failure_text(static_cast<std::uint16_t>(error)));
        output_line_break();
    }
    output_text(message_text(message::redo_from_start));
    output_line_break();
    output_show();
}

} // namespace

int colour_attribute(int foreground, int background) {
    return (foreground >= 16 ? 128 : 0) + 16 * (background % 8) + foreground % 16;
}

std::string number_item(float value) {
    // Negative zero has no sign: it prints as " 0 ".
    return (value < 0.0f ? "-" : " ") + format_number(std::fabs(value)) + " ";
}

bool item_starts_new_line(std::size_t item_length, int column, int width) {
    if (column == 1 || item_length == 0) return false;
    const int left = width - column + 1;
    return item_length > static_cast<std::size_t>(left > 0 ? left : 0);
}

void clear_screen() {
    use_current_colour();
    platform::screen().clear_window();
    output_show();
}

void set_text_colour(int foreground) {
    current_colour.foreground = foreground;
    use_current_colour();
    output_show();
}

void print_text(std::string_view text, bool end_line) { print_item(text, end_line); }

void print_number(float value, bool end_line) { print_item(number_item(value), end_line); }

std::string ask_text(std::string_view prompt) {
    return ask_text(prompt, [](std::string_view) { return true; });
}

std::string ask_text(std::string_view prompt, bool (*acceptable)(std::string_view value)) {
    for (;;) {
        const std::string answer = answer_to(prompt);
        if (const auto text = read_text_answer(answer); text && acceptable(*text)) return *text;
        reject_answer(NumberStop::none);
    }
}

float ask_number(std::string_view prompt) {
    for (;;) {
        const NumberAnswer number = read_number_answer(answer_to(prompt));
        if (number.readable) return number.value;
        reject_answer(number.stop);
    }
}

bool texts_equal(std::string_view a, std::string_view b) { return a == b; }

} // namespace pelrin
