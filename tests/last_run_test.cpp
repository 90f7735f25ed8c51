// pelswap --check's "last run" against a journald of the test's own (private_journal): the line
// of a real run, never a line another user or another program sent under pelswap's name, and
// a row that says so when there is no journal to read.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <unistd.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr uid_t nobody = test::unprivileged_user;
constexpr uid_t stranger = 4242; // a user that owns nothing here
constexpr int no_private_journal = 77;

// What a run of this door writes when it stops because lenemy.1 is missing, as the journal
// holds it (the door's path escaped).
std::string stopped_line(const std::string& door) {
    return "stopped with status 53 (File not found) in " + door +
           ": lenemy.1: no such file (variant drawn for lenemy.dat)";
}

// The text of the check's row `name`; "(no row)" when there is none.
std::string row(const std::string& output, const std::string& name) {
    std::string heading = "\n  " + name;
    heading.resize(std::max<std::size_t>(heading.size(), 17), ' ');
    const std::size_t at = output.find(heading + " ");
    if (at == std::string::npos) return "(no row)";
    const std::size_t start = at + heading.size() + 1;
    return output.substr(start, output.find('\n', start) - start);
}

// "2027-01-03T04:00:01+0000 TEXT" as the time (UTC) and TEXT; no time when it has none.
struct TimedLine {
    std::optional<std::time_t> time;
    std::string text;
};
TimedLine timed(const std::string& shown) {
    static const std::regex form(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\+0000 (.*))");
    std::smatch parts;
    if (!std::regex_match(shown, parts, form)) return {std::nullopt, shown};
    std::tm fields{};
    strptime(parts[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &fields);
    return {timegm(&fields), parts[2]};
}

class LastRunAsRoot : public ::testing::Test {
  protected:
    ScratchDir scratch;

    void SetUp() override { PELRIN_SKIP_UNLESS_ROOT(); }

    // A door in the scratch directory, owned by `owner` with all it holds.
    std::string make_door(const std::string& name, uid_t owner) {
        const fs::path door = scratch / name;
        fs::create_directories(door);
        test::make_door(door, {.counts = "1,1"});
        for (const fs::directory_entry& entry : fs::directory_iterator(door))
            EXPECT_EQ(lchown(entry.path().c_str(), owner, owner), 0);
        EXPECT_EQ(chown(door.c_str(), owner, owner), 0);
        return door.string();
    }

    // `script` in a private journal, with PELSWAP, JOURNAL (private_journal itself, for its
    // hold), DOOR and SCRATCH set, and the check's times in UTC.
    RunResult in_journal(const std::string& script, const std::string& door,
                         bool with_journald = true) {
        RunOptions options;
        options.directory = scratch.path();
        options.time_limit = std::chrono::seconds(60);
        options.keep_run_line = true; // where there is no journald, the run says its line
        options.set_environment = {{"PELSWAP", PELSWAP_PATH},
                                   {"JOURNAL", PRIVATE_JOURNAL_PATH},
                                   {"DOOR", door},
                                   {"SCRATCH", scratch.path().string()},
                                   {"TZ", "UTC"}};
        std::vector<std::string> argv = {PRIVATE_JOURNAL_PATH};
        if (!with_journald) argv.push_back("--no-journald");
        argv.push_back(script);
        return test::run_program(argv, options);
    }
};

// The script's part that runs a door's rotation once well and once stopped (lenemy.1 missing),
// `held` by private_journal when the door's owner is not root: the run's line then carries the
// name journald read from its /proc entry.
std::string two_runs(bool held) {
    const std::string run = held ? "\"$JOURNAL\" hold \"$PELSWAP\"" : "\"$PELSWAP\"";
    return "cd \"$DOOR\" && " + run + " >/dev/null && mv lenemy.1 lenemy.x && { " + run +
           " >/dev/null 2>&1; [ $? = 53 ]; } && mv lenemy.x lenemy.1 && ";
}

constexpr const char* then_check = "journalctl --sync && cd \"$DOOR\" && \"$PELSWAP\" --check";

TEST_F(LastRunAsRoot, ARealRunsLineIsTheLastRun) {
    struct Case {
        const char* what;
        std::string name;
        uid_t owner;
        std::string shown_path; // the door's path as the row shows it, after the scratch folder
    };
    const Case cases[] = {
        {"a door of root's", "door", 0, "/door"},
        {"a door whose name holds control bytes", "door\x1b[2J\nnext", 0, "/door\\x1B[2J\\x0Anext"},
        {"a door of another user's, run as that user", "door", nobody, "/door"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string door = make_door(c.name, c.owner);
        const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
        const RunResult result = in_journal(two_runs(c.owner != 0) + then_check, door);
        const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
        if (result.status == no_private_journal) GTEST_SKIP() << result.output;
        ASSERT_EQ(result.status, 0) << result.output;
        const TimedLine last = timed(row(result.output, "last run"));
        EXPECT_EQ(last.text, stopped_line(scratch.path().string() + c.shown_path)) << result.output;
        ASSERT_TRUE(last.time.has_value()) << result.output;
        EXPECT_GE(*last.time, std::chrono::system_clock::to_time_t(before));
        EXPECT_LE(*last.time, std::chrono::system_clock::to_time_t(after));
        EXPECT_EQ(row(result.output, "later line"), "(no row)") << result.output;
        fs::remove_all(scratch / c.name);
    }
}

// After a real run that stopped, a line sent under pelswap's name that is no run of this door:
// the stopped run stays the last run. The door is nobody's, so its own run's line is nobody's.
TEST_F(LastRunAsRoot, AnotherSendersLineIsNeverTheLastRun) {
    const std::string as_stranger = "setpriv --reuid=" + std::to_string(stranger) +
                                    " --regid=" + std::to_string(stranger) + " --clear-groups ";
    const std::string as_owner = "setpriv --reuid=" + std::to_string(nobody) +
                                 " --regid=" + std::to_string(nobody) + " --clear-groups ";
    const std::string claim = "logger -t pelswap \"lordtxt.dat <- lordtxt.1, lenemy.dat <- "
                              "lenemy.1 in $DOOR\"";
    // journald stopped while a line arrives reads the sender's /proc entry only once it is gone.
    const auto untraced = [](const std::string& send) {
        return "kill -STOP $JOURNALD_PID && " + send + " && kill -CONT $JOURNALD_PID";
    };
    // A run of another door, made at `place` from this one's files and owned by `owner`.
    const auto run_in = [](const std::string& place, uid_t owner) {
        return "mkdir -p \"" + place + "\" && cp \"$DOOR\"/pelrin.dat \"$DOOR\"/lordtxt.1 " +
               "\"$DOOR\"/lenemy.1 \"" + place + "\" && chown -R " + std::to_string(owner) + " \"" +
               place + "\" && (cd \"" + place + "\" && \"$JOURNAL\" hold \"$PELSWAP\" >/dev/null)";
    };
    struct Case {
        const char* what;
        std::string send;
        bool noted; // a "later line" row for the owner's line that could not be traced
    };
    const Case cases[] = {
        {"another user's logger", as_stranger + claim, false},
        {"another user's logger, its process gone when journald reads it",
         untraced(as_stranger + claim), false},
        {"the owner's logger", "\"$JOURNAL\" hold " + as_owner + claim, false},
        {"root's logger", "\"$JOURNAL\" hold " + claim, false},
        {"the owner's logger, its process gone when journald reads it", untraced(as_owner + claim),
         true},
        {"the owner's run in a directory whose path ends in this door's",
         run_in("$SCRATCH/x: in $DOOR", nobody), false},
        {"a run of a door whose path begins with this one's", run_in("$DOOR-other", 0), false},
        {"a run in a folder of this door", run_in("$DOOR/sub", 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string door = make_door("door", nobody);
        // The newest line under pelswap's name, as journalctl shows it: the one sent last.
        const RunResult result =
            in_journal("(" + two_runs(true) + "true) && (" + c.send + ") && " + then_check +
                           " && echo \"newest: $(journalctl -q -t pelswap "
                           "-n 1 -o cat)\"",
                       door);
        if (result.status == no_private_journal) GTEST_SKIP() << result.output;
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(timed(row(result.output, "last run")).text, stopped_line(door)) << result.output;
        const std::size_t newest = result.output.rfind("\nnewest: ");
        ASSERT_NE(newest, std::string::npos) << result.output;
        const std::string sent_last = result.output.substr(newest + 9);
        EXPECT_TRUE(sent_last.starts_with("lordtxt.dat <- lordtxt.1")) << "not sent: " << sent_last;
        const std::string later = row(result.output, "later line");
        if (c.noted)
            EXPECT_TRUE(std::regex_match(
                later, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0000 from the directory's )"
                                  R"(owner, which the journal does not trace to pelswap)")))
                << result.output;
        else
            EXPECT_EQ(later, "(no row)") << result.output;
        fs::remove_all(scratch.path());
        fs::create_directory(scratch.path());
    }
}

// The owner's line that journald could not trace is never shown, even with no other line.
TEST_F(LastRunAsRoot, TheOwnersUntracedLineAloneIsNoLastRun) {
    const std::string door = make_door("door", nobody);
    const RunResult result = in_journal(
        "kill -STOP $JOURNALD_PID && setpriv --reuid=" + std::to_string(nobody) +
            " --regid=" + std::to_string(nobody) +
            " --clear-groups logger -t pelswap \"lordtxt.dat <- lordtxt.1, lenemy.dat <- lenemy.1 "
            "in $DOOR\" && kill -CONT $JOURNALD_PID && " +
            then_check,
        door);
    if (result.status == no_private_journal) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(std::regex_match(
        row(result.output, "last run"),
        std::regex(R"(unknown: only a line of \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0000 from the )"
                   R"(directory's owner, which the journal does not trace to pelswap)")))
        << result.output;
    EXPECT_EQ(row(result.output, "later line"), "(no row)") << result.output;
}

// No journal to read: no journald and no files, or files the checking user may not read.
// Without journald there is no log socket, and the run's own line is on standard error.
TEST_F(LastRunAsRoot, WithoutJournalFilesTheRowSaysSo) {
    const std::string door = make_door("door", 0);
    const RunResult result =
        in_journal("cd \"$DOOR\" && \"$PELSWAP\" >/dev/null && \"$PELSWAP\" --check", door, false);
    if (result.status == no_private_journal) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(row(result.output, "last run"), "unknown: no journal files here") << result.output;
    EXPECT_NE(result.output.find("\nverdict: every draw would work\n"), std::string::npos)
        << result.output;
    // No log socket either: the run said its line on standard error.
    EXPECT_TRUE(result.output.starts_with("pelswap: lordtxt.dat <- lordtxt.1, lenemy.dat <- "
                                          "lenemy.1 in " +
                                          door + " (not in the system log: /dev/log: "))
        << result.output;
}

TEST_F(LastRunAsRoot, AUserWhoMayNotReadTheJournalIsToldSo) {
    PELRIN_SKIP_UNLESS_OTHERS_REACH(PELSWAP_PATH);
    const std::string own = make_door("own", nobody);
    const RunResult result =
        in_journal(two_runs(true) + "journalctl --sync && cd \"$DOOR\" && setpriv --reuid=" +
                       std::to_string(nobody) + " --regid=" + std::to_string(nobody) +
                       " --clear-groups \"$PELSWAP\" --check",
                   own);
    if (result.status == no_private_journal) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(row(result.output, "last run"),
              "unknown: the journal's files cannot be read by nobody")
        << result.output;
}

} // namespace
} // namespace pelrin
