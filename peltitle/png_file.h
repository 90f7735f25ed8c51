// The files `peltitle png` reads and writes: on Linux through Debian's libraries, the font
// (fonts-pc's VGA fonts through FreeType, or a console font, gzip-compressed or not, through
// zlib) and the PNG (libpng's simplified API, a 16-entry palette); on Windows, which has none
// of them, a console font as it lies on the disk and the PNG through the system's imaging
// component, with the same palette.
#pragma once

#include "peltitle/picture.h"
#include "platform/trust/named_stream.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelrin {

// False where this build cannot write PNG files.
bool png_available();

// The font drawn with unless --font names one (the VGA's 9 x 16 font for `nine` columns, its
// 8 x 16 font otherwise), and what to say when it is missing.
struct DefaultFont {
    std::string name;
    std::string missing_hint;
};
DefaultFont default_font(bool nine);

struct FontFile {
    std::vector<std::uint8_t> bytes;
    std::string error;           // empty when read
    platform::StreamOwner owner; // who could have chosen the bytes
};

// On Linux a font that someone other than root and the running user could have chosen (its
// owner is another user, or its group or others may write it) is read only by peltitle's own
// console font reader: a compressed one is refused before it is unpacked.
FontFile read_font_file(const std::string& name);

// The glyphs of a font file, in whichever form this build reads; on Linux through FreeType only
// when root or the running user alone chose its bytes.
ParsedFont parse_font(const FontFile& file);

// Written whole or not at all; the reason when it failed. Never over `source`, the file the
// picture was drawn from.
std::string write_png(const std::string& name, const Picture& picture,
                      const platform::NamedStream* source = nullptr);

} // namespace pelrin
