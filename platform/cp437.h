// The PC character set: CP437 bytes and their Unicode glyphs, 00h-1Fh and 7Fh included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The glyph of a CP437 byte, UTF-8 encoded (00h shows as a blank).
const std::string& cp437_glyph(std::uint8_t byte);

// The CP437 byte whose glyph is `code_point`, if any.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

} // namespace platform
