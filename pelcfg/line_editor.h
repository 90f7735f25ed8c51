// The answer line of a question: its editing (pure) and its display on the screen model.
#pragma once

#include "platform/console/keyboard.h"
#include "platform/console/screen.h"

#include <cstddef>
#include <string>

namespace pelrin {

// An answer holds at most this many characters; one more is refused with the bell.
inline constexpr std::size_t longest_answer = 255;

struct AnswerLine {
    std::string text;         // CP437 bytes as typed
    std::size_t position = 0; // editing position, 0..text.size()
    bool insert = false;      // every answer starts in overwrite mode
};

enum class EditOutcome {
    edited,    // the line or its position may have changed
    ignored,   // nothing happened
    beep,      // refused: ring the bell
    accept,    // Enter
    interrupt, // Ctrl+C
};

// One key applied to the answer line.
EditOutcome edit_answer(AnswerLine& line, const platform::PcKey& key);

// Shows an answer on a screen model from the output position where it starts: wrapping at
// column W, scrolling the text window when the answer runs past line H-1 (its start moves up
// with the window), blanking cells a shorter answer frees, and the cursor at the editing
// position. Cells are placed directly: the echo of an answer bypasses the printer echo and
// a redirected standard output.
class AnswerView {
  public:
    explicit AnswerView(platform::ScreenModel& screen);

    // The cells of the answer and the cursor at the editing position, shown in the shape
    // of the editing mode.
    void show(const AnswerLine& line);
    // Where output continues after the answer: behind its last character, in column W + 1
    // (the pending wrap) when that character is in column W.
    platform::Position end_position(const AnswerLine& line) const;
    // The output position to the answer's end, the cursor hidden.
    void leave_at_end(const AnswerLine& line);

  private:
    void make_room(std::size_t length);
    void place(std::size_t index, std::uint8_t ch);
    platform::Position position_of(long cell) const;
    platform::Position cursor_position(const AnswerLine& line) const;
    bool pending_wrap_at(const AnswerLine& line, std::size_t index) const;

    platform::ScreenModel& screen_;
    long start_;            // the answer's first cell, counted from line 1 column 1 across lines
    bool start_pending_;    // the answer starts after a character in column W
    std::size_t drawn_ = 0; // cells the answer covered when last shown
};

} // namespace pelrin
