// The command interpreter on Linux: found and opened once, before the identity changes, checked
// on the opened file, and started by its descriptor in a session of its own, with nothing of
// this process's but the held directory's lock: the door's user may attach to it while it
// runs, so it must hold nothing of root's.
#include "platform/exec.h"

#include "platform/monitor.h"
#include "platform/posix/name_snapshot.h"
#include "platform/trust.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The interpreter of the run, found once at start-up (open_interpreter) as the user the program
// started as; every command starts this file by its descriptor.
struct OpenedInterpreter {
    bool tried = false;
    int fd = -1;          // O_PATH, close-on-exec
    std::string path;     // as found: argv[0] and the name in the lines
    std::string problem;  // when none could be opened: the whole line
    std::string folder;   // the folder it was opened in, links resolved
    bool ours = false;    // pelcmd, not COMSPEC's: it is handed the name snapshots
    struct stat file {};  // of the opened file
    struct stat place {}; // of its folder
};
OpenedInterpreter opened;
// Started as root: the interpreter gets a fixed list of the environment, and its control bytes
// are shown, not sent.
bool started_as_root = false;
// The interpreter running now, for the handlers that pass Ctrl+C, Ctrl+\ and Ctrl+Z on.
volatile sig_atomic_t running_child = 0;

// Empty when the running program cannot be found: then only the installed path counts, never
// the current directory.
std::string directory_of_running_program() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return {};
    const std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/'));
}

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string user_name(uid_t user) {
    const passwd* account = ::getpwuid(user);
    if (account != nullptr) return account->pw_name;
    return "uid " + std::to_string(user);
}

// ---- finding and opening ---------------------------------------------------------------------

struct Found {
    int fd = -1;
    int error = 0;    // errno of the step that failed
    std::string real; // the path with its links resolved
    std::string folder;
    struct stat file {};
    struct stat place {};
};

// The file is opened inside its folder, links resolved first: what is checked is the folder the
// file really sits in, and what is opened is a file of that folder, never a link.
Found open_in_its_folder(const std::string& path) {
    Found found;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        found.error = errno;
        return found;
    }
    found.real = resolved;
    std::free(resolved);
    const std::string& real = found.real;
    const std::size_t slash = real.rfind('/');
    found.folder = slash == 0 ? "/" : real.substr(0, slash);
    const int folder = ::open(found.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fstat(folder, &found.place) != 0) {
        found.error = errno;
        if (folder >= 0) ::close(folder);
        return found;
    }
    found.fd = ::openat(folder, real.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found.fd < 0 || ::fstat(found.fd, &found.file) != 0) {
        found.error = errno;
        if (found.fd >= 0) ::close(found.fd);
        found.fd = -1;
    }
    ::close(folder);
    return found;
}

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

void take(const std::string& path, const Found& found) {
    opened.fd = found.fd;
    opened.path = path;
    opened.folder = found.folder;
    opened.file = found.file;
    opened.place = found.place;
}

std::string cannot_open(const std::string& path, int error) {
    return path + " cannot be opened (" + std::strerror(error) + "); it is not run";
}

// COMSPEC as the environment holds it, if it does.
const char* comspec_value() {
    static constexpr char prefix[] = "COMSPEC=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, prefix, sizeof prefix - 1) == 0) return *entry + sizeof prefix - 1;
    return nullptr;
}

void open_comspec(const std::string& path) {
    // A relative path would be looked up in the directory the run works on.
    if (path.empty() || path.front() != '/') {
        opened.problem = "COMSPEC=" + path + " is not an absolute path; it is not run";
        return;
    }
    const Found found = open_in_its_folder(path);
    if (found.fd >= 0) return take(path, found);
    opened.problem = missing(found.error) ? path + ": no such file; it is not run"
                                          : cannot_open(path, found.error);
}

// Beside pelswap, in the libexec folder beside its bin folder, in the libexec folder compiled
// in: the first that is there is the interpreter, and its faults are told, never skipped.
void open_pelcmd() {
    const std::string here = directory_of_running_program();
    std::vector<std::string> candidates;
    if (!here.empty()) {
        candidates.push_back(here + "/pelcmd");
        const std::size_t parent = here.rfind('/');
        candidates.push_back(here.substr(0, parent) + "/" PELRIN_LIBEXEC_RELATIVE "/pelcmd");
    }
    candidates.push_back(PELRIN_LIBEXEC_DIR "/pelcmd");
    std::vector<std::string> folders;
    for (const std::string& candidate : candidates) {
        const Found found = open_in_its_folder(candidate);
        if (found.fd >= 0) {
            opened.ours = true;
            return take(found.real, found);
        }
        if (!missing(found.error)) {
            opened.problem = cannot_open(candidate, found.error);
            return;
        }
        const std::string folder = candidate.substr(0, candidate.rfind('/'));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    std::string looked;
    for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
    opened.problem = here.empty() ? "cannot tell where pelswap is installed (/proc/self/exe "
                                    "cannot be read), and pelcmd is not in " PELRIN_LIBEXEC_DIR
                                  : "pelcmd is in none of " + looked;
}

// Descriptors inherited from whoever started this process (a shell's, cron's) are root's when
// root runs it: from here on they close when an interpreter starts. What this process opens
// for the interpreter without O_CLOEXEC (the held directory's lock) still reaches it.
void keep_inherited_descriptors_from_interpreters() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit limit{};
    rlim_t last = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = limit.rlim_cur;
    for (int fd = 3; static_cast<rlim_t>(fd) < last && fd < 65536; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// ---- the checks on the opened file -----------------------------------------------------------

// Who besides the owner may write a file or folder of this mode.
std::string writers(mode_t mode) {
    if ((mode & S_IWOTH) != 0) return "others";
    if ((mode & S_IWGRP) != 0) return "its group";
    return {};
}

// Empty when the user this process runs as now may run the opened interpreter; else why not.
std::string why_not_runnable() {
    const struct stat& file = opened.file;
    if (!S_ISREG(file.st_mode)) return "it is not a plain file";
    const uid_t user = ::geteuid();
    if (file.st_uid != 0 && file.st_uid != user)
        return "it belongs to " + user_name(file.st_uid) + ", not to root" +
               (user == 0 ? "" : " or " + user_name(user));
    const std::string who = writers(file.st_mode);
    if (!who.empty()) return who + " may write it (mode " + mode_text(file.st_mode) + ")";
    const std::string folder_writers = writers(opened.place.st_mode);
    if ((opened.place.st_mode & S_ISVTX) == 0 && !folder_writers.empty())
        return "its folder " + opened.folder + " may be written by " + folder_writers + " (mode " +
               mode_text(opened.place.st_mode) + ") and is not sticky";
    // A question the system could not answer is no yes: the reason is the line.
    if (::faccessat(opened.fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
        if (errno == EACCES)
            return user_name(user) + " may not execute it (mode " + mode_text(file.st_mode) + ")";
        return "whether " + user_name(user) + " may execute it cannot be told (" +
               std::strerror(errno) + ")";
    }
    struct statvfs volume {};
    if (::fstatvfs(opened.fd, &volume) != 0)
        return "its file system cannot be looked at (" + std::string(std::strerror(errno)) + ")";
    if ((volume.f_flag & ST_NOEXEC) != 0) return "its file system is mounted noexec";
    return {};
}

// " (the owner of DIR)" when root has become the directory's owner.
std::string identity_words() {
    if (!started_as_root || ::geteuid() == 0) return {};
    return " (the owner of " + current_directory_path() + ")";
}

// ---- the environment and the output ----------------------------------------------------------

bool kept_for_interpreter(std::string_view entry) {
    static constexpr std::string_view kept[] = {
        "PATH=", "TZ=", "LANG=", "TERM=", "COMSPEC=", "COPYCMD=", "LC_"};
    for (std::string_view name : kept)
        if (entry.starts_with(name)) return entry.find('=') != std::string_view::npos;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitized suite finds the interpreter's reports where these options send them.
    for (std::string_view name : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="})
        if (entry.starts_with(name)) return true;
#endif
#endif
    return false;
}

std::vector<char*> interpreter_environment() {
    std::vector<char*> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!started_as_root || kept_for_interpreter(*entry)) entries.push_back(*entry);
    entries.push_back(nullptr);
    return entries;
}

// Run as root, the interpreter's output may carry what the door's user put in a name: a
// control byte other than CR, LF, TAB and BS is shown as \xHH, never sent to root's terminal.
std::string shown_output(std::string_view bytes) {
    if (!started_as_root) return std::string(bytes);
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7F) || byte == '\r' || byte == '\n' || byte == '\t' ||
            byte == '\b') {
            shown += c;
            continue;
        }
        static constexpr char digits[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 0x0F];
    }
    return shown;
}

// Standard output that refuses (a reader gone) takes nothing more this command; the
// interpreter's output is still read, so that it never waits on a full pipe.
bool write_out(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Passes on what the pipe holds now; false once the interpreter's side is closed.
bool relay(int pipe_end, bool& writing) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_end, buffer, sizeof buffer);
        if (n > 0) {
            if (writing) writing = write_out(shown_output({buffer, static_cast<std::size_t>(n)}));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0; // EAGAIN: open, nothing more now; 0: closed
    }
}

// ---- the signals while a command runs --------------------------------------------------------

// The interpreter leads a process group of its own: what the terminal sends reaches it and
// the programs it started, as it did when they shared this process's group.
void pass_on(int number) {
    const int saved = errno;
    if (running_child > 0) ::kill(-static_cast<pid_t>(running_child), number);
    errno = saved;
}

// Ctrl+Z stops the interpreter's group here, with this process, and continues it with it.
void stop_with_command(int) {
    const int saved = errno;
    const auto group = -static_cast<pid_t>(running_child);
    if (group < 0) ::kill(group, SIGSTOP);
    ::kill(::getpid(), SIGSTOP);
    if (group < 0) ::kill(group, SIGCONT);
    errno = saved;
}

// While the interpreter runs, Ctrl+C and Ctrl+\ belong to it, and Ctrl+Z stops the whole job.
struct CommandSignals {
    struct sigaction saved_int {
    }, saved_quit{}, saved_tstp{};
    CommandSignals() {
        struct sigaction forward {
        }, stop{};
        forward.sa_handler = pass_on;
        forward.sa_flags = SA_RESTART;
        sigemptyset(&forward.sa_mask);
        stop.sa_handler = stop_with_command;
        stop.sa_flags = SA_RESTART;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGINT, &forward, &saved_int);
        sigaction(SIGQUIT, &forward, &saved_quit);
        sigaction(SIGTSTP, &stop, &saved_tstp);
    }
    ~CommandSignals() {
        sigaction(SIGINT, &saved_int, nullptr);
        sigaction(SIGQUIT, &saved_quit, nullptr);
        sigaction(SIGTSTP, &saved_tstp, nullptr);
    }
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;
};

// The signals this process handles or ignores; the rest are at their defaults already.
constexpr int changed_signals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTERM,
                                   SIGHUP, SIGUSR1, SIGCONT, SIGPIPE};

// ---- the start -------------------------------------------------------------------------------

struct ChildPlan {
    int program = -1;
    char** argv = nullptr;
    char** envp = nullptr;
    int input = -1;
    int output = -1;
    int names = -1; // the name snapshot, or -1
    pid_t parent = 0;
    int error = 0; // written by the child when it could not start the interpreter
};

// Runs on a stack of its own in this process's memory, until the exec: system calls only.
__attribute__((no_sanitize("address", "undefined"))) int start_child(void* data) {
    ChildPlan& plan = *static_cast<ChildPlan*>(data);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (const int number : changed_signals) ::sigaction(number, &fallback, nullptr);
    // Its own session: no controlling terminal for it or for any child it makes, so nothing
    // can be pushed into root's terminal; killed when this process dies, as it was with it
    // in one process group.
    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::dup2(plan.input, 0) < 0 ||
        ::dup2(plan.output, 1) < 0 || ::dup2(plan.output, 2) < 0) {
        plan.error = errno;
        ::_exit(127);
    }
    if (::getppid() != plan.parent) ::_exit(127);
    // Where it cannot be put, the interpreter lists the directory itself.
    if (plan.names == posix::name_snapshot_descriptor)
        ::fcntl(plan.names, F_SETFD, 0);
    else if (plan.names >= 0)
        ::dup2(plan.names, posix::name_snapshot_descriptor);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execveat(plan.program, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    // A script's interpreter reads it through /dev/fd/N, which a descriptor closed on exec
    // cannot give: that one descriptor stays open for it.
    if (errno == ENOENT && ::fcntl(plan.program, F_SETFD, 0) == 0)
        ::execveat(plan.program, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    plan.error = errno;
    ::_exit(127);
}

CommandRun not_started(int error) {
    return {false,
            (error == ENOMEM || error == EAGAIN) ? DosError::out_of_memory : DosError::other};
}

// Every interpreter's standard input, opened once a run.
int null_input() {
    static int input = -1;
    if (input < 0) input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return input;
}

struct Descriptors {
    int pipe[2] = {-1, -1};
    int process = -1; // the pidfd
    int names = -1;   // the name snapshot
    ~Descriptors() {
        for (int fd : {pipe[0], pipe[1], process, names})
            if (fd >= 0) ::close(fd);
    }
    void close_child_side() {
        for (int* fd : {&pipe[1], &names}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
};

// The child's stack until its exec: one at a time, as this process waits for each exec.
alignas(64) unsigned char child_stack[64 * 1024];

// Clones with the memory shared until the exec (no copy of this process's pages), with every
// signal blocked so that no handler of ours runs on the child's side.
pid_t clone_child(ChildPlan& plan, int& pidfd) {
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::clone(start_child, child_stack + sizeof child_stack,
                                CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
    if (child < 0) plan.error = errno;
    if (child > 0) running_child = child;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return child;
}

// Relays the interpreter's output until it has ended; false when its end could not be seen.
bool relay_until_end(Descriptors& fds) {
    bool writing = true;
    pollfd waits[2] = {{fds.pipe[0], POLLIN, 0}, {fds.process, POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waits[0].revents != 0 && !relay(fds.pipe[0], writing)) waits[0].fd = -1;
        if ((waits[1].revents & POLLIN) != 0) break;
    }
    // What it wrote before it ended; a child of its that still holds the pipe writes to nobody.
    if (waits[0].fd >= 0) relay(fds.pipe[0], writing);
    return true;
}

// The snapshot for pelcmd, unless what sits at its descriptor is one this process hands every
// interpreter (the held directory's lock): that is never displaced.
int snapshot_for_child(const NameSnapshot* names) {
    if (names == nullptr || !names->taken) return -1;
    const int flags = ::fcntl(posix::name_snapshot_descriptor, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) return -1;
    return posix::sealed_name_snapshot(*names);
}

CommandRun run(int program, const std::string& interpreter, std::string_view command_text,
               const NameSnapshot* names) {
    std::string argument0 = interpreter;
    std::string switch_c = "/C";
    std::string command(command_text);
    char* argv[] = {argument0.data(), switch_c.data(), command.data(), nullptr};
    std::vector<char*> environment = interpreter_environment();

    Descriptors fds;
    const int input = null_input();
    if (input < 0 || ::pipe2(fds.pipe, O_CLOEXEC) != 0) return not_started(errno);
    ::fcntl(fds.pipe[0], F_SETFL, O_NONBLOCK);
    fds.names = snapshot_for_child(names);

    ChildPlan plan{program, argv, environment.data(), input, fds.pipe[1], fds.names, ::getpid(), 0};
    CommandSignals during_command;
    const pid_t child = clone_child(plan, fds.process);
    fds.close_child_side();
    if (child < 0) return not_started(plan.error);
    if (plan.error != 0) {
        running_child = 0;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return not_started(plan.error);
    }

    // SIGTERM and SIGHUP sent to this process end the command too; the run ends at its next step.
    monitor_forward_to(child);
    const bool ended = relay_until_end(fds);
    if (!ended) ::kill(child, SIGKILL); // not reaped yet: the id is still this child's
    int status = 0;
    int waited = 0;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    monitor_forward_to(0);
    running_child = 0;
    // Seen through its pidfd, its end is certain even if another wait took its status.
    if (!ended || (waited < 0 && errno != ECHILD)) return {true, DosError::other};
    return {true, DosError::none};
}

} // namespace

void open_interpreter() {
    if (opened.tried) return;
    opened.tried = true;
    started_as_root = ::geteuid() == 0;
    keep_inherited_descriptors_from_interpreters();
    // An ignored SIGCHLD inherited from the parent would have the kernel reap the interpreter
    // before its end is waited for.
    ::signal(SIGCHLD, SIG_DFL);
    if (const char* comspec = comspec_value())
        open_comspec(comspec);
    else
        open_pelcmd();
}

Interpreter find_interpreter() {
    open_interpreter();
    if (opened.fd < 0) return {{}, opened.problem};
    const std::string why = why_not_runnable();
    if (why.empty()) return {opened.path, {}, opened.ours};
    return {{},
            opened.path + " cannot be run by " + running_user() + identity_words() + ": " + why};
}

// Only the interpreter opened and checked before the identity changed is ever started: a path
// opened now could be resolved by what the door's user planted since.
bool can_execute(const std::string& path) {
    return opened.fd >= 0 && path == opened.path && why_not_runnable().empty();
}

CommandRun execute_interpreter(const std::string& interpreter, std::string_view command_text,
                               const NameSnapshot* names) {
    if (opened.fd < 0 || interpreter != opened.path) return not_started(ENOENT);
    return run(opened.fd, interpreter, command_text, opened.ours ? names : nullptr);
}

} // namespace platform
