// pelswap's journal line, through the real syslog(3) path: each run sees a /dev/log of the
// test's own (a datagram socket in a private mount namespace) and the test reads what arrived.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

// The device nodes a run needs, carried into the private /dev beside the socket.
constexpr const char* carried_devices[] = {"null", "zero", "full", "random", "urandom", "tty"};

class JournalLineAsRoot : public ::testing::Test {
  protected:
    ScratchDir scratch; // dev/ with the socket "log"
    ScratchDir host;
    int log_socket = -1;

    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: a private /dev/log needs a mount namespace";
        if (system("unshare --mount --propagation private true 2>/dev/null") != 0)
            GTEST_SKIP() << "no mount namespace here";
        fs::create_directory(scratch / "dev");
        // The private /dev, as /dev is: the door's user opens /dev/null in it, whatever the umask.
        fs::permissions(scratch / "dev", fs::perms(0755));
        for (const char* device : carried_devices) scratch.write(std::string("dev/") + device, "");
        // A script run as the interpreter is handed to its shell as /dev/fd/N.
        fs::create_directory_symlink("/proc/self/fd", scratch / "dev" / "fd");
        log_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(log_socket, 0);
        // Bound by its name within dev/: a socket's path is limited to 107 bytes, and the
        // temporary folder's may be longer.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string("log").copy(address.sun_path, 3);
        const fs::path previous = fs::current_path();
        fs::current_path(scratch / "dev");
        const int bound = bind(log_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fs::current_path(previous);
        ASSERT_EQ(bound, 0) << std::strerror(errno);
        const std::string path = (scratch / "dev" / "log").string();
        // Only root may send to it: a run that became the directory's owner must have
        // connected before.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    void TearDown() override {
        if (log_socket >= 0) close(log_socket);
    }

    void make_host(const std::string& counts) {
        test::make_door(
            host.path(),
            {.counts = counts, .text_variants = 2, .variant = [](const std::string& name) {
                 if (name == "lordtxt.1") return std::string("text one");
                 if (name == "lordtxt.2") return std::string("text two");
                 return std::string("enemy one");
             }});
    }

    // pelswap with the private /dev, then every datagram that reached the socket.
    RunResult run(const std::vector<std::string>& arguments, std::vector<std::string>& lines) {
        std::string script;
        for (const char* device : carried_devices)
            script += std::string("mount --bind /dev/") + device + " " +
                      test::shell_quoted((scratch / "dev" / device).string()) + " && ";
        script +=
            "mount --rbind " + test::shell_quoted((scratch / "dev").string()) + " /dev && exec";
        for (const std::string& argument : arguments) script += " " + test::shell_quoted(argument);
        RunOptions options;
        options.directory = host.path();
        options.separate_error = true;
        options.keep_run_line = true;
        const RunResult result = test::run_program(
            {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
            options);
        static char datagram[65536]; // a long path makes a long line
        for (;;) {
            const ssize_t got = recv(log_socket, datagram, sizeof datagram, MSG_DONTWAIT);
            if (got < 0) break;
            lines.emplace_back(datagram, static_cast<std::size_t>(got));
        }
        return result;
    }
};

// "<14>Dec 22 18:50:00 pelswap[42]: text": the priority and the text after the ident.
struct Received {
    std::string priority;
    std::string text;
};
Received received(const std::string& datagram) {
    Received parts;
    const std::size_t close = datagram.find('>');
    if (datagram.front() == '<' && close != std::string::npos)
        parts.priority = datagram.substr(1, close - 1);
    const std::size_t ident = datagram.find(" pelswap[");
    const std::size_t text = datagram.find("]: ", ident);
    if (ident != std::string::npos && text != std::string::npos)
        parts.text = datagram.substr(text + 3);
    return parts;
}

TEST_F(JournalLineAsRoot, ARotationLogsWhatItInstalledWhere) {
    make_host("1,1");
    std::vector<std::string> lines;
    const RunResult result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    ASSERT_EQ(lines.size(), 1u);
    const Received line = received(lines.front());
    EXPECT_EQ(line.priority, "14") << lines.front(); // facility user, information
    EXPECT_EQ(line.text,
              "lordtxt.dat <- lordtxt.1, lenemy.dat <- lenemy.1 in " + host.path().string())
        << lines.front();
}

TEST_F(JournalLineAsRoot, AStoppedRunLogsWhyAndItsStatus) {
    make_host("1,1");
    fs::remove(host / "lenemy.1");
    std::vector<std::string> lines;
    const RunResult result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 53) << result.output;
    ASSERT_EQ(lines.size(), 1u);
    const Received line = received(lines.front());
    EXPECT_EQ(line.priority, "11") << lines.front(); // facility user, error
    EXPECT_EQ(line.text, "stopped with status 53 (File not found) in " + host.path().string() +
                             ": lenemy.1: no such file (variant drawn for lenemy.dat)")
        << lines.front();
}

TEST_F(JournalLineAsRoot, ARunAsTheDirectorysOwnerStillReachesTheJournal) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    make_host("1,1");
    for (const fs::directory_entry& entry : fs::directory_iterator(host.path()))
        ASSERT_EQ(chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown(host.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::vector<std::string> lines;
    const RunResult result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(received(lines.front()).text.starts_with("lordtxt.dat <- lordtxt.1")) << lines[0];
}

TEST_F(JournalLineAsRoot, TheLineNamesTheRealDirectoryEscaped) {
    // Control bytes in a name: one record stays one, and no terminal obeys them.
    const fs::path odd = host / "door\x1b[2J\nnext";
    fs::create_directory(odd);
    make_host("1,1");
    for (const char* name : {"pelrin.dat", "lordtxt.1", "lenemy.1", "lordtxt.dat", "lenemy.dat"})
        fs::rename(host / name, odd / name);
    std::vector<std::string> lines;
    RunResult result = run({PELSWAP_PATH, "-C", odd.string()}, lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(received(lines.front()).text, "lordtxt.dat <- lordtxt.1, lenemy.dat <- lenemy.1 in " +
                                                host.path().string() + "/door\\x1B[2J\\x0Anext");

    // Past 4096 bytes: the whole path, not ".".
    std::vector<std::string> steps;
    const fs::path deep = test::make_deep_door(scratch.path(), steps);
    std::string script = "cd -P \"$1\"";
    for (const std::string& step : steps) script += " && cd -P " + step;
    lines.clear();
    result = run(
        {"/bin/sh", "-c", script + " && exec \"$2\"", "sh", scratch.path().string(), PELSWAP_PATH},
        lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(received(lines.front()).text,
              "lordtxt.dat <- lordtxt.1, lenemy.dat <- lenemy.1 in " + deep.string());
}

TEST_F(JournalLineAsRoot, ARemovedDirectoryIsSaidToBeRemovedAndNamed) {
    make_host("1,1");
    const fs::path remover = scratch / "remover";
    std::ofstream(remover) << "#!/bin/sh\nrm -rf " << test::shell_quoted(host.path().string())
                           << "\n";
    ASSERT_EQ(chmod(remover.c_str(), 0755), 0);
    std::vector<std::string> lines;
    const RunResult result =
        run({"/usr/bin/env", "COMSPEC=" + remover.string(), PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 53) << result.output << result.error_output;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(received(lines.front()).text,
              "stopped with status 53 (File not found) in " + host.path().string() +
                  ": the door's directory was removed (" + host.path().string() + ")");
}

// Without a log socket (a container, a minimal host) the night's line is on standard error as
// well; with one, standard error holds only a failure's own line.
TEST_F(JournalLineAsRoot, WithoutALogSocketTheLineGoesToStandardErrorToo) {
    make_host("1,1");
    const std::string rotated =
        "lordtxt.dat <- lordtxt.1, lenemy.dat <- lenemy.1 in " + host.path().string();
    std::vector<std::string> lines;
    RunResult result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(result.error_output, "");

    close(log_socket);
    log_socket = -1;
    fs::remove(scratch / "dev" / "log");
    const std::string missing = " (not in the system log: /dev/log: No such file or directory)\n";
    lines.clear();
    result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 0) << result.output << result.error_output;
    EXPECT_EQ(result.error_output, "pelswap: " + rotated + missing);

    fs::remove(host / "lenemy.1");
    result = run({PELSWAP_PATH}, lines);
    ASSERT_EQ(result.status, 53) << result.output;
    const std::string why = "lenemy.1: no such file (variant drawn for lenemy.dat)";
    EXPECT_EQ(result.error_output, "pelswap: " + why +
                                       "\npelswap: stopped with status 53 (File not "
                                       "found) in " +
                                       host.path().string() + ": " + why + missing);
}

TEST_F(JournalLineAsRoot, HelpAndCheckAreNoRuns) {
    make_host("1,1");
    for (const char* argument : {"--help", "--version", "--check", "--bogus"}) {
        std::vector<std::string> lines;
        run({PELSWAP_PATH, argument}, lines);
        EXPECT_TRUE(lines.empty()) << argument << ": " << lines.front();
    }
}

} // namespace
} // namespace pelrin
