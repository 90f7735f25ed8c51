// The PC's 8 x 16 text-mode font, read from a Linux console font (PSF 1 or 2): a glyph for
// each CP437 byte, found through the font's Unicode table (fonts order their glyphs as they
// like), or by position in a 256-glyph font that has no table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pelrin {

inline constexpr int font_width = 8;
inline constexpr int font_height = 16;

// Row by row, top first; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, font_height>;

struct PcFont {
    std::array<Glyph, 256> glyphs{}; // by CP437 byte
};

struct ParsedFont {
    std::optional<PcFont> font;
    std::string error; // why the bytes are no usable font
};

ParsedFont parse_psf(std::span<const std::uint8_t> bytes);

// The font the PC's screen is drawn with unless one is given, and the Debian package that
// installs it: console-data's default8x16 is the VGA ROM font, all 256 CP437 glyphs.
inline constexpr const char* default_font_path = "/usr/share/consolefonts/default8x16.psf.gz";
inline constexpr const char* default_font_package = "console-data";

} // namespace pelrin
