// The replacement's options on Linux: the bits a new file is given, a name that must stay free
// until the commit, a new file where the old one has several links, and the spelling a
// deleted file's name keeps. Each test runs in its own scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/replacement.h"
#include "tests/support/test_support.h"

namespace {

using platform::DosError;
namespace fs = std::filesystem;

class Replacement : public pelrin::test::InScratchDirectory {
  protected:
    static std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator("."))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    static platform::ReplacementOptions options(std::optional<unsigned> permissions,
                                                bool in_place_allowed, bool spelling_kept) {
        return {".new-", permissions, in_place_allowed, spelling_kept};
    }
    static void write(platform::ReplacementHandle handle, const std::string& text) {
        const platform::IoResult written = platform::write_replacement(
            handle, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_EQ(written.error, DosError::none);
        EXPECT_EQ(written.count, text.size());
    }
    static unsigned mode_of(const char* name) {
        struct stat status {};
        EXPECT_EQ(::stat(name, &status), 0) << name;
        return static_cast<unsigned>(status.st_mode & 07777);
    }
};

TEST_F(Replacement, TheBitsAskedForAreGivenWhateverTheUmask) {
    const mode_t mask = ::umask(077);
    write_file("lordtxt.dat", "old");
    fs::permissions("lordtxt.dat", fs::perms::owner_read | fs::perms::owner_write);
    const platform::ReplacementStart started =
        platform::begin_replacement("lordtxt.dat", options(0644u, false, false));
    ::umask(mask);
    ASSERT_EQ(started.error, DosError::none);
    write(started.replacement, "new");
    const platform::Commit committed = platform::commit_replacement(started.replacement);
    EXPECT_EQ(committed.error, DosError::none);
    EXPECT_EQ(read_file("lordtxt.dat"), "new");
    EXPECT_EQ(mode_of("lordtxt.dat"), 0644u);
}

// By default a file with several links is written in place (its links keep it); where a new
// file is wanted whatever stands there, the links part.
TEST_F(Replacement, SeveralLinksAreKeptInPlaceUnlessANewFileIsWanted) {
    write_file("lordtxt.dat", "old");
    fs::create_hard_link("lordtxt.dat", "other.dat");
    const platform::ReplacementStart kept =
        platform::begin_replacement("lordtxt.dat", options(std::nullopt, true, false));
    EXPECT_EQ(kept.error, DosError::none);
    EXPECT_TRUE(kept.in_place);
    const platform::ReplacementStart parted =
        platform::begin_replacement("lordtxt.dat", options(0600u, false, false));
    ASSERT_EQ(parted.error, DosError::none);
    ASSERT_FALSE(parted.in_place);
    write(parted.replacement, "new");
    EXPECT_EQ(platform::commit_replacement(parted.replacement).error, DosError::none);
    EXPECT_EQ(read_file("lordtxt.dat"), "new");
    EXPECT_EQ(read_file("other.dat"), "old");
}

// LORDTXT.DAT deleted by a command and replaced keeps its spelling, as a rename gives it.
TEST_F(Replacement, ADeletedNameKeepsTheSpellingItWasFoundUnder) {
    write_file("LORDTXT.DAT", "old");
    ASSERT_TRUE(platform::look_up("lordtxt.dat").exists);
    fs::remove("LORDTXT.DAT");
    platform::directory_changed_elsewhere();
    const platform::ReplacementStart started =
        platform::begin_replacement("lordtxt.dat", options(0644u, false, true));
    ASSERT_EQ(started.error, DosError::none);
    write(started.replacement, "new");
    EXPECT_EQ(platform::commit_replacement(started.replacement).error, DosError::none);
    EXPECT_EQ(names(), std::vector<std::string>{"LORDTXT.DAT"});
}

} // namespace
