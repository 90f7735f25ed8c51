// ANSI art (CP437 text with ANSI.SYS escape sequences) drawn onto an 80 x 25 PC text screen.
//
// The screen starts blank (20h in attribute 07h), the cursor top left. Text is drawn as the
// CP437 bytes it is; writing column 80 moves the cursor to column 1 of the next line at once
// (so a full line needs no line end). The art is a canvas that runs on below line 25: what is
// drawn there is dropped, nothing ever scrolls. The file ends at the first 1Ah; a SAUCE record
// after it may ask for iCE colours (blink bit as bright background).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/block_image.h"

namespace pelrin {

// One kind of thing the reader skipped: a sequence as it stands (ESC [?7h), one SGR parameter
// whatever sequence holds it (SGR 4), or an ESC that begins no sequence.
struct SkippedKind {
    std::string what;       // the first one: "ESC [?7h", "SGR 4 in ESC [1;4m"
    std::size_t offset = 0; // of the first one's ESC in the file
    int count = 0;
};

// The first text drawn below line 25 (lost): its line in the file (1-based, LF counted) and
// the screen line it fell on; 0 when nothing visible was cut.
struct CutText {
    int art_line = 0;
    int screen_line = 0;
};

struct AnsiScreen {
    ScreenBytes screen;
    int unsupported = 0;              // sequences, SGR parameters and stray ESC bytes skipped
    std::vector<SkippedKind> skipped; // each kind once, in the order they were first met
    CutText cut;
};

AnsiScreen read_ansi(std::span<const std::uint8_t> file);

} // namespace pelrin
