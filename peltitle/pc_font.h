// The PC's text-mode font, 8 or 9 pixels wide and 16 high, a glyph for each CP437 byte; read
// here from a Linux console font (PSF 1 or 2), found through the font's Unicode table (fonts
// order their glyphs as they like) or by position in a 256-glyph font that has no table, and
// written as one (PSF 2 with its table, the form the Windows build reads).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelrin {

inline constexpr int font_height = 16;

// Row by row, top first; bit 15 is the leftmost pixel, bit 7 the ninth column.
using Glyph = std::array<std::uint16_t, font_height>;

struct PcFont {
    int width = 8;                   // 8, or 9 for the VGA's 9-pixel columns
    std::array<Glyph, 256> glyphs{}; // by CP437 byte
};

struct ParsedFont {
    std::optional<PcFont> font;
    std::string error; // why the bytes are no usable font
};

ParsedFont parse_psf(std::span<const std::uint8_t> bytes);

// PSF 2: 256 glyphs in CP437 order, each with its code point in the table.
std::vector<std::uint8_t> psf2_bytes(const PcFont& font);

// An 8-pixel font as the VGA shows it in 9-pixel columns: the ninth column repeats the eighth
// for C0h-DFh (so that lines and blocks join), is blank for every other byte.
PcFont in_nine_columns(const PcFont& font);

// A byte as errors name it: "CP437 byte 03h (♥)".
std::string cp437_byte_name(int byte);

} // namespace pelrin
