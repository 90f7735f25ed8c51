// The command interpreter on Linux: found and opened once, before the identity changes, checked
// on the opened file, and started by its descriptor in a session of its own, with nothing of
// this process's but the held directory's lock: the door's user may attach to it while it
// runs, so it must hold nothing of root's.
#include "platform/process/exec.h"

#include "platform/console/monitor.h"
#include "platform/trust/trust.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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
        if (found.fd >= 0) return take(found.real, found);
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
        // Taken first: looking up the user's name may change errno.
        const int error = errno;
        if (error == EACCES)
            return user_name(user) + " may not execute it (mode " + mode_text(file.st_mode) + ")";
        return "whether " + user_name(user) + " may execute it cannot be told (" +
               std::strerror(error) + ")";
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

// One command's output as it reaches standard output: at most relayed_output_limit bytes, and,
// run as root, with what the door's user may have put in it shown, not sent: a control byte
// other than LF and TAB as \xHH, a CR too unless LF follows it (a lone CR or a BS would let the
// text overwrite a line on root's terminal). A CR is held until the next byte tells which.
struct ShownOutput {
    bool escaping = false;           // started as root
    bool writing = true;             // standard output still takes bytes
    bool full = false;               // the limit is reached: everything from here on is left out
    bool held_cr = false;            // a CR whose next byte has not been read yet
    char last = '\n';                // the last byte shown
    std::size_t shown = 0;           // bytes written (or meant for standard output)
    unsigned long long left_out = 0; // the interpreter's bytes not shown
};

void append_escaped(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

bool passes_unescaped(unsigned char byte) {
    return (byte >= 0x20 && byte != 0x7F) || byte == '\n' || byte == '\t';
}

// `form` stands for `bytes` interpreter bytes; once one form does not fit, nothing more does,
// so the output is cut at one place and no escape is ever cut in two.
void add_shown(ShownOutput& output, std::string& out, std::string_view form, unsigned bytes) {
    if (!output.full && output.shown + form.size() <= relayed_output_limit) {
        out += form;
        output.shown += form.size();
        output.last = form.back();
        return;
    }
    output.full = true;
    output.left_out += bytes;
}

void add_held_cr(ShownOutput& output, std::string& out, bool line_end_follows) {
    output.held_cr = false;
    if (line_end_follows) return add_shown(output, out, "\r\n", 2);
    std::string escaped;
    append_escaped(escaped, '\r');
    add_shown(output, out, escaped, 1);
}

// What of `bytes` is shown now; a CR at the end stays held for the next read.
std::string shown_part(ShownOutput& output, std::string_view bytes) {
    if (output.full && !output.held_cr) {
        output.left_out += bytes.size();
        return {};
    }
    std::string out;
    if (!output.escaping) {
        const std::size_t taken = std::min(relayed_output_limit - output.shown, bytes.size());
        out.assign(bytes.substr(0, taken));
        output.shown += taken;
        if (taken > 0) output.last = out.back();
        if (taken < bytes.size()) {
            output.full = true;
            output.left_out += bytes.size() - taken;
        }
        return out;
    }
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (output.held_cr) {
            add_held_cr(output, out, byte == '\n');
            if (byte == '\n') continue;
        }
        if (byte == '\r') {
            output.held_cr = true;
        } else if (passes_unescaped(byte)) {
            add_shown(output, out, std::string_view(&c, 1), 1);
        } else {
            std::string escaped;
            append_escaped(escaped, byte);
            add_shown(output, out, escaped, 1);
        }
    }
    return out;
}

// The end of the output: a CR still held, then the count of what was left out, on a line of
// its own.
std::string shown_end(ShownOutput& output, std::string_view command_text) {
    std::string out;
    if (output.held_cr) add_held_cr(output, out, false);
    if (output.left_out == 0) return out;
    if (output.last != '\n') out += '\n';
    out += "[" + std::to_string(output.left_out) + " more bytes of the output of '" +
           std::string(command_text) + "' left out]\n";
    return out;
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

void show(ShownOutput& output, const std::string& bytes) {
    if (output.writing && !bytes.empty()) output.writing = write_out(bytes);
}

enum class Pipe { read, empty, closed };

// One read of what the pipe holds, passed on: one read, not all there is, so that a writer who
// never pauses (another process of the door's user holding the pipe) cannot keep this process
// from its deadline.
Pipe relay_once(int pipe_end, ShownOutput& output, std::size_t* got = nullptr) {
    char buffer[64 * 1024]; // a pipe's whole default capacity in one read
    for (;;) {
        const ssize_t n = ::read(pipe_end, buffer, sizeof buffer);
        if (n > 0) {
            show(output, shown_part(output, {buffer, static_cast<std::size_t>(n)}));
            if (got != nullptr) *got = static_cast<std::size_t>(n);
            return Pipe::read;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? Pipe::empty : Pipe::closed; // EAGAIN: open, nothing more now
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

// The status of a child that could not become the interpreter, as a shell's for a command it
// cannot run; the run reads why from `ChildPlan::error`, never from the status.
constexpr int not_started_status = 127;

struct ChildPlan {
    int program = -1;
    char** argv = nullptr;
    char** envp = nullptr;
    int input = -1;
    int output = -1;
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
        ::_exit(not_started_status);
    }
    if (::getppid() != plan.parent) ::_exit(not_started_status);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execveat(plan.program, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    // A script's interpreter reads it through /dev/fd/N, which a descriptor closed on exec
    // cannot give: that one descriptor stays open for it.
    if (errno == ENOENT && ::fcntl(plan.program, F_SETFD, 0) == 0)
        ::execveat(plan.program, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    plan.error = errno;
    ::_exit(not_started_status);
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
    ~Descriptors() {
        for (int fd : {pipe[0], pipe[1], process})
            if (fd >= 0) ::close(fd);
    }
    void close_child_side() {
        if (pipe[1] >= 0) ::close(pipe[1]);
        pipe[1] = -1;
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

// What the interpreter wrote before it ended: no more than the pipe holds, so that a child of
// its that still holds the pipe, or another process given it, writes to nobody and cannot hold
// the run up.
void relay_what_it_left(int pipe_end, ShownOutput& output) {
    const int capacity = ::fcntl(pipe_end, F_GETPIPE_SZ);
    std::size_t left = capacity > 0 ? static_cast<std::size_t>(capacity) : 64 * 1024;
    std::size_t got = 0;
    while (left > 0 && relay_once(pipe_end, output, &got) == Pipe::read)
        left -= std::min(left, got);
}

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline` for poll, rounded up so that a wait never ends before it.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count(), 1'000'000'000));
}

enum class End { ended, unseen, timed_out };

// Relays the interpreter's output until it has ended, until its end cannot be seen, or until
// the deadline: whatever it does (stopped, blocked, writing without end).
End relay_until_end(Descriptors& fds, ShownOutput& output, Clock::time_point deadline) {
    pollfd waits[2] = {{fds.pipe[0], POLLIN, 0}, {fds.process, POLLIN, 0}};
    for (;;) {
        const int wait = milliseconds_until(deadline);
        if (wait == 0) return End::timed_out;
        const int ready = ::poll(waits, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return End::unseen;
        }
        if ((waits[1].revents & POLLIN) != 0) break;
        if (waits[0].revents != 0 && relay_once(fds.pipe[0], output) == Pipe::closed)
            waits[0].fd = -1;
    }
    if (waits[0].fd >= 0) relay_what_it_left(fds.pipe[0], output);
    return End::ended;
}

// Past its time limit the interpreter's whole group goes, stopped or not (SIGKILL ends a
// stopped process too); the group is its own, as it leads a session of its own, and its id
// cannot be taken by another while the interpreter is not reaped.
void kill_group(pid_t child) {
    if (::kill(-child, SIGKILL) != 0) ::kill(child, SIGKILL);
}

// How long the end of a killed interpreter is waited for: only a process stuck inside the
// kernel (a disk that no longer answers) takes longer to die.
constexpr auto killed_end_wait = std::chrono::seconds(10);

// Whether the end came within the wait (then the interpreter can be reaped without blocking).
bool end_seen(int process, Clock::time_point deadline) {
    pollfd wait{process, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wait, 1, milliseconds_until(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

CommandRun run(int program, const std::string& interpreter, std::string_view command_text,
               std::chrono::milliseconds time_limit) {
    std::string argument0 = interpreter;
    std::string switch_c = "/C";
    std::string command(command_text);
    char* argv[] = {argument0.data(), switch_c.data(), command.data(), nullptr};
    std::vector<char*> environment = interpreter_environment();

    Descriptors fds;
    const int input = null_input();
    if (input < 0 || ::pipe2(fds.pipe, O_CLOEXEC) != 0) return not_started(errno);
    ::fcntl(fds.pipe[0], F_SETFL, O_NONBLOCK);

    ChildPlan plan{program, argv, environment.data(), input, fds.pipe[1], ::getpid(), 0};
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
    ShownOutput output;
    output.escaping = started_as_root;
    const End end = relay_until_end(fds, output, Clock::now() + time_limit);
    if (end == End::timed_out) kill_group(child);
    if (end == End::unseen) ::kill(child, SIGKILL); // not reaped yet: the id is still this child's
    show(output, shown_end(output, command_text));
    int status = 0;
    int waited = 0;
    if (end != End::timed_out || end_seen(fds.process, Clock::now() + killed_end_wait))
        while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
    monitor_forward_to(0);
    running_child = 0;
    if (end == End::timed_out) return {true, DosError::none, true};
    // Seen through its pidfd, its end is certain even if another wait took its status.
    if (end == End::unseen || (waited < 0 && errno != ECHILD)) return {true, DosError::other};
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
    if (why.empty()) return {opened.path, {}};
    return {{},
            opened.path + " cannot be run by " + running_user() + identity_words() + ": " + why};
}

// Only the interpreter opened and checked before the identity changed is ever started: a path
// opened now could be resolved by what the door's user planted since.
bool can_execute(const std::string& path) {
    return opened.fd >= 0 && path == opened.path && why_not_runnable().empty();
}

CommandRun execute_interpreter(const std::string& interpreter, std::string_view command_text,
                               std::chrono::milliseconds time_limit) {
    if (opened.fd < 0 || interpreter != opened.path) return not_started(ENOENT);
    return run(opened.fd, interpreter, command_text, time_limit);
}

} // namespace platform
