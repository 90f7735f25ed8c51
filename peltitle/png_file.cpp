#include "peltitle/png_file.h"

#include "platform/named_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <zlib.h>

namespace pelrin {

namespace fs = std::filesystem;

bool png_available() { return true; }

DefaultFont default_font() {
    return {default_font_path, std::string("the PC font: install the Debian package ") +
                                   default_font_package + ", or give a font with --font FILE.psf"};
}

// A console font of 512 glyphs of 32 x 32 with its table is under 100 KiB: anything much
// larger (a device, a wrong file) is not read to its end.
constexpr std::size_t largest_font = 1 << 20;

FontFile read_font_file(const std::string& name) {
    FontFile result;
    errno = 0;
    gzFile file = gzopen(name.c_str(), "rb");
    if (file == nullptr) {
        result.error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return result;
    }
    char chunk[16384];
    int count = 0;
    while ((count = gzread(file, chunk, sizeof chunk)) > 0) {
        result.bytes.insert(result.bytes.end(), chunk, chunk + count);
        if (result.bytes.size() > largest_font) {
            gzclose(file);
            return {{}, "too large for a console font"};
        }
    }
    if (count < 0) {
        int code = 0;
        const char* message = gzerror(file, &code);
        result.error = code == Z_ERRNO ? std::strerror(errno) : message;
    }
    gzclose(file);
    return result;
}

// Through our own FILE, so that a failed write says why as the other verbs do (errno), not
// only libpng's "Write Error".
std::string write_png(const std::string& name, const Picture& picture) {
    // Only a file of its own is removed after a failure, never a device or what a link names.
    std::error_code ignored;
    const fs::file_status before = fs::symlink_status(name, ignored);
    const bool removable = !fs::exists(before) || fs::is_regular_file(before);
    const platform::NamedStream opened = platform::open_named_stream(name, "wb");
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
    const bool closed = std::fclose(file) == 0;
    if (encoded && flushed && !closed) error = errno;
    if (encoded && flushed && closed) return {};
    if (removable) std::remove(name.c_str());
    if (error != 0) return std::strerror(error);
    return message.empty() ? "cannot be written" : message;
}

} // namespace pelrin
