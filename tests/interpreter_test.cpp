// The command interpreter pelswap starts, as the door's user meets it while root's run goes on,
// and as sysops install it: it holds nothing of root's (no descriptor but the run's lock,
// no controlling terminal, a session of its own, a fixed list of the environment), its output
// reaches pelswap's standard output through pelswap (64 KiB of it a command, escaped as root),
// one that runs past its time limit, stopped or not, is killed with its group and stops the
// run; it is found and opened before the identity changes and refused, with a line that says
// why, where anyone else could have replaced it.
//
// The door's user is nobody (65534); root runs pelswap as cron would. Tests that need root
// are skipped otherwise.
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr uid_t door_user = test::unprivileged_user;
constexpr gid_t door_group = 65534;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void write(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    chmod(path.c_str(), mode);
}

std::string door_user_name() {
    const passwd* account = getpwuid(door_user);
    return account != nullptr ? account->pw_name : "uid 65534";
}

struct stat status_of(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status;
}

// A door's directory owned by the door's user, inside a scratch folder others may enter.
class DoorDirectory : public ::testing::Test {
  protected:
    ScratchDir scratch;
    fs::path host = scratch / "host";
    fs::path pelcmd = scratch / "pelcmd";

    void SetUp() override {
        chmod(scratch.path().c_str(), 0755);
        fs::create_directory(host);
        chmod(host.c_str(), 0755);
        test::make_door(host, {.variant = test::variant_one});
        // A copy the door's user can reach wherever the checkout lives.
        if (!fs::exists(pelcmd)) fs::copy_file(PELCMD_PATH, pelcmd);
        chmod(pelcmd.c_str(), 0755);
    }

    void give_host_to_door_user() const {
        chown(host.c_str(), door_user, door_group);
        for (auto& entry : fs::directory_iterator(host))
            lchown(entry.path().c_str(), door_user, door_group);
    }

    // An interpreter script that does `first` during the first command only, then lets
    // pelcmd carry every command out.
    std::string interpreter(const std::string& name, const std::string& first) const {
        const fs::path script = scratch / name;
        write(script,
              "#!/bin/sh\nif [ \"$2\" = \"del lordtxt.tmp\" ]; then\n" + first + "\nfi\nexec " +
                  pelcmd.string() + " \"$@\"\n",
              0755);
        return script.string();
    }

    // Every name with its content, but the run's lock file, which every run that holds the
    // directory leaves.
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> files;
        for (auto& entry : fs::directory_iterator(host)) {
            if (entry.path().filename() == ".pelswap.lock") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
};

// The cases that need root (another user, root's own files): labelled root, out of the fast loop.
class DoorDirectoryAsRoot : public DoorDirectory {};

// ---- what the door's user can take from the interpreter -------------------------------------

struct Attached {
    std::map<int, struct stat> descriptors;
    std::vector<int> unreachable;
    std::vector<std::string> environment;
    long session = -1;
    long tty = -1;
};

Attached parse_attach_report(const std::string& report) {
    Attached found;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "fd") {
            int number = -1;
            std::string first;
            words >> number >> first;
            if (first == "unreachable") {
                found.unreachable.push_back(number);
                continue;
            }
            struct stat status {};
            unsigned mode = 0;
            unsigned long long ino = 0, rdev = 0;
            status.st_dev = std::stoull(first);
            words >> ino >> std::oct >> mode >> std::dec >> rdev;
            status.st_ino = ino;
            status.st_mode = mode;
            status.st_rdev = rdev;
            found.descriptors[number] = status;
        } else if (kind == "env") {
            found.environment.push_back(line.substr(4));
        } else if (kind == "session") {
            long group = 0;
            words >> found.session >> found.tty >> group;
        }
    }
    return found;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(DoorDirectoryAsRoot, TheDoorsUserAttachedToTheInterpreterFindsNothingOfRoots) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // Root's run as cron or a shell starts it: standard input a file only root may read, the
    // output into a log only root may read, two more descriptors of root's inherited, a
    // controlling terminal, a token in the environment.
    const fs::path secret = scratch / "secret";
    const fs::path log = scratch / "log";
    write(secret, "root's secret input\n", 0600);
    write(log, "", 0600);
    const std::string slow = interpreter(
        "slow.sh", "if ( : </dev/tty ) 2>/dev/null; then echo yes >tty.txt; else echo no "
                   ">tty.txt; fi\necho $$ >pid.tmp && mv pid.tmp pid\ni=0; while [ ! -e go ] && "
                   "[ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done");
    give_host_to_door_user();
    pty::Terminal term(
        {.argv = {"/bin/sh", "-c",
                  "exec 7<" + test::shell_quoted(secret.string()) + " 8>>" +
                      test::shell_quoted(log.string()) + "; exec " +
                      test::shell_quoted(PELSWAP_PATH)},
         .cwd = host.string(),
         .set_env = {{"COMSPEC", slow}, {"PELRIN_TEST_TOKEN", "token-4711"}, {"TZ", "UTC"}},
         .stdin_file = secret.string(),
         .stdout_file = log.string()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(host / "pid") && std::chrono::steady_clock::now() < deadline)
        term.pump_until_quiet(20ms, 100ms);
    ASSERT_TRUE(fs::exists(host / "pid")) << term.screen();
    std::string pid_text;
    std::ifstream(host / "pid") >> pid_text;

    std::vector<std::string> attacker = test::as_unprivileged_user(ATTACH_PROBE_PATH);
    attacker.push_back(pid_text);
    const RunResult attached = test::run_program(attacker, {});
    write(host / "go", "");
    const auto status = term.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 0) << term.screen();
    ASSERT_EQ(attached.status, 0) << attached.output;

    const Attached found = parse_attach_report(attached.output);
    EXPECT_TRUE(found.unreachable.empty()) << attached.output;
    ASSERT_TRUE(found.descriptors.count(0) && found.descriptors.count(1) &&
                found.descriptors.count(2))
        << attached.output;
    // Standard input /dev/null, standard output and error one pipe, the run's lock file and
    // the script itself (its interpreter reads it through /dev/fd): nothing else, not even
    // the directory.
    const struct stat null_device = status_of("/dev/null");
    EXPECT_TRUE(same_file(found.descriptors.at(0), null_device)) << attached.output;
    EXPECT_TRUE(S_ISFIFO(found.descriptors.at(1).st_mode)) << attached.output;
    EXPECT_TRUE(same_file(found.descriptors.at(1), found.descriptors.at(2))) << attached.output;
    const struct stat lock = status_of(host / ".pelswap.lock");
    const struct stat script = status_of(slow);
    int locks = 0;
    for (const auto& [number, held] : found.descriptors) {
        if (number <= 2) continue;
        if (same_file(held, lock)) {
            ++locks;
            continue;
        }
        if (same_file(held, script) || same_file(held, found.descriptors.at(1))) continue;
        ADD_FAILURE() << "descriptor " << number << " is not the interpreter's own\n"
                      << attached.output;
    }
    EXPECT_EQ(locks, 1) << attached.output;
    for (const fs::path& roots : {secret, log})
        for (const auto& [number, held] : found.descriptors)
            EXPECT_FALSE(same_file(held, status_of(roots))) << number << " is " << roots;

    // The environment: the fixed list only.
    std::set<std::string> kept = {"PATH", "TZ", "LANG", "TERM", "COMSPEC", "COPYCMD"};
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitized suite's own options reach the interpreter, so that its reports are kept.
    kept.insert({"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"});
#endif
#endif
    bool zone = false;
    for (const std::string& entry : found.environment) {
        const std::string name = entry.substr(0, entry.find('='));
        EXPECT_TRUE(kept.count(name) || name.starts_with("LC_")) << entry;
        zone = zone || entry == "TZ=UTC";
    }
    EXPECT_TRUE(zone) << attached.output;

    // A session of its own without a terminal: nothing it or a child of it does reaches
    // root's terminal (TIOCSTI needs the terminal as the controlling one).
    EXPECT_EQ(found.session, std::stol(pid_text)) << attached.output;
    EXPECT_EQ(found.tty, 0) << attached.output;
    std::string child_tty;
    std::ifstream(host / "tty.txt") >> child_tty;
    EXPECT_EQ(child_tty, "no");
}

// ---- the interpreter's output ----------------------------------------------------------------

struct OutputCase {
    const char* what;
    bool as_root; // root becomes the door's user; else the door's user runs pelswap itself
    std::string shown;
};

TEST_F(DoorDirectory, TheInterpretersOutputReachesStandardOutputThroughPelswap) {
    const std::string big(50000, 'x');
    // A CR at the end of one write and its LF at the start of the next stay a line end; the
    // pauses have the two reach pelswap in two reads.
    const std::string talk = interpreter(
        "talk.sh", "printf 'out[%s]\\n' \"$PELRIN_TEST_TOKEN\"\nprintf 'err\\n' >&2\n"
                   "printf 'A\\033[2J\\001\\177\\r\\n\\tB\\bC\\351\\n'\n"
                   "printf 'over\\rwritten\\n'\n"
                   "head -c 50000 /dev/zero | tr '\\0' x\nprintf '\\nend\\r'\nsleep 0.1\n"
                   "printf '\\nlast\\r'\nsleep 0.1\nprintf 'x\\n'\n"
                   // A child that keeps the pipe open does not hold the run up.
                   "sleep 4 &");
    const OutputCase cases[] = {
        {"root, become the door's user", true,
         "out[]\nerr\nA\\x1B[2J\\x01\\x7F\r\n\tB\\x08C\351\nover\\x0Dwritten\n" + big +
             "\nend\r\nlast\\x0Dx\n"},
        {"the door's user itself", false,
         "out[token-4711]\nerr\nA\x1b[2J\x01\x7f\r\n\tB\bC\351\nover\rwritten\n" + big +
             "\nend\r\nlast\rx\n"},
    };
    for (const OutputCase& c : cases) {
        if (geteuid() != 0 && c.as_root) continue;
        SetUp();
        if (geteuid() == 0) give_host_to_door_user();
        RunOptions options;
        options.directory = host;
        options.separate_error = true;
        // The clock's preload sits in the build tree, which the door's user may not reach;
        // the output does not depend on the draw.
        if (c.as_root) options.fixed_clock = "2026-01-01 00:00:00";
        options.time_limit = 3000ms;
        options.set_environment = {{"COMSPEC", talk}, {"PELRIN_TEST_TOKEN", "token-4711"}};
        const std::vector<std::string> argv = geteuid() == 0 && !c.as_root
                                                  ? test::as_unprivileged_user(PELSWAP_PATH)
                                                  : std::vector<std::string>{PELSWAP_PATH};
        const RunResult run = test::run_program(argv, options);
        EXPECT_EQ(run.status, 0) << c.what << run.error_output;
        EXPECT_TRUE(has(run.output, c.shown)) << c.what << "\n" << run.output.substr(0, 300);
        EXPECT_FALSE(has(run.output, "left out")) << c.what;
        EXPECT_FALSE(has(run.error_output, "err")) << c.what << run.error_output;
        fs::remove_all(host);
    }
}

// The door's user writing into the interpreter's output without end (its own interpreter, or
// any process of its given the pipe) reaches root's mail and journal with 64 KiB, then a line
// with the count of the rest; the rest is still read, so the writer never blocks, and the
// run goes on.
TEST_F(DoorDirectory, AFloodOfOutputReachesStandardOutputWith64KiBAndTheCountOfTheRest) {
    constexpr std::size_t flood = 8 * 1024 * 1024;
    // Every byte escaped as root (four shown for one), and plain letters: each is cut at 64 KiB
    // of what is shown.
    struct FloodCase {
        const char* what;
        bool as_root;
        const char* byte; // for tr
        std::string shown;
    };
    const FloodCase cases[] = {
        {"plain letters, as root", true, "y", "y"},
        {"backspaces, as root", true, "\\010", "\\x08"},
        {"plain letters, the door's user itself", false, "y", "y"},
    };
    for (const FloodCase& c : cases) {
        if (geteuid() != 0 && c.as_root) continue;
        SetUp();
        if (geteuid() == 0) give_host_to_door_user();
        const std::string flooding =
            interpreter("flood.sh", "printf 'before\\n'\nhead -c " + std::to_string(flood) +
                                        " /dev/zero | tr '\\0' '" + c.byte + "'");
        RunOptions options;
        options.directory = host;
        options.separate_error = true;
        options.time_limit = 20s;
        options.set_environment = {{"COMSPEC", flooding}};
        const std::vector<std::string> argv = geteuid() == 0 && !c.as_root
                                                  ? test::as_unprivileged_user(PELSWAP_PATH)
                                                  : std::vector<std::string>{PELSWAP_PATH};
        const RunResult run = test::run_program(argv, options);
        EXPECT_EQ(run.status, 0) << c.what << run.error_output;
        EXPECT_EQ(listing()["lordtxt.dat"], "text variant one") << c.what;
        // What the first command showed: "before", then the flood up to 64 KiB in all.
        const std::size_t shown_units = (65536 - 7) / c.shown.size();
        std::string expected_shown = "before\n";
        for (std::size_t n = 0; n < shown_units; ++n) expected_shown += c.shown;
        // pelcmd's own words for the first command come after the flood, and are left out too.
        const std::size_t left_out = flood - shown_units + std::string("File not found\n").size();
        const std::string line = "\n[" + std::to_string(left_out) +
                                 " more bytes of the output of 'del lordtxt.tmp' left out]\n";
        EXPECT_EQ(run.output.find(expected_shown + line), 0u)
            << c.what << "\n"
            << run.output.substr(0, 40) << "..."
            << run.output.substr(std::min(run.output.size(), std::size_t{65500}), 200);
        // The other five commands show what pelcmd says, and no more.
        EXPECT_LT(run.output.size(), expected_shown.size() + line.size() + 1000) << c.what;
        fs::remove_all(host);
    }
}

// A process left holding the pipe (a child of the interpreter, or one the door's user gave the
// pipe) that writes without end after the interpreter ended holds the run up no longer than
// it takes to read what the pipe held.
TEST_F(DoorDirectory, AWriterLeftOnThePipeAfterTheInterpreterEndedDoesNotHoldTheRun) {
    if (geteuid() == 0) give_host_to_door_user();
    const std::string leaving = interpreter(
        "leaving.sh", "(: >writing; exec yes left-behind) &\ni=0; while [ ! -e writing ] && "
                      "[ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; sleep 0.1");
    RunOptions options;
    options.directory = host;
    options.separate_error = true;
    options.time_limit = 20s;
    options.set_environment = {{"COMSPEC", leaving}};
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = test::run_program({PELSWAP_PATH}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.status, 0) << run.error_output;
    EXPECT_EQ(listing()["lordtxt.dat"], "text variant one");
    EXPECT_LT(run.output.size(), std::size_t{65536 + 1000});
    EXPECT_TRUE(has(run.output, "left-behind\nleft-behind\n")) << run.output.substr(0, 200);
    EXPECT_TRUE(has(run.output, " more bytes of the output of 'del lordtxt.tmp' left out]\n"));
}

// A process's /proc stat line; empty once it has ended. A process that ends between the open
// and the read makes the read fail (ESRCH), which the stream reports by throwing.
std::string stat_line(const fs::path& stat) {
    std::ifstream in(stat);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

char process_state(const std::string& pid) {
    const std::string line = stat_line("/proc/" + pid + "/stat");
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// ---- the time limit of a command -------------------------------------------------------------

struct LimitCase {
    const char* what;
    const char* command;                     // the command the interpreter does not end
    std::string before;                      // done before pelcmd carries the command out
    std::string after;                       // and after it
    std::map<std::string, std::string> left; // what the live names hold afterwards
    std::string detail; // the words the failure's line ends with, after the limit's
};

// An interpreter that never ends (stopped by the door's user, or busy) is killed with every
// process of its group once the limit is up: the run ends there as "Device timeout", the live
// files whole, and the next night works.
TEST_F(DoorDirectory, ACommandPastItsTimeLimitIsKilledWithItsGroupAndTheRunStops) {
    const std::map<std::string, std::string> old_files = {{"lordtxt.dat", "old text"},
                                                          {"lenemy.dat", "old enemy"}};
    const LimitCase cases[] = {
        {"stopped by the door's user before a copy", "copy lordtxt.dat lordtxt.tmp",
         "kill -STOP $$", "", old_files, ""},
        {"stopped by the door's user after a live file's delete", "del lordtxt.dat", "",
         "kill -STOP $$", old_files, "; lordtxt.dat is put back from lordtxt.tmp"},
        {"waiting for a child of its that never ends", "del lenemy.tmp",
         "sleep 600 &\necho $! >child.tmp && mv child.tmp child", "wait", old_files, ""},
        {"busy, with a stopped child", "copy lenemy.dat lenemy.tmp",
         "sh -c 'kill -STOP $$' &\necho $! >child.tmp && mv child.tmp child", "while :; do :; done",
         old_files, ""},
    };
    for (const LimitCase& c : cases) {
        SetUp();
        if (geteuid() == 0) give_host_to_door_user();
        const fs::path script = scratch / "limited.sh";
        write(script,
              "#!/bin/sh\nprintf '%s\\n' \"$2\" >>commands\nif [ \"$2\" = \"" +
                  std::string(c.command) + "\" ]; then\n" + c.before + "\n" + pelcmd.string() +
                  " \"$@\"\n" + c.after + "\nexit 0\nfi\nexec " + pelcmd.string() + " \"$@\"\n",
              0755);
        RunOptions options;
        options.directory = host;
        options.separate_error = true;
        options.time_limit = 30s;
        options.set_environment = {{"COMSPEC", script.string()}};
        const auto started = std::chrono::steady_clock::now();
        const RunResult run = test::run_program({PELSWAP_PATH, "-T", "1"}, options);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.status, 24) << c.what << run.output << run.error_output;
        EXPECT_GE(took, 1s) << c.what;
        EXPECT_LT(took, 15s) << c.what;
        EXPECT_EQ(run.error_output,
                  "pelswap: " + script.string() + ": '" + c.command +
                      "' ran past its time limit of 1 s (-T); it was killed with every process "
                      "of its group" +
                      c.detail + "\n")
            << c.what;
        EXPECT_TRUE(has(run.output, "Device timeout")) << c.what << run.output;
        // The run stopped at the command: none came after it.
        std::ifstream log(host / "commands");
        const std::string commands(std::istreambuf_iterator<char>(log), {});
        EXPECT_TRUE(commands.ends_with(std::string(c.command) + "\n")) << c.what << commands;
        auto files = listing();
        for (const auto& [name, content] : c.left) EXPECT_EQ(files[name], content) << c.what;
        // The interpreter's children went with it: killed, they end as soon as the kernel has
        // woken them (a stopped one too), which a busy machine may take a moment for.
        if (files.count("child")) {
            std::string child;
            std::ifstream(host / "child") >> child;
            const int ending = static_cast<int>(syscall(SYS_pidfd_open, std::stoi(child), 0));
            if (ending >= 0) {
                pollfd ended{ending, POLLIN, 0};
                poll(&ended, 1, 5000);
                close(ending);
            }
            const char state = process_state(child);
            EXPECT_TRUE(state == '?' || state == 'Z') << c.what << ": " << child << state;
        }

        // The next night.
        options.set_environment = {{"COMSPEC", pelcmd.string()}};
        const RunResult next = test::run_program({PELSWAP_PATH, "-T", "1"}, options);
        EXPECT_EQ(next.status, 0) << c.what << next.output << next.error_output;
        files = listing();
        EXPECT_EQ(files["lordtxt.dat"], "text variant one") << c.what;
        EXPECT_EQ(files["lenemy.dat"], "enemy variant one") << c.what;
        EXPECT_EQ(files["lordtxt.tmp"], "old text") << c.what;
        EXPECT_EQ(files["lenemy.tmp"], "old enemy") << c.what;
        fs::remove_all(host);
    }
}

// The door's user, from a process of its own, stops the interpreter root's run started, as it
// may (the interpreter runs as that user): the run still ends once the limit is up.
TEST_F(DoorDirectoryAsRoot, AnInterpreterTheDoorsUserStopsEndsTheRunAtTheLimit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path script = scratch / "copying.sh";
    write(script,
          "#!/bin/sh\nif [ \"$2\" = \"copy lordtxt.dat lordtxt.tmp\" ]; then\necho $$ >pid.tmp && "
          "mv pid.tmp pid\ni=0; while [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.01; "
          "i=$((i+1)); done\nfi\nexec " +
              pelcmd.string() + " \"$@\"\n",
          0755);
    give_host_to_door_user();
    const fs::path out = scratch / "out";
    pty::Terminal term({.argv = {PELSWAP_PATH, "-T", "2"},
                        .cwd = host.string(),
                        .set_env = {{"COMSPEC", script.string()}},
                        .stdout_file = out.string()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(host / "pid") && std::chrono::steady_clock::now() < deadline)
        term.pump_until_quiet(20ms, 100ms);
    ASSERT_TRUE(fs::exists(host / "pid")) << term.screen();
    std::string pid;
    std::ifstream(host / "pid") >> pid;
    std::vector<std::string> stop = test::as_unprivileged_user("/bin/kill");
    stop.insert(stop.end(), {"-STOP", pid});
    ASSERT_EQ(test::run_program(stop, {}).status, 0);
    const auto status = term.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 24) << term.screen();
    EXPECT_TRUE(term.contains("past its time limit of 2 s (-T)")) << term.screen();
    const char state = process_state(pid);
    EXPECT_TRUE(state == '?' || state == 'Z') << pid << state;
    auto files = listing();
    EXPECT_EQ(files["lordtxt.dat"], "old text");
    EXPECT_EQ(files["lenemy.dat"], "old enemy");
    EXPECT_FALSE(files.count("lenemy.tmp")); // command 4 never ran
}

TEST_F(DoorDirectory, CtrlCDuringACommandBelongsToTheInterpreter) {
    // The interpreter, in a session of its own, still gets the Ctrl+C typed on the terminal;
    // pelswap goes on with the run.
    const std::string waiting = interpreter(
        "waiting.sh", "trap 'echo interrupted; exec " + pelcmd.string() +
                          " \"$@\"' INT\necho waiting\ni=0; while [ $i -lt 1000 ]; do sleep "
                          "0.01; i=$((i+1)); done\necho 'not interrupted'");
    pty::Terminal term(
        {.argv = {PELSWAP_PATH}, .cwd = host.string(), .set_env = {{"COMSPEC", waiting}}});
    ASSERT_TRUE(term.wait_for_text("waiting", 10s)) << term.screen();
    term.send("\x03");
    const auto status = term.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 0) << term.screen();
    EXPECT_TRUE(term.contains("interrupted")) << term.screen();
    EXPECT_FALSE(term.contains("not interrupted")) << term.screen();
    std::ifstream live(host / "lordtxt.dat");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(live), {}), "text variant one");
}

// Whether every process of a group is stopped. A shell that started a command with vfork
// waits for it uninterruptibly ('D') while the command is stopped: that one is stopped too.
bool group_stopped(const std::string& group) {
    bool any_stopped = false;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = stat_line(entry.path() / "stat");
        const std::size_t end = line.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(line.substr(end + 2));
        char state = '?';
        std::string parent, process_group;
        fields >> state >> parent >> process_group;
        if (process_group != group) continue;
        if (state != 'T' && state != 't' && state != 'D') return false;
        any_stopped = any_stopped || state != 'D';
    }
    return any_stopped;
}

TEST_F(DoorDirectory, CtrlZDuringACommandStopsTheInterpreterWithPelswap) {
    const std::string stopping = interpreter(
        "stopping.sh", "echo $$ >pid.tmp && mv pid.tmp pid\necho waiting\ni=0; while [ ! -e go ] "
                       "&& [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done");
    pty::Terminal term(
        {.argv = {PELSWAP_PATH}, .cwd = host.string(), .set_env = {{"COMSPEC", stopping}}});
    ASSERT_TRUE(term.wait_for_text("waiting", 10s)) << term.screen();
    std::string interpreter_pid;
    std::ifstream(host / "pid") >> interpreter_pid;
    const std::string pelswap_pid = std::to_string(term.pid());
    term.send("\x1a");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The interpreter leads its own process group.
    while ((process_state(pelswap_pid) != 'T' || !group_stopped(interpreter_pid)) &&
           std::chrono::steady_clock::now() < deadline)
        term.pump_until_quiet(20ms, 50ms);
    EXPECT_EQ(process_state(pelswap_pid), 'T');
    EXPECT_TRUE(group_stopped(interpreter_pid)) << process_state(interpreter_pid);
    write(host / "go", "");
    // Continued as a shell's fg does it: the interpreter goes on with pelswap.
    term.send_signal(SIGCONT);
    const auto status = term.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 0) << term.screen();
}

// ---- one listing of the directory for each process -----------------------------------------

struct Traced {
    RunResult run;
    std::set<std::string> listing_processes; // the processes that read the directory
    int listings = 0;                        // whole reads: each ends with a getdents64 of 0
};

// pelswap in `host` under strace -f; the trace tells who listed the directory, and how often.
Traced traced_rotation(const fs::path& host, const fs::path& trace, RunOptions options) {
    options.directory = host;
    options.time_limit = 60s;
    Traced traced;
    traced.run = test::run_program({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e",
                                    "trace=getdents64", PELSWAP_PATH},
                                   options);
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string process, call;
        words >> process >> call;
        if (!call.starts_with("getdents64(")) continue;
        traced.listing_processes.insert(process);
        if (line.ends_with(" = 0")) ++traced.listings;
    }
    return traced;
}

// pelswap lists the directory once for the whole run, and each interpreter lists it once for
// its command, whether it is pelcmd found beside pelswap or one named by COMSPEC: a name
// looked up again (LORDTXT.DAT for the copy and the delete) costs no second listing, and a
// name found whatever its case keeps its spelling.
TEST_F(DoorDirectory, EachProcessOfARunListsTheDirectoryOnce) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    if (test::run_program({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    fs::rename(host / "lordtxt.dat", host / "LORDTXT.DAT");
    for (int n = 0; n < 200; ++n) write(host / ("other" + std::to_string(n)), "");
    RunOptions own;
    own.unset_environment = {"COMSPEC"};
    RunOptions named;
    named.set_environment = {{"COMSPEC", pelcmd.string()}};
    for (const auto& [what, options] :
         {std::pair{"pelcmd beside pelswap", own}, std::pair{"pelcmd named by COMSPEC", named}}) {
        SCOPED_TRACE(what);
        const Traced traced = traced_rotation(host, scratch / "trace", options);
        ASSERT_EQ(traced.run.status, 0) << traced.run.output;
        // pelswap and the six interpreters; the installs' look for a killed run's new files
        // asks pelswap's one listing.
        EXPECT_EQ(traced.listing_processes.size(), 7u);
        EXPECT_EQ(traced.listings, 7);
        std::ifstream live(host / "LORDTXT.DAT");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(live), {}), "text variant one");
        EXPECT_FALSE(fs::exists(host / "lordtxt.dat"));
    }
}

// A run with no terminal (cron, a BBS event) draws nothing: it neither maps libtinfo nor
// reads its terminal type's terminfo entry, whatever TERM says. pelswap on a terminal is the
// pty tests' (the same entry as before, looked up when the screen starts).
TEST_F(DoorDirectory, ARunWithoutATerminalLoadsNothingOfTheTerminal) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    if (test::run_program({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    RunOptions options;
    options.directory = host;
    options.set_environment = {{"TERM", "xterm"}};
    const fs::path trace = scratch / "trace";
    const RunResult run = test::run_program({"/usr/bin/strace", "-qq", "-s", "4096", "-o",
                                             trace.string(), "-e", "trace=%file", PELSWAP_PATH},
                                            options);
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(trace);
    std::vector<std::string> terminal_files;
    std::size_t calls = 0;
    for (std::string line; std::getline(in, line); ++calls)
        if (line.find("terminfo") != std::string::npos ||
            line.find("libtinfo") != std::string::npos)
            terminal_files.push_back(line);
    EXPECT_GT(calls, 0u) << "nothing traced";
    EXPECT_EQ(terminal_files, std::vector<std::string>{});
}

TEST_F(DoorDirectory, AnInterpreterThatCannotStartIsAnIllegalFunctionCall) {
    write(scratch / "garbage",
          "\x7f"
          "ELF not really",
          0755);
    const auto before = listing();
    RunOptions options;
    options.directory = host;
    options.separate_error = true;
    options.set_environment = {{"COMSPEC", (scratch / "garbage").string()}};
    const RunResult run = test::run_program({PELSWAP_PATH}, options);
    EXPECT_EQ(run.status, 5) << run.output;
    EXPECT_EQ(run.error_output, "pelswap: " + (scratch / "garbage").string() +
                                    ": could not be started for 'del lordtxt.tmp' (refused by "
                                    "the system)\n");
    EXPECT_EQ(listing(), before);
}

// The checks on the opened interpreter that ask the system (may this user execute it, is its
// file system noexec) take a question the system could not answer as the reason not to run it,
// never as a yes: the run stops before the first command, saying so.
TEST_F(DoorDirectory, AnInterpreterCheckTheSystemCannotAnswerStopsTheRunBeforeAnyCommand) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    if (test::run_program({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    struct Case {
        std::string calls; // made to fail with EIO
        std::string when;  // which of them: the directory's own look comes first
        std::string reason;
    };
    const passwd* account = getpwuid(geteuid());
    const std::string user =
        account != nullptr ? account->pw_name : "uid " + std::to_string(geteuid());
    const Case cases[] = {
        {"faccessat,faccessat2", ":when=2+",
         "whether " + user + " may execute it cannot be told (Input/output error)"},
        {"fstatfs", "", "its file system cannot be looked at (Input/output error)"},
    };
    const auto before = listing();
    for (const Case& c : cases) {
        RunOptions options;
        options.directory = host;
        options.separate_error = true;
        options.set_environment = {{"COMSPEC", pelcmd.string()}};
        const RunResult run = test::run_program(
            {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=" + c.calls, "-e",
             "inject=" + c.calls + ":error=EIO" + c.when, PELSWAP_PATH},
            options);
        EXPECT_EQ(run.status, 5) << c.calls << run.output << run.error_output;
        EXPECT_EQ(run.error_output, "pelswap: " + pelcmd.string() + " cannot be run by " + user +
                                        ": " + c.reason + "\n")
            << c.calls;
        EXPECT_EQ(listing(), before) << c.calls;
    }
}

// ---- where sysops install it -----------------------------------------------------------------

struct InstallCase {
    const char* what;
    mode_t folder_mode;
    mode_t pelcmd_mode;
    uid_t pelcmd_owner;
    std::string reason; // "@" stands for the folder; empty: the run works
};

TEST_F(DoorDirectoryAsRoot,
       PelcmdIsRunFromWhereverRootCanOpenItAndOnlyWhereNoOneElseCouldChangeIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const InstallCase cases[] = {
        {"a folder only root may enter, inside another", 0700, 0755, 0, ""},
        {"a sticky folder others may write", 01777, 0755, 0, ""},
        {"pelcmd of the door's user", 0755, 0755, door_user, ""},
        {"a folder others may write", 0777, 0755, 0,
         "its folder @ may be written by others (mode 0777) and is not sticky"},
        {"a folder its group may write", 0775, 0755, 0,
         "its folder @ may be written by its group (mode 0775) and is not sticky"},
        {"pelcmd others may write", 0755, 0777, 0, "others may write it (mode 0777)"},
        {"pelcmd its group may write", 0755, 0775, 0, "its group may write it (mode 0775)"},
        {"pelcmd of another user", 0755, 0755, 4242,
         "it belongs to uid 4242, not to root or " + door_user_name()},
        {"pelcmd only root may run", 0755, 0700, 0,
         door_user_name() + " may not execute it (mode 0700)"},
    };
    for (const InstallCase& c : cases) {
        SetUp();
        give_host_to_door_user();
        // The install: a folder in a folder that only root may enter (mktemp -d, /root).
        const fs::path outer = scratch / "outer";
        const fs::path folder = outer / "bin";
        fs::create_directories(folder);
        chmod(outer.c_str(), 0700);
        fs::copy_file(PELSWAP_PATH, folder / "pelswap");
        fs::copy_file(PELCMD_PATH, folder / "pelcmd");
        chmod((folder / "pelswap").c_str(), 0755);
        chmod((folder / "pelcmd").c_str(), c.pelcmd_mode);
        chown((folder / "pelcmd").c_str(), c.pelcmd_owner, 0);
        chmod(folder.c_str(), c.folder_mode);
        const auto before = listing();

        RunOptions options;
        options.directory = host;
        options.separate_error = true;
        options.fixed_clock = "2026-01-01 00:00:00";
        options.unset_environment = {"COMSPEC"};
        const RunResult check =
            test::run_program({(folder / "pelswap").string(), "--check"}, options);
        const RunResult run = test::run_program({(folder / "pelswap").string()}, options);
        if (c.reason.empty()) {
            EXPECT_EQ(run.status, 0) << c.what << run.output << run.error_output;
            EXPECT_EQ(listing()["lordtxt.dat"], "text variant one") << c.what;
            EXPECT_EQ(check.status, 0) << c.what << check.output;
        } else {
            std::string reason = c.reason;
            if (const std::size_t at = reason.find('@'); at != std::string::npos)
                reason.replace(at, 1, folder.string());
            const std::string line = (folder / "pelcmd").string() + " cannot be run by " +
                                     door_user_name() + " (the owner of " + host.string() +
                                     "): " + reason;
            EXPECT_EQ(run.status, 5) << c.what << run.output;
            EXPECT_EQ(run.error_output, "pelswap: " + line + "\n") << c.what;
            EXPECT_EQ(listing(), before) << c.what;
            // --check finds the interpreter as the run does, and says the same.
            EXPECT_EQ(check.status, 1) << c.what << check.output;
            EXPECT_TRUE(has(check.output, "interpreter    " + line)) << c.what << check.output;
        }
        chmod(folder.c_str(), 0755);
        fs::remove_all(outer);
        fs::remove_all(host);
    }
}

TEST_F(DoorDirectory, APelswapMovedWithoutPelcmdNamesEveryFolderItLookedIn) {
    if (fs::exists(PELRIN_LIBEXEC_DIR "/pelcmd")) GTEST_SKIP() << "pelcmd is installed here";
    const fs::path folder = scratch / "moved" / "bin";
    fs::create_directories(folder);
    fs::copy_file(PELSWAP_PATH, folder / "pelswap");
    chmod((folder / "pelswap").c_str(), 0755);
    const auto before = listing();
    RunOptions options;
    options.directory = host;
    options.separate_error = true;
    options.unset_environment = {"COMSPEC"};
    const RunResult run = test::run_program({(folder / "pelswap").string()}, options);
    EXPECT_EQ(run.status, 5) << run.output;
    EXPECT_EQ(run.error_output, "pelswap: pelcmd is in none of " + folder.string() + ", " +
                                    (scratch / "moved" / PELRIN_LIBEXEC_RELATIVE).string() +
                                    ", " PELRIN_LIBEXEC_DIR "\n");
    EXPECT_EQ(listing(), before);
}

} // namespace
} // namespace pelrin
