// The standard streams as Windows programs write them: standard input passes bytes through as
// they are, as on Linux (text mode would turn CR LF and 1Ah into LF and an end of file); every
// line written to the standard output and error ends CR LF (the C runtime's text mode), so
// that a log of both (">> pelswap.log 2>&1") has one kind of line end. What writes a file to
// the standard output rather than lines asks for bytes (standard_output_as_bytes). Text to a
// console goes out as UTF-16, which shows every script; text to a file or pipe is UTF-8.
#include "platform/console/terminal.h"

#include "platform/system/windows/console.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

int binary_standard_input() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    return 1;
}

} // namespace

namespace platform {

namespace {

// The console's own handle behind a C stream, when the stream is one.
HANDLE console_behind(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

// A line ends CR LF on the console as in text mode.
std::wstring console_units(std::string_view text) {
    std::wstring units;
    for (const wchar_t unit : windows::wide(text)) {
        if (unit == L'\n') units += L'\r';
        units += unit;
    }
    return units;
}

} // namespace

void write_text(std::FILE* stream, std::string_view text) {
    std::fflush(stream);
    if (const HANDLE console = console_behind(stream)) {
        const std::wstring units = console_units(text);
        std::size_t done = 0;
        while (done < units.size()) {
            DWORD written = 0;
            const auto part = static_cast<DWORD>(std::min<std::size_t>(units.size() - done, 8192));
            if (WriteConsoleW(console, units.data() + done, part, &written, nullptr) == 0 ||
                written == 0)
                return; // a console that takes nothing loses the text, as a closed one would
            done += written;
        }
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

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
