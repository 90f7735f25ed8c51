// The run's lock on Linux: an exclusive flock on .pelswap.lock in the held directory. Not on the
// directory itself: any user who may read a directory can open it and hold its lock, and
// every night would stop. The lock file is made by the run's user with mode 0600 and opened
// relative to the held directory without following a link and without waiting (a FIFO opens
// at once), then checked on the opened descriptor: a plain file of this user's with no other
// name. No one else can then open it, so no one else can hold its lock.
//
// The file stays after the run: a process that inherited its lock (the interpreter of a run
// killed while a command ran) keeps later runs out for as long as it lives, which it would
// not once the name were removed and made anew.
#include "platform/files/posix/held_files.h"
#include "platform/trust/posix/trust_words.h"
#include "platform/trust/run_lock_words.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const std::string lock_name(run_lock_name);

// For writing as well, though nothing is written: on NFS an exclusive flock is a write lock on
// the whole file, which needs that. A FIFO planted under the name opens without waiting, and is
// refused once opened; nothing planted becomes a controlling terminal.
constexpr int open_flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Why what `status` describes is no lock file of this user's; empty when it is one.
std::string misfit(const struct stat& status) {
    const NameKind kind = posix::kind_of_mode(status.st_mode);
    if (kind != NameKind::plain) return "it is " + kind_words(kind);
    if (status.st_uid != ::geteuid()) return "it belongs to " + user_name(status.st_uid);
    // A second name may stand anywhere on the file system, for a file that is not the lock's.
    if (status.st_nlink > 1) return "it has " + std::to_string(status.st_nlink) + " names";
    if (status.st_nlink == 0) return "it was removed as it was opened";
    return {};
}

RunLock refused(const std::string& why) { return {LockAnswer::refused, not_a_lock_file(why)}; }

// An open that failed: what stands under the name, when that is why (words only: nothing is
// opened by this look), else the system's answer.
RunLock failed_open(int error) {
    struct stat status {};
    if (::fstatat(posix::held_directory_descriptor(), lock_name.c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) == 0) {
        const std::string why = misfit(status);
        if (!why.empty()) return refused(why);
    }
    errno = error;
    return {LockAnswer::failed, because("cannot open " + shown_name(lock_name)),
            posix::answer_of(error, true, lock_name)};
}

// The opened file as it is: a lock file of this user's, or refused.
RunLock check_opened(int fd, struct stat& status) {
    if (::fstat(fd, &status) != 0)
        return {LockAnswer::failed, because("cannot look at " + shown_name(lock_name))};
    const std::string why = misfit(status);
    if (!why.empty()) return refused(why);
    return {LockAnswer::taken, {}};
}

// A lock file made by hand may let others open it, and so hold its lock: it is narrowed to
// 0600. A file system with one mode for every file (FAT) refuses that, and there its mount
// decides who may open any file.
RunLock narrow_to_owner(int fd, const struct stat& status) {
    if ((status.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0) return {LockAnswer::taken, {}};
    if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP) return {LockAnswer::taken, {}};
    return {LockAnswer::failed,
            because("cannot narrow " + shown_name(lock_name) + " to mode 0600")};
}

// flock without waiting; in_use when another process holds it (the words are the caller's).
RunLock lock_now(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {LockAnswer::taken, {}};
    if (errno == EWOULDBLOCK) return {LockAnswer::in_use, {}};
    return {LockAnswer::failed, because("cannot lock " + shown_name(lock_name))};
}

// ---- who holds it ----------------------------------------------------------------------------

// A small file of /proc whole, up to `most` bytes; nothing when it cannot be read.
std::optional<std::string> proc_file(const std::string& path, std::size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0 || text.size() >= most) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

long number_in(std::string_view word) {
    long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() ? value : 0;
}

// The process that took the flock on the file `status` describes, as the kernel lists it
// ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the
// number); 0 when none is listed. The list grows with every lock on the system: a bound.
long lock_taker(const struct stat& status) {
    const std::optional<std::string> listing = proc_file("/proc/locks", 1 << 20);
    if (!listing) return 0;
    char place[64];
    std::snprintf(place, sizeof place, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::string_view rest = *listing;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::vector<std::string_view> words = words_of(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (words.size() >= 6 && words[1] == "FLOCK" && words[5] == place)
            return number_in(words[4]);
    }
    return 0;
}

// The real user of a process, from the "Uid:" line of its status.
std::optional<unsigned> process_user(const std::string& process) {
    const std::optional<std::string> status = proc_file(process + "/status", 1 << 16);
    if (!status) return std::nullopt;
    const std::size_t line = status->find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t end = std::min(status->find('\n', line + 1), status->size());
    const std::vector<std::string_view> words =
        words_of(std::string_view(*status).substr(line + 1, end - line - 1));
    if (words.size() < 2 || words[1].empty() || words[1].front() == '-') return std::nullopt;
    return static_cast<unsigned>(number_in(words[1]));
}

// "in use now by process 1234 (pelcmd) of door"; the words of a run when the kernel names no
// holder. A holder that has ended left the lock to a process it started.
std::string holder_words(const struct stat& status) {
    const long taker = lock_taker(status);
    if (taker <= 0) return std::string(held_by_a_run);
    const std::string process = "/proc/" + std::to_string(taker);
    std::optional<std::string> name = proc_file(process + "/comm", 64);
    const std::optional<unsigned> user = process_user(process);
    if (!name || !user)
        return "in use now, taken by process " + std::to_string(taker) +
               ", which has ended (a process it started holds it)";
    if (!name->empty() && name->back() == '\n') name->pop_back();
    return "in use now by process " + std::to_string(taker) + " (" + *name + ") of " +
           user_name(*user);
}

} // namespace

RunLock take_run_lock() {
    // Not closed on exec: the interpreter a run starts holds the lock with it, so that a run
    // killed while a command runs is not overtaken by the next one.
    const int fd =
        ::openat(posix::held_directory_descriptor(), lock_name.c_str(), open_flags | O_CREAT, 0600);
    if (fd < 0) return failed_open(errno);
    posix::name_changed(lock_name);
    struct stat status {};
    RunLock lock = check_opened(fd, status);
    if (lock.answer == LockAnswer::taken) lock = narrow_to_owner(fd, status);
    if (lock.answer == LockAnswer::taken) lock = lock_now(fd);
    if (lock.answer == LockAnswer::in_use)
        lock.reason = in_use_by_another_run(current_directory_path());
    if (lock.answer != LockAnswer::taken) ::close(fd);
    return lock;
}

RunLock probe_run_lock() {
    const int fd =
        ::openat(posix::held_directory_descriptor(), lock_name.c_str(), open_flags | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {LockAnswer::taken, {}}; // the run makes it
        return failed_open(errno);
    }
    struct stat status {};
    RunLock lock = check_opened(fd, status);
    if (lock.answer == LockAnswer::taken) lock = lock_now(fd);
    if (lock.answer == LockAnswer::in_use) lock.reason = holder_words(status);
    ::close(fd); // the lock, if taken, goes with it
    return lock;
}

} // namespace platform
