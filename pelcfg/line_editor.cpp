#include "pelcfg/line_editor.h"

#include <algorithm>

namespace pelrin {

namespace {

// ---- Editing operations -------------------------------------------------------------------

bool word_character(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// `count` copies of `ch` at the editing position, replacing or inserting by the mode; refused
// whole when the answer would grow beyond its limit.
EditOutcome enter(AnswerLine& line, char ch, std::size_t count) {
    const std::size_t length = line.text.size();
    const std::size_t grown =
        line.insert ? length + count : std::max(length, line.position + count);
    if (grown > longest_answer) return EditOutcome::beep;
    if (line.insert) {
        line.text.insert(line.position, count, ch);
    } else {
        line.text.replace(line.position, std::min(count, length - line.position), count, ch);
    }
    line.position += count;
    return EditOutcome::edited;
}

EditOutcome move_left(AnswerLine& line) {
    if (line.position > 0) --line.position;
    return EditOutcome::edited;
}

// At the end of the answer Right enters a blank.
EditOutcome move_right(AnswerLine& line) {
    if (line.position == line.text.size()) return enter(line, ' ', 1);
    ++line.position;
    return EditOutcome::edited;
}

EditOutcome move_home(AnswerLine& line) {
    line.position = 0;
    return EditOutcome::edited;
}

EditOutcome move_end(AnswerLine& line) {
    line.position = line.text.size();
    return EditOutcome::edited;
}

EditOutcome word_left(AnswerLine& line) {
    std::size_t at = line.position;
    while (at > 0 && !word_character(line.text[at - 1])) --at;
    while (at > 0 && word_character(line.text[at - 1])) --at;
    line.position = at;
    return EditOutcome::edited;
}

EditOutcome word_right(AnswerLine& line) {
    std::size_t at = line.position;
    while (at < line.text.size() && word_character(line.text[at])) ++at;
    while (at < line.text.size() && !word_character(line.text[at])) ++at;
    line.position = at;
    return EditOutcome::edited;
}

EditOutcome erase_to_end(AnswerLine& line) {
    line.text.erase(line.position);
    return EditOutcome::edited;
}

EditOutcome erase_all(AnswerLine& line) {
    line.text.clear();
    line.position = 0;
    return EditOutcome::edited;
}

// At position 0 Backspace takes the character at the position instead.
EditOutcome backspace(AnswerLine& line) {
    if (line.position > 0) {
        --line.position;
        line.text.erase(line.position, 1);
    } else if (!line.text.empty()) {
        line.text.erase(0, 1);
    }
    return EditOutcome::edited;
}

EditOutcome delete_character(AnswerLine& line) {
    if (line.position < line.text.size()) line.text.erase(line.position, 1);
    return EditOutcome::edited;
}

EditOutcome tab(AnswerLine& line) { return enter(line, ' ', 8 - line.position % 8); }

EditOutcome toggle_insert(AnswerLine& line) {
    line.insert = !line.insert;
    return EditOutcome::edited;
}

// ---- Keys to operations -------------------------------------------------------------------

// What a key does, and whether it also switches insert mode off.
struct Action {
    EditOutcome (*operation)(AnswerLine&) = nullptr;
    EditOutcome outcome = EditOutcome::ignored; // when there is no operation
    bool insert_off = false;
};

constexpr Action ignore{};
constexpr Action refuse{nullptr, EditOutcome::beep, false};

// Keys that act and switch insert mode off, and keys that act and keep the mode.
Action insert_off(EditOutcome (*operation)(AnswerLine&)) { return {operation, {}, true}; }
Action keeping_mode(EditOutcome (*operation)(AnswerLine&)) { return {operation, {}, false}; }

// Control characters typed with Ctrl and a letter, which stand for the editing keys.
Action control_action(std::uint8_t ch) {
    namespace a = platform::ascii;
    switch (ch) {
    case a::enter: return {nullptr, EditOutcome::accept, true};
    case a::ctrl_c: return {nullptr, EditOutcome::interrupt, true};
    case a::line_feed: return {nullptr, EditOutcome::ignored, true};
    case a::ctrl_bracket: return insert_off(move_left);
    case a::ctrl_backslash: return insert_off(move_right);
    case a::ctrl_k: return insert_off(move_home);
    case a::ctrl_n: return insert_off(move_end);
    case a::ctrl_b: return insert_off(word_left);
    case a::ctrl_f: return insert_off(word_right);
    case a::ctrl_e: return insert_off(erase_to_end);
    case a::esc:
    case a::ctrl_u: return insert_off(erase_all);
    case a::backspace: return keeping_mode(backspace);
    case a::tab: return keeping_mode(tab);
    case a::ctrl_r: return keeping_mode(toggle_insert);
    case a::bell:
    case a::ctrl_l:
    case a::ctrl_caret:
    case a::ctrl_underscore: return refuse;
    case a::ctrl_t: return ignore;
    default: return ignore; // the rest are entered as characters (see edit_answer)
    }
}

bool entered_control_character(std::uint8_t ch) {
    return ch == 0x01 || ch == 0x04 || (ch >= 0x0F && ch <= 0x11) || ch == 0x13 ||
           (ch >= 0x16 && ch <= 0x1A);
}

// Alt with Q-P, A-L, Z-M or a digit.
bool alt_letter_or_digit(std::uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
           (scan >= 0x2C && scan <= 0x32) || (scan >= 0x78 && scan <= 0x81);
}

// Shift, Ctrl or Alt with F1-F10 (54h-71h) or F11-F12 (87h-8Ch).
bool function_key_with_modifier(std::uint8_t scan) {
    namespace s = platform::scan;
    return (scan >= s::shift_f1 && scan <= s::alt_f10) ||
           (scan >= s::shift_f11 && scan <= s::alt_f12);
}

// Keys with ascii 0, by their scan code.
Action extended_action(std::uint8_t scan) {
    namespace s = platform::scan;
    switch (scan) {
    case s::left: return insert_off(move_left);
    case s::right: return insert_off(move_right);
    case s::home: return insert_off(move_home);
    case s::end: return insert_off(move_end);
    case s::ctrl_left: return insert_off(word_left);
    case s::ctrl_right: return insert_off(word_right);
    case s::ctrl_end: return insert_off(erase_to_end);
    case s::del: return keeping_mode(delete_character);
    case s::insert: return keeping_mode(toggle_insert);
    case s::up:
    case s::down:
    case s::ctrl_home:
    case s::ctrl_page_down: return refuse;
    default: break;
    }
    if (alt_letter_or_digit(scan) || function_key_with_modifier(scan)) return refuse;
    return ignore; // F1-F12 alone, PgUp, PgDn and every key without an editing code
}

Action key_action(const platform::PcKey& key) {
    if (key.ascii == 0) return extended_action(key.scan);
    return control_action(key.ascii);
}

} // namespace

EditOutcome edit_answer(AnswerLine& line, const platform::PcKey& key) {
    if (key.refused) return EditOutcome::beep;
    if (key.ascii >= 0x20 || entered_control_character(key.ascii)) {
        return enter(line, static_cast<char>(key.ascii), 1);
    }
    const Action action = key_action(key);
    if (action.insert_off) line.insert = false;
    return action.operation != nullptr ? action.operation(line) : action.outcome;
}

// ---- Display ------------------------------------------------------------------------------

AnswerView::AnswerView(platform::ScreenModel& screen)
    : screen_(screen),
      start_((screen.output_position().line - 1) * static_cast<long>(screen.width()) +
             screen.output_position().column - 1),
      start_pending_(screen.output_position().column > screen.width()) {}

platform::Position AnswerView::position_of(long cell) const {
    const long width = screen_.width();
    return {static_cast<int>(cell / width + 1), static_cast<int>(cell % width + 1)};
}

// After a character in column W the next cell is column 1 of the line below, but the cursor
// stays behind that character until something is written there.
bool AnswerView::pending_wrap_at(const AnswerLine& line, std::size_t index) const {
    const long cell = start_ + static_cast<long>(index);
    return index == line.text.size() && cell % screen_.width() == 0 &&
           (index > 0 || start_pending_);
}

// The window scrolls until the answer's last character fits on line H-1.
void AnswerView::make_room(std::size_t length) {
    if (length == 0) return;
    const long width = screen_.width();
    const long window_end = (screen_.height() - 1) * width; // first cell of line H
    while (start_ + static_cast<long>(length) > window_end) {
        screen_.scroll_window();
        start_ -= width;
    }
}

// Cells scrolled off the top of the window are gone.
void AnswerView::place(std::size_t index, std::uint8_t ch) {
    const long cell = start_ + static_cast<long>(index);
    if (cell < 0) return;
    const platform::Position at = position_of(cell);
    screen_.set_cell(at.line, at.column, ch, screen_.attribute());
}

platform::Position AnswerView::cursor_position(const AnswerLine& line) const {
    long cell = start_ + static_cast<long>(line.position);
    if (pending_wrap_at(line, line.position)) --cell;
    return position_of(std::max(cell, 0L));
}

void AnswerView::show(const AnswerLine& line) {
    const std::size_t length = line.text.size();
    make_room(length);
    for (std::size_t index = 0; index < std::max(length, drawn_); ++index) {
        place(index, index < length ? static_cast<std::uint8_t>(line.text[index]) : ' ');
    }
    drawn_ = length;
    screen_.set_output_position(cursor_position(line));
    screen_.set_cursor_shape(line.insert ? platform::CursorShape::half_block
                                         : platform::CursorShape::underline);
    screen_.set_cursor_visible(true);
}

platform::Position AnswerView::end_position(const AnswerLine& line) const {
    const std::size_t length = line.text.size();
    const long end = start_ + static_cast<long>(length);
    if (!pending_wrap_at(line, length)) return position_of(std::max(end, 0L));
    platform::Position last = position_of(std::max(end - 1, 0L));
    last.column = screen_.width() + 1;
    return last;
}

void AnswerView::leave_at_end(const AnswerLine& line) {
    screen_.set_output_position(end_position(line));
    screen_.set_cursor_visible(false);
}

} // namespace pelrin
