// The title screen of pelcfg: the block image pelrin.bsv placed on the screen, then a wait for
// any key before the interview begins.
//
// A block image is a stored copy of screen memory: a 7-byte header (type marker, segment,
// offset, length n, little-endian) and n bytes of data for the address segment * 16 + offset.
// The colour text screen is the memory from B800h:0000, two bytes per cell (character, then
// attribute), cells in reading order of an 80 x 25 screen. Data for addresses outside those
// 4000 bytes, or for cells the terminal does not have, is dropped: nothing else is written.
// A screen of fewer than 25 lines shows the image's bottom lines, its last line on the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace pelrin {

inline constexpr std::size_t block_header_size = 7;
inline constexpr std::uint8_t block_type_marker = 0xFD;
inline constexpr std::uint16_t text_screen_segment = 0xB800;
inline constexpr int text_screen_columns = 80;
inline constexpr int text_screen_lines = 25;
inline constexpr std::size_t text_screen_bytes = 2 * text_screen_columns * text_screen_lines;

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

// Opens the block image `file_name`, places its data on the live screen, shows it and closes
// the file; a failure ends the program with its report.
void load_block_image(std::string_view file_name);

// One look at the keyboard: the empty text when no key is waiting, one character for a key
// that yields one, NUL and the scan code for an extended key. With standard input redirected
// each byte is a key, and its end ends the program (normal end).
std::string poll_key();

// pelcfg's first step: the title image "pelrin.bsv", then the wait for any key, which is
// dropped.
void show_title_screen();

} // namespace pelrin
