// The system's own PNG encoder, where the build has no libpng: on Windows the Windows Imaging
// Component (WIC). The POSIX build writes PNG files with libpng in peltitle and has none.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// `indices` (width x height, row by row) written as an 8-bit indexed PNG with `palette` (one
// 0xAARRGGBB colour per index) to the file `name`, made anew; written whole or the file is
// removed. The reason in words when it fails, else empty.
std::string write_indexed_png(const std::string& name, int width, int height,
                              std::span<const std::uint8_t> indices,
                              std::span<const std::uint32_t> palette);

} // namespace platform
