// pelswap's steps in-process: the install (chunked_copy), the put-back's copy and the mend of
// a killed run (recovery), the back-up check. They answer their failures with the code and the
// line the run ends with, so each case reads what a step says and what it left on the disk. The
// faults come from a fake in front of the system's replacement calls: a full disk at byte N,
// a flush or a rename that fails, a directory flush that fails after the rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "pelswap/backup_check.h"
#include "pelswap/chunked_copy.h"
#include "pelswap/recovery.h"
#include "platform/files/file.h"
#include "platform/files/replacement_calls.h"
#include "tests/support/test_support.h"

namespace {

using pelrin::Failure;
using pelrin::StepFailure;
using platform::DosError;

namespace fs = std::filesystem;

// What the fake makes of the system's replacement calls.
struct Faults {
    // The bytes the new file takes before the disk is full; none: it never is.
    std::optional<std::size_t> disk_full_at = std::nullopt;
    DosError flush = DosError::none;           // the new file's flush, before or at the commit
    DosError rename = DosError::none;          // the commit's rename: the new file goes
    DosError directory_flush = DosError::none; // after the rename: the name holds the new file
};

// Global because the replacement calls are plain functions with no argument through which a test
// could hand them its faults. SetUp clears it, and the tests that loop over cases assign the whole
// struct, so no fault carries over from one case to the next.
Faults faults;
std::size_t written = 0; // into the new file begun last

// The real calls, which the fakes forward to. The files on the disk are therefore real, and only
// the answers or the number of bytes are tampered with.
const platform::ReplacementCalls& system_calls() { return platform::system_replacement_calls(); }

// Starting the count again makes `disk_full_at` a limit for each new file, not for all the files
// of a test together.
platform::ReplacementStart fake_begin(std::string_view name,
                                      const platform::ReplacementOptions& options) {
    written = 0;
    return system_calls().begin(name, options);
}

platform::IoResult fake_write(platform::ReplacementHandle handle,
                              std::span<const std::uint8_t> bytes) {
    // Cuts the write to what the pretended disk still holds. With disk_full_at = 5000 and chunks
    // of 4096, the first passes whole, the second is cut to 5000 - 4096 = 904, and any later one
    // to 0. The inner min keeps the unsigned subtraction from wrapping if more than the limit has
    // been written.
    std::size_t room = bytes.size();
    if (faults.disk_full_at)
        room = std::min(room, *faults.disk_full_at - std::min(*faults.disk_full_at, written));
    // A full disk appears as a short count, with whatever error the system gives for the shortened
    // write. The step under test has to compare the count with what it asked for.
    platform::IoResult result = system_calls().write(handle, bytes.first(room));
    written += result.count;
    return result;
}

// A flush fault is answered without reaching the system. The same fault also stops fake_commit, so
// it is met whether a step flushes by itself or leaves that to the commit.
platform::Refusal fake_flush(platform::ReplacementHandle handle) {
    if (faults.flush != DosError::none) return {faults.flush};
    return system_calls().flush(handle);
}

// Faults before the rename and after it must leave different things on the disk. A flush or rename
// fault rolls the real replacement back and reports that nothing was replaced; if both are set,
// the flush is the one reported.
platform::Commit fake_commit(platform::ReplacementHandle handle) {
    const DosError refused = faults.flush != DosError::none ? faults.flush : faults.rename;
    if (refused != DosError::none) {
        system_calls().roll_back(handle);
        return {refused, false};
    }
    // The real rename is done before the directory fault is considered, so the name already holds
    // the new file when the error is returned with `replaced` true. If the real commit did not
    // replace anything, its own answer is passed on.
    const platform::Commit committed = system_calls().commit(handle);
    if (committed.replaced && faults.directory_flush != DosError::none)
        return {faults.directory_flush, true};
    return committed;
}

// The members are positional: begin, write, flush, commit, roll back. Rolling back has no fault of
// its own. The table is at namespace scope because SetUp hands out its address.
const platform::ReplacementCalls fake_calls{
    fake_begin, fake_write, fake_flush, fake_commit,
    [](platform::ReplacementHandle handle) { system_calls().roll_back(handle); }};

// Puts the fake in front of the replacement calls for the length of one test, inside a scratch
// directory. Tests set `faults` after preparing their files, run one step, then look at both its
// answer and the directory.
class RotationSteps : public pelrin::test::InScratchDirectory {
  protected:
    void SetUp() override {
        // The base class goes first, so that the scratch directory is in place before anything
        // else happens.
        InScratchDirectory::SetUp();
        faults = {};
        platform::use_replacement_calls(&fake_calls);
    }
    void TearDown() override {
        // An install that a test left open is dropped while the fake is still in use; then the
        // fake is taken out and the files are closed. The base class comes last, once nothing more
        // needs the directory.
        pelrin::abandon_install();
        platform::use_replacement_calls(nullptr);
        platform::close_all_files();
        InScratchDirectory::TearDown();
    }
    // Names under which replacements are written before their rename. An empty list after a step
    // means that it left no half-written file behind, whether it succeeded or failed.
    static std::vector<std::string> new_files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().starts_with(".pelswap-"))
                names.push_back(entry.path().filename().string());
        return names;
    }
    static unsigned mode_of(const std::string& name) {
        struct stat status {};
        EXPECT_EQ(::stat(name.c_str(), &status), 0) << name;
        // The mask drops the file type and keeps the permission bits along with set-user,
        // set-group and sticky. After a failed stat the zeroed struct gives 0.
        return static_cast<unsigned>(status.st_mode & 07777);
    }
};

// Three chunks: 4096, 4096 and the rest.
std::string variant_bytes() {
    // 10000 bytes make a last chunk of 1808. The values repeat every 251 bytes, which does not
    // divide 4096, so a chunk written twice or in the wrong order would not compare equal.
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST_F(RotationSteps, TheInstallSaysWhatStoppedItAndLeavesNoNewFile) {
    struct Case {
        const char* what;
        Faults faults;
        Failure code;
        std::string line;
        bool installed; // lordtxt.dat holds the variant afterwards
    };
    const std::string copied = "lordtxt.dat: the new copy of lordtxt.3 could not be put in place";
    // The cases cover both sides of the rename. Up to it, a failure leaves no live file; the
    // directory's flush comes after it, so that case reports an error although the variant is
    // installed. At 5000 bytes the first chunk is complete and the second is cut short, while 0
    // refuses the very first byte.
    const Case cases[] = {
        {"whole", {}, Failure::none, "", true},
        {"a full disk in the second chunk", Faults{.disk_full_at = 5000}, Failure::disk_full,
         "lordtxt.dat: the disk is full while lordtxt.3 was copied", false},
        {"a full disk at the first byte", Faults{.disk_full_at = 0}, Failure::disk_full,
         "lordtxt.dat: the disk is full while lordtxt.3 was copied", false},
        {"a full disk met by the flush", Faults{.flush = DosError::disk_full}, Failure::disk_full,
         copied + " (disk full)", false},
        {"a rename refused", Faults{.rename = DosError::other}, Failure::path_file_access_error,
         copied + " (refused by the system)", false},
        {"a rename that meets a device error", Faults{.rename = DosError::device_io},
         Failure::device_io_error, copied + " (input/output error)", false},
        {"the directory's flush after the rename", Faults{.directory_flush = DosError::device_io},
         Failure::device_io_error,
         "lordtxt.dat <- lordtxt.3 is installed, but the directory could not be flushed to disk "
         "(input/output error)",
         true},
    };
    const std::string variant = variant_bytes();
    for (const Case& c : cases) {
        // Removes the file installed by the previous case; otherwise its presence could be
        // mistaken for this case's result.
        fs::remove("lordtxt.dat");
        write_file("lordtxt.3", variant);
        faults = c.faults;
        // The last argument describes the live file that was there before. Its permissions, not
        // those of the variant, are what the installed file must have.
        const StepFailure failure = pelrin::chunked_copy("lordtxt.3", "lordtxt.dat",
                                                         {.existed = true, .permissions = 0640});
        EXPECT_EQ(failure.code, c.code) << c.what;
        EXPECT_EQ(failure.detail, c.line) << c.what;
        EXPECT_EQ(fs::exists("lordtxt.dat"), c.installed) << c.what;
        if (c.installed) {
            EXPECT_EQ(read_file("lordtxt.dat"), variant) << c.what;
            EXPECT_EQ(mode_of("lordtxt.dat"), 0640u) << c.what;
        }
        // What the failure mend leaves alone: an install renamed onto its live name.
        EXPECT_EQ(pelrin::install_completed("lordtxt.dat"), c.installed) << c.what;
        EXPECT_EQ(new_files(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(read_file("lordtxt.3"), variant) << c.what;
    }
}

TEST_F(RotationSteps, TheInstallRefusesWhatStillStandsUnderTheLiveName) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each changes
        // the scene after the common preparation and before the step runs.
        void (*make)();
        Failure code;
        std::string line;
    };
    const Case cases[] = {
        {"no variant", [] { fs::remove("lordtxt.3"); }, Failure::file_not_found,
         "lordtxt.3: no such file (variant drawn for lordtxt.dat)"},
        {"a read-only live file",
         [] {
             write_file("lordtxt.dat", "old");
             fs::permissions("lordtxt.dat", fs::perms::owner_read);
         },
         Failure::path_file_access_error, "lordtxt.dat is read-only; it keeps its content"},
        {"the variant itself", [] { fs::create_hard_link("lordtxt.3", "lordtxt.dat"); },
         Failure::path_file_access_error,
         "lordtxt.dat is the same file as lordtxt.3; it is not emptied"},
        {"a directory", [] { fs::create_directory("lordtxt.dat"); },
         Failure::path_file_access_error, "lordtxt.dat is a directory; it is not replaced"},
    };
    for (const Case& c : cases) {
        // One case leaves a directory under the live name and others leave files, so the removal
        // has to cope with both. It also parts the hard link before the variant is written again.
        fs::remove_all("lordtxt.dat");
        write_file("lordtxt.3", "variant");
        c.make();
        const StepFailure failure = pelrin::chunked_copy("lordtxt.3", "lordtxt.dat");
        EXPECT_EQ(failure.code, c.code) << c.what;
        EXPECT_EQ(failure.detail, c.line) << c.what;
        EXPECT_EQ(new_files(), std::vector<std::string>{}) << c.what;
    }
}

// The put-back's copy (used where no hard link can be made): the whole back-up under the live
// name, or nothing and the cause.
TEST_F(RotationSteps, ThePutBacksCopyIsWholeOrAbsent) {
    struct Case {
        const char* what;
        Faults faults;
        DosError answer;
        bool put_back;
    };
    // 4097 is one byte past a 4096-byte chunk, so a copy has already made progress when the disk
    // fills and must still leave nothing under the live name. The directory's flush is again the
    // error that comes with a file in place.
    const Case cases[] = {
        {"whole", {}, DosError::none, true},
        {"a full disk at byte 4097", Faults{.disk_full_at = 4097}, DosError::disk_full, false},
        {"a rename refused", Faults{.rename = DosError::other}, DosError::other, false},
        {"the directory's flush", Faults{.directory_flush = DosError::device_io},
         DosError::device_io, true},
    };
    const std::string backup = variant_bytes();
    for (const Case& c : cases) {
        fs::remove("lordtxt.dat");
        write_file("lordtxt.tmp", backup);
        // 0604 is not a mode that the usual umasks produce, so finding it on the live file shows
        // that it was taken from the back-up.
        chmod("lordtxt.tmp", 0604);
        faults = c.faults;
        EXPECT_EQ(pelrin::copy_into_place("lordtxt.tmp", "lordtxt.dat"), c.answer) << c.what;
        EXPECT_EQ(fs::exists("lordtxt.dat"), c.put_back) << c.what;
        if (c.put_back) {
            EXPECT_EQ(read_file("lordtxt.dat"), backup) << c.what;
            EXPECT_EQ(mode_of("lordtxt.dat"), 0604u) << c.what;
        }
        // The back-up must outlive the copy, successful or not: it may be the only whole text
        // left.
        EXPECT_EQ(read_file("lordtxt.tmp"), backup) << c.what;
        EXPECT_EQ(new_files(), std::vector<std::string>{}) << c.what;
    }
    // A back-up its owner may only read is put back as a live file its owner may replace.
    fs::remove("lordtxt.dat");
    // 0400 becomes 0600: the owner's write bit is added to the mode taken from the back-up,
    // because a read-only live file would be refused by the next install.
    chmod("lordtxt.tmp", 0400);
    // The last case of the loop left a directory-flush fault set, which would make this copy
    // answer an error.
    faults = {};
    EXPECT_EQ(pelrin::copy_into_place("lordtxt.tmp", "lordtxt.dat"), DosError::none);
    EXPECT_EQ(mode_of("lordtxt.dat"), 0600u);
}

TEST_F(RotationSteps, AKilledRunIsMendedBeforeTheCommands) {
    // Three leftovers for one call: an unfinished new file, which must go; a back-up whose live
    // file is missing, which must be put back; and a back-up beside an existing live file, which
    // must not overwrite it.
    write_file(".pelswap-lordtxt.dat-99999-0", "half an install");
    write_file("lordtxt.tmp", "last night's text");
    write_file("lenemy.dat", "tonight's enemies");
    write_file("lenemy.tmp", "last night's enemies");
    const StepFailure failure = pelrin::mend_killed_run();
    EXPECT_FALSE(failure.failed()) << failure.detail;
    EXPECT_EQ(read_file("lordtxt.dat"), "last night's text");
    // Putting the text back does not use up the back-up, so both names hold it afterwards.
    EXPECT_EQ(read_file("lordtxt.tmp"), "last night's text");
    EXPECT_EQ(read_file("lenemy.dat"), "tonight's enemies");
    EXPECT_EQ(new_files(), std::vector<std::string>{});
}

TEST_F(RotationSteps, TheBackUpCheckSaysWhyALiveFileMayNotGo) {
    struct Case {
        const char* what;
        void (*make)();
        Faults faults;
        Failure code;
        std::string line;
    };
    // The ending shared by the refusals, which tells the operator that the live file was kept.
    const std::string kept = "; lordtxt.dat was not deleted";
    // With no back-up, the check finds the cause by trying a copy of the live file: 7 bytes do not
    // fit when the disk takes 3, and a flush fault is reported as a device error. "ton" fails on
    // its length, 3 against 7. "Tonight" has the right length and differs in one byte, so only a
    // comparison of contents finds it. A hard link has equal bytes but is no second copy, and is
    // refused as well.
    const Case cases[] = {
        {"a back-up of its bytes",
         [] { write_file("lordtxt.tmp", "tonight"); },
         {},
         Failure::none,
         ""},
        {"no back-up, and a copy would fit",
         [] {},
         {},
         Failure::path_file_access_error,
         "lordtxt.tmp is missing" + kept},
        {"no back-up, and no copy fits", [] {}, Faults{.disk_full_at = 3}, Failure::disk_full,
         "lordtxt.tmp is missing: the disk is full (a copy of lordtxt.dat does not fit)" + kept},
        {"no back-up, and the copy's flush meets a device error", [] {},
         Faults{.flush = DosError::device_io}, Failure::device_io_error,
         "lordtxt.tmp is missing: input/output error (copying lordtxt.dat)" + kept},
        {"a short back-up",
         [] { write_file("lordtxt.tmp", "ton"); },
         {},
         Failure::path_file_access_error,
         "lordtxt.tmp holds 3 of the live file's 7 bytes" + kept},
        {"a stale back-up of the same length",
         [] { write_file("lordtxt.tmp", "Tonight"); },
         {},
         Failure::path_file_access_error,
         "lordtxt.tmp is not a copy of lordtxt.dat made by this run (its bytes differ)" + kept},
        {"the live file itself",
         [] { fs::create_hard_link("lordtxt.dat", "lordtxt.tmp"); },
         {},
         Failure::path_file_access_error,
         "lordtxt.tmp is the live file itself" + kept},
    };
    for (const Case& c : cases) {
        // The last case makes the back-up a link to the live file. Removing it first keeps the
        // next write of one name from changing the other.
        fs::remove("lordtxt.tmp");
        write_file("lordtxt.dat", "tonight");
        // Sets 0640 explicitly, so that the permissions expected below do not depend on the umask.
        fs::permissions("lordtxt.dat",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        c.make();
        faults = c.faults;
        const pelrin::CheckedBackup checked = pelrin::check_backup(pelrin::host_files[0]);
        EXPECT_EQ(checked.failure.code, c.code) << c.what;
        EXPECT_EQ(checked.failure.detail, c.line) << c.what;
        // The live file is described only when the check passes. After a refusal `existed` stays
        // false although the file is there, so it cannot be read as a statement about the disk.
        EXPECT_EQ(checked.live.existed, c.code == Failure::none) << c.what;
        if (c.code == Failure::none) {
            EXPECT_EQ(checked.live.permissions, 0640u) << c.what;
        }
        EXPECT_EQ(read_file("lordtxt.dat"), "tonight") << c.what;
        // The trial copy made to find the cause must be gone again, even when it would have
        // fitted.
        EXPECT_EQ(new_files(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(RotationSteps, AMissingLiveFileNeedsNoBackUp) {
    // The directory is empty here, so neither the live file nor a back-up exists. With nothing to
    // lose the check passes, and `existed` tells this success from one with a live file.
    const pelrin::CheckedBackup checked = pelrin::check_backup(pelrin::host_files[1]);
    EXPECT_FALSE(checked.failure.failed()) << checked.failure.detail;
    EXPECT_FALSE(checked.live.existed);
}

} // namespace
