#include "pelswap/live_files.h"

#include "pelswap/variant_names.h"

#include <algorithm>
#include <array>

namespace pelrin {

namespace {

constexpr std::size_t block_size = 65536;

// Reads as much of `buffer` as the file gives; fewer only at its end or on an error.
std::size_t read_block(platform::FileHandle handle, std::span<std::uint8_t> buffer, bool& failed) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const platform::IoResult got = platform::dos_read(handle, buffer.subspan(filled));
        if (got.error != platform::DosError::none) failed = true;
        if (got.error != platform::DosError::none || got.count == 0) break;
        filled += got.count;
    }
    return filled;
}

bool same_bytes(platform::FileHandle a, platform::FileHandle b) {
    static std::array<std::uint8_t, block_size> first{};
    static std::array<std::uint8_t, block_size> second{};
    bool failed = false;
    for (;;) {
        const std::size_t got = read_block(a, first, failed);
        const std::size_t other = read_block(b, second, failed);
        if (failed || got != other) return false;
        if (got == 0) return true;
        if (!std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(got),
                        second.begin()))
            return false;
    }
}

bool same_content(const std::string& file, const std::string& variant) {
    const platform::OpenResult a = platform::dos_open(file, platform::Access::read);
    if (a.error != platform::DosError::none) return false;
    const platform::OpenResult b = platform::dos_open(variant, platform::Access::read);
    if (b.error != platform::DosError::none) {
        platform::dos_close(a.handle);
        return false;
    }
    const bool same = same_bytes(a.handle, b.handle);
    platform::dos_close(a.handle);
    platform::dos_close(b.handle);
    return same;
}

} // namespace

std::vector<PresentVariant> present_variants(std::string_view stem) {
    std::vector<PresentVariant> variants;
    for (int number = 1; number <= 100; ++number) {
        const platform::Lookup found =
            platform::look_up(variant_file_name(stem, static_cast<std::int16_t>(number)));
        if (found.exists && found.plain) variants.push_back({number, found.name, found.size});
    }
    return variants;
}

std::string equal_variant(const platform::Lookup& file,
                          const std::vector<PresentVariant>& variants) {
    for (const PresentVariant& variant : variants)
        if (variant.size == file.size && same_content(file.name, variant.name)) return variant.name;
    return {};
}

std::string length_text(std::int64_t size) {
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

} // namespace pelrin
