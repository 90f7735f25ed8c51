// psf_from_font FONT OUT.psf: a font file drawn as peltitle png draws it on Linux (FreeType,
// 16 pixels, every CP437 byte through its code point) and written as a PC console font, PSF 2
// with its Unicode table: the Windows build, which has no FreeType, reads the same glyphs from
// it. A build tool, run on the build machine; any failure ends it with status 1.
#include "peltitle/pc_font.h"
#include "peltitle/truetype_font.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const char* name, const std::string& reason) {
    std::fprintf(stderr, "psf_from_font: %s: %s\n", name, reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: psf_from_font FONT OUT.psf\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> bytes;
    char chunk[16384];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (!in.eof() || in.bad() || bytes.empty()) return fail(argv[1], "cannot be read");
    const pelrin::ParsedFont drawn = pelrin::draw_font(bytes);
    if (!drawn.font) return fail(argv[1], drawn.error);
    const std::vector<std::uint8_t> psf = pelrin::psf2_bytes(*drawn.font);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(psf.size()));
    out.close();
    if (!out) return fail(argv[2], "cannot be written");
    return 0;
}
