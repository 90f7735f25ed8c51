// A refusal by the permission bits, as root meets it in a door another user owns: each
// program's line names whom it ran as (the directory's owner it became) and whose file, with
// which mode, stood in the way. And a title root makes there is the door user's to read.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr uid_t nobody = test::unprivileged_user;

// The owner and group of a file given to nobody, as ls names them.
std::string nobodys_files() {
    const group* entry = getgrgid(nobody);
    return "nobody:" + (entry != nullptr ? std::string(entry->gr_name) : "?");
}

class PermissionWordsAsRoot : public ::testing::Test {
  protected:
    ScratchDir door;
    ScratchDir keys; // root's: what is typed

    void SetUp() override {
        PELRIN_SKIP_UNLESS_ROOT();
        PELRIN_SKIP_UNLESS_OTHERS_REACH(door.path().parent_path());
        RunOptions quiet;
        // The interpreter is opened as root but run as the door's user.
        if (test::run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", "/usr/bin/test", "-x", PELCMD_PATH},
                              quiet)
                .status != 0)
            GTEST_SKIP() << "nobody cannot reach " << PELCMD_PATH;
        fresh_door();
    }

    // The door as nobody's, with ANSI art for a title and nothing left of an earlier case.
    void fresh_door() {
        for (const fs::directory_entry& entry : fs::directory_iterator(door.path()))
            fs::remove_all(entry.path());
        test::make_door(door.path());
        std::ofstream(door / "art.ans", std::ios::binary) << "Welcome\r\n";
        ASSERT_EQ(chmod(door.path().c_str(), 0755), 0);
        for (const fs::directory_entry& entry : fs::directory_iterator(door.path()))
            ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(door.path().c_str(), nobody, nobody), 0);
    }

    // "@" in a case's words is the door's path.
    std::string in_door(std::string words) const {
        if (const std::size_t at = words.find('@'); at != std::string::npos)
            words.replace(at, 1, door.path().string());
        return words;
    }

    // Root's title, made in the door as a sysop with umask 077 would make it.
    RunResult make_title_as_root() {
        const mode_t previous = umask(077);
        const RunResult made = run({PELTITLE_PATH, "make", "art.ans", "pelrin.bsv"});
        umask(previous);
        return made;
    }

    // Enter, to pass pelcfg's title on to the settings.
    RunResult run(const std::vector<std::string>& argv) {
        std::ofstream(keys / "enter", std::ios::binary) << "\r";
        RunOptions options;
        options.directory = door.path();
        options.standard_input = (keys / "enter").string();
        options.separate_error = true;
        return test::run_program(argv, options);
    }

    // A file of the door made root's own with `mode`.
    void give_to_root(const std::string& name, mode_t mode) {
        ASSERT_EQ(chown((door / name).c_str(), 0, 0), 0);
        ASSERT_EQ(chmod((door / name).c_str(), mode), 0);
    }
};

TEST_F(PermissionWordsAsRoot, EachProgramSaysWhomItRanAsAndWhoseFileItMet) {
    struct Case {
        const char* what;
        const char* roots; // the door's file made root's
        mode_t mode;       // with these bits
        std::vector<std::string> argv;
        std::string line; // the line on standard error, "@" for the door's path
    };
    const std::string as_owner = "running as nobody, the owner of @: ";
    const std::vector<Case> cases = {
        {"pelcfg's title, root's and private",
         "pelrin.bsv",
         0600,
         {PELCFG_PATH},
         "pelcfg: " + as_owner + "pelrin.bsv is root:root 0600, not readable\n"},
        {"pelcfg's settings, readable by root's group only",
         "pelrin.dat",
         0640,
         {PELCFG_PATH},
         "pelcfg: " + as_owner +
             "pelrin.dat is root:root 0640, not writable (opening the settings to save them)\n"},
        {"pelswap's variant, root's and private",
         "lordtxt.1",
         0600,
         {PELSWAP_PATH},
         "pelswap: " + as_owner +
             "lordtxt.1 is root:root 0600, not readable (opening the variant to install)\n"},
        {"pelswap started as the door's user itself", "lenemy.1", 0600,
         test::as_unprivileged_user(PELSWAP_PATH),
         "pelswap: running as nobody in @: lenemy.1 is root:root 0600, not readable"},
        {"peltitle writing over root's title",
         "pelrin.bsv",
         0644,
         {PELTITLE_PATH, "make", "art.ans", "pelrin.bsv"},
         "peltitle: pelrin.bsv: not writable: root:root 0644, running as nobody, the owner of "
         "its directory\n"},
        {"peltitle showing root's private title",
         "pelrin.bsv",
         0600,
         {PELTITLE_PATH, "show", "pelrin.bsv"},
         "peltitle: pelrin.bsv: not readable: root:root 0600, running as nobody, the owner of "
         "its directory\n"},
    };
    for (const Case& c : cases) {
        fresh_door();
        ASSERT_EQ(make_title_as_root().status, 0) << c.what;
        give_to_root(c.roots, c.mode);
        const RunResult result = run(c.argv);
        const std::string line = in_door(c.line);
        EXPECT_NE(result.status, 0) << c.what;
        EXPECT_NE(result.error_output.find(line), std::string::npos)
            << c.what << "\nwanted: " << line << "\ngot: " << result.error_output;
    }
}

// The read-only attribute stops root too, where the kernel would not: said as such.
TEST_F(PermissionWordsAsRoot, TheReadOnlyAttributeIsSaidAsSuchForRootToo) {
    ASSERT_EQ(make_title_as_root().status, 0);
    for (const fs::directory_entry& entry : fs::directory_iterator(door.path()))
        ASSERT_EQ(chown(entry.path().c_str(), 0, 0), 0);
    ASSERT_EQ(chown(door.path().c_str(), 0, 0), 0);
    give_to_root("pelrin.dat", 0444);
    const RunResult result = run({PELCFG_PATH});
    EXPECT_EQ(result.status, 75);
    EXPECT_EQ(result.error_output,
              in_door("pelcfg: running as root in @: pelrin.dat is root:root 0444, read-only (no "
                      "write bit: not written, by root either) (opening the settings to save "
                      "them)\n"));
}

// No pelrin.dat yet, in a door its owner may not write: the directory is what refuses.
TEST_F(PermissionWordsAsRoot, ADoorThatTakesNoNewSettingsIsNamedWithItsMode) {
    ASSERT_EQ(make_title_as_root().status, 0);
    fs::remove(door / "pelrin.dat");
    ASSERT_EQ(chmod(door.path().c_str(), 0555), 0);
    const RunResult result = run({PELCFG_PATH});
    ASSERT_EQ(chmod(door.path().c_str(), 0755), 0);
    EXPECT_EQ(result.status, 75);
    EXPECT_EQ(result.error_output,
              in_door("pelcfg: running as nobody, the owner of @: the directory is " +
                      nobodys_files() +
                      " 0555, not writable (no file is made in it) (it could not be created "
                      "here)\n"));
    EXPECT_FALSE(fs::exists(door / "pelrin.dat"));
}

TEST_F(PermissionWordsAsRoot, ATitleRootMakesInTheDoorIsTheDoorUsersToRead) {
    const RunResult made = make_title_as_root();
    ASSERT_EQ(made.status, 0) << made.error_output;
    struct stat title {};
    ASSERT_EQ(stat((door / "pelrin.bsv").c_str(), &title), 0);
    EXPECT_EQ(title.st_uid, nobody); // made as the door's owner, though root ran it
    EXPECT_EQ(title.st_mode & 0777, 0600u);
    // pelcfg, run by root there, works as that owner: it reads the title, takes the key that
    // ends it and goes on to the questions, which find no more input.
    const RunResult shown = run({PELCFG_PATH});
    EXPECT_EQ(shown.error_output, "pelcfg: standard input: it ended before the answer was given\n");
}

} // namespace
} // namespace pelrin
