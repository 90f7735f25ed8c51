// The PC font drawn through FreeType. The face is read from memory (the bytes the caller
// opened safely), never by name: FreeType opening a path itself would be a second open of what
// was looked at.
#include "peltitle/truetype_font.h"

#include "platform/console/cp437.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

namespace pelrin {

namespace {

// Closes the library together with any face still open in it, so a Face must be destroyed before
// its Library.
struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDone>;
using Face = std::unique_ptr<FT_FaceRec_, FaceDone>;

// FreeType's 26.6 fixed point to whole pixels.
long pixels(FT_Pos value) { return (value + 32) >> 6; }

std::string size_text(long width, long height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Reads one pixel in either bitmap form. Mono packs eight pixels to a byte, leftmost in the top
// bit: column 10 is byte 1, mask 0x20. `grey` is only ever set here, never cleared, so one flag
// gathers a whole glyph.
bool pixel_on(const FT_Bitmap& bitmap, unsigned row, unsigned column, bool& grey) {
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (line[column / 8] & (0x80 >> (column % 8))) != 0;
    const unsigned char value = line[column];
    grey = grey || (value != 0 && value != 255);
    return value == 255;
}

// The glyph the slot holds, placed in its cell: `ascent` rows above the base line.
std::optional<Glyph> placed(const FT_GlyphSlot slot, int width, long ascent, bool& grey) {
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return std::nullopt;
    // A bitmap without rows leaves this all zero, a blank cell.
    Glyph glyph{};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned column = 0; column < bitmap.width; ++column) {
            if (!pixel_on(bitmap, row, column, grey)) continue;
            // With ascent 12 and bitmap_top 9, the bitmap's first row lands in cell row 3.
            const long y = ascent - slot->bitmap_top + static_cast<long>(row);
            const long x = slot->bitmap_left + static_cast<long>(column);
            // Only lit pixels get this far, so blank bitmap margins may lie outside the cell.
            if (y < 0 || y >= font_height || x < 0 || x >= width) return std::nullopt;
            // Column 0 is the top bit of the 16-bit row, so the ninth column is 0x0080.
            glyph[static_cast<std::size_t>(y)] |= static_cast<std::uint16_t>(0x8000 >> x);
        }
    }
    return glyph;
}

} // namespace

ParsedFont draw_font(std::span<const std::uint8_t> bytes) {
    FT_Library library_handle = nullptr;
    if (FT_Init_FreeType(&library_handle) != 0) return {std::nullopt, "FreeType cannot start"};
    const Library library(library_handle);
    FT_Face face_handle = nullptr;
    // FreeType doesn't copy the bytes, so they must stay in place until the face is closed.
    if (FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                           &face_handle) != 0)
        return {std::nullopt, "not a font (neither a console font, PSF, nor one FreeType reads)"};
    // Declared after `library`, so every return closes the face first.
    const Face face(face_handle);
    // A width of 0 means the same as the height.
    if (FT_Set_Pixel_Sizes(face.get(), 0, font_height) != 0)
        return {std::nullopt, "has no 16-pixel size"};
    const FT_Size_Metrics& metrics = face->size->metrics;
    const long ascent = pixels(metrics.ascender);
    // The descender is negative below the base line: 12 - (-4) gives 16.
    const long height = ascent - pixels(metrics.descender);
    const long width = pixels(metrics.max_advance);
    if ((width != 8 && width != 9) || height != font_height)
        return {std::nullopt,
                "not an 8 x 16 or 9 x 16 font at 16 pixels (" + size_text(width, height) + ")"};
    PcFont font;
    font.width = static_cast<int>(width);
    for (int byte = 0; byte < 256; ++byte) {
        const FT_UInt index = FT_Get_Char_Index(
            face.get(), platform::cp437_code_point(static_cast<std::uint8_t>(byte)));
        // Index 0 is the font's missing-glyph shape, which would otherwise be drawn as if it were
        // the character.
        if (index == 0) return {std::nullopt, "the font has no glyph for " + cp437_byte_name(byte)};
        // Each load overwrites the face's one glyph slot, so placed() copies the pixels out before
        // the next.
        if (FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER) != 0)
            return {std::nullopt, "cannot draw " + cp437_byte_name(byte)};
        bool grey = false;
        const std::optional<Glyph> glyph = placed(face->glyph, font.width, ascent, grey);
        // The bitmap covers just the ink, so the advance is compared with the cell width
        // separately.
        if (!glyph || pixels(face->glyph->advance.x) != width)
            return {std::nullopt, cp437_byte_name(byte) + " is not drawn in its " +
                                      size_text(width, height) + " cell"};
        // placed() leaves grey pixels unlit, so without this test a smoothed glyph would pass with
        // holes.
        if (grey)
            return {std::nullopt,
                    cp437_byte_name(byte) + " is not drawn pixel-exact at 16 pixels (grey pixels)"};
        font.glyphs[static_cast<std::size_t>(byte)] = *glyph;
    }
    return {font, {}};
}

} // namespace pelrin
