// The journal read back through journalctl, started from its fixed path with a small
// environment, its output on a pipe read for a few seconds at most: a journal that cannot be
// read (no journalctl, no rights, no journald) is no line, never a hang.
#include "platform/file_facts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Only the first of these that is executable is started; when that start fails, the other is not
// tried.
constexpr const char* journal_readers[] = {"/usr/bin/journalctl", "/bin/journalctl"};
constexpr std::size_t longest_reading = 1024 * 1024;
constexpr auto reading_time = std::chrono::seconds(3);

// The times are shown as the caller's clock and language show them; nothing else of its
// environment is handed on.
std::vector<std::string> reader_environment() {
    std::vector<std::string> values = {"PATH=/usr/bin:/bin", "SYSTEMD_PAGER=", "SYSTEMD_COLORS=0"};
    // A variable that is not set here is left out, not handed on as an empty one.
    for (const char* name : {"TZ", "LANG", "LC_ALL", "LC_TIME"})
        if (const char* value = std::getenv(name))
            values.push_back(std::string(name) + "=" + value);
    return values;
}

// Gives the child's output up to its end, or nothing when the time, the size limit or a failed
// poll cuts the reading short. The child is reaped on both ways out; `fd` stays open for the
// caller to close.
std::string read_until_end(int fd, pid_t child) {
    std::string bytes;
    // One deadline for the whole reading: each turn of the loop polls only for what is left of it,
    // so neither a trickle of bytes nor repeated signals can stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + reading_time;
    char chunk[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
        // Checked after the append, so `bytes` may pass the limit by up to one chunk before it is
        // dropped; exactly 1048576 bytes are still accepted.
        if (bytes.size() > longest_reading) break;
    }
    // Too slow or too much: no line.
    ::kill(child, SIGKILL);
    int status = 0;
    // Even a killed child must be waited for, or it would remain as a zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
}

std::string journal_text(std::string_view ident) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 is not close-on-exec, so the reader keeps its standard output while
    // both original pipe ends close when it starts.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A spawned process inherits the caller's signal mask; the empty one keeps signals blocked
    // here from being blocked in the reader.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    const std::string identifier(ident);
    // Only the last 500 entries of this identifier are looked at, so a directory named only in
    // older ones is not found.
    std::vector<std::string> arguments = {"journalctl", "-t",        identifier,   "-n", "500",
                                          "-o",         "short-iso", "--no-pager", "-q"};
    std::vector<char*> argv;
    // argv and envp point into the strings of these vectors, which must therefore stay unchanged
    // until posix_spawn has returned.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = reader_environment();
    std::vector<char*> envp;
    for (std::string& value : environment) envp.push_back(value.data());
    envp.push_back(nullptr);

    pid_t child = -1;
    bool started = false;
    for (const char* reader : journal_readers)
        if (::access(reader, X_OK) == 0) {
            started =
                ::posix_spawn(&child, reader, &actions, &attributes, argv.data(), envp.data()) == 0;
            break;
        }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_ends[1]);
    // The write end had to be closed before this: while this process held it, read would never
    // meet the end of the output.
    std::string text = started ? read_until_end(pipe_ends[0], child) : std::string();
    ::close(pipe_ends[0]);
    return text;
}

// Whether a run's line names `directory` as its place: " in DIR" at the end, or before ": ".
bool names_directory(std::string_view message, std::string_view directory) {
    const std::string place = " in " + std::string(directory);
    // A hit may be only the start of a longer path, so the search goes on. With "/bbs", the text
    // "copied in /bbs2 in /bbs: done" fails at the first hit, which "2 " follows, and matches at
    // the second, which ": " follows.
    for (std::size_t at = message.find(place); at != std::string_view::npos;
         at = message.find(place, at + 1)) {
        const std::size_t after = at + place.size();
        if (after == message.size() || message.substr(after, 2) == ": ") return true;
    }
    return false;
}

// "2026-12-25T04:12:03+0000 host pelswap[123]: text" as its time and text.
std::string time_and_message(std::string_view line, std::string_view ident) {
    const std::size_t time_end = line.find(' ');
    if (time_end == std::string_view::npos) return {};
    // The space and the bracket make the identifier match whole: "pelswap[" is found, "pelswap2["
    // is not. A line without a process number in brackets gives an empty result.
    const std::string marker = " " + std::string(ident) + "[";
    const std::size_t source = line.find(marker, time_end);
    if (source == std::string_view::npos) return {};
    const std::size_t text = line.find("]: ", source);
    if (text == std::string_view::npos) return {};
    return std::string(line.substr(0, time_end)) + " " + std::string(line.substr(text + 3));
}

} // namespace

// Each match replaces the one before it, and journalctl prints the oldest entry first, so the
// newest match is returned; empty when there is none.
std::string last_journal_line(std::string_view ident, std::string_view directory) {
    const std::string text = journal_text(ident);
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string shown =
            time_and_message(std::string_view(text).substr(start, end - start), ident);
        // The time holds no space, so the first one parts it from the message. For an empty
        // `shown` the position means nothing, hence the emptiness test before its use.
        const std::size_t message = shown.find(' ');
        if (!shown.empty() &&
            names_directory(std::string_view(shown).substr(message + 1), directory))
            found = shown;
        // After a last line without a newline this is one past the size, which ends the loop too.
        start = end + 1;
    }
    return found;
}

} // namespace platform
