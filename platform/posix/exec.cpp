#include "platform/exec.h"

#include "platform/monitor.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Empty when the running program cannot be found: then only the installed path counts, never
// the current directory.
std::string directory_of_running_program() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return {};
    const std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/'));
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// While the interpreter runs, Ctrl+C and Ctrl+\ belong to it, and Ctrl+Z stops the whole job.
struct CommandSignals {
    struct sigaction saved_int {
    }, saved_quit{}, saved_tstp{};
    CommandSignals() {
        struct sigaction ignore {
        }, fallback{};
        ignore.sa_handler = SIG_IGN;
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGINT, &ignore, &saved_int);
        sigaction(SIGQUIT, &ignore, &saved_quit);
        sigaction(SIGTSTP, &fallback, &saved_tstp);
    }
    ~CommandSignals() {
        sigaction(SIGINT, &saved_int, nullptr);
        sigaction(SIGQUIT, &saved_quit, nullptr);
        sigaction(SIGTSTP, &saved_tstp, nullptr);
    }
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;
};

DosError spawn_error(int error) {
    return (error == ENOMEM || error == EAGAIN) ? DosError::out_of_memory : DosError::other;
}

} // namespace

bool can_execute(const std::string& path) { return executable(path); }

Interpreter find_interpreter() {
    static constexpr char prefix[] = "COMSPEC=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, prefix, sizeof prefix - 1) == 0) {
            const std::string path(*entry + sizeof prefix - 1);
            // A relative path would be looked up in the directory the run works on.
            if (path.empty() || path.front() != '/')
                return {{}, "COMSPEC=" + path + " is not an absolute path; it is not run"};
            return {path, {}};
        }

    std::vector<std::string> candidates;
    // Looked up once a run: reading /proc/self/exe costs more than the rest of the search.
    static const std::string here = directory_of_running_program();
    if (!here.empty()) {
        candidates.push_back(here + "/pelcmd");
        candidates.push_back(here + "/../" PELRIN_LIBEXEC_RELATIVE "/pelcmd");
    }
    candidates.push_back(PELRIN_LIBEXEC_DIR "/pelcmd");
    for (const std::string& candidate : candidates)
        if (executable(candidate)) return {candidate, {}};
    return {{}, "pelcmd is neither beside pelswap nor in " PELRIN_LIBEXEC_DIR};
}

DosError execute_interpreter(const std::string& interpreter, std::string_view command_text) {
    std::string command(command_text);
    std::string switch_c = "/C";
    std::string program = interpreter;
    char* argv[] = {program.data(), switch_c.data(), command.data(), nullptr};

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return DosError::out_of_memory;
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int number : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGTERM, SIGHUP})
        sigaddset(&defaults, number);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    CommandSignals during_command;
    pid_t child = 0;
    int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return spawn_error(error);

    // SIGTERM and SIGHUP sent to this process end the command too; the run ends at its next step.
    monitor_forward_to(child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    monitor_forward_to(0);
    return DosError::none;
}

} // namespace platform
