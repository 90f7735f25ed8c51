// pelswap and pelcmd as a door's less trusted user would attack them, and as a sysop meets
// ordinary faults: links planted where the run writes, a relative COMSPEC, back-ups that
// cannot be made, signals and a second run, huge settings files, closed descriptors. Each
// test does what the attacker or the fault does and checks the sound outcome: nothing outside
// the directory changes, no live file is ever lost or partial, and a refusal says why.
//
// The door's user is nobody (65534); root runs pelswap as cron would. Tests that need root
// (another user's directory, mknod, mount namespaces) are DoorHostAsRoot's, skipped elsewhere.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

constexpr uid_t door_user = test::unprivileged_user;
constexpr gid_t door_group = 65534;
constexpr const char* victim_text = "root's own file\n";
constexpr const char* lock_file = ".pelswap.lock";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A host directory inside a scratch folder that others may enter, with a file of root's
// beside it that the door's user wants to overwrite or read.
class DoorHost : public ::testing::Test {
  protected:
    ScratchDir scratch;
    fs::path host = scratch / "host";
    fs::path victim = scratch / "victim";

    void SetUp() override {
        chmod(scratch.path().c_str(), 0755);
        fs::create_directory(host);
        chmod(host.c_str(), 0755);
        write(victim, victim_text);
        chmod(victim.c_str(), 0600);
        test::make_door(host, {.variant = test::variant_one});
    }

    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(host / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string victim_now() const {
        std::ifstream in(victim, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Name -> content (or "-> target" for a link, "<dir>" for a directory); the run's lock
    // file, which every run that holds the directory leaves, is not among them.
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> files;
        for (auto& entry : fs::directory_iterator(host)) {
            const std::string name = entry.path().filename();
            if (name == lock_file) continue;
            if (entry.is_symlink())
                files[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                files[name] = "<dir>";
            else if (entry.is_regular_file())
                files[name] = *read(name);
            else
                files[name] = "<special>";
        }
        return files;
    }

    // The door's user owns the directory and everything in it.
    void give_host_to_door_user() const {
        chown(host.c_str(), door_user, door_group);
        for (auto& entry : fs::directory_iterator(host))
            lchown(entry.path().c_str(), door_user, door_group);
    }

    RunResult pelswap(RunOptions options = {}) const {
        options.directory = host;
        if (!options.set_environment.count("COMSPEC"))
            options.unset_environment.push_back("COMSPEC");
        if (!options.fixed_clock) options.fixed_clock = "2026-01-01 00:00:00";
        return test::run_program({PELSWAP_PATH}, options);
    }

    // An interpreter script that logs each command to commands.log (outside the host) and
    // then does `then` before pelcmd carries the command out.
    std::string interpreter(const std::string& then = "") const {
        const fs::path script = scratch / "interpreter.sh";
        write(script, "#!/bin/sh\nprintf '%s\\n' \"$2\" >> " +
                          test::shell_quoted((scratch / "commands.log").string()) + "\n" + then +
                          "\nexec " + test::shell_quoted(PELCMD_PATH) + " \"$@\"\n");
        chmod(script.c_str(), 0755);
        return script.string();
    }
    std::string commands() const {
        std::ifstream in(scratch / "commands.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The cases that need root (another user, root's own files, mknod, a mount): labelled root,
// out of the fast loop.
class DoorHostAsRoot : public DoorHost {};

// The umask the programs inherit, which narrows the bits of every file they make.
mode_t test_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// ---- whose identity the run has --------------------------------------------------------------

TEST_F(DoorHostAsRoot, RootRunsAsTheOwnerOfTheDoorsDirectory) {
    PELRIN_SKIP_UNLESS_ROOT();
    chmod((host / "lordtxt.dat").c_str(), 0640);
    give_host_to_door_user();
    const RunResult run = pelswap();
    ASSERT_EQ(run.status, 0) << run.output;
    // Everything the run made belongs to the door's user; the live file keeps its permissions.
    for (const char* name : {"lordtxt.dat", "lordtxt.tmp", "lenemy.dat", "lenemy.tmp"}) {
        struct stat status {};
        ASSERT_EQ(lstat((host / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_uid, door_user) << name;
        EXPECT_EQ(status.st_gid, door_group) << name;
    }
    struct stat live {};
    stat((host / "lordtxt.dat").c_str(), &live);
    EXPECT_EQ(live.st_mode & 0777, 0640u);
    EXPECT_EQ(read("lordtxt.dat"), "text variant one");
}

TEST_F(DoorHostAsRoot, LinksToAFileOnlyRootMayReadBringNothingOut) {
    PELRIN_SKIP_UNLESS_ROOT();
    // As the door's user: the run is theirs, so root's file cannot be read.
    fs::remove(host / "lordtxt.dat");
    fs::create_symlink(victim, host / "lordtxt.dat");
    fs::remove(host / "lordtxt.1");
    fs::create_symlink(victim, host / "lordtxt.1");
    give_host_to_door_user();
    const RunResult run = pelswap();
    EXPECT_NE(run.status, 0) << run.output;
    for (const auto& [name, bytes] : listing()) EXPECT_FALSE(has(bytes, victim_text)) << name;

    // As root in root's own directory: the door user's link is not followed. (The door
    // user's lock file is no lock of root's: it would stop the run first.)
    chown(host.c_str(), 0, 0);
    fs::remove(host / lock_file);
    const RunResult as_root = pelswap();
    EXPECT_EQ(as_root.status, 75) << as_root.output;
    EXPECT_TRUE(has(as_root.output, "pelswap: " + (host / "lordtxt.1").string() +
                                        " is another user's symbolic link; it is not followed"))
        << as_root.output;
    for (const auto& [name, bytes] : listing()) EXPECT_FALSE(has(bytes, victim_text)) << name;
}

struct OpenDirectoryCase {
    mode_t mode;
    const char* reason;
    const char* closed; // what chmod takes away
};

// The door's timer unit as systemd itself names it, as a word for the shell.
std::string timer_unit(const fs::path& directory) {
    RunOptions options;
    options.separate_error = true;
    RunResult escaped =
        test::run_program({"/usr/bin/systemd-escape", "--path", directory.string()}, options);
    EXPECT_EQ(escaped.status, 0) << escaped.error_output;
    if (!escaped.output.empty() && escaped.output.back() == '\n') escaped.output.pop_back();
    const std::string unit = "pelswap@" + escaped.output + ".service";
    return unit.find('\\') == std::string::npos ? unit : test::shell_quoted(unit);
}

// Root already owns the directory: the line names the ways out that work, and they do. None
// runs the door's user on root's terminal.
TEST_F(DoorHostAsRoot, ADirectoryOfRootsThatOthersMayWriteIsRefused) {
    PELRIN_SKIP_UNLESS_ROOT();
    const OpenDirectoryCase cases[] = {{0777, "is writable by others", "go-w"},
                                       {01777, "is writable by others", "go-w"},
                                       {0757, "is writable by others", "o-w"},
                                       {0775, "is writable by its group", "g-w"}};
    for (const OpenDirectoryCase& c : cases) {
        chmod(host.c_str(), c.mode);
        const auto before = listing();
        const RunResult run = pelswap();
        EXPECT_EQ(run.status, 70) << run.output;
        EXPECT_TRUE(has(run.output, "Permission denied in line")) << run.output;
        const std::string ways = "; as root nothing runs there: chown USER " + host.string() +
                                 " or chmod " + c.closed + " " + host.string();
        const std::string unit = timer_unit(host);
        EXPECT_TRUE(has(run.output, "pelswap: " + host.string() + " " + c.reason + ways +
                                        "; under the timer, User=USER in a drop-in (systemctl "
                                        "edit " +
                                        unit + ")\n"))
            << run.output;
        EXPECT_FALSE(has(run.output, "runuser")) << run.output;
        EXPECT_EQ(listing(), before);
        // pelcfg follows the same rule, before its title screen; it has no timer.
        RunOptions options;
        options.directory = host;
        const RunResult pelcfg = test::run_program({PELCFG_PATH}, options);
        EXPECT_EQ(pelcfg.status, 70) << pelcfg.output;
        EXPECT_TRUE(has(pelcfg.output, "pelcfg: " + host.string() + " " + c.reason + ways + "\n"))
            << pelcfg.output;
        EXPECT_EQ(listing(), before);
    }
    // Not run as root, the same directory is the user's own business.
    chmod(host.c_str(), 0777);
    RunOptions options;
    options.directory = host;
    options.unset_environment.push_back("COMSPEC");
    const RunResult as_user = test::run_program(test::as_unprivileged_user(PELSWAP_PATH), options);
    EXPECT_NE(as_user.status, 70) << as_user.output;
}

// The unit the line names is the door's own, whatever its directory's name holds.
TEST_F(DoorHostAsRoot, TheRefusalNamesTheDoorsTimerUnit) {
    PELRIN_SKIP_UNLESS_ROOT();
    for (const std::string name : {"bbs door-1", ".hidden", "caf\xc3\xa9", "a\\b"}) {
        const fs::path door = scratch / name;
        fs::create_directory(door);
        chmod(door.c_str(), 0775);
        test::make_door(door, {.variant = test::variant_one});
        RunOptions options;
        options.directory = door;
        options.separate_error = true;
        const RunResult run = test::run_program({PELSWAP_PATH}, options);
        EXPECT_EQ(run.status, 70) << run.error_output;
        EXPECT_TRUE(has(run.error_output, "(systemctl edit " + timer_unit(door) + ")\n"))
            << name << ": " << run.error_output;
    }
}

// ---- links and names that differ only in case ------------------------------------------------

struct PlantedCase {
    const char* what;
    std::vector<std::string> links; // each a link to root's file
    std::vector<std::string> removed;
};

TEST_F(DoorHostAsRoot, LinksUnderSeveralSpellingsOfANameAreRefusedNotFollowed) {
    PELRIN_SKIP_UNLESS_ROOT(); // root's file is the target; as root no privilege stops the write
    // The door's user plants the links in root's directory, which pelswap runs in as root.
    const PlantedCase cases[] = {
        {"two back-ups", {"LORDTXT.TMP", "Lordtxt.tmp"}, {}},
        {"two live files", {"LENEMY.DAT", "Lenemy.dat"}, {"lenemy.dat"}},
        {"one live file", {"lordtxt.dat"}, {"lordtxt.dat"}},
    };
    for (const PlantedCase& c : cases) {
        SetUp();
        for (const std::string& name : c.removed) fs::remove(host / name);
        for (const std::string& name : c.links) {
            fs::create_symlink(victim, host / name);
            lchown((host / name).c_str(), door_user, door_group);
        }
        const RunResult run = pelswap();
        EXPECT_EQ(run.status, 75) << c.what << run.output;
        EXPECT_TRUE(has(run.output, "Path/File access error in line")) << c.what << run.output;
        EXPECT_EQ(victim_now(), victim_text) << c.what;
        // The live files the links did not replace are as they were.
        if (!fs::is_symlink(host / "lordtxt.dat")) {
            EXPECT_EQ(read("lordtxt.dat"), "old text") << c.what;
        }
        for (const std::string& name : c.links)
            EXPECT_TRUE(fs::is_symlink(host / name)) << c.what << " " << name;
        fs::remove_all(host);
        fs::create_directory(host);
    }
}

// pelcmd finds the names in the spellings pelswap's one listing handed it: two spellings of the
// back-up are both there, so neither is deleted nor written, and the run stops before a delete.
TEST_F(DoorHost, TwoSpellingsOfTheBackUpInTheRunsListingAreRefusedByEachCommand) {
    for (int n = 0; n < 100; ++n) write(host / ("other" + std::to_string(n)), "");
    write(host / "LORDTXT.TMP", "first");
    write(host / "Lordtxt.tmp", "second");
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 75) << run.output;
    // del lordtxt.tmp, then copy lordtxt.dat lordtxt.tmp: both refused by pelcmd.
    EXPECT_TRUE(run.output.starts_with("Access denied\nFile not found\nAccess denied\n"))
        << run.output;
    EXPECT_TRUE(has(run.output, "Path/File access error in line")) << run.output;
    EXPECT_EQ(read("LORDTXT.TMP"), "first");
    EXPECT_EQ(read("Lordtxt.tmp"), "second");
    EXPECT_EQ(read("lordtxt.dat"), "old text");
    EXPECT_EQ(read("lenemy.dat"), "old enemy");
    EXPECT_FALSE(fs::exists(host / "lordtxt.tmp"));
}

// Read-only variants (mode 0444, or FAT's read-only attribute) and no live file yet: the live
// file installed stays its owner's to replace, so the next night's run works too.
TEST_F(DoorHost, AReadOnlyVariantMakesALiveFileTheNextRunReplaces) {
    fs::remove(host / "lordtxt.dat");
    fs::remove(host / "lenemy.dat");
    chmod((host / "lordtxt.1").c_str(), 0444);
    chmod((host / "lenemy.1").c_str(), 0444);
    for (int night = 1; night <= 2; ++night) {
        const RunResult run = pelswap();
        EXPECT_EQ(run.status, 0) << "night " << night << "\n" << run.output;
        EXPECT_EQ(read("lordtxt.dat"), "text variant one") << "night " << night;
    }
    struct stat live {};
    ASSERT_EQ(stat((host / "lordtxt.dat").c_str(), &live), 0);
    EXPECT_EQ(live.st_mode & 0777, 0644u);
}

TEST_F(DoorHostAsRoot, ALinkRacedInAfterTheDeleteIsNeverWrittenThrough) {
    PELRIN_SKIP_UNLESS_ROOT();
    const std::string variant(256 * 1024, 'v'); // an install of 64 chunks: a wide window
    write(host / "lordtxt.1", variant);
    for (int round = 0; round < 20; ++round) {
        write(host / "lordtxt.dat", "old text");
        std::atomic<bool> stop{false};
        // The attacker: a link onto the live name whenever the name is free.
        std::thread attacker([&] {
            const std::string link = (host / "lordtxt.dat").string();
            while (!stop) symlink(victim.c_str(), link.c_str());
        });
        const RunResult run = pelswap();
        stop = true;
        attacker.join();
        EXPECT_EQ(victim_now(), victim_text) << "round " << round << run.output;
        // The install replaced the link with the variant, or refused to replace it.
        if (run.status == 0) {
            EXPECT_FALSE(fs::is_symlink(host / "lordtxt.dat"));
            EXPECT_EQ(read("lordtxt.dat"), variant);
        } else {
            EXPECT_EQ(run.status, 75) << run.output;
        }
        EXPECT_EQ(read("lordtxt.tmp"), "old text") << "round " << round;
        fs::remove(host / "lordtxt.dat");
    }
}

TEST_F(DoorHostAsRoot, ALinkToADeviceIsNeverOpened) {
    PELRIN_SKIP_UNLESS_ROOT();
    // A device node of our own (the null device) so that only this run's opens are seen.
    const fs::path device = scratch / "device";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
    for (const char* name : {"lordtxt.dat", "lenemy.1", "pelrin.dat"}) {
        fs::remove(host / name);
        fs::create_symlink(device, host / name);
    }
    // pelrin.dat first: the run stops at the settings; then the variant and the live file.
    for (const char* restored : {"pelrin.dat", "lenemy.1"}) {
        const RunResult run = pelswap();
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_TRUE(has(run.output, "is a symbolic link to a device; it is not opened"))
            << run.output;
        fs::remove(host / restored);
        write(host / restored, std::string(restored) == "pelrin.dat" ? "\"\",\"\",1,1\r\n" : "e");
    }
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 75) << run.output;
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    close(watch);
}

// Nodes that share their variants, settings and live file through links: the links the run's
// own user or root made are read through, with the run's rights, and the live link is replaced
// by the installed file; another user's link stays refused.
struct SharedLinksCase {
    const char* what;
    uid_t link_owner;
    bool followed;
};

TEST_F(DoorHostAsRoot, SharedFilesAreReadThroughTheRunsOwnLinksOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path shared = scratch / "shared";
    const SharedLinksCase cases[] = {{"the door user's links", door_user, true},
                                     {"root's links", 0, true},
                                     {"another user's links", door_user - 1, false}};
    for (const SharedLinksCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(host);
        fs::remove_all(shared);
        SetUp();
        fs::create_directory(shared);
        for (const char* name : {"pelrin.dat", "lordtxt.1", "lordtxt.dat"}) {
            fs::rename(host / name, shared / name);
            fs::create_symlink(shared / name, host / name);
        }
        chmod((shared / "lordtxt.dat").c_str(), 0640);
        give_host_to_door_user();
        chown(shared.c_str(), door_user, door_group);
        for (auto& entry : fs::directory_iterator(shared))
            chown(entry.path().c_str(), door_user, door_group);
        for (const char* name : {"pelrin.dat", "lordtxt.1", "lordtxt.dat"})
            lchown((host / name).c_str(), c.link_owner, door_group);
        const RunResult run = pelswap();
        if (!c.followed) {
            EXPECT_EQ(run.status, 75) << run.output;
            EXPECT_TRUE(has(run.output, "is another user's symbolic link; it is not followed"))
                << run.output;
            EXPECT_TRUE(fs::is_symlink(host / "lordtxt.dat"));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.output;
        // The live link is gone: a file of the door user's with the shared file's bits.
        EXPECT_FALSE(fs::is_symlink(host / "lordtxt.dat"));
        EXPECT_EQ(read("lordtxt.dat"), "text variant one");
        EXPECT_EQ(read("lordtxt.tmp"), "old text");
        struct stat backup {};
        ASSERT_EQ(stat((host / "lordtxt.tmp").c_str(), &backup), 0);
        EXPECT_EQ(backup.st_mode & 0777, 0640u & ~test_umask());
        EXPECT_EQ(backup.st_uid, door_user);
        // Nothing was written through a link.
        std::ifstream in(shared / "lordtxt.dat", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old text");
        EXPECT_TRUE(fs::is_symlink(host / "lordtxt.1"));
    }
}

TEST_F(DoorHostAsRoot, ABackUpIsNoMoreReadableThanItsLiveFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    chmod((host / "lordtxt.dat").c_str(), 0600);
    chmod((host / "lenemy.dat").c_str(), 0640);
    give_host_to_door_user();
    const RunResult run = pelswap();
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& [name, mode] : {std::pair{"lordtxt.tmp", 0600u}, {"lenemy.tmp", 0640u}}) {
        struct stat status {};
        ASSERT_EQ(stat((host / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 0777, mode & ~test_umask()) << name;
    }
}

// ---- a case-insensitive disk -------------------------------------------------------------------

// Where a system program is installed; empty when it is not.
std::string program_path(const char* name) {
    for (const char* directory : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
        if (access((std::string(directory) + name).c_str(), X_OK) == 0)
            return std::string(directory) + name;
    return {};
}

// A FAT image made with mkfs.vfat and mounted with fusefat (no caching of names, which would
// answer a spelling for a second after its file went); unmounted with its scope.
class FatMount {
  public:
    explicit FatMount(const fs::path& image, const fs::path& at) : at_(at) {
        std::filesystem::create_directory(at);
        { std::ofstream(image, std::ios::binary).close(); }
        fs::resize_file(image, 8 << 20);
        made_ = test::run_program({program_path("mkfs.vfat"), image.string()}).status == 0 &&
                test::run_program({program_path("fusefat"), "-o",
                                   "rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0",
                                   image.string(), at.string()})
                        .status == 0;
    }
    ~FatMount() {
        if (made_) umount2(at_.c_str(), MNT_DETACH);
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;
    bool made() const { return made_; }

  private:
    fs::path at_;
    bool made_ = false;
};

TEST_F(DoorHostAsRoot, OnAFatDiskEachFileHasOneNameAndTheLiveFilesKeepTheirs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a FAT image";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    if (program_path("mkfs.vfat").empty() || program_path("fusefat").empty())
        GTEST_SKIP() << "needs mkfs.vfat (dosfstools) and fusefat";
    const fs::path door = scratch / "fat";
    const FatMount mount(scratch / "fat.img", door);
    if (!mount.made()) GTEST_SKIP() << "the FAT image could not be mounted here";
    // The door as DOS left it: every name in upper case.
    const std::pair<const char*, const char*> files[] = {{"PELRIN.DAT", "\"\",\"\",1,1\r\n"},
                                                         {"LORDTXT.1", "text variant one"},
                                                         {"LENEMY.1", "enemy variant one"},
                                                         {"LORDTXT.DAT", "old text"},
                                                         {"LENEMY.DAT", "old enemy"}};
    for (const auto& [name, bytes] : files) write(door / name, bytes);
    RunOptions options;
    options.directory = door;
    options.unset_environment.push_back("COMSPEC");
    options.fixed_clock = "2026-01-01 00:00:00";
    for (int night = 0; night < 2; ++night) {
        const RunResult check = test::run_program({PELSWAP_PATH, "--check"}, options);
        EXPECT_EQ(check.status, 0) << check.output;
        const RunResult run = test::run_program({PELSWAP_PATH}, options);
        ASSERT_EQ(run.status, 0) << "night " << night << run.output;
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(door)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".pelswap.lock", "LENEMY.1", "LENEMY.DAT",
                                                   "LORDTXT.1", "LORDTXT.DAT", "PELRIN.DAT",
                                                   "lenemy.tmp", "lordtxt.tmp"}))
            << "night " << night;
        std::ifstream in(door / "LORDTXT.DAT", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "text variant one");
    }
}

// ---- the interpreter -------------------------------------------------------------------------

TEST_F(DoorHost, ARelativeComspecIsNeverRun) {
    // The door's user plants a program under the name COMSPEC gives.
    const fs::path marker = scratch / "ran";
    write(host / "command.com", "#!/bin/sh\ntouch " + marker.string() + "\n");
    chmod((host / "command.com").c_str(), 0755);
    fs::copy_file(host / "command.com", host / "pelcmd");
    for (const char* comspec : {"command.com", "./command.com", "pelcmd", ""}) {
        const auto before = listing();
        RunOptions options;
        options.set_environment["COMSPEC"] = comspec;
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, 5) << comspec << run.output;
        EXPECT_TRUE(has(run.output, "Illegal function call in line")) << run.output;
        EXPECT_TRUE(has(run.output,
                        std::string("pelswap: COMSPEC=") + comspec + " is not an absolute path"))
            << run.output;
        EXPECT_FALSE(fs::exists(marker)) << comspec;
        EXPECT_EQ(listing(), before) << comspec;
    }
}

// The sanitizers' runtime reads /proc as a program starts: there is no run without it to test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELRIN_NEEDS_PROC 1
#endif
#endif

TEST_F(DoorHostAsRoot, WithoutProcPelcmdIsNeverTakenFromTheCurrentDirectory) {
    PELRIN_SKIP_UNLESS_ROOT();
#ifdef PELRIN_NEEDS_PROC
    GTEST_SKIP() << "the sanitized programs need /proc";
#endif
    if (system("unshare --mount --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace here";
    const fs::path marker = scratch / "ran";
    write(host / "pelcmd", "#!/bin/sh\ntouch " + test::shell_quoted(marker.string()) + "\n");
    chmod((host / "pelcmd").c_str(), 0755);
    const auto before = listing();
    RunOptions options;
    options.directory = host;
    options.unset_environment.push_back("COMSPEC");
    const RunResult run =
        test::run_program({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                           "-c", "umount -l /proc && exec " + test::shell_quoted(PELSWAP_PATH)},
                          options);
    EXPECT_FALSE(fs::exists(marker)) << run.output;
    if (!fs::exists(PELRIN_LIBEXEC_DIR "/pelcmd")) {
        EXPECT_EQ(run.status, 5) << run.output;
        // Never a false location: pelcmd is beside pelswap, which cannot tell where it is.
        EXPECT_TRUE(has(run.output, "pelswap: cannot tell where pelswap is installed"))
            << run.output;
        EXPECT_EQ(listing(), before);
    }
}

// ---- the back-ups before the deletes ---------------------------------------------------------

struct BackupCase {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    std::string comspec; // empty: the logging interpreter with pelcmd
    std::optional<rlim_t> file_size_limit;
    const char* reason;
    int status = 75;
    const char* report = "Path/File access error";
};

TEST_F(DoorHost, ABackUpThatCannotBeMadeStopsTheRunBeforeTheDeletes) {
    const BackupCase cases[] = {
        {"a directory as the back-up",
         [](const fs::path& h) { fs::create_directory(h / "lordtxt.tmp"); },
         "",
         {},
         "lordtxt.tmp is a directory; lordtxt.dat was not deleted"},
        {"a read-only old back-up",
         [](const fs::path& h) {
             write(h / "lordtxt.tmp", "an older back-up");
             chmod((h / "lordtxt.tmp").c_str(), 0444);
         },
         "",
         {},
         "lordtxt.tmp is an old back-up that could be neither deleted nor written over (it is "
         "read-only)"},
        {"the back-up a hard link to the live file",
         [](const fs::path& h) {
             chmod((h / "lordtxt.dat").c_str(), 0444);
             fs::create_hard_link(h / "lordtxt.dat", h / "lordtxt.tmp");
         },
         "",
         {},
         "lordtxt.tmp is the live file itself"},
        {"an interpreter that does nothing",
         [](const fs::path&) {},
         "/bin/false",
         {},
         "lordtxt.tmp is missing"},
        // pelcmd removes the copy it could not finish.
        {"a full disk", [](const fs::path& h) { write(h / "lordtxt.dat", std::string(9000, 'o')); },
         "", 4096,
         "lordtxt.tmp is missing: the disk is full (a copy of lordtxt.dat does not fit); "
         "lordtxt.dat was not deleted",
         61, "Disk full"},
    };
    for (const BackupCase& c : cases) {
        SetUp();
        c.arrange(host);
        fs::remove(scratch / "commands.log");
        const std::string old_text = *read("lordtxt.dat");
        RunOptions options;
        options.set_environment["COMSPEC"] = c.comspec.empty() ? interpreter() : c.comspec;
        options.file_size_limit = c.file_size_limit;
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, c.status) << c.what << run.output;
        EXPECT_TRUE(has(run.output, std::string(c.report) + " in line")) << c.what << run.output;
        EXPECT_TRUE(has(run.output, "pelswap: " + (host / "").string() + c.reason))
            << c.what << run.output;
        EXPECT_EQ(read("lordtxt.dat"), old_text) << c.what;
        EXPECT_EQ(read("lenemy.dat"), "old enemy") << c.what;
        EXPECT_FALSE(has(commands(), "del lordtxt.dat")) << c.what << commands();
        chmod((host / "lordtxt.dat").c_str(), 0644);
        fs::remove_all(host);
        fs::create_directory(host);
    }
}

// A link may be read through, but it is no back-up this run made: a back-up swapped for one
// after its copy, even to a whole copy of the live file, stops the run before the deletes.
TEST_F(DoorHost, ABackUpSwappedForALinkIsNoBackUp) {
    RunOptions options;
    options.set_environment["COMSPEC"] =
        interpreter("if [ \"$2\" = 'copy lenemy.dat lenemy.tmp' ]; then cp lordtxt.tmp ../copy; "
                    "rm lordtxt.tmp; ln -s ../copy lordtxt.tmp; fi");
    const RunResult run = pelswap(options);
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_TRUE(has(run.output, "pelswap: " + (host / "lordtxt.tmp").string() +
                                    " is a symbolic link, not a copy this run made; lordtxt.dat "
                                    "was not deleted"))
        << run.output;
    EXPECT_EQ(read("lordtxt.dat"), "old text");
    EXPECT_FALSE(has(commands(), "del lordtxt.dat")) << commands();
}

TEST_F(DoorHost, AVariantHardLinkedAsTheLiveFileIsNeverEmptied) {
    // The live file is the variant itself, and its delete fails: because it is read-only, or
    // because the interpreter refuses that one command.
    for (const bool read_only : {true, false}) {
        SetUp();
        fs::remove(host / "lordtxt.dat");
        fs::create_hard_link(host / "lordtxt.1", host / "lordtxt.dat");
        if (read_only) chmod((host / "lordtxt.1").c_str(), 0444);
        RunOptions options;
        options.set_environment["COMSPEC"] =
            interpreter(read_only ? "" : "[ \"$2\" = \"del lordtxt.dat\" ] && exit 1");
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, 75) << run.output;
        EXPECT_EQ(read("lordtxt.1"), "text variant one") << read_only;
        EXPECT_EQ(read("lordtxt.dat"), "text variant one") << read_only;
        if (!read_only) {
            EXPECT_TRUE(has(run.output, (host / "lordtxt.dat").string() +
                                            " is the same file as lordtxt.1; it is not emptied"))
                << run.output;
        }
        chmod((host / "lordtxt.1").c_str(), 0644);
        fs::remove_all(host);
        fs::create_directory(host);
    }
}

TEST_F(DoorHost, AVariantThatShrinksWhileItIsCopiedIsNotInstalled) {
    const std::size_t size = 64u << 20;
    write(host / "lordtxt.1", std::string(size, 'v'));
    std::atomic<bool> shrunk{false};
    std::atomic<bool> stop{false};
    std::thread shrinker([&] {
        while (!stop && !shrunk) {
            for (auto& entry : fs::directory_iterator(host)) {
                std::error_code ignored;
                if (entry.path().filename().string().starts_with(".pelswap-lordtxt.dat") &&
                    fs::file_size(entry.path(), ignored) >= 4096 && !ignored) {
                    fs::resize_file(host / "lordtxt.1", 1 << 20);
                    shrunk = true;
                }
            }
        }
    });
    const RunResult run = pelswap();
    stop = true;
    shrinker.join();
    if (run.status == 0) GTEST_SKIP() << "the install ended before the variant shrank";
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_TRUE(has(run.output, "pelswap: " + (host / "lordtxt.1").string() +
                                    " changed its length while it was copied"))
        << run.output;
    EXPECT_EQ(read("lordtxt.dat"), "old text");
    EXPECT_EQ(read("lenemy.dat"), "old enemy");
    for (auto& entry : fs::directory_iterator(host)) {
        if (entry.path().filename() == lock_file) continue;
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// ---- a run that fails or is interrupted after the deletes ----------------------------------

struct SignalCase {
    const char* signal_name;
    int number;
    const char* command; // the command during which the signal comes
};

TEST_F(DoorHost, ASignalDuringACommandEndsTheRunAndPutsTheLiveFilesBack) {
    const SignalCase cases[] = {
        {"TERM", SIGTERM, "del lordtxt.dat"},
        {"HUP", SIGHUP, "del lenemy.dat"},
        {"TERM", SIGTERM, "copy lordtxt.dat lordtxt.tmp"},
    };
    for (const SignalCase& c : cases) {
        SetUp();
        fs::remove(scratch / "commands.log");
        RunOptions options;
        options.set_environment["COMSPEC"] = interpreter(
            std::string("[ \"$2\" = \"") + c.command + "\" ] && kill -" + c.signal_name + " $PPID");
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, 128 + c.number) << c.command << run.output;
        EXPECT_TRUE(has(run.output, "*Break*")) << run.output;
        EXPECT_EQ(read("lordtxt.dat"), "old text") << c.command;
        EXPECT_EQ(read("lenemy.dat"), "old enemy") << c.command;
        // The run ended at the next step: no command after the one the signal came in.
        EXPECT_TRUE(commands().ends_with(std::string(c.command) + "\n")) << commands();
        fs::remove_all(host);
        fs::create_directory(host);
    }
}

TEST_F(DoorHost, SigtermReachesACommandBlockedOnAFullPipe) {
    const fs::path fifo = scratch / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads: the command's writes block once the pipe is full.
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const fs::path script = scratch / "blocked.sh";
    write(script, "#!/bin/sh\n(sleep 0.3; kill -TERM $PPID) &\nexec yes > " + fifo.string() + "\n");
    chmod(script.c_str(), 0755);
    RunOptions options;
    options.set_environment["COMSPEC"] = script.string();
    options.time_limit = std::chrono::milliseconds(10'000);
    const RunResult run = pelswap(options);
    close(reader);
    EXPECT_EQ(run.status, 143) << run.output;
    EXPECT_EQ(read("lordtxt.dat"), "old text");
}

TEST_F(DoorHost, TheRunAfterAKilledOneFirstPutsTheLiveFileBack) {
    // What a kill after the deletes leaves: live files gone, their back-ups whole, a partial
    // temporary file of the install.
    fs::rename(host / "lordtxt.dat", host / "lordtxt.tmp");
    fs::rename(host / "lenemy.dat", host / "lenemy.tmp");
    write(host / ".pelswap-lordtxt.dat-4242-0", "text var");
    RunOptions options;
    options.set_environment["COMSPEC"] = interpreter();
    const RunResult run = pelswap(options);
    ASSERT_EQ(run.status, 0) << run.output;
    // The old live files survive as the back-ups of this run, not deleted by its first command.
    EXPECT_EQ(read("lordtxt.tmp"), "old text");
    EXPECT_EQ(read("lenemy.tmp"), "old enemy");
    EXPECT_EQ(read("lordtxt.dat"), "text variant one");
    EXPECT_FALSE(fs::exists(host / ".pelswap-lordtxt.dat-4242-0"));
}

// ---- one run at a time -----------------------------------------------------------------------

// A program run in the background and held at a point of its own: there it writes a line to
// the FIFO `ready`, then reads one from the FIFO `go`. The test holds both FIFOs open for
// reading and writing, so neither side's open waits; the program is let go at the latest when
// the holder ends, and run_program's time limit ends it if it never gets that far.
class HeldProgram {
  public:
    explicit HeldProgram(const fs::path& folder) : ready_(folder / "ready"), go_(folder / "go") {
        for (const fs::path& fifo : {ready_, go_}) {
            mkfifo(fifo.c_str(), 0666);
            chmod(fifo.c_str(), 0666); // whatever the umask: the program may be another user's
        }
        ready_fd_ = open(ready_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        go_fd_ = open(go_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~HeldProgram() {
        release();
        close(ready_fd_);
        close(go_fd_);
    }
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;

    // Shell words that write `what` to `ready`, then wait for the line on `go`.
    std::string rendezvous(const std::string& what) const {
        return "echo " + what + " > " + test::shell_quoted(ready_.string()) + "; read go < " +
               test::shell_quoted(go_.string());
    }
    void start(std::vector<std::string> argv, RunOptions options) {
        thread_ =
            std::thread([this, argv, options] { result_ = test::run_program(argv, options); });
    }
    // The line the program wrote when it got there; nothing within 20 s.
    std::optional<std::string> wait_until_ready() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{ready_fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[256];
            const ssize_t n = read(ready_fd_, buffer, sizeof buffer);
            if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }
    // Lets the program go on and waits for its end.
    RunResult release() {
        if (thread_.joinable()) {
            EXPECT_EQ(write(go_fd_, "go\n", 3), 3);
            thread_.join();
        }
        return result_;
    }

  private:
    fs::path ready_, go_;
    int ready_fd_ = -1;
    int go_fd_ = -1;
    std::thread thread_;
    RunResult result_;
};

// A run held in its first command holds the lock: a second run is refused at once, and
// --check names the process that holds it. Then two real runs at once: one rotates, the other
// is refused; the back-up is the old file.
TEST_F(DoorHost, ASecondRunWhileOneRunsIsRefusedAtOnce) {
    HeldProgram first(scratch.path());
    RunOptions held;
    // The interpreter's parent is the run that took the lock.
    held.set_environment["COMSPEC"] =
        interpreter("[ \"$2\" = \"del lordtxt.tmp\" ] && { " + first.rendezvous("$PPID") + "; }");
    held.directory = host;
    held.fixed_clock = "2026-01-01 00:00:00";
    first.start({PELSWAP_PATH}, held);
    const std::optional<std::string> holder = first.wait_until_ready();
    ASSERT_TRUE(holder.has_value()) << first.release().output;
    const auto before = listing();

    // The same interpreter: a script rewritten while its shell reads it would run garbage.
    RunOptions options;
    options.set_environment["COMSPEC"] = held.set_environment["COMSPEC"];
    const RunResult second = pelswap(options);
    EXPECT_EQ(second.status, 70) << second.output;
    EXPECT_TRUE(has(second.output, "Permission denied in line")) << second.output;
    EXPECT_TRUE(
        has(second.output, "pelswap: " + host.string() + " is in use by another pelswap run"))
        << second.output;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(commands(), "del lordtxt.tmp\n"); // the first run's, none of the second's

    RunOptions check;
    check.directory = host;
    const RunResult checked = test::run_program({PELSWAP_PATH, "--check"}, check);
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(has(checked.output, "\n  lock           in use now by process " + *holder +
                                        " (pelswap) of " + user->pw_name + "\n"))
        << checked.output;
    EXPECT_EQ(checked.status, 0) << checked.output; // a run that ends is no failure
    const RunResult first_run = first.release();
    EXPECT_EQ(first_run.status, 0) << first_run.output;

    const std::string big(2 << 20, 'b');
    write(host / "lordtxt.1", big);
    write(host / "lordtxt.dat", "old text");
    std::vector<RunResult> results(2);
    std::thread racing([&] { results[0] = pelswap(); });
    results[1] = pelswap();
    racing.join();
    int rotated = 0;
    for (const RunResult& r : results) {
        EXPECT_TRUE(r.status == 0 || r.status == 70) << r.output;
        rotated += r.status == 0;
    }
    EXPECT_GE(rotated, 1);
    EXPECT_EQ(read("lordtxt.dat"), big);
    if (rotated == 1) {
        EXPECT_EQ(read("lordtxt.tmp"), "old text");
    }
}

// Any user who may read the door's directory may take a lock on the directory itself: that
// stops no night, and --check sees no run in it.
TEST_F(DoorHostAsRoot, AnotherUsersLockOnTheDirectoryStopsNoNight) {
    PELRIN_SKIP_UNLESS_ROOT();
    PELRIN_SKIP_UNLESS_OTHERS_REACH(scratch.path());
    HeldProgram holder(scratch.path());
    std::vector<std::string> argv = test::as_unprivileged_user("/usr/bin/flock");
    argv.insert(argv.end(), {"-n", host.string(), "/bin/sh", "-c", holder.rendezvous("held")});
    holder.start(argv, {});
    ASSERT_EQ(holder.wait_until_ready(), "held") << holder.release().output;

    RunOptions check;
    check.directory = host;
    const RunResult checked = test::run_program({PELSWAP_PATH, "--check"}, check);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_TRUE(has(checked.output, "\n  lock           free\n")) << checked.output;
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read("lordtxt.dat"), "text variant one");
    EXPECT_EQ(read("lordtxt.tmp"), "old text");
    EXPECT_EQ(holder.release().status, 0);
}

// The lock file as a root-owned door keeps it: root's, 0600, so that no other user can open it
// and hold its lock; a second night takes the same file.
TEST_F(DoorHostAsRoot, TheLockFileIsTheRunsUsersAndNoOneElseCanOpenIt) {
    PELRIN_SKIP_UNLESS_ROOT();
    PELRIN_SKIP_UNLESS_OTHERS_REACH(scratch.path());
    ASSERT_EQ(pelswap().status, 0);
    struct stat made {};
    ASSERT_EQ(lstat((host / lock_file).c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_uid, 0u);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    std::vector<std::string> argv = test::as_unprivileged_user("/usr/bin/flock");
    argv.insert(argv.end(), {"-n", (host / lock_file).string(), "/bin/true"});
    const RunResult other = test::run_program(argv, {});
    EXPECT_NE(other.status, 0) << other.output;
    EXPECT_TRUE(has(other.output, "Permission denied")) << other.output;

    // One made by hand with a wider mode is narrowed before its lock is taken.
    chmod((host / lock_file).c_str(), 0644);
    ASSERT_EQ(pelswap().status, 0);
    struct stat again {};
    ASSERT_EQ(lstat((host / lock_file).c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, made.st_ino);
    EXPECT_EQ(again.st_mode & 07777, 0600u);
}

// What another user, or the door's user itself, plants under the lock's name is no lock: the
// run refuses it at once, with words, before any command, and neither follows it nor waits on
// it nor changes what it leads to. Root's run in a door its user owns is that user's (nobody):
// in a door others may write, another user (uid 4242) can plant there; in a door only its user
// may write, that user's own links and FIFOs are refused as well.
struct PlantedLock {
    const char* what;
    mode_t door_mode;
    uid_t planter;
    std::function<void(const fs::path& lock, const fs::path& elsewhere)> plant;
    std::string why; // in the refusal's parentheses
};

TEST_F(DoorHostAsRoot, APlantedLockFileIsRefusedNotFollowedOrWaitedOn) {
    PELRIN_SKIP_UNLESS_ROOT();
    constexpr uid_t other = 4242;
    const auto file = [](mode_t mode) {
        return [mode](const fs::path& lock, const fs::path&) {
            write(lock, "");
            chmod(lock.c_str(), mode);
        };
    };
    const PlantedLock cases[] = {
        {"another user's link to a file of the run's user's", 0777, other,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere, lock);
         },
         "it is a symbolic link"},
        {"another user's link to nowhere", 0777, other,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere.string() + ".new", lock);
         },
         "it is a symbolic link"},
        {"another user's FIFO", 0777, other,
         [](const fs::path& lock, const fs::path&) { mkfifo(lock.c_str(), 0666); }, "it is a FIFO"},
        {"another user's file that others may not write", 0777, other, file(0644),
         "it belongs to uid 4242"},
        {"another user's file that anyone may write", 0777, other, file(0666),
         "it belongs to uid 4242"},
        {"another user's directory", 0777, other,
         [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
         "it is a directory"},
        {"the door user's own link", 0755, door_user,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere, lock);
         },
         "it is a symbolic link"},
        {"the door user's own FIFO", 0755, door_user,
         [](const fs::path& lock, const fs::path&) { mkfifo(lock.c_str(), 0666); }, "it is a FIFO"},
        {"the door user's second name of a file elsewhere", 0755, door_user,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::create_hard_link(elsewhere, lock);
         },
         "it has 2 names"},
    };
    for (const PlantedLock& c : cases) {
        SetUp();
        fs::remove(scratch / "commands.log");
        // A file of the run's user's elsewhere, which a followed link would narrow or lock.
        const fs::path elsewhere = scratch / "door-users-file";
        write(elsewhere, "the door user's own file\n");
        chmod(elsewhere.c_str(), 0644);
        chown(elsewhere.c_str(), door_user, door_group);
        give_host_to_door_user();
        chmod(host.c_str(), c.door_mode);
        const fs::path lock = host / lock_file;
        c.plant(lock, elsewhere);
        lchown(lock.c_str(), c.planter, c.planter);
        const auto before = listing();
        struct stat planted {};
        lstat(lock.c_str(), &planted);

        RunOptions options;
        options.set_environment["COMSPEC"] = interpreter();
        options.time_limit = std::chrono::milliseconds(10'000);
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, 75) << c.what << "\n" << run.output;
        EXPECT_TRUE(has(run.output, "pelswap: " + lock.string() +
                                        " is not a lock file of nobody's (" + c.why +
                                        "); remove it\n"))
            << c.what << "\n"
            << run.output;
        EXPECT_EQ(commands(), "") << c.what;
        EXPECT_EQ(listing(), before) << c.what;
        struct stat after {};
        EXPECT_EQ(lstat(lock.c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, planted.st_ino) << c.what;
        EXPECT_EQ(after.st_mode, planted.st_mode) << c.what;
        struct stat target {};
        ASSERT_EQ(stat(elsewhere.c_str(), &target), 0) << c.what;
        EXPECT_EQ(target.st_mode & 07777, 0644u) << c.what;
        EXPECT_FALSE(fs::exists(elsewhere.string() + ".new")) << c.what;

        RunOptions check;
        check.directory = host;
        check.time_limit = std::chrono::milliseconds(10'000);
        const RunResult checked = test::run_program({PELSWAP_PATH, "--check"}, check);
        EXPECT_EQ(checked.status, 1) << c.what << "\n" << checked.output;
        EXPECT_TRUE(has(checked.output, lock.string() + " is not a lock file of nobody's (" +
                                            c.why + "); remove it: every run would stop"))
            << c.what << "\n"
            << checked.output;
        fs::remove_all(host);
        fs::remove(elsewhere);
    }
}

// ---- memory and descriptors ------------------------------------------------------------------

// The program's own peak memory (RunOptions::own_peak_memory).
RunOptions measuring_memory() {
    RunOptions options;
    options.own_peak_memory = true;
    return options;
}

TEST_F(DoorHost, MemoryStaysFlatWhateverTheSettingsFileHolds) {
    // A sanitized program's peak holds the sanitizer's own memory (shadow, quarantine, fake
    // stacks, the leak check at its end), which varies by a MiB from run to run: the plain
    // trees measure what a sysop's build holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    GTEST_SKIP() << "the peak of a sanitized program is the sanitizer's as well";
#endif
#endif
    // One long quoted name: a sparse file of zero bytes, which the reader drops.
    const auto peak_for = [this](std::uintmax_t length) {
        const fs::path settings = host / "pelrin.dat";
        {
            std::ofstream out(settings, std::ios::binary | std::ios::trunc);
            out << '"';
        }
        fs::resize_file(settings, length);
        std::ofstream out(settings, std::ios::binary | std::ios::app);
        out << "\",\"\",1,1\r\n";
        out.close();
        RunOptions options = measuring_memory();
        options.time_limit = std::chrono::milliseconds(110'000);
        const RunResult run = pelswap(options);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_GT(run.max_resident_kib, 0);
        return run.max_resident_kib;
    };
    const long small = peak_for(100);
    const long large = peak_for(std::uintmax_t{256} << 20);
    EXPECT_LT(large, small + 1024)
        << "100 bytes: " << small << " KiB, 256 MiB: " << large << " KiB";
    // A number field far longer than a number is read by the same rules in bounded memory.
    // (Written in pieces: the peak counts this process's pages as the child starts too.)
    {
        std::ofstream out(host / "pelrin.dat", std::ios::binary | std::ios::trunc);
        out << "\"\",\"\",1";
        const std::string piece(64 * 1024, 'x');
        for (int i = 0; i < 128; ++i) out << piece;
        out << ",1\r\n";
    }
    const RunResult run = pelswap(measuring_memory());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.max_resident_kib, small + 1024);
}

TEST_F(DoorHost, ClosedStandardDescriptorsNeverBecomeFiles) {
    // While a command runs, what pelswap and the interpreter hold as descriptors 0 to 2: the
    // interpreter's output goes through a pipe that pelswap reads.
    const fs::path descriptors = scratch / "descriptors";
    RunOptions options;
    options.close_standard_descriptors = true;
    options.set_environment["COMSPEC"] = interpreter(
        "echo \"$(readlink /proc/$PPID/fd/0 /proc/$PPID/fd/1 /proc/$PPID/fd/2 /proc/$$/fd/0 "
        "/proc/$$/fd/1 /proc/$$/fd/2)\" >> " +
        descriptors.string());
    const RunResult run = pelswap(options);
    EXPECT_EQ(run.status, 0);
    std::ifstream listed(descriptors);
    int lines = 0;
    for (std::string line; std::getline(listed, line); ++lines) {
        if (lines % 6 < 4)
            EXPECT_EQ(line, "/dev/null");
        else
            EXPECT_TRUE(line.starts_with("pipe:")) << line;
    }
    EXPECT_EQ(lines, 6 * 6);
    // Had a file taken descriptor 1 or 2, the messages of the run would have gone into it.
    EXPECT_EQ(read("lordtxt.dat"), "text variant one");
    EXPECT_EQ(read("lenemy.dat"), "enemy variant one");
    EXPECT_EQ(read("lordtxt.1"), "text variant one");
    EXPECT_EQ(read("lordtxt.tmp"), "old text");
    EXPECT_EQ(read("lenemy.tmp"), "old enemy");

    // pelcmd on its own: "1 file(s) copied" must not land in the copy.
    RunOptions alone;
    alone.directory = host;
    alone.close_standard_descriptors = true;
    EXPECT_EQ(test::run_program({PELCMD_PATH, "/C", "copy lordtxt.1 copied"}, alone).status, 0);
    EXPECT_EQ(read("copied"), "text variant one");
}

} // namespace
} // namespace pelrin
