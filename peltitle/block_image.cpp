/*
 * Converts between the 4000 bytes of an 80 x 25 text screen and the file that stores them, a
 * 7-byte header followed by the data. Reading checks first the header, then that the promised data
 * is there. An image may cover less than a screen, so it is drawn on a screen model and the cells
 * are read back from that.
 */
#include "peltitle/block_image.h"

#include "platform/screen.h"

namespace pelrin {

namespace {

// Calls visit(line, column, byte index of the character) for every cell in reading order.
template <typename Visit> void for_each_cell(Visit visit) {
    for (int line = 1; line <= text_screen_lines; ++line)
        for (int column = 1; column <= text_screen_columns; ++column)
            visit(line, column,
                  2 * static_cast<std::size_t>((line - 1) * text_screen_columns + column - 1));
}

} // namespace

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

ParsedImage parse_block_image(std::span<const std::uint8_t> file) {
    const std::optional<BlockHeader> header = parse_block_header(file);
    if (!header)
        return {{}, "shorter than the 7-byte header of a block image (" +
                        std::to_string(file.size()) + " bytes)"};
    // Relies on a parsed header meaning at least 7 bytes; with fewer, this unsigned subtraction
    // would wrap.
    const std::size_t held = file.size() - block_header_size;
    if (held < header->length)
        return {{}, "truncated: the header promises " + std::to_string(header->length) +
                        " bytes of data, the file holds " + std::to_string(held)};
    // Bytes beyond the promised length are ignored. The data is copied, so the image can outlive
    // the file's buffer.
    const auto data = file.subspan(block_header_size, header->length);
    return {{*header, {data.begin(), data.end()}}, {}};
}

ScreenBytes screen_of(const BlockImage& image) {
    platform::ScreenModel model(text_screen_columns, text_screen_lines);
    // Cells the image does not cover keep this blank.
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
