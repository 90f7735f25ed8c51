#include "peltitle/png_file.h"

#include "peltitle/truetype_font.h"
#include "platform/trust/named_stream.h"
#include "platform/trust/trust.h"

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

bool gzip_compressed(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Why a font that others could have chosen is not read (FreeType and zlib are large parsers
// that a crafted file might lead astray with the running user's rights, root's most of all),
// and what the sysop can do instead: "sysop1's: as root only a PSF font of another user's is
// read; convert it to PSF, or run peltitle as sysop1".
std::string others_font_refusal(const platform::StreamOwner& owner, bool packed) {
    const bool writable = owner.others_may_write;
    std::string whose =
        owner.another_user ? owner.owner + "'s" : owner.facts + ", which others may write";
    if (owner.another_user && writable)
        whose += " (" + owner.facts + ", which others may write too)";
    if (packed) whose += " and gzip-compressed";
    std::string advice = packed ? "unpack it" : "convert it to PSF";
    if (owner.another_user && !writable) advice += ", or run peltitle as " + owner.owner;
    if (!owner.another_user) advice += ", or let only its owner write it (chmod go-w)";
    return whose + ": as " + platform::running_user() + " only " +
           (packed ? "an uncompressed PSF font" : "a PSF font") +
           (owner.another_user ? " of another user's" : " that others may write") + " is read; " +
           advice;
}

} // namespace

DefaultFont default_font(bool nine) {
    return {nine ? vga_nine_font : vga_font,
            std::string("the PC font: install the Debian package ") + vga_font_package +
                ", or give a font with --font FONT"};
}

ParsedFont parse_font(const FontFile& file) {
    if (psf(file.bytes)) return parse_psf(file.bytes);
    if (file.owner.others_chose()) return {std::nullopt, others_font_refusal(file.owner, false)};
    return draw_font(file.bytes);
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
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {{}, "cannot be unpacked", {}};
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
    if (opened.file == nullptr) return {{}, opened.error, {}};
    const platform::StreamOwner owner = platform::stream_owner(opened);
    FontFile file = read_bounded(opened.file, largest_font);
    platform::close_named_stream(opened, true);
    if (!file.error.empty()) return file;
    if (gzip_compressed(file.bytes)) {
        if (owner.others_chose()) return {{}, others_font_refusal(owner, true), {}};
        file = inflated(file.bytes, largest_font);
    }
    if (file.error.empty() && file.bytes.size() > largest_font)
        return {{}, "too large for a font", {}};
    file.owner = owner;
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
