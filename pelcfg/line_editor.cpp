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

Action moving(EditOutcome (*operation)(AnswerLine&)) { return {operation, {}, true}; }
Action keeping(EditOutcome (*operation)(AnswerLine&)) { return {operation, {}, false}; }

// Control characters typed with Ctrl and a letter, which stand for the editing keys.
Action control_action(std::uint8_t ch) {
    switch (ch) {
    case 0x0D: return {nullptr, EditOutcome::accept, true};    // Enter, Ctrl+M
    case 0x03: return {nullptr, EditOutcome::interrupt, true}; // Ctrl+C
    case 0x0A: return {nullptr, EditOutcome::ignored, true};   // Ctrl+J
    case 0x1D: return moving(move_left);                       // Ctrl+]
    case 0x1C: return moving(move_right);                      // Ctrl+backslash
    case 0x0B: return moving(move_home);                       // Ctrl+K
    case 0x0E: return moving(move_end);                        // Ctrl+N
    case 0x02: return moving(word_left);                       // Ctrl+B
    case 0x06: return moving(word_right);                      // Ctrl+F
    case 0x05: return moving(erase_to_end);                    // Ctrl+E
    case 0x1B: case 0x15: return moving(erase_all);            // Esc, Ctrl+U
    case 0x08: return keeping(backspace);                      // Backspace, Ctrl+H
    case 0x09: return keeping(tab);                            // Tab, Ctrl+I
    case 0x12: return keeping(toggle_insert);                  // Ctrl+R
    case 0x07: case 0x0C: case 0x1E: case 0x1F: return refuse; // Ctrl+G L ^ _
    case 0x14: return ignore;                                  // Ctrl+T
    default: return ignore; // the rest are entered as characters (see edit_answer)
    }
}

bool entered_control_character(std::uint8_t ch) {
    return ch == 0x01 || ch == 0x04 || (ch >= 0x0F && ch <= 0x11) || ch == 0x13 ||
           (ch >= 0x16 && ch <= 0x1A);
}

bool alt_letter_or_digit(std::uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
           (scan >= 0x2C && scan <= 0x32) || (scan >= 0x78 && scan <= 0x81);
}

bool function_key_with_modifier(std::uint8_t scan) {
    return (scan >= 0x54 && scan <= 0x71) || (scan >= 0x87 && scan <= 0x8C);
}

// Keys with ascii 0, by their scan code.
Action extended_action(std::uint8_t scan) {
    switch (scan) {
    case 0x4B: return moving(move_left);
    case 0x4D: return moving(move_right);
    case 0x47: return moving(move_home);
    case 0x4F: return moving(move_end);
    case 0x73: return moving(word_left);
    case 0x74: return moving(word_right);
    case 0x75: return moving(erase_to_end);
    case 0x53: return keeping(delete_character);
    case 0x52: return keeping(toggle_insert);
    case 0x48: case 0x50: case 0x77: case 0x76: return refuse; // Up Down Ctrl+Home Ctrl+PgDn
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
