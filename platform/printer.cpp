/*
 * Sends bytes to a descriptor that the first write opens and later writes reuse, until
 * printer_close resets it and the next write opens the path afresh.
 */
#include "platform/printer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int printer_fd = -1;

const char* printer_path() {
    const char* path = std::getenv("PELRIN_PRINTER");
    return (path != nullptr && *path != '\0') ? path : "/dev/lp0";
}

} // namespace

PrinterError printer_write(std::span<const std::uint8_t> bytes) {
    if (printer_fd < 0) {
        printer_fd = open(printer_path(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC,
                          0644);
        // printer_fd stays negative here, so the next call tries the open again.
        if (printer_fd < 0) return PrinterError::unavailable;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part: with 4 of 10 bytes taken, the next asks for 6 from offset 4.
        ssize_t n = write(printer_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return PrinterError::io_error;
        done += static_cast<std::size_t>(n);
    }
    return PrinterError::none;
}

void printer_close() {
    if (printer_fd >= 0) close(printer_fd);
    printer_fd = -1;
}

} // namespace platform
