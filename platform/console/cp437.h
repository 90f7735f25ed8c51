// The PC character set: CP437 bytes and their Unicode glyphs, 00h-1Fh and 7Fh included, and
// what a terminal that is not UTF-8 is sent in their place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How the terminal shows characters: as UTF-8, as the PC's own bytes (BBS terminals), or in
// plain ASCII.
enum class Charset { utf8, cp437, ascii };

// The glyph of a CP437 byte, UTF-8 encoded (00h shows as a blank).
const std::string& cp437_glyph(std::uint8_t byte);

// The same glyph as its Unicode code point (00h: the space).
char32_t cp437_code_point(std::uint8_t byte);

// The CP437 byte whose glyph is `code_point`, if any.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// One ASCII character that stands for a CP437 byte: the byte itself from 20h to 7Eh, box
// lines as + - |, shades and blocks as #, accented letters without their accents.
char cp437_ascii(std::uint8_t byte);

// The VT100 line-drawing character (terminfo's `acsc` key: q a line, l a corner, a a shade, ...)
// that draws a CP437 byte, if any: double lines as the set's single ones, the shades as its
// checker board, the full block as its block, a few signs (degree, plus-minus, arrows).
std::optional<char> cp437_line_drawing(std::uint8_t byte);

// What the terminal is sent for a CP437 byte in `charset`. A CP437 terminal gets the byte as
// it is, except 00h-1Fh and 7Fh, which a terminal acts on: those get their ASCII stand-ins.
std::string_view cp437_shown(std::uint8_t byte, Charset charset);

} // namespace platform
