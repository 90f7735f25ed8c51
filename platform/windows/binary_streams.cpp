// The programs pass bytes through as they are, as on Linux: the C runtime's standard streams
// start in text mode on Windows, which would turn every LF into CR LF on the way out, and
// CR LF and 1Ah into LF and an end of file on the way in.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

int binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return 1;
}

} // namespace

// Named, so that the platform's link options can pull this file into every program.
extern "C" {
extern const int pelrin_binary_streams;
const int pelrin_binary_streams = binary_standard_streams();
}
