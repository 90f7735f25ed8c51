// A path walked one part at a time from a descriptor, as root must walk names that other users
// may change under it: no part is looked at by name and then opened by name again, and a
// symbolic link, in the last part or in a folder part, is followed only when it is the
// program's own user's or root's (its owner read from the link's own descriptor).
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace platform::posix {

// A descriptor closed with its scope.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct WalkedPath {
    Descriptor folder;         // O_PATH: the folder that holds the object, links followed
    struct stat folder_status; // the folder's, from `folder`
    std::string entry;         // the object's name in `folder`
    Descriptor object;         // O_PATH|O_NOFOLLOW: the object itself; none when it is missing
    struct stat status;        // the object's, from `object`
    std::string refusal;       // in words, when the walk refused a part
    int error = 0;             // errno of the call that failed, when one did
};

// Walks `path` from the folder `from` (the current directory unless given; from / when the
// path starts with one). `object` is set when the whole path leads to something; when only its
// last part is missing, `folder` and `entry` say where it would be, with `error` ENOENT. A link
// another user owns is refused, as are more than 40 links.
WalkedPath walk_path(const std::string& path, int from = AT_FDCWD);

// Opens the walked object for reading or writing (`flags`, O_NONBLOCK added) by its name in its
// folder without following a link, and refuses anything but the very object the walk reached.
// -1 with `refusal` or errno set.
int open_walked(const WalkedPath& walked, int flags, std::string& refusal);

// Creates the missing last part of a walk as a new file, no link followed (O_CREAT|O_EXCL|
// O_NOFOLLOW): -1 with errno EEXIST when a name took its place since the walk.
int create_walked(const WalkedPath& walked, int flags);

} // namespace platform::posix
