// Title screens as peltitle handles them: the 80 x 25 text screen as its 4000 bytes of screen
// memory, and the block-image files (.bsv) that hold them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pelcfg/title.h"

namespace pelrin {

// Cell k of the screen is bytes 2k (character) and 2k + 1 (attribute).
using ScreenBytes = std::array<std::uint8_t, text_screen_bytes>;

// Every cell a blank (20h) in attribute 07h: the screen an ANSI file is drawn on.
ScreenBytes blank_screen();

// The 4007-byte file of a full screen: FDh, segment B800h, offset 0, length 4000, the cells.
std::string block_image_file(const ScreenBytes& screen);

struct BlockImage {
    BlockHeader header;
    std::vector<std::uint8_t> data;
};

// A block-image file as read from disk; `error` says why it is no image (empty when it is).
struct ParsedImage {
    BlockImage image;
    std::string error;
};
ParsedImage parse_block_image(std::span<const std::uint8_t> file);

// What the image shows when placed on a blank 80 x 25 screen, as pelcfg places it.
ScreenBytes screen_of(const BlockImage& image);

} // namespace pelrin
