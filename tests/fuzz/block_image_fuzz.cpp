// A block image placed onto screen models of any size, and read as peltitle reads it.
//
// The input: one byte for the model's width, one for its height, then the image file.
//
// Invariants:
//  - placing never writes outside the model (ASan sees any write past its cells) and touches
//    only the cells of screen memory B800h:0000-0F9Fh that the model has: cell k of the
//    80-column screen is line k / 80 + 1, column k % 80 + 1, an even address its character,
//    an odd one its attribute; every other cell stays as it was;
//  - the output position, the current attribute, the cursor and the scroll count stay;
//  - peltitle reads a file with all its promised data, some of it on the text screen (or none
//    at all), as exactly that header and data, and shows it on a blank 80 x 25 screen as the
//    placement rule says; any other file is refused.
#include "common/block_image.h"
#include "platform/console/screen.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using platform::Cell;
using platform::ScreenModel;

constexpr std::uint32_t screen_memory = 0xB8000;

struct Header {
    std::uint16_t segment, offset, length;
};

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

Header header_of(std::span<const std::uint8_t> file) {
    return {word_at(file, 1), word_at(file, 3), word_at(file, 5)};
}

// What a screen of `columns` x `lines` cells starting as `before` holds after the placement,
// worked out byte by byte from the addresses.
std::vector<Cell> expected_cells(const std::vector<Cell>& before, int columns, int lines,
                                 const Header& header, std::span<const std::uint8_t> data) {
    std::vector<Cell> cells = before;
    const std::uint32_t start = std::uint32_t{header.segment} * 16 + header.offset;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(i);
        if (address < screen_memory || address >= screen_memory + 4000) continue;
        const std::uint32_t k = (address - screen_memory) / 2;
        // A screen of fewer than 25 lines shows the image's bottom: its line 25 on line H.
        const int line = static_cast<int>(k / 80) + 1 - std::max(25 - lines, 0);
        const int column = static_cast<int>(k % 80) + 1;
        if (line < 1 || line > lines || column > columns) continue;
        Cell& cell = cells[static_cast<std::size_t>((line - 1) * columns + column - 1)];
        if ((address - screen_memory) % 2 == 0)
            cell.ch = data[i];
        else
            cell.attr = data[i];
        cell.known = true;
    }
    return cells;
}

std::vector<Cell> cells_of(const ScreenModel& model) {
    std::vector<Cell> cells;
    for (int line = 1; line <= model.height(); ++line)
        for (int column = 1; column <= model.width(); ++column)
            cells.push_back(model.cell(line, column));
    return cells;
}

bool same_cells(const std::vector<Cell>& a, const std::vector<Cell>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Cell& x, const Cell& y) {
        return x.ch == y.ch && x.attr == y.attr && x.known == y.known;
    });
}

void check_placement(int width, int height, std::span<const std::uint8_t> file) {
    ScreenModel model(width, height);
    // A few known cells and a state the placement must keep.
    model.set_cell(1, 1, 'x', 0x4F);
    model.set_cell(model.height(), model.width(), 'y', 0x1A);
    model.set_output_position({std::min(3, model.height()), std::min(5, model.width())});
    model.set_attribute(0x1E);
    model.set_cursor_visible(true);
    const platform::Position position = model.output_position();
    const std::vector<Cell> before = cells_of(model);

    const Header header = header_of(file);
    const std::span<const std::uint8_t> data =
        file.subspan(pelrin::block_header_size,
                     std::min<std::size_t>(header.length, file.size() - pelrin::block_header_size));
    pelrin::place_block(model, header.segment, header.offset, data);

    FUZZ_CHECK(same_cells(cells_of(model),
                          expected_cells(before, model.width(), model.height(), header, data)));
    FUZZ_CHECK(model.output_position().line == position.line &&
               model.output_position().column == position.column);
    FUZZ_CHECK(model.attribute() == 0x1E);
    FUZZ_CHECK(model.cursor_visible());
    FUZZ_CHECK(model.take_scrolls() == 0);
}

void check_peltitle_reading(std::span<const std::uint8_t> file) {
    const pelrin::ParsedImage parsed = pelrin::parse_block_image(file);
    const Header header = header_of(file);
    const bool whole = file.size() - pelrin::block_header_size >= header.length;
    const std::uint32_t start = std::uint32_t{header.segment} * 16 + header.offset;
    const bool on_screen = header.length == 0 ||
                           (start < screen_memory + 4000 && start + header.length > screen_memory);
    FUZZ_CHECK(parsed.error.empty() == (whole && on_screen));
    if (!parsed.error.empty()) return;
    FUZZ_CHECK(parsed.image.header.type == file[0]);
    FUZZ_CHECK(parsed.image.header.segment == header.segment);
    FUZZ_CHECK(parsed.image.header.offset == header.offset);
    FUZZ_CHECK(parsed.image.header.length == header.length);
    const auto data = file.subspan(pelrin::block_header_size, header.length);
    FUZZ_CHECK(
        std::equal(data.begin(), data.end(), parsed.image.data.begin(), parsed.image.data.end()));

    const pelrin::ScreenBytes shown = pelrin::screen_of(parsed.image);
    const std::vector<Cell> blank(80 * 25, Cell{0x20, 0x07, true});
    const std::vector<Cell> expected = expected_cells(blank, 80, 25, header, data);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        FUZZ_CHECK(shown[2 * k] == expected[k].ch);
        FUZZ_CHECK(shown[2 * k + 1] == expected[k].attr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 + pelrin::block_header_size) return 0;
    const int width = 1 + data[0] % 160;
    const int height = 1 + data[1] % 60;
    const std::span<const std::uint8_t> file(data + 2, size - 2);
    check_placement(width, height, file);
    check_placement(80, 25, file);
    check_peltitle_reading(file);
    return 0;
}
