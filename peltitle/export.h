// A title screen written back as ANSI art, which peltitle make reads into the same screen.
#pragma once

#include <optional>
#include <string>

#include "common/block_image.h"

namespace pelrin {

// The first cell (0-based, reading order) whose character an ANSI file cannot hold as a glyph
// (0Ah, 0Dh, 1Ah, 1Bh), if any.
std::optional<int> first_unwritable_cell(const ScreenBytes& screen);

// The screen as CP437 bytes and SGR sequences, without SAUCE (so blink stays blink):
//   ESC [0m, then each line's cells up to its last one that is not a blank in 07h, with an
//   SGR 0;[1;][5;]3f;4b m wherever the attribute changes, ended by CR LF unless it is full
//   (writing column 80 moves to the next line by itself) or the last line; ESC [0m at the end.
// A line that follows a full line keeps at least one cell, so that a terminal which holds
// the wrap back (xterm) does not take the CR LF for the end of the full line.
std::string write_ansi(const ScreenBytes& screen);

} // namespace pelrin
