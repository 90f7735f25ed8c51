// The PC's 80 x 25 text screen as a picture: each cell a glyph of the PC font (8 or 9 pixels
// wide, 16 high) in its foreground colour on its background, in the 16 colours the VGA shows a
// text screen with.
#pragma once

#include "common/block_image.h"
#include "peltitle/pc_font.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelrin {

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};
static_assert(sizeof(Rgb) == 3, "libpng takes the palette as packed RGB triples");

// The VGA's text palette, by PC colour number (6 is brown, not dark yellow).
inline constexpr std::array<Rgb, 16> pc_palette{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

struct PictureOptions {
    // The VGA's 9-pixel columns: an 8-pixel font is drawn as the VGA widens it (see
    // in_nine_columns); a 9-pixel one is drawn as it is, whether or not this is set.
    bool nine_columns = false;
    // The blink phase with the foreground hidden; otherwise the phase with it shown.
    bool blink_off = false;
};

// Pixels as PC colour numbers (0-15), row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

Picture draw_picture(const ScreenBytes& screen, const PcFont& font, const PictureOptions& options);

} // namespace pelrin
