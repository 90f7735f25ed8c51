// pelswap --check on a table of host directories: the verdict and the status, and nothing in
// the directory changed, whatever it holds.
#include "pelswap/random_choice.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

// The counts in the settings are independent of the number of variant files made, so a test can
// ask for more than there is: one text variant with counts of 2,1 leaves lordtxt.2 missing. All
// text variants hold the same t and all enemy variants the same e; a test that must tell them
// apart writes its own contents.
void make_host(const ScratchDir& host, int text_variants, int enemy_variants,
               const std::string& counts) {
    test::make_door(host.path(), {.counts = counts,
                                  .text_variants = text_variants,
                                  .enemy_variants = enemy_variants,
                                  .variant = [](const std::string& name) {
                                      return std::string(name.starts_with("lordtxt.") ? "t" : "e");
                                  }});
}

// Every name with its kind, mode and content.
std::map<std::string, std::string> snapshot(const ScratchDir& host) {
    // The map sorts by name, so two snapshots compare equal whatever order the directory is read
    // in.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(host.path())) {
        struct stat status {};
        // lstat describes a symbolic link itself; stat would describe its target and fail on a
        // link to nothing.
        lstat(entry.path().c_str(), &status);
        // The mode holds the file's kind as well as its permission bits, so a file that turned
        // into a link shows up. Only plain files are read: opening a FIFO that has no writer would
        // block the test. A plain file that cannot be read gets a question mark for its content.
        files[entry.path().filename().string()] =
            std::to_string(status.st_mode) + ":" +
            (S_ISREG(status.st_mode) ? host.read(entry.path().filename().string()).value_or("?")
                                     : "");
    }
    return files;
}

// One door and what the check must say of it. run_cases builds a complete door first, so arrange
// only has to spoil it. The status is that of the check; of the real run only success or failure
// is compared.
struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> arrange;
    int status;
    std::string verdict;  // the last line; "@" stands for the host directory's path
    // Matched from the start of a table line, so it may be just the beginning of the row.
    std::string row = {}; // a row the table must hold, when given
    std::map<std::string, std::string> environment = {};
};

// getpwnam returns null when there is no such user, and otherwise a pointer to storage that a
// later call may overwrite, so the result is for use at once.
const passwd* nobody() { return getpwnam("nobody"); }

// The owner and group of a file given to nobody, as ls names them.
std::string nobodys_files() {
    const group* entry = getgrgid(nobody()->pw_gid);
    return "nobody:" + (entry != nullptr ? std::string(entry->gr_name) : "?");
}

// The caller must have made sure that the user exists, as the pointer is used unchecked, and must
// be root to give files away. Only the directory and its direct entries change owner, not what
// lies in a subdirectory.
void give_to_nobody(const ScratchDir& host) {
    const passwd* user = nobody();
    // lchown gives away a link itself and leaves its target alone, so a link can belong to nobody
    // whatever it points to.
    for (const fs::directory_entry& entry : fs::directory_iterator(host.path()))
        lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    chown(host.path().c_str(), user->pw_uid, user->pw_gid);
}

// pelswap in the case's door with its environment (COMSPEC only where the case sets it).
RunResult pelswap_in(const ScratchDir& host, const Case& c, std::vector<std::string> argv) {
    RunOptions options;
    options.directory = host.path();
    // With the error output kept apart, the last line of the output is the verdict and an empty
    // error output can be asked for.
    options.separate_error = true;
    options.set_environment = c.environment;
    argv.insert(argv.begin(), PELSWAP_PATH);
    return test::run_program(argv, options);
}

RunResult check(const ScratchDir& host, const Case& c) { return pelswap_in(host, c, {"--check"}); }

std::string last_line(const std::string& output) {
    // A final newline is left out of the search. In "a\nb\n" end is 3, the search back from 2
    // finds the newline at 1, and one character from 2 is returned: b.
    const std::size_t end = output.size() - (output.ends_with('\n') ? 1 : 0);
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    // With a single line there is no earlier newline and start is npos. Adding 1 wraps it round to
    // 0, so the length is the whole of end: "abc\n" gives three characters.
    return output.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

// Without arguments pelswap rotates the files, so this belongs after the last snapshot of a door.
RunResult real_run(const ScratchDir& host, const Case& c) { return pelswap_in(host, c, {}); }

// Whether every run in the door ends alike: the verdict names no draw, or every draw of a
// count stops the run ("2 of 2 draws").
bool decided_by_the_door(const std::string& verdict) {
    if (verdict == "verdict: every draw would work") return true;
    // A verdict that speaks of no draws names a fault that stops the run before or whatever it
    // draws, such as a missing settings file.
    if (verdict.find("draws would stop the run") == std::string::npos) return true;
    // The back-reference asks for the same number twice. In "1 of 10 draws" the 1 is repeated but
    // a 0 follows where the blank should be, so it does not match. With two counts in a verdict,
    // one that stops on every draw is enough.
    static const std::regex every_draw(R"(\b(\d+) of \1 draws would stop the run)");
    return std::regex_search(verdict, every_draw);
}

// The door's timer unit as systemd itself names it, as a word for the shell: "{unit}" in a
// verdict.
std::string timer_unit(const fs::path& directory) {
    std::string escaped =
        test::run_program({"/usr/bin/systemd-escape", "--path", directory.string()}, RunOptions{})
            .output;
    if (!escaped.empty()) escaped.pop_back(); // its line end
    const std::string unit = "pelswap@" + escaped + ".service";
    return unit.find('\\') == std::string::npos ? unit : test::shell_quoted(unit);
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ScratchDir host;
        make_host(host, 3, 2, "3,2");
        c.arrange(host);
        const auto before = snapshot(host);
        const RunResult run = check(host, c);
        std::string verdict = c.verdict;
        for (std::size_t at = verdict.find('@'); at != std::string::npos; at = verdict.find('@'))
            verdict.replace(at, 1, host.path().string());
        if (const std::size_t at = verdict.find("{unit}"); at != std::string::npos)
            verdict.replace(at, 6, timer_unit(host.path()));
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output << run.error_output;
        EXPECT_EQ(last_line(run.output), "verdict: " + verdict) << c.what << "\n" << run.output;
        if (!c.row.empty()) {
            EXPECT_NE(run.output.find("\n  " + c.row), std::string::npos) << c.what << "\n"
                                                                          << run.output;
        }
        EXPECT_EQ(run.error_output, "") << c.what;
        EXPECT_EQ(snapshot(host), before) << c.what;
        // The door is as it was: a real run in it must end as the verdict says, wherever the
        // verdict does not depend on the draw.
        if (decided_by_the_door(last_line(run.output))) {
            const RunResult real = real_run(host, c);
            EXPECT_EQ(real.status == 0, run.status == 0) << c.what << " (run)\n"
                                                         << real.output << real.error_output;
        }
    }
}

TEST(PelswapCheck, VerdictsOnHostDirectories) {
    run_cases({
        {"every variant there", [](const ScratchDir&) {}, 0, "every draw would work",
         "pelrin.dat     3 text variants, 2 enemy variants"},
        // Variants beyond a count are never drawn: said, no failure; one of each counted.
        {"variants beyond the text count",
         [](const ScratchDir& h) {
             h.write("lordtxt.4", "t");
             h.write("lordtxt.7", "t");
         },
         0, "every draw would work",
         "lordtxt.1 to lordtxt.3 ok\n  lordtxt.4 and up beyond the count of 3, never drawn\n"},
        {"one enemy variant beyond a count of 1",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",1,1\r\n"); }, 0,
         "every draw would work",
         "pelrin.dat     1 text variant, 1 enemy variant\n  lordtxt.1      ok\n"
         "  lordtxt.2 and up beyond the count of 1, never drawn\n  lenemy.1       ok\n"
         "  lenemy.2       beyond the count of 1, never drawn\nverdict"},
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
        {"a variant that is the run's own symbolic link, read through it",
         [](const ScratchDir& h) {
             fs::remove(h / "lenemy.2");
             fs::create_symlink("lenemy.1", h / "lenemy.2");
         },
         0, "every draw would work"},
        {"a variant that is a symbolic link to a directory",
         [](const ScratchDir& h) {
             fs::remove(h / "lenemy.2");
             fs::create_directory(h / "shared");
             fs::create_symlink("shared", h / "lenemy.2");
         },
         1,
         "lenemy.2 not a plain file (a symbolic link to a directory): 1 of 2 draws would stop the "
         "run"},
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
        // Which of the two holds the previous night cannot be told: the run stops before its
        // first command rather than put either back.
        {"a back-up with a twin in another case beside no live file",
         [](const ScratchDir& h) {
             fs::rename(h / "lordtxt.dat", h / "lordtxt.tmp");
             h.write("LORDTXT.TMP", "another night");
         },
         1, "lordtxt.tmp has several names that differ only in case: every run would stop",
         "lordtxt.tmp    several names differ only in case\n"},
        {"what a killed run left is not mended",
         [](const ScratchDir& h) {
             h.write(".pelswap-lordtxt.dat-x", "half");
             h.write("lordtxt.tmp", "old text");
             fs::remove(h / "lordtxt.dat");
         },
         0, "every draw would work"},
    });
}

// The holder is named from the kernel's list of locks: here this test's own process.
TEST(PelswapCheck, ALockHeldNowIsSaidButNoFailure) {
    ScratchDir host;
    make_host(host, 1, 1, "1,1");
    const int fd = open((host / ".pelswap.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const RunResult run = check(host, {});
    close(fd);
    EXPECT_EQ(run.status, 0) << run.output;
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_NE(run.output.find("\n  lock           in use now by process " +
                              std::to_string(getpid()) + " (check_test) of " + user->pw_name +
                              "\n"),
              std::string::npos)
        << run.output;
    // Given back at once: a run can follow the check.
    RunOptions options;
    options.directory = host.path();
    options.unset_environment = {"COMSPEC"};
    EXPECT_EQ(test::run_program({PELSWAP_PATH, "--check"}, options).status, 0);
    EXPECT_EQ(test::run_program({PELSWAP_PATH}, options).status, 0);
}

// The program starts in an empty directory, so it can know the door only from -C. The option is
// given once before --check and once after it, as both orders must work.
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
    // rfind from position 0 can match only at the very start, so this asks whether the output
    // begins with the heading that names the door.
    EXPECT_EQ(run.output.rfind("pelswap --check in " + host.path().string() + "\n", 0), 0u)
        << run.output;
    EXPECT_EQ(last_line(run.output), "verdict: lordtxt.2 missing: 1 of 2 draws would stop the run");
    // Even a directory that does not exist gets a verdict line and status 1.
    const RunResult missing =
        test::run_program({PELSWAP_PATH, "--check", "-C", (host / "nothing").string()}, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(last_line(missing.output), "verdict: " + (host / "nothing").string() +
                                             ": no such directory: every run would stop");
}

// As root the check reads as the run would: as the directory's owner, or not at all.
TEST(PelswapCheckAsRoot, ItTakesTheRunsIdentity) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the identity change only happens for root";
    if (nobody() == nullptr) GTEST_SKIP() << "no user nobody";
    run_cases({
        {"a variant its owner cannot read",
         [](const ScratchDir& h) {
             give_to_nobody(h);
             chown((h / "lordtxt.3").c_str(), 0, 0);
             chmod((h / "lordtxt.3").c_str(), 0600);
         },
         1,
         "lordtxt.3 not readable (root:root 0600, running as nobody, the owner of @): 1 of 3 "
         "draws would stop the run",
         "trust          ok, runs as nobody\n"},
        {"root's directory that others may write",
         [](const ScratchDir& h) { chmod(h.path().c_str(), 0777); }, 1,
         "@ is writable by others; as root nothing runs there: chown USER @ or chmod go-w @; "
         "under the timer, User=USER in a drop-in (systemctl edit {unit}): every run would "
         "stop"},
    });
}

// A name the run only reads (a variant, pelrin.dat) beside a twin in another case is refused as
// a name it writes is: which of the two the door meant cannot be told, and on a case-insensitive
// disk there is only one. --check says so, and the real run stops alike before any command.
TEST(PelswapCheck, ANameOnlyReadBesideItsTwinStopsTheCheckAndTheRunAlike) {
    struct Twin {
        const char* name;
        const char* twin;
        std::string said; // in the check's output
    };
    const Twin twins[] = {
        {"lordtxt.1", "LORDTXT.1", "lordtxt.1 several names: 1 of 1 draws would stop the run"},
        {"lenemy.1", "Lenemy.1", "lenemy.1 several names: 1 of 1 draws would stop the run"},
        {"pelrin.dat", "PELRIN.DAT",
         "@/pelrin.dat is one of several names that differ only in case"},
    };
    for (const Twin& t : twins) {
        ScratchDir host;
        make_host(host, 1, 1, "1,1");
        host.write(t.twin, *host.read(t.name));
        const auto before = snapshot(host);
        const Case c{t.twin, {}, 1, {}};
        std::string said = t.said;
        if (said.starts_with('@')) said.replace(0, 1, host.path().string());

        const RunResult checked = check(host, c);
        EXPECT_EQ(checked.status, 1) << t.twin << "\n" << checked.output;
        EXPECT_NE(last_line(checked.output).find(said), std::string::npos) << t.twin << "\n"
                                                                           << checked.output;
        EXPECT_EQ(snapshot(host), before) << t.twin;

        const RunResult run = real_run(host, c);
        EXPECT_EQ(run.status, 75) << t.twin << "\n" << run.output << run.error_output;
        EXPECT_TRUE(run.error_output.starts_with("pelswap: " + (host / t.name).string() +
                                                 " is one of several names that differ only "
                                                 "in case"))
            << t.twin << ": " << run.error_output;
        // Stopped before the first command: only the run's lock file is new.
        auto after = snapshot(host);
        EXPECT_EQ(after.erase(".pelswap.lock"), 1u) << t.twin;
        EXPECT_EQ(after, before) << t.twin;
    }
}

// ---- the check against the run ----------------------------------------------------------------
// Each setup goes through pelswap --check and then through a real run: where the check says
// every draw works the run rotates, and where it says a run stops the run stops.

struct DoorSetup {
    const char* what;
    std::function<void(const ScratchDir&)> arrange;
    // Expected of both programs: the check's verdict and status, and the status of the real run.
    bool works;
    std::string said;            // words the check's output must hold
    bool owned_by_nobody = true; // the directory given to nobody: root's runs become nobody
    bool run_as_nobody = false;  // both started as nobody (no identity change)
    std::map<std::string, std::string> environment = {};
    std::string run_names = {}; // the file a failed run's line names, when it names one
};

RunResult run_setup(const ScratchDir& host, const DoorSetup& setup, bool check_only) {
    RunOptions options;
    options.directory = host.path();
    options.separate_error = true;
    options.set_environment = setup.environment;
    // Only a setup that names an interpreter itself gets a COMSPEC; an inherited one would make
    // the check and the run depend on the tester's shell.
    if (!setup.environment.count("COMSPEC")) options.unset_environment = {"COMSPEC"};
    std::vector<std::string> argv = {PELSWAP_PATH};
    // The whole command line is replaced by one that starts pelswap as the other user. The --check
    // must be added after this, or it would be lost.
    if (setup.run_as_nobody) argv = test::as_unprivileged_user(PELSWAP_PATH);
    if (check_only) argv.push_back("--check");
    return test::run_program(argv, options);
}

// The check's verdict and the run's outcome for one setup; the door is made anew for each.
using Step = std::function<void(const ScratchDir&)>;
// The order of the steps matters. prepare comes before the door is made, since a mount made later
// would hide its files; the files are given away after arrange, so that what arrange made goes
// along; and finish comes while the directory still exists. The check and the run each get a door
// of their own, as a run would change the one the check is to judge.
void compare_with_run(const DoorSetup& setup, const Step& prepare, const Step& finish) {
    for (const bool check_only : {true, false}) {
        ScratchDir host;
        prepare(host);
        make_host(host, 2, 2, "2,2");
        setup.arrange(host);
        if (setup.owned_by_nobody) give_to_nobody(host);
        const RunResult run = run_setup(host, setup, check_only);
        const std::string shown = std::string(setup.what) + (check_only ? " (check)" : " (run)") +
                                  "\n" + run.output + run.error_output;
        EXPECT_EQ(run.status == 0, setup.works) << shown;
        // A run's error line is looked at only where it had to fail and the setup names the file
        // to blame.
        if (!check_only && !setup.works && !setup.run_names.empty()) {
            EXPECT_NE(run.error_output.find(setup.run_names), std::string::npos) << shown;
        }
        if (check_only) {
            EXPECT_NE(run.output.find(setup.said), std::string::npos) << shown;
            // The verdict line and the exit status must agree: this text exactly when the setup
            // works, any other when it does not.
            EXPECT_EQ(last_line(run.output) == "verdict: every draw would work", setup.works)
                << shown;
        }
        // A mount has to be taken off here, before the scratch directory is removed at the end of
        // the loop's body.
        finish(host);
    }
}

class CheckAgainstRunAsRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the setups belong to another user";
        if (nobody() == nullptr) GTEST_SKIP() << "no user nobody";
        RunOptions options;
        // The question is put by a process that runs as the other user. Root's own look at the
        // file would not notice a parent folder that is closed to everyone else.
        const RunResult reach = test::run_program(
            {"/usr/bin/setpriv", "--reuid=" + std::to_string(test::unprivileged_user),
             "--regid=" + std::to_string(test::unprivileged_user), "--clear-groups",
             "/usr/bin/test", "-x", PELCMD_PATH},
            options);
        if (reach.status != 0)
            GTEST_SKIP() << "nobody cannot reach " << PELCMD_PATH
                         << " (a checkout others cannot enter)";
    }
};

const auto nothing_more = [](const ScratchDir&) {};

// run_names is the last field of the struct; setting it here saves each row from spelling out the
// defaults that stand before it.
DoorSetup named(const std::string& name, DoorSetup setup) {
    setup.run_names = name;
    return setup;
}

TEST_F(CheckAgainstRunAsRoot, EachVerdictIsTheRunsOutcome) {
    ScratchDir private_place; // 0700, root's: nobody cannot reach what is in it
    const std::string unreachable = (private_place / "pelcmd").string();
    fs::copy_file(PELCMD_PATH, unreachable);
    const std::vector<DoorSetup> setups = {
        {"a door that works", [](const ScratchDir&) {}, true,
         "  directory      writable by nobody\n"},
        named("lordtxt.dat",
              {"a live file its user cannot read",
               [](const ScratchDir& h) { chmod((h / "lordtxt.dat").c_str(), 0); }, false,
               "lordtxt.dat cannot be read by nobody, so no back-up of it can be made"}),
        // The run stops at its first write, the lock file, in the check's words.
        named("cannot be written by nobody (Permission denied; it is " + nobodys_files() +
                  " 0555)\n",
              {"a directory its user cannot write",
               [](const ScratchDir& h) { chmod(h.path().c_str(), 0555); }, false,
               "cannot be written by nobody (Permission denied; it is " + nobodys_files() +
                   " 0555): every run would stop"}),
        named("lordtxt.tmp", {"an old back-up its user can neither delete nor write over",
                              [](const ScratchDir& h) {
                                  h.write("lordtxt.tmp", "a back-up of another length");
                                  chmod((h / "lordtxt.tmp").c_str(), 0444);
                              },
                              false, "lordtxt.tmp cannot be deleted by nobody (it is read-only)"}),
        named("lordtxt.tmp", {"a killed run's back-up that cannot be deleted",
                              [](const ScratchDir& h) {
                                  fs::rename(h / "lordtxt.dat", h / "lordtxt.tmp");
                                  chmod((h / "lordtxt.tmp").c_str(), 0444);
                              },
                              false, "lordtxt.tmp cannot be deleted by nobody (it is read-only)"}),
        named("lordtxt.tmp",
              {"an old back-up in a sticky directory that others may write",
               [](const ScratchDir& h) {
                   h.write("lordtxt.tmp", "root's old back-up");
                   chmod((h / "lordtxt.tmp").c_str(), 0666);
                   chmod((h / "lordtxt.dat").c_str(), 0644);
                   for (const char* name : {"pelrin.dat", "lordtxt.1", "lordtxt.2", "lenemy.1",
                                            "lenemy.2", "lordtxt.dat", "lenemy.dat"})
                       lchown((h / name).c_str(), test::unprivileged_user, test::unprivileged_user);
                   chmod(h.path().c_str(), 01777);
               },
               false, "others may read or write it where they may not read or write lordtxt.dat",
               false, true}),
        {"an old back-up in a sticky directory, written over in place",
         [](const ScratchDir& h) {
             h.write("lordtxt.tmp", "root's old back-up");
             chmod((h / "lordtxt.tmp").c_str(), 0666); // no wider than the live file
             chmod((h / "lordtxt.dat").c_str(), 0666);
             for (const char* name : {"pelrin.dat", "lordtxt.1", "lordtxt.2", "lenemy.1",
                                      "lenemy.2", "lordtxt.dat", "lenemy.dat"})
                 lchown((h / name).c_str(), test::unprivileged_user, test::unprivileged_user);
             chmod(h.path().c_str(), 01777);
         },
         true,
         "cannot be deleted by nobody (the directory is sticky and another user owns it), "
         "written over in place",
         false, true},
        // Links of the run's user are read through, but del deletes one only as it would the
        // file it names, and copy writes through none.
        named("lordtxt.dat", {"a live file that is its user's link to a read-only file",
                              [](const ScratchDir& h) {
                                  fs::rename(h / "lordtxt.dat", h / "shared-text");
                                  chmod((h / "shared-text").c_str(), 0444);
                                  fs::create_symlink("shared-text", h / "lordtxt.dat");
                              },
                              false, "lordtxt.dat cannot be replaced by nobody (it is read-only)"}),
        named("lordtxt.tmp",
              {"an old back-up that is its user's link to a read-only file",
               [](const ScratchDir& h) {
                   h.write("shared-backup", "an old back-up of another length");
                   chmod((h / "shared-backup").c_str(), 0444);
                   fs::create_symlink("shared-backup", h / "lordtxt.tmp");
               },
               false,
               "lordtxt.tmp cannot be deleted by nobody (it is read-only) and the run cannot make "
               "a new back-up in its place"}),
        // Without its live file a back-up is neither put back nor compared: a misfit one is
        // left and the run installs; a whole one is put back, and must be readable then.
        {"a back-up that is a FIFO beside no live file",
         [](const ScratchDir& h) {
             fs::remove(h / "lordtxt.dat");
             mkfifo((h / "lordtxt.tmp").c_str(), 0644);
         },
         true, "not a plain file (a FIFO); the run leaves it"},
        {"a back-up that is its user's link to nothing, beside the live file",
         [](const ScratchDir& h) { fs::create_symlink("nowhere", h / "lordtxt.tmp"); }, true,
         "(a symbolic link to nothing); the first command deletes it"},
        named("lordtxt.tmp",
              {"a back-up its user cannot read beside no live file",
               [](const ScratchDir& h) {
                   fs::rename(h / "lordtxt.dat", h / "lordtxt.tmp");
                   chmod((h / "lordtxt.tmp").c_str(), 0200);
               },
               false,
               "lordtxt.tmp cannot be read by nobody, so the live file put back from it cannot "
               "be backed up"}),
        named("lenemy.dat", {"a read-only live file",
                             [](const ScratchDir& h) { chmod((h / "lenemy.dat").c_str(), 0444); },
                             false, "lenemy.dat cannot be replaced by nobody (it is read-only)"}),
        {"a live file missing beside its back-up",
         [](const ScratchDir& h) { fs::rename(h / "lenemy.dat", h / "lenemy.tmp"); }, true,
         "  lenemy.dat     missing; the run puts it back from lenemy.tmp\n"},
        {"no live files yet",
         [](const ScratchDir& h) {
             fs::remove(h / "lordtxt.dat");
             fs::remove(h / "lenemy.dat");
         },
         true, "  lordtxt.tmp    none\n"},
        // The run's line says whose file it met, as the check does.
        named(": lenemy.1 is " + nobodys_files() + " 0000, not readable (opening the variant",
              {"a variant its user cannot read",
               [](const ScratchDir& h) {
                   h.write("pelrin.dat", "\"Op\",\"BBS\",1,1\r\n");
                   chmod((h / "lenemy.1").c_str(), 0);
               },
               false,
               "lenemy.1 not readable (" + nobodys_files() +
                   " 0000, running as nobody, the owner of "}),
        {"counts of 0",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",0,abc\r\n"); }, true,
         "warning: the enemy count in pelrin.dat reads as 0 (a 0, or no number there): lenemy.1 "
         "is installed every night\n"},
        {"a 20 MB pelrin.dat",
         [](const ScratchDir& h) {
             std::string records;
             while (records.size() < 20 * 1024 * 1024) records += "\"Op\",\"BBS\",5,5\r\n";
             h.write("pelrin.dat", records + "\"Op\",\"BBS\",2,1\r\n");
         },
         true, "  pelrin.dat     2 text variants, 1 enemy variant\n"},
        // Opened by root before the run becomes the directory's owner, and started by its
        // descriptor: a folder only root may enter does not keep the run from it.
        {"an interpreter in a folder only root may enter",
         [](const ScratchDir&) {},
         true,
         "interpreter    " + unreachable,
         true,
         false,
         {{"COMSPEC", unreachable}}},
    };
    for (const DoorSetup& setup : setups) compare_with_run(setup, nothing_more, nothing_more);
}

// A sticky directory of root's that others may write, with the door's files its user's: what
// the commands cannot take away from root stays, and both the check and the run's line say why.
void sticky_door_of_root(const ScratchDir& h) {
    for (const char* name : {"pelrin.dat", "lordtxt.1", "lordtxt.2", "lenemy.1", "lenemy.2",
                             "lordtxt.dat", "lenemy.dat"})
        lchown((h / name).c_str(), test::unprivileged_user, test::unprivileged_user);
    chmod(h.path().c_str(), 01777);
}

TEST_F(CheckAgainstRunAsRoot, WhatTheCommandsCannotRemoveIsNamedByBoth) {
    const std::vector<DoorSetup> setups = {
        named("lordtxt.tmp is a symbolic link to nothing; lordtxt.dat was not deleted",
              {"root's link to nothing as the back-up",
               [](const ScratchDir& h) {
                   fs::create_symlink("nowhere", h / "lordtxt.tmp");
                   sticky_door_of_root(h);
               },
               false, "lordtxt.tmp is a symbolic link to nothing: every run would stop", false,
               true}),
        named("lordtxt.tmp is an old back-up that could not be deleted (the directory is sticky "
              "and another user owns it), and others may read or write it where they may not "
              "read or write lordtxt.dat; lordtxt.dat was not deleted",
              {"root's old back-up that copy would leave wider than the live file",
               [](const ScratchDir& h) {
                   h.write("lordtxt.tmp", "root's old back-up");
                   chmod((h / "lordtxt.tmp").c_str(), 0666);
                   sticky_door_of_root(h);
                   chmod((h / "lordtxt.dat").c_str(), 0644);
               },
               false, "others may read or write it where they may not read or write lordtxt.dat",
               false, true}),
    };
    for (const DoorSetup& setup : setups) compare_with_run(setup, nothing_more, nothing_more);
}

// A door on a file system mounted read-only: the check must not call it writable.
TEST_F(CheckAgainstRunAsRoot, AReadOnlyMountIsSaid) {
    std::vector<std::string> mounted;
    const auto mount_read_only = [&mounted](const ScratchDir& h) {
        if (mount("tmpfs", h.path().c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) return;
        mounted.push_back(h.path().string());
    };
    const auto remount = [&mounted](const ScratchDir& h) {
        if (mounted.empty() || mounted.back() != h.path().string()) return;
        mount(nullptr, h.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    };
    ScratchDir probe;
    if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    umount2(probe.path().c_str(), MNT_DETACH);
    DoorSetup setup{"a read-only mount", remount, false, "  directory      on a read-only mount\n",
                    false};
    setup.run_names = " is on a read-only mount\n";
    int unmounted = 0;
    compare_with_run(setup, mount_read_only, [&unmounted](const ScratchDir& h) {
        if (umount2(h.path().c_str(), MNT_DETACH) == 0) ++unmounted;
    });
    EXPECT_EQ(mounted.size(), 2u);
    EXPECT_EQ(unmounted, 2);
}

// ---- what is live --------------------------------------------------------------------------

void set_time(const ScratchDir& host, const std::string& name, const std::string& utc) {
    const timespec when{std::stol(test::epoch_text(utc)), 0};
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    const timespec times[2] = {when, when};
    // A failed ASSERT leaves only this helper, so the calling test goes on and fails on its rows
    // too.
    ASSERT_EQ(utimensat(AT_FDCWD, (host / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

// Each live file and back-up with the variant it equals, its time and its length: equal
// lengths alone are no match, a difference in the last byte of a long file is one.
TEST(PelswapCheck, ShowsWhatIsLive) {
    ScratchDir host;
    // No variants are made here; every content is written below, where its length and its last
    // byte matter.
    make_host(host, 0, 0, "3,3");
    // 1048583 bytes, seven more than a megabyte, so a comparison in blocks of a power of two also
    // has to handle a short last block.
    const std::string long_variant(1024 * 1024 + 7, 'x');
    host.write("lordtxt.1", "first text");
    host.write("lordtxt.2", long_variant);
    host.write("lordtxt.3", "third text");
    host.write("lordtxt.dat", long_variant);
    host.write("lordtxt.tmp", "other text"); // the length of lordtxt.1 and lordtxt.3
    // Equal in length to the live file written below and different only in its last byte, y
    // against z, so lenemy.dat must be called no variant.
    host.write("lenemy.1", long_variant.substr(0, long_variant.size() - 1) + "y");
    // The row for the back-up must show this name as it stands in the directory, in capitals.
    host.write("LENEMY.2", "enemy two");
    host.write("lenemy.3", "e");
    host.write("lenemy.dat", long_variant);
    host.write("lenemy.tmp", "enemy two");
    fs::remove(host / "lenemy.dat");
    host.write("lenemy.dat", long_variant.substr(0, long_variant.size() - 1) + "z");
    // The seconds are dropped and not rounded: 04:12:30 is shown as 04:12 and 23:59:59 as 23:59,
    // still on the same day.
    set_time(host, "lordtxt.dat", "2026-12-25 04:12:30");
    set_time(host, "lordtxt.tmp", "2026-12-25 04:12:01");
    set_time(host, "lenemy.dat", "2026-12-24 23:59:59");
    set_time(host, "lenemy.tmp", "2026-01-02 03:04:05");
    RunOptions options;
    options.directory = host.path();
    options.unset_environment = {"COMSPEC"};
    // The times were set in UTC, and the expected rows hold only if the program shows them in the
    // same zone.
    options.set_environment = {{"TZ", "UTC"}};
    const RunResult run = test::run_program({PELSWAP_PATH, "--check"}, options);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string row : {
             "  lordtxt.dat    = lordtxt.2, installed 2026-12-25 04:12, 1048583 bytes\n",
             "  lordtxt.tmp    no variant, backed up 2026-12-25 04:12, 10 bytes\n",
             "  lenemy.dat     no variant, written 2026-12-24 23:59, 1048583 bytes\n",
             "  lenemy.tmp     = LENEMY.2, backed up 2026-01-02 03:04, 9 bytes\n",
         })
        EXPECT_NE(run.output.find(row), std::string::npos) << row << run.output;
    // Two empty files are equal: a live file of 0 bytes matches an empty variant and must not pass
    // for missing or for no variant.
    host.write("lenemy.3", "");
    fs::remove(host / "lenemy.tmp");
    host.write("lenemy.dat", "");
    const RunResult empty = test::run_program({PELSWAP_PATH, "--check"}, options);
    EXPECT_NE(empty.output.find("\n  lenemy.dat     = lenemy.3, installed "), std::string::npos)
        << empty.output;
    EXPECT_NE(empty.output.find(", 0 bytes\n  lenemy.tmp     none\n"), std::string::npos)
        << empty.output;
}

// ---- each draw --------------------------------------------------------------------------

// What the check's rows say of one variant: "  lordtxt.4 to lordtxt.6 missing", "  lordtxt.1 ok".
std::string said_of(const std::string& output, const std::string& stem, int number) {
    // Groups 1 to 4 are the stem, the first number, the last number of a span if there is one, and
    // the verdict. Numbers may be negative or 0. The match stops before the newline, which the
    // next row needs for its own start.
    static const std::regex span(
        R"((?:^|\n)  ([a-z]+\.)(-?\d+)(?: to [a-z]+\.(-?\d+))? +([^\n]*))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), span);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& row = *it;
        if (row[1] != stem) continue;
        const int first = std::stoi(row[2]);
        const int last = row[3].matched ? std::stoi(row[3]) : first;
        // For the row "lordtxt.4 to lordtxt.6 missing", the numbers 4, 5 and 6 all get "missing".
        if (number >= first && number <= last) return row[4];
    }
    // This text never equals "ok", so a variant the check says nothing about counts as one that
    // stops the run.
    return "(no row)";
}

// A fixed clock at which a run draws `text` and `enemy`, found through the run's own generator.
std::optional<std::string> clock_drawing(int text, int enemy, std::int16_t text_count,
                                         std::int16_t enemy_count) {
    // Every second of one hour is tried with 15 values for the hundredths, 54000 clocks at most,
    // and the first that fits is returned.
    for (int second = 0; second < 3600; ++second)
        for (int hundredths = 0; hundredths < 100; hundredths += 7) {
            // Each try starts from the state of a new process. Without this the draws would depend
            // on the tries before, and a real run at the same clock could draw something else.
            set_random_state(initial_random_state);
            seed_random_choice({4, second / 60, second % 60, hundredths});
            // The text number is drawn before the enemy number, as each draw moves the generator
            // on; swapping the two would find clocks for other pairs.
            if (draw_variant_number(text_count) != text) continue;
            if (draw_variant_number(enemy_count) != enemy) continue;
            char clock[64];
            // The hour is the 4 that the generator was seeded with above; the two must change
            // together.
            std::snprintf(clock, sizeof clock, "2026-12-25 04:%02d:%02d.%02d", second / 60,
                          second % 60, hundredths);
            return clock;
        }
    return std::nullopt;
}

// Where the verdict is "N of M draws": a real run at a clock that draws each variant the check
// calls ok works, and one that draws a variant it calls broken stops.
TEST(PelswapCheck, EachDrawWorksOrStopsAsItsRowSays) {
    struct Door {
        const char* what;
        std::int16_t text_count;
        std::int16_t enemy_count;
        std::function<void(const ScratchDir&)> arrange;
    };
    const std::vector<Door> doors = {
        {"a missing text variant", 3, 2, [](const ScratchDir& h) { fs::remove(h / "lordtxt.2"); }},
        {"an enemy variant that is a directory", 1, 3,
         [](const ScratchDir& h) {
             fs::remove(h / "lenemy.3");
             fs::create_directory(h / "lenemy.3");
         }},
        {"a negative count", -1, 2, [](const ScratchDir&) {}},
    };
    int working_draws = 0;
    int stopping_draws = 0;
    for (const Door& door : doors) {
        const auto make = [&door](const ScratchDir& h) {
            make_host(h, 3, 3,
                      std::to_string(door.text_count) + "," + std::to_string(door.enemy_count));
            for (int n = 1; n <= 3; ++n) {
                // Every variant gets a text with its own number, so the live files show afterwards
                // which one was installed.
                h.write("lordtxt." + std::to_string(n), "text " + std::to_string(n));
                h.write("lenemy." + std::to_string(n), "enemy " + std::to_string(n));
            }
            door.arrange(h);
        };
        ScratchDir checked;
        make(checked);
        RunOptions check_options;
        check_options.directory = checked.path();
        check_options.unset_environment = {"COMSPEC"};
        const RunResult check = test::run_program({PELSWAP_PATH, "--check"}, check_options);
        EXPECT_EQ(check.status, 1) << door.what << "\n" << check.output;
        const auto range = [](std::int16_t count) {
            // A count of 3 draws from 1 to 3. A count below 1 draws from count + 1 up to 1: for -1
            // that is 0 and 1, for 0 only 1.
            return count >= 1 ? std::pair{1, static_cast<int>(count)} : std::pair{count + 1, 1};
        };
        const auto [text_low, text_high] = range(door.text_count);
        const auto [enemy_low, enemy_high] = range(door.enemy_count);
        for (int text = text_low; text <= text_high; ++text)
            for (int enemy = enemy_low; enemy <= enemy_high; ++enemy) {
                const std::optional<std::string> clock =
                    clock_drawing(text, enemy, door.text_count, door.enemy_count);
                // A count of -1 draws variant 1 only when the fraction is exactly 0.
                if (!clock) continue;
                // The prediction comes from the check's own rows: a pair works only if both of its
                // variants are called ok.
                const bool works = said_of(check.output, "lordtxt.", text) == "ok" &&
                                   said_of(check.output, "lenemy.", enemy) == "ok";
                // Each pair gets a new door, since a run that works replaces the live files.
                ScratchDir host;
                make(host);
                RunOptions options;
                options.directory = host.path();
                options.unset_environment = {"COMSPEC"};
                options.fixed_clock = *clock;
                options.separate_error = true;
                const RunResult run = test::run_program({PELSWAP_PATH}, options);
                ++(works ? working_draws : stopping_draws);
                EXPECT_EQ(run.status == 0, works)
                    << door.what << ": lordtxt." << text << " ("
                    << said_of(check.output, "lordtxt.", text) << "), lenemy." << enemy << " ("
                    << said_of(check.output, "lenemy.", enemy) << ") at " << *clock << "\n"
                    << check.output << run.error_output;
                if (run.status == 0) {
                    EXPECT_EQ(host.read("lordtxt.dat"), "text " + std::to_string(text));
                    EXPECT_EQ(host.read("lenemy.dat"), "enemy " + std::to_string(enemy));
                }
            }
    }
    // The first door has 3 times 2 pairs, of which the two with text 2 stop; the second has 3
    // pairs, of which one stops; the third gives only the two pairs with text 0, which stop. That
    // is 4 + 2 working and 2 + 1 + 2 stopping, and the totals show that no pair was passed over
    // unnoticed.
    EXPECT_EQ(working_draws, 6);
    EXPECT_EQ(stopping_draws, 5);
}

// A read of pelrin.dat that fails (EIO injected by strace on that file alone): the check and
// the run both stop there, the check without ending as a failed run would.
TEST(PelswapCheck, ASettingsReadThatFailsStopsTheCheckAndTheRun) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace to make the read fail";
    // strace may be installed and still be refused, so it is tried on a harmless program first.
    if (test::run_program({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    ScratchDir host;
    make_host(host, 1, 1, "1,1");
    const auto with_failing_read = [&host](const std::vector<std::string>& arguments) {
        // -P limits the tracing to pelrin.dat, so the injected error meets only reads of that
        // file, while the program and its libraries load as usual.
        std::vector<std::string> argv = {"/usr/bin/strace",
                                         "-o",
                                         "/dev/null",
                                         "-P",
                                         (host / "pelrin.dat").string(),
                                         "-e",
                                         "trace=read",
                                         "-e",
                                         "inject=read:error=EIO",
                                         PELSWAP_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunOptions options;
        options.directory = host.path();
        options.unset_environment = {"COMSPEC"};
        options.separate_error = true;
        return test::run_program(argv, options);
    };
    const RunResult check = with_failing_read({"--check"});
    EXPECT_EQ(check.status, 1) << check.output << check.error_output;
    // The check reports the failed read in its usual verdict line.
    EXPECT_EQ(last_line(check.output), "verdict: pelrin.dat: cannot be read") << check.output;
    const RunResult run = with_failing_read({});
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.error_output.find("pelrin.dat"), std::string::npos) << run.error_output;
    // This is the text the door was made with: the run stopped before it touched a live file.
    EXPECT_EQ(host.read("lordtxt.dat"), "old text");
}

// pelswap in the door under strace, the `look`th newfstatat call failing with EIO (none: traced
// into `log` only).
RunResult traced_pelswap(const ScratchDir& host, const std::vector<std::string>& arguments,
                         std::optional<int> look, const fs::path& log = "/dev/null") {
    std::vector<std::string> argv = {
        "/usr/bin/strace", "-qq", "-o", log.string(), "-e", "signal=none", "-e",
        "trace=newfstatat"};
    if (look) argv.push_back("-einject=newfstatat:error=EIO:when=" + std::to_string(*look));
    argv.push_back(PELSWAP_PATH);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.directory = host.path();
    options.unset_environment = {"COMSPEC"};
    options.separate_error = true;
    return test::run_program(argv, options);
}

// The numbers of the newfstatat calls that look at `name` by its name.
std::vector<int> looks_at(const ScratchDir& host, const std::vector<std::string>& arguments,
                          const std::string& name) {
    ScratchDir copy;
    fs::copy(host.path(), copy.path(), fs::copy_options::recursive);
    ScratchDir trace;
    traced_pelswap(copy, arguments, std::nullopt, trace / "log");
    std::ifstream in(trace / "log");
    std::vector<int> numbers;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("newfstatat(")) continue;
        ++number;
        if (line.find("\"" + name + "\"") != std::string::npos) numbers.push_back(number);
    }
    return numbers;
}

// A look at a host file that fails is no missing file: each look at it fails in turn, and the
// check either never needed it (every draw works, as without the fault) or names the file in a
// verdict that runs would stop; the failed look-up of the file is said as such.
TEST(PelswapCheck, AFailedLookAtAHostFileIsSaidNotTakenForMissing) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace to make the look fail";
    if (test::run_program({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    struct Look {
        const char* name;
        std::string verdict;
    };
    const Look looks[] = {
        {"lordtxt.tmp", "lordtxt.tmp cannot be looked at (input/output error): every run would "
                        "stop"},
        {"lenemy.dat", "lenemy.dat cannot be looked at (input/output error): every run would "
                       "stop"},
        {"lordtxt.1", "lordtxt.1 cannot be looked at (input/output error): 1 of 1 draws would "
                      "stop the run"},
    };
    for (const Look& l : looks) {
        ScratchDir host;
        make_host(host, 1, 1, "1,1");
        const auto before = snapshot(host);
        const std::vector<int> numbers = looks_at(host, {"--check"}, l.name);
        ASSERT_FALSE(numbers.empty()) << l.name;
        int said = 0;
        for (const int look : numbers) {
            const std::string what = std::string(l.name) + ", look " + std::to_string(look);
            const RunResult check = traced_pelswap(host, {"--check"}, look);
            const std::string verdict = last_line(check.output);
            if (check.status == 0) {
                EXPECT_EQ(verdict, "verdict: every draw would work") << what << check.output;
            } else {
                // Whatever look it was, the verdict names the file; the look-up's own says how.
                EXPECT_EQ(check.status, 1) << what << "\n" << check.output << check.error_output;
                EXPECT_NE(verdict.find(l.name), std::string::npos) << what << check.output;
                if (verdict.find(l.verdict) != std::string::npos) ++said;
            }
            EXPECT_EQ(snapshot(host), before) << what;
        }
        EXPECT_GE(said, 1) << l.name << ": no failed look was said";
    }
}

} // namespace
} // namespace pelrin
