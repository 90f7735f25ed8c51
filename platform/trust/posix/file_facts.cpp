// The check's questions about the held directory, asked of the kernel for this process's own
// identity (faccessat with AT_EACCESS), so that the answers are those the run's user would meet.
#include "platform/trust/file_facts.h"

#include "platform/trust/trust.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

bool read_only_attribute(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

std::string directory_refusal() {
    const DirectoryWriting writing = directory_writing();
    if (writing.writable) return {};
    return writing.read_only_mount ? "the directory is on a read-only mount"
                                   : "the directory cannot be written";
}

} // namespace

DirectoryWriting directory_writing() {
    struct statvfs mount {};
    if (::statvfs(".", &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0)
        return {false, true, "the directory is on a read-only mount"};
    if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) return {true, false, {}};
    const int error = errno;
    if (error == EROFS) return {false, true, "the directory is on a read-only mount"};
    // Refused by its permission bits: whose directory, with which mode, from a look that worked.
    struct stat directory {};
    if ((error == EACCES || error == EPERM) && ::stat(".", &directory) == 0) {
        return {false, false,
                std::string(std::strerror(error)) + "; it is " +
                    owner_words(directory.st_uid, directory.st_gid) + " " +
                    mode_words(directory.st_mode)};
    }
    return {false, false, std::strerror(error)};
}

std::string deletion_refusal(std::string_view name) {
    const std::string path(name);
    struct stat file {};
    if (::fstatat(AT_FDCWD, path.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return std::strerror(errno);
    // A link the run may follow is deleted as the file it names is: not when that is read-only.
    // A link to nothing goes as itself; one whose file cannot be looked at is not known to go.
    struct stat named = file;
    if (S_ISLNK(file.st_mode) && ::stat(path.c_str(), &named) != 0) {
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return std::strerror(errno);
        named = file;
    }
    if (S_ISREG(named.st_mode) && read_only_attribute(named.st_mode)) return "it is read-only";
    std::string refusal = directory_refusal();
    if (!refusal.empty()) return refusal;
    // In a sticky directory only the file's owner, the directory's owner or root may remove it.
    struct stat directory {};
    const uid_t user = ::geteuid();
    if (::stat(".", &directory) != 0) return std::strerror(errno);
    if ((directory.st_mode & S_ISVTX) != 0 && user != 0 && user != file.st_uid &&
        user != directory.st_uid)
        return "the directory is sticky and another user owns it";
    return {};
}

std::string overwrite_refusal(std::string_view name) {
    const std::string path(name);
    struct stat file {};
    if (::fstatat(AT_FDCWD, path.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return std::strerror(errno);
    if (S_ISLNK(file.st_mode)) return "it is a symbolic link, and nothing is written through one";
    if (read_only_attribute(file.st_mode)) return "it is read-only";
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return {};
}

std::string modification_time_text(std::string_view name) {
    const std::string path(name);
    struct stat file {};
    if (::fstatat(AT_FDCWD, path.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return {};
    std::tm local{};
    const std::time_t seconds = file.st_mtim.tv_sec;
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

} // namespace platform
