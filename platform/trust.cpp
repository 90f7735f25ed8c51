/*
 * Settles whose identity the process runs under and which directory it works in. Started as root,
 * it takes on the identity of the current directory's owner, or refuses when root owns the
 * directory and its group or others may write to it. The directory can then be held open for the
 * run, optionally under an exclusive flock, and a probe tries that same lock and lets it go. These
 * steps act on ".", so a change of directory has to come before them.
 */
#include "platform/trust.h"

#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string because(const std::string& what) {
    return what + " (" + std::strerror(errno) + ")";
}

// The groups, the group, then the user; each step checked, and root cannot be regained.
Trust become(uid_t user, gid_t directory_group, const std::string& directory) {
    // The order matters: setting groups needs root, and setuid, called as root, replaces the real,
    // effective and saved user ids together. A failure part way leaves the earlier steps in force.
    const std::string failed = "cannot become the owner of " + directory + ": ";
    gid_t group = directory_group;
    const passwd* account = ::getpwuid(user);
    if (account != nullptr) {
        // An account's primary group replaces the directory's group; a user number without an
        // account keeps the directory's group, also as its one supplementary group.
        group = account->pw_gid;
        if (::initgroups(account->pw_name, group) != 0)
            return {true, because(failed + "initgroups")};
    } else if (::setgroups(1, &group) != 0) {
        return {true, because(failed + "setgroups")};
    }
    if (::setgid(group) != 0) return {true, because(failed + "setgid")};
    if (::setuid(user) != 0) return {true, because(failed + "setuid")};
    if (::getuid() != user || ::geteuid() != user || ::getgid() != group || ::getegid() != group)
        return {true, failed + "the identity did not change"};
    if (::setuid(0) == 0) return {true, failed + "root could be regained"};
    return {};
}

} // namespace

std::string current_directory_path() {
    std::vector<char> path(4096);
    if (::getcwd(path.data(), path.size()) == nullptr) return ".";
    return path.data();
}

std::string running_user() {
    const passwd* account = ::getpwuid(::geteuid());
    if (account != nullptr) return account->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string enter_directory(const std::string& directory) {
    if (::chdir(directory.c_str()) == 0) return {};
    if (errno == ENOENT) return directory + ": no such directory";
    if (errno == ENOTDIR) return directory + ": not a directory";
    return directory + ": " + std::strerror(errno);
}

void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Going up from 0 keeps the lower numbers taken: with 0 and 2 closed, the first open lands
        // on 0 and the second on 2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

Trust take_directory_owner() {
    if (::geteuid() != 0) return {};
    struct stat status {};
    if (::stat(".", &status) != 0) return {true, because("cannot look at the current directory")};
    const std::string directory = current_directory_path();
    // Ownership is decided first, so the write bits count only for a directory that root owns:
    // 0755 passes, 0775 is refused for its group, 1777 for others.
    if (status.st_uid != 0) return become(status.st_uid, status.st_gid, directory);
    if ((status.st_mode & S_IWOTH) != 0)
        return {true, directory + " is writable by others; run it as its owner"};
    if ((status.st_mode & S_IWGRP) != 0)
        return {true, directory + " is writable by its group; run it as its owner"};
    return {};
}

HeldDirectory hold_current_directory(bool exclusive) {
    const std::string directory = current_directory_path();
    // Not closed on exec: the interpreter a run starts holds the lock with it, so that a run
    // killed while a command runs is not overtaken by the next one.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | (exclusive ? 0 : O_CLOEXEC));
    if (fd < 0) return {false, false, because("cannot open " + directory)};
    // LOCK_NB fails at once instead of waiting, and EWOULDBLOCK tells a lock held elsewhere from
    // other errors. Without `exclusive` no lock is tried.
    if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return {false, busy,
                busy ? directory + " is in use by another pelswap run"
                     : because("cannot lock " + directory)};
    }
    confine_to_directory(fd, directory);
    return {true, false, {}};
}

LockProbe probe_directory_lock() {
    const std::string directory = current_directory_path();
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {false, because("cannot open " + directory)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return {false, busy ? "in use by a pelswap run now" : because("cannot lock " + directory)};
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return {true, {}};
}

} // namespace platform
