#include "peltitle/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace pelrin {

bool png_available() { return true; }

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

std::string write_png(const std::string& name, const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(pc_palette.size());
    const bool written = png_image_write_to_file(&image, name.c_str(), 0, picture.pixels.data(), 0,
                                                 pc_palette.data()) != 0;
    const std::string message = image.message;
    png_image_free(&image);
    if (written) return {};
    std::remove(name.c_str());
    return message.empty() ? "cannot be written" : message;
}

} // namespace pelrin
