// Paths that root's programs open where another user may change them: peltitle's files and the
// -C directory of pelswap, each walked one part at a time. The door's user (nobody) owns the
// door; root's own files sit in a vault the door's user cannot enter.
#include "tests/support/test_support.h"

#include <atomic>
#include <thread>

namespace pelrin {
namespace {

using test::RunResult;
using test::ScratchDir;
namespace fs = std::filesystem;

constexpr const char* secret = "root's secret, never in a title";

class PathWalkAsRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        PELRIN_SKIP_UNLESS_ROOT();
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
        PELRIN_SKIP_UNLESS_OTHERS_REACH(top.path());
        fs::create_directory(door);
        ASSERT_EQ(chown(door.c_str(), test::unprivileged_user, test::unprivileged_user), 0);
        fs::create_directory(vault);
        ASSERT_EQ(chmod(vault.c_str(), 0700), 0);
        fs::create_directory(vault / "private");
        write(vault / "secret", secret, 0600);
        write(vault / "art.ans", "A", 0600);
    }

    static void write(const fs::path& path, const std::string& bytes, mode_t mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A link of the door's user's, as the door's user would make it.
    static void plant_link(const fs::path& target, const fs::path& link) {
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), test::unprivileged_user, test::unprivileged_user), 0);
    }

    // `prefix` runs peltitle under another program (strace).
    RunResult peltitle(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& prefix = {}) const {
        std::vector<std::string> argv = prefix;
        argv.push_back(PELTITLE_PATH);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test::RunOptions options;
        options.directory = top.path();
        return test::run_program(argv, options);
    }

    // The door's user exchanging two of the door's names for `seconds` while `attempt` runs
    // again and again; how many runs there were.
    int race(const std::string& a, const std::string& b, int seconds,
             const std::function<void()>& attempt) const {
        std::atomic<bool> racing{true};
        RunResult exchanged;
        std::thread exchanger([&] {
            std::vector<std::string> argv = test::as_unprivileged_user(EXCHANGE_PROBE_PATH);
            argv.insert(argv.end(), {a, b, std::to_string(seconds)});
            test::RunOptions options;
            options.directory = door;
            options.time_limit = std::chrono::seconds(seconds + 30);
            exchanged = test::run_program(argv, options);
            racing = false;
        });
        int runs = 0;
        while (racing) {
            attempt();
            ++runs;
        }
        exchanger.join();
        EXPECT_EQ(exchanged.status, 0) << "the names were not exchanged: " << exchanged.output;
        return runs;
    }

    void links_in_every_part(const std::vector<std::string>& prefix) const;

    ScratchDir top;
    fs::path door = top / "door";
    fs::path vault = top / "vault";
};

// The characters of a block image's cells.
std::string text_of(const std::string& image) {
    std::string text;
    for (std::size_t at = 7; at < image.size(); at += 2) text += image[at];
    return text;
}

// Root's own link in the door, to root's title, exchanged by the door's user with its own link
// to a root-only file: root never writes through the door user's link.
TEST_F(PathWalkAsRoot, AnExchangedLinkIsNeverWrittenThrough) {
    fs::create_symlink(vault / "title.bsv", door / "pelrin.bsv");
    plant_link(vault / "secret", door / "decoy");
    int written = 0;
    const int runs = race("pelrin.bsv", "decoy", 3, [&] {
        const RunResult run = peltitle({"make", "vault/art.ans", "door/pelrin.bsv"});
        written += run.status == 0;
        if (run.status != 0) {
            EXPECT_NE(run.output.find("another user's symbolic link; it is not followed"),
                      std::string::npos)
                << run.output;
        }
    });
    EXPECT_EQ(read(vault / "secret"), secret) << "after " << runs << " runs";
    EXPECT_GT(written, 0) << "root's own link was never followed in " << runs << " runs";
}

// The same exchange on the side read: no root-only secret is drawn into the title.
TEST_F(PathWalkAsRoot, AnExchangedLinkIsNeverReadThrough) {
    fs::create_symlink(vault / "art.ans", door / "art.ans");
    plant_link(vault / "secret", door / "decoy");
    int made = 0;
    int leaks = 0;
    const int runs = race("art.ans", "decoy", 3, [&] {
        fs::remove(vault / "out.bsv");
        const RunResult run = peltitle({"make", "door/art.ans", "vault/out.bsv"});
        if (run.status != 0) return;
        ++made;
        leaks += text_of(read(vault / "out.bsv")).substr(0, 1) != "A";
    });
    EXPECT_EQ(leaks, 0) << "the secret was drawn into " << leaks << " of " << runs << " titles";
    EXPECT_GT(made, 0) << "root's own link was never followed in " << runs << " runs";
}

void PathWalkAsRoot::links_in_every_part(const std::vector<std::string>& prefix) const {
    plant_link(vault / "private", door / "titles");
    fs::create_symlink(vault, top / "shared");
    fs::create_symlink("shared", top / "again");
    fs::create_symlink("../vault/art.ans", door / "art.ans");
    fs::create_symlink(vault / "title.bsv", door / "pelrin.bsv");
    fs::create_symlink("loop2", top / "loop1");
    fs::create_symlink("loop1", top / "loop2");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        fs::path made; // the file a run that works writes
    };
    const Case cases[] = {
        {{"make", "vault/art.ans", "door/titles/x.bsv"},
         1,
         "peltitle: door/titles/x.bsv: door/titles is a link in a folder part owned by another "
         "user (uid 65534); it is not followed\n",
         {}},
        {{"make", "door/titles/../art.ans", "vault/x.bsv"},
         1,
         "peltitle: door/titles/../art.ans: door/titles is a link in a folder part owned by "
         "another user (uid 65534); it is not followed\n",
         {}},
        {{"make", "loop1", "vault/x.bsv"},
         1,
         "peltitle: loop1: more than 40 symbolic links; they are not followed\n",
         {}},
        {{"make", "vault/art.ans", "door/pelrin.bsv"}, 0, "", vault / "title.bsv"},
        {{"make", "again/art.ans", "shared/made.bsv"}, 0, "", vault / "made.bsv"},
        {{"make", "door/art.ans", top.path() / "again/../vault/copy.bsv"},
         0,
         "",
         vault / "copy.bsv"},
    };
    for (const Case& c : cases) {
        const RunResult run = peltitle(c.arguments, prefix);
        EXPECT_EQ(run.status, c.status) << c.arguments[2];
        EXPECT_EQ(run.output, c.output) << c.arguments[2];
        if (!c.made.empty()) {
            EXPECT_EQ(text_of(read(c.made)).substr(0, 1), "A") << c.made;
        }
    }
    EXPECT_FALSE(fs::exists(vault / "private/x.bsv"));
    EXPECT_FALSE(fs::exists(vault / "x.bsv"));
}

// A folder part that is the door user's link is not followed, whatever it names; root's own
// links, as last part or folder part, are, however many stand in a row, up to a bound. Where
// the kernel has no openat2 (strace makes it answer ENOSYS, as an older kernel does), the walk
// through openat gives the same answers.
TEST_F(PathWalkAsRoot, OnlyRootsOwnLinksAreFollowedInEveryPart) { links_in_every_part({}); }

TEST_F(PathWalkAsRoot, WithoutOpenat2TheSameLinksAreFollowed) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (Debian strace)";
    links_in_every_part(
        {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=openat2:error=ENOSYS"});
}

// In the door user's directory root opens as the door's user: a hard link there to a root-only
// file reaches nothing, nor does root's link brought there as a hard link, and a new title is
// the door user's file.
TEST_F(PathWalkAsRoot, InAnotherUsersDirectoryFilesAreOpenedAsThatUser) {
    ASSERT_EQ(link((vault / "secret").c_str(), (door / "hard.bsv").c_str()), 0);
    ASSERT_EQ(link((vault / "secret").c_str(), (door / "hard.ans").c_str()), 0);
    const RunResult written = peltitle({"make", "vault/art.ans", "door/hard.bsv"});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.output, "peltitle: door/hard.bsv: not writable: root:root 0600, running as "
                              "nobody, the owner of its directory\n");
    const RunResult read_in = peltitle({"make", "door/hard.ans", "vault/out.bsv"});
    EXPECT_EQ(read_in.status, 1);
    EXPECT_EQ(read_in.output, "peltitle: door/hard.ans: not readable: root:root 0600, running as "
                              "nobody, the owner of its directory\n");
    // Root's own link to the secret, given a second name in the door (where hard links of
    // another user's files are not protected): not followed.
    fs::create_symlink(vault / "secret", vault / "roots-link");
    ASSERT_EQ(linkat(AT_FDCWD, (vault / "roots-link").c_str(), AT_FDCWD,
                     (door / "brought.bsv").c_str(), 0),
              0);
    const RunResult brought = peltitle({"make", "vault/art.ans", "door/brought.bsv"});
    EXPECT_EQ(brought.status, 1);
    EXPECT_EQ(brought.output,
              "peltitle: door/brought.bsv: a symbolic link with another name (a hard link) in a "
              "folder owned by another user (uid 65534); it is not followed\n");
    EXPECT_EQ(read(vault / "secret"), secret);
    EXPECT_FALSE(fs::exists(vault / "out.bsv"));

    write(top / "art.ans", "B", 0644);
    ASSERT_EQ(peltitle({"make", "art.ans", "door/new.bsv"}).status, 0);
    struct stat made {};
    ASSERT_EQ(stat((door / "new.bsv").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, test::unprivileged_user);
}

// pelswap -C (and pelcfg's) walks to the door as peltitle walks to a file: through root's own
// link (a door reached by another name) it runs; through the door user's link it stops before
// anything.
TEST_F(PathWalkAsRoot, DashCFollowsOnlyRootsOwnLinks) {
    const fs::path host = vault / "door";
    fs::create_directory(host);
    test::make_door(host, {.counts = "1,1"});
    const std::string settings = "\"Op\",\"BBS\",1,1\r\n";
    std::ofstream(host / "pelrin.bsv", std::ios::binary)
        << std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7);
    std::ofstream(vault / "answers", std::ios::binary) << "xNew\rBoard\r1\r1\rYES\r";
    fs::create_symlink(host, top / "roots-door");
    plant_link(host, door / "users-door");
    plant_link(vault, door / "users-vault");
    struct Case {
        fs::path directory;
        bool runs;
    };
    const Case cases[] = {
        {door / "users-door", false},
        {door / "users-vault/door", false},
        {top / "roots-door", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        test::RunOptions options;
        options.unset_environment.push_back("COMSPEC");
        const RunResult check =
            test::run_program({PELSWAP_PATH, "--check", "-C", c.directory.string()}, options);
        const RunResult run =
            test::run_program({PELSWAP_PATH, "-C", c.directory.string()}, options);
        std::ofstream(host / "pelrin.dat", std::ios::binary) << settings;
        options.standard_input = (vault / "answers").string();
        const RunResult saved =
            test::run_program({PELCFG_PATH, "-C", c.directory.string()}, options);
        if (c.runs) {
            EXPECT_EQ(saved.status, 0) << saved.output;
            EXPECT_EQ(read(host / "pelrin.dat"), "\"New\",\"Board\",1,1\r\n");
        } else {
            EXPECT_NE(saved.status, 0);
            EXPECT_NE(saved.output.find("; it is not followed"), std::string::npos) << saved.output;
            EXPECT_EQ(read(host / "pelrin.dat"), settings);
        }
        if (c.runs) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(read(host / "lordtxt.dat"), "variant lordtxt.1");
            EXPECT_EQ(check.output.find("not followed"), std::string::npos) << check.output;
        } else {
            EXPECT_NE(run.status, 0);
            EXPECT_NE(run.output.find("; it is not followed"), std::string::npos) << run.output;
            EXPECT_NE(check.output.find("; it is not followed"), std::string::npos) << check.output;
            EXPECT_EQ(read(host / "lordtxt.dat"), "old text");
        }
    }
}

// A variant may be root's own link, shared between nodes; its way to the file is walked as a
// path is, so a link of the door's user's on that way is not followed to root's secret, which
// the installed live file would otherwise hand to the door. The run and --check stop alike.
TEST_F(PathWalkAsRoot, ALinkOnTheWayOfRootsVariantLinkIsNotFollowed) {
    const fs::path host = vault / "door";
    fs::create_directory(host);
    ASSERT_EQ(chmod(vault.c_str(), 0755), 0); // the door's files are readable, the secret not
    test::make_door(host, {.counts = "1,1"});
    fs::remove(host / "lordtxt.1");
    plant_link(vault / "secret", door / "lordtxt.1");
    const struct {
        const char* what;
        fs::path target; // of root's link lordtxt.1 in root's door
    } cases[] = {
        {"the door user's link as the last part", door / "lordtxt.1"},
        {"the door user's link as a folder part", door / "way/lordtxt.1"},
    };
    plant_link(vault, door / "way");
    fs::copy_file(vault / "secret", vault / "lordtxt.1");
    chmod((vault / "lordtxt.1").c_str(), 0600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(host / "lordtxt.1");
        fs::create_symlink(c.target, host / "lordtxt.1");
        test::RunOptions options;
        options.directory = host;
        options.unset_environment.push_back("COMSPEC");
        const RunResult check = test::run_program({PELSWAP_PATH, "--check"}, options);
        const RunResult run = test::run_program({PELSWAP_PATH}, options);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("it is not followed"), std::string::npos) << run.output;
        EXPECT_NE(check.output.find("verdict: lordtxt.1 cannot be looked at (permission denied): 1 "
                                    "of 1 draws would stop the run"),
                  std::string::npos)
            << check.output;
        EXPECT_EQ(read(host / "lordtxt.dat").find(secret), std::string::npos);
        EXPECT_EQ(read(host / "lordtxt.dat"), "old text");
    }
}

} // namespace
} // namespace pelrin
