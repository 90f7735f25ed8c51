/*
 * Turns the screen's character and attribute pairs into one colour number per pixel; RGB values
 * come in only with pc_palette. draw_picture settles the font, draw_cells sizes the picture from
 * it, and draw_cell then writes through a raw pointer, so the sizing has to come first.
 */
#include "peltitle/picture.h"

namespace pelrin {

namespace {

// One cell's rows of pixels into the picture, top left at `x`, `y`.
void draw_cell(Picture& picture, int x, int y, std::uint8_t ch, std::uint8_t attr,
               const PcFont& font, const PictureOptions& options) {
    // Attribute 9Eh gives background 1 and foreground 14; bit 7 is blink, so it is masked out of
    // the background.
    const std::uint8_t background = (attr >> 4) & 0x07;
    const bool hidden = (attr & 0x80) != 0 && options.blink_off;
    const std::uint8_t foreground = hidden ? background : attr & 0x0F;
    const Glyph& glyph = font.glyphs[ch];
    for (int row = 0; row < font_height; ++row) {
        std::uint8_t* out =
            picture.pixels.data() + static_cast<std::size_t>((y + row) * picture.width + x);
        const std::uint16_t bits = glyph[static_cast<std::size_t>(row)];
        // Column 8 tests bit 7, the ninth column.
        for (int column = 0; column < font.width; ++column)
            out[column] = (bits & (0x8000 >> column)) != 0 ? foreground : background;
    }
}

void draw_cells(Picture& picture, const ScreenBytes& screen, const PcFont& font,
                const PictureOptions& options) {
    picture.width = text_screen_columns * font.width;
    picture.height = text_screen_lines * font_height;
    picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
    for (int line = 0; line < text_screen_lines; ++line) {
        for (int column = 0; column < text_screen_columns; ++column) {
            const std::size_t at =
                2 * static_cast<std::size_t>(line * text_screen_columns + column);
            draw_cell(picture, column * font.width, line * font_height, screen[at], screen[at + 1],
                      font, options);
        }
    }
}

} // namespace

Picture draw_picture(const ScreenBytes& screen, const PcFont& font, const PictureOptions& options) {
    Picture picture;
    // Widening a 9-pixel font would overwrite its own ninth column.
    if (options.nine_columns && font.width == 8)
        draw_cells(picture, screen, in_nine_columns(font), options);
    else
        draw_cells(picture, screen, font, options);
    return picture;
}

} // namespace pelrin
