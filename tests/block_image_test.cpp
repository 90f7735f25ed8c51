// Block images on the screen model: where each byte of screen memory lands, what is dropped,
// and the 7-byte header.
#include "pelcfg/title.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace pelrin {
namespace {

using platform::ScreenModel;

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// A model whose cells the program has not written yet: all unknown.
bool untouched(const ScreenModel& model, int line, int column) {
    return !model.cell(line, column).known;
}

void expect_cell(const ScreenModel& model, int line, int column, int ch, int attr) {
    const platform::Cell& cell = model.cell(line, column);
    EXPECT_TRUE(cell.known) << line << "," << column;
    EXPECT_EQ(cell.ch, ch) << line << "," << column;
    EXPECT_EQ(cell.attr, attr) << line << "," << column;
}

// Cell k of a test image: a character and an attribute that differ from cell to cell.
std::uint8_t test_char(int k) { return static_cast<std::uint8_t>(0x21 + k % 90); }
std::uint8_t test_attr(int k) { return static_cast<std::uint8_t>(k * 7 % 256); }

std::vector<std::uint8_t> test_cells(int count) {
    std::vector<std::uint8_t> data;
    for (int k = 0; k < count; ++k) {
        data.push_back(test_char(k));
        data.push_back(test_attr(k));
    }
    return data;
}

TEST(BlockHeader, IsReadLittleEndianAndTheMarkerIsNotExamined) {
    const auto header = parse_block_header(bytes_of({0x00, 0x00, 0xB8, 0x34, 0x12, 0xA0, 0x0F, 9}));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(*header, (BlockHeader{0x00, 0xB800, 0x1234, 4000}));
    EXPECT_FALSE(parse_block_header(bytes_of({0xFD, 0x00, 0xB8, 0, 0, 0})).has_value());
    EXPECT_FALSE(parse_block_header({}).has_value());
    EXPECT_EQ(block_header_bytes({0xFD, 0xB800, 0x0102, 0xFFFF}),
              std::string("\xFD\x00\xB8\x02\x01\xFF\xFF", 7));
}

TEST(PlaceBlock, FullScreenFillsEveryCellInReadingOrder) {
    ScreenModel model(80, 25);
    model.set_output_position({5, 7});
    model.set_attribute(0x1E);
    place_block(model, 0xB800, 0, test_cells(2000));
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) {
            const int k = (line - 1) * 80 + column - 1;
            expect_cell(model, line, column, test_char(k), test_attr(k));
        }
    // Placing is not output: position, colour and cursor are as they were.
    EXPECT_EQ(model.output_position().line, 5);
    EXPECT_EQ(model.output_position().column, 7);
    EXPECT_EQ(model.attribute(), 0x1E);
    EXPECT_FALSE(model.cursor_visible());
}

TEST(PlaceBlock, LengthZeroChangesNothing) {
    ScreenModel model(80, 25);
    place_block(model, 0xB800, 0, {});
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) ASSERT_TRUE(untouched(model, line, column));
}

TEST(PlaceBlock, OddOffsetStartsWithAnAttributeByte) {
    ScreenModel model(80, 25);
    model.set_cell(1, 1, 'a', 0x07);
    model.set_cell(1, 2, 'b', 0x07);
    place_block(model, 0xB800, 1, bytes_of({0x4F, 'X', 0x1E}));
    expect_cell(model, 1, 1, 'a', 0x4F);
    expect_cell(model, 1, 2, 'X', 0x1E);
    EXPECT_TRUE(untouched(model, 1, 3));
}

TEST(PlaceBlock, TheTargetIsALinearAddress) {
    // B000h:8000h and B7FFh:0010h are both B800h:0000h.
    for (const auto& [segment, offset] : {std::pair<int, int>{0xB000, 0x8000}, {0xB7FF, 0x0010}}) {
        ScreenModel model(80, 25);
        place_block(model, static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset),
                    bytes_of({'Q', 0x2A}));
        expect_cell(model, 1, 1, 'Q', 0x2A);
    }
    // Data that begins below the screen: the part from B800h:0000h on lands.
    ScreenModel model(80, 25);
    const std::vector<std::uint8_t> data =
        bytes_of({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                  0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 'R',  0x31, 'S',  0x32});
    place_block(model, 0xB700, 0x0FF0, data);
    expect_cell(model, 1, 1, 'R', 0x31);
    expect_cell(model, 1, 2, 'S', 0x32);
    EXPECT_TRUE(untouched(model, 1, 3));
    EXPECT_TRUE(untouched(model, 25, 80));
}

TEST(PlaceBlock, BytesOutsideTheScreenAreDropped) {
    ScreenModel model(80, 25);
    place_block(model, 0x0000, 0, test_cells(2000));
    place_block(model, 0xB900, 0, test_cells(2000)); // 4096 bytes on: beyond the 4000
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column) ASSERT_TRUE(untouched(model, line, column));

    // Ten bytes at offset 3998: the last cell takes two, eight fall off the end.
    place_block(model, 0xB800, 3998, bytes_of({'Z', 0x5A, 1, 2, 3, 4, 5, 6, 7, 8}));
    expect_cell(model, 25, 80, 'Z', 0x5A);
    for (int line = 1; line <= 25; ++line)
        for (int column = 1; column <= 80; ++column)
            if (line != 25 || column != 80) {
                ASSERT_TRUE(untouched(model, line, column));
            }
}

TEST(PlaceBlock, OnALargerScreenTheImageSitsTopLeft) {
    ScreenModel model(100, 30);
    place_block(model, 0xB800, 0, test_cells(2000));
    for (int line = 1; line <= 30; ++line)
        for (int column = 1; column <= 100; ++column) {
            if (line <= 25 && column <= 80) {
                const int k = (line - 1) * 80 + column - 1;
                expect_cell(model, line, column, test_char(k), test_attr(k));
            } else {
                ASSERT_TRUE(untouched(model, line, column)) << line << "," << column;
            }
        }
    // Even a long image keeps to the 80 x 25 screen.
    ScreenModel tall(100, 30);
    place_block(tall, 0xB800, 0, test_cells(2400));
    EXPECT_TRUE(untouched(tall, 26, 1));
}

// Fewer columns clip the image's right; fewer lines drop its top lines, so that its line 25
// (pelcfg's "press a key" line in most titles) is on the screen's last line.
TEST(PlaceBlock, OnASmallerScreenTheImagesBottomLineIsTheLastLine) {
    const struct { int columns, lines; } sizes[] = {{60, 20}, {80, 24}, {80, 2}, {80, 25}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.lines));
        ScreenModel model(size.columns, size.lines);
        EXPECT_EQ(place_block(model, 0xB800, 0, test_cells(2000)), size.lines);
        const int dropped = 25 - size.lines;
        for (int line = 1; line <= size.lines; ++line)
            for (int column = 1; column <= size.columns; ++column) {
                const int k = (line - 1 + dropped) * 80 + column - 1;
                expect_cell(model, line, column, test_char(k), test_attr(k));
            }
    }
    // An image of two lines on 24 lines: its lines 1 and 2 would be lines 0 and 1.
    ScreenModel model(80, 24);
    EXPECT_EQ(place_block(model, 0xB800, 0, test_cells(160)), 1);
    expect_cell(model, 1, 1, test_char(80), test_attr(80));
    EXPECT_TRUE(untouched(model, 2, 1));
}

TEST(PlaceBlock, TellsTheLastLineItReached) {
    ScreenModel model(80, 30);
    EXPECT_EQ(place_block(model, 0xB800, 0, test_cells(2000)), 25);
    EXPECT_EQ(place_block(model, 0xB800, 0, test_cells(81)), 2);
    EXPECT_EQ(place_block(model, 0xB800, 0, test_cells(80)), 1);
    EXPECT_EQ(place_block(model, 0xB800, 0, {}), 0);
    EXPECT_EQ(place_block(model, 0xB900, 0, test_cells(10)), 0); // beyond the screen
}

// Any header: each byte of the 4000 lands exactly when its address is in the data's range.
TEST(PlaceBlock, RandomHeadersPlaceExactlyTheBytesInRange) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    for (int round = 0; round < 300; ++round) {
        // Half the rounds aim near the screen so that partial overlaps are common.
        const auto segment =
            static_cast<std::uint16_t>(round % 2 ? word(random) : 0xB700 + word(random) % 0x200);
        const auto offset = static_cast<std::uint16_t>(word(random));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(word(random) % 5000));
        for (auto& byte : data) byte = static_cast<std::uint8_t>(word(random));

        ScreenModel model(80, 25);
        for (int line = 1; line <= 25; ++line)
            for (int column = 1; column <= 80; ++column) model.set_cell(line, column, 0x20, 0x07);
        place_block(model, segment, offset, data);

        const long start = long{segment} * 16 + offset;
        for (long i = 0; i < 4000; ++i) {
            const long address = 0xB8000 + i;
            const bool in_range = address >= start && address < start + long(data.size());
            const std::uint8_t expected =
                in_range ? data[static_cast<std::size_t>(address - start)] : (i % 2 ? 0x07 : 0x20);
            const platform::Cell& cell =
                model.cell(static_cast<int>(i / 2 / 80 + 1), static_cast<int>(i / 2 % 80 + 1));
            ASSERT_EQ(i % 2 ? cell.attr : cell.ch, expected)
                << std::hex << segment << ":" << offset << " length " << std::dec << data.size()
                << " byte " << i;
        }
    }
}

} // namespace
} // namespace pelrin
