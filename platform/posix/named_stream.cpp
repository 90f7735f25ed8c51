// Names are bytes on POSIX: the C library's streams, on a descriptor opened by our rules.
#include "platform/named_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

NamedStream refused(int fd, std::string words) {
    ::close(fd);
    return {nullptr, std::move(words)};
}

} // namespace

NamedStream open_named_stream(const std::string& name, const char* mode) {
    const bool writing = mode[0] == 'w';
    // A link of this user's or root's is followed, as a sysop's own links between nodes are;
    // any other, and a link put in place after this look, is not.
    struct stat link {};
    const bool is_link = ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (is_link && link.st_uid != ::geteuid() && link.st_uid != 0)
        return {nullptr, "another user's symbolic link; it is not followed"};
    // Not blocking while it opens: a FIFO would wait for its other end.
    const int fd = ::open(name.c_str(),
                          (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC |
                              O_NOCTTY | (is_link ? 0 : O_NOFOLLOW),
                          0666);
    if (fd < 0)
        return {nullptr,
                errno == ELOOP ? "a symbolic link; it is not followed" : std::strerror(errno)};
    struct stat status {};
    if (::fstat(fd, &status) != 0) return refused(fd, std::strerror(errno));
    if (S_ISFIFO(status.st_mode)) return refused(fd, "a FIFO; it is not opened");
    if (S_ISSOCK(status.st_mode)) return refused(fd, "a socket; it is not opened");
    // Emptied once it is known to be a file: a device is written as it is.
    if (writing && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)
        return refused(fd, std::strerror(errno));
    if (::fcntl(fd, F_SETFL, 0) != 0) return refused(fd, std::strerror(errno)); // blocking again
    std::FILE* file = ::fdopen(fd, writing ? "wb" : "rb");
    if (file == nullptr) return refused(fd, std::strerror(errno));
    return {file, {}};
}

int remove_named(const std::string& name) { return std::remove(name.c_str()); }

} // namespace platform
