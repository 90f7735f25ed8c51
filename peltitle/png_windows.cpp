// The Windows build: the PNG written through the system's imaging component (WIC), the font
// a console font read as it lies on the disk (uncompressed: there is no zlib for mingw-w64),
// by default the VGA fonts the zip carries beside the programs (made from the Linux build's
// fonts by packaging/psf_from_font).
#include "peltitle/png_file.h"

#include "platform/files/system_png.h"
#include "platform/process/program_location.h"
#include "platform/trust/named_stream.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pelrin {

bool png_available() { return true; }

namespace {

constexpr std::size_t largest_font = 1 << 20; // as on Linux: no device is read to its end
// In the zip's font folder.
constexpr const char* zip_font = "vga8x16.psf";
constexpr const char* zip_nine_font = "vga9x16.psf";

bool gzip_compressed(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

} // namespace

DefaultFont default_font(bool nine) {
    const std::string shipped = nine ? zip_nine_font : zip_font;
    const std::string found = platform::installed_beside_program("font/" + shipped);
    return {found.empty() ? "font\\" + shipped : found,
            "the PC font: keep the zip's font folder beside peltitle.exe, or give a font with "
            "--font FILE.psf"};
}

ParsedFont parse_font(const FontFile& file) { return parse_psf(file.bytes); }

FontFile read_font_file(const std::string& name) {
    FontFile result;
    const platform::NamedStream opened = platform::open_named_stream(name, "rb");
    if (opened.file == nullptr) return {{}, opened.error, {}};
    std::array<std::uint8_t, 16384> chunk{};
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), opened.file)) > 0) {
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + count);
        if (result.bytes.size() > largest_font) {
            std::fclose(opened.file);
            return {{}, "too large for a font", {}};
        }
    }
    if (std::ferror(opened.file)) result.error = std::strerror(errno);
    std::fclose(opened.file);
    if (result.error.empty() && gzip_compressed(result.bytes))
        return {{}, "gzip-compressed: this build reads a font uncompressed (unpack it first)", {}};
    return result;
}

// The same file as the source is refused by name before this (the Windows files carry no
// identity to compare).
std::string write_png(const std::string& name, const Picture& picture,
                      const platform::NamedStream*) {
    std::array<std::uint32_t, pc_palette.size()> colours{};
    for (std::size_t index = 0; index < pc_palette.size(); ++index)
        colours[index] = 0xFF000000u | std::uint32_t{pc_palette[index].red} << 16 |
                         std::uint32_t{pc_palette[index].green} << 8 | pc_palette[index].blue;
    return platform::write_indexed_png(name, picture.width, picture.height, picture.pixels,
                                       colours);
}

} // namespace pelrin
