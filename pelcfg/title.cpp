#include "pelcfg/title.h"

#include "common/failure.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pelrin {

namespace {

constexpr std::uint32_t text_screen_address = std::uint32_t{text_screen_segment} * 16;

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t index) {
    return static_cast<std::uint16_t>(bytes[index] | bytes[index + 1] << 8);
}

// One byte of screen memory, `distance` bytes from B800h:0000 (below 4000).
void place_byte(platform::ScreenModel& screen, std::uint32_t distance, std::uint8_t byte) {
    const int cell = static_cast<int>(distance / 2);
    const int line = cell / text_screen_columns + 1;
    const int column = cell % text_screen_columns + 1;
    if (line > screen.height() || column > screen.width()) return;
    const platform::Cell& old = screen.cell(line, column);
    if (distance % 2 == 0)
        screen.set_cell(line, column, byte, old.attr);
    else
        screen.set_cell(line, column, old.ch, byte);
}

// A read that DOS refused or that came short: the file is closed, then "Bad file mode".
[[noreturn]] void fail_read(platform::FileHandle handle, std::string_view file_name,
                            platform::DosError answer) {
    platform::dos_close(handle);
    if (answer == platform::DosError::none)
        failure_detail(std::string(file_name) +
                       ": too short for a title image; make one with peltitle");
    else
        file_failure_detail(file_name, answer, " (reading the title image)");
    fatal_error(Failure::bad_file_mode);
}

// What a sysop does about a title image that is not there.
constexpr std::string_view title_remedy =
    "; copy " PELRIN_DATA_DIR "/pelrin.bsv here or make one with peltitle";

// The key text of a key taken from the keyboard; empty for one the console does not know.
std::string key_text(const platform::PcKey& key) {
    if (key.refused) return {};
    if (key.ascii != 0) return std::string(1, static_cast<char>(key.ascii));
    if (key.scan == 0) return {};
    return std::string{'\0', static_cast<char>(key.scan)};
}

} // namespace

std::optional<BlockHeader> parse_block_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < block_header_size) return std::nullopt;
    return BlockHeader{bytes[0], word_at(bytes, 1), word_at(bytes, 3), word_at(bytes, 5)};
}

std::string block_header_bytes(const BlockHeader& header) {
    auto low = [](std::uint16_t word) { return static_cast<char>(word & 0xFF); };
    auto high = [](std::uint16_t word) { return static_cast<char>(word >> 8); };
    return {static_cast<char>(header.type), low(header.segment), high(header.segment),
            low(header.offset),              high(header.offset), low(header.length),
            high(header.length)};
}

void place_block(platform::ScreenModel& screen, std::uint16_t segment, std::uint16_t offset,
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
}

void load_block_image(std::string_view file_name) {
    const platform::OpenResult opened = platform::dos_open(file_name, platform::Access::read);
    if (opened.error != platform::DosError::none) {
        file_failure_detail(file_name, opened.error,
                            opened.error == platform::DosError::file_not_found ? title_remedy : "");
        check_critical(opened.error);
        fatal_error(opening_failure(opened.error, Failure::file_not_found));
    }
    const platform::FileHandle handle = opened.handle;

    std::array<std::uint8_t, block_header_size> header_bytes{};
    const platform::IoResult header_read = platform::dos_read(handle, header_bytes);
    if (header_read.error != platform::DosError::none)
        file_failure_detail(file_name, header_read.error, " (reading the title image)");
    check_critical(header_read.error);
    if (header_read.error != platform::DosError::none || header_read.count < block_header_size)
        fail_read(handle, file_name, header_read.error);
    const BlockHeader header = *parse_block_header(header_bytes);

    // One read straight into place: what arrived is on the screen even when it came short.
    std::vector<std::uint8_t> data(header.length);
    const platform::IoResult data_read = platform::dos_read(handle, data);
    const std::span<const std::uint8_t> arrived(data.data(), data_read.count);
    place_block(platform::screen(), header.segment, header.offset, arrived);
    platform::screen_show();
    if (data_read.error != platform::DosError::none)
        file_failure_detail(file_name, data_read.error, " (reading the title image)");
    check_critical(data_read.error);
    if (data_read.error != platform::DosError::none || data_read.count < header.length)
        fail_read(handle, file_name, data_read.error);

    platform::dos_close(handle);
}

std::string poll_key() {
    const platform::KeyResult result = platform::key_poll();
    if (platform::console_flags().input_redirected) {
        // Each byte of a redirected standard input is one key, NUL included.
        if (result.status == platform::KeyStatus::end_of_input) normal_end();
        if (result.status == platform::KeyStatus::none) return {};
        return std::string(1, static_cast<char>(result.key.ascii));
    }
    // The terminal went away: the end a hang-up always gives.
    if (result.status == platform::KeyStatus::end_of_input) interruption();
    if (result.status == platform::KeyStatus::none) return {};
    return key_text(result.key);
}

void show_title_screen() {
    step_check();
    load_block_image("pelrin.bsv");
    for (;;) {
        step_check();
        if (!poll_key().empty()) return;
        platform::key_wait();
    }
}

} // namespace pelrin
