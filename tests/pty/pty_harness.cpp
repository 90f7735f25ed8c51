/*
 * Runs a program on a pseudo-terminal so that a test can type to it, look at the screen it draws
 * and learn how it ended. There is no thread behind it: output is read only while a call such as
 * send or one of the waits loops over pump, which does the polling. Output goes through
 * read_output and show to screen_, while keys from the test and answers to terminal queries share
 * pending_input_, which flush_input writes to the pty. hung_up_ (the terminal is closed) and
 * status_ (the program is reaped) are separate facts, and either can come first.
 */
#include "tests/pty/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace pelrin::pty {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk = 65536;
// Bounds one pump, so a program that floods the terminal cannot hold a wait past its deadline.
constexpr int reads_per_pump = 16;
// How long a UTF-8 character cut at the end of the output waits for its remaining bytes.
constexpr Milliseconds utf8_patience{50};
// With no pidfd, a wait on a program that has closed its terminal polls waitpid this often.
constexpr Milliseconds reap_interval{10};
// What a program that has exited may still have in the pty when a grandchild keeps it open.
constexpr Milliseconds drain_quiet{100};

// Takes the reason from errno, so it belongs directly after the failed call; start sets errno by
// hand to report the child's error through it.
[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "pty harness: " + what);
}

// Rounds up: 300 microseconds left give 1 ms, where 0 would make the callers' loops spin until the
// deadline. Time already past gives 0, and the cap keeps the value within an int.
int poll_timeout(Clock::duration left) {
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<Milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 1'000'000));
}

// Adds to the flags already there, which a plain set would drop. The get/set pair selects
// descriptor flags (F_GETFD) or file status flags (F_GETFL).
void set_flag(int fd, int get, int set, int flag) {
    int flags = fcntl(fd, get);
    if (flags < 0 || fcntl(fd, set, flags | flag) < 0) throw_errno("fcntl");
}

// Used in the constructor's initializer list, so an empty argv throws before the screen is built
// or anything is forked, and start can rely on argv[0].
const Options& with_argv(const Options& options) {
    if (options.argv.empty()) throw std::invalid_argument("pty harness: argv is empty");
    return options;
}

// Later steps win: the inherited entries, the fixed removals, term and locale, unset_env, then
// set_env. A name in both of the last two therefore ends up set.
std::vector<std::string> child_environment(const Options& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    // The '=' must follow the name directly, so removing TERM leaves TERMINFO=x alone.
    auto unset = [&env](const std::string& name) {
        std::erase_if(env, [&name](const std::string& entry) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                   entry[name.size()] == '=';
        });
    };
    // Removes the old entry first, so that a name does not appear twice with two values.
    auto set = [&](const std::string& name, const std::string& value) {
        unset(name);
        env.push_back(name + "=" + value);
    };
    // Curses programs prefer these two to the window size, so inherited values would hide the size
    // given to the pty.
    unset("COLUMNS");
    unset("LINES");
    // The palette follows these; a test names them where it means them.
    unset("COLORTERM");
    unset("PELRIN_PALETTE");
    if (!options.term.empty()) set("TERM", options.term);
    if (!options.locale.empty()) set("LC_ALL", options.locale);
    for (const auto& name : options.unset_env) unset(name);
    for (const auto& [name, value] : options.set_env) set(name, value);
    return env;
}

// The pointers lead into the strings themselves, so the vector must outlive them unchanged. The
// null at the end is what execve stops at.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// An empty path gives -1, which exec_child takes as "leave the pty there". The mode matters only
// when O_CREAT makes the file.
int open_redirect(const std::string& path, int flags) {
    if (path.empty()) return -1;
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("open " + path);
    return fd;
}

// Closes every descriptor from first on but keep, in two ranges: with 3 and 7 it closes 3 to 6,
// then 8 and up. With keep equal to first the lower range is empty and is skipped.
void close_from(int first, int keep) {
    if (keep > first) close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(std::max(first, keep + 1)), ~0U, 0);
}

// Runs in the forked child: only async-signal-safe calls on data prepared before the fork.
[[noreturn]] void exec_child(int slave, int stdin_fd, int stdout_fd, const char* cwd,
                             char* const* argv, char* const* envp, int error_fd) {
    // login_tty: a new session, the pty its controlling terminal, the pty on fds 0-2.
    if (login_tty(slave) < 0) {
        // Saved before write can change it; start reads these bytes as the reason of the failure.
        int e = errno;
        (void)!write(error_fd, &e, sizeof e);
        // Not exit, which would run the parent's exit handlers and flush its copied stdio buffers
        // a second time.
        _exit(127);
    }
    // Must follow login_tty, which puts the pty on 0-2 and would undo the redirections. Standard
    // error stays on the pty.
    if (stdin_fd >= 0) dup2(stdin_fd, STDIN_FILENO);
    if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
    close_from(3, error_fd); // error_fd is close-on-exec
    // The program starts as from a shell: signals at their defaults, none blocked.
    struct sigaction by_default {};
    // exec resets caught signals by itself, but ignored ones stay ignored, as does the signal mask
    // set below.
    by_default.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM})
        sigaction(sig, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve does not search PATH, and a relative argv[0] is resolved after the chdir. A failed
    // chdir is reported the same way as a failed execve.
    if (cwd[0] == '\0' || chdir(cwd) == 0) execve(argv[0], argv, envp);
    int e = errno;
    (void)!write(error_fd, &e, sizeof e);
    _exit(127);
}

} // namespace

Terminal::Terminal(const Options& options)
    : screen_(with_argv(options).columns, options.lines, options.cp437_terminal),
      answers_(options.answers) {
    // A constructor that throws gets no destructor call, so the master has to be closed here.
    try {
        start(options);
    } catch (...) {
        if (master_ >= 0) close(master_);
        throw;
    }
}

Terminal::~Terminal() {
    kill_and_reap();
    if (pidfd_ >= 0) close(pidfd_);
    if (master_ >= 0) close(master_);
}

// Everything the child needs is built before the fork, since allocating memory in the child is not
// async-signal-safe.
void Terminal::start(const Options& options) {
    std::vector<std::string> argv_strings = options.argv;
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    winsize size{};
    // The size told to the program may differ from that of the emulated screen; 0 means the same.
    size.ws_col = static_cast<unsigned short>(
        options.reported_columns != 0 ? options.reported_columns : screen_.columns());
    size.ws_row = static_cast<unsigned short>(options.reported_lines != 0 ? options.reported_lines
                                                                          : screen_.lines());
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) throw_errno("openpty");
    set_flag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
    set_flag(slave, F_GETFD, F_SETFD, FD_CLOEXEC);
    // Read before the fork, so the program cannot have changed the mode yet.
    if (tcgetattr(slave, &initial_mode_) < 0) throw_errno("tcgetattr");

    int stdin_fd = -1;
    int stdout_fd = -1;
    int error_pipe[2] = {-1, -1};
    // The parent must let go of these after the fork. Its copy of the pipe's write end would keep
    // the read below from ever seeing end of file, and its copy of the slave would keep the master
    // from ever reporting a hang-up.
    auto close_parent_ends = [&] {
        for (int fd : {slave, stdin_fd, stdout_fd, error_pipe[1]})
            if (fd >= 0) close(fd);
    };
    try {
        stdin_fd = open_redirect(options.stdin_file, O_RDONLY);
        stdout_fd = open_redirect(options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC);
        if (pipe2(error_pipe, O_CLOEXEC) < 0) throw_errno("pipe2");
        pid_ = fork();
        if (pid_ < 0) throw_errno("fork");
    } catch (...) {
        close_parent_ends();
        if (error_pipe[0] >= 0) close(error_pipe[0]);
        throw;
    }
    if (pid_ == 0)
        exec_child(slave, stdin_fd, stdout_fd, options.cwd.c_str(), argv.data(), envp.data(),
                   error_pipe[1]);
    close_parent_ends();

    // The pipe closes on a successful exec, or brings the errno of the step that failed.
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(error_pipe[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(error_pipe[0]);
    // The child is already on its way out, so a blocking reap is short. errno is set after it
    // because waitpid may change it.
    if (got > 0) {
        reap(true);
        errno = child_errno;
        throw_errno("cannot start " + options.argv[0]);
    }

    // Lets read_output read until nothing is left and flush_input stop at a full pty, instead of
    // blocking. The slave is a separate open file, so the program's own reads still block.
    set_flag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
    // -1 on old kernels: wait_exit then polls waitpid. (glibc's pidfd_open lacks C linkage in C++.)
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ >= 0) set_flag(pidfd_, F_GETFD, F_SETFD, FD_CLOEXEC);
}

// Returns once the pty has taken all the bytes, which does not mean the program has read them.
// Waiting through pump also reads output, so a program stuck on a full terminal can go on to its
// input.
void Terminal::send(std::string_view bytes) {
    if (hung_up())
        throw std::runtime_error("pty harness: send after the program closed its terminal");
    pending_input_.append(bytes);
    const auto deadline = Clock::now() + default_timeout;
    for (;;) {
        flush_input();
        if (pending_input_.empty()) return;
        if (hung_up())
            throw std::runtime_error("pty harness: the program closed its terminal unread");
        const auto now = Clock::now();
        if (now >= deadline)
            throw std::runtime_error("pty harness: the program does not read its input");
        pump(std::chrono::ceil<Milliseconds>(deadline - now));
    }
}

// The negative pid addresses the process group; login_tty made the child leader of a new one.
// After the reap the pid may belong to another process, hence the check.
void Terminal::send_signal(int signal) {
    if (status_) throw std::runtime_error("pty harness: signal to a program that has ended");
    if (kill(-pid_, signal) < 0) throw_errno("kill");
}

// The condition is tested before the hang-up and the deadline, so text that came with the
// program's last output still counts. A timeout of 0 tests once and reads nothing.
bool Terminal::wait_for(const std::function<bool(const Terminal&)>& done, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(*this)) return true;
        if (hung_up()) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        pump(std::chrono::ceil<Milliseconds>(deadline - now));
    }
}

bool Terminal::wait_for_text(std::string_view text, Milliseconds timeout) {
    return wait_for([text](const Terminal& term) { return term.contains(text); }, timeout);
}

// True when the terminal was quiet long enough or is closed, false at the limit. With quiet 100
// ms, limit 250 ms and output at 80 and 160, the last wait is cut to 90 ms and the result is
// false.
bool Terminal::pump_until_quiet(Milliseconds quiet, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto last_output = Clock::now();
    for (;;) {
        if (hung_up()) return true;
        const auto now = Clock::now();
        if (now - last_output >= quiet) return true;
        if (now >= deadline) return false;
        const auto wait = std::min(last_output + quiet, deadline) - now;
        if (pump(std::chrono::ceil<Milliseconds>(wait))) last_output = Clock::now();
    }
}

// A closed terminal does not end this wait, because a program can close it and run on.
std::optional<ExitStatus> Terminal::wait_exit(Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!status_) reap(false);
        const auto now = Clock::now();
        if (status_) {
            const auto left = std::chrono::ceil<Milliseconds>(deadline - now);
            // Collects the last output before returning. It gets at least drain_quiet, so the call
            // can end slightly after its timeout.
            pump_until_quiet(drain_quiet, std::max(left, drain_quiet));
            return status_;
        }
        if (now >= deadline) return std::nullopt;
        auto wait = std::chrono::ceil<Milliseconds>(deadline - now);
        // Without a pidfd nothing wakes poll when the program ends.
        if (pidfd_ < 0) wait = std::min(wait, reap_interval);
        pump(wait);
    }
}

// One round of waiting; true only if output was read. It may return early, so callers loop and
// look at the clock again. POLLOUT is asked for only with input pending, as a terminal with room
// would otherwise end each poll at once.
bool Terminal::pump(Milliseconds timeout) {
    pollfd fds[2];
    nfds_t count = 0;
    int master_index = -1;
    int pid_index = -1;
    if (!hung_up()) {
        master_index = static_cast<int>(count);
        fds[count++] = {master_,
                        static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
    }
    // A pidfd stays readable after the exit, so it is left out once the status is known.
    if (pidfd_ >= 0 && !status_) {
        pid_index = static_cast<int>(count);
        fds[count++] = {pidfd_, POLLIN, 0};
    }
    if (count == 0) {
        // Only a child without a pidfd, its terminal closed, is left to wait for: wait_exit's
        // interval passes here, then it asks waitpid again.
        if (!status_) poll(nullptr, 0, poll_timeout(timeout));
        return false;
    }
    if (screen_.holding()) timeout = std::min(timeout, utf8_patience);
    int ready = poll(fds, count, poll_timeout(timeout));
    if (ready < 0) {
        if (errno == EINTR) return false;
        throw_errno("poll");
    }
    if (ready == 0 && screen_.holding()) {
        screen_.release(); // the rest did not come in time
        pending_input_ += screen_.take_answers();
    }
    bool got = false;
    if (master_index >= 0) {
        const short revents = fds[master_index].revents;
        // A hang-up also goes through read_output, which first takes what is still buffered and
        // then meets the error that sets hung_up_.
        if (revents & (POLLIN | POLLHUP | POLLERR)) got = read_output();
        if (revents & POLLOUT) flush_input();
    }
    if (pid_index >= 0 && fds[pid_index].revents != 0) reap(false);
    return got;
}

// Takes at most 16 reads of 65536 bytes, 1 MiB, per call. The raw bytes are kept in output_
// besides being shown, and the result is true even if the hang-up follows in the same call.
bool Terminal::read_output() {
    char buffer[read_chunk];
    bool got = false;
    for (int i = 0; i < reads_per_pump; ++i) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            const auto size = static_cast<std::size_t>(n);
            output_.append(buffer, size);
            show(std::string_view(buffer, size));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        hung_up_ = true; // EIO (or end of file): no process holds the terminal any more
        screen_.release();
        break;
    }
    pending_input_ += screen_.take_answers();
    flush_input(); // the answers libvterm gave to what it just read
    return got;
}

// Splits the output at the earliest query listed in answers_; on a tie the first listed wins. With
// the pair "?" and "!", "ab?cd" feeds "ab", queues "!" and feeds "cd": the screen never sees the
// query, so it cannot answer it too.
void Terminal::show(std::string_view bytes) {
    for (;;) {
        std::size_t first = std::string_view::npos;
        const std::pair<std::string, std::string>* answered = nullptr;
        for (const auto& answer : answers_) {
            const std::size_t at = bytes.find(answer.first);
            if (at < first) {
                first = at;
                answered = &answer;
            }
        }
        if (answered == nullptr) {
            screen_.feed(bytes);
            return;
        }
        screen_.feed(bytes.substr(0, first));
        // Taken before the listed answer is added, so replies go out in the order of their
        // queries.
        pending_input_ += screen_.take_answers();
        pending_input_ += answered->second;
        bytes.remove_prefix(first + answered->first.size());
    }
}

// A write may take only part of the input; the rest stays queued, and after EAGAIN a later pump
// goes on when poll reports room.
void Terminal::flush_input() {
    while (!pending_input_.empty() && !hung_up()) {
        ssize_t n = write(master_, pending_input_.data(), pending_input_.size());
        if (n > 0) {
            pending_input_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            hung_up_ = true;
        }
    }
    if (hung_up()) pending_input_.clear(); // nobody is left to read it
}

// True once the status is known. The check at the top is needed because a second waitpid on a
// reaped child fails and would throw. Without WUNTRACED a stopped program counts as running.
bool Terminal::reap(bool block) {
    if (status_) return true;
    int raw = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw_errno("waitpid");
    if (got == 0) return false;
    ExitStatus status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    status_ = status;
    return true;
}

// Calls waitpid itself because reap can throw, which a destructor must not. With pid_ 0 the kill
// would hit the test's own process group.
void Terminal::kill_and_reap() {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
}

// This and the readers below show the screen as of the last pump; they read nothing new, so a test
// waits first.
Cell Terminal::cell(int line, int column) const { return screen_.cell(line, column); }

std::string Terminal::text(int line, int column, int length) const {
    return screen_.text(line, column, length);
}

std::string Terminal::line(int line) const { return screen_.line(line); }

std::string Terminal::screen() const { return screen_.screen(); }

bool Terminal::contains(std::string_view wanted) const { return screen_.contains(wanted); }

Position Terminal::cursor() const { return screen_.cursor(); }

// Asks the kernel at each call, so unlike the screen it needs no pump to be current.
termios Terminal::tty_mode() const {
    termios mode{};
    // On Linux the master answers with the slave's mode, which is the one the program sets.
    if (tcgetattr(master_, &mode) < 0) throw_errno("tcgetattr");
    return mode;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.exited()) return out << "exit code " << status.code;
    return out << "signal " << status.signal;
}

} // namespace pelrin::pty
