// A night's faults in pelswap's run: a stale back-up, a full disk, a failed flush, link or
// rename, a directory removed or named with control bytes. None loses the previous night's live
// files, and each ends the run with the failure that names its cause and a line that says what
// is where.
//
// A full disk is a small tmpfs (mounting needs root; skipped elsewhere). A fault no real
// setup makes on demand is injected into pelswap alone with strace -e inject (pelcmd runs
// untraced).
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr const char* strace_path = "/usr/bin/strace";

// Replaces what the file held, so a second call for the same name leaves just `bytes`, with no
// line break added or changed.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that can't be opened gives nullopt and an empty one gives an empty string, so a
// comparison with expected text tells a lost file from an emptied one.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `text` as one word for sh, whatever it holds.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    // Nothing is special to sh inside single quotes except the quote itself. Each one closes the
    // word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The door's files with one variant each; `old_text` is the live text file.
void make_host(const fs::path& host, const std::string& old_text = "old text") {
    // Just the text file's live content can be chosen here. The tests count on make_door giving
    // lenemy.dat the content "old enemy".
    test::make_door(host, {.variant =
                               [](const std::string& name) {
                                   // The two variants differ, so a test can see from lordtxt.dat
                                   // alone whether the install took place: it then holds "text
                                   // variant" and not `old_text`.
                                   return std::string(name == "lordtxt.1" ? "text variant"
                                                                          : "enemy variant");
                               },
                           .live_text = old_text});
}

// pelswap in `host`, under `prefix` (strace and its options) when given; standard error apart.
RunResult run_pelswap(const fs::path& host, RunOptions options = {},
                      std::vector<std::string> prefix = {}) {
    options.directory = host;
    options.separate_error = true;
    // A COMSPEC inherited from whoever runs the tests would choose the interpreter, so it is
    // removed unless the test set one itself.
    if (!options.set_environment.contains("COMSPEC"))
        options.unset_environment.push_back("COMSPEC");
    // The program goes last, after strace and its options. With an empty prefix it is the whole
    // command.
    prefix.push_back(PELSWAP_PATH);
    return test::run_program(prefix, options);
}

// strace around pelswap with these filters; its own output goes nowhere.
std::vector<std::string> injected(std::vector<std::string> filters) {
    // These go in front of the filters, since strace must be the first word of the command. Its
    // trace is sent to /dev/null because it would otherwise mix with the standard error that the
    // tests compare. Without -f, the children pelswap starts are not traced and get no faults.
    filters.insert(filters.begin(), {strace_path, "-qq", "-o", "/dev/null"});
    return filters;
}

// The line pelswap wrote to standard error, without its line break.
std::string error_line(const RunResult& run) {
    std::string line = run.error_output;
    const std::size_t start = line.find("pelswap: ");
    // Without the marker the whole output is returned, so the failed comparison shows what was
    // written instead.
    if (start == std::string::npos) return line;
    line = line.substr(start);
    // Just one line break is taken off. A second line from pelswap stays in the result and makes
    // the comparison fail.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

bool reports(const RunResult& run, const std::string& failure) {
    // The failure must start a line of standard output, after CR LF, and be followed by this fixed
    // text. What comes after the last space is left open.
    return run.output.find("\r\n" + failure + " in line No line number in module PELSWAP ") !=
           std::string::npos;
}

// ---- a stale back-up ------------------------------------------------------------------------

struct StaleCase {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    std::string comspec; // empty: pelcmd
    std::string why;     // what the line says of lordtxt.tmp
};

TEST(StaleBackup, ABackUpNotMadeByThisRunStopsItBeforeTheDeletes) {
    const StaleCase cases[] = {
        // The interpreter can neither delete nor overwrite it; fixed-record files make the
        // same length likely.
        // The first cause is named: why the old one stayed, not that its bytes differ.
        {"a read-only old back-up of the live file's length",
         [](const fs::path& h) {
             write_file(h / "lordtxt.tmp", "OLD TEXT");
             chmod((h / "lordtxt.tmp").c_str(), 0444);
         },
         "", "is an old back-up that could be neither deleted nor written over (it is read-only)"},
        {"a read-only old back-up of another length",
         [](const fs::path& h) {
             write_file(h / "lordtxt.tmp", "OLDER TEXT");
             chmod((h / "lordtxt.tmp").c_str(), 0444);
         },
         "", "is an old back-up that could be neither deleted nor written over (it is read-only)"},
        {"an interpreter that does nothing, last night's back-ups of the same length",
         [](const fs::path& h) {
             write_file(h / "lordtxt.tmp", "OLD TEXT");
             write_file(h / "lenemy.tmp", "OLD ENEMY");
         },
         "/bin/true", "is not a copy of lordtxt.dat made by this run (its bytes differ)"},
    };
    for (const StaleCase& c : cases) {
        ScratchDir host;
        make_host(host.path());
        c.arrange(host.path());
        const std::optional<std::string> old_backup = host.read("lordtxt.tmp");
        RunOptions options;
        if (!c.comspec.empty()) options.set_environment["COMSPEC"] = c.comspec;
        const RunResult run = run_pelswap(host.path(), options);
        EXPECT_EQ(run.status, 75) << c.what << run.output << run.error_output;
        EXPECT_TRUE(reports(run, "Path/File access error")) << c.what << run.output;
        EXPECT_EQ(error_line(run), "pelswap: " + (host / "lordtxt.tmp").string() + " " + c.why +
                                       "; lordtxt.dat was not deleted")
            << c.what;
        EXPECT_EQ(host.read("lordtxt.dat"), "old text") << c.what;
        EXPECT_EQ(host.read("lenemy.dat"), "old enemy") << c.what;
        EXPECT_EQ(host.read("lordtxt.tmp"), old_backup) << c.what;
        chmod((host / "lordtxt.tmp").c_str(), 0644);
    }
}

// ---- a full disk ----------------------------------------------------------------------------

class FullTmpfsAsRoot : public ::testing::Test {
  protected:
    ScratchDir scratch;
    // Built from `scratch`, so it must stay declared after it.
    fs::path disk = scratch / "disk";
    bool mounted = false;

    // Not writable by others: a directory root owns and others may write is refused.
    void mount_disk(const std::string& options) {
        fs::create_directory(disk);
        // The mode is added here, so callers pass just size and inode limits. A failed mount
        // leaves its reason in errno for MOUNT_OR_SKIP, so no other call may come in between.
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()) == 0;
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the tmpfs is gone from
        // `disk` when `scratch` goes. MNT_DETACH takes it out of the tree even if something still
        // uses it.
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }

    // New empty files until no inode is left.
    void take_every_inode() {
        for (int n = 0;; ++n) {
            const std::string name = (disk / ("filler-" + std::to_string(n))).string();
            // O_EXCL makes each success a new file, and so one more inode used. The loop ends at
            // the first failure, so the disk must be mounted with a small nr_inodes.
            const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd < 0) break;
            close(fd);
        }
    }
    // One file that leaves `left` bytes free.
    void fill_leaving(std::size_t left) {
        struct statvfs space {};
        ASSERT_EQ(statvfs(disk.c_str(), &space), 0);
        const std::size_t free_bytes = space.f_bavail * space.f_frsize;
        // The subtraction below is unsigned: with less free than `left` it would wrap round to a
        // huge filler size.
        ASSERT_GT(free_bytes, left);
        // Space is given out in whole blocks, so `left` should be a multiple of the block size;
        // otherwise the filler's last block takes part of it.
        write_file(disk / "filler", std::string(free_bytes - left, 'f'));
    }
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would go on. It expands to several statements, so use it as a line
// of its own in the test body.
#define MOUNT_OR_SKIP(options)                                                                     \
    mount_disk(options);                                                                           \
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")"

TEST_F(FullTmpfsAsRoot, AKilledRunsLiveFileThatCannotBePutBackStopsTheRunBeforeCommandOne) {
    MOUNT_OR_SKIP("size=256k,nr_inodes=16");
    // A killed run's state: the live text file deleted, its back-up whole, its lock file.
    make_host(disk);
    write_file(disk / "lenemy.tmp", "old enemy");
    fs::rename(disk / "lordtxt.dat", disk / "lordtxt.tmp");
    write_file(disk / ".pelswap.lock", "");
    chmod((disk / ".pelswap.lock").c_str(), 0600);
    take_every_inode();

    const RunResult run = run_pelswap(disk);
    EXPECT_EQ(run.status, 61) << run.output << run.error_output;
    EXPECT_TRUE(reports(run, "Disk full")) << run.output;
    EXPECT_EQ(error_line(run), "pelswap: lordtxt.dat is missing and could not be put back from "
                               "lordtxt.tmp: no space left on the device");
    EXPECT_EQ(read_file(disk / "lordtxt.tmp"), "old text"); // the previous night, untouched
    EXPECT_FALSE(fs::exists(disk / "lordtxt.dat"));
    EXPECT_EQ(read_file(disk / "lenemy.dat"), "old enemy");
    EXPECT_EQ(read_file(disk / "lenemy.tmp"), "old enemy");

    // Without its lock file the run cannot make one: that is the first cause, and the same.
    fs::remove(disk / ".pelswap.lock");
    write_file(disk / "filler-in-its-place", ""); // the inode it gave back
    const RunResult unlocked = run_pelswap(disk);
    EXPECT_EQ(unlocked.status, 61) << unlocked.output << unlocked.error_output;
    EXPECT_EQ(error_line(unlocked), "pelswap: cannot open " + (disk / ".pelswap.lock").string() +
                                        " (No space left on device)");
    EXPECT_EQ(read_file(disk / "lordtxt.tmp"), "old text");
}

TEST_F(FullTmpfsAsRoot, ABackUpCopyThatDoesNotFitIsDiskFull) {
    MOUNT_OR_SKIP("size=512k");
    const std::string old_text(100 * 1024, 'o');
    make_host(disk, old_text);
    fill_leaving(40 * 1024); // the interpreter's copy stops part way and is removed

    const RunResult run = run_pelswap(disk);
    EXPECT_EQ(run.status, 61) << run.output << run.error_output;
    EXPECT_TRUE(reports(run, "Disk full")) << run.output;
    EXPECT_EQ(error_line(run), "pelswap: " + (disk / "lordtxt.tmp").string() +
                                   " is missing: the disk is full (a copy of lordtxt.dat does "
                                   "not fit); lordtxt.dat was not deleted");
    EXPECT_EQ(read_file(disk / "lordtxt.dat"), old_text);
    EXPECT_EQ(read_file(disk / "lenemy.dat"), "old enemy");
    for (const fs::directory_entry& entry : fs::directory_iterator(disk))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pelswap-")) << entry.path();
}

// ---- injected faults ------------------------------------------------------------------------

struct InjectedCase {
    const char* what;
    // With -P only calls on that path are matched and counted, so when=1 is the first flush of the
    // directory itself, whatever other files are flushed. Without when= every matching call fails.
    std::vector<std::string> filters; // "@" stands for the host directory's path
    int status;
    const char* report;
    std::string line; // "@" stands for the host directory's path
    // nullopt means that the live file must be missing after the run.
    std::optional<std::string> text_after;
    std::optional<std::string> enemy_after;
};

std::string with_host(std::string text, const std::string& host) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, host), at += host.size();
    return text;
}

TEST(InjectedFaults, EveryFlushLinkAndRenameCountsAndTheLineSaysWhatIsWhere) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    // The directory's first flush comes before the deletes and its second after the first install,
    // hence the different files left by when=1 and when=2. Put-backs use links, so they still work
    // when just the renames fail; the last case blocks the links as well, and both live files stay
    // missing. A refused rename is expected as 75 even though the injected error is ENOSPC.
    const InjectedCase cases[] = {
        {"the directory's flush before the deletes",
         {"-P", "@", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1"},
         57,
         "Device I/O error",
         "pelswap: @: the directory could not be flushed to disk (input/output error); nothing "
         "was deleted",
         "old text",
         "old enemy"},
        {"reading the back-up to compare it",
         {"-P", "@/lordtxt.tmp", "-e", "trace=read", "-e", "inject=read:error=EIO"},
         57,
         "Device I/O error",
         "pelswap: lordtxt.tmp: input/output error (comparing the back-up); lordtxt.dat was not "
         "deleted",
         "old text",
         "old enemy"},
        {"the directory's flush after the first install",
         {"-P", "@", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"},
         57,
         "Device I/O error",
         "pelswap: lordtxt.dat <- lordtxt.1 is installed, but the directory could not be flushed "
         "to disk (input/output error); lenemy.dat is put back from lenemy.tmp",
         "text variant",
         "old enemy"},
        {"the install's rename; the put-back links",
         {"-e", "inject=rename,renameat,renameat2:error=ENOSPC"},
         75,
         "Path/File access error",
         "pelswap: lordtxt.dat: the new copy of lordtxt.1 could not be put in place (refused by "
         "the system); lordtxt.dat is put back from lordtxt.tmp; lenemy.dat is put back from "
         "lenemy.tmp",
         "old text",
         "old enemy"},
        {"the install's rename and every put-back",
         {"-e", "inject=rename,renameat,renameat2:error=ENOSPC", "-e",
          "inject=link,linkat:error=ENOSPC"},
         75,
         "Path/File access error",
         "pelswap: lordtxt.dat: the new copy of lordtxt.1 could not be put in place (refused by "
         "the system); lordtxt.dat is missing; its previous content is in lordtxt.tmp (it could "
         "not be put back: no space left on the device); lenemy.dat is missing; its previous "
         "content is in lenemy.tmp (it could not be put back: no space left on the device)",
         std::nullopt,
         std::nullopt},
    };
    for (const InjectedCase& c : cases) {
        ScratchDir host;
        make_host(host.path());
        std::vector<std::string> filters;
        // Done anew for each case, because each has its own scratch directory.
        for (const std::string& filter : c.filters)
            filters.push_back(with_host(filter, host.path().string()));
        const RunResult run = run_pelswap(host.path(), {}, injected(filters));
        EXPECT_EQ(run.status, c.status) << c.what << run.output << run.error_output;
        EXPECT_TRUE(reports(run, c.report)) << c.what << run.output;
        EXPECT_EQ(error_line(run), with_host(c.line, host.path().string())) << c.what;
        EXPECT_EQ(host.read("lordtxt.dat"), c.text_after) << c.what;
        EXPECT_EQ(host.read("lenemy.dat"), c.enemy_after) << c.what;
        // The previous night is still in the back-ups, and no temporary file is left.
        EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << c.what;
        EXPECT_EQ(host.read("lenemy.tmp"), "old enemy") << c.what;
        for (const std::string& name : host.names())
            EXPECT_FALSE(name.starts_with(".pelswap-")) << c.what << ": " << name;
    }
}

// The look at a file just opened (is it the one looked at by name?) that fails is that
// failure, never a file swapped in.
TEST(InjectedFaults, AFailedLookAtAnOpenedFileIsItsErrorNotAReplacedFile) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    struct Case {
        const char* file;
        std::string line;
        const char* backup_after; // the back-up the run leaves of lordtxt.dat
    };
    const Case cases[] = {
        {"pelrin.dat", "pelswap: pelrin.dat: input/output error (opening the settings)", nullptr},
        {"lordtxt.tmp",
         "pelswap: lordtxt.tmp: input/output error (comparing the back-up); lordtxt.dat was not "
         "deleted",
         "old text"},
    };
    for (const Case& c : cases) {
        ScratchDir host;
        make_host(host.path());
        const RunResult run =
            run_pelswap(host.path(), {},
                        injected({"-P", (host / c.file).string(), "-e", "trace=newfstatat,fstat",
                                  "-e", "inject=newfstatat,fstat:error=EIO:when=1"}));
        EXPECT_EQ(run.status, 57) << c.file << run.output << run.error_output;
        EXPECT_TRUE(reports(run, "Device I/O error")) << c.file << run.output;
        EXPECT_EQ(error_line(run), c.line) << c.file;
        EXPECT_EQ(host.read("lordtxt.dat"), "old text") << c.file;
        EXPECT_EQ(host.read("lenemy.dat"), "old enemy") << c.file;
        EXPECT_EQ(host.read("lordtxt.tmp"),
                  c.backup_after ? std::optional<std::string>(c.backup_after) : std::nullopt)
            << c.file;
    }
}

TEST(InjectedFaults, AKilledRunsPutBackWhoseFlushFailsStopsTheRunBeforeCommandOne) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    ScratchDir host;
    make_host(host.path());
    write_file(host / "lenemy.tmp", "old enemy");
    fs::rename(host / "lordtxt.dat", host / "lordtxt.tmp"); // a killed run's state
    // The put-back itself succeeds here, and its flush is the directory's first, so when=1 hits it
    // before any back-up is made. That is why lordtxt.dat is expected to exist below, beside its
    // back-up.
    const RunResult run = run_pelswap(host.path(), {},
                                      injected({"-P", host.path().string(), "-e", "trace=fsync",
                                                "-e", "inject=fsync:error=EIO:when=1"}));
    EXPECT_EQ(run.status, 57) << run.output << run.error_output;
    EXPECT_TRUE(reports(run, "Device I/O error")) << run.output;
    EXPECT_EQ(error_line(run), "pelswap: lordtxt.dat is put back from lordtxt.tmp, but the "
                               "directory could not be flushed to disk (input/output error); "
                               "nothing was deleted");
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text");
    EXPECT_EQ(host.read("lordtxt.dat"), "old text");
    EXPECT_EQ(host.read("lenemy.tmp"), "old enemy");
    EXPECT_EQ(host.read("lenemy.dat"), "old enemy");
}

// A listing of the door that fails (its first, which looks for what a killed run left) is the
// run's failure before command 1, never a directory with nothing left in it: the killed run's
// state stays as it was, and the next clean run mends it and rotates.
TEST(InjectedFaults, AFailedListingOfTheDoorStopsTheRunBeforeCommandOne) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    struct Case {
        const char* error;
        int status;
        const char* report;
        const char* cause;
    };
    const Case cases[] = {
        {"EIO", 57, "Device I/O error", "input/output error"},
        {"EACCES", 75, "Path/File access error", "permission denied"},
    };
    const std::string left = ".pelswap-lordtxt.dat-99999-0";
    for (const Case& c : cases) {
        ScratchDir host;
        make_host(host.path());
        // Killed after command 5: the live text file is gone, its back-up and a new file stay.
        fs::rename(host / "lordtxt.dat", host / "lordtxt.tmp");
        write_file(host / "lenemy.tmp", "old enemy");
        write_file(host / left, "half an install");
        const RunResult failed =
            run_pelswap(host.path(), {},
                        injected({"-P", host.path().string(), "-e", "trace=getdents64", "-e",
                                  "inject=getdents64:error=" + std::string(c.error) + ":when=1"}));
        EXPECT_EQ(failed.status, c.status) << c.error << failed.output << failed.error_output;
        EXPECT_TRUE(reports(failed, c.report)) << c.error << failed.output;
        EXPECT_EQ(error_line(failed), "pelswap: " + host.path().string() + ": " + c.cause +
                                          " (reading its names for what a killed run left); "
                                          "nothing was deleted")
            << c.error;
        EXPECT_EQ(host.read("lordtxt.dat"), std::nullopt) << c.error;
        EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << c.error;
        EXPECT_EQ(host.read("lenemy.dat"), "old enemy") << c.error;
        EXPECT_EQ(host.read("lenemy.tmp"), "old enemy") << c.error;
        EXPECT_EQ(host.read(left), "half an install") << c.error;

        const RunResult clean = run_pelswap(host.path());
        EXPECT_EQ(clean.status, 0) << c.error << clean.output << clean.error_output;
        EXPECT_EQ(host.read("lordtxt.dat"), "text variant") << c.error;
        EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << c.error;
        EXPECT_EQ(host.read("lenemy.dat"), "enemy variant") << c.error;
        EXPECT_EQ(host.read("lenemy.tmp"), "old enemy") << c.error;
        for (const std::string& name : host.names())
            EXPECT_FALSE(name.starts_with(".pelswap-")) << c.error << ": " << name;
    }
}

// ---- a failed look at a host file ------------------------------------------------------------

// The numbers (counted from 1) of pelswap's newfstatat calls whose name or descriptor holds one
// of `names`, in a run of an unfaulted copy of the door.
std::vector<int> looks_at(const fs::path& door, const std::vector<std::string>& names) {
    ScratchDir traced;
    fs::copy(door, traced.path(), fs::copy_options::recursive);
    ScratchDir trace;
    const fs::path log = trace / "trace";
    run_pelswap(traced.path(), {},
                {strace_path, "-qq", "-y", "-e", "signal=none", "-e", "trace=newfstatat", "-o",
                 log.string()});
    std::vector<int> numbers;
    std::ifstream in(log);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("newfstatat(")) continue;
        ++number;
        if (std::any_of(names.begin(), names.end(), [&line](const std::string& name) {
                return line.find(name) != std::string::npos;
            }))
            numbers.push_back(number);
    }
    return numbers;
}

mode_t mode_of(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

struct LookCase {
    const char* what;
    bool first_night;               // no live file yet
    std::vector<std::string> names; // the files whose looks fail in turn
};

// Each look at a host file that fails (one run for each look and error) is the run's failure,
// never a value: no mode of none from a failed look at the variant, no live file taken for
// missing. A live file the run leaves is a whole variant or the previous one, which its owner
// may read and replace; the previous night stays in the live file or its back-up; status 0
// only for a rotation, otherwise one line that names a file the look failed on.
TEST(InjectedFaults, EveryFailedLookAtAHostFileIsTheRunsFailureNeverAValue) {
    if (access(strace_path, X_OK) != 0) GTEST_SKIP() << "strace is missing (scripts/setup tests)";
    const LookCase cases[] = {
        {"a first night's variants", true, {"lordtxt.1", "lenemy.1"}},
        {"the live files and back-ups",
         false,
         {"lordtxt.dat", "lenemy.dat", "lordtxt.tmp", "lenemy.tmp"}},
    };
    for (const LookCase& c : cases) {
        ScratchDir door;
        make_host(door.path());
        if (c.first_night) {
            fs::remove(door / "lordtxt.dat");
            fs::remove(door / "lenemy.dat");
        }
        const std::vector<int> looks = looks_at(door.path(), c.names);
        ASSERT_GE(looks.size(), 4u) << c.what << ": the files are looked at and opened";
        for (const char* error : {"EIO", "EPERM"}) {
            for (const int look : looks) {
                const std::string what =
                    std::string(c.what) + ", " + error + " at stat call " + std::to_string(look);
                ScratchDir host;
                fs::copy(door.path(), host.path(), fs::copy_options::recursive);
                const RunResult run =
                    run_pelswap(host.path(), {},
                                injected({"-e", "trace=newfstatat", "-e",
                                          "inject=newfstatat:error=" + std::string(error) +
                                              ":when=" + std::to_string(look)}));
                for (const auto& [live, variant, before] :
                     {std::tuple{"lordtxt.dat", "text variant", "old text"},
                      {"lenemy.dat", "enemy variant", "old enemy"}}) {
                    const std::optional<std::string> content = host.read(live);
                    if (content) {
                        EXPECT_TRUE(content == variant || (!c.first_night && content == before))
                            << what << ": " << live << " holds " << *content;
                        EXPECT_EQ(mode_of(host / live) & 0600, 0600u) << what << ": " << live;
                    }
                    if (!c.first_night && content != before) {
                        const std::string backup =
                            std::string(live).replace(std::string(live).size() - 3, 3, "tmp");
                        EXPECT_EQ(host.read(backup), before) << what << ": " << live;
                    }
                }
                if (run.status == 0) {
                    EXPECT_EQ(run.error_output, "") << what;
                    EXPECT_EQ(host.read("lordtxt.dat"), "text variant") << what;
                    EXPECT_EQ(host.read("lenemy.dat"), "enemy variant") << what;
                } else {
                    const std::string line = error_line(run);
                    EXPECT_TRUE(line.starts_with("pelswap: ")) << what << ": " << run.error_output;
                    EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
                        << what << ": " << run.error_output;
                    EXPECT_TRUE(std::any_of(c.names.begin(), c.names.end(),
                                            [&line](const std::string& name) {
                                                return line.find(name) != std::string::npos;
                                            }))
                        << what << ": " << line;
                }
                for (const std::string& name : host.names())
                    EXPECT_FALSE(name.starts_with(".pelswap-")) << what << ": " << name;
            }
        }
    }
}

// ---- the directory's name -------------------------------------------------------------------

// An interpreter that does nothing: the run stops at the back-up check with a line naming the
// directory.
constexpr const char* idle_interpreter = "/bin/true";

TEST(DirectoryName, ControlBytesInTheDirectorysNameAreShownEscaped) {
    ScratchDir scratch;
    // Holds an escape byte, a line break and a delete byte. Printed raw, the first would act on
    // the terminal and the second would split the message in two.
    const fs::path host = scratch / "door\x1b[2J\nnext\x7f";
    fs::create_directory(host);
    make_host(host);
    RunOptions options;
    options.set_environment["COMSPEC"] = idle_interpreter;
    const RunResult run = run_pelswap(host, options);
    EXPECT_EQ(run.status, 75) << run.error_output;
    // Compares all of standard error and not error_line, so it also proves that the one real line
    // break is at the end. The escape byte is shown as \x1B, while the printable [2J after it
    // stays as it is.
    EXPECT_EQ(run.error_output, "pelswap: " + scratch.path().string() +
                                    "/door\\x1B[2J\\x0Anext\\x7F/lordtxt.tmp is missing; "
                                    "lordtxt.dat was not deleted\n");
}

TEST(DirectoryName, ADirectoryPastFourThousandBytesIsNamedWhole) {
    ScratchDir scratch;
    std::vector<std::string> steps;
    const fs::path deep = test::make_deep_door(scratch.path(), steps);
    // Entered step by step: no single path of that length can be opened.
    std::string script = "cd -P \"$1\"";
    // Steps a and b give: cd -P "$1" && cd -P a && cd -P b && exec "$2". The steps are not quoted,
    // so they must be plain words for sh. A step that fails ends the chain before pelswap starts.
    for (const std::string& step : steps) script += " && cd -P " + step;
    // exec puts pelswap in the shell's place, in the directory reached, so the status checked
    // below is pelswap's own.
    script += " && exec \"$2\"";
    RunOptions options;
    options.set_environment["COMSPEC"] = idle_interpreter;
    options.separate_error = true;
    // run_pelswap would set the start directory from one path, which is too long here, so the
    // shell is started directly. The word "sh" after the script is its $0, which makes the scratch
    // path $1 and pelswap $2.
    const RunResult run = test::run_program(
        {"/bin/sh", "-c", script, "sh", scratch.path().string(), PELSWAP_PATH}, options);
    EXPECT_EQ(run.status, 75) << run.error_output;
    EXPECT_EQ(run.error_output, "pelswap: " + deep.string() +
                                    "/lordtxt.tmp is missing; lordtxt.dat was not deleted\n");
}

TEST(DirectoryName, ADirectoryRemovedDuringTheRunIsSaidToBeRemoved) {
    ScratchDir scratch;
    const fs::path host = scratch / "door";
    fs::create_directory(host);
    make_host(host);
    const fs::path remover = scratch / "remover";
    // The script lies beside the door and not in it, so it does not delete itself. It removes the
    // directory pelswap is working in at the moment pelswap calls its interpreter.
    write_file(remover, "#!/bin/sh\nrm -rf " + shell_word(host.string()) + "\n");
    chmod(remover.c_str(), 0755);
    RunOptions options;
    options.set_environment["COMSPEC"] = remover.string();
    const RunResult run = run_pelswap(host, options);
    // The back-up is missing here too, but the run must end with 53 for the lost directory and not
    // with the 75 of a missing back-up.
    EXPECT_EQ(run.status, 53) << run.output << run.error_output;
    EXPECT_EQ(error_line(run), "pelswap: the door's directory was removed (" + host.string() + ")");
}

} // namespace
} // namespace pelrin
