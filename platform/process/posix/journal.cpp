#include "platform/process/journal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char log_socket[] = "/dev/log";

std::string journal_ident; // kept alive: openlog keeps the pointer
bool journal_opened = false;
std::string unreachable; // why the log socket could not be reached; empty when it could

// syslog(3) says nothing when the socket is missing (a container, a minimal host): a socket of
// our own tries it as the C library does, a datagram first, then a stream.
std::string reach_log_socket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, log_socket, sizeof log_socket);
    int error = 0;
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("a socket for ") + log_socket + ": " + std::strerror(errno);
        const bool reached =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        error = errno;
        ::close(fd);
        if (reached) return {};
        if (error != EPROTOTYPE) break;
    }
    return std::string(log_socket) + ": " + std::strerror(error);
}

} // namespace

void journal_open(std::string_view ident) {
    journal_ident = ident;
    unreachable = reach_log_socket();
    ::openlog(journal_ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    journal_opened = true;
}

std::string journal_line(std::string_view line, bool failed) {
    if (!journal_opened) return {};
    const std::string text(line);
    ::syslog(LOG_USER | (failed ? LOG_ERR : LOG_INFO), "%s", text.c_str());
    return unreachable;
}

} // namespace platform
