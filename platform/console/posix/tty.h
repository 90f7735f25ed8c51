// The controlling terminal as the POSIX layer alone sees it: its descriptor, its input bytes,
// the cursor position it reports, and the self-pipe that wakes a wait when a signal came. The
// platform's headers above this folder say nothing of descriptors.
//
// Input bytes from the terminal are read into one buffer that the keyboard decodes; a cursor
// position report (ESC [ row ; col R) is taken out of it only while a query is outstanding.
#pragma once

#include "platform/console/capabilities.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Ask the cursor position (DSR, ESC [6n) and wait a short time for the reply; 1-based.
struct TerminalPosition {
    int line = 1;
    int column = 1;
};
std::optional<TerminalPosition> terminal_cursor_position(std::chrono::milliseconds time_out);

// `questions` (capabilities.h: identity_questions), then the cursor position, asked in one
// write. A terminal answers in order, so what it says to the questions has come when the
// position report comes; those answers are taken out of the input as the report is.
struct TerminalReplies {
    std::optional<TerminalPosition> position;
    TerminalAnswers answers;
};
TerminalReplies terminal_ask(std::string_view questions, std::chrono::milliseconds time_out);

// The terminal's descriptor for poll(), -1 when there is none.
int terminal_fd();

// Keyboard bytes from the terminal. Bytes read while a cursor position query waited for its
// reply are kept here, in order, so that keys typed ahead are never lost.
enum class TerminalInput { bytes, nothing, hung_up };
// Append to `into` what the terminal has sent, waiting at most `time_out` for the first byte.
TerminalInput terminal_read(std::string& into, std::chrono::milliseconds time_out);
// Bytes are waiting in the buffer above (a wait must not block on the descriptor then).
bool terminal_has_buffered_input();

// A descriptor that becomes readable whenever a handler has run; waits poll on it.
int monitor_wake_fd();

} // namespace platform
