// pelswap --check on a table of host directories: the verdict and the status, and nothing in
// the directory changed, whatever it holds.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

void make_host(const ScratchDir& host, int text_variants, int enemy_variants,
               const std::string& counts) {
    host.write("pelrin.dat", "\"Op\",\"BBS\"," + counts + "\r\n");
    for (int n = 1; n <= text_variants; ++n) host.write("lordtxt." + std::to_string(n), "t");
    for (int n = 1; n <= enemy_variants; ++n) host.write("lenemy." + std::to_string(n), "e");
    host.write("lordtxt.dat", "old text");
    host.write("lenemy.dat", "old enemy");
}

// Every name with its kind, mode and content.
std::map<std::string, std::string> snapshot(const ScratchDir& host) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(host.path())) {
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        files[entry.path().filename().string()] =
            std::to_string(status.st_mode) + ":" +
            (S_ISREG(status.st_mode) ? host.read(entry.path().filename().string()).value_or("?")
                                     : "");
    }
    return files;
}

struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> arrange;
    int status;
    std::string verdict;  // the last line; "@" stands for the host directory's path
    std::string row = {}; // a row the table must hold, when given
    std::map<std::string, std::string> environment = {};
};

const passwd* nobody() { return getpwnam("nobody"); }

void give_to_nobody(const ScratchDir& host) {
    const passwd* user = nobody();
    for (const fs::directory_entry& entry : fs::directory_iterator(host.path()))
        lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    chown(host.path().c_str(), user->pw_uid, user->pw_gid);
}

RunResult check(const ScratchDir& host, const Case& c) {
    RunOptions options;
    options.directory = host.path();
    options.separate_error = true;
    options.set_environment = c.environment;
    if (!c.environment.count("COMSPEC")) options.unset_environment = {"COMSPEC"};
    return test::run_program({PELSWAP_PATH, "--check"}, options);
}

std::string last_line(const std::string& output) {
    const std::size_t end = output.size() - (output.ends_with('\n') ? 1 : 0);
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    return output.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ScratchDir host;
        make_host(host, 3, 2, "3,2");
        c.arrange(host);
        const auto before = snapshot(host);
        const RunResult run = check(host, c);
        std::string verdict = c.verdict;
        if (const std::size_t at = verdict.find('@'); at != std::string::npos)
            verdict.replace(at, 1, host.path().string());
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output << run.error_output;
        EXPECT_EQ(last_line(run.output), "verdict: " + verdict) << c.what << "\n" << run.output;
        if (!c.row.empty()) {
            EXPECT_NE(run.output.find("\n  " + c.row), std::string::npos) << c.what << "\n"
                                                                          << run.output;
        }
        EXPECT_EQ(run.error_output, "") << c.what;
        EXPECT_EQ(snapshot(host), before) << c.what;
    }
}

TEST(PelswapCheck, VerdictsOnHostDirectories) {
    run_cases({
        {"every variant there", [](const ScratchDir&) {}, 0, "every draw would work",
         "pelrin.dat     3 text variants, 2 enemy variants"},
        {"a count of 6 with 3 text variants",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",6,2\r\n"); }, 1,
         "lordtxt.4 to lordtxt.6 missing: 3 of 6 draws would stop the run",
         "lordtxt.1 to lordtxt.3 ok"},
        {"both files short of variants",
         [](const ScratchDir& h) {
             h.write("pelrin.dat", "\"Op\",\"BBS\",4,3\r\n");
             fs::remove(h / "lenemy.1");
         },
         1,
         "lordtxt.4 missing: 1 of 4 draws would stop the run; lenemy.1 missing, lenemy.3 "
         "missing: 2 of 3 draws would stop the run"},
        {"a variant that is a directory",
         [](const ScratchDir& h) {
             fs::remove(h / "lordtxt.2");
             fs::create_directory(h / "lordtxt.2");
         },
         1, "lordtxt.2 not a plain file (a directory): 1 of 3 draws would stop the run"},
        {"a variant that is a symbolic link",
         [](const ScratchDir& h) {
             fs::remove(h / "lenemy.2");
             fs::create_symlink("lenemy.1", h / "lenemy.2");
         },
         1, "lenemy.2 not a plain file (a symbolic link): 1 of 2 draws would stop the run"},
        {"variants found whatever their case",
         [](const ScratchDir& h) { fs::rename(h / "lordtxt.3", h / "LORDTXT.3"); }, 0,
         "every draw would work"},
        {"a count of 0 draws variant 1 only",
         [](const ScratchDir& h) {
             h.write("pelrin.dat", "\"Op\",\"BBS\",0,1\r\n");
             fs::remove(h / "lordtxt.2");
         },
         0, "every draw would work", "lordtxt.1      ok"},
        {"a negative count",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",-1,1\r\n"); }, 1,
         "lordtxt.0 no such variant number: 1 of 2 draws would stop the run"},
        {"no settings file", [](const ScratchDir& h) { fs::remove(h / "pelrin.dat"); }, 1,
         "pelrin.dat: no such file; run pelcfg here to make it"},
        {"settings cut short",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",3"); }, 1,
         "pelrin.dat: the run stops reading it with \"Input past end of file\"; run pelcfg here "
         "to write it anew"},
        {"a relative COMSPEC",
         [](const ScratchDir&) {},
         1,
         "COMSPEC=pelcmd is not an absolute path; it is not run: every run would stop",
         "interpreter    COMSPEC=pelcmd is not an absolute path; it is not run",
         {{"COMSPEC", "pelcmd"}}},
        {"an interpreter that is not there",
         [](const ScratchDir&) {},
         1,
         "/nonexistent/shell: no such file; it is not run: every run would stop",
         "",
         {{"COMSPEC", "/nonexistent/shell"}}},
        {"a back-up that is a directory",
         [](const ScratchDir& h) { fs::create_directory(h / "lenemy.tmp"); }, 1,
         "lenemy.tmp is a directory: every run would stop",
         "lenemy.tmp     not a plain file (a directory)"},
        {"a live file that is a FIFO",
         [](const ScratchDir& h) {
             fs::remove(h / "lordtxt.dat");
             mkfifo((h / "lordtxt.dat").c_str(), 0644);
         },
         1, "lordtxt.dat is a FIFO: every run would stop"},
        {"what a killed run left is not mended",
         [](const ScratchDir& h) {
             h.write(".pelswap-lordtxt.dat-x", "half");
             h.write("lordtxt.tmp", "old text");
             fs::remove(h / "lordtxt.dat");
         },
         0, "every draw would work"},
    });
}

TEST(PelswapCheck, ALockHeldNowIsSaidButNoFailure) {
    ScratchDir host;
    make_host(host, 1, 1, "1,1");
    const int fd = open(host.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const RunResult run = check(host, {});
    close(fd);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n  lock           in use by a pelswap run now\n"),
              std::string::npos)
        << run.output;
    // Given back at once: a run can follow the check.
    RunOptions options;
    options.directory = host.path();
    options.unset_environment = {"COMSPEC"};
    EXPECT_EQ(test::run_program({PELSWAP_PATH, "--check"}, options).status, 0);
    EXPECT_EQ(test::run_program({PELSWAP_PATH}, options).status, 0);
}

TEST(PelswapCheck, WorksOnTheDirectoryGivenWithC) {
    ScratchDir elsewhere;
    ScratchDir host;
    make_host(host, 1, 1, "2,1");
    RunOptions options;
    options.directory = elsewhere.path();
    options.unset_environment = {"COMSPEC"};
    const RunResult run =
        test::run_program({PELSWAP_PATH, "-C", host.path().string(), "--check"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("pelswap --check in " + host.path().string() + "\n", 0), 0u)
        << run.output;
    EXPECT_EQ(last_line(run.output), "verdict: lordtxt.2 missing: 1 of 2 draws would stop the run");
    const RunResult missing =
        test::run_program({PELSWAP_PATH, "--check", "-C", (host / "nothing").string()}, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(last_line(missing.output), "verdict: " + (host / "nothing").string() +
                                             ": no such directory: every run would stop");
}

// As root the check reads as the run would: as the directory's owner, or not at all.
TEST(PelswapCheck, AsRootItTakesTheRunsIdentity) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the identity change only happens for root";
    if (nobody() == nullptr) GTEST_SKIP() << "no user nobody";
    run_cases({
        {"a variant its owner cannot read",
         [](const ScratchDir& h) {
             chmod((h / "lordtxt.3").c_str(), 0);
             give_to_nobody(h);
         },
         1, "lordtxt.3 not readable: 1 of 3 draws would stop the run",
         "trust          ok, runs as nobody\n"},
        {"root's directory that others may write",
         [](const ScratchDir& h) { chmod(h.path().c_str(), 0777); }, 1,
         "@ is writable by others; run it as its owner: every run would stop"},
    });
}

} // namespace
} // namespace pelrin
