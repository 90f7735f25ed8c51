// The replacement on POSIX systems: a new file created with O_CREAT|O_EXCL|O_NOFOLLOW in the
// target's directory, fsync, fchown and fchmod to the old file's, renameat over it, fsync of the
// directory.
#include "platform/files/replacement_calls.h"

#include "platform/files/file_names.h"
#include "platform/files/open_files.h"
#include "platform/files/posix/held_files.h"
#include "platform/system/slots.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Replacement {
    int fd = -1;        // the new file; -1: the entry is free
    int directory = -1; // the target's directory
    std::string temporary;
    std::string target;
    bool in_held_directory = false; // the names are the held directory's own
};

// Begun and not yet committed or rolled back: the handles outlive the calls between.
std::vector<Replacement> replacements;

bool free_place(const Replacement& entry) { return entry.fd < 0; }

Replacement* entry_of(ReplacementHandle handle) {
    return entry_at(replacements, handle, free_place);
}

ReplacementHandle add_entry(Replacement entry) {
    return take_place(replacements, std::move(entry), free_place);
}

// Where the content of a name lives: a symbolic link of this user's or root's is followed to its
// target (not on a held directory), whose directory takes the new file.
struct Target {
    std::string directory = "."; // relative to the held directory, or absolute
    std::string base;
    DosError error = DosError::none;
};

std::string directory_part(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_part(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Target target_of(const std::string& name) {
    const int held = posix::held_directory_descriptor();
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::fstatat(held, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: the new file takes the name. A look that failed otherwise could
            // have hidden a link, and is the answer.
            if (errno != ENOENT) return {{}, {}, posix::answer_of(errno, false, path)};
            return {directory_part(path), base_part(path), DosError::none};
        }
        if (!S_ISLNK(status.st_mode))
            return {directory_part(path), base_part(path), DosError::none};
        if (posix::held_directory_confined()) return {{}, {}, DosError::access_denied};
        // Only a link of this user's or root's leads the new file elsewhere: another user's
        // could point at any file this user may replace.
        if (status.st_uid != ::geteuid() && status.st_uid != 0)
            return {{}, {}, DosError::access_denied};
        std::vector<char> link(static_cast<std::size_t>(status.st_size) + 256);
        const ssize_t length = ::readlinkat(held, path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size())
            return {{}, {}, posix::answer_of(errno, false, path)};
        const std::string points_to(link.data(), static_cast<std::size_t>(length));
        path = points_to.front() == '/' ? points_to : directory_part(path) + "/" + points_to;
    }
    return {{}, {}, DosError::access_denied}; // a loop of links
}

// The new file, exclusively under a name of our own; EEXIST only when every serial was taken.
int create_new_file(int directory, std::string_view prefix, const std::string& target,
                    std::string& temporary) {
    int fd = -1;
    const NameTry taken = take_new_name(prefix, target, [&](std::string name) {
        temporary = std::move(name);
        fd = ::openat(directory, temporary.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return NameTry::made;
        return errno == EEXIST ? NameTry::taken : NameTry::refused;
    });
    if (taken == NameTry::taken) errno = EEXIST;
    return fd;
}

// The process number in a new file's name ("{prefix}{target}-{process}-{serial}"); 0 when the
// name is not one.
pid_t process_in(const std::string& name, const std::string& stem) {
    if (!name.starts_with(stem)) return 0;
    const std::string rest = name.substr(stem.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
        return 0;
    pid_t process = 0;
    const auto read = std::from_chars(rest.data(), rest.data() + dash, process);
    return read.ec == std::errc{} ? process : 0;
}

// The names in `directory` that begin with `stem`. The held directory answers from the view the
// run keeps of it (one listing per run, however large the directory); another is read here. A
// listing that fails answers with its error: no name is known to be absent.
NamesResult names_with_stem(int directory, const std::string& stem, bool in_held_directory) {
    if (in_held_directory) return names_beginning_with(stem);
    const int listing_fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return {{}, posix::answer_of(errno, false, ".")};
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(listing_fd);
        return {{}, posix::answer_of(error, false, ".")};
    }
    NamesResult found;
    for (;;) {
        errno = 0; // readdir's end and its failure differ only in errno
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        if (std::string_view(entry->d_name).starts_with(stem))
            found.names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return {{}, posix::answer_of(error, false, ".")};
    return found;
}

// New files that a killed process left for `target`: removed when their process is gone (a
// process that lives, or that this one may not signal, may still be writing its own). A
// directory whose names cannot be read answers with that error: a new file is begun only where
// what a killed run left is known.
DosError remove_left_new_files(int directory, std::string_view prefix, const std::string& target,
                               bool in_held_directory) {
    const std::string stem = std::string(prefix) + target + "-";
    const NamesResult left = names_with_stem(directory, stem, in_held_directory);
    for (const std::string& name : left.names) {
        const pid_t process = process_in(name, stem);
        if (process <= 0 || ::kill(process, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(directory, name.c_str(), 0);
        if (in_held_directory) posix::name_changed(name);
    }
    return left.error;
}

// A new file in a directory that refuses it: the old file can still be written in place.
bool refused_here(int error) {
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

// The old file's owner, group and mode, or normal attributes when there is no old file. False
// when the owner or group cannot be given (this process may not): errno tells.
bool give_attributes(int fd, const struct stat* old, std::optional<unsigned> permissions) {
    if (permissions) {
        // Not through the umask: the permissions of the file this one stands in for.
        return ::fchmod(fd, static_cast<mode_t>(*permissions & 0777)) == 0 ||
               posix::modes_fixed_no_wider(fd, *permissions);
    }
    if (old == nullptr) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user and set-group bits.
    return ::fchmod(fd, old->st_mode & 07777) == 0;
}

DosError transfer_answer(int error, const std::string& path) {
    return posix::disk_full(error) ? DosError::disk_full : posix::answer_of(error, false, path);
}

// Space allocated late (delayed allocation, network file systems) can still run out here.
DosError flush_and_close(int fd, const std::string& path) {
    DosError answer = system_file::sync(fd, path).error;
    if (::close(fd) != 0 && errno != EINTR && answer == DosError::none)
        answer = transfer_answer(errno, path);
    return answer;
}

void discard(Replacement& entry) {
    ::close(entry.fd);
    ::unlinkat(entry.directory, entry.temporary.c_str(), 0);
    if (entry.in_held_directory) posix::name_changed(entry.temporary);
}

void free_entry(Replacement& entry) {
    if (!entry.in_held_directory) ::close(entry.directory);
    entry = Replacement{};
}

ReplacementStart begin(std::string_view name, const ReplacementOptions& options) {
    const std::string_view prefix = options.prefix;
    const Target target = target_of(std::string(name));
    if (target.error != DosError::none) return {-1, target.error, false};
    Replacement entry;
    entry.target = target.base;
    entry.in_held_directory = target.directory == ".";
    entry.directory = entry.in_held_directory
                          ? posix::held_directory_descriptor()
                          : ::openat(posix::held_directory_descriptor(), target.directory.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry.directory < 0 && entry.directory != AT_FDCWD)
        return {-1, posix::answer_of(errno, true, target.directory), false};
    struct stat old {};
    const bool exists =
        ::fstatat(entry.directory, entry.target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const int look_error = errno;
    const auto give_up = [&entry](DosError error, bool in_place) {
        if (!entry.in_held_directory) ::close(entry.directory);
        return ReplacementStart{-1, error, in_place};
    };
    // Only a name that is not there is a new one: an old file that could not be looked at would
    // lose its owner and mode.
    if (!exists && look_error != ENOENT)
        return give_up(posix::answer_of(look_error, false, entry.target), false);
    if (exists && !S_ISREG(old.st_mode)) return give_up(DosError::access_denied, false);
    if (!exists && options.spelling_kept && entry.in_held_directory)
        entry.target = spelling_for_new(entry.target);
    const bool in_place = exists && options.in_place_allowed;
    // A new file would part the hard links: they keep their identity, in place.
    if (in_place && old.st_nlink > 1) return give_up(DosError::none, true);
    const DosError listed =
        remove_left_new_files(entry.directory, prefix, entry.target, entry.in_held_directory);
    if (listed != DosError::none) return give_up(listed, false);
    entry.fd = create_new_file(entry.directory, prefix, entry.target, entry.temporary);
    if (entry.fd < 0) {
        const int error = errno;
        if (in_place && refused_here(error)) return give_up(DosError::none, true);
        if (error == EEXIST) return give_up(DosError::file_exists, false);
        return give_up(posix::answer_of(error, true, entry.target), false);
    }
    if (entry.in_held_directory) posix::name_changed(entry.temporary);
    if (!give_attributes(entry.fd, exists ? &old : nullptr, options.permissions)) {
        const int error = errno;
        discard(entry);
        if (in_place && error == EPERM) return give_up(DosError::none, true);
        return give_up(posix::answer_of(error, true, entry.target), false);
    }
    return {add_entry(std::move(entry)), DosError::none, false};
}

// The file layer's own loop: a full disk stops it with what was written so far.
IoResult write(ReplacementHandle replacement, std::span<const std::uint8_t> bytes) {
    const Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {0, DosError::other};
    return system_file::write(entry->fd, bytes, entry->temporary);
}

Refusal flush(ReplacementHandle replacement) {
    const Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {DosError::other};
    return system_file::sync(entry->fd, entry->temporary);
}

// The new file under the target's name, renamed over it.
DosError give_name(const Replacement& entry) {
    return ::renameat(entry.directory, entry.temporary.c_str(), entry.directory,
                      entry.target.c_str()) == 0
               ? DosError::none
               : posix::answer_of(errno, false, entry.target);
}

Commit commit(ReplacementHandle replacement) {
    Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {DosError::other, false};
    DosError answer = flush_and_close(entry->fd, entry->temporary);
    if (answer == DosError::none) answer = give_name(*entry);
    if (entry->in_held_directory) {
        posix::name_changed(entry->temporary);
        posix::name_changed(entry->target);
    }
    if (answer != DosError::none) {
        ::unlinkat(entry->directory, entry->temporary.c_str(), 0);
        if (entry->in_held_directory) posix::name_changed(entry->temporary);
        free_entry(*entry);
        return {answer, false};
    }
    // The rename is done: the name holds the new file, whatever the flush answers.
    const int directory = entry->directory == AT_FDCWD
                              ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : entry->directory;
    if (directory < 0 || ::fsync(directory) != 0)
        answer = posix::answer_of(errno, false, entry->target);
    if (entry->directory == AT_FDCWD && directory >= 0) ::close(directory);
    free_entry(*entry);
    return {answer, true};
}

void roll_back(ReplacementHandle replacement) {
    Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return;
    discard(*entry);
    free_entry(*entry);
}

} // namespace

const ReplacementCalls& system_replacement_calls() {
    static const ReplacementCalls calls{begin, write, flush, commit, roll_back};
    return calls;
}

} // namespace platform
