// The standard printer (DOS handle 4) for the Ctrl+PrtSc echo: the file or device named by
// PELRIN_PRINTER, /dev/lp0 when unset, opened when the echo first needs it. Nothing here
// blocks for good: a FIFO without a reader is unavailable, and a printer that takes no more
// bytes is waited for only until a signal is noted or the printer times out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

enum class PrinterError {
    none,
    unavailable, // the printer cannot be opened
    io_error,    // a write failed
    timeout,     // the printer took no bytes for printer_timeout_seconds
    interrupted, // a signal was noted while the printer took no bytes
};

constexpr int printer_timeout_seconds = 30;

struct PrinterResult {
    std::size_t count = 0; // bytes the printer took
    PrinterError error = PrinterError::none;
};

PrinterResult printer_write(std::span<const std::uint8_t> bytes);
void printer_close();

} // namespace platform
