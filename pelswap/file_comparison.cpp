/*
 * Decides whether two files hold the same bytes. compare_files opens both for reading, lets
 * compare_open read them in step, and closes both before it answers. When same is false, an empty
 * name means the bytes differ; otherwise the name and refusal tell which file could not be opened
 * or read.
 */
#include "pelswap/file_comparison.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelrin {

namespace {

using platform::DosError;

constexpr std::size_t comparison_chunk = 65536;

// A chunk of each, until one differs or both end (dos_read fills the chunk unless the file ends).
Comparison compare_open(platform::FileHandle first, platform::FileHandle second,
                        const std::string& first_name, const std::string& second_name) {
    std::array<std::uint8_t, comparison_chunk> first_bytes{};
    std::array<std::uint8_t, comparison_chunk> second_bytes{};
    for (;;) {
        const platform::IoResult a = platform::dos_read(first, first_bytes);
        if (a.error != DosError::none) return {false, {a.error}, first_name};
        const platform::IoResult b = platform::dos_read(second, second_bytes);
        if (b.error != DosError::none) return {false, {b.error}, second_name};
        const auto count = static_cast<std::ptrdiff_t>(a.count);
        // Counts are compared first, so bytes left in the buffers by an earlier round play no
        // part: at 70000 and 70001 bytes the second round reads 4464 and 4465 and ends there.
        if (a.count != b.count ||
            !std::equal(first_bytes.begin(), first_bytes.begin() + count, second_bytes.begin()))
            return {};
        // Two empty files are the same at once; two equal files of exactly 65536 bytes need a
        // second, empty round.
        if (a.count == 0) return {true, {}, {}};
    }
}

} // namespace

Comparison compare_files(const std::string& first, const std::string& second) {
    const platform::OpenResult a = platform::dos_open(first, platform::Access::read);
    if (a.error != DosError::none) return {false, a.refusal(), first};
    const platform::OpenResult b = platform::dos_open(second, platform::Access::read);
    if (b.error != DosError::none) {
        platform::dos_close(a.handle);
        return {false, b.refusal(), second};
    }
    const Comparison compared = compare_open(a.handle, b.handle, first, second);
    platform::dos_close(b.handle);
    platform::dos_close(a.handle);
    return compared;
}

} // namespace pelrin
