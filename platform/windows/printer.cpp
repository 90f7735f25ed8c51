// The standard printer on Windows: PRN, or the file or device named by PELRIN_PRINTER, opened
// for appending when the echo first needs it.
#include "platform/printer.h"

#include "platform/windows/console.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// Stays open between writes until printer_close. After a failed opening it is still
// INVALID_HANDLE_VALUE, so the next write tries again.
HANDLE printer = INVALID_HANDLE_VALUE;

std::wstring printer_path() {
    const char* path = std::getenv("PELRIN_PRINTER");
    return (path != nullptr && *path != '\0') ? windows::wide(path) : L"PRN";
}

// FILE_APPEND_DATA without general write access puts each write at the end of a file, even if
// another program has added to it meanwhile.
bool open_printer() {
    printer =
        CreateFileW(printer_path().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return printer != INVALID_HANDLE_VALUE;
}

} // namespace

// The count tells how many bytes were accepted before an error, so a caller can go on from there.
PrinterResult printer_write(std::span<const std::uint8_t> bytes) {
    if (printer == INVALID_HANDLE_VALUE && !open_printer()) return {0, PrinterError::unavailable};
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (WriteFile(printer, bytes.data() + done, chunk, &written, nullptr) == 0)
            return {done, PrinterError::io_error};
        // Accepting nothing is reported as a timeout; looping on would never end.
        if (written == 0) return {done, PrinterError::timeout};
        done += written;
    }
    return {done, PrinterError::none};
}

// May be called when nothing is open, and a later printer_write opens the printer again.
void printer_close() {
    if (printer != INVALID_HANDLE_VALUE) CloseHandle(printer);
    printer = INVALID_HANDLE_VALUE;
}

} // namespace platform
