// The DOS file layer on Linux: the DOS answers for missing, read-only and non-plain files,
// names found without regard to case, full disks, 64-bit positions, the safe replace and the
// end-sequence clean-up. Each test runs in its own scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "common/runtime.h"
#include "platform/files/file.h"
#include "platform/files/posix/held_files.h"
#include "platform/files/replacement.h"
#include "platform/trust/trust.h"
#include "tests/support/test_support.h"

namespace {

using platform::Access;
using platform::DosError;
using platform::Origin;

namespace fs = std::filesystem;

class FileLayer : public pelrin::test::InScratchDirectory {
  protected:
    void TearDown() override {
        platform::close_all_files();
        InScratchDirectory::TearDown();
    }
    static std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::span<const std::uint8_t> bytes_of(const std::string& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    // Files are created as copies of an open file: the source's name is removed again, so that
    // only the names a case makes are listed.
    static platform::OpenResult create_copy(std::string_view name) {
        write_file(".source", "source");
        const platform::OpenResult source = platform::dos_open(".source", Access::read);
        EXPECT_EQ(source.error, DosError::none);
        EXPECT_EQ(platform::dos_remove_exact(".source").error, DosError::none);
        return platform::dos_create_copy(name, source.handle);
    }
    static std::string read_all(platform::FileHandle handle) {
        std::vector<std::uint8_t> buffer(65536);
        const platform::IoResult got = platform::dos_read(handle, buffer);
        EXPECT_EQ(got.error, DosError::none);
        return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count)};
    }
};

// Lowers the file size limit for the current scope; writes beyond it fail with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

void make_socket(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd); // the socket file stays
}

// The scene every open case is tried against.
void make_scene() {
    std::ofstream("plain") << "plain content";
    std::ofstream("locked") << "locked content";
    ::chmod("locked", 0444);
    ::mkdir("folder", 0755);
    ::mkfifo("pipe", 0644);
    make_socket("socket");
}

struct OpenCase {
    const char* name;
    Access access;
    DosError expected;
};

const OpenCase open_cases[] = {
    {"missing", Access::read, DosError::file_not_found},
    {"missing", Access::read_write, DosError::file_not_found},
    {"nodir/x", Access::read, DosError::path_not_found},
    {"nodir/x", Access::read_write, DosError::path_not_found},
    {"plain/x", Access::read, DosError::path_not_found}, // a file used as a directory
    {"folder/missing", Access::read, DosError::file_not_found},
    {"locked", Access::read_write, DosError::access_denied},
    {"locked", Access::write, DosError::access_denied},
    {"locked", Access::read, DosError::none},
    {"plain", Access::read_write, DosError::none},
    {"folder", Access::read, DosError::access_denied},
    {"folder", Access::read_write, DosError::access_denied},
    {"pipe", Access::read, DosError::access_denied},  // would block without a writer
    {"pipe", Access::write, DosError::access_denied}, // no reader
    {"pipe", Access::read_write, DosError::access_denied},
    {"socket", Access::read, DosError::access_denied},
    {"/dev/null", Access::read_write, DosError::access_denied},
};

TEST_F(FileLayer, OpenAnswersAsDosWould) {
    make_scene();
    ::alarm(10); // a blocking open would hang the test forever
    for (const OpenCase& c : open_cases) {
        SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(static_cast<int>(c.access)));
        const platform::OpenResult result = platform::dos_open(c.name, c.access);
        EXPECT_EQ(result.error, c.expected);
        if (c.expected == DosError::none) {
            EXPECT_GE(result.handle, 0);
            EXPECT_EQ(platform::dos_close(result.handle).error, DosError::none);
        } else {
            EXPECT_EQ(result.handle, -1);
        }
    }
    ::alarm(0);
    EXPECT_EQ(read_file("locked"), "locked content");
}

TEST_F(FileLayer, OverlongNameIsAMissingPath) {
    const std::string name(300, 'a');
    EXPECT_EQ(platform::dos_open(name, Access::read).error, DosError::path_not_found);
    EXPECT_EQ(create_copy(name).error, DosError::path_not_found);
}

struct CreateCase {
    const char* name;
    DosError expected;
};

TEST_F(FileLayer, CreateRefusesWhatIsNoWritableFile) {
    make_scene();
    const CreateCase cases[] = {
        {"nodir/x", DosError::path_not_found}, {"plain/x", DosError::path_not_found},
        {"locked", DosError::access_denied},   {"folder", DosError::access_denied},
        {"pipe", DosError::access_denied},     {"socket", DosError::access_denied},
    };
    ::alarm(10);
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::OpenResult result = create_copy(c.name);
        EXPECT_EQ(result.error, c.expected);
        EXPECT_EQ(result.handle, -1);
    }
    ::alarm(0);
    EXPECT_EQ(read_file("locked"), "locked content");
}

TEST_F(FileLayer, CreateEmptiesAnExistingFileAndMakesANewOne) {
    write_file("old", "a longer earlier content");
    const platform::OpenResult old_file = create_copy("old");
    ASSERT_EQ(old_file.error, DosError::none);
    EXPECT_EQ(fs::file_size("old"), 0u);

    const platform::OpenResult new_file = create_copy("New.Dat");
    ASSERT_EQ(new_file.error, DosError::none);
    EXPECT_TRUE(fs::exists("New.Dat"));
    const std::string text = "data";
    EXPECT_EQ(platform::dos_write(new_file.handle, bytes_of(text)).count, text.size());
    EXPECT_EQ(platform::dos_seek(new_file.handle, 0, Origin::start).position, 0);
    EXPECT_EQ(read_all(new_file.handle), "data"); // opened for reading and writing
}

TEST_F(FileLayer, CreateUsesAFileOfAnotherCase) {
    write_file("PELRIN.DAT", "earlier");
    const platform::OpenResult created = create_copy("pelrin.dat");
    ASSERT_EQ(created.error, DosError::none);
    EXPECT_EQ(listing(), std::vector<std::string>{"PELRIN.DAT"});
    EXPECT_EQ(fs::file_size("PELRIN.DAT"), 0u);
}

TEST_F(FileLayer, NamesAreFoundWithoutRegardToCase) {
    write_file("LORDTXT.DAT", "upper");
    const platform::OpenResult opened = platform::dos_open("lordtxt.dat", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(read_all(opened.handle), "upper");

    ::mkdir("sub", 0755);
    write_file("sub/Lenemy.3", "enemy");
    EXPECT_EQ(platform::find_name("sub/lenemy.3"), std::optional<std::string>("sub/Lenemy.3"));
    EXPECT_EQ(platform::find_name("sub/lenemy.4"), std::nullopt);
    EXPECT_EQ(platform::find_name("lordtxt.da"), std::nullopt);
    EXPECT_EQ(platform::find_name("nodir/lordtxt.dat"), std::nullopt);
}

// The exact spelling is the name found; a file is not opened under any spelling of several,
// for reading no more than for writing, held directory or not.
TEST_F(FileLayer, ExactSpellingIsFoundButNoneOfSeveralIsOpened) {
    write_file("LORDTXT.DAT", "upper");
    write_file("lordtxt.dat", "lower");
    EXPECT_EQ(platform::find_name("LORDTXT.DAT"), std::optional<std::string>("LORDTXT.DAT"));
    EXPECT_EQ(platform::find_name("lordtxt.dat"), std::optional<std::string>("lordtxt.dat"));
    for (const Access access : {Access::read, Access::write, Access::read_write})
        for (const char* name : {"lordtxt.dat", "LORDTXT.DAT", "Lordtxt.Dat"}) {
            const platform::OpenResult opened = platform::dos_open(name, access);
            EXPECT_EQ(opened.error, DosError::ambiguous_name) << name;
            if (opened.error == DosError::none) platform::dos_close(opened.handle);
        }
    EXPECT_EQ(create_copy("lordtxt.dat").error, DosError::ambiguous_name);
    EXPECT_EQ(read_file("LORDTXT.DAT"), "upper");
    EXPECT_EQ(read_file("lordtxt.dat"), "lower");
}

TEST_F(FileLayer, FirstMatchInByteOrderWinsWithoutAnExactOne) {
    // Created in an order unlike byte order, so that directory order cannot pass by chance.
    for (const char* name : {"lordtxt.dat", "lORDTXT.DAT", "LordTxt.dat", "LORdtxt.dat",
                             "LORDtxt.dat", "Lordtxt.DAT", "lordTXT.dat"})
        write_file(name, name);
    // In ASCII upper case sorts before lower case: LORD < LORd < LOr... < Lo... < l...
    EXPECT_EQ(platform::find_name("lordtxt.Dat"), std::optional<std::string>("LORDtxt.dat"));
    // Found, but not opened: which of them was meant cannot be told.
    EXPECT_EQ(platform::dos_open("LoRdTxT.dAt", Access::read).error, DosError::ambiguous_name);
}

TEST_F(FileLayer, DeleteAnswersAsDosWould) {
    make_scene();
    write_file("Lenemy.TMP", "x");
    EXPECT_EQ(platform::dos_delete("plain").error, DosError::none);
    EXPECT_FALSE(fs::exists("plain"));
    EXPECT_EQ(platform::dos_delete("lenemy.tmp").error, DosError::none);
    EXPECT_FALSE(fs::exists("Lenemy.TMP"));

    EXPECT_EQ(platform::dos_delete("locked").error, DosError::access_denied);
    EXPECT_EQ(read_file("locked"), "locked content");
    EXPECT_EQ(platform::dos_delete("folder").error, DosError::access_denied);
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_EQ(platform::dos_delete("missing").error, DosError::file_not_found);
    EXPECT_EQ(platform::dos_delete("nodir/missing").error, DosError::path_not_found);
}

TEST_F(FileLayer, TransfersHonourTheAccessOfTheHandle) {
    write_file("plain", "content");
    const platform::OpenResult reader = platform::dos_open("plain", Access::read);
    const platform::OpenResult writer = platform::dos_open("plain", Access::write);
    ASSERT_EQ(reader.error, DosError::none);
    ASSERT_EQ(writer.error, DosError::none);
    const std::string text = "X";
    EXPECT_EQ(platform::dos_write(reader.handle, bytes_of(text)).error, DosError::access_denied);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(platform::dos_read(writer.handle, buffer).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_truncate(reader.handle).error, DosError::access_denied);
    EXPECT_EQ(read_file("plain"), "content");
}

TEST_F(FileLayer, ReadStopsAtTheEndAndTruncateCutsAtThePosition) {
    write_file("plain", "0123456789");
    const platform::OpenResult opened = platform::dos_open("plain", Access::read_write);
    ASSERT_EQ(opened.error, DosError::none);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(platform::dos_read(opened.handle, buffer).count, 4u);
    EXPECT_EQ(platform::dos_truncate(opened.handle).error, DosError::none);
    EXPECT_EQ(read_file("plain"), "0123");
    const platform::IoResult at_end = platform::dos_read(opened.handle, buffer);
    EXPECT_EQ(at_end.count, 0u);
    EXPECT_EQ(at_end.error, DosError::none);
}

TEST_F(FileLayer, FullDiskIsAShortWriteWithoutError) {
    const platform::OpenResult created = create_copy("big");
    ASSERT_EQ(created.error, DosError::none);
    const std::string chunk(4096, 'z');
    FileSizeLimit limit(1000);
    const platform::IoResult first = platform::dos_write(created.handle, bytes_of(chunk));
    EXPECT_EQ(first.error, DosError::none);
    EXPECT_EQ(first.count, 1000u);
    const platform::IoResult second = platform::dos_write(created.handle, bytes_of(chunk));
    EXPECT_EQ(second.error, DosError::none);
    EXPECT_EQ(second.count, 0u);
}

TEST_F(FileLayer, PositionsBeyondFourGibibytes) {
    const platform::OpenResult created = create_copy("sparse");
    ASSERT_EQ(created.error, DosError::none);
    const std::int64_t far = (std::int64_t{5} << 30) + 7; // past 2^32, a 32-bit offset would wrap
    EXPECT_EQ(platform::dos_seek(created.handle, far, Origin::start).position, far);
    const std::string mark = "M";
    ASSERT_EQ(platform::dos_write(created.handle, bytes_of(mark)).count, 1u);
    EXPECT_EQ(platform::dos_seek(created.handle, 0, Origin::end).position, far + 1);
    EXPECT_EQ(platform::dos_seek(created.handle, -1, Origin::current).position, far);
    EXPECT_EQ(read_all(created.handle), "M");
    EXPECT_EQ(fs::file_size("sparse"), static_cast<std::uintmax_t>(far + 1));
    EXPECT_NE(platform::dos_seek(created.handle, -1, Origin::start).error, DosError::none);
}

TEST_F(FileLayer, CheckCreateAnswersWithoutCreating) {
    EXPECT_EQ(platform::dos_check_create("pelrin.dat").error, DosError::none);
    EXPECT_EQ(platform::dos_check_create("missing/pelrin.dat").error, DosError::path_not_found);
    write_file("plain", "x");
    EXPECT_EQ(platform::dos_check_create("plain/pelrin.dat").error, DosError::path_not_found);
    EXPECT_EQ(listing(), std::vector<std::string>{"plain"});
}

TEST_F(FileLayer, SameFileSeesThroughCase) {
    write_file("LORDTXT.DAT", "x");
    write_file("lordtxt.tmp", "y");
    const platform::OpenResult opened = platform::dos_open("LORDTXT.DAT", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_TRUE(platform::same_file(opened.handle, "lordtxt.dat").same);
    EXPECT_FALSE(platform::same_file(opened.handle, "lordtxt.tmp").same);
    EXPECT_FALSE(platform::same_file(opened.handle, "missing").same);
    EXPECT_EQ(platform::same_file(opened.handle, "missing").error, DosError::none);
}

} // namespace

// ---- the held directory's view of its names ------------------------------------------------
// The held directory is read once; the layer's own creates, renames and removes, and the names
// another process changed under the spellings looked up, must still answer as a fresh read.

class HeldView : public FileLayer {
  protected:
    void SetUp() override {
        FileLayer::SetUp();
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        platform::posix::confine_to_directory(fd, scratch_.path().string());
    }
};

TEST_F(HeldView, FollowsTheLayersOwnChanges) {
    write_file("Lordtxt.dat", "old");
    // Read the view, then remove the only spelling: a new file of that name is no case twin.
    ASSERT_EQ(platform::look_up("lordtxt.dat").name, "Lordtxt.dat");
    ASSERT_EQ(platform::dos_delete("LORDTXT.DAT").error, DosError::none);
    EXPECT_FALSE(platform::look_up("lordtxt.dat").exists);
    const platform::OpenResult made = create_copy("lordtxt.dat");
    ASSERT_EQ(made.error, DosError::none);
    platform::dos_close(made.handle);

    // A file installed under another spelling is seen as a twin at once, and the new file it
    // was made as, renamed onto it, as gone.
    platform::ReplacementOptions options;
    options.prefix = ".new-";
    const platform::ReplacementStart twin = platform::begin_replacement("LORDTXT.DAT", options);
    ASSERT_EQ(twin.error, DosError::none);
    ASSERT_GE(twin.replacement, 0);
    EXPECT_EQ(platform::names_beginning_with(".new-").names.size(), 1u);
    ASSERT_EQ(platform::commit_replacement(twin.replacement).error, DosError::none);
    EXPECT_EQ(platform::names_beginning_with(".new-").names, std::vector<std::string>{});
    EXPECT_EQ(platform::look_up("lordtxt.dat").answer, DosError::ambiguous_name);
    EXPECT_EQ(platform::dos_open("lordtxt.dat", Access::read_write).error,
              DosError::ambiguous_name);

    // The other spelling removed: one name again.
    ASSERT_EQ(platform::dos_remove_exact("LORDTXT.DAT").error, DosError::none);
    const platform::Lookup found = platform::look_up("LordTxt.Dat");
    EXPECT_EQ(found.answer, DosError::none);
    EXPECT_EQ(found.name, "lordtxt.dat");

    // A link and an exact removal.
    ASSERT_EQ(platform::dos_link("lordtxt.dat", "Lordtxt.tmp").error, DosError::none);
    EXPECT_EQ(platform::look_up("lordtxt.tmp").name, "Lordtxt.tmp");
    ASSERT_EQ(platform::dos_remove_exact("Lordtxt.tmp").error, DosError::none);
    EXPECT_FALSE(platform::look_up("lordtxt.tmp").exists);
    EXPECT_EQ(platform::names_beginning_with("Lord").names, std::vector<std::string>{});
}

TEST_F(HeldView, SeesWhatAnotherProcessChangedUnderTheNamesLookedUp) {
    write_file("lordtxt.tmp", "back-up");
    write_file("LENEMY.TMP", "twin");
    write_file("lenemy.tmp", "back-up");
    write_file(".pelswap-left-1", "");
    ASSERT_EQ(platform::names_beginning_with(".pelswap-").names,
              std::vector<std::string>{".pelswap-left-1"});

    // A command removes, makes and replaces files behind the layer's back.
    fs::remove("lordtxt.tmp");
    fs::remove("LENEMY.TMP");
    fs::remove(".pelswap-left-1");
    write_file("lordtxt.dat", "made by a command");
    platform::directory_changed_elsewhere();

    EXPECT_FALSE(platform::look_up("LORDTXT.TMP").exists);
    EXPECT_EQ(platform::look_up("lordtxt.tmp").answer, DosError::file_not_found);
    const platform::Lookup made = platform::look_up("lordtxt.dat");
    EXPECT_TRUE(made.exists);
    EXPECT_EQ(made.name, "lordtxt.dat");
    // The twin that went is no longer one: the name that stays is written.
    const platform::OpenResult enemy = platform::dos_open("lenemy.tmp", Access::read_write);
    EXPECT_EQ(enemy.error, DosError::none);
    EXPECT_EQ(platform::names_beginning_with(".pelswap-").names, std::vector<std::string>{});

    // A twin made by another process under the spelling that is written is refused.
    write_file("LORDTXT.DAT", "another spelling");
    platform::directory_changed_elsewhere();
    EXPECT_EQ(platform::dos_open("LORDTXT.DAT", Access::read_write).error,
              DosError::ambiguous_name);
}

// 2,000 other entries: enough that a short name's case forms are looked up one by one rather
// than the directory listed.
void fill_with_others() {
    for (int n = 0; n < 2000; ++n) std::ofstream("other" + std::to_string(10000 + n));
}

// The case forms looked up stand for the directory as the layer's own changes and other
// processes leave it, as the view does.
TEST_F(HeldView, ShortNamesInALargeDirectoryFollowTheChanges) {
    fill_with_others();
    // The only spelling deleted: a new file of that name is no twin.
    write_file("Ab.1", "old");
    ASSERT_EQ(platform::look_up("ab.1").name, "Ab.1");
    ASSERT_EQ(platform::dos_delete("AB.1").error, DosError::none);
    EXPECT_FALSE(platform::look_up("ab.1").exists);
    const platform::OpenResult made = create_copy("ab.1");
    ASSERT_EQ(made.error, DosError::none);
    platform::dos_close(made.handle);
    const platform::Lookup again = platform::look_up("AB.1");
    EXPECT_EQ(again.answer, DosError::none);
    // A twin another process made, once the layer knows that one ran (a twin is refused by
    // listing the directory: the case forms come first).
    write_file("cd.2", "one");
    ASSERT_EQ(platform::look_up("CD.2").name, "cd.2");
    write_file("Cd.2", "another");
    platform::directory_changed_elsewhere();
    EXPECT_EQ(platform::look_up("cd.2").answer, DosError::ambiguous_name);
    std::vector<std::string> names = listing();
    std::erase_if(names, [](const std::string& name) { return name.starts_with("other"); });
    EXPECT_EQ(names, (std::vector<std::string>{"Cd.2", "ab.1", "cd.2"}));
    EXPECT_EQ(again.name, "ab.1");
}

// The held directory on a case-insensitive file system (vfat, exFAT, SMB, casefold), through
// the layer's seam: any spelling reaches the file, and a spelling that is not listed is the
// listed name, not a second one.
class CaseInsensitiveDisk : public HeldView {
  protected:
    void SetUp() override {
        HeldView::SetUp();
        platform::emulate_case_insensitive_disk(true);
    }
    void TearDown() override {
        platform::emulate_case_insensitive_disk(false);
        HeldView::TearDown();
    }
};

TEST_F(CaseInsensitiveDisk, ASpellingOfAListedNameIsThatName) {
    write_file("LORDTXT.DAT", "live");
    write_file("LORDTXT.TMP", "old back-up");
    ASSERT_EQ(platform::look_up("lordtxt.dat").name, "LORDTXT.DAT");
    // A command ran: the spelling looked up is asked again, and the disk answers with the file.
    platform::directory_changed_elsewhere();
    const platform::Lookup live = platform::look_up("lordtxt.dat");
    EXPECT_EQ(live.answer, DosError::none);
    EXPECT_EQ(live.name, "LORDTXT.DAT");
    EXPECT_EQ(platform::find_name("lordtxt.dat"), "LORDTXT.DAT");
    const platform::OpenResult opened = platform::dos_open("lordtxt.dat", Access::read_write);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(read_all(opened.handle), "live");
    platform::dos_close(opened.handle);
    // A copy onto the lower-case spelling writes the listed file, and no twin appears.
    const platform::OpenResult copy = create_copy("lordtxt.tmp");
    ASSERT_EQ(copy.error, DosError::none);
    platform::dos_close(copy.handle);
    EXPECT_EQ(platform::look_up("lordtxt.tmp").answer, DosError::none);
    EXPECT_EQ(listing(), (std::vector<std::string>{"LORDTXT.DAT", "LORDTXT.TMP"}));
}

// Every case form answers on such a disk: the listing, not the first form, names the file.
TEST_F(CaseInsensitiveDisk, AShortNameInALargeDirectoryIsTheListedName) {
    fill_with_others();
    write_file("AB.1", "live");
    EXPECT_EQ(platform::look_up("ab.1").name, "AB.1");
    EXPECT_EQ(platform::find_name("aB.1"), "AB.1");
    EXPECT_EQ(platform::look_up("cd.2").answer, DosError::file_not_found);
    const platform::OpenResult copy = create_copy("ab.1");
    ASSERT_EQ(copy.error, DosError::none);
    platform::dos_close(copy.handle);
    EXPECT_EQ(platform::look_up("ab.1").answer, DosError::none);
    EXPECT_FALSE(fs::exists("ab.1")) << "a second spelling was made";
}

// A live file deleted by a command and replaced by the run keeps the spelling it was found
// under, on any disk; a new one takes the spelling asked for.
// What is not a plain file, and a name with several spellings, are refused in the same words by
// the calls that meet them: the open before it opens, the delete (which removes a link itself),
// and the look-up, which names the kind.
TEST_F(HeldView, RefusalsSayWhatStandsUnderTheName) {
    make_scene();
    ::symlink("plain", "link");
    write_file("Twin.dat", "one");
    write_file("TWIN.DAT", "two");
    const std::string held = scratch_.path().string() + "/";
    struct Case {
        const char* name;
        DosError answer;
        const char* words; // after the shown name
        const char* kind;  // the look-up's; nullptr: the look-up refuses too
    };
    const Case cases[] = {
        {"folder", DosError::access_denied, " is a directory; it is not opened", "a directory"},
        {"pipe", DosError::access_denied, " is a FIFO; it is not opened", "a FIFO"},
        {"socket", DosError::access_denied, " is a socket; it is not opened", "a socket"},
        {"link", DosError::access_denied, " is a symbolic link; it is not opened", nullptr},
        {"TWIN.DAT", DosError::ambiguous_name, " is one of several names that differ only in case",
         nullptr},
    };
    for (const Case& c : cases) {
        const platform::OpenResult opened = platform::dos_open(c.name, Access::write);
        EXPECT_EQ(opened.error, c.answer) << c.name;
        EXPECT_EQ(opened.words, held + c.name + c.words) << c.name;
        if (c.kind == nullptr && c.answer != DosError::ambiguous_name) continue; // a link goes
        const platform::Refusal deleted = platform::dos_delete(c.name);
        EXPECT_EQ(deleted.error, c.answer) << c.name;
        EXPECT_EQ(deleted.words, held + c.name + c.words) << c.name;
        if (c.kind == nullptr) continue;
        const platform::Lookup found = platform::look_up(c.name);
        EXPECT_FALSE(found.plain) << c.name;
        EXPECT_EQ(found.kind, c.kind) << c.name;
    }
    const platform::Lookup twins = platform::look_up("twin.dat");
    EXPECT_EQ(twins.answer, DosError::ambiguous_name);
    EXPECT_EQ(twins.words, held + "twin.dat is one of several names that differ only in case");
}

// A refused open's words are its result's: the look-ups, deletes and opens that follow it,
// refused in words of their own or not refused at all, leave the failure's line as it was.
class HeldRefusal : public HeldView {
  protected:
    void SetUp() override {
        HeldView::SetUp();
        make_scene();
        ::symlink("plain", "link");
        write_file("Twin.dat", "one");
        write_file("TWIN.DAT", "two");
    }
    // `name` refused for writing, then the calls a failure's path makes before its line:
    // `line` (before the context) is still what its refusal says.
    static void expect_words_kept(const char* name, const std::string& line) {
        const std::string context = " (opening the variant to install)";
        const platform::OpenResult opened = platform::dos_open(name, Access::write);
        ASSERT_NE(opened.error, DosError::none) << name;
        EXPECT_EQ(platform::look_up("twin.dat").answer, DosError::ambiguous_name);
        EXPECT_EQ(platform::dos_delete("pipe").error, DosError::access_denied);
        EXPECT_EQ(platform::look_up(name).name, name);
        EXPECT_EQ(platform::look_up("plain").answer, DosError::none);
        const platform::OpenResult plain = platform::dos_open("plain", Access::read);
        ASSERT_EQ(plain.error, DosError::none);
        platform::dos_close(plain.handle);
        EXPECT_EQ(pelrin::file_failure_words(name, opened.refusal(), context), line + context)
            << name;
    }
};
// Root's words for a file without a write bit: labelled root, out of the fast loop.
class HeldRefusalAsRoot : public HeldRefusal {};

TEST_F(HeldRefusal, ARefusalsWordsAreNotChangedByTheCallsAfterIt) {
    const std::string held = scratch_.path().string() + "/";
    struct Case {
        const char* name;
        std::string line; // before the context
    };
    const Case cases[] = {
        {"folder", held + "folder is a directory; it is not opened"},
        {"link", held + "link is a symbolic link; it is not opened"},
        {"TWIN.DAT", held + "TWIN.DAT is one of several names that differ only in case"},
    };
    for (const Case& c : cases) expect_words_kept(c.name, c.line);
}

TEST_F(HeldRefusalAsRoot, ARefusalsFactsAreNotChangedByTheCallsAfterIt) {
    PELRIN_SKIP_UNLESS_ROOT();
    const std::string locked_facts = platform::working_identity() + ": locked is " +
                                     platform::owner_words(::geteuid(), ::getegid()) +
                                     " 0444, read-only (no write bit: not written, by root either)";
    expect_words_kept("locked", locked_facts);
}

TEST_F(HeldView, AReplacedFileKeepsItsSpelling) {
    write_file("LORDTXT.DAT", "old");
    write_file("Lenemy.Tmp", "old back-up");
    ASSERT_EQ(platform::look_up("lordtxt.dat").name, "LORDTXT.DAT");
    ASSERT_EQ(platform::look_up("lenemy.tmp").name, "Lenemy.Tmp");
    fs::remove("LORDTXT.DAT");
    fs::remove("Lenemy.Tmp");
    platform::directory_changed_elsewhere();
    EXPECT_FALSE(platform::look_up("lordtxt.dat").exists);
    platform::ReplacementOptions options;
    options.prefix = ".new-";
    options.spelling_kept = true;
    for (const char* name : {"lordtxt.dat", "lenemy.dat"}) {
        const platform::ReplacementStart made = platform::begin_replacement(name, options);
        ASSERT_EQ(made.error, DosError::none) << name;
        ASSERT_GE(made.replacement, 0) << name;
        ASSERT_EQ(platform::commit_replacement(made.replacement).error, DosError::none) << name;
    }
    // A file put back by a link takes the spelling it was found under too.
    ASSERT_EQ(platform::dos_link("lenemy.dat", "lenemy.tmp").error, DosError::none);
    EXPECT_EQ(listing(), (std::vector<std::string>{"LORDTXT.DAT", "Lenemy.Tmp", "lenemy.dat"}));
    EXPECT_EQ(platform::look_up("lordtxt.dat").name, "LORDTXT.DAT");
}
