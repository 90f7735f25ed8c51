// The rotation run: the random choice, the variant names, and whole runs of pelswap on
// scratch host directories.
#include "pelswap/random_choice.h"
#include "pelswap/variant_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace pelrin {
namespace {

using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

// The run's lock file, which every run that holds the directory makes and leaves.
constexpr const char* lock_file = ".pelswap.lock";

// ---- random choice -------------------------------------------------------------------------

struct DrawCase {
    // The time of day as hours, minutes, seconds and hundredths: the last case is 06:00:00.50,
    // written {6, 0, 0, 50}.
    platform::TimeOfDay time;
    std::uint32_t seeded_state;
    std::int16_t text_count, enemy_count;
    // The text number comes from the first draw after seeding and the enemy number from the
    // second, so the pair depends on that order as well as on the two counts.
    std::int16_t text_number, enemy_number;
};

// Expected values worked out by hand from the generator's definition (a separate script,
// not this code): t as a single, its double's words 2 and 3, then two steps of the LCG.
const DrawCase draw_cases[] = {
    {{0, 0, 0, 0}, 0x000000, 10, 10, 8, 4},   {{12, 34, 56, 78}, 0x5EFF00, 10, 100, 4, 30},
    {{23, 59, 59, 99}, 0x570A00, 3, 7, 2, 4}, {{0, 0, 0, 1}, 0x456500, 100, 100, 78, 83},
    {{6, 0, 0, 50}, 0x58F500, -5, 1, -3, 1},
};

TEST(RandomChoice, SeedsAndDrawsFromTheTimeOfDay) {
    for (const DrawCase& c : draw_cases) {
        // Seeding keeps the state's low byte, so without this reset the draws of one case would
        // leak into the seeded state the next case expects.
        set_random_state(initial_random_state);
        seed_random_choice(c.time);
        EXPECT_EQ(random_state(), c.seeded_state) << c.time.hours << ":" << c.time.minutes;
        // Each draw moves the generator on one step. At midnight with counts of 10 the text draw
        // gives 8 and the enemy draw 4; swapping these two lines would swap the fractions behind
        // them.
        EXPECT_EQ(draw_variant_number(c.text_count), c.text_number);
        EXPECT_EQ(draw_variant_number(c.enemy_count), c.enemy_number);
    }
}

// The state set here ends in AB and only that byte survives midnight's seed, whose upper two bytes
// are zero. A run's result therefore depends on the starting state too, not on the clock alone.
TEST(RandomChoice, SeedingKeepsTheLowByte) {
    set_random_state(0x1234AB);
    seed_random_choice({0, 0, 0, 0});
    EXPECT_EQ(random_state(), 0x0000ABu);
}

// These two states over 2^24 are the fractions behind midnight's draws: 12820163 / 16777216 =
// 0.764 and 6000250 / 16777216 = 0.357. A count of 10 then gives floor(7.64) + 1 = 8 and
// floor(3.57) + 1 = 4, the variants the whole runs below expect.
TEST(RandomChoice, MidnightGivesTheKnownFractions) {
    set_random_state(initial_random_state);
    seed_random_choice({0, 0, 0, 0});
    EXPECT_EQ(next_random_state(), 12820163u);
    EXPECT_EQ(next_random_state(), 6000250u);
}

// The fraction is below 1, so floor(fraction * 1) + 1 is 1, as it is for a count of 0. The state
// needs no reset first because the result does not depend on it.
TEST(RandomChoice, CountsZeroAndOneAlwaysGiveOne) {
    seed_random_choice({1, 2, 3, 4});
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(draw_variant_number(0), 1);
        ASSERT_EQ(draw_variant_number(1), 1);
    }
}

TEST(RandomChoice, LargeCountsStayInRange) {
    seed_random_choice({7, 7, 7, 7});
    for (int i = 0; i < 100000; ++i) {
        // The largest 16-bit count is where rounding could do harm: a fraction rounded up to 1
        // would make the draw 32768, which the type cannot hold.
        const std::int16_t drawn = draw_variant_number(32767);
        ASSERT_GE(drawn, 1);
        ASSERT_LE(drawn, 32767);
    }
}

// Over the generator's whole period every draw of a count falls in the range --check looks at,
// and both its ends are drawn: the check looks at no variant fewer or more than a run may draw.
TEST(RandomChoice, TheDrawsOfACountFillTheirRange) {
    const std::int16_t counts[] = {-32768, -3, -1, 2, 5, 100, 32767};
    for (const std::int16_t count : counts) {
        const DrawRange range = draw_range(count);
        // Both searches start at the opposite end of the range, so each must travel the whole way
        // to pass. A draw outside the range carries its extreme past the expected end and fails
        // the comparison too.
        int lowest = range.highest;
        int highest = range.lowest;
        set_random_state(initial_random_state);
        // The state has 24 bits, so 2^24 steps take the generator through each state once, and the
        // starting state does not affect the extremes found.
        for (std::uint32_t i = 0; i < (1u << 24); ++i) {
            const int drawn = draw_variant_number(count);
            lowest = std::min(lowest, drawn);
            highest = std::max(highest, drawn);
        }
        EXPECT_EQ(lowest, range.lowest) << count;
        EXPECT_EQ(highest, range.highest) << count;
    }
}

TEST(VariantNames, ExtensionTextsArePlainDecimalFromOneToHundred) {
    // A number outside 1 to 100 adds nothing to the stem. The bare "lordtxt." names no variant
    // that make_host makes, which is how such a draw ends as "File not found" in the early
    // failures below.
    const std::pair<std::int16_t, const char*> cases[] = {
        {1, "lordtxt.1"}, {7, "lordtxt.7"},  {10, "lordtxt.10"}, {100, "lordtxt.100"},
        {0, "lordtxt."},  {101, "lordtxt."}, {-3, "lordtxt."},   {32767, "lordtxt."},
    };
    for (auto [number, name] : cases) EXPECT_EQ(variant_file_name("lordtxt.", number), name);
}

// ---- whole runs ----------------------------------------------------------------------------

std::string variant_text(const std::string& stem, int number) {
    // Stem and number are part of the content, so a test can tell from the bytes alone which
    // variant was installed and whether the text and enemy files were mixed up.
    return "variant " + stem + std::to_string(number) + "\r\n\x1a\x00 end";
}

// Each test gets its own host directory. The usual order is make_host, then any change to the
// files, then snapshot if the run must leave things alone, then pelswap, whose clock decides the
// variants drawn.
class SwitcherRun : public ::testing::Test {
  protected:
    ScratchDir host;

    // The counts go only into the settings; ten variants of each kind are made whatever they say.
    // A test can so ask for a number that has no file.
    void make_host(int text_count, int enemy_count) {
        test::make_door(host.path(),
                        {.names = "\"Op Name\",\"Night Owl\"",
                         .counts = std::to_string(text_count) + "," + std::to_string(enemy_count),
                         .text_variants = 10,
                         .enemy_variants = 10,
                         .variant =
                             [](const std::string& name) {
                                 // Splits just after the first point: "lordtxt.8" becomes the stem
                                 // "lordtxt." and the number 8. std::stoi throws if no number
                                 // follows the point.
                                 const std::size_t point = name.find('.') + 1;
                                 return variant_text(name.substr(0, point),
                                                     std::stoi(name.substr(point)));
                             },
                         .live_text = "old text file",
                         .live_enemy = "old enemy file"});
    }

    // The default clock is midnight, so with counts of 10 and 10 a plain call installs lordtxt.8
    // and lenemy.4. The directory and clock in the caller's options are overwritten.
    RunResult pelswap(const std::string& fixed_time = "2026-01-01 00:00:00",
                      RunOptions options = {}) {
        options.directory = host.path();
        options.fixed_clock = fixed_time;
        // A COMSPEC in the tester's own environment would otherwise choose the interpreter. With
        // none set, the run uses the pelcmd beside pelswap.
        if (!options.set_environment.count("COMSPEC"))
            options.unset_environment.push_back("COMSPEC");
        return test::run_program({PELSWAP_PATH}, options);
    }

    // Every name with its content, but the run's lock file, which every run that holds the
    // directory leaves.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (auto& name : host.names())
            if (name != lock_file) files[name] = *host.read(name);
        return files;
    }

    // A COMSPEC that logs what it is handed, then has pelcmd carry it out.
    std::string logging_interpreter() {
        // Logs one line per command: argument count, first argument, second argument. The closing
        // exec makes pelcmd's exit status the script's own, so pelswap sees the real result. The
        // script lands in the host directory, so call this before taking a snapshot.
        host.write("log.sh", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> \"" +
                                 (host / "commands.log").string() + "\"\nexec " +
                                 test::shell_quoted(PELCMD_PATH) + " \"$@\"\n");
        chmod((host / "log.sh").c_str(), 0755);
        return (host / "log.sh").string();
    }
};

TEST_F(SwitcherRun, RotatesAtMidnightToVariantsEightAndFour) {
    make_host(10, 10);
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.read("lordtxt.dat"), variant_text("lordtxt.", 8));
    EXPECT_EQ(host.read("lenemy.dat"), variant_text("lenemy.", 4));
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text file");
    EXPECT_EQ(host.read("lenemy.tmp"), "old enemy file");
    EXPECT_EQ(host.read("lordtxt.8"), variant_text("lordtxt.", 8));
}

TEST_F(SwitcherRun, TwoRunsKeepTheFirstInstallsAsBackUps) {
    make_host(10, 10);
    // The first run turns "old text file" into the back-up; the second replaces that back-up with
    // variant 8. Only one generation is kept, so the original text is gone after two runs.
    ASSERT_EQ(pelswap().status, 0);
    ASSERT_EQ(pelswap("2026-01-01 12:34:56.78").status, 0);
    EXPECT_EQ(host.read("lordtxt.tmp"), variant_text("lordtxt.", 8));
    EXPECT_EQ(host.read("lenemy.tmp"), variant_text("lenemy.", 4));
    EXPECT_EQ(host.read("lordtxt.dat"), variant_text("lordtxt.", 4)); // 10 at 12:34:56.78
}

TEST_F(SwitcherRun, HandsTheSixCommandLinesToComspecInOrder) {
    make_host(10, 10);
    RunOptions options;
    options.set_environment["COMSPEC"] = logging_interpreter();
    const RunResult run = pelswap("2026-01-01 00:00:00", options);
    EXPECT_EQ(run.status, 0) << run.output;
    // Back-ups are copied before the live files are deleted, which is what lets a failed install
    // be undone. No command mentions a variant: the install itself does not go through the
    // interpreter.
    EXPECT_EQ(host.read("commands.log"), "2|/C|del lordtxt.tmp\n"
                                         "2|/C|del lenemy.tmp\n"
                                         "2|/C|copy lordtxt.dat lordtxt.tmp\n"
                                         "2|/C|copy lenemy.dat lenemy.tmp\n"
                                         "2|/C|del lordtxt.dat\n"
                                         "2|/C|del lenemy.dat\n");
    EXPECT_EQ(host.read("lordtxt.dat"), variant_text("lordtxt.", 8));
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text file");
}

TEST_F(SwitcherRun, CopiesEveryByteInChunks) {
    // The lengths cover an empty file, a single byte, one byte either side of 4096, and a copy of
    // several chunks with a short last one.
    for (std::size_t length : {0u, 1u, 4095u, 4096u, 4097u, 10000u}) {
        std::string bytes;
        // The cycle of six bytes includes CR, LF, 1Ah and NUL, which a text-mode or string-based
        // copy would change or stop at.
        for (std::size_t i = 0; i < length; ++i) bytes.push_back("\r\n\x1a\0AZ"[i % 6]);
        host.write("pelrin.dat", "\"\",\"\",1,1\r\n");
        host.write("lordtxt.1", bytes);
        // One byte longer than the text variant, so an install of the wrong file shows, and a text
        // length of 4095 also tests an enemy file of exactly 4096.
        host.write("lenemy.1", bytes + "!");
        // Longer than every variant here, so an install that overwrote the old file without
        // shortening it would leave a tail of x's.
        host.write("lordtxt.dat", std::string(20000, 'x'));
        const RunResult run = pelswap();
        ASSERT_EQ(run.status, 0) << length << run.output;
        EXPECT_EQ(host.read("lordtxt.dat"), bytes) << length;
        EXPECT_EQ(host.read("lenemy.dat"), bytes + "!") << length;
    }
}

TEST_F(SwitcherRun, FindsFilesWhateverTheirCase) {
    host.write("pelrin.dat", "\"\",\"\",2,2\r\n");
    host.write("LORDTXT.DAT", "old text");
    host.write("Lenemy.dat", "old enemy");
    host.write("LORDTXT.1", "text one");
    host.write("LORDTXT.2", "text two");
    host.write("LeNeMy.1", "enemy one");
    host.write("LENEMY.2", "enemy two");
    // Midnight with counts 2 and 2: floor(0.764 * 2) + 1 = 2, floor(0.357 * 2) + 1 = 1.
    const RunResult run = pelswap();
    ASSERT_EQ(run.status, 0) << run.output;
    // The live files keep the spellings the door knows them by; the back-ups are new.
    EXPECT_EQ(host.read("LORDTXT.DAT"), "text two");
    EXPECT_EQ(host.read("Lenemy.dat"), "enemy one");
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text");
    EXPECT_EQ(host.read("lenemy.tmp"), "old enemy");
    // On a case-sensitive file system a lower-case file could stand beside LORDTXT.DAT. These two
    // checks make sure the install did not create such a second live file.
    EXPECT_FALSE(host.exists("lordtxt.dat"));
    EXPECT_FALSE(host.exists("lenemy.dat"));
}

TEST_F(SwitcherRun, ReportsAMissingSettingsFileByteForByte) {
    make_host(10, 10);
    host.write("pelrin.dat", "");
    std::filesystem::remove(host / "pelrin.dat");
    const auto before = snapshot();
    RunOptions separate;
    // With the streams apart, regex_match can hold the whole of standard output to the report; the
    // Unix-style line would otherwise be mixed into it.
    separate.separate_error = true;
    const RunResult first = pelswap("2026-01-01 00:00:00", separate);
    EXPECT_EQ(first.status, 53);
    const std::regex report("\r\nFile not found in line No line number in module PELSWAP  at "
                            "address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    EXPECT_TRUE(std::regex_match(first.output, report)) << first.output;
    // Standard error names the file, Unix style.
    EXPECT_EQ(first.error_output,
              "pelswap: pelrin.dat: no such file; run pelcfg here to make it\n");
    EXPECT_EQ(snapshot(), before);
    // The address is the same on every run.
    EXPECT_EQ(pelswap("2026-01-01 00:00:00", separate).output, first.output);
}

// One run that must stop before its first command. The status is the BASIC run-time error number,
// such as 53 for "File not found", and the text is the message looked for in the output.
struct EarlyStop {
    const char* what;
    std::string settings;
    const char* time;
    const char* removed; // a variant taken away first, or ""
    int status;
    const char* text;
};

TEST_F(SwitcherRun, FailuresBeforeTheCommandsTouchNothing) {
    const char* midnight = "2026-01-01 00:00:00";
    // In "settings end early" all four values are present; the blank line after them makes the run
    // read on and meet the end of the file. 40000 overflows because a count is a 16-bit integer,
    // at most 32767.
    const EarlyStop cases[] = {
        // Midnight draws 765 from a count of 1000; 06:00:00.50 draws -3 from -5.
        {"number above 100", "\"\",\"\",1000,1\r\n", midnight, "", 53, "File not found"},
        {"negative number", "\"\",\"\",-5,1\r\n", "2026-01-01 06:00:00.50", "", 53,
         "File not found"},
        {"variant missing", "\"\",\"\",10,10\r\n", midnight, "lenemy.4", 53, "File not found"},
        {"settings end early", "\"a\",\"b\",1,1\r\n\r\n", midnight, "", 62,
         "Input past end of file"},
        {"count overflows", "\"a\",\"b\",40000,1\r\n", midnight, "", 6, "Overflow"},
        {"count type mismatch", "\"a\",\"b\",2.5%,1\r\n", midnight, "", 13, "Type mismatch"},
    };
    for (const EarlyStop& c : cases) {
        // Rebuilding the host for each case brings back the settings and the variant an earlier
        // case replaced or removed.
        make_host(10, 10);
        host.write("pelrin.dat", c.settings);
        if (*c.removed != '\0') std::filesystem::remove(host / c.removed);
        RunOptions options;
        options.set_environment["COMSPEC"] = logging_interpreter();
        // Taken after the logging script is written, since that is a new file in the host
        // directory and would otherwise count as a change by the run.
        const auto before = snapshot();
        const RunResult run = pelswap(c.time, options);
        EXPECT_EQ(run.status, c.status) << c.what << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.what << run.output;
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_FALSE(host.exists("commands.log")) << c.what;
    }
}

TEST_F(SwitcherRun, NoInterpreterIsAnIllegalFunctionCallBeforeAnyChange) {
    make_host(10, 10);
    // A pelswap without pelcmd beside it and no COMSPEC.
    std::filesystem::copy_file(PELSWAP_PATH, host / "pelswap");
    const auto before = snapshot();
    RunOptions options;
    options.directory = host.path();
    options.unset_environment.push_back("COMSPEC");
    const RunResult run = test::run_program({(host / "pelswap").string()}, options);
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.output.find("Illegal function call in line"), std::string::npos) << run.output;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SwitcherRun, AReadOnlyLiveFileKeepsItsContents) {
    make_host(10, 10);
    // On Unix, unlinking needs write permission on the directory, not on the file, so a plain
    // unlink would succeed here. The test holds the run to the DOS rule that a read-only file is
    // not deleted.
    chmod((host / "lordtxt.dat").c_str(), 0444);
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_NE(run.output.find("Path/File access error"), std::string::npos);
    EXPECT_EQ(host.read("lordtxt.dat"), "old text file");
}

TEST_F(SwitcherRun, AReadOnlyVariantIsCopiedNormally) {
    make_host(10, 10);
    chmod((host / "lordtxt.8").c_str(), 0444);
    const RunResult run = pelswap();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.read("lordtxt.dat"), variant_text("lordtxt.", 8));
}

TEST_F(SwitcherRun, AFullDiskPutsTheOldLiveFilesBack) {
    make_host(10, 10);
    host.write("lordtxt.8", std::string(20000, 'v'));
    RunOptions options;
    // The limit lies between the file sizes: the short old files can still be backed up, but the
    // 20000-byte variant cannot be written in full, so the failure comes during the install.
    options.file_size_limit = 10000;
    const RunResult run = pelswap("2026-01-01 00:00:00", options);
    EXPECT_EQ(run.status, 61) << run.output;
    EXPECT_NE(run.output.find("Disk full"), std::string::npos);
    EXPECT_EQ(host.read("lordtxt.dat"), "old text file");
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text file");
    EXPECT_EQ(host.read("lordtxt.8"), std::string(20000, 'v'));
    // The enemy file's live file was deleted by its command and its install never came: it is
    // back from its back-up too.
    EXPECT_EQ(host.read("lenemy.dat"), "old enemy file");
    EXPECT_EQ(host.read("lenemy.tmp"), "old enemy file");
    for (const std::string& name : host.names()) {
        if (name == lock_file) continue;
        // An install writes to a temporary file whose name starts with a point, so any such name
        // left over means the failed run did not clean up. The lock file also starts with one and
        // is skipped.
        EXPECT_NE(name.front(), '.') << name;
    }
}

TEST_F(SwitcherRun, ArgumentsNeverTriggerARotation) {
    make_host(10, 10);
    const auto before = snapshot();
    // An unknown argument gets the usage text and status 2 rather than being ignored, so a guess
    // such as --dry-run cannot start a real rotation.
    const std::pair<const char*, int> cases[] = {
        {"--help", 0}, {"--version", 0}, {"--dry-run", 2}, {"-x", 2}};
    for (auto [argument, status] : cases) {
        RunOptions options;
        options.directory = host.path();
        const RunResult run = test::run_program({PELSWAP_PATH, argument}, options);
        EXPECT_EQ(run.status, status) << argument;
        EXPECT_NE(run.output.find(status == 0 && std::string(argument) == "--version"
                                      ? "pelswap " PELRIN_VERSION
                                      : "usage: pelswap"),
                  std::string::npos)
            << argument << run.output;
        EXPECT_EQ(snapshot(), before) << argument;
    }
}

} // namespace
} // namespace pelrin

namespace pelrin {
namespace {

// SIGTERM in the middle of an install ends the run between two chunks: "*Break*", status 143,
// no half-written live file, and the old one back from its back-up.
TEST(SwitcherInterrupted, BetweenTwoChunksOfALongCopy) {
    test::ScratchDir host;
    host.write("pelrin.dat", "\"\",\"\",1,1\r\n");
    // 64 MiB makes the copy last long enough for the signal to arrive in the middle of it. Counts
    // of 1 and 1 make variant 1 the choice at any time of day.
    std::string variant(64 << 20, 'v');
    host.write("lordtxt.1", variant);
    host.write("lenemy.1", "enemy");
    host.write("lordtxt.dat", "old text");

    const std::string output = (host / "output").string();
    pid_t child = fork();
    if (child == 0) {
        chdir(host.path().c_str());
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        // With no input to wait for and a session of its own, the program cannot stop for a key or
        // be reached through the tester's terminal.
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        setsid();
        unsetenv("COMSPEC");
        execl(PELSWAP_PATH, PELSWAP_PATH, static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test program.
        _exit(127);
    }
    // Once the install has begun (its temporary file has a few chunks), interrupt it.
    auto installing = [&] {
        for (const std::string& name : host.names()) {
            std::error_code ignored;
            // The file can be renamed or removed between the listing and the size query. file_size
            // then returns the largest possible value, which passes the comparison, so the error
            // code must be checked as well.
            if (name.starts_with(".pelswap-lordtxt.dat") &&
                std::filesystem::file_size(host / name, ignored) >= 4096 && !ignored)
                return true;
        }
        return false;
    };
    // Sleeps for at most 100000 * 50 microseconds, 5 seconds in all, plus the time the listings
    // take. The signal is sent even if no install was seen.
    for (int i = 0; i < 100000 && !installing(); ++i) usleep(50);
    kill(child, SIGTERM);
    const int status = test::wait_within(child, std::chrono::seconds(60));
    // The program must catch the signal and exit by itself; a child killed outright by SIGTERM
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    const std::string report = *host.read("output");
    // Status 0 means the install won the race, so there was no interruption to judge and the test
    // is skipped rather than failed.
    if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the copy ended before the signal came";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << report;
    EXPECT_NE(report.find("*Break*"), std::string::npos) << report;
    EXPECT_EQ(host.read("lordtxt.dat"), "old text");
    EXPECT_EQ(host.read("lordtxt.tmp"), "old text");
    for (const std::string& name : host.names()) {
        if (name == lock_file) continue;
        EXPECT_NE(name.front(), '.') << name;
    }
    EXPECT_EQ(host.read("lordtxt.1")->size(), variant.size());
}

} // namespace
} // namespace pelrin
