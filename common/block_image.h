// Block images (.bsv), the title screens that pelcfg shows and peltitle makes.
//
// A block image is a stored copy of screen memory: a 7-byte header (type marker, segment,
// offset, length n, little-endian) and n bytes of data for the address segment * 16 + offset.
// The colour text screen is the memory from B800h:0000, two bytes per cell (character, then
// attribute), cells in reading order of an 80 x 25 screen. Data for addresses outside those
// 4000 bytes, or for cells the terminal does not have, is dropped: nothing else is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/console/screen.h"

namespace pelrin {

inline constexpr std::size_t block_header_size = 7;
inline constexpr std::uint8_t block_type_marker = 0xFD;
inline constexpr std::uint16_t text_screen_segment = 0xB800;
inline constexpr int text_screen_columns = 80;
inline constexpr int text_screen_lines = 25;
inline constexpr std::size_t text_screen_bytes = 2 * text_screen_columns * text_screen_lines;
// The most a block image file can hold: its header and the most data its 16-bit length names.
inline constexpr std::size_t largest_block_file = block_header_size + 0xFFFF;

struct BlockHeader {
    std::uint8_t type = block_type_marker;
    std::uint16_t segment = text_screen_segment;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    bool operator==(const BlockHeader&) const = default;
};

// The header at the start of `bytes`; nothing when fewer than 7 bytes are given.
std::optional<BlockHeader> parse_block_header(std::span<const std::uint8_t> bytes);
// The 7 header bytes of `header`.
std::string block_header_bytes(const BlockHeader& header);

// Puts `data` at segment * 16 + offset of screen memory onto `screen`: a byte at an even
// distance from B800h:0000 is a cell's character, at an odd one its attribute. Cell k of the
// 80-column screen is line k / 80 + 1, column k % 80 + 1, so on a larger model the image sits
// at the top left; bytes beyond the 80 x 25 screen or the model are dropped. On a model of
// fewer than 25 lines (H) the image moves up so that its line 25 falls on line H: its top
// lines are dropped. The output position, the current attribute and the cursor stay as they
// are. Returns the last screen line the data reached (0 when none).
int place_block(platform::ScreenModel& screen, std::uint16_t segment, std::uint16_t offset,
                std::span<const std::uint8_t> data);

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
