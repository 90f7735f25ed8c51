// pelcmd, the stand-in command interpreter, run as pelswap runs it: "pelcmd /C command" in a
// scratch directory, its standard output captured.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    std::string output;
};

constexpr rlim_t no_limit = RLIM_INFINITY;

// Runs pelcmd with `arguments` after its name in the current (scratch) directory; `size_limit`
// caps the files it may write (SIGXFSZ ignored, so the write that crosses the cap comes back
// short).
Outcome run_pelcmd(const std::vector<std::string>& arguments, rlim_t size_limit = no_limit) {
    std::vector<std::string> argv{PELCMD_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pelrin::test::RunOptions options;
    if (size_limit != no_limit) options.file_size_limit = size_limit;
    const pelrin::test::RunResult run = pelrin::test::run_program(argv, options);
    return {run.status, run.output};
}

Outcome run_command(const std::string& text, rlim_t size_limit = no_limit) {
    return run_pelcmd({"/C", text}, size_limit);
}

using Pelcmd = pelrin::test::InScratchDirectory;
// The cases that need root (another user's files and links): labelled root, out of the fast loop.
class PelcmdAsRoot : public Pelcmd {};

const std::string copied = "        1 file(s) copied\n";

// 4097 bytes in which every byte value occurs, carriage returns, 1Ah and 00h among them.
std::string awkward_bytes() {
    std::string bytes;
    for (int i = 0; i < 4097; ++i) bytes.push_back(static_cast<char>((i * 7) % 256));
    bytes[0] = '\r';
    bytes[1] = '\x1a';
    bytes[2] = '\0';
    bytes[4096] = '\x1a';
    return bytes;
}

TEST_F(Pelcmd, DelRemovesAFileQuietly) {
    write_file("lordtxt.tmp", "x");
    const Outcome outcome = run_command("del lordtxt.tmp");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_FALSE(fs::exists("lordtxt.tmp"));
}

TEST_F(Pelcmd, DelFindsAFileOfAnotherCase) {
    write_file("LENEMY.TMP", "x");
    write_file("lenemy.dat", "keep");
    EXPECT_EQ(run_command("DEL lenemy.tmp").exit_code, 0);
    EXPECT_FALSE(fs::exists("LENEMY.TMP"));
    EXPECT_TRUE(fs::exists("lenemy.dat"));
}

TEST_F(Pelcmd, DelOfAMissingFile) {
    const Outcome outcome = run_command("del lordtxt.tmp");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "File not found\n");
}

TEST_F(Pelcmd, DelRefusesAReadOnlyFile) {
    write_file("lordtxt.dat", "live");
    ::chmod("lordtxt.dat", 0444);
    const Outcome outcome = run_command("del lordtxt.dat");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "Access denied\n");
    EXPECT_EQ(read_file("lordtxt.dat"), "live");
}

TEST_F(Pelcmd, CommandTextMayComeInSeveralArguments) {
    write_file("a", "x");
    EXPECT_EQ(run_pelcmd({"/c", "Del", "a"}).exit_code, 0);
    EXPECT_FALSE(fs::exists("a"));
    write_file("b", "bee");
    EXPECT_EQ(run_pelcmd({"/C", "  copy \t b", " c "}).output, copied);
    EXPECT_EQ(read_file("c"), "bee");
}

TEST_F(Pelcmd, CopyIsByteForByte) {
    const std::string sources[] = {"", awkward_bytes()};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source.size());
        write_file("lordtxt.7", source);
        const Outcome outcome = run_command("copy lordtxt.7 lordtxt.dat");
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.output, copied);
        EXPECT_EQ(read_file("lordtxt.dat"), source);
        fs::remove("lordtxt.dat");
    }
}

TEST_F(Pelcmd, CopyOntoALongerFileLeavesExactlyTheSource) {
    write_file("lordtxt.dat", "new");
    write_file("lordtxt.tmp", std::string(10000, 'o'));
    EXPECT_EQ(run_command("COPY lordtxt.dat lordtxt.tmp").output, copied);
    EXPECT_EQ(read_file("lordtxt.tmp"), "new");
}

TEST_F(Pelcmd, CopyFindsNamesOfAnotherCase) {
    write_file("LORDTXT.DAT", "live");
    write_file("LordTxt.Tmp", "older backup");
    EXPECT_EQ(run_command("copy lordtxt.dat lordtxt.tmp").output, copied);
    EXPECT_EQ(read_file("LordTxt.Tmp"), "live");
    EXPECT_FALSE(fs::exists("lordtxt.tmp"));
}

// Both names found among 20,000 others of 40 characters, without regard to case.
TEST_F(Pelcmd, CopyFindsItsNamesAmongTwentyThousandOthers) {
    for (int n = 0; n < 20000; ++n)
        write_file("another-file-of-the-door-number-" + std::to_string(100000 + n), "");
    write_file("LORDTXT.DAT", awkward_bytes());
    const Outcome outcome = run_command("copy lordtxt.dat lordtxt.tmp");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(outcome.output, copied);
    EXPECT_EQ(read_file("lordtxt.tmp"), awkward_bytes());
}

TEST_F(Pelcmd, CopyFromAMissingSourceTouchesNothing) {
    const Outcome outcome = run_command("copy lordtxt.dat lordtxt.tmp");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "File not found\n");
    EXPECT_FALSE(fs::exists("lordtxt.tmp"));
}

TEST_F(Pelcmd, CopyOntoAReadOnlyFileIsRefused) {
    write_file("lordtxt.dat", "live");
    write_file("lordtxt.tmp", "backup");
    ::chmod("lordtxt.tmp", 0444);
    const Outcome outcome = run_command("copy lordtxt.dat lordtxt.tmp");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "Access denied\n");
    EXPECT_EQ(read_file("lordtxt.tmp"), "backup");
}

TEST_F(Pelcmd, CopyFromAReadOnlySourceWorks) {
    write_file("lenemy.2", "enemy");
    ::chmod("lenemy.2", 0444);
    EXPECT_EQ(run_command("copy lenemy.2 lenemy.dat").output, copied);
    EXPECT_EQ(read_file("lenemy.dat"), "enemy");
}

TEST_F(Pelcmd, CopyOntoItselfKeepsTheFile) {
    write_file("LORDTXT.DAT", "live");
    const Outcome outcome = run_command("copy LORDTXT.DAT lordtxt.dat");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "File cannot be copied onto itself\n");
    EXPECT_EQ(read_file("LORDTXT.DAT"), "live");
}

TEST_F(Pelcmd, CopyOntoAFullDiskRemovesThePartialFile) {
    write_file("lordtxt.dat", std::string(20000, 'd'));
    const Outcome outcome = run_command("copy lordtxt.dat lordtxt.tmp", 4096);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.output, "Insufficient disk space\n");
    EXPECT_FALSE(fs::exists("lordtxt.tmp"));
}

// A file outside the scratch directory, removed at the end of the scope.
class OutsideFile {
  public:
    explicit OutsideFile(const std::string& content, mode_t mode = 0600) {
        char pattern[] = "/tmp/pelrin-outside-XXXXXX";
        const int fd = ::mkstemp(pattern);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
        write(content, mode);
    }
    ~OutsideFile() { fs::remove(path_); }
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;
    void write(const std::string& content, mode_t mode = 0600) const {
        ::chmod(path_.c_str(), 0600);
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path_.c_str(), mode);
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void put(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
}
std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct PlantedCase {
    const char* what;
    std::vector<std::string> links_to_victim;
    std::vector<std::string> plain_files;
    std::string command;
};

// Runs each case in an emptied directory: the command is refused, and neither the victim nor
// any planted name changes.
void expect_refused(const std::vector<PlantedCase>& cases, const OutsideFile& victim,
                    bool links_of_another_user) {
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.what);
        victim.write("victim");
        for (const std::string& name : c.links_to_victim) {
            fs::create_symlink(victim.path(), name);
            if (links_of_another_user) {
                ASSERT_EQ(::lchown(name.c_str(), pelrin::test::unprivileged_user,
                                   pelrin::test::unprivileged_user),
                          0);
            }
        }
        for (const std::string& name : c.plain_files) put(name, "plain " + name);
        const Outcome outcome = run_command(c.command);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, "Access denied\n");
        EXPECT_EQ(victim.read(), "victim");
        for (const std::string& name : c.links_to_victim) EXPECT_TRUE(fs::is_symlink(name)) << name;
        for (const std::string& name : c.plain_files) EXPECT_EQ(get(name), "plain " + name);
        for (auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    }
}

// Several spellings of one name that is written: none is picked.
TEST_F(Pelcmd, SpellingsThatDifferOnlyInCaseAreRefused) {
    const OutsideFile victim("victim");
    expect_refused(
        {{"delete one of two spellings", {}, {"LORDTXT.TMP", "Lordtxt.tmp"}, "del lordtxt.tmp"},
         {"copy onto one of two spellings of links",
          {"LORDTXT.TMP", "Lordtxt.tmp"},
          {"lordtxt.dat"},
          "copy lordtxt.dat lordtxt.tmp"}},
        victim, false);
    // A back-up that is a hard link to the live file is never emptied.
    write_file("lordtxt.dat", "live");
    fs::create_hard_link("lordtxt.dat", "lordtxt.tmp");
    EXPECT_EQ(run_command("copy lordtxt.dat lordtxt.tmp").output,
              "File cannot be copied onto itself\n");
    EXPECT_EQ(read_file("lordtxt.dat"), "live");
}

// What a door's user may plant where pelcmd, run as another user, deletes and copies: links
// to that user's file. None is followed, deleted or written through.
TEST_F(PelcmdAsRoot, AnotherUsersLinksAreNeitherFollowedNorDeleted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user's";
    const OutsideFile victim("victim");
    expect_refused(
        {{"delete a link", {"lordtxt.tmp"}, {}, "del lordtxt.tmp"},
         {"copy onto a link", {"lordtxt.tmp"}, {"lordtxt.dat"}, "copy lordtxt.dat lordtxt.tmp"},
         {"copy from a link", {"lordtxt.dat"}, {}, "copy lordtxt.dat lordtxt.tmp"}},
        victim, true);
}

// A link of the user's own (nodes sharing one live file or variant) is read through; it is
// never written through, and del removes the link, not the file it leads to.
TEST_F(Pelcmd, OwnLinksAreReadThroughNeverWrittenThrough) {
    const OutsideFile shared("shared text", 0640);
    fs::create_symlink(shared.path(), "lordtxt.dat");
    EXPECT_EQ(run_command("copy lordtxt.dat lordtxt.tmp").output, copied);
    EXPECT_EQ(read_file("lordtxt.tmp"), "shared text");
    EXPECT_FALSE(fs::is_symlink("lordtxt.tmp"));

    write_file("lordtxt.1", "variant");
    EXPECT_EQ(run_command("copy lordtxt.1 lordtxt.dat").output, "Access denied\n");
    EXPECT_EQ(shared.read(), "shared text");

    // The file a link leads to is read-only: the link stays, as the file would.
    shared.write("shared text", 0444);
    EXPECT_EQ(run_command("del lordtxt.dat").output, "Access denied\n");
    EXPECT_TRUE(fs::is_symlink("lordtxt.dat"));
    shared.write("shared text", 0640);
    EXPECT_EQ(run_command("del LORDTXT.DAT").exit_code, 0);
    EXPECT_FALSE(fs::is_symlink("lordtxt.dat"));
    EXPECT_EQ(shared.read(), "shared text");

    // A link to a directory is no file to read.
    fs::create_directory("shared");
    fs::create_symlink("shared", "lenemy.dat");
    EXPECT_EQ(run_command("copy lenemy.dat lenemy.tmp").output, "Access denied\n");
    EXPECT_FALSE(fs::exists("lenemy.tmp"));
}

// A copy is readable by no one who cannot read its source (cp keeps the source's bits too);
// it stays writable by its owner, as DOS copies no read-only attribute.
TEST_F(Pelcmd, ACopyHasNoWiderPermissionsThanItsSource) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t normal = 0666 & ~mask;
    struct Case {
        mode_t source;
        bool target_exists; // made with 0666 beforehand
    };
    for (const Case c : {Case{0600, false}, Case{0640, false}, Case{0644, false}, Case{0400, false},
                         Case{0444, false}, Case{0600, true}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.source << " " << c.target_exists);
        write_file("lordtxt.dat", "live");
        ::chmod("lordtxt.dat", c.source);
        if (c.target_exists) {
            write_file("lordtxt.tmp", "older");
            ::chmod("lordtxt.tmp", 0666);
        }
        ASSERT_EQ(run_command("copy lordtxt.dat lordtxt.tmp").output, copied);
        struct stat status {};
        ASSERT_EQ(::stat("lordtxt.tmp", &status), 0);
        const mode_t before = c.target_exists ? 0666 : normal;
        EXPECT_EQ(status.st_mode & 0777, before & (c.source | S_IWUSR));
        EXPECT_EQ(read_file("lordtxt.tmp"), "live");
        fs::remove("lordtxt.tmp");
        fs::remove("lordtxt.dat");
    }
}

// The back-up of a private file is private from its first instant: created with no bit the
// source lacks (another user could otherwise open it in between and read what comes).
TEST_F(Pelcmd, ACopyIsBornNoWiderThanItsSource) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    const mode_t mask = ::umask(022);
    write_file("lordtxt.dat", "private");
    ::chmod("lordtxt.dat", 0600);
    const std::string trace = (fs::current_path() / "..trace").string();
    const pelrin::test::RunResult run =
        pelrin::test::run_program({"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=openat",
                                   PELCMD_PATH, "/C", "copy lordtxt.dat lordtxt.tmp"});
    ::umask(mask);
    ASSERT_EQ(run.output, copied);
    std::ifstream in(trace);
    std::string creation;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"lordtxt.tmp\"") != std::string::npos &&
            line.find("O_CREAT") != std::string::npos)
            creation = line;
    fs::remove(trace);
    EXPECT_NE(creation.find(", 0600)"), std::string::npos) << creation;
    EXPECT_EQ(read_file("lordtxt.tmp"), "private");
}

// An old back-up of another user's that copy may not narrow keeps its bytes: it is refused
// before it is emptied.
TEST_F(PelcmdAsRoot, AnotherUsersFileItCannotNarrowKeepsItsBytes) {
    PELRIN_SKIP_UNLESS_ROOT();
    const uid_t nobody = pelrin::test::unprivileged_user;
    const fs::path here = fs::current_path();
    const fs::path program = here / "pelcmd";
    fs::copy_file(PELCMD_PATH, program);
    ::chmod(program.c_str(), 0755);
    ::chmod(here.c_str(), 01777);
    write_file("lordtxt.dat", "the live file");
    ::chmod("lordtxt.dat", 0644);
    ::chown("lordtxt.dat", nobody, nobody);
    write_file("lordtxt.tmp", "root's old back-up");
    ::chmod("lordtxt.tmp", 0666);
    const std::vector<std::string> as_nobody = {
        "/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
        "--regid=" + std::to_string(nobody), "--clear-groups"};
    std::vector<std::string> reach = as_nobody;
    reach.insert(reach.end(), {"/usr/bin/test", "-x", program.string()});
    if (pelrin::test::run_program(reach).status != 0)
        GTEST_SKIP() << "nobody cannot reach " << program
                     << " (a scratch folder others cannot enter)";
    std::vector<std::string> copy = as_nobody;
    copy.insert(copy.end(), {program.string(), "/C", "copy lordtxt.dat lordtxt.tmp"});
    const pelrin::test::RunResult run = pelrin::test::run_program(copy);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "Access denied\n");
    EXPECT_EQ(read_file("lordtxt.tmp"), "root's old back-up");
    ::chmod(here.c_str(), 0700);
}

// ---- a large directory ---------------------------------------------------------------------

// In a directory of 2,000 other entries, a short name's few case forms are looked up one by
// one where listing the directory would cost more: pelcmd answers as a listing would, and a
// name of several spellings is still refused.
void fill_with_others() {
    for (int n = 0; n < 2000; ++n) put("other" + std::to_string(10000 + n), "");
}

void empty_directory() {
    for (auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
}

struct Traced {
    Outcome outcome;
    std::vector<std::string> calls; // strace's lines
};

// pelcmd under strace, tracing `calls` (and failing one with `inject`).
Traced traced_command(const std::string& command, const std::string& calls,
                      const std::string& inject = "") {
    const std::string trace =
        (fs::current_path().parent_path() / (fs::current_path().filename().string() + ".trace"))
            .string();
    std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", trace, "-e", "trace=" + calls};
    if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
    argv.insert(argv.end(), {PELCMD_PATH, "/C", command});
    const pelrin::test::RunResult run = pelrin::test::run_program(argv);
    Traced traced{{run.status, run.output}, {}};
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) traced.calls.push_back(line);
    fs::remove(trace);
    return traced;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
}

struct LargeCase {
    const char* what;
    std::map<std::string, std::string> before;
    std::string command;
    std::string output;
    std::map<std::string, std::string> after; // the names spelled like the command's, and theirs
};

// Every spelling of ab.1 and cd.2 that stands in the directory, with its bytes.
std::map<std::string, std::string> command_names() {
    std::map<std::string, std::string> found;
    for (auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("other")) found[name] = get(name);
    }
    return found;
}

void expect_large_cases(const std::vector<LargeCase>& cases, bool listed) {
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.what);
        fill_with_others();
        for (const auto& [name, content] : c.before) put(name, content);
        const Traced traced = traced_command(c.command, "getdents64");
        EXPECT_EQ(traced.outcome.output, c.output);
        EXPECT_EQ(traced.outcome.exit_code, c.output == copied || c.output.empty() ? 0 : 1);
        EXPECT_EQ(command_names(), c.after);
        if (!listed) {
            EXPECT_EQ(count_of(traced.calls, "getdents64("), 0u);
        }
        empty_directory();
    }
}

TEST_F(Pelcmd, ShortNamesInALargeDirectoryAreFoundWithoutListingIt) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    const std::string denied = "Access denied\n";
    expect_large_cases(
        {{"del as spelled", {{"ab.1", "a"}, {"cd.2", "c"}}, "del ab.1", "", {{"cd.2", "c"}}},
         {"del of another case", {{"aB.1", "a"}}, "del AB.1", "", {}},
         {"del of nothing", {{"cd.2", "c"}}, "del ab.1", "File not found\n", {{"cd.2", "c"}}},
         {"copy onto a name of another case",
          {{"ab.1", "new"}, {"CD.2", "old"}},
          "copy AB.1 cd.2",
          copied,
          {{"ab.1", "new"}, {"CD.2", "new"}}},
         {"copy onto nothing",
          {{"Ab.1", "new"}},
          "copy ab.1 cd.2",
          copied,
          {{"Ab.1", "new"}, {"cd.2", "new"}}}},
        false);
    // Several spellings of one name: the listing tells them apart from a disk that folds case.
    expect_large_cases({{"del of one of two spellings",
                         {{"ab.1", "a"}, {"AB.1", "A"}},
                         "del ab.1",
                         denied,
                         {{"ab.1", "a"}, {"AB.1", "A"}}},
                        {"del of a third spelling",
                         {{"Ab.1", "a"}, {"aB.1", "A"}},
                         "del ab.1",
                         denied,
                         {{"Ab.1", "a"}, {"aB.1", "A"}}},
                        {"copy from one of two spellings",
                         {{"ab.1", "a"}, {"AB.1", "A"}},
                         "copy ab.1 cd.2",
                         denied,
                         {{"ab.1", "a"}, {"AB.1", "A"}}},
                        {"copy onto one of two spellings",
                         {{"ab.1", "new"}, {"cd.2", "c"}, {"Cd.2", "C"}},
                         "copy ab.1 cd.2",
                         denied,
                         {{"ab.1", "new"}, {"cd.2", "c"}, {"Cd.2", "C"}}}},
                       true);
}

// A directory that cannot be read is no directory without twins: nothing is deleted or written
// on the strength of a failed listing.
TEST_F(Pelcmd, AListingThatFailsIsNoListingWithoutTwins) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    struct Case {
        const char* command;
        std::map<std::string, std::string> files;
    };
    const Case cases[] = {
        {"del lordtxt.tmp", {{"lordtxt.tmp", "a"}, {"LORDTXT.TMP", "A"}}},
        {"copy lordtxt.dat lordtxt.tmp",
         {{"lordtxt.dat", "new"}, {"lordtxt.tmp", "a"}, {"Lordtxt.tmp", "A"}}},
        {"copy lordtxt.dat lordtxt.tmp", {{"lordtxt.dat", "new"}, {"LORDTXT.DAT", "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const auto& [name, content] : c.files) put(name, content);
        const Traced failed = traced_command(c.command, "getdents64", "getdents64:error=EIO");
        ASSERT_GE(count_of(failed.calls, "(INJECTED)"), 1u);
        EXPECT_EQ(failed.outcome.output, "General failure\n");
        EXPECT_EQ(failed.outcome.exit_code, 1);
        EXPECT_EQ(command_names(), c.files);
        empty_directory();
    }
}

// A case form whose look-up fails (EIO) is no missing spelling: the twin behind it is found.
TEST_F(Pelcmd, AFailedLookUpOfACaseFormHidesNoTwin) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (Debian strace)";
    fill_with_others();
    put("ab.1", "a");
    put("AB.1", "A");
    // The number of the first look-up of AB.1 among pelcmd's newfstatat calls, from a clean run.
    const std::vector<std::string> calls = traced_command("del ab.1", "newfstatat").calls;
    ASSERT_EQ(get("ab.1"), "a");
    const auto twin = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
        return line.find("\"AB.1\"") != std::string::npos;
    });
    ASSERT_NE(twin, calls.end());
    const auto nth = static_cast<std::size_t>(twin - calls.begin());
    const Traced failed = traced_command("del ab.1", "newfstatat",
                                         "newfstatat:error=EIO:when=" + std::to_string(nth + 1));
    ASSERT_GT(failed.calls.size(), nth);
    ASSERT_NE(failed.calls[nth].find("\"AB.1\""), std::string::npos) << failed.calls[nth];
    ASSERT_NE(failed.calls[nth].find("(INJECTED)"), std::string::npos) << failed.calls[nth];
    EXPECT_EQ(failed.outcome.output, "Access denied\n");
    EXPECT_EQ(get("ab.1"), "a");
    EXPECT_EQ(get("AB.1"), "A");
}

TEST_F(Pelcmd, WhatItCannotDo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {{}, "Bad command or file name\n"},
        {{"del", "x"}, "Bad command or file name\n"},
        {{"/C", ""}, "Bad command or file name\n"},
        {{"/C", "dir"}, "Bad command or file name\n"},
        {{"/C", "deltree x"}, "Bad command or file name\n"},
        {{"/C", "del"}, "Required parameter missing\n"},
        {{"/C", "copy a"}, "Required parameter missing\n"},
        {{"/C", "del a b"}, "Too many parameters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Outcome outcome = run_pelcmd(c.arguments);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.output, c.output);
    }
}

} // namespace
