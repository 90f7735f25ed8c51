// The terminal sequences that both the renderer and the live screen send: the pieces of a
// frame that the live screen also needs when it takes, hands over and gives back the terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/capabilities.h"
#include "platform/console/screen.h"

namespace platform {

// Control Sequence Introducer.
inline constexpr std::string_view csi = "\x1b[";

void append_number(std::string& out, int number);
// The terminal's own cursor shape again, as its kind of cursor shapes spells it.
std::string default_cursor_shape(CursorShapes shapes);
// DECTCEM: the cursor shown or hidden.
std::string cursor_visibility(bool visible);
// CUP: the cursor to a cell, 1-based.
std::string cursor_address(int line, int column);
// Where the terminal shows the cursor for the model's output position: column W during a
// pending wrap.
Position shown_position(const ScreenModel& model);

} // namespace platform
