// pelcfg's save as a sysop's door directory meets it: pelrin.dat is replaced by a new file
// renamed over it (beside a link's target), with its owner, group and mode; it is written in
// place where no new file can stand in for it (several hard links, a directory pelcfg may not
// write); a file that cannot be created is refused before the first question; a kill at any
// system call, a full disk or an I/O error leaves a file that reads as the old record or the
// new, and the failure's line says which.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "common/settings.h"

#include <cstring>
#include <map>
#include <sys/mount.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr uid_t nobody = test::unprivileged_user;
const std::string old_record = "\"Old\",\"Record\",3,4\r\n";
// The title key, then four answers and the confirmation.
const std::string answers = "xOp Name\rNight Owl\r5\r12\rYES\r";
const std::string new_record = "\"Op Name\",\"Night Owl\",5,12\r\n";
const std::string sysop_question = "What is the SysOp's name";

struct Pelcfg {
    ScratchDir host;

    Pelcfg() {
        chmod(host.path().c_str(), 0755);
        // A title image with no data.
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
        host.write("answers", answers);
        // Readable by the unprivileged user whatever the suite's umask.
        chmod((host / "pelrin.bsv").c_str(), 0644);
    }

    RunResult run(const std::vector<std::string>& prefix = {}) const {
        RunOptions options;
        options.directory = host.path();
        options.standard_input = (host / "answers").string();
        std::vector<std::string> argv = prefix;
        argv.push_back(PELCFG_PATH);
        return test::run_program(argv, options);
    }

    // pelcfg as an unprivileged user (the program is reachable: the build tree may not be).
    RunResult run_as_nobody() const {
        fs::copy_file(PELCFG_PATH, host / "pelcfg", fs::copy_options::overwrite_existing);
        chmod((host / "pelcfg").c_str(), 0755);
        RunOptions options;
        options.directory = host.path();
        options.standard_input = (host / "answers").string();
        return test::run_program(test::as_unprivileged_user((host / "pelcfg").string()), options);
    }
};

uid_t owner_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

struct stat status_of(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

// The names pelcfg's new files take, left in `directory`.
std::vector<std::string> new_files_in(const fs::path& directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with(".pelcfg-"))
            found.push_back(entry.path().filename().string());
    return found;
}

bool have_strace() { return fs::exists("/usr/bin/strace"); }

// pelcfg under strace, with `inject` (strace's -e inject=) applied to the system call it names.
std::vector<std::string> under_strace(const std::string& inject) {
    const std::string call = inject.substr(0, inject.find(':'));
    return {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
            "inject=" + inject};
}

// How often each of `calls` ran before the save began (the save first reads pelrin.dat back),
// from a trace of a whole run.
std::map<std::string, int> calls_before_the_save(const Pelcfg& pelcfg,
                                                 const std::vector<std::string>& calls) {
    ScratchDir traces;
    std::string list;
    for (const std::string& call : calls) list += (list.empty() ? "" : ",") + call;
    const RunResult run = pelcfg.run(
        {"/usr/bin/strace", "-qq", "-o", (traces / "trace").string(), "-e", "trace=" + list});
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, int> counts;
    std::ifstream trace(traces / "trace");
    for (std::string line; std::getline(trace, line);) {
        if (line.find("\"pelrin.dat\", O_RDONLY") != std::string::npos) break;
        ++counts[line.substr(0, line.find('('))];
    }
    return counts;
}

// Whatever names the settings file stays as it is, and sees the new record.
TEST(SettingsSave, WritesThroughLinksAndKeepsTheOwnerAndMode) {
    Pelcfg pelcfg;
    ScratchDir elsewhere;
    elsewhere.write("settings", old_record);
    chmod((elsewhere / "settings").c_str(), 0660);
    // Another user's file where root runs the suite; otherwise the suite's own.
    const uid_t owner = geteuid() == 0 ? nobody : geteuid();
    ASSERT_EQ(chown((elsewhere / "settings").c_str(), owner, geteuid() == 0 ? nobody : getegid()),
              0);
    fs::create_symlink(elsewhere / "settings", pelcfg.host / "pelrin.dat");
    fs::create_hard_link(elsewhere / "settings", elsewhere / "hard link");
    const ino_t inode = status_of(elsewhere / "settings").st_ino;

    const RunResult run = pelcfg.run();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(pelcfg.host / "pelrin.dat"));
    EXPECT_EQ(status_of(elsewhere / "settings").st_ino, inode); // the hard links stay one file
    EXPECT_EQ(elsewhere.read("settings"), new_record);
    EXPECT_EQ(elsewhere.read("hard link"), new_record);
    EXPECT_EQ(owner_of(elsewhere / "settings"), owner);
    EXPECT_EQ(fs::status(elsewhere / "settings").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}

// Another user's link is no way to the file it names: nothing is replaced through it, so a door's
// user cannot have the sysop's pelcfg overwrite the sysop's own files.
TEST(SettingsSaveAsRoot, AnotherUsersLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
    Pelcfg pelcfg;
    ScratchDir elsewhere;
    elsewhere.write("private", old_record);
    fs::create_symlink(elsewhere / "private", pelcfg.host / "pelrin.dat");
    ASSERT_EQ(lchown((pelcfg.host / "pelrin.dat").c_str(), nobody, nobody), 0);
    const ino_t inode = status_of(elsewhere / "private").st_ino;

    const RunResult run = pelcfg.run();
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_EQ(elsewhere.read("private"), old_record);
    EXPECT_EQ(status_of(elsewhere / "private").st_ino, inode);
    EXPECT_TRUE(fs::is_symlink(pelcfg.host / "pelrin.dat"));
    EXPECT_TRUE(new_files_in(elsewhere.path()).empty());
    EXPECT_TRUE(new_files_in(pelcfg.host.path()).empty());
}

// A file of its own is replaced, not written over: the new record comes in a new file (a new
// inode) that has the old one's owner, group and mode, beside a symbolic link's target, and the
// link stays. As root, so that the owner is another user's.
TEST(SettingsSaveAsRoot, ReplacesTheFileKeepingItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
    for (const bool linked : {false, true}) {
        Pelcfg pelcfg;
        ScratchDir elsewhere;
        const fs::path file = linked ? elsewhere / "shared settings" : pelcfg.host / "pelrin.dat";
        std::ofstream(file, std::ios::binary) << old_record;
        chown(file.c_str(), nobody, nobody + 1);
        chmod(file.c_str(), 02640);
        if (linked) fs::create_symlink(file, pelcfg.host / "pelrin.dat");
        const ino_t inode = status_of(file).st_ino;

        const RunResult run = pelcfg.run();
        ASSERT_EQ(run.status, 0) << run.output;
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), new_record) << linked;
        const struct stat now = status_of(file);
        EXPECT_NE(now.st_ino, inode) << linked;
        EXPECT_EQ(now.st_uid, nobody) << linked;
        EXPECT_EQ(now.st_gid, nobody + 1) << linked;
        EXPECT_EQ(now.st_mode & 07777, 02640u) << linked;
        EXPECT_EQ(fs::is_symlink(pelcfg.host / "pelrin.dat"), linked);
        EXPECT_TRUE(new_files_in(pelcfg.host.path()).empty());
        EXPECT_TRUE(new_files_in(elsewhere.path()).empty());
    }
}

// What readers make of pelrin.dat: the old record's values or the new one's, nothing else.
enum class Reads { old_values, new_values, other };

Reads what_it_reads(const std::string& bytes, const std::string& old_line,
                    const std::string& new_line) {
    const SettingsReading reading = parse_settings(bytes);
    const auto same = [&reading](const std::string& line) {
        const SettingsRecord expected = parse_settings(line).record;
        return reading.failure == Failure::none &&
               reading.record.sysop_name == expected.sysop_name &&
               reading.record.bbs_name == expected.bbs_name &&
               reading.record.text_file_count == expected.text_file_count &&
               reading.record.enemy_file_count == expected.enemy_file_count;
    };
    if (same(new_line)) return Reads::new_values;
    return same(old_line) ? Reads::old_values : Reads::other;
}

// pelcfg killed at each system call that can touch the file, one after the other: each time
// pelrin.dat reads as the old record or as the new one, and the next whole save removes the new
// files the killed ones left. Replaced beside it, the bytes are the
// one or the other; written in place (a file with a second hard link), a record shorter than the
// old one stands before an end mark until the file is cut, and a longer one first makes its room
// with end marks.
TEST(SettingsSaveKilled, AtEverySystemCallTheFileReadsAsTheOldRecordOrTheNew) {
    if (!have_strace()) GTEST_SKIP() << "strace is missing";
    const std::string longer_old = "\"The Old SysOp Name\",\"The Old Bulletin Board\",3,4\r\n";
    const std::string shorter_old = "\"A\",\"B\",3,4\r\n";
    const std::vector<std::string> calls = {"openat", "write",   "fsync",     "fchown",
                                            "fchmod", "lseek",   "ftruncate", "renameat",
                                            "close",  "unlinkat"};
    for (const bool in_place : {false, true}) {
        for (const std::string& old_line : {longer_old, shorter_old}) {
            Pelcfg pelcfg;
            const fs::path file = pelcfg.host / "pelrin.dat";
            pelcfg.host.write("pelrin.dat", old_line);
            const std::map<std::string, int> before = calls_before_the_save(pelcfg, calls);
            int killed = 0;
            int new_seen = 0;
            for (const std::string& call : calls) {
                // From the last call before the save on: the earlier ones change nothing.
                const auto counted = before.find(call);
                const int first = std::max(1, counted == before.end() ? 1 : counted->second);
                for (int when = first; when < first + 100; ++when) {
                    fs::remove(pelcfg.host / "second link");
                    pelcfg.host.write("pelrin.dat", old_line);
                    if (in_place) fs::create_hard_link(file, pelcfg.host / "second link");
                    const RunResult run = pelcfg.run(
                        under_strace(call + ":signal=KILL:when=" + std::to_string(when)));
                    const std::string bytes = pelcfg.host.read("pelrin.dat").value_or("");
                    const Reads reads = what_it_reads(bytes, old_line, new_record);
                    EXPECT_NE(reads, Reads::other)
                        << call << " #" << when << (in_place ? " in place" : "") << ": "
                        << testing::PrintToString(bytes);
                    if (!in_place) {
                        EXPECT_TRUE(bytes == old_line || bytes == new_record)
                            << call << " #" << when << ": " << testing::PrintToString(bytes);
                    }
                    if (run.status == 0) {
                        EXPECT_EQ(bytes, new_record) << call;
                        // What the killed runs left is gone with the save that follows.
                        EXPECT_TRUE(new_files_in(pelcfg.host.path()).empty()) << call;
                        break;
                    }
                    ASSERT_EQ(run.status, 128 + SIGKILL) << call << " #" << when << run.output;
                    ++killed;
                    if (reads == Reads::new_values) ++new_seen;
                }
            }
            // The kills reached into the save and past it.
            EXPECT_GT(killed, 10);
            EXPECT_GT(new_seen, 0);
        }
    }
}

// A fault strace injects at the save: the line says what the file holds, and the file holds it.
TEST(SettingsSaveFaults, TheLineSaysWhatTheFileHolds) {
    if (!have_strace()) GTEST_SKIP() << "strace is missing";
    const std::string as_it_was = "the settings were not saved and the file is as it was";
    const std::string holds_new = "the file holds the new settings";
    const std::string longer_old = "\"The Old SysOp Name\",\"The Old Bulletin Board\",3,4\r\n";
    struct Case {
        std::string inject;
        bool in_place;
        std::string words;
        Reads reads;
    };
    const Case cases[] = {
        // Beside: the new file's flush, the rename, the directory's flush after it.
        {"fsync:error=ENOSPC:when=1", false, "disk full; " + as_it_was, Reads::old_values},
        {"fsync:error=EIO:when=1", false, as_it_was, Reads::old_values},
        {"renameat:error=EIO", false, as_it_was, Reads::old_values},
        {"fsync:error=EIO:when=2", false, holds_new, Reads::new_values},
        // In place: the flush after the record, the cut, the flush after the cut.
        {"fsync:error=ENOSPC:when=1", true, "disk full; " + holds_new, Reads::new_values},
        {"ftruncate:error=EIO", true, holds_new, Reads::new_values},
        {"fsync:error=EIO:when=2", true, holds_new, Reads::new_values},
    };
    for (const Case& c : cases) {
        Pelcfg pelcfg;
        pelcfg.host.write("pelrin.dat", longer_old);
        if (c.in_place) fs::create_hard_link(pelcfg.host / "pelrin.dat", pelcfg.host / "link");
        const RunResult run = pelcfg.run(under_strace(c.inject));
        const std::string bytes = pelcfg.host.read("pelrin.dat").value_or("");
        EXPECT_NE(run.status, 0) << c.inject;
        EXPECT_NE(run.output.find("pelrin.dat: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.words), std::string::npos) << c.inject << run.output;
        EXPECT_EQ(what_it_reads(bytes, longer_old, new_record), c.reads)
            << c.inject << (c.in_place ? " in place: " : ": ") << testing::PrintToString(bytes);
        if (c.reads == Reads::old_values) {
            EXPECT_EQ(bytes, longer_old) << c.inject;
        }
        EXPECT_TRUE(new_files_in(pelcfg.host.path()).empty()) << c.inject;
    }
}

// The save's listing of the directory, which looks for the new files a killed save left, that
// fails is the save's failure, never a directory with none left: the file stays as it was, and
// the next save removes what the killed one left.
TEST(SettingsSaveFaults, AFailedListingForWhatAKilledSaveLeftChangesNothing) {
    if (!have_strace()) GTEST_SKIP() << "strace is missing";
    Pelcfg pelcfg;
    pelcfg.host.write("pelrin.dat", old_record);
    // A process number no process can have: its save was killed.
    const std::string left = ".pelcfg-pelrin.dat-2147483647-0";
    pelcfg.host.write(left, "half a save");
    const int listings = calls_before_the_save(pelcfg, {"openat", "getdents64"})["getdents64"];
    pelcfg.host.write("pelrin.dat", old_record);
    pelcfg.host.write(left, "half a save");

    const RunResult failed =
        pelcfg.run(under_strace("getdents64:error=EIO:when=" + std::to_string(listings + 1)));
    EXPECT_EQ(failed.status, 57) << failed.output;
    EXPECT_NE(failed.output.find("pelrin.dat: input/output error (saving the settings); the "
                                 "settings were not saved and the file is as it was"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(pelcfg.host.read("pelrin.dat"), old_record);
    EXPECT_EQ(new_files_in(pelcfg.host.path()), std::vector<std::string>{left});

    const RunResult clean = pelcfg.run();
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(pelcfg.host.read("pelrin.dat"), new_record);
    EXPECT_EQ(new_files_in(pelcfg.host.path()), std::vector<std::string>{});
}

class SettingsSaveUnprivilegedAsRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
    }
};

// The directory is root's and closed to the user; only pelrin.dat is the user's.
TEST_F(SettingsSaveUnprivilegedAsRoot, ADirectoryTheUserMayNotWriteIsNoObstacle) {
    Pelcfg pelcfg;
    pelcfg.host.write("pelrin.dat", old_record);
    chown((pelcfg.host / "pelrin.dat").c_str(), nobody, nobody);
    const RunResult run = pelcfg.run_as_nobody();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pelcfg.host.read("pelrin.dat"), new_record);
    EXPECT_EQ(owner_of(pelcfg.host / "pelrin.dat"), nobody);
}

// The user may write the directory and pelrin.dat, but a new file of the user's could not have
// root's owner: the file is written in place and stays root's.
TEST_F(SettingsSaveUnprivilegedAsRoot, AFileWhoseOwnerANewFileCannotHaveIsWrittenInPlace) {
    Pelcfg pelcfg;
    chown(pelcfg.host.path().c_str(), nobody, nobody);
    pelcfg.host.write("pelrin.dat", old_record);
    chmod((pelcfg.host / "pelrin.dat").c_str(), 0666);
    const ino_t inode = status_of(pelcfg.host / "pelrin.dat").st_ino;
    const RunResult run = pelcfg.run_as_nobody();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pelcfg.host.read("pelrin.dat"), new_record);
    EXPECT_EQ(owner_of(pelcfg.host / "pelrin.dat"), 0u);
    EXPECT_EQ(status_of(pelcfg.host / "pelrin.dat").st_ino, inode);
    EXPECT_TRUE(new_files_in(pelcfg.host.path()).empty());
}

// Without pelrin.dat the same directory cannot take the file: that is known before anything
// is asked.
TEST_F(SettingsSaveUnprivilegedAsRoot, AFileThatCannotBeCreatedIsRefusedBeforeTheFirstQuestion) {
    Pelcfg pelcfg;
    const RunResult run = pelcfg.run_as_nobody();
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_NE(run.output.find("Path/File access error in line"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(sysop_question), std::string::npos) << run.output;
    EXPECT_FALSE(pelcfg.host.exists("pelrin.dat"));
}

// A disk with no room left: the save fails before it has changed anything. A record rewrites
// the blocks a file already has, so the file here has none: empty, or not there at all.
TEST(SettingsSaveFullDiskAsRoot, TheSaveChangesNothing) {
    for (const bool existing : {true, false}) {
        ScratchDir scratch;
        const fs::path disk = scratch / "disk";
        fs::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
        if (existing) std::ofstream(disk / "pelrin.dat", std::ios::binary);
        std::ofstream(disk / "pelrin.bsv", std::ios::binary)
            << std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7);
        std::ofstream(scratch / "answers", std::ios::binary) << answers;
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        RunOptions options;
        options.directory = disk;
        options.standard_input = (scratch / "answers").string();
        const RunResult run = test::run_program({PELCFG_PATH}, options);
        std::error_code missing;
        const auto size = fs::file_size(disk / "pelrin.dat", missing);
        umount2(disk.c_str(), MNT_DETACH);
        EXPECT_EQ(run.status, 61) << existing << run.output;
        EXPECT_NE(run.output.find("Disk full in line"), std::string::npos) << run.output;
        if (existing)
            EXPECT_EQ(size, 0u);
        else
            EXPECT_TRUE(missing) << "a pelrin.dat appeared";
    }
}

} // namespace
} // namespace pelrin
