// The held directory on Windows: what a run looks at before it opens anything, the install's
// steps (a new file of its own, flushed, moved onto the live name in one step) and the
// put-back's (a hard link), and the one-run-at-a-time lock.
#include "platform/file.h"
#include "platform/trust.h"
#include "platform/windows/console.h"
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
    EXPECT_EQ(platform::dos_open("LORDTXT.DAT", Access::read).error, DosError::access_denied);
    EXPECT_EQ(platform::refusal_note(), "D:\\door\\LORDTXT.DAT is a directory; it is not opened");
    EXPECT_EQ(platform::dos_delete("lordtxt.dat"), DosError::access_denied);
    EXPECT_NE(platform::refusal_note(), "");
    write_file("lenemy.dat", "x");
    EXPECT_EQ(platform::dos_open("lenemy.dat", Access::read_write).error, DosError::none);
    EXPECT_EQ(platform::refusal_note(), ""); // an open that succeeds clears the last reason
}

TEST_F(WindowsHeldDirectory, ShownNamesCarryTheHeldDirectory) {
    EXPECT_EQ(platform::shown_name("lordtxt.tmp"), "D:\\door\\lordtxt.tmp");
    EXPECT_EQ(platform::shown_name("C:\\other\\x.dat"), "C:\\other\\x.dat");
}

// The install: a new file under a name of our own, never over a name that is taken (in any
// case), written, flushed, closed and moved onto the live name, which it replaces whole.
TEST_F(WindowsHeldDirectory, TheInstallReplacesTheLiveFileInOneStep) {
    write_file("LordTxt.Dat", "old live content, longer than the new");
    write_file(".pelswap-lordtxt.dat-7-0", "left by a killed run");
    EXPECT_EQ(platform::dos_create_new(".PELSWAP-lordtxt.dat-7-0", 0644).error,
              DosError::file_exists);
    EXPECT_EQ(read_file(".pelswap-lordtxt.dat-7-0"), "left by a killed run");

    const platform::OpenResult temporary =
        platform::dos_create_new(".pelswap-lordtxt.dat-7-1", 0644);
    ASSERT_EQ(temporary.error, DosError::none);
    const auto variant = bytes_of("variant\r\n\x1a");
    EXPECT_EQ(platform::dos_write(temporary.handle, variant).count, variant.size());
    EXPECT_EQ(platform::dos_flush(temporary.handle), DosError::none);
    EXPECT_EQ(platform::dos_close(temporary.handle), DosError::none);
    EXPECT_EQ(platform::dos_rename(".pelswap-lordtxt.dat-7-1", "LordTxt.Dat"), DosError::none);
    EXPECT_EQ(read_file("LordTxt.Dat"), "variant\r\n\x1a");
    EXPECT_EQ(platform::sync_directory(), DosError::none);
    EXPECT_EQ(platform::names_beginning_with(".pelswap-"),
              std::vector<std::string>{".pelswap-lordtxt.dat-7-0"});
}

// Windows replaces no name whose file is open (without the POSIX rename of recent NTFS): the
// run fails with the live file as it was, and puts it back if it had gone.
TEST_F(WindowsHeldDirectory, ALiveFileHeldOpenIsNotReplaced) {
    write_file("lordtxt.dat", "old");
    write_file("new", "variant");
    const HANDLE holder = CreateFileW(L"lordtxt.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const DosError answer = platform::dos_rename("new", "lordtxt.dat");
    CloseHandle(holder);
    EXPECT_NE(answer, DosError::none);
    EXPECT_EQ(read_file("lordtxt.dat"), "old");
    EXPECT_EQ(read_file("new"), "variant");
}

// A file made without a write bit is read-only, as the live file it stands in for was; the
// program's own name still goes when it is removed.
TEST_F(WindowsHeldDirectory, AReadOnlyTemporaryIsMadeAndRemoved) {
    const platform::OpenResult made = platform::dos_create_new(".pelswap-x-1-0", 0444);
    ASSERT_EQ(made.error, DosError::none);
    EXPECT_EQ(platform::dos_write(made.handle, bytes_of("abc")).count, 3u);
    EXPECT_EQ(platform::dos_close(made.handle), DosError::none);
    EXPECT_EQ(platform::look_up(".pelswap-x-1-0").permissions & 0222, 0u);
    EXPECT_EQ(platform::dos_remove_exact(".pelswap-x-1-0"), DosError::none);
    EXPECT_FALSE(platform::look_up(".pelswap-x-1-0").exists);
    EXPECT_EQ(platform::dos_remove_exact(".pelswap-x-1-0"), DosError::file_not_found);
}

// The put-back: the back-up linked under the live name, the same file under two names; never
// onto a name that is taken.
TEST_F(WindowsHeldDirectory, ThePutBackLinksTheBackUp) {
    write_file("lordtxt.tmp", "previous live");
    ASSERT_EQ(platform::dos_link("lordtxt.tmp", "lordtxt.dat"), DosError::none);
    EXPECT_EQ(read_file("lordtxt.dat"), "previous live");
    const platform::Lookup live = platform::look_up("lordtxt.dat");
    const platform::Lookup backup = platform::look_up("lordtxt.tmp");
    EXPECT_EQ(live.device, backup.device);
    EXPECT_EQ(live.inode, backup.inode); // what the back-up check refuses as "the live file itself"
    EXPECT_NE(platform::dos_link("lordtxt.tmp", "LORDTXT.DAT"), DosError::none);
}

TEST_F(WindowsHeldDirectory, FlushingAFileOpenForReading) {
    write_file("lordtxt.tmp", "back-up written by copy");
    const platform::OpenResult opened = platform::dos_open("lordtxt.tmp", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(platform::dos_flush(opened.handle), DosError::none);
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
