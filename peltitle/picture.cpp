/*
 * Turns a text screen, held as pairs of character and attribute bytes, into one colour number per
 * pixel. draw_picture sizes the buffer first, since draw_cell writes straight into it; both take
 * the cell width from cell_width, so that row stride and cell positions agree.
 */
#include "peltitle/picture.h"

namespace pelrin {

namespace {

bool joins_next_cell(std::uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

// One cell's rows of pixels into the picture, top left at `x`, `y`.
void draw_cell(Picture& picture, int x, int y, std::uint8_t ch, std::uint8_t attr,
               const PcFont& font, const PictureOptions& options) {
    // Bit 7 is blink, not a bright background, so backgrounds stay 0-7: 9Eh gives background 1 and
    // foreground 14, or 1 for both in the hidden phase.
    const std::uint8_t background = (attr >> 4) & 0x07;
    const bool hidden = (attr & 0x80) != 0 && options.blink_off;
    const std::uint8_t foreground = hidden ? background : attr & 0x0F;
    const Glyph& glyph = font.glyphs[ch];
    const int width = cell_width(options);
    for (int row = 0; row < font_height; ++row) {
        std::uint8_t* out =
            picture.pixels.data() + static_cast<std::size_t>((y + row) * picture.width + x);
        const std::uint8_t bits = glyph[static_cast<std::size_t>(row)];
        for (int column = 0; column < font_width; ++column)
            out[column] = (bits & (0x80 >> column)) != 0 ? foreground : background;
        // Bit 0 is the eighth pixel. Without this write the ninth column would keep the 0 from
        // resize, a black stripe.
        if (width > font_width)
            out[font_width] = joins_next_cell(ch) && (bits & 0x01) != 0 ? foreground : background;
    }
}

} // namespace

int cell_width(const PictureOptions& options) {
    return options.nine_columns ? font_width + 1 : font_width;
}

Picture draw_picture(const ScreenBytes& screen, const PcFont& font, const PictureOptions& options) {
    Picture picture;
    picture.width = text_screen_columns * cell_width(options);
    picture.height = text_screen_lines * font_height;
    picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
    for (int line = 0; line < text_screen_lines; ++line) {
        for (int column = 0; column < text_screen_columns; ++column) {
            const std::size_t at =
                2 * static_cast<std::size_t>(line * text_screen_columns + column);
            draw_cell(picture, column * cell_width(options), line * font_height, screen[at],
                      screen[at + 1], font, options);
        }
    }
    return picture;
}

} // namespace pelrin
