#include "peltitle/png_file.h"

#include "peltitle/truetype_font.h"
#include "platform/trust/named_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <zlib.h>

namespace pelrin {

namespace fs = std::filesystem;

bool png_available() { return true; }

namespace {

// Debian's fonts-pc: the VGA's ROM fonts as TrueType outlines of their pixels.
constexpr const char* vga_font = "/usr/share/fonts/pc/Px_IBM_VGA8.ttf";
constexpr const char* vga_nine_font = "/usr/share/fonts/pc/Px_IBM_VGA9.ttf";
constexpr const char* vga_font_package = "fonts-pc";

// fonts-pc's fonts are 70 KiB, a console font of 512 glyphs of 32 x 32 with its table under
// 100 KiB: anything much larger (a device, a wrong file) is not read to its end.
constexpr std::size_t largest_font = 1 << 20;

bool psf(std::span<const std::uint8_t> bytes) {
    return (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) ||
           (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
            bytes[3] == 0x86);
}

} // namespace

DefaultFont default_font(bool nine) {
    return {nine ? vga_nine_font : vga_font,
            std::string("the PC font: install the Debian package ") + vga_font_package +
                ", or give a font with --font FONT"};
}

ParsedFont parse_font(std::span<const std::uint8_t> bytes) {
    return psf(bytes) ? parse_psf(bytes) : draw_font(bytes);
}

// At most `limit` bytes and one more, so that a larger file is known to be larger.
FontFile read_bounded(std::FILE* file, std::size_t limit) {
    FontFile result;
    char chunk[16384];
    std::size_t count = 0;
    while (result.bytes.size() <= limit && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        result.bytes.insert(result.bytes.end(), chunk, chunk + count);
    if (std::ferror(file)) result.error = std::strerror(errno);
    return result;
}

// A gzip stream's content, at most `limit` bytes and one more.
FontFile inflated(const std::vector<std::uint8_t>& packed, std::size_t limit) {
    FontFile result;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {{}, "cannot be unpacked"};
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    std::uint8_t chunk[16384];
    int code = Z_OK;
    while (code == Z_OK && result.bytes.size() <= limit) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        code = inflate(&stream, Z_NO_FLUSH);
        result.bytes.insert(result.bytes.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    if (code != Z_STREAM_END && result.bytes.size() <= limit)
        result.error = stream.msg != nullptr ? stream.msg : "a damaged gzip stream";
    return result;
}

FontFile read_font_file(const std::string& name) {
    platform::NamedStream opened = platform::open_named_stream(name, "rb");
    if (opened.file == nullptr) return {{}, opened.error};
    FontFile file = read_bounded(opened.file, largest_font);
    platform::close_named_stream(opened, true);
    if (!file.error.empty()) return file;
    const bool packed = file.bytes.size() >= 2 && file.bytes[0] == 0x1F && file.bytes[1] == 0x8B;
    if (packed) file = inflated(file.bytes, largest_font);
    if (file.error.empty() && file.bytes.size() > largest_font) return {{}, "too large for a font"};
    return file;
}

// Through our own FILE, so that a failed write says why as the other verbs do (errno), not
// only libpng's "Write Error".
std::string write_png(const std::string& name, const Picture& picture,
                      const platform::NamedStream* source) {
    // Only a file of its own is removed after a failure, never a device or what a link names.
    platform::NamedStream opened = platform::open_named_stream(name, "wb", source);
    std::FILE* file = opened.file;
    if (file == nullptr) return opened.error;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(pc_palette.size());
    errno = 0;
    const bool encoded =
        png_image_write_to_stdio(&image, file, 0, picture.pixels.data(), 0, pc_palette.data()) != 0;
    int error = errno;
    const std::string message = image.message;
    png_image_free(&image);
    const bool flushed = std::fflush(file) == 0;
    if (encoded && !flushed) error = errno;
    const bool closed = platform::close_named_stream(opened, encoded && flushed);
    if (encoded && flushed && !closed) error = errno;
    if (encoded && flushed && closed) return {};
    if (error != 0) return std::strerror(error);
    return message.empty() ? "cannot be written" : message;
}

} // namespace pelrin
