// pelcfg's save as a sysop's door directory meets it: pelrin.dat is written in place, so links,
// owner and mode stay and a directory pelcfg may not write is no obstacle; a file that cannot
// be created is refused before the first question; a full disk leaves the old record whole.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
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

    const RunResult run = pelcfg.run();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(pelcfg.host / "pelrin.dat"));
    EXPECT_EQ(elsewhere.read("settings"), new_record);
    EXPECT_EQ(elsewhere.read("hard link"), new_record);
    EXPECT_EQ(owner_of(elsewhere / "settings"), owner);
    EXPECT_EQ(fs::status(elsewhere / "settings").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}

class SettingsSaveUnprivileged : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
    }
};

// The directory is root's and closed to the user; only pelrin.dat is the user's.
TEST_F(SettingsSaveUnprivileged, ADirectoryTheUserMayNotWriteIsNoObstacle) {
    Pelcfg pelcfg;
    pelcfg.host.write("pelrin.dat", old_record);
    chown((pelcfg.host / "pelrin.dat").c_str(), nobody, nobody);
    const RunResult run = pelcfg.run_as_nobody();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pelcfg.host.read("pelrin.dat"), new_record);
    EXPECT_EQ(owner_of(pelcfg.host / "pelrin.dat"), nobody);
}

// Without pelrin.dat the same directory cannot take the file: that is known before anything
// is asked.
TEST_F(SettingsSaveUnprivileged, AFileThatCannotBeCreatedIsRefusedBeforeTheFirstQuestion) {
    Pelcfg pelcfg;
    const RunResult run = pelcfg.run_as_nobody();
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_NE(run.output.find("Path/File access error in line"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(sysop_question), std::string::npos) << run.output;
    EXPECT_FALSE(pelcfg.host.exists("pelrin.dat"));
}

// A disk with no room left: the save fails before it has changed anything. A record rewrites
// the blocks a file already has, so the file here has none: empty, or not there at all.
TEST(SettingsSaveFullDisk, TheSaveChangesNothing) {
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
