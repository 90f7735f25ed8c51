// The journal read back through libsystemd's sd-journal, for pelswap --check. Anyone may send a
// line under pelswap's name to /dev/log, so a line counts only by the fields journald sets
// itself from the sender's credentials and its /proc entry (_UID, _EXE, _COMM), never by what
// the sender wrote. The library is opened when the check first reads: a nightly run never maps
// it (nor the five libraries it needs).
#include "platform/trust/file_facts.h"
#include "platform/trust/trust.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr auto reading_time = std::chrono::seconds(3);
// The kernel keeps a process's name in 16 bytes, its end included.
constexpr std::size_t longest_process_name = 15;
constexpr const char* journal_folders[] = {"/run/log/journal", "/var/log/journal"};

// sd-journal's calls, looked up when the check first reads the journal.
struct JournalCalls {
    decltype(&::sd_journal_open) open = nullptr;
    decltype(&::sd_journal_close) close = nullptr;
    decltype(&::sd_journal_has_runtime_files) has_runtime_files = nullptr;
    decltype(&::sd_journal_has_persistent_files) has_persistent_files = nullptr;
    decltype(&::sd_journal_add_match) add_match = nullptr;
    decltype(&::sd_journal_seek_tail) seek_tail = nullptr;
    decltype(&::sd_journal_previous) previous = nullptr;
    decltype(&::sd_journal_get_data) get_data = nullptr;
    decltype(&::sd_journal_get_realtime_usec) realtime = nullptr;
    std::string missing; // why the library cannot be used, in words
};

template <typename Pointer>
void bind_call(void* library, const char* name, Pointer& into, std::string& missing) {
    void* address = ::dlsym(library, name);
    static_assert(sizeof address == sizeof into);
    if (address == nullptr) {
        if (missing.empty()) missing = std::string(PELRIN_SYSTEMD_SONAME) + " has no " + name;
        return;
    }
    std::memcpy(&into, &address, sizeof into);
}

const JournalCalls& journal_calls() {
    static const JournalCalls calls = [] {
        JournalCalls found;
        void* library = ::dlopen(PELRIN_SYSTEMD_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            found.missing = why != nullptr ? why : PELRIN_SYSTEMD_SONAME " cannot be loaded";
            return found;
        }
        bind_call(library, "sd_journal_open", found.open, found.missing);
        bind_call(library, "sd_journal_close", found.close, found.missing);
        bind_call(library, "sd_journal_has_runtime_files", found.has_runtime_files, found.missing);
        bind_call(library, "sd_journal_has_persistent_files", found.has_persistent_files,
                  found.missing);
        bind_call(library, "sd_journal_add_match", found.add_match, found.missing);
        bind_call(library, "sd_journal_seek_tail", found.seek_tail, found.missing);
        bind_call(library, "sd_journal_previous", found.previous, found.missing);
        bind_call(library, "sd_journal_get_data", found.get_data, found.missing);
        bind_call(library, "sd_journal_get_realtime_usec", found.realtime, found.missing);
        return found;
    }();
    return calls;
}

// Who may have written a run's line: root, or the directory's owner (a run as root becomes
// the owner of a directory another user owns), from this program.
struct Sender {
    std::vector<std::string> users = {"0"};
    std::string program; // this program's file as /proc names it; empty when unknown
    std::string name;    // its process name as the kernel keeps it; empty when unknown
};

std::string own_program() {
    std::vector<char> path(4096);
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
        if (got < 0) return {};
        if (static_cast<std::size_t>(got) < path.size())
            return std::string(path.data(), static_cast<std::size_t>(got));
        if (path.size() >= 65536) return {};
        path.resize(path.size() * 2);
    }
}

Sender trusted_sender() {
    Sender sender;
    const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0) {
        struct stat directory {};
        if (::fstat(here, &directory) == 0 && directory.st_uid != 0)
            sender.users.push_back(std::to_string(directory.st_uid));
        ::close(here);
    }
    sender.program = own_program();
    if (!sender.program.empty())
        sender.name = sender.program.substr(sender.program.rfind('/') + 1, longest_process_name);
    return sender;
}

// The value of `field` in the journal's current entry; none when the entry has no such field.
std::optional<std::string> field_value(const JournalCalls& calls, sd_journal* journal,
                                       const std::string& field) {
    const void* data = nullptr;
    std::size_t length = 0;
    if (calls.get_data(journal, field.c_str(), &data, &length) < 0) return std::nullopt;
    const std::string_view text(static_cast<const char*>(data), length);
    if (text.size() <= field.size() || text[field.size()] != '=') return std::nullopt;
    return std::string(text.substr(field.size() + 1));
}

// Whether the journal's current entry was sent by this program, as far as journald could
// tell: it reads _EXE and _COMM from the sender's /proc entry when the line arrives, and a run
// that ends right after its line has often left its program by then (a process that has ended
// keeps its name until its parent collects it) or is gone altogether.
enum class Origin { this_program, other_program, untraced };
Origin origin(const JournalCalls& calls, sd_journal* journal, const Sender& sender) {
    if (const auto program = field_value(calls, journal, "_EXE"))
        return !sender.program.empty() && *program == sender.program ? Origin::this_program
                                                                     : Origin::other_program;
    if (const auto name = field_value(calls, journal, "_COMM"))
        return !sender.name.empty() && *name == sender.name ? Origin::this_program
                                                            : Origin::other_program;
    return Origin::untraced;
}

// A run's place is what follows the first " in " of its line: the words before it are the
// program's own (file names, a status, a failure's name), while the path and a failure's
// detail after it may hold anything, " in " included.
bool names_directory(std::string_view message, std::string_view directory) {
    const std::size_t at = message.find(" in ");
    if (at == std::string_view::npos) return false;
    const std::string_view place = message.substr(at + 4);
    if (!place.starts_with(directory)) return false;
    const std::string_view after = place.substr(directory.size());
    return after.empty() || after.starts_with(": ");
}

// "2026-12-25T04:12:03+0000", in the caller's time zone.
std::string local_time_text(std::uint64_t microseconds) {
    const auto seconds = static_cast<std::time_t>(microseconds / 1'000'000);
    std::tm local{};
    ::tzset();
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(text, length);
}

// Whether anything below a journal folder refuses this process (`depth` levels: the machine's
// folders, then their files).
bool refuses_below(int folder, int depth) {
    const int listed = ::dup(folder);
    if (listed < 0) return false;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return false;
    }
    bool refused = false;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const int opened =
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) {
            refused = errno == EACCES || errno == EPERM;
        } else {
            struct stat found {};
            refused = depth > 1 && ::fstat(opened, &found) == 0 && S_ISDIR(found.st_mode) &&
                      refuses_below(opened, depth - 1);
            ::close(opened);
        }
        if (refused) break;
    }
    ::closedir(entries);
    return refused;
}

// Why no journal file could be opened, in words: one refused this process, or there is none.
std::string no_journal_words() {
    for (const char* path : journal_folders) {
        const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool refused = folder < 0 && (errno == EACCES || errno == EPERM);
        if (folder >= 0) {
            refused = refuses_below(folder, 2);
            ::close(folder);
        }
        if (refused) return "the journal's files cannot be read by " + running_user();
    }
    return "no journal files here";
}

// The journal's last line from the sender under `ident` that names `directory`. Only root can
// send a line journald marks as root's, so root's untraced lines count; the owner's do not, since
// the owner can send one at will, but the newest one later than the line found is noted.
LastRun last_line_from(const JournalCalls& calls, sd_journal* journal, std::string_view ident,
                       std::string_view directory, const Sender& sender) {
    LastRun found;
    const std::string identifier = "SYSLOG_IDENTIFIER=" + std::string(ident);
    if (calls.add_match(journal, identifier.data(), identifier.size()) < 0) return found;
    for (const std::string& user : sender.users) {
        const std::string match = "_UID=" + user;
        if (calls.add_match(journal, match.data(), match.size()) < 0) return found;
    }
    if (calls.seek_tail(journal) < 0) return found;
    const auto deadline = std::chrono::steady_clock::now() + reading_time;
    while (calls.previous(journal) > 0 && std::chrono::steady_clock::now() < deadline) {
        const Origin from = origin(calls, journal, sender);
        if (from == Origin::other_program) continue;
        const auto message = field_value(calls, journal, "MESSAGE");
        if (!message || !names_directory(*message, directory)) continue;
        std::uint64_t written = 0;
        const std::string time =
            calls.realtime(journal, &written) < 0 ? std::string() : local_time_text(written);
        if (from == Origin::untraced && field_value(calls, journal, "_UID") != "0") {
            if (found.untraced.empty()) found.untraced = time.empty() ? "?" : time;
            continue;
        }
        found.line = time.empty() ? *message : time + " " + *message;
        return found;
    }
    return found;
}

LastRun without_journal(std::string words) {
    LastRun none;
    none.no_journal = std::move(words);
    return none;
}

} // namespace

LastRun last_journal_line(std::string_view ident, std::string_view directory) {
    const JournalCalls& calls = journal_calls();
    if (!calls.missing.empty()) return without_journal(calls.missing);
    const Sender sender = trusted_sender();
    sd_journal* journal = nullptr;
    // Every local journal file: a door owner's lines may be in the owner's own file.
    const int opened = calls.open(&journal, SD_JOURNAL_LOCAL_ONLY);
    if (opened < 0)
        return without_journal("the journal cannot be opened (" +
                               std::string(std::strerror(-opened)) + ")");
    LastRun found;
    if (calls.has_runtime_files(journal) <= 0 && calls.has_persistent_files(journal) <= 0)
        found.no_journal = no_journal_words();
    else
        found = last_line_from(calls, journal, ident, directory, sender);
    calls.close(journal);
    return found;
}

} // namespace platform
