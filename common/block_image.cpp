#include "common/block_image.h"

#include "platform/console/screen.h"

#include <algorithm>
#include <cstdio>

namespace pelrin {

namespace {

constexpr std::uint32_t text_screen_address = std::uint32_t{text_screen_segment} * 16;

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t index) {
    return static_cast<std::uint16_t>(bytes[index] | bytes[index + 1] << 8);
}

// On a screen of fewer than 25 lines the image's line 25 falls on the last line: its top lines
// are the ones that do not fit, since its bottom line is the one that stays in sight.
int lines_dropped(const platform::ScreenModel& screen) {
    return std::max(text_screen_lines - screen.height(), 0);
}

// One byte of screen memory, `distance` bytes from B800h:0000 (below 4000).
void place_byte(platform::ScreenModel& screen, std::uint32_t distance, std::uint8_t byte) {
    const int cell = static_cast<int>(distance / 2);
    const int line = cell / text_screen_columns + 1 - lines_dropped(screen);
    if (line < 1) return;
    const int column = cell % text_screen_columns + 1;
    if (line > screen.height() || column > screen.width()) return;
    const platform::Cell& old = screen.cell(line, column);
    if (distance % 2 == 0)
        screen.set_cell(line, column, byte, old.attr);
    else
        screen.set_cell(line, column, old.ch, byte);
}

// Calls visit(line, column, byte index of the character) for every cell in reading order.
template <typename Visit> void for_each_cell(Visit visit) {
    for (int line = 1; line <= text_screen_lines; ++line)
        for (int column = 1; column <= text_screen_columns; ++column)
            visit(line, column,
                  2 * static_cast<std::size_t>((line - 1) * text_screen_columns + column - 1));
}

} // namespace

std::optional<BlockHeader> parse_block_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < block_header_size) return std::nullopt;
    return BlockHeader{bytes[0], word_at(bytes, 1), word_at(bytes, 3), word_at(bytes, 5)};
}

std::string block_header_bytes(const BlockHeader& header) {
    auto low = [](std::uint16_t word) { return static_cast<char>(word & 0xFF); };
    auto high = [](std::uint16_t word) { return static_cast<char>(word >> 8); };
    return {static_cast<char>(header.type),
            low(header.segment),
            high(header.segment),
            low(header.offset),
            high(header.offset),
            low(header.length),
            high(header.length)};
}

int place_block(platform::ScreenModel& screen, std::uint16_t segment, std::uint16_t offset,
                std::span<const std::uint8_t> data) {
    // Addresses run on past the segment's end (no wrap); only the 4000 bytes of the visible
    // screen are kept.
    const std::uint32_t start = std::uint32_t{segment} * 16 + offset;
    const std::uint32_t end = start + static_cast<std::uint32_t>(data.size());
    const std::uint32_t screen_end = text_screen_address + text_screen_bytes;
    const std::uint32_t first = std::max(start, text_screen_address);
    const std::uint32_t last = std::min(end, screen_end);
    for (std::uint32_t address = first; address < last; ++address)
        place_byte(screen, address - text_screen_address, data[address - start]);
    if (first >= last) return 0;
    const int last_line =
        static_cast<int>((last - 1 - text_screen_address) / 2) / text_screen_columns + 1 -
        lines_dropped(screen);
    return std::clamp(last_line, 0, screen.height());
}

ScreenBytes blank_screen() {
    ScreenBytes screen{};
    for (std::size_t index = 0; index < screen.size(); index += 2) {
        screen[index] = 0x20;
        screen[index + 1] = 0x07;
    }
    return screen;
}

std::string block_image_file(const ScreenBytes& screen) {
    const BlockHeader header{block_type_marker, text_screen_segment, 0,
                             static_cast<std::uint16_t>(screen.size())};
    std::string file = block_header_bytes(header);
    file.append(screen.begin(), screen.end());
    return file;
}

namespace {

std::string hex_byte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string hex_word(std::uint16_t word) {
    char text[6];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

// Some of its data lands in the 4000 bytes of the text screen (an image without data counts).
bool on_text_screen(const BlockHeader& header) {
    if (header.length == 0) return true;
    const long first = header.segment * 16L + header.offset;
    const long screen = text_screen_segment * 16L;
    return first < screen + static_cast<long>(text_screen_bytes) && first + header.length > screen;
}

const std::string not_an_image = "not a title image: ";
const std::string made_with = "; peltitle make turns ANSI art into one";

} // namespace

// pelcfg never looks at the type marker, so an image without it is still shown as long as
// the rest of its header holds; a file whose header makes no sense is said to be no image
// rather than a damaged one.
ParsedImage parse_block_image(std::span<const std::uint8_t> file) {
    const std::optional<BlockHeader> header = parse_block_header(file);
    if (!header)
        return {{},
                not_an_image + std::to_string(file.size()) +
                    " bytes, fewer than the 7 of a title image's header" + made_with};
    const std::size_t held = file.size() - block_header_size;
    const bool complete = held >= header->length;
    const bool marked = header->type == block_type_marker;
    if (!marked && (!complete || !on_text_screen(*header)))
        return {{},
                not_an_image + "it starts with byte " + hex_byte(header->type) +
                    "h, a title image with FDh" + made_with};
    if (!on_text_screen(*header))
        return {{},
                not_an_image + "it holds memory at " + hex_word(header->segment) + ":" +
                    hex_word(header->offset) + ", not the text screen at B800:0000"};
    if (!complete)
        return {{},
                "truncated: the header promises " + std::to_string(header->length) +
                    " bytes of data, the file holds " + std::to_string(held)};
    const auto data = file.subspan(block_header_size, header->length);
    return {{*header, {data.begin(), data.end()}}, {}};
}

ScreenBytes screen_of(const BlockImage& image) {
    platform::ScreenModel model(text_screen_columns, text_screen_lines);
    for_each_cell(
        [&](int line, int column, std::size_t) { model.set_cell(line, column, 0x20, 0x07); });
    place_block(model, image.header.segment, image.header.offset, image.data);

    ScreenBytes screen{};
    for_each_cell([&](int line, int column, std::size_t index) {
        screen[index] = model.cell(line, column).ch;
        screen[index + 1] = model.cell(line, column).attr;
    });
    return screen;
}

} // namespace pelrin
