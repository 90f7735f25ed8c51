// The held directory on Windows: what a run looks at before it opens anything, the install's
// steps (a new file of its own, flushed, moved onto the live name in one step) and the
// put-back's (a hard link), and the one-run-at-a-time lock.
#include "platform/files/file.h"
#include "platform/files/replacement.h"
#include "platform/system/windows/console.h"
#include "platform/trust/trust.h"
#include "tests/windows/scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace pelrin {
namespace {

using platform::Access;
using platform::DosError;

class WindowsHeldDirectory : public test::InWindowsScratch {
  protected:
    // Confined from the start, as a rotation is; every test's directory is the current one.
    void SetUp() override {
        InWindowsScratch::SetUp();
        platform::windows::confine_to_directory("D:\\door");
    }
    void TearDown() override {
        platform::close_all_files();
        InWindowsScratch::TearDown();
    }
};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(WindowsHeldDirectory, LookUpTellsWhatStandsUnderAName) {
    write_file("LordTxt.Dat", std::string("live\r\n\x1a\x00", 8));
    write_file("lenemy.tmp", "back");
    make_read_only("lenemy.tmp");
    CreateDirectoryW(L"Lordtxt.tmp", nullptr);

    const platform::Lookup live = platform::look_up("lordtxt.dat");
    EXPECT_EQ(live.answer, DosError::none);
    EXPECT_TRUE(live.exists && live.plain);
    EXPECT_EQ(live.name, "LordTxt.Dat"); // as stored
    EXPECT_EQ(live.size, 8);
    EXPECT_EQ(live.permissions, 0666u);

    const platform::Lookup read_only = platform::look_up("LENEMY.TMP");
    EXPECT_TRUE(read_only.plain);
    EXPECT_EQ(read_only.permissions & 0222, 0u); // the read-only attribute: no write bit
    EXPECT_NE(read_only.inode, live.inode);

    const platform::Lookup directory = platform::look_up("lordtxt.tmp");
    EXPECT_TRUE(directory.exists);
    EXPECT_FALSE(directory.plain);
    EXPECT_EQ(directory.kind, "a directory");

    const platform::Lookup missing = platform::look_up("lordtxt.1");
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.answer, DosError::file_not_found);
    EXPECT_EQ(missing.name, "lordtxt.1");
    EXPECT_EQ(platform::look_up("nowhere\\lordtxt.1").answer, DosError::path_not_found);
}

TEST_F(WindowsHeldDirectory, ADirectoryIsRefusedWithItsReasonBeforeItIsOpened) {
    CreateDirectoryW(L"lordtxt.dat", nullptr);
    const platform::OpenResult opened = platform::dos_open("LORDTXT.DAT", Access::read);
    EXPECT_EQ(opened.error, DosError::access_denied);
    EXPECT_EQ(opened.words, "D:\\door\\LORDTXT.DAT is a directory; it is not opened");
    const platform::Refusal deleted = platform::dos_delete("lordtxt.dat");
    EXPECT_EQ(deleted.error, DosError::access_denied);
    EXPECT_EQ(deleted.words, "D:\\door\\lordtxt.dat is a directory; it is not opened");
    write_file("lenemy.dat", "x");
    const platform::OpenResult plain = platform::dos_open("lenemy.dat", Access::read_write);
    EXPECT_EQ(plain.error, DosError::none);
    EXPECT_EQ(plain.words, ""); // an open that succeeds has no reason to give
}

TEST_F(WindowsHeldDirectory, ShownNamesCarryTheHeldDirectory) {
    EXPECT_EQ(platform::shown_name("lordtxt.tmp"), "D:\\door\\lordtxt.tmp");
    EXPECT_EQ(platform::shown_name("C:\\other\\x.dat"), "C:\\other\\x.dat");
}

// The install: a new file under a name of our own, never over a name that is taken (in any
// case), written, flushed, closed and moved onto the live name, which it replaces whole.
TEST_F(WindowsHeldDirectory, TheInstallReplacesTheLiveFileInOneStep) {
    write_file("LordTxt.Dat", "old live content, longer than the new");
    // Left by a killed run under the first name this process takes, in another case.
    const std::string left = platform::replacement_name(".PELSWAP-", "LORDTXT.DAT", 0);
    write_file(left, "left by a killed run");

    platform::ReplacementOptions options;
    options.prefix = ".pelswap-";
    const platform::ReplacementStart started = platform::begin_replacement("LordTxt.Dat", options);
    ASSERT_EQ(started.error, DosError::none);
    ASSERT_GE(started.replacement, 0);
    const auto variant = bytes_of("variant\r\n\x1a");
    EXPECT_EQ(platform::write_replacement(started.replacement, variant).count, variant.size());
    const platform::Commit committed = platform::commit_replacement(started.replacement);
    EXPECT_EQ(committed.error, DosError::none);
    EXPECT_TRUE(committed.replaced);
    EXPECT_EQ(read_file("LordTxt.Dat"), "variant\r\n\x1a");
    EXPECT_EQ(read_file(left), "left by a killed run");
    EXPECT_EQ(platform::names_beginning_with(".pelswap-").names, std::vector<std::string>{});
    EXPECT_EQ(platform::names_beginning_with(".PELSWAP-").names, std::vector<std::string>{left});
}

// Windows replaces no name whose file is open (without the POSIX rename of recent NTFS): the
// install fails with the live file as it was, and its new file goes.
TEST_F(WindowsHeldDirectory, ALiveFileHeldOpenIsNotReplaced) {
    write_file("lordtxt.dat", "old");
    platform::ReplacementOptions options;
    options.prefix = ".pelswap-";
    const platform::ReplacementStart started = platform::begin_replacement("lordtxt.dat", options);
    ASSERT_EQ(started.error, DosError::none);
    ASSERT_GE(started.replacement, 0);
    const auto variant = bytes_of("variant");
    EXPECT_EQ(platform::write_replacement(started.replacement, variant).count, variant.size());
    const HANDLE holder = CreateFileW(L"lordtxt.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const platform::Commit committed = platform::commit_replacement(started.replacement);
    CloseHandle(holder);
    EXPECT_NE(committed.error, DosError::none);
    EXPECT_FALSE(committed.replaced);
    EXPECT_EQ(read_file("lordtxt.dat"), "old");
    EXPECT_EQ(platform::names_beginning_with(".pelswap-").names, std::vector<std::string>{});
}

// The put-back: the back-up linked under the live name, the same file under two names; never
// onto a name that is taken.
TEST_F(WindowsHeldDirectory, ThePutBackLinksTheBackUp) {
    write_file("lordtxt.tmp", "previous live");
    ASSERT_EQ(platform::dos_link("lordtxt.tmp", "lordtxt.dat").error, DosError::none);
    EXPECT_EQ(read_file("lordtxt.dat"), "previous live");
    const platform::Lookup live = platform::look_up("lordtxt.dat");
    const platform::Lookup backup = platform::look_up("lordtxt.tmp");
    EXPECT_EQ(live.device, backup.device);
    EXPECT_EQ(live.inode, backup.inode); // what the back-up check refuses as "the live file itself"
    EXPECT_NE(platform::dos_link("lordtxt.tmp", "LORDTXT.DAT").error, DosError::none);
}

TEST_F(WindowsHeldDirectory, FlushingAFileOpenForReading) {
    write_file("lordtxt.tmp", "back-up written by copy");
    const platform::OpenResult opened = platform::dos_open("lordtxt.tmp", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(platform::dos_flush(opened.handle).error, DosError::none);
}

// One run at a time: the second holder of the lock is told the directory is in use, and
// the lock goes with the process.
TEST_F(WindowsHeldDirectory, TheDirectoryIsHeldByOneRunAtATime) {
    ASSERT_TRUE(platform::hold_current_directory().held);
    const platform::RunLock first = platform::take_run_lock();
    ASSERT_EQ(first.answer, platform::LockAnswer::taken) << first.reason;
    const platform::RunLock second = platform::take_run_lock();
    EXPECT_EQ(second.answer, platform::LockAnswer::in_use);
    EXPECT_NE(second.reason.find("is in use by another pelswap run"), std::string::npos);
    EXPECT_TRUE(platform::hold_current_directory().held); // an interpreter's hold
    EXPECT_FALSE(platform::take_directory_owner().refused);
    const platform::RunLock probe = platform::probe_run_lock();
    EXPECT_EQ(probe.answer, platform::LockAnswer::in_use);
    EXPECT_EQ(probe.reason, "in use by a pelswap run now");
}

// Whatever the door's account plants under the lock's name is no lock: a run refuses it as a
// lock it cannot take, not as a run in progress, and nothing is opened through it.
TEST_F(WindowsHeldDirectory, APlantedDirectoryIsNoLock) {
    ASSERT_NE(CreateDirectoryW(L".pelswap.lock", nullptr), 0);
    ASSERT_TRUE(platform::hold_current_directory().held);
    const platform::RunLock lock = platform::take_run_lock();
    EXPECT_EQ(lock.answer, platform::LockAnswer::refused) << lock.reason;
    EXPECT_NE(lock.reason.find(".pelswap.lock is not a lock file of "), std::string::npos)
        << lock.reason;
    EXPECT_NE(lock.reason.find("'s (it is a directory); remove it"), std::string::npos)
        << lock.reason;
    EXPECT_EQ(platform::probe_run_lock().answer, platform::LockAnswer::refused);
    RemoveDirectoryW(L".pelswap.lock");
}

} // namespace
} // namespace pelrin
