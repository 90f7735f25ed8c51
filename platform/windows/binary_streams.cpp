// The standard streams as Windows programs write them: standard input passes bytes through as
// they are, as on Linux (text mode would turn CR LF and 1Ah into LF and an end of file); every
// line written to the standard output and error ends CR LF (the C runtime's text mode), so
// that a log of both (">> pelswap.log 2>&1") has one kind of line end. What writes a file to
// the standard output rather than lines asks for bytes (standard_output_as_bytes).
#include "platform/terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

int binary_standard_input() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    return 1;
}

} // namespace

namespace platform {

void standard_output_as_bytes() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace platform

// Named, so that the platform's link options can pull this file into every program.
extern "C" {
extern const int pelrin_binary_streams;
const int pelrin_binary_streams = binary_standard_input();
}
