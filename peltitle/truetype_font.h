// The PC font drawn from a font file FreeType reads (Debian libfreetype-dev): fonts-pc's
// TrueType copies of the VGA's ROM fonts, drawn at 16 pixels, give every pixel fully on or
// off, so the glyphs are the ROM's own. Each CP437 byte is drawn from its Unicode code point.
#pragma once

#include "peltitle/pc_font.h"

#include <cstdint>
#include <span>

namespace pelrin {

// The font in `bytes` drawn at 16 pixels: refused unless every glyph is 8 (or every one 9)
// pixels wide and each of the 256 is in the font and drawn without a grey pixel.
ParsedFont draw_font(std::span<const std::uint8_t> bytes);

} // namespace pelrin
