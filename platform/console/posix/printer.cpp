#include "platform/console/printer.h"
#include "platform/console/posix/tty.h"

#include "platform/console/monitor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

int printer_fd = -1;

const char* printer_path() {
    const char* path = std::getenv("PELRIN_PRINTER");
    return (path != nullptr && *path != '\0') ? path : "/dev/lp0";
}

// Non-blocking for good: a FIFO without a reader fails to open (ENXIO) instead of waiting for
// one, and a full pipe or a busy device answers EAGAIN instead of stopping the program.
bool open_printer() {
    printer_fd = open(printer_path(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
    return printer_fd >= 0;
}

// Until the printer takes bytes again, a signal is noted, or the time-out.
PrinterError wait_until_ready() {
    pollfd waits[2] = {{printer_fd, POLLOUT, 0}, {monitor_wake_fd(), POLLIN, 0}};
    const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    int ready = 0;
    while ((ready = poll(waits, count, printer_timeout_seconds * 1000)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return PrinterError::io_error;
    if (ready == 0) return PrinterError::timeout;
    if (count == 2 && (waits[1].revents & POLLIN) != 0) return PrinterError::interrupted;
    return PrinterError::none;
}

} // namespace

PrinterResult printer_write(std::span<const std::uint8_t> bytes) {
    if (printer_fd < 0 && !open_printer()) return {0, PrinterError::unavailable};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(printer_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const PrinterError waited = wait_until_ready();
            if (waited != PrinterError::none) return {done, waited};
            continue;
        }
        return {done, PrinterError::io_error};
    }
    return {done, PrinterError::none};
}

void printer_close() {
    if (printer_fd >= 0) close(printer_fd);
    printer_fd = -1;
}

} // namespace platform
