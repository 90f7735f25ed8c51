// peltitle's ANSI art reader on arbitrary bytes.
//
// Invariants:
//  - the reader never reads outside the file nor writes outside its 80 x 25 screen (ASan);
//  - every skipped thing is at least one byte: 0 <= unsupported <= the file's size;
//  - each kind skipped is noted once, at an ESC of the file, and the kinds' counts add up to
//    the number skipped;
//  - the art ends at the first 1Ah: what follows it is only looked at for a SAUCE record (the
//    file's last 128 bytes), so a file with no "SAUCE" in it reads the same cut there;
//  - text without escape sequences or control bytes (the input's bytes of 20h and above) is
//    drawn as it is, cell after cell from the top left in attribute 07h, wrapping after
//    column 80 and dropped below line 25; the other cells stay blank.
#include "common/block_image.h"
#include "peltitle/ansi.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

pelrin::AnsiScreen read_copy(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return pelrin::read_ansi(copy);
}

void check_skipped_kinds(std::span<const std::uint8_t> file, const pelrin::AnsiScreen& read) {
    int total = 0;
    for (const pelrin::SkippedKind& kind : read.skipped) {
        FUZZ_CHECK(kind.offset < file.size() && file[kind.offset] == 0x1B);
        FUZZ_CHECK(kind.count >= 1);
        FUZZ_CHECK(kind.what.rfind("ESC", 0) == 0 || kind.what.rfind("SGR ", 0) == 0);
        total += kind.count;
    }
    FUZZ_CHECK(total == read.unsupported);
}

void check_end_mark(std::span<const std::uint8_t> file, const pelrin::AnsiScreen& read) {
    const auto mark = std::find(file.begin(), file.end(), std::uint8_t{0x1A});
    if (mark == file.end()) return;
    // Not only after the mark: cutting the file moves its last 128 bytes onto earlier ones.
    if (contains(file, "SAUCE")) return;
    const pelrin::AnsiScreen cut = read_copy(std::span(file.begin(), mark));
    FUZZ_CHECK(cut.screen == read.screen);
    FUZZ_CHECK(cut.unsupported == read.unsupported);
}

void check_plain_text(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> text;
    for (std::uint8_t byte : file)
        if (byte >= 0x20) text.push_back(byte);
    // A SAUCE record may stand at the end of a file even without the 1Ah before it.
    if (contains(text, "SAUCE")) return;
    const pelrin::AnsiScreen read = pelrin::read_ansi(text);
    FUZZ_CHECK(read.unsupported == 0);
    for (std::size_t k = 0; k < 80 * 25; ++k) {
        const std::uint8_t expected = k < text.size() ? text[k] : std::uint8_t{0x20};
        FUZZ_CHECK(read.screen[2 * k] == expected);
        FUZZ_CHECK(read.screen[2 * k + 1] == 0x07);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const pelrin::AnsiScreen read = pelrin::read_ansi(file);
    FUZZ_CHECK(read.unsupported >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(read.unsupported) <= size);
    check_skipped_kinds(file, read);
    check_end_mark(file, read);
    check_plain_text(file);
    return 0;
}
