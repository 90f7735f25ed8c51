// Test support, the one header every test program includes for what it needs besides
// GoogleTest and the pty harness (tests/pty):
//
//   ScratchDir           a new directory under the temporary folder, removed with all it holds
//   InScratchDirectory   a fixture whose tests run inside a new ScratchDir, for code that
//                        works on bare names in the current directory
//   run_program          a program run to its end within a time limit (then killed, and the
//                        test fails), standard output and error captured, with RunOptions for
//                        the directory, the environment, standard input, a file size limit and
//                        a stopped wall clock (fixed_clock.cpp); COMSPEC is never inherited
//   make_door            a door's directory as the rotation finds it (Door: pelrin.dat, the
//                        variants, the live files); variant_one for the trust tests' variants
//   make_deep_door       (POSIX) a small door in a directory deeper than PATH_MAX
//   shell_quoted         a word for a /bin/sh command line, whatever it holds
//   PELRIN_SKIP_UNLESS_ROOT()  ends the test as skipped when it is not run as root
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Running programs is for the tests on Linux; the Windows tests (tests/windows) start theirs
// from their scripts under wine and use only the scratch directories.
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

// A skip ends only the function it is written in, so this is a macro for the test body
// (or SetUp), never a helper function.
#define PELRIN_SKIP_UNLESS_ROOT()                                                                  \
    if (geteuid() != 0) GTEST_SKIP() << "needs root"

// For a test that runs a program as another user from a scratch directory: a private
// temporary folder (mode 0700, as libpam-tmpdir makes) keeps that user out.
#define PELRIN_SKIP_UNLESS_OTHERS_REACH(path)                                                      \
    if (!pelrin::test::others_reach(path))                                                         \
    GTEST_SKIP() << (path) << " is closed to other users (a private TMPDIR?)"

namespace pelrin::test {

namespace fs = std::filesystem;

// A door's directory as the rotation finds it: pelrin.dat with `counts`, the variants
// lordtxt.1 .. lordtxt.N and lenemy.1 .. lenemy.M holding what `variant` gives their names, and
// the two live files.
struct Door {
    std::string names = "\"Op\",\"BBS\""; // the SysOp's and the BBS's, as pelrin.dat holds them
    std::string counts = "1,1";
    int text_variants = 1;
    int enemy_variants = 1;
    std::function<std::string(const std::string&)> variant = [](const std::string& name) {
        return "variant " + name;
    };
    std::string live_text = "old text";
    std::string live_enemy = "old enemy";
};
// The one variant of each file in the trust tests' doors.
inline std::string variant_one(const std::string& name) {
    return name.starts_with("lordtxt.") ? "text variant one" : "enemy variant one";
}

inline void make_door(const fs::path& host, const Door& door = {}) {
    const auto write = [&host](const std::string& name, const std::string& bytes) {
        std::ofstream(host / name, std::ios::binary | std::ios::trunc) << bytes;
    };
    write("pelrin.dat", door.names + "," + door.counts + "\r\n");
    for (int n = 1; n <= door.text_variants; ++n)
        write("lordtxt." + std::to_string(n), door.variant("lordtxt." + std::to_string(n)));
    for (int n = 1; n <= door.enemy_variants; ++n)
        write("lenemy." + std::to_string(n), door.variant("lenemy." + std::to_string(n)));
    write("lordtxt.dat", door.live_text);
    write("lenemy.dat", door.live_enemy);
}

// pelswap's standard error as on a host whose system log it reaches: where it reaches none (no
// /dev/log, as in many containers) it says its run's line there too, "... (not in the system
// log: /dev/log: ...)", which run_program leaves out unless RunOptions::keep_run_line.
inline std::string without_run_line(const std::string& error_output) {
    std::string kept;
    for (std::size_t start = 0; start < error_output.size();) {
        const std::size_t end = error_output.find('\n', start);
        const std::size_t next = end == std::string::npos ? error_output.size() : end + 1;
        const std::string line = error_output.substr(start, next - start);
        if (line.find(" (not in the system log: ") == std::string::npos) kept += line;
        start = next;
    }
    return kept;
}

// 'word' for /bin/sh: the checkout and the temporary folder may hold spaces and quotes.
inline std::string shell_quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ScratchDir {
  public:
    ScratchDir() {
        std::error_code missing;
        const fs::path folder = fs::temp_directory_path(missing);
        std::string pattern = (folder / "pelrin-test-XXXXXX").string();
        if (missing || mkdtemp(pattern.data()) == nullptr) {
            const char* named = std::getenv("TMPDIR");
            throw std::runtime_error(
                "no scratch directory can be made in the temporary folder " +
                std::string(named != nullptr ? named : "/tmp") +
                " (TMPDIR): " + (missing ? missing.message() : std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (auto& entry : fs::directory_iterator(path_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    fs::path path_;
};

#ifndef _WIN32
// Whether a user of no group of ours may pass through every directory down to `path`.
inline bool others_reach(const fs::path& path) {
    for (fs::path at = fs::absolute(path); !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        if (at == at.root_path()) break;
    }
    return true;
}
#endif

class InScratchDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(scratch_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    static void write_file(const std::string& name, std::string_view content) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScratchDir scratch_; // where the test runs
    fs::path previous_;
};

#ifndef _WIN32

// The user the tests run a program as when it must not be root (nobody), and the command line
// that does it: setpriv with that user's ids and no supplementary groups. Needs root.
inline constexpr uid_t unprivileged_user = 65534;
inline std::vector<std::string> as_unprivileged_user(const std::string& program) {
    const std::string id = std::to_string(unprivileged_user);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", program};
}

struct RunOptions {
    fs::path directory = ".";
    // COMSPEC is left out of the test's own environment: a run uses pelcmd unless a test sets it.
    std::map<std::string, std::string> set_environment;
    std::vector<std::string> unset_environment;
    std::string standard_input = "/dev/null";
    std::optional<rlim_t> file_size_limit; // RLIMIT_FSIZE, with SIGXFSZ ignored
    // The wall clock stopped at this UTC time, "YYYY-MM-DD hh:mm:ss[.ff]" (TZ=UTC as well).
    std::optional<std::string> fixed_clock;
    // A program still running then is killed with its process group, and the test fails.
    std::chrono::milliseconds time_limit{60'000};
    // Descriptors 0, 1 and 2 closed when the program starts (its output is then not captured).
    bool close_standard_descriptors = false;
    // Standard error to a file of its own (RunResult::error_output), not into `output`.
    bool separate_error = false;
    // Where no system log can be reached, pelswap says its run's line on standard error too;
    // left out of what is captured (without_run_line) unless a test of that line asks for it,
    // so that the tests of the other lines read the same on every host.
    bool keep_run_line = false;
    // RunResult::max_resident_kib is the program's own peak, measured from a small parent
    // (support/peak_memory.cpp): a child forked from the test counts the test's pages too.
    bool own_peak_memory = false;
};

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string output;
    std::string error_output;  // with separate_error
    long max_resident_kib = 0; // with own_peak_memory: the program's peak resident memory (KiB)
};

// "2026-01-01 12:34:56.78" (UTC) as the fixed clock's "SECONDS.FRACTION" since the epoch.
inline std::string epoch_text(const std::string& utc_time) {
    std::tm fields{};
    const char* rest = strptime(utc_time.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    if (rest == nullptr || (*rest != '\0' && *rest != '.'))
        throw std::invalid_argument("fixed clock: " + utc_time);
    return std::to_string(timegm(&fields)) + rest;
}

// The environment variables that stop the program's wall clock (see fixed_clock.cpp). The
// preload is named by its file name and found through LD_LIBRARY_PATH: ld.so cuts LD_PRELOAD at
// spaces, and the checkout's path may hold one.
inline void stop_the_clock(std::map<std::string, std::string>& values, const std::string& utc) {
    const fs::path library = FIXED_CLOCK_PATH;
    std::string& preload = values["LD_PRELOAD"];
    const std::string name = library.filename().string();
    preload = preload.empty() ? name : name + ":" + preload;
    std::string& search = values["LD_LIBRARY_PATH"];
    const std::string folder = library.parent_path().string();
    search = search.empty() ? folder : folder + ":" + search;
    values["PELRIN_FIXED_CLOCK"] = epoch_text(utc);
    values["TZ"] = "UTC";
}

inline std::vector<std::string> environment_for(const RunOptions& options) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    values.erase("COMSPEC");
    for (auto& name : options.unset_environment) values.erase(name);
    for (auto& [name, value] : options.set_environment) values[name] = value;
    if (options.fixed_clock) stop_the_clock(values, *options.fixed_clock);
    std::vector<std::string> result;
    for (auto& [name, value] : values) result.push_back(name + "=" + value);
    return result;
}

// Waits for the child to end; after `limit` kills its process group and fails the test.
inline int wait_within(pid_t child, std::chrono::milliseconds limit) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        int ready = 0;
        while ((ready = poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
        }
        close(pidfd);
        if (ready == 0) {
            ADD_FAILURE() << "the program ran past " << limit.count() << " ms and was killed";
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs argv[0] with the options; standard output (and standard error) go to a file that is
// read back. Not a terminal: the program sees both handles redirected.
inline RunResult run_program(const std::vector<std::string>& program_argv,
                             const RunOptions& options = {}) {
    std::string peak_path = (fs::temp_directory_path() / "pelrin-peak-XXXXXX").string();
    std::vector<std::string> argv = program_argv;
    if (options.own_peak_memory) {
        close(mkstemp(peak_path.data()));
        argv.insert(argv.begin(), {PEAK_MEMORY_PATH, peak_path});
    }
    std::string output_path = (fs::temp_directory_path() / "pelrin-output-XXXXXX").string();
    int output_fd = mkstemp(output_path.data());
    std::string error_path = (fs::temp_directory_path() / "pelrin-error-XXXXXX").string();
    int error_fd = options.separate_error ? mkstemp(error_path.data()) : output_fd;
    std::vector<std::string> environment = environment_for(options);
    // LeakSanitizer cannot work in a traced process: under strace, a sanitized program reports
    // that instead of running. The other checks stay on.
    if (fs::path(program_argv.front()).filename() == "strace")
        for (std::string& entry : environment)
            if (entry.starts_with("ASAN_OPTIONS=")) entry += ":detect_leaks=0";

    pid_t child = fork();
    if (child == 0) {
        int input_fd = open(options.standard_input.c_str(), O_RDONLY);
        dup2(input_fd, 0);
        dup2(output_fd, 1);
        dup2(error_fd, 2);
        if (options.file_size_limit) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*options.file_size_limit, *options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        setsid(); // no controlling terminal: as under cron
        if (chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.close_standard_descriptors)
            for (int fd = 0; fd <= 2; ++fd) close(fd);
        std::vector<char*> args, env;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    const int status = wait_within(child, options.time_limit);
    close(output_fd);
    std::ifstream in(output_path, std::ios::binary);
    RunResult result;
    if (options.separate_error) {
        close(error_fd);
        std::ifstream error_in(error_path, std::ios::binary);
        result.error_output.assign(std::istreambuf_iterator<char>(error_in), {});
        unlink(error_path.c_str());
    }
    if (options.own_peak_memory) {
        std::ifstream(peak_path) >> result.max_resident_kib;
        unlink(peak_path.c_str());
    }
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    unlink(output_path.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!options.keep_run_line) {
        result.output = without_run_line(result.output);
        result.error_output = without_run_line(result.error_output);
    }
    return result;
}

// Directories made one below the other through descriptors, past the kernel's 4096 bytes, with
// a door's files (one variant of each) in the deepest; `steps` are the names to enter it by,
// one at a time.
inline fs::path make_deep_door(const fs::path& top, std::vector<std::string>& steps) {
    const std::string component(250, 'd');
    fs::path deep = top;
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    while (deep.string().size() <= 4200) {
        mkdirat(fd, component.c_str(), 0755);
        const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        deep /= component;
        steps.push_back(component);
    }
    for (const char* name : {"pelrin.dat", "lordtxt.1", "lenemy.1", "lordtxt.dat", "lenemy.dat"}) {
        const int file = openat(fd, name, O_CREAT | O_WRONLY | O_TRUNC, 0644);
        const std::string bytes = std::string(name) == "pelrin.dat" ? "\"\",\"\",1,1\r\n" : name;
        EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(file);
    }
    close(fd);
    return deep;
}

#endif // _WIN32

} // namespace pelrin::test
