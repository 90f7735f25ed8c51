// The DOS file services on Windows: names in any case, the read-only attribute checked by the
// layer itself (wine as root would pass it), sharing violations, non-disk files, same file by
// volume and index, and bytes passed through untouched.
#include "common/failure.h"
#include "common/runtime.h"
#include "platform/files/file.h"
#include "platform/process/exec.h"
#include "platform/system/windows/console.h"
#include "tests/windows/scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace pelrin {
namespace {

using platform::Access;
using platform::DosError;

// Tests use bare names because the scratch directory is also the current one. A failed ASSERT
// leaves a test at once, and create_copy never closes its source, so handles may still be open
// when a test ends; TearDown relies on the platform layer to close them.
class WindowsFile : public test::InWindowsScratch {
  protected:
    void TearDown() override {
        // Must come before the base TearDown, which clears attributes and removes the directory:
        // Windows does not ordinarily remove a file that is still held open, so a leftover handle
        // could keep the directory from going.
        platform::close_all_files();
        InWindowsScratch::TearDown();
    }
    // Files are created as copies of an open file, "source".
    static platform::OpenResult create_copy(std::string_view name) {
        // Written only on the first call in a test; a later call copies the same file. The test
        // that lists the directory therefore finds "source" there.
        if (!std::filesystem::exists("source")) write_file("source", "source");
        const platform::OpenResult source = platform::dos_open("source", Access::read);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // The result of the creation itself is passed back unchecked, so that callers can test
        // refusals as well as successes.
        EXPECT_EQ(source.error, DosError::none);
        return platform::dos_create_copy(name, source.handle);
    }
};

// Copies by iterator and not as a C string, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Makes one read of at most 4096 bytes from the handle's current position, which is enough for the
// short contents used here. After writing through the same handle, seek back to the start first,
// or the read begins where the write ended.
std::string read_all(platform::FileHandle handle) {
    std::vector<std::uint8_t> buffer(4096);
    const platform::IoResult got = platform::dos_read(handle, buffer);
    EXPECT_EQ(got.error, DosError::none);
    // Only the first got.count bytes were read; the rest of the buffer is still the zeros it was
    // created with.
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count)};
}

TEST_F(WindowsFile, FindsNamesInAnyCaseAndTellsTheStoredSpelling) {
    write_file("LordTxt.Dat", "live");
    EXPECT_EQ(platform::find_name("lordtxt.dat"), "LordTxt.Dat");
    EXPECT_EQ(platform::find_name("LORDTXT.DAT"), "LordTxt.Dat");
    EXPECT_EQ(platform::find_name("lordtxt.tmp"), std::nullopt);
    EXPECT_EQ(platform::find_name("lordtxt.*"), std::nullopt); // no pattern is a name
    // A third spelling, matching neither the stored name nor the ones looked up above, must reach
    // the same file.
    const auto opened = platform::dos_open("LORDTXT.dat", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(read_all(opened.handle), "live");
    EXPECT_EQ(platform::dos_close(opened.handle).error, DosError::none);
}

TEST_F(WindowsFile, MissingFilesAndPathsAnswerTheirDosCodes) {
    EXPECT_EQ(platform::dos_open("nothing.dat", Access::read).error, DosError::file_not_found);
    // The directory is what is missing here, not just the last name, and DOS has a separate code
    // for that. Deleting, creating and checking keep the same distinction below.
    EXPECT_EQ(platform::dos_open("no\\such\\dir\\x.dat", Access::read).error,
              DosError::path_not_found);
    EXPECT_EQ(platform::dos_delete("nothing.dat").error, DosError::file_not_found);
    EXPECT_EQ(create_copy("no\\such\\dir\\x.dat").error, DosError::path_not_found);
    EXPECT_EQ(platform::dos_check_create("no\\such\\x.dat").error, DosError::path_not_found);
    EXPECT_EQ(platform::dos_check_create("new.dat").error, DosError::none);
    std::vector<std::string> names; // the check leaves nothing behind
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
        names.push_back(entry.path().filename().string());
    // "source" comes from create_copy, which writes it before its own creation is refused.
    // "new.dat" must be absent although the check just said it could be created.
    EXPECT_EQ(names, std::vector<std::string>{"source"});
}

// Windows refuses these by the attribute; wine as root does not, so the layer asks itself.
TEST_F(WindowsFile, TheReadOnlyAttributeDeniesWritingCreatingAndDeleting) {
    write_file("lordtxt.tmp", "kept");
    // Set after the content is written, since the attribute would refuse the write. The fixture's
    // TearDown clears it again.
    make_read_only("lordtxt.tmp");
    EXPECT_EQ(platform::dos_open("lordtxt.tmp", Access::write).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_open("LORDTXT.TMP", Access::read_write).error, DosError::access_denied);
    EXPECT_EQ(create_copy("lordtxt.tmp").error, DosError::access_denied);
    EXPECT_EQ(platform::dos_delete("Lordtxt.Tmp").error, DosError::access_denied);
    // The attribute denies changes only, so reading must still succeed. The content also shows
    // that the refused creation above did not empty the file.
    const auto reading = platform::dos_open("lordtxt.tmp", Access::read);
    ASSERT_EQ(reading.error, DosError::none);
    EXPECT_EQ(read_all(reading.handle), "kept");
    platform::dos_close(reading.handle);
    EXPECT_EQ(read_file("lordtxt.tmp"), "kept");
}

TEST_F(WindowsFile, AFileHeldWithoutSharingIsASharingViolation) {
    write_file("lenemy.3", "held");
    // A share mode of 0 makes Windows refuse every other open of the file, even one for reading,
    // until this handle is closed. The handle is the test's own and unknown to close_all_files, so
    // the checks up to CloseHandle are EXPECTs, which do not leave the test early.
    const HANDLE held = CreateFileW(L"lenemy.3", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::dos_open("lenemy.3", Access::read).error, DosError::sharing_violation);
    EXPECT_EQ(create_copy("LENEMY.3").error, DosError::sharing_violation);
    CloseHandle(held);
    // The same open as before now succeeds, which shows that the hold alone caused the refusal.
    const auto opened = platform::dos_open("lenemy.3", Access::read);
    EXPECT_EQ(opened.error, DosError::none);
    platform::dos_close(opened.handle);
}

TEST_F(WindowsFile, OnlyDiskFilesAreFiles) {
    ASSERT_NE(CreateDirectoryW(L"folder", nullptr), 0);
    EXPECT_EQ(platform::dos_open("folder", Access::read).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_delete("folder").error, DosError::access_denied);
    // NUL is a device name that Windows resolves in any directory, so opening it would succeed if
    // the layer did not check what kind of file it got.
    EXPECT_EQ(platform::dos_open("NUL", Access::read).error, DosError::access_denied);
}

// Wine makes no reparse points of these kinds, so the decision is asked by the tag itself.
TEST(WindowsReparsePoints, OnlyLinksAndMountPointsLeadElsewhere) {
    using platform::windows::reparse_kind;
    using platform::windows::ReparseKind;
    const DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    // The tag counts only when the reparse attribute is set: ARCHIVE with the symlink tag gives
    // none, while the reparse bit with the same tag gives symbolic_link. Other bits, such as
    // DIRECTORY or SPARSE_FILE, do not change the answer. A tag that redirects nowhere gives file,
    // so such a file is treated as an ordinary one.
    const struct {
        const char* name;
        DWORD attributes;
        DWORD tag;
        ReparseKind kind;
    } cases[] = {
        {"a plain file", FILE_ATTRIBUTE_NORMAL, 0, ReparseKind::none},
        {"no reparse attribute, whatever the tag", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK,
         ReparseKind::none},
        {"a symbolic link", reparse, IO_REPARSE_TAG_SYMLINK, ReparseKind::symbolic_link},
        {"a directory's symbolic link", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK,
         ReparseKind::symbolic_link},
        {"a junction", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT,
         ReparseKind::mount_point},
        {"a cloud placeholder", reparse | FILE_ATTRIBUTE_OFFLINE, IO_REPARSE_TAG_CLOUD,
         ReparseKind::file},
        {"a OneDrive placeholder (CLOUD_6)", reparse | FILE_ATTRIBUTE_ARCHIVE, 0x9000601Au,
         ReparseKind::file},
        {"a cloud file with its content", reparse, IO_REPARSE_TAG_CLOUD_1, ReparseKind::file},
        {"a deduplicated file", reparse | FILE_ATTRIBUTE_SPARSE_FILE, IO_REPARSE_TAG_DEDUP,
         ReparseKind::file},
        {"a compressed system file", reparse, IO_REPARSE_TAG_WOF, ReparseKind::file},
        {"a file moved to tape storage", reparse, IO_REPARSE_TAG_HSM, ReparseKind::file},
    };
    for (const auto& c : cases) EXPECT_EQ(reparse_kind(c.attributes, c.tag), c.kind) << c.name;
}

// A reason reads as the Linux build gives it where it has one, else as the system words it:
// never a bare number, never a line end inside a line.
TEST(WindowsErrorWords, TheLinuxWordsElseTheSystemsOwn) {
    using platform::windows::error_words;
    EXPECT_EQ(error_words(ERROR_FILE_NOT_FOUND), "No such file or directory");
    // Two Windows codes share one text, because POSIX has a single error for a missing file and a
    // missing directory.
    EXPECT_EQ(error_words(ERROR_PATH_NOT_FOUND), "No such file or directory");
    EXPECT_EQ(error_words(ERROR_ACCESS_DENIED), "Permission denied");
    EXPECT_EQ(error_words(ERROR_FILENAME_EXCED_RANGE), "File name too long");
    for (const DWORD error : {DWORD{ERROR_INVALID_NAME}, DWORD{ERROR_BAD_NETPATH}}) {
        const std::string words = error_words(error);
        EXPECT_FALSE(words.empty()) << error;
        EXPECT_EQ(words.find("system error"), std::string::npos) << words;
        // System message texts normally end in a full stop and a line end. Both must be gone,
        // since the words are placed inside a longer line, with more text after them.
        EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
        EXPECT_NE(words.back(), '.') << words;
    }
}

// Two calls in a row that the system refuses for reasons DOS has no code for (a seek before
// the start, a program that cannot be started): each answer carries its own reason, and the
// line made from the first after the second still says the first's. No words come with an
// answer that has its own.
TEST_F(WindowsFile, EachOtherAnswerKeepsItsOwnWordsInItsLine) {
    write_file("lordtxt.dat", "live");
    const auto opened = platform::dos_open("lordtxt.dat", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    // All three calls are made before any answer is checked, so a reason fetched late from the
    // system's last error would by then belong to a later call.
    const platform::SeekResult before_start =
        platform::dos_seek(opened.handle, -1, platform::Origin::start);
    const platform::CommandRun start = platform::execute_interpreter(
        "C:\\no\\such\\shell.exe", "rem", std::chrono::milliseconds{60000});
    const platform::OpenResult missing = platform::dos_open("nothing.dat", Access::read);
    ASSERT_EQ(before_start.error, DosError::other);
    ASSERT_EQ(start.error, DosError::other);
    ASSERT_EQ(missing.error, DosError::file_not_found);

    // The expected words are asked of error_words, not written out, because the system supplies
    // the text and it may vary with its language.
    const std::string seek_words = platform::windows::error_words(ERROR_NEGATIVE_SEEK);
    // If both reasons read alike, the checks below could not tell whether the first answer had
    // kept its own.
    EXPECT_NE(seek_words, "No such file or directory");
    EXPECT_EQ(file_failure_words("lordtxt.dat", before_start.refusal(), " (measuring it)"),
              "lordtxt.dat: " + seek_words + " (measuring it)");
    EXPECT_EQ(answer_words(start.error, start.system_words), "No such file or directory");
    EXPECT_EQ(missing.system_words, "");
    EXPECT_EQ(file_failure_words("nothing.dat", missing.refusal(), ""),
              "nothing.dat: no such file");
    // An `other` answer that came with no words is said as on POSIX.
    EXPECT_EQ(answer_words(platform::Refusal{DosError::other}), "refused by the system");
    platform::dos_close(opened.handle);
}

TEST_F(WindowsFile, BytesPassUntouchedAndCreateEmptiesAnOldFile) {
    // The length is given because the zero byte would otherwise end the string. CR LF and 0x1A are
    // bytes a text-mode stream would translate or take as the end of the file.
    const std::string content("line\r\n\x1a\x00\xff end", 12);
    // Longer than the new content, so any old bytes left behind would show up in the read below.
    write_file("LENEMY.DAT", "a much longer old content than the new one");
    const auto created = create_copy("lenemy.dat");
    ASSERT_EQ(created.error, DosError::none);
    const auto bytes = bytes_of(content);
    EXPECT_EQ(platform::dos_write(created.handle, bytes).count, bytes.size());
    EXPECT_EQ(platform::dos_seek(created.handle, 0, platform::Origin::start).position, 0);
    EXPECT_EQ(read_all(created.handle), content);
    // Truncation cuts at the handle's current position: seeking to 4 keeps bytes 0 to 3, "line",
    // and the end is then reported as 4.
    EXPECT_EQ(platform::dos_seek(created.handle, 4, platform::Origin::start).position, 4);
    EXPECT_EQ(platform::dos_truncate(created.handle).error, DosError::none);
    EXPECT_EQ(platform::dos_seek(created.handle, 0, platform::Origin::end).position, 4);
    platform::dos_close(created.handle);
    EXPECT_EQ(read_file("LENEMY.DAT"), "line");
}

TEST_F(WindowsFile, SameFileByVolumeAndIndexWhateverTheCase) {
    write_file("lordtxt.1", "one");
    write_file("lordtxt.2", "two");
    const auto opened = platform::dos_open("lordtxt.1", Access::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_TRUE(platform::same_file(opened.handle, "LORDTXT.1").same);
    EXPECT_FALSE(platform::same_file(opened.handle, "lordtxt.2").same);
    // A name with no file behind it answers "not the same".
    EXPECT_FALSE(platform::same_file(opened.handle, "lordtxt.3").same);
    platform::dos_close(opened.handle);
}

TEST_F(WindowsFile, TheEndSequenceClosesEveryFileAndRemovesNone) {
    const auto created = create_copy("pelrin.dat");
    ASSERT_EQ(created.error, DosError::none);
    write_file("other.dat", "x");
    const auto other = platform::dos_open("other.dat", Access::read);
    ASSERT_EQ(other.error, DosError::none);
    // Three handles are open here: the two the test holds and the source opened inside
    // create_copy. TearDown calls this again, so it must also work with nothing left open.
    platform::close_all_files();
    EXPECT_TRUE(std::filesystem::exists("pelrin.dat"));
    EXPECT_TRUE(std::filesystem::exists("other.dat"));
    // A handle that is already closed must be answered with an error, even though its file still
    // exists.
    EXPECT_EQ(platform::dos_close(other.handle).error, DosError::other); // closed already
    EXPECT_EQ(platform::dos_close(created.handle).error, DosError::other);
}

} // namespace
} // namespace pelrin
