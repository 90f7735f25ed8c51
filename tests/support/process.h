// Test support: scratch directories and running a program to its end with its standard
// output captured.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a program as a child process and hands back its output and exit status, with throwaway
// directories for it to work in. The environment is merged in the parent, the child rewires its
// handles, limits and directory before becoming the program, and the parent waits for it to end
// before reading the output file. Going through a file rather than a pipe means that a large
// output can't block the child while the parent waits.
extern char** environ;

namespace pelrin::test {

namespace fs = std::filesystem;

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "pelrin-test-XXXXXX").string();
        // mkdtemp replaces the six X's inside the buffer, so the path is taken from it only
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // A test may have taken permissions away. Each entry gets them back before the iterator
        // steps into it, so that remove_all can list and empty subdirectories.
        for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    // A copy would name the same directory, and the first destructor to run would delete it under
    // the other.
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
        // A file that can't be opened gives nullopt, while an empty one gives an empty string.
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

struct RunOptions {
    fs::path directory = ".";
    std::map<std::string, std::string> set_environment;
    std::vector<std::string> unset_environment;
    std::string standard_input = "/dev/null";
    std::optional<rlim_t> file_size_limit; // RLIMIT_FSIZE, with SIGXFSZ ignored
};

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Starts from the caller's own environment, then erases, then sets, so a name in both options ends
// up set. Only the first '=' splits: "A=b=c" gives A the value "b=c".
inline std::vector<std::string> environment_for(const RunOptions& options) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto& name : options.unset_environment) values.erase(name);
    for (auto& [name, value] : options.set_environment) values[name] = value;
    std::vector<std::string> result;
    for (auto& [name, value] : values) result.push_back(name + "=" + value);
    return result;
}

// Runs argv[0] with the options; standard output (and standard error) go to a file that is
// read back. Not a terminal: the program sees both handles redirected.
inline RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    char output_path[] = "/tmp/pelrin-output-XXXXXX";
    int output_fd = mkstemp(output_path);
    std::vector<std::string> environment = environment_for(options);

    pid_t child = fork();
    if (child == 0) {
        int input_fd = open(options.standard_input.c_str(), O_RDONLY);
        dup2(input_fd, 0);
        dup2(output_fd, 1);
        // Both handles share one file offset, so the two streams follow each other in the file
        // instead of overwriting.
        dup2(output_fd, 2);
        if (options.file_size_limit) {
            // An ignored signal stays ignored across execve, so a write past the limit fails with
            // EFBIG instead of killing the program. The limit covers the captured output too.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*options.file_size_limit, *options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        setsid(); // no controlling terminal: as under cron
        // Comes after the input is opened: a relative standard_input is resolved from the caller's
        // directory, a relative argv[0] from options.directory.
        if (chdir(options.directory.c_str()) != 0) _exit(126);
        std::vector<char*> args, env;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        // Does no PATH search and returns only on failure, which then shows as status 127.
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    close(output_fd);
    std::ifstream in(output_path, std::ios::binary);
    RunResult result;
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    unlink(output_path);
    // A program killed by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace pelrin::test
