// Test helper: a PNG's pixels as the Windows Imaging Component decodes them, so that two
// pictures can be compared pixel for pixel whatever their bit depth or palette order.
//
//   png_pixels.exe FILE.png     writes "WIDTH HEIGHT\n" and the BGRA bytes, row by row
#include "tests/windows/wic_pixels.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const pelrin::test::WicPixels decoded = pelrin::test::decode_wic_pixels(argv[1]);
    if (FAILED(decoded.result)) {
        std::fprintf(stderr, "png_pixels: cannot decode (0x%08lx)\n",
                     static_cast<unsigned long>(decoded.result));
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    std::printf("%u %u\n", decoded.width, decoded.height);
    std::fwrite(decoded.bgra.data(), 1, decoded.bgra.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
