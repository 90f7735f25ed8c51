// The walk of a path from descriptors (see path_walk.h): openat2 where the kernel has it, so
// that not even one part is resolved through a link, openat with O_NOFOLLOW where it has not.
#include "platform/files/posix/path_walk.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform::posix {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int Descriptor::release() { return std::exchange(fd_, -1); }

void Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// The kernel's own interface (linux/openat2.h, which not every C library's headers carry).
struct OpenHow {
    std::uint64_t flags;
    std::uint64_t mode;
    std::uint64_t resolve;
};
constexpr std::uint64_t resolve_no_magiclinks = 0x02;
constexpr std::uint64_t resolve_no_symlinks = 0x04;
#ifndef SYS_openat2
constexpr long openat2_call = 437;
#else
constexpr long openat2_call = SYS_openat2;
#endif

constexpr int most_links = 40; // as the kernel's own walk allows

// Cleared at the first ENOSYS, so that a kernel without openat2 is asked once a run.
bool kernel_has_openat2 = true;

// One name in `folder`, never through a link: a link there is opened as itself (with O_PATH
// and O_NOFOLLOW).
int open_in(int folder, const char* name, int flags, mode_t mode = 0) {
    if (kernel_has_openat2) {
        OpenHow how{static_cast<std::uint64_t>(flags), flags & O_CREAT ? mode : 0u,
                    resolve_no_symlinks | resolve_no_magiclinks};
        const long fd = ::syscall(openat2_call, folder, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        kernel_has_openat2 = false;
    }
    return ::openat(folder, name, flags, mode);
}

int open_part(int folder, const char* name) {
    return open_in(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// The parts still to walk, front first.
struct Rest {
    std::string text;
    std::size_t at = 0;

    bool empty() {
        while (at < text.size() && text[at] == '/') ++at;
        return at >= text.size();
    }
    std::string next() {
        empty();
        const std::size_t end = text.find('/', at);
        std::string part = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end;
        return part;
    }
    // A link's text in place of the link: what it names, then what came after the link.
    void replace_front(const std::string& target) {
        text = target + "/" + text.substr(at);
        at = 0;
    }
};

bool owned_by_us(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// The link's text through its own descriptor: the name may already hold another link.
bool read_link(int link, std::string& target) {
    constexpr std::size_t longest = 1 << 16; // past any system's limit for a link's text
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
        if (length < 0) return false;
        if (buffer.size() >= longest) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

Descriptor start_of(std::string_view path, int from) {
    if (path.starts_with('/'))
        return Descriptor(open_in(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return Descriptor(open_in(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder walked so far: where the next part is looked for.
struct Here {
    Descriptor folder;
    struct stat status {};

    bool take(Descriptor fd) {
        folder = std::move(fd);
        return folder.valid() && ::fstat(folder.get(), &status) == 0;
    }
};

// The walk's end when it ends at a folder ("/", ".", a link to a folder): that folder.
WalkedPath at_folder(Here& here) {
    WalkedPath walked;
    walked.entry = ".";
    walked.object.reset(::fcntl(here.folder.get(), F_DUPFD_CLOEXEC, 0));
    walked.status = here.status;
    walked.folder_status = here.status;
    walked.folder = std::move(here.folder);
    if (!walked.object.valid()) walked.error = errno;
    return walked;
}

WalkedPath ended_in(Here& here, std::string entry, Descriptor object, const struct stat& status,
                    int error = 0) {
    WalkedPath walked;
    walked.folder = std::move(here.folder);
    walked.folder_status = here.status;
    walked.entry = std::move(entry);
    walked.object = std::move(object);
    walked.status = status;
    walked.error = error;
    return walked;
}

WalkedPath failure(int error) {
    WalkedPath walked;
    walked.error = error;
    return walked;
}

WalkedPath refusal(std::string words) {
    WalkedPath walked;
    walked.refusal = std::move(words);
    walked.error = ELOOP;
    return walked;
}

std::string owner_words(const struct stat& status) {
    return "another user (uid " + std::to_string(status.st_uid) + ")";
}

} // namespace

WalkedPath walk_path(const std::string& path, int from) {
    if (path.empty()) return failure(ENOENT);
    Here here;
    if (!here.take(start_of(path, from))) return failure(errno);
    Rest rest{path};
    std::string shown = path.starts_with('/') ? "/" : ""; // the parts walked, for the refusals
    int links = 0;
    while (!rest.empty()) {
        const std::string part = rest.next();
        const bool last = rest.empty();
        if (part == "." && !last) continue;
        if (part == ".") return at_folder(here);
        Descriptor object(open_part(here.folder.get(), part.c_str()));
        if (!object.valid()) {
            const int error = errno;
            if (last && error == ENOENT) return ended_in(here, part, Descriptor(), {}, ENOENT);
            return failure(error);
        }
        struct stat status {};
        if (::fstat(object.get(), &status) != 0) return failure(errno);
        if (S_ISLNK(status.st_mode)) {
            // Root's own link in another user's folder may have been brought there as a hard
            // link to a link root made elsewhere: one with a second name is not followed.
            if (owned_by_us(status) && !owned_by_us(here.status) && status.st_nlink > 1)
                return refusal((last ? "a" : shown + part + " is a") +
                               std::string(" symbolic link with another name (a hard link) in a "
                                           "folder owned by ") +
                               owner_words(here.status) + "; it is not followed");
            if (!owned_by_us(status) && last)
                return refusal("another user's symbolic link; it is not followed");
            if (!owned_by_us(status))
                return refusal(shown + part + " is a link in a folder part owned by " +
                               owner_words(status) + "; it is not followed");
            if (++links > most_links)
                return refusal("more than " + std::to_string(most_links) +
                               " symbolic links; they are not followed");
            std::string target;
            if (!read_link(object.get(), target)) return failure(errno);
            if (target.empty()) return failure(ENOENT);
            rest.replace_front(target);
            if (target.starts_with('/')) {
                if (!here.take(start_of(target, AT_FDCWD))) return failure(errno);
                shown = "/";
            }
            continue;
        }
        if (last) return ended_in(here, part, std::move(object), status);
        if (!S_ISDIR(status.st_mode)) return failure(ENOTDIR);
        here.folder = std::move(object);
        here.status = status;
        shown += part + "/";
    }
    return at_folder(here);
}

int open_walked(const WalkedPath& walked, int flags, std::string& refusal) {
    const int fd = open_in(walked.folder.get(), walked.entry.c_str(),
                           flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (status.st_dev != walked.status.st_dev || status.st_ino != walked.status.st_ino) {
        ::close(fd);
        refusal = "was replaced by another file while it was opened; it is not opened";
        return -1;
    }
    return fd;
}

int create_walked(const WalkedPath& walked, int flags) {
    return open_in(walked.folder.get(), walked.entry.c_str(),
                   flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}

} // namespace platform::posix
