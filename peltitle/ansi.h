// ANSI art (CP437 text with ANSI.SYS escape sequences) drawn onto an 80 x 25 PC text screen.
//
// The screen starts blank (20h in attribute 07h), the cursor top left. Text is drawn as the
// CP437 bytes it is; writing column 80 moves the cursor to column 1 of the next line at once
// (so a full line needs no line end). The art is a canvas that runs on below line 25: what is
// drawn there is dropped, nothing ever scrolls. The file ends at the first 1Ah; a SAUCE record
// after it may ask for iCE colours (blink bit as bright background).
#pragma once

#include <cstdint>
#include <span>

#include "peltitle/block_image.h"

namespace pelrin {

struct AnsiScreen {
    ScreenBytes screen;
    int unsupported = 0; // sequences, SGR parameters and stray ESC bytes skipped
};

AnsiScreen read_ansi(std::span<const std::uint8_t> file);

// The PC colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey) of ANSI
// colour 0-7 (black red green yellow blue magenta cyan white); the mapping is its own inverse.
std::uint8_t pc_colour_of_ansi(int ansi_colour);

} // namespace pelrin
