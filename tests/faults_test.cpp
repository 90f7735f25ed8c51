// The programs on a full disk and where access is refused: each ends with the report its
// failure names, and leaves every file that the failure did not reach as it was.
//
// A full disk is a small tmpfs (mounting needs root; skipped elsewhere, and the switcher tests
// cover the same with RLIMIT_FSIZE). Refused access for root is the read-only attribute; a
// directory or file that may not be written or read is tested as an unprivileged user
// (setpriv), with the programs copied to a scratch directory that user can reach.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

using Files = std::map<std::string, std::string>;

Files contents(const fs::path& directory) {
    Files files;
    for (auto& entry : fs::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Names and lengths, with the first bytes: enough to see what differs.
std::string describe(const Files& files) {
    std::string text;
    for (auto& [name, bytes] : files)
        text += " " + name + "(" + std::to_string(bytes.size()) + ":" + bytes.substr(0, 12) + ")";
    return text;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The report of a failure, as the end of a program gives it with both handles redirected.
std::string report_pattern(const std::string& text, const std::string& module) {
    return "\r\n" + text + " in line No line number in module " + module +
           " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}
// What may follow a report on standard error: one line naming the file and the reason.
constexpr const char* detail_line = "(pel[a-z]+: [^\r\n]*\n)?";
// The output ends with the report.
bool is_report(const std::string& output, const std::string& text, const std::string& module) {
    return std::regex_search(output, std::regex(report_pattern(text, module) + detail_line + "$"));
}
// The report is all there is.
bool is_whole_report(const std::string& output, const std::string& text,
                     const std::string& module) {
    return std::regex_match(output, std::regex(report_pattern(text, module) + detail_line));
}

// ---- a full disk ---------------------------------------------------------------------------

class FullDiskAsRoot : public ::testing::Test {
  protected:
    ScratchDir scratch;
    fs::path disk = scratch / "disk";
    bool mounted = false;

    void SetUp() override {
        fs::create_directory(disk);
        // Not writable by others: a directory root owns and others may write is refused.
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
        if (!mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
};

TEST_F(FullDiskAsRoot, AnInstallThatDoesNotFitPutsTheOldLiveFilesBack) {
    // A 100 KiB variant and a 60 KiB old live file: after the back-ups and the deletes some
    // 176 KiB of the 256 are taken, so the install stops part way.
    const std::string variant(100 * 1024, 'v');
    const std::string old_text(60 * 1024, 'o');
    write_file(disk / "pelrin.dat", "\"\",\"\",1,1\r\n");
    write_file(disk / "lordtxt.1", variant);
    write_file(disk / "lenemy.1", "enemy variant");
    write_file(disk / "lordtxt.dat", old_text);
    write_file(disk / "lenemy.dat", "old enemy");

    RunOptions options;
    options.directory = disk;
    options.unset_environment.push_back("COMSPEC");
    const RunResult run = test::run_program({PELSWAP_PATH}, options);
    EXPECT_EQ(run.status, 61) << run.output;
    EXPECT_TRUE(is_report(run.output, "Disk full", "PELSWAP ")) << run.output;

    // The partial install is gone and both live files are back from their back-ups (the enemy
    // file's install never came); no temporary file is left.
    const Files expected = {{"pelrin.dat", "\"\",\"\",1,1\r\n"}, {"lordtxt.1", variant},
                            {"lenemy.1", "enemy variant"},       {"lordtxt.tmp", old_text},
                            {"lenemy.tmp", "old enemy"},         {"lordtxt.dat", old_text},
                            {"lenemy.dat", "old enemy"},         {".pelswap.lock", ""}};
    const Files after = contents(disk);
    EXPECT_TRUE(after == expected) << describe(after);
}

// ---- refused access ------------------------------------------------------------------------

// A read-only settings file stops pelcfg after the title key and before the first question.
TEST(RefusedAccess, AReadOnlySettingsFileStopsPelcfgBeforeAnyQuestion) {
    ScratchDir host;
    // A title image of two cells; then one byte of input for the title key.
    host.write("pelrin.bsv", std::string("\xfd\x00\xb8\x00\x00\x04\x00", 7) + "Hi\x07i\x07");
    host.write("pelrin.dat", "\"Op\",\"BBS\",3,4\r\n");
    host.write("key", "x");
    RunOptions options;
    options.directory = host.path();
    options.standard_input = (host / "key").string();

    // With a writable file the same input gets as far as the first question.
    const RunResult writable = test::run_program({PELCFG_PATH}, options);
    ASSERT_NE(writable.output.find("What is the SysOp's name"), std::string::npos)
        << writable.output;

    chmod((host / "pelrin.dat").c_str(), 0444);
    const RunResult run = test::run_program({PELCFG_PATH}, options);
    EXPECT_EQ(run.status, 75) << run.output;
    // Nothing but the report: no question came.
    EXPECT_TRUE(is_whole_report(run.output, "Path/File access error", "PELCFG  ")) << run.output;
    EXPECT_EQ(host.read("pelrin.dat"), "\"Op\",\"BBS\",3,4\r\n");
}

// pelswap and pelcmd copied where the unprivileged user can run them, and a host directory
// of theirs.
class UnprivilegedAsRoot : public ::testing::Test {
  protected:
    ScratchDir scratch;
    fs::path bin = scratch / "bin";
    fs::path host = scratch / "host";

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
        chmod(scratch.path().c_str(), 0755);
        PELRIN_SKIP_UNLESS_OTHERS_REACH(scratch.path());
        fs::create_directory(bin);
        fs::create_directory(host);
        // pelswap finds pelcmd beside itself.
        fs::copy_file(PELSWAP_PATH, bin / "pelswap");
        fs::copy_file(PELCMD_PATH, bin / "pelcmd");
        // Whatever the umask the suite runs under, the user must reach and run the copies.
        for (const fs::path& path : {bin, bin / "pelswap", bin / "pelcmd"})
            chmod(path.c_str(), 0755);
        write_file(host / "pelrin.dat", "\"\",\"\",1,1\r\n");
        write_file(host / "lordtxt.1", "text variant");
        write_file(host / "lenemy.1", "enemy variant");
        make_readable();
    }

    // Root's files as an umask of 022 would leave them, whatever the suite's umask.
    void make_readable() const {
        chmod(host.c_str(), 0755);
        for (auto& entry : fs::directory_iterator(host)) chmod(entry.path().c_str(), 0644);
    }

    RunResult pelswap_as_nobody() {
        RunOptions options;
        options.directory = host;
        options.unset_environment.push_back("COMSPEC");
        return test::run_program(test::as_unprivileged_user((bin / "pelswap").string()), options);
    }

    void give_host_to_nobody() {
        for (auto& entry : fs::directory_iterator(host)) chown(entry.path().c_str(), 65534, 65534);
        chown(host.c_str(), 65534, 65534);
    }
};

TEST_F(UnprivilegedAsRoot, AVariantThatCannotBeReadStopsTheRunBeforeAnyCommand) {
    write_file(host / "lordtxt.dat", "old text");
    write_file(host / "lenemy.dat", "old enemy");
    // Back-ups that the first commands would delete.
    write_file(host / "lordtxt.tmp", "older text");
    write_file(host / "lenemy.tmp", "older enemy");
    give_host_to_nobody();
    chmod((host / "lenemy.1").c_str(), 0000);
    const Files before = contents(host);

    // The same host with a readable variant rotates: the user can do everything else.
    {
        ScratchDir copy;
        chmod(copy.path().c_str(), 0755);
        chown(copy.path().c_str(), 65534, 65534);
        for (auto& [name, bytes] : before) {
            write_file(copy / name, bytes);
            chown((copy / name).c_str(), 65534, 65534);
        }
        RunOptions options;
        options.directory = copy.path();
        options.unset_environment.push_back("COMSPEC");
        const RunResult control =
            test::run_program(test::as_unprivileged_user((bin / "pelswap").string()), options);
        ASSERT_EQ(control.status, 0) << control.output;
        ASSERT_EQ(copy.read("lenemy.dat"), "enemy variant");
    }

    const RunResult run = pelswap_as_nobody();
    EXPECT_EQ(run.status, 75) << run.output;
    // Nothing but the report: pelcmd, which says what each command did, never ran.
    EXPECT_TRUE(is_whole_report(run.output, "Path/File access error", "PELSWAP ")) << run.output;
    chmod((host / "lenemy.1").c_str(), 0644);
    Files expected = before;
    expected[".pelswap.lock"] = ""; // the run's lock, the one file it made
    const Files after = contents(host);
    EXPECT_TRUE(after == expected) << describe(after);
}

// A live file its own user may not read (a mode of 0200, as another program may leave it): the
// copy to its back-up fails, and the line names the live file, not the missing back-up.
TEST_F(UnprivilegedAsRoot, ALiveFileTheUserCannotReadIsNamedAsTheCause) {
    write_file(host / "lordtxt.dat", "old text");
    write_file(host / "lenemy.dat", "old enemy");
    give_host_to_nobody();
    chmod((host / "lordtxt.dat").c_str(), 0200);
    RunOptions options;
    options.directory = host;
    options.unset_environment.push_back("COMSPEC");
    options.separate_error = true;
    const RunResult run =
        test::run_program(test::as_unprivileged_user((bin / "pelswap").string()), options);
    EXPECT_EQ(run.status, 75) << run.output << run.error_output;
    EXPECT_TRUE(is_report(run.output, "Path/File access error", "PELSWAP ")) << run.output;
    // Whom the run ran as, and the file's owner and mode, that stood in its way.
    const group* nobodys = getgrgid(test::unprivileged_user);
    ASSERT_NE(nobodys, nullptr);
    EXPECT_EQ(run.error_output, "pelswap: running as nobody in " + host.string() +
                                    ": lordtxt.dat is nobody:" + nobodys->gr_name +
                                    " 0200, not readable (reading it for its back-up); "
                                    "lordtxt.tmp could not be made, and lordtxt.dat was not "
                                    "deleted\n");
    EXPECT_FALSE(fs::exists(host / "lordtxt.tmp"));
    chmod((host / "lordtxt.dat").c_str(), 0644);
    Files after = contents(host);
    EXPECT_EQ(after["lordtxt.dat"], "old text");
    EXPECT_EQ(after["lenemy.dat"], "old enemy");
}

struct ClosedDirectoryCase {
    const char* what;
    mode_t mode;            // of the directory, root's
    bool live_files;        // the live files exist (owned by root, so the user may not write them)
    bool root_lock = false; // the lock file an earlier run of root's left
};

// The directory is root's and the user may not write it: the run stops before any command,
// with status 70 and the words --check gives (its first write, the lock file, is refused; the
// commands would all fail and hide that cause behind a missing back-up or a refused install).
TEST_F(UnprivilegedAsRoot, ADirectoryThatMayNotBeWrittenStopsTheRunBeforeAnyCommand) {
    const ClosedDirectoryCase cases[] = {
        {"0555, no live files yet", 0555, false},
        {"0555, live files the user may not write", 0555, true},
        {"0755, live files the user may not write", 0755, true},
        {"0755, root's lock file from an earlier run", 0755, true, true},
    };
    for (const ClosedDirectoryCase& c : cases) {
        chmod(host.c_str(), 0755);
        for (const char* name : {"lordtxt.dat", "lenemy.dat", ".pelswap.lock"})
            fs::remove(host / name);
        if (c.live_files) {
            write_file(host / "lordtxt.dat", "old text");
            write_file(host / "lenemy.dat", "old enemy");
        }
        if (c.root_lock) write_file(host / ".pelswap.lock", "");
        make_readable();
        if (c.root_lock) chmod((host / ".pelswap.lock").c_str(), 0600);
        chmod(host.c_str(), c.mode);
        const Files before = contents(host);
        const RunResult run = pelswap_as_nobody();
        // Whose directory it is, with which mode, beside whom the run ran as.
        std::string mode = "0000";
        for (int digit = 0; digit < 3; ++digit)
            mode[static_cast<std::size_t>(3 - digit)] =
                static_cast<char>('0' + ((c.mode >> (3 * digit)) & 7));
        const std::string sentence = host.string() +
                                     " cannot be written by nobody (Permission denied; it is "
                                     "root:root " +
                                     mode + ")";
        EXPECT_EQ(run.status, 70) << c.what << run.output;
        EXPECT_TRUE(is_whole_report(run.output, "Permission denied", "PELSWAP "))
            << c.what << run.output;
        EXPECT_TRUE(run.output.ends_with("\r\npelswap: " + sentence + "\n"))
            << c.what << run.output;
        const Files after = contents(host);
        EXPECT_TRUE(after == before) << c.what << describe(after);

        // --check gives the same cause as the run's verdict.
        RunOptions options;
        options.directory = host;
        options.unset_environment.push_back("COMSPEC");
        std::vector<std::string> argv = test::as_unprivileged_user((bin / "pelswap").string());
        argv.push_back("--check");
        const RunResult check = test::run_program(argv, options);
        EXPECT_EQ(check.status, 1) << c.what << check.output;
        EXPECT_NE(check.output.find("\nverdict: " + sentence + ": every run would stop"),
                  std::string::npos)
            << c.what << check.output;
    }
}

} // namespace
} // namespace pelrin
