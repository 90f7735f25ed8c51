// The standard printer on Windows: PRN, or the file or device named by PELRIN_PRINTER, opened
// for appending when the echo first needs it. Every write is overlapped and waited for
// together with the monitor's event, so that a printer that takes nothing (off line, out of
// paper, a pipe nobody reads) holds the program only until a break is noted or the printer
// times out; the write is then cancelled.
#include "platform/console/printer.h"

#include "platform/system/windows/console.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

HANDLE printer = INVALID_HANDLE_VALUE;
HANDLE written_event = nullptr;

std::wstring printer_path() {
    const char* path = std::getenv("PELRIN_PRINTER");
    return (path != nullptr && *path != '\0') ? windows::wide(path) : L"PRN";
}

bool open_printer() {
    if (written_event == nullptr) written_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (written_event == nullptr) return false;
    // A pipe without a server, or a printer port that is not there, fails here. Write access,
    // not append access alone: on a pipe that bit means something else, and the writes go to
    // the end of a file anyway (the offset below).
    printer =
        CreateFileW(printer_path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    return printer != INVALID_HANDLE_VALUE;
}

struct Chunk {
    DWORD count = 0;
    PrinterError error = PrinterError::none;
};

// One write, waited for until it completes, a break is noted or the time-out passes.
Chunk write_chunk(const std::uint8_t* bytes, DWORD length) {
    OVERLAPPED overlapped{};
    // At the end of a file, whatever else wrote there; a device or a pipe has no offset.
    overlapped.Offset = 0xFFFFFFFF;
    overlapped.OffsetHigh = 0xFFFFFFFF;
    overlapped.hEvent = written_event;
    ResetEvent(written_event);
    DWORD written = 0;
    if (WriteFile(printer, bytes, length, &written, &overlapped) != 0) return {written};
    if (GetLastError() != ERROR_IO_PENDING) return {0, PrinterError::io_error};

    HANDLE waits[] = {written_event, windows::monitor_event()};
    const DWORD count = waits[1] != nullptr ? 2 : 1;
    const DWORD waited =
        WaitForMultipleObjects(count, waits, FALSE, DWORD{printer_timeout_seconds} * 1000);
    PrinterError error = PrinterError::none;
    if (waited == WAIT_OBJECT_0 + 1)
        error = PrinterError::interrupted;
    else if (waited != WAIT_OBJECT_0)
        error = PrinterError::timeout;
    if (error != PrinterError::none) CancelIoEx(printer, &overlapped);
    // After a cancel the write ends too; what it took by then counts.
    if (GetOverlappedResult(printer, &overlapped, &written, TRUE) == 0 &&
        error == PrinterError::none)
        return {written, GetLastError() == ERROR_OPERATION_ABORTED ? PrinterError::interrupted
                                                                   : PrinterError::io_error};
    return {written, error};
}

} // namespace

PrinterResult printer_write(std::span<const std::uint8_t> bytes) {
    if (printer == INVALID_HANDLE_VALUE && !open_printer()) return {0, PrinterError::unavailable};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD length =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const Chunk chunk = write_chunk(bytes.data() + done, length);
        done += chunk.count;
        if (chunk.error != PrinterError::none) return {done, chunk.error};
        if (chunk.count == 0) return {done, PrinterError::timeout};
    }
    return {done, PrinterError::none};
}

void printer_close() {
    if (printer != INVALID_HANDLE_VALUE) CloseHandle(printer);
    printer = INVALID_HANDLE_VALUE;
}

} // namespace platform
