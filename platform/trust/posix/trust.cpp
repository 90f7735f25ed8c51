#include "platform/trust/trust.h"

#include "platform/files/file.h"
#include "platform/files/posix/held_files.h"
#include "platform/files/posix/path_walk.h"
#include "platform/trust/posix/trust_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

// Any length (the C library walks up where the kernel gives up at a page); once the held
// directory is removed, the path it was held under. Into a buffer of our own first: the C
// library's own allocation is all that a command of pelcmd's would take from malloc.
std::string current_directory_path() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        buffer.resize(std::strlen(buffer.c_str()));
        return buffer;
    }
    char* path = ::getcwd(nullptr, 0);
    if (path == nullptr) {
        std::string held = shown_name("");
        if (held.size() < 2) return ".";
        held.pop_back(); // shown_name's slash
        return held;
    }
    std::string text(path);
    std::free(path);
    return text;
}

std::string because(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// Walked to as peltitle's files are (path_walk.h): a link on the way, another user's, is not
// followed, and what is entered is the very directory the walk reached.
std::string enter_directory(const std::string& directory) {
    const posix::WalkedPath walked = posix::walk_path(directory);
    if (!walked.refusal.empty()) return directory + ": " + walked.refusal;
    errno = walked.error;
    if (walked.error == 0 && !S_ISDIR(walked.status.st_mode)) errno = ENOTDIR;
    if (errno == 0 && ::fchdir(walked.object.get()) == 0) return {};
    if (errno == ENOENT) return directory + ": no such directory";
    if (errno == ENOTDIR) return directory + ": not a directory";
    return directory + ": " + std::strerror(errno);
}

void open_closed_standard_descriptors() {
    // One call asks after all three: poll answers POLLNVAL for a descriptor that is not open.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    while (::poll(standard, 3, 0) < 0)
        if (errno != EINTR && errno != EAGAIN) return;
    for (int fd = 0; fd <= 2; ++fd) {
        if ((standard[fd].revents & POLLNVAL) == 0) continue;
        // The lowest free descriptor is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Closed on exec: what an interpreter inherits of the run is its lock (run_lock.cpp), and the
// interpreter holds the directory itself.
HeldDirectory hold_current_directory() {
    const std::string directory = current_directory_path();
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {false, because("cannot open " + directory)};
    posix::confine_to_directory(fd, directory);
    return {true, {}};
}

} // namespace platform
