// Any bytes read as a console font (PSF 1 or 2), as peltitle reads the fonts of other users when
// run as root: the only reader such bytes reach.
//
// Invariants:
//  - the reader never reads outside the bytes (ASan sees it) and ends on every input;
//  - a font it gives is 8 or 9 pixels wide, with no pixel right of its width, from bytes that
//    begin with a PSF magic number;
//  - that font written as PSF 2 reads back as the same font, but for 00h, which is written
//    without a code point of its own and so reads back as the blank's (20h's) glyph.
#include "peltitle/pc_font.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

bool psf_magic(std::span<const std::uint8_t> bytes) {
    return (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) ||
           (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
            bytes[3] == 0x86);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of the input's own size, so that ASan sees a read one byte past it.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const pelrin::ParsedFont parsed = pelrin::parse_psf(bytes);
    FUZZ_CHECK(parsed.font.has_value() == parsed.error.empty());
    if (!parsed.font) return 0;
    const pelrin::PcFont& font = *parsed.font;
    FUZZ_CHECK(psf_magic(bytes));
    FUZZ_CHECK(font.width == 8 || font.width == 9);
    const auto outside = static_cast<std::uint16_t>(0xFFFF >> font.width);
    for (const pelrin::Glyph& glyph : font.glyphs)
        for (const std::uint16_t row : glyph) FUZZ_CHECK((row & outside) == 0);
    const pelrin::ParsedFont again = pelrin::parse_psf(pelrin::psf2_bytes(font));
    FUZZ_CHECK(again.font.has_value());
    FUZZ_CHECK(again.font->width == font.width);
    for (std::size_t byte = 1; byte < font.glyphs.size(); ++byte)
        FUZZ_CHECK(again.font->glyphs[byte] == font.glyphs[byte]);
    FUZZ_CHECK(again.font->glyphs[0] == font.glyphs[0x20]);
    return 0;
}
