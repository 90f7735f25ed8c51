// The Windows build: Debian has no libpng or zlib for mingw-w64, so `peltitle png` says so.
#include "peltitle/png_file.h"

namespace pelrin {

bool png_available() { return false; }

FontFile read_font_file(const std::string&) { return {{}, "no font reader in this build"}; }

std::string write_png(const std::string&, const Picture&, const platform::NamedStream*) {
    return "this Windows build cannot write PNG files (Debian has no libpng for mingw-w64)";
}

} // namespace pelrin
