// A systemd-journald of the test's own, so that what pelswap logs and what --check reads go
// through a real journal without touching the machine's. Needs root.
//
//   private_journal [--no-journald] SCRIPT [ARG...]
//       In a mount namespace of its own: empty tmpfs over /run/systemd, /run/log and
//       /var/log/journal (so no journal of the machine is seen), journald's settings of its own
//       (volatile storage, no rate limit, nothing forwarded), and a /dev of its own whose log is
//       journald's socket. Starts journald there and waits for it to say it is ready (at most
//       10 s), runs `/bin/sh -c SCRIPT sh ARG...` with JOURNALD_PID set, then stops journald
//       (SIGTERM, then SIGKILL after 5 s). Exits with the script's status; 77 when no private
//       journal can be had here (the reason on standard error). Everything it mounted goes with
//       the namespace, and journald dies with this program whatever ends it.
//   private_journal hold PROGRAM [ARG...]
//       Runs PROGRAM and, once it has ended, has journald write all it was sent (journalctl
//       --sync) before the ended process is collected: journald then finds the sender's /proc
//       entry with its name, as it does for a run whose parent is slow to collect it.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int cannot_here = 77;
constexpr const char* journald_paths[] = {"/lib/systemd/systemd-journald",
                                          "/usr/lib/systemd/systemd-journald"};
constexpr const char* hidden_folders[] = {"/run/systemd", "/run/log", "/var/log/journal"};
constexpr const char* carried_devices[] = {"null", "zero", "full", "random", "urandom", "tty"};
constexpr const char* settings = "[Journal]\nStorage=volatile\nRateLimitIntervalSec=0\n"
                                 "ForwardToSyslog=no\nForwardToKMsg=no\nForwardToConsole=no\n"
                                 "ForwardToWall=no\nReadKMsg=no\n";
constexpr const char* staging = "/run/systemd/pelrin";

int refuse(const std::string& why) {
    std::fprintf(stderr, "private_journal: %s: %s\n", why.c_str(), std::strerror(errno));
    return cannot_here;
}

bool is_directory(const char* path) {
    struct stat found {};
    return ::lstat(path, &found) == 0 && S_ISDIR(found.st_mode);
}

bool write_file(const std::string& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

bool tmpfs_over(const char* path) {
    return ::mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
}

bool bind(const std::string& from, const std::string& to) {
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

// The machine's journal out of sight, and journald's settings those of the test.
int hide_the_journal() {
    if (::unshare(CLONE_NEWNS) != 0) return refuse("no mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse("the mounts cannot be made private");
    for (const char* folder : {"/run/systemd", "/run/log"})
        if (!is_directory(folder)) {
            errno = ENOENT;
            return refuse(std::string(folder) + " is missing, and making it would change the "
                                                "machine");
        }
    for (const char* folder : hidden_folders)
        if (is_directory(folder) && !tmpfs_over(folder)) return refuse(folder);
    if (::mkdir(staging, 0755) != 0) return refuse(staging);
    const std::string settings_file = std::string(staging) + "/journald.conf";
    if (!write_file(settings_file, settings, 0644)) return refuse(settings_file);
    if (::access("/etc/systemd/journald.conf", F_OK) == 0 &&
        !bind(settings_file, "/etc/systemd/journald.conf"))
        return refuse("/etc/systemd/journald.conf");
    for (const char* drop_ins :
         {"/etc/systemd/journald.conf.d", "/usr/lib/systemd/journald.conf.d",
          "/usr/local/lib/systemd/journald.conf.d", "/lib/systemd/journald.conf.d"})
        if (is_directory(drop_ins) && !tmpfs_over(drop_ins)) return refuse(drop_ins);
    return 0;
}

// A /dev of the namespace's own: the devices a run opens, and log, the socket journald makes.
int private_devices() {
    const std::string machine = std::string(staging) + "/machine-dev";
    if (::mkdir(machine.c_str(), 0755) != 0 || !bind("/dev", machine))
        return refuse("the machine's /dev cannot be reached");
    if (!tmpfs_over("/dev")) return refuse("/dev");
    for (const char* device : carried_devices) {
        const std::string node = std::string("/dev/") + device;
        if (!write_file(node, "", 0600) || !bind(machine + "/" + device, node)) return refuse(node);
    }
    ::umount2(machine.c_str(), MNT_DETACH);
    if (::symlink("/proc/self/fd", "/dev/fd") != 0 ||
        ::symlink("/run/systemd/journal/dev-log", "/dev/log") != 0)
        return refuse("the links in /dev");
    return 0;
}

int pidfd_of(pid_t child) { return static_cast<int>(::syscall(SYS_pidfd_open, child, 0)); }

// Waits at most `limit` for `child` to end, and collects it; -1 when it has not ended.
int collect_within(pid_t child, std::chrono::milliseconds limit) {
    const int process = pidfd_of(child);
    if (process >= 0) {
        pollfd ended{process, POLLIN, 0};
        while (::poll(&ended, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
        }
        ::close(process);
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int collect(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// journald, started with a notification socket it reports its readiness on.
pid_t start_journald() {
    const char* journald = nullptr;
    for (const char* path : journald_paths)
        if (::access(path, X_OK) == 0) journald = path;
    if (journald == nullptr) {
        errno = ENOENT;
        refuse("no systemd-journald");
        return -1;
    }
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string notify_path = std::string(staging) + "/notify";
    notify_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (notify < 0 || ::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        refuse("the notification socket");
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = ::open((std::string(staging) + "/journald.log").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
        ::execl(journald, journald, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{notify, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char message[4096];
        const ssize_t got = ::recv(notify, message, sizeof message, 0);
        if (got > 0 && std::string(message, static_cast<std::size_t>(got)).find("READY=1") !=
                           std::string::npos) {
            ::close(notify);
            return child;
        }
    }
    ::kill(child, SIGKILL);
    collect(child);
    errno = ETIMEDOUT;
    refuse("journald did not say it was ready");
    return -1;
}

pid_t start(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.data()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "private_journal: %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return child;
}

int hold(const std::vector<std::string>& program) {
    const pid_t child = start(program);
    if (child < 0) return 127;
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) return 127;
    const int synced = collect(start({"/usr/bin/journalctl", "--sync"}));
    const int status = collect(child);
    return synced == 0 ? status : 125;
}

int in_private_journal(bool with_journald, const std::vector<std::string>& script) {
    if (const int refused = hide_the_journal()) return refused;
    if (const int refused = private_devices()) return refused;
    pid_t journald = -1;
    if (with_journald && (journald = start_journald()) < 0) return cannot_here;
    if (journald > 0) ::setenv("JOURNALD_PID", std::to_string(journald).c_str(), 1);
    std::vector<std::string> shell = {"/bin/sh", "-c"};
    shell.insert(shell.end(), script.begin(), script.end());
    const int status = collect(start(shell));
    if (journald > 0) {
        ::kill(journald, SIGCONT); // a script may have stopped it
        ::kill(journald, SIGTERM);
        if (collect_within(journald, 5000ms) < 0) {
            ::kill(journald, SIGKILL);
            collect(journald);
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "hold" && arguments.size() > 1)
        return hold({arguments.begin() + 1, arguments.end()});
    const bool with_journald = arguments.empty() || arguments.front() != "--no-journald";
    if (!with_journald) arguments.erase(arguments.begin());
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: private_journal [--no-journald] SCRIPT [ARG...]\n"
                             "       private_journal hold PROGRAM [ARG...]\n");
        return 2;
    }
    arguments.insert(arguments.begin() + 1, "sh");
    return in_private_journal(with_journald, arguments);
}
