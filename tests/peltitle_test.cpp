// peltitle: ANSI art drawn on the 80 x 25 screen cell by cell, the export that draws the same
// screen again, block-image files, and the program's verbs and errors.
#include "common/block_image.h"
#include "peltitle/ansi.h"
#include "peltitle/export.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

using namespace std::string_literals;
using test::run_program;
using test::ScratchDir;

// Returns a view, not a copy, so the string must outlive its use; a temporary passed here lasts
// until the end of the calling statement. The size comes from the string, so NUL bytes inside the
// art are kept.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A SAUCE record for an ANSi file; `ice` sets TFlags bit 0.
std::string sauce(bool ice, int comment_lines = 0) {
    // The fields add up to the fixed 128 bytes of a SAUCE record: 7 + 75 + 8 + 4 + 2 + 4 + 4 + 1 +
    // 1 + 22. A change to one length shifts those after it, and the record would no longer start
    // 128 bytes before the end.
    std::string record = "SAUCE00";
    // Title, author and group are padded with spaces, then come the date as eight digits and a
    // file size left at zero.
    record += std::string(35 + 20 + 20, ' ') + "20261222" + std::string(4, '\0');
    record += '\x01';               // DataType: character
    record += '\x01';               // FileType: ANSi
    // The s suffix matters: without it the literal would end at its first zero byte and the record
    // would come out short. Both numbers are little-endian 16-bit values, 50h 00h being 80.
    record += "\x50\x00\x19\x00"s;  // TInfo1 80, TInfo2 25
    record += std::string(4, '\0'); // TInfo3, TInfo4
    // The number of 64-byte comment lines that stand between "COMNT" and the record. The caller
    // has to put that block into the art itself.
    record += static_cast<char>(comment_lines);
    record += ice ? '\x01' : '\x00'; // TFlags
    record += std::string(22, '\0'); // TInfoS
    return record;
}

// `count` cells from line, column on hold ch in attr.
struct Expected {
    // Lines and columns count from 1, as in the ANSI position sequence; expected_screen turns them
    // into offsets.
    int line;
    int column;
    int ch;
    // The PC text attribute: foreground in bits 0 to 3, background in bits 4 to 6, blink (or
    // background intensity with iCE colours) in bit 7. Thus 0x1E is bright yellow on blue.
    int attr;
    // A run is laid out by cell number, so one that passes column 80 would go on at the start of
    // the next line.
    int count = 1;
};

// One piece of art and the whole screen it should give. Since unlisted cells are compared too, a
// stray write anywhere fails the case.
struct ReaderCase {
    const char* name;
    std::string art;
    std::vector<Expected> cells; // every cell not listed is a blank in `rest`
    // Light grey on black, the attribute of a cell nothing has touched. The erase cases set it to
    // 0x47 because erased cells take the current colours, here grey on red.
    int rest = 0x07;
};

std::string repeat(char ch, int count) { return std::string(static_cast<std::size_t>(count), ch); }

// Reverse is the hard part. ESC [0;7;5;31;44m has foreground 4 and background 1; swapped, with
// blink left in bit 7, that is 0xC1. With iCE colours the blink bit moves with the background into
// the foreground, giving 0x49. Some literals are split, as in "\x1a" "CD", because a hex escape
// takes every hex digit that follows it; joined, they would be one escape. Literals holding a zero
// byte need the s suffix.
const ReaderCase reader_cases[] = {
    {"text", "AB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
    {"cr lf", "A\r\nB", {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
    {"cr alone", "AB\rC", {{1, 1, 'C', 0x07}, {1, 2, 'B', 0x07}}},
    {"lf alone starts the line",
     "AB\nC",
     {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {2, 1, 'C', 0x07}}},
    {"wrap after column 80", repeat('x', 80) + "y", {{1, 1, 'x', 0x07, 80}, {2, 1, 'y', 0x07}}},
    {"cr lf after a full line is an empty line",
     repeat('x', 80) + "\r\nz",
     {{1, 1, 'x', 0x07, 80}, {3, 1, 'z', 0x07}}},
    {"cp437 bytes",
     "\xC9\xCD\xBB\xB0\xFE\xFF",
     {{1, 1, 0xC9, 0x07},
      {1, 2, 0xCD, 0x07},
      {1, 3, 0xBB, 0x07},
      {1, 4, 0xB0, 0x07},
      {1, 5, 0xFE, 0x07},
      {1, 6, 0xFF, 0x07}}},
    {"control bytes are glyphs",
     "\x01\x07\x08\x09\x00\x7F\x10\x04"s,
     {{1, 1, 0x01, 0x07},
      {1, 2, 0x07, 0x07},
      {1, 3, 0x08, 0x07},
      {1, 4, 0x09, 0x07},
      {1, 5, 0x00, 0x07},
      {1, 6, 0x7F, 0x07},
      {1, 7, 0x10, 0x07},
      {1, 8, 0x04, 0x07}}},
    // ANSI 0-7 are PC 0, 4, 2, 6, 1, 5, 3, 7.
    {"foregrounds",
     "\x1b[30ma\x1b[31mb\x1b[32mc\x1b[33md\x1b[34me\x1b[35mf\x1b[36mg\x1b[37mh",
     {{1, 1, 'a', 0x00},
      {1, 2, 'b', 0x04},
      {1, 3, 'c', 0x02},
      {1, 4, 'd', 0x06},
      {1, 5, 'e', 0x01},
      {1, 6, 'f', 0x05},
      {1, 7, 'g', 0x03},
      {1, 8, 'h', 0x07}}},
    {"backgrounds",
     "\x1b[40ma\x1b[41mb\x1b[42mc\x1b[43md\x1b[44me\x1b[45mf\x1b[46mg\x1b[47mh",
     {{1, 1, 'a', 0x07},
      {1, 2, 'b', 0x47},
      {1, 3, 'c', 0x27},
      {1, 4, 'd', 0x67},
      {1, 5, 'e', 0x17},
      {1, 6, 'f', 0x57},
      {1, 7, 'g', 0x37},
      {1, 8, 'h', 0x77}}},
    {"bold blink and both",
     "\x1b[1;31ma\x1b[0;5;32;46mb\x1b[1;5;33;44mc",
     {{1, 1, 'a', 0x0C}, {1, 2, 'b', 0xB2}, {1, 3, 'c', 0x9E}}},
    {"reverse keeps the intensities in place",
     "\x1b[7ma\x1b[0;1;7mb\x1b[0;7;5;31;44mc",
     {{1, 1, 'a', 0x70}, {1, 2, 'b', 0x78}, {1, 3, 'c', 0xC1}}},
    {"attributes off again",
     "\x1b[1;31m\x1b[22ma\x1b[0;5m\x1b[25mb\x1b[0;7m\x1b[27mc\x1b[31;41m\x1b[39md\x1b[49me"
     "\x1b[1;5;7;31;44m\x1b[0mf\x1b[1;31m\x1b[mg",
     {{1, 1, 'a', 0x04},
      {1, 2, 'b', 0x07},
      {1, 3, 'c', 0x07},
      {1, 4, 'd', 0x47},
      {1, 5, 'e', 0x07},
      {1, 6, 'f', 0x07},
      {1, 7, 'g', 0x07}}},
    {"position H and f",
     "\x1b[5;10Ha\x1b[7;3fb\x1b[Hc\x1b[0;0Hd\x1b[3;200He\x1b[9Hf",
     {{5, 10, 'a', 0x07},
      {7, 3, 'b', 0x07},
      {1, 1, 'd', 0x07},
      {3, 80, 'e', 0x07},
      {9, 1, 'f', 0x07}}},
    {"up and down",
     "\x1b[3;5H\x1b[2Aa\x1b[9Ab\x1b[Bc\x1b[0Bd\x1b[3Be",
     {{1, 5, 'a', 0x07},
      {1, 6, 'b', 0x07},
      {2, 7, 'c', 0x07},
      {3, 8, 'd', 0x07},
      {6, 9, 'e', 0x07}}},
    {"forward and back",
     "\x1b[3Ca\x1b[200Cb"
     "\x1b[2;5H\x1b[2Dc\x1b[9Dd\x1b[2Ce",
     {{1, 4, 'a', 0x07},
      {1, 80, 'b', 0x07},
      {2, 3, 'c', 0x07},
      {2, 1, 'd', 0x07},
      {2, 4, 'e', 0x07}}},
    {"save and restore",
     "\x1b[3;4H\x1b[s\x1b[10;10Ha\x1b[ub"
     "\x1b[5;6H\x1b"
     "7\x1b[1;1Hc\x1b"
     "8d",
     {{10, 10, 'a', 0x07}, {3, 4, 'b', 0x07}, {1, 1, 'c', 0x07}, {5, 6, 'd', 0x07}}},
    {"erase to end of screen", "AAA\r\nBBB\x1b[1;2H\x1b[41m\x1b[J", {{1, 1, 'A', 0x07}}, 0x47},
    {"erase to start of screen",
     "AAA\r\nBBB\x1b[1;2H\x1b[41m\x1b[1J",
     {{1, 1, ' ', 0x47, 2}, {1, 3, 'A', 0x07}, {2, 1, 'B', 0x07, 3}}},
    {"erase screen homes the cursor", "AAA\x1b[41m\x1b[2JX", {{1, 1, 'X', 0x47}}, 0x47},
    {"erase to end of line",
     "AAAAA\r\nB\x1b[1;3H\x1b[41m\x1b[K",
     {{1, 1, 'A', 0x07, 2}, {1, 3, ' ', 0x47, 78}, {2, 1, 'B', 0x07}}},
    {"erase to start of line",
     "AAAAA\x1b[1;3H\x1b[41m\x1b[1K",
     {{1, 1, ' ', 0x47, 3}, {1, 4, 'A', 0x07, 2}}},
    {"erase line",
     "AAAAA\r\nBB\x1b[1;3H\x1b[41m\x1b[2K",
     {{1, 1, ' ', 0x47, 80}, {2, 1, 'B', 0x07, 2}}},
    {"end of file byte",
     "AB\x1a"
     "CD",
     {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
    // With iCE colours the blink bit is the background's intensity and travels with it.
    {"sauce without ice", "\x1b[7;5;31;44mA\x1a"s + sauce(false), {{1, 1, 'A', 0xC1}}},
    {"sauce with ice",
     "\x1b[7;5;31;44mA\x1b[0;1;7;32mB\x1a"s + sauce(true),
     {{1, 1, 'A', 0x49}, {1, 2, 'B', 0xA0}}},
    {"blink without reverse is bit 7 either way",
     "\x1b[5;31mA\x1a"s + sauce(true),
     {{1, 1, 'A', 0x84}}},
    {"sauce and comments without an end of file byte",
     "\x1b[7;5;31;44mAB"s + "COMNT" + repeat('C', 64) + sauce(true, 1),
     {{1, 1, 'A', 0x49}, {1, 2, 'B', 0x49}}},
    {"line feed on line 25 drops what follows",
     "\x1b[25;1HX\r\nY\x1b[25;80HZW",
     {{25, 1, 'X', 0x07}, {25, 80, 'Z', 0x07}}},
    {"below the screen the cursor is still counted",
     "\x1b[25;1H\r\n\r\n\x1b[2AQ",
     {{25, 1, 'Q', 0x07}}},
};

// Fills the screen with blanks in c.rest and then lays the listed cells over it in order, so a
// later entry wins where two overlap.
ScreenBytes expected_screen(const ReaderCase& c) {
    ScreenBytes screen{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = 0x20;
        screen[i + 1] = static_cast<std::uint8_t>(c.rest);
    }
    for (const Expected& e : c.cells)
        for (int n = 0; n < e.count; ++n) {
            const std::size_t i =
                2 * static_cast<std::size_t>((e.line - 1) * 80 + e.column - 1 + n);
            screen[i] = static_cast<std::uint8_t>(e.ch);
            screen[i + 1] = static_cast<std::uint8_t>(e.attr);
        }
    return screen;
}

// Compares cell by cell so that a failure names a place on the screen, and stops after five
// differences: one shifted line would otherwise report up to 80 of them.
void expect_same_screen(const ScreenBytes& actual, const ScreenBytes& expected,
                        const std::string& name) {
    int reported = 0;
    for (std::size_t i = 0; i < actual.size() && reported < 5; i += 2)
        if (actual[i] != expected[i] || actual[i + 1] != expected[i + 1]) {
            ++reported;
            ADD_FAILURE() << name << ": line " << i / 160 + 1 << ", column " << i / 2 % 80 + 1
                          << std::hex << ": " << int(actual[i]) << "/" << int(actual[i + 1])
                          << ", expected " << int(expected[i]) << "/" << int(expected[i + 1]);
        }
}

TEST(AnsiReader, DrawsEachSupportedSequence) {
    for (const ReaderCase& c : reader_cases) {
        const AnsiScreen drawn = read_ansi(bytes(c.art));
        expect_same_screen(drawn.screen, expected_screen(c), c.name);
        // A case can draw the right screen and still have skipped something; the count catches a
        // sequence that is passed over where it should have been carried out.
        EXPECT_EQ(drawn.unsupported, 0) << c.name;
    }
}

TEST(AnsiReader, ArtLongerThan25LinesKeepsItsFirst25) {
    std::string art;
    for (int line = 1; line <= 30; ++line) art += "L" + std::to_string(line) + "\r\n";
    const AnsiScreen drawn = read_ansi(bytes(art));
    for (int line = 1; line <= 25; ++line) {
        const std::string label = "L" + std::to_string(line);
        const std::size_t start = 2 * static_cast<std::size_t>((line - 1) * 80);
        std::string text;
        // Reads one cell past the label, so that L2 followed by a leftover digit is not taken for
        // L2.
        for (std::size_t i = 0; i < label.size() + 1; ++i)
            text += static_cast<char>(drawn.screen[start + 2 * i]);
        EXPECT_EQ(text, label + " ") << line;
    }
}

// The art is a C string and ends at its first zero byte, so a case that needs one cannot go into
// this table.
struct UnsupportedCase {
    const char* art;
    int count;
};

// An unsupported SGR parameter counts by itself, so ESC [3;4m is 2, while 38 or 48 with its
// arguments counts once. A sequence cut off by the end of the input counts too, even a lone ESC.
const UnsupportedCase unsupported_cases[] = {
    {"\x1b[?7h", 1},         {"\x1b[3;4m", 2},
    {"\x1b[38;5;100m", 1},   {"\x1b[48;2;1;2;3m", 1},
    {"\x1b[1:2m", 1},        {"\x1b[2 q", 1},
    {"\x1b(B", 1},           {"\x1b[3J", 1},
    {"\x1b[5s", 1},          {"\x1b[5~", 1},
    {"\x1b[12", 1},          {"\x1b", 1},
    {"\x1b[31mA\x1b[0m", 0}, {"\x1b[90m\x1b[?25l\x1bM", 3},
};

TEST(AnsiReader, CountsWhatItSkips) {
    // The art is printed through PrintToString on failure, which shows ESC as an escape instead of
    // sending it to the terminal.
    for (const UnsupportedCase& c : unsupported_cases)
        EXPECT_EQ(read_ansi(bytes(c.art)).unsupported, c.count)
            << ::testing::PrintToString(std::string(c.art));
}

// Each kind once: where its first one stands, what it looked like and how many came.
TEST(AnsiReader, NotesEachKindItSkipsOnceWithItsFirstOffset) {
    // The expected offsets are counted by hand from this string: ESC [?7h takes bytes 0 to 4, A is
    // byte 5, and ESC [4m starts at 6. Any change to the art moves the offsets after it.
    const std::string art = "\x1b[?7hA\x1b[4mB\x1b[1;4;38;5;100mC\x1b[4m\x1b(B"
                            "\x1b[?7h\x1b[12\rX\x1b\x01\x1b[3J";
    const AnsiScreen drawn = read_ansi(bytes(art));
    // For SGR the kind is the parameter, not the whole sequence: 4 is found in two different
    // sequences and still makes one entry, described by the first of them.
    struct Kind {
        std::string what;
        std::size_t offset;
        int count;
    };
    const std::vector<Kind> expected = {
        {"ESC [?7h", 0, 2},
        {"SGR 4 in ESC [4m", 6, 3}, // in ESC [1;4;...m and the second ESC [4m as well
        {"SGR 38 in ESC [1;4;38;5;100m", 11, 1},
        {"ESC (B", 31, 1},
        {"ESC [12 (unfinished)", 39, 1},
        {"ESC (unfinished)", 45, 1},
        {"ESC [3J", 47, 1},
    };
    // Asserted, not just expected, because the loop below indexes drawn.skipped by the size of the
    // expected list.
    ASSERT_EQ(drawn.skipped.size(), expected.size());
    int total = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(drawn.skipped[i].what, expected[i].what) << i;
        EXPECT_EQ(drawn.skipped[i].offset, expected[i].offset) << expected[i].what;
        EXPECT_EQ(drawn.skipped[i].count, expected[i].count) << expected[i].what;
        // An offset points at the ESC that opens the sequence, even when the skipped part is a
        // parameter further in, such as 38 in ESC [1;4;38;5;100m at byte 11.
        ASSERT_EQ(art.substr(drawn.skipped[i].offset, 1), "\x1b") << expected[i].what;
        total += drawn.skipped[i].count;
    }
    // The counts of the kinds sum to the total, here 2 + 3 + 1 + 1 + 1 + 1 + 1 = 10, so nothing is
    // counted without a note.
    EXPECT_EQ(total, drawn.unsupported);
}

TEST(AnsiReader, ALongSkippedSequenceIsShownCutShort) {
    const std::string art = "\x1b[?" + std::string(1000, '1') + "h";
    const AnsiScreen drawn = read_ansi(bytes(art));
    ASSERT_EQ(drawn.skipped.size(), 1u);
    // A thousand digits come down to a note of 39 characters, which keeps the program's message
    // for it on one short line whatever the art holds.
    EXPECT_EQ(drawn.skipped[0].what, "ESC [?" + std::string(30, '1') + "...");
}

TEST(AnsiReader, SkippedSequencesLeaveTheRestIntact) {
    // The extended colour's arguments are not taken for SGR parameters of their own (5 would
    // be blink, 1 bold); a broken sequence gives its byte back as text.
    const ReaderCase cases[] = {
        {"extended colour",
         "\x1b[38;5;1mA\x1b[38;2;5;5;5;1mB",
         {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x0F}}},
        {"broken csi", "\x1b[1\rA\x1b[31\xC9", {{1, 1, 'A', 0x07}, {1, 2, 0xC9, 0x07}}},
        {"esc and a control byte",
         "\x1b\x01"
         "B",
         {{1, 1, 0x01, 0x07}, {1, 2, 'B', 0x07}}},
    };
    // The unsupported count is left out here because these inputs do skip things. In the first
    // case 38;5 takes the 1 as its argument, so A stays 0x07; 38;2 takes three arguments, so the 1
    // after them is bold and B becomes 0x0F.
    for (const ReaderCase& c : cases)
        expect_same_screen(read_ansi(bytes(c.art)).screen, expected_screen(c), c.name);
}

// Whatever the bytes, only the screen is written: every character drawn came from the input.
TEST(AnsiReader, AnyInputDrawsOnlyItsOwnBytes) {
    // The seed is fixed and the engine's sequence is set by the C++ standard, so a failing round
    // comes up again on the next run.
    std::mt19937 random(7);
    // Mostly the bytes that sequences are made of, so that random art often forms real ones. The
    // space after \x1a ends that escape before the digits, and the zero byte is added apart from
    // the literal.
    const std::string alphabet = "\x1b[;0123456789ABCDHJKfmsu?:\r\n\x1a 78\xC9"s + '\0';
    for (int round = 0; round < 2000; ++round) {
        std::string art(static_cast<std::size_t>(random() % 400), ' ');
        // About two bytes in three come from the alphabet and the rest are arbitrary, which also
        // breaks sequences off in the middle.
        for (char& ch : art)
            ch = random() % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
        const AnsiScreen drawn = read_ansi(bytes(art));
        const std::set<char> present(art.begin(), art.end());
        // Steps over the attributes, which are computed and need not occur in the input. A blank
        // is allowed in any case, since untouched and erased cells hold 0x20.
        for (std::size_t i = 0; i < drawn.screen.size(); i += 2)
            ASSERT_TRUE(drawn.screen[i] == 0x20 ||
                        present.count(static_cast<char>(drawn.screen[i])))
                << i;
    }
}

// ---- export and round trip ----------------------------------------------------------------------

std::string read_whole(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, so a caller has to check for that.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The path is joined from two adjacent literals, so PELRIN_SOURCE_DIR has to be defined as a
// quoted string by the build.
const std::string example_art_path = PELRIN_SOURCE_DIR "/examples/host/title.ans";

TEST(ExampleTitle, DrawsTheBoxTheTitleAndTheBottomLine) {
    const std::string art = read_whole(example_art_path);
    // Without this a missing example would show up below as a screen of blanks, far from the
    // cause.
    ASSERT_FALSE(art.empty());
    const AnsiScreen drawn = read_ansi(bytes(art));
    EXPECT_EQ(drawn.unsupported, 0);
    // Takes line and column from 1 and gives character and attribute as ints, so they compare with
    // the hex constants and print as numbers on failure.
    auto at = [&](int line, int column) {
        const std::size_t i = 2 * static_cast<std::size_t>((line - 1) * 80 + column - 1);
        return std::pair<int, int>{drawn.screen[i], drawn.screen[i + 1]};
    };
    // The 80 characters of a line without their attributes, so text can be found in it whatever
    // its colours or indent.
    auto text = [&](int line) {
        std::string result;
        for (int column = 1; column <= 80; ++column)
            result += static_cast<char>(at(line, column).first);
        return result;
    };
    // The double-line box in bright cyan on blue, columns 11 to 70, lines 4 to 13.
    EXPECT_EQ(at(4, 11), (std::pair{0xC9, 0x1B}));
    // Top right, bottom left and bottom right follow, as the CP437 double-line corners; each must
    // have the box's own attribute, blue background 1 and bright cyan foreground Bh.
    EXPECT_EQ(at(4, 70), (std::pair{0xBB, 0x1B}));
    EXPECT_EQ(at(13, 11), (std::pair{0xC8, 0x1B}));
    EXPECT_EQ(at(13, 70), (std::pair{0xBC, 0x1B}));
    EXPECT_NE(text(6).find("pelrin"), std::string::npos);
    EXPECT_NE(text(9).find("nightly rotation of lordtxt.dat and lenemy.dat"), std::string::npos);
    EXPECT_NE(text(25).find("Press any key to configure"), std::string::npos);
    EXPECT_EQ(at(25, 80).first, 0xB1); // the last line runs to column 80
}

TEST(Export, MakeOfTheExportIsTheSameScreenForTheExample) {
    // The string from read_whole lives until the end of this statement, which is as long as the
    // view of it is used. Keeping the view in a variable would leave it dangling.
    const ScreenBytes screen = read_ansi(bytes(read_whole(example_art_path))).screen;
    const std::string exported = write_ansi(screen);
    const AnsiScreen again = read_ansi(bytes(exported));
    EXPECT_EQ(again.unsupported, 0);
    expect_same_screen(again.screen, screen, "example");
}

// Lines of three kinds, so that full lines, trailing blanks and empty lines after full ones
// all occur; characters avoid the four bytes an ANSI file cannot hold.
ScreenBytes random_screen(std::mt19937& random) {
    // Starts from blanks, so the cells past the used part of a line are plain 0x20 in 0x07.
    ScreenBytes screen = blank_screen();
    for (int line = 0; line < 25; ++line) {
        const auto kind = random() % 3;
        // Kind 0 fills the 80 columns, kind 1 fills 0 to 79 of them and kind 2 leaves the line
        // empty. The full line matters because the cursor has already wrapped after it, and a CR
        // LF there would add an empty line.
        const int used = kind == 0 ? 80 : kind == 1 ? int(random() % 80) : 0;
        for (int column = 0; column < used; ++column) {
            std::uint8_t ch;
            // Draws again until the byte is none of LF, CR, end of file and ESC, which the reader
            // acts on instead of drawing.
            do ch = static_cast<std::uint8_t>(random());
            while (ch == 0x0A || ch == 0x0D || ch == 0x1A || ch == 0x1B);
            const std::size_t i = 2 * static_cast<std::size_t>(line * 80 + column);
            // About a quarter of the characters become spaces while their attribute is still
            // random, which gives coloured blanks that the export may not drop as if they were
            // empty.
            screen[i] = random() % 4 ? ch : 0x20;
            screen[i + 1] = random() % 4 ? static_cast<std::uint8_t>(random()) : 0x07;
        }
    }
    return screen;
}

TEST(Export, MakeOfTheExportIsTheSameScreenForRandomScreens) {
    std::mt19937 random(4000);
    for (int round = 0; round < 200; ++round) {
        const ScreenBytes screen = random_screen(random);
        const std::string exported = write_ansi(screen);
        // The export carries no SAUCE record of its own. The seed is fixed, so this cannot fail by
        // chance through drawn letters that happen to spell the word.
        EXPECT_EQ(exported.find("SAUCE"), std::string::npos);
        const AnsiScreen again = read_ansi(bytes(exported));
        ASSERT_EQ(again.unsupported, 0);
        ASSERT_TRUE(again.screen == screen) << "round " << round;
    }
}

// A random screen whose art holds "SAUCE00" exactly where a SAUCE record starts, 128 bytes
// before the end: its last lines are letters in one colour, one byte of art each, so the art
// ends with the 124 cells from 1876 on and the closing reset (ESC [ 0 m).
ScreenBytes screen_with_sauce_tail(std::mt19937& random) {
    // The random lines above the tail stay, so the export still has colour changes and blanks to
    // deal with before it.
    ScreenBytes screen = random_screen(random);
    const std::uint8_t colour = static_cast<std::uint8_t>(random());
    const int tail_start = (25 - 2 - static_cast<int>(random() % 4)) * 80;
    for (int cell = tail_start; cell < 2000; ++cell) {
        // Letters, because a blank could be left out or drawn some other way, and the tail needs
        // exactly one byte of art for each cell.
        screen[2 * static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>('a' + random() % 26);
        screen[2 * static_cast<std::size_t>(cell) + 1] = colour;
    }
    for (int i = 0; i < 7; ++i)
        screen[2 * static_cast<std::size_t>(2000 - 124 + i)] =
            static_cast<std::uint8_t>("SAUCE00"[i]);
    return screen;
}

// make -> ans -> make keeps every image, among them images whose text ends as a SAUCE record
// begins (which the reader would otherwise cut off with their last lines).
TEST(Export, MakeAnsMakeKeepsEveryImage) {
    std::mt19937 random(128);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds plant the text and even rounds do not, 150 of each, both drawing from the
        // same generator.
        const bool planted = round % 2 == 1;
        const ScreenBytes screen = planted ? screen_with_sauce_tail(random) : random_screen(random);
        const std::string image = block_image_file(screen);
        const ParsedImage made = parse_block_image(bytes(image));
        ASSERT_TRUE(made.error.empty()) << made.error;
        // Goes through the parsed image and not straight from the screen, so the header and the
        // parser are part of the round trip.
        const std::string art = write_ansi(screen_of(made.image));
        const AnsiScreen again = read_ansi(bytes(art));
        ASSERT_EQ(again.unsupported, 0) << "round " << round;
        // Compares whole files, header included. ASSERT_TRUE on the comparison keeps a failure
        // from printing two images of 4007 bytes.
        ASSERT_TRUE(block_image_file(again.screen) == image)
            << "round " << round << (planted ? ", SAUCE00 128 bytes before the end" : "");
    }
}

TEST(Export, FindsTheCellsAnAnsiFileCannotHold) {
    ScreenBytes screen = blank_screen();
    EXPECT_FALSE(first_unwritable_cell(screen).has_value());
    for (const int ch : {0x0A, 0x0D, 0x1A, 0x1B}) {
        // A fresh copy for each byte, so that the cell found is due to this byte alone.
        ScreenBytes with = screen;
        with[2 * 123] = static_cast<std::uint8_t>(ch);
        with[2 * 124 + 1] = 0x1B; // an attribute of 1Bh is fine
        // The result is a cell number from 0, not a byte offset: the character lies at byte 246,
        // and 123 is expected.
        EXPECT_EQ(first_unwritable_cell(with), 123);
    }
}

// ---- block-image files -------------------------------------------------------------------------

const std::string full_header = "\xFD\x00\xB8\x00\x00\xA0\x0F"s;

TEST(BlockImageFile, HoldsTheHeaderAndTheCells) {
    ScreenBytes screen = blank_screen();
    screen[0] = 'H';
    screen[1] = 0x1E;
    const std::string file = block_image_file(screen);
    // 7 bytes of header and 80 x 25 cells of 2 bytes. The header's last two bytes, A0h 0Fh, are
    // that same 4000 as a little-endian length.
    ASSERT_EQ(file.size(), 4007u);
    EXPECT_EQ(file.substr(0, 7), full_header);
    // The first cell as set above and then an untouched one, a space in 0x07. The space also ends
    // the hex escape before it.
    EXPECT_EQ(file.substr(7, 4), "H\x1E \x07");
}

TEST(BlockImageFile, ShortFilesAreNoImages) {
    // Too short for the header in the first case; in the second the header is whole and announces
    // 4000 bytes, of which 2 are there.
    EXPECT_FALSE(parse_block_image(bytes("\xFD\x00\xB8"s)).error.empty());
    EXPECT_FALSE(parse_block_image(bytes(full_header + "ab")).error.empty());
    // A length of zero is valid and gives an image without data. The first byte is 00h here, so
    // the parser does not ask for the FDh marker; the program's ans does, as the unmarked.bsv case
    // below shows.
    const ParsedImage empty = parse_block_image(bytes("\x00\x00\xB8\x02\x00\x00\x00"s));
    EXPECT_TRUE(empty.error.empty());
    EXPECT_TRUE(empty.image.data.empty());
}

TEST(BlockImageFile, ScreenOfAPartialImageIsBlankElsewhere) {
    // Two bytes for cell 2 only, and bytes after the data that are never read.
    const ParsedImage parsed = parse_block_image(bytes("\xFD\x00\xB8\x02\x00\x02\x00Q\x4Fzz"s));
    ASSERT_TRUE(parsed.error.empty());
    const ScreenBytes screen = screen_of(parsed.image);
    ScreenBytes expected = blank_screen();
    expected[2] = 'Q';
    expected[3] = 0x4F;
    EXPECT_TRUE(screen == expected);
}

// ---- the program --------------------------------------------------------------------------------

// Standard output and standard error together, as the program wrote them.
test::RunResult peltitle(const std::vector<std::string>& arguments, const ScratchDir& dir) {
    // The program's path comes first, as argv[0]; the tests pass just the words after it.
    std::vector<std::string> argv{PELTITLE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::RunOptions options;
    // The program runs inside the scratch directory, so tests can give bare file names and find
    // the same names in its messages.
    options.directory = dir.path();
    return run_program(argv, options);
}

TEST(PeltitleProgram, MakeWritesTheScreenTheArtDraws) {
    ScratchDir dir;
    dir.write("art.ans", "\x1b[1;33;44mHi\x1b[0m\r\n\x1b[5;31mX");
    const test::RunResult run = peltitle({"make", "art.ans", "out.bsv"}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    const std::optional<std::string> file = dir.read("out.bsv");
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), 4007u);
    EXPECT_EQ(file->substr(0, 7), full_header);
    // Bold 33 on 44 is 6 + 8 on blue, 0x1E, for both letters; the cell after them is a plain blank
    // because of the reset.
    EXPECT_EQ(file->substr(7, 6), "H\x1Ei\x1E \x07");
    EXPECT_EQ(file->substr(7 + 160, 4), "X\x84 \x07");
    for (std::size_t i = 7 + 164; i < file->size(); i += 2)
        ASSERT_EQ(file->substr(i, 2), " \x07") << i;
}

TEST(PeltitleProgram, MakeReportsTheUnsupportedCount) {
    ScratchDir dir;
    dir.write("art.ans", "\x1b[?7hA\x1b[4mB");
    const test::RunResult run = peltitle({"make", "art.ans", "out.bsv"}, dir);
    // Skipped sequences are reported but are no failure; the image is still written.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "peltitle: art.ans: byte 0: skipped ESC [?7h\n"
                          "peltitle: art.ans: byte 6: skipped SGR 4 in ESC [4m\n"
                          "peltitle: art.ans: 2 unsupported sequences skipped\n");
    EXPECT_TRUE(dir.exists("out.bsv"));
}

TEST(PeltitleProgram, MakeCountsRepeatsAndListsOnlyTheFirstKinds) {
    ScratchDir dir;
    std::string art = "\x1b[4mA\x1b[4m\x1b[4m";
    // Thirty different numbers make thirty kinds. With SGR 4, which comes three times, that is 31
    // kinds and 33 skipped sequences.
    for (int n = 0; n < 30; ++n) art += "\x1b[?" + std::to_string(n) + "h";
    dir.write("art.ans", art);
    const test::RunResult run = peltitle({"make", "art.ans", "out.bsv"}, dir);
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 tests only whether the output starts with this text. The first ESC
    // [?0h is at byte 13 because 4 + 1 + 4 + 4 bytes stand before it.
    EXPECT_EQ(run.output.rfind("peltitle: art.ans: byte 0: skipped SGR 4 in ESC [4m, and 2 more "
                               "like it\npeltitle: art.ans: byte 13: skipped ESC [?0h\n",
                               0),
              0u)
        << run.output;
    // 31 kinds: 20 are listed.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 22) << run.output;
    EXPECT_NE(run.output.find("peltitle: art.ans: 11 more kinds skipped, not listed\n"
                              "peltitle: art.ans: 33 unsupported sequences skipped\n"),
              std::string::npos)
        << run.output;
}

std::string lines_of_text(int count) {
    std::string art;
    // The last line has its line end as well, so the cursor is left at the start of line count +
    // 1.
    for (int line = 1; line <= count; ++line) art += "L" + std::to_string(line) + "\r\n";
    return art;
}

// Text below line 25 is lost: make says where the first of it stands in the art and on the
// screen, and still writes the 25 lines (status 0). Blanks on black below are no loss.
TEST(PeltitleProgram, MakeWarnsOfTheFirstLineItCuts) {
    const struct {
        const char* name;
        std::string art;
        const char* warning; // empty: none
    } cases[] = {
        {"30 lines", lines_of_text(30),
         "peltitle: art.ans: line 26 is cut: it falls on screen line 26, below the 25 the "
         "screen has; it and what follows are left out\n"},
        {"a long line wraps past line 25", lines_of_text(23) + std::string(200, 'W') + "\r\nX",
         "peltitle: art.ans: line 24 is cut: it falls on screen line 26, below the 25 the "
         "screen has; it and what follows are left out\n"},
        {"a line at 10000", "\x1b[10000;1HZ",
         "peltitle: art.ans: line 1 is cut: it falls on screen line 10000, below the 25 the "
         "screen has; it and what follows are left out\n"},
        {"25 lines and their last line end", lines_of_text(25), ""},
        {"blank lines below", lines_of_text(25) + "   \r\n\r\n  ", ""},
        {"a coloured blank below", lines_of_text(25) + "\x1b[44m ",
         "peltitle: art.ans: line 26 is cut: it falls on screen line 26, below the 25 the "
         "screen has; it and what follows are left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("art.ans", c.art);
        const test::RunResult run = peltitle({"make", "art.ans", "out.bsv"}, dir);
        EXPECT_EQ(run.status, 0);
        // Compared in full, so the cases with an empty warning also prove that the program prints
        // nothing else.
        EXPECT_EQ(run.output, c.warning);
        EXPECT_TRUE(dir.exists("out.bsv"));
    }
}

TEST(PeltitleProgram, AnsThenMakeGivesTheSameFile) {
    ScratchDir dir;
    std::mt19937 random(25);
    // random_screen leaves out the four bytes that ans refuses, so the export cannot fail on its
    // input.
    const std::string image = block_image_file(random_screen(random));
    dir.write("in.bsv", image);
    const test::RunResult exported = peltitle({"ans", "in.bsv"}, dir);
    // The output also holds standard error, so it is taken as art only after the status shows that
    // the export worked.
    ASSERT_EQ(exported.status, 0) << exported.output;
    dir.write("out.ans", exported.output);
    ASSERT_EQ(peltitle({"make", "out.ans", "out.bsv"}, dir).status, 0);
    // read gives an optional; a file that was not written compares unequal, so it fails the test
    // too.
    EXPECT_TRUE(dir.read("out.bsv") == image);
}

TEST(PeltitleProgram, ErrorsNameTheFileAndTheReason) {
    ScratchDir dir;
    dir.write("short.bsv", "\xFD\x00\xB8"s);
    dir.write("truncated.bsv", full_header + "ab");
    dir.write("lf.bsv", block_image_file([] {
                  ScreenBytes screen = blank_screen();
                  screen[2 * 81] = 0x0A;
                  return screen;
              }()));
    dir.write("art.ans", "A");
    // Longer than the 7 bytes of a header, so its size alone does not rule it out and the message
    // can name its first byte.
    dir.write("colours.ans", "\x1b[0;1;33mHello\x1b[0m\r\n");
    // A block image of other memory than the text screen, and one without its marker.
    dir.write("graphics.bsv", "\xFD\x00\xA0\x00\x00\x02\x00ab"s);
    // It announces 16 bytes and holds 2, so it is cut short as well; the message is still about
    // the marker.
    dir.write("unmarked.bsv", "\x00\x00\xB8\x00\x00\x10\x00ab"s);
    std::filesystem::create_directory(dir / "sub");
    struct Case {
        std::vector<std::string> arguments;
        // Only the start is compared, since for a missing file or a directory the rest is a reason
        // not spelled out here.
        std::string message_start;
    };
    const Case cases[] = {
        {{"make", "missing.ans", "out.bsv"}, "peltitle: missing.ans: "},
        {{"make", "sub", "out.bsv"}, "peltitle: sub: "},
        {{"make", "art.ans", "nowhere/out.bsv"}, "peltitle: nowhere/out.bsv: "},
        {{"ans", "missing.bsv"}, "peltitle: missing.bsv: "},
        {{"ans", "short.bsv"},
         "peltitle: short.bsv: not a title image: 3 bytes, fewer than the 7 of a title "
         "image's header"},
        {{"ans", "truncated.bsv"}, "peltitle: truncated.bsv: truncated"},
        {{"ans", "lf.bsv"}, "peltitle: lf.bsv: line 2, column 2 holds byte 0Ah"},
        {{"ans", "colours.ans"},
         "peltitle: colours.ans: not a title image: it starts with byte 1Bh, a title image "
         "with FDh; peltitle make turns ANSI art into one"},
        {{"ans", "graphics.bsv"},
         "peltitle: graphics.bsv: not a title image: it holds memory at A000:0000, not the "
         "text screen at B800:0000"},
        {{"ans", "unmarked.bsv"},
         "peltitle: unmarked.bsv: not a title image: it starts with "
         "byte 00h"},
        {{"show", "short.bsv"}, "peltitle: short.bsv: not a title image"},
        {{"show", "art.ans"}, "peltitle: art.ans: not a title image"},
        {{"show", "colours.ans"},
         "peltitle: colours.ans: not a title image: it starts with "
         "byte 1Bh"},
    };
    for (const Case& c : cases) {
        const test::RunResult run = peltitle(c.arguments, dir);
        EXPECT_EQ(run.status, 1) << c.message_start;
        EXPECT_EQ(run.output.rfind(c.message_start, 0), 0u) << run.output;
        // One line for one error: a second message or a usage text after it would fail here.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    // None of the failed make runs may leave an output behind, not even an empty one.
    EXPECT_FALSE(dir.exists("out.bsv"));
}

// A sysop writes a title into the door's directory as root: what the door's user planted there
// is neither written through (another user's link) nor waited on (a FIFO), and what it names
// keeps its bytes.
TEST(PeltitleProgram, PlantedNamesAreNeitherWrittenThroughNorWaitedOn) {
    ScratchDir dir;
    dir.write("art.ans", "A");
    dir.write("victim", "root's own file");
    // Opening a FIFO normally blocks until the other end is opened. Nobody opens it here, so a
    // program that did so plainly would hang.
    mkfifo((dir / "fifo.bsv").c_str(), 0644);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"make", "art.ans", "fifo.bsv"}, "peltitle: fifo.bsv: "},
        {{"ans", "fifo.bsv"}, "peltitle: fifo.bsv: a FIFO; it is not opened"},
    };
    // Giving a link to another user takes root, so these two cases are added only then; other
    // users run the FIFO cases alone.
    if (geteuid() == 0) {
        std::filesystem::create_symlink(dir / "victim", dir / "pelrin.bsv");
        // lchown changes the owner of the link itself; chown would follow it and change victim
        // instead.
        ASSERT_EQ(
            lchown((dir / "pelrin.bsv").c_str(), test::unprivileged_user, test::unprivileged_user),
            0);
        cases.push_back({{"make", "art.ans", "pelrin.bsv"},
                         "peltitle: pelrin.bsv: another user's symbolic link; it is not followed"});
        cases.push_back({{"png", "art.ans", "pelrin.bsv"},
                         "peltitle: pelrin.bsv: another user's symbolic link; it is not followed"});
    }
    for (const Case& c : cases) {
        const test::RunResult run = peltitle(c.arguments, dir);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.output.rfind(c.message, 0), 0u) << run.output;
    }
    // The status alone would not show a program that wrote through the link first and complained
    // afterwards.
    EXPECT_EQ(dir.read("victim"), "root's own file");
}

// What no title can be is not read to its end: a device or a file without end is refused with
// one line once it holds more than a title image (65542 bytes) or ANSI art (1 MiB) may.
TEST(PeltitleProgram, InputsLargerThanATitleAreRefused) {
    ScratchDir dir;
    const std::string header = "\xFD\x00\xB8\x00\x00\xA0\x0F"s;
    // 7 bytes of header and the most a 16-bit length can announce, 65535, make 65542. The header
    // announces 4000, so the x bytes are filler, and the 07h cells hold none of the characters ans
    // refuses.
    dir.write("largest.bsv", header + std::string(4000, '\x07') + std::string(65535 - 4000, 'x'));
    // One byte over the limit, as larger.ans is below; together with the largest files they fix
    // the limits from both sides.
    dir.write("larger.bsv", header + std::string(4000, '\x07') + std::string(65536 - 4000, 'x'));
    dir.write("largest.ans", std::string(1 << 20, 'A'));
    dir.write("larger.ans", std::string((1 << 20) + 1, 'A'));
    const std::string image = "larger than the 65542 bytes a title image can be; it is not read\n";
    const std::string art = "larger than the 1048576 bytes (1 MiB) of ANSI art peltitle reads; "
                            "it is not read\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string output; // empty: it is read
    };
    // The order matters at the end: the last case writes over largest.bsv, which the case before
    // it still reads as input.
    const Case cases[] = {
        {{"make", "/dev/zero", "z.bsv"}, "peltitle: /dev/zero: " + art},
        {{"png", "/dev/zero", "z.png"}, "peltitle: /dev/zero: " + art},
        {{"ans", "/dev/zero"}, "peltitle: /dev/zero: " + image},
        {{"show", "/dev/zero"}, "peltitle: /dev/zero: " + image},
        {{"ans", "larger.bsv"}, "peltitle: larger.bsv: " + image},
        {{"png", "larger.bsv", "z.png"}, "peltitle: larger.bsv: " + image},
        {{"make", "larger.ans", "z.bsv"}, "peltitle: larger.ans: " + art},
        {{"ans", "largest.bsv"}, ""},
        {{"make", "largest.ans", "largest.bsv"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        test::RunOptions options;
        options.directory = dir.path();
        // /dev/zero never ends, so a program that read on would otherwise hold up the test run.
        options.time_limit = std::chrono::seconds(20);
        options.own_peak_memory = true;
        const test::RunResult run = run_program(
            [&] {
                std::vector<std::string> argv{PELTITLE_PATH};
                argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
                return argv;
            }(),
            options);
        if (c.output.empty()) {
            EXPECT_EQ(run.status, 0);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, c.output);
        }
        // Makes sure a figure was measured at all; a zero would pass the upper bound without
        // meaning anything.
        EXPECT_GT(run.max_resident_kib, 0);
        // 64 MiB, wide room for a program that stops at its limit.
        EXPECT_LT(run.max_resident_kib, 64 * 1024);
    }
    EXPECT_FALSE(dir.exists("z.bsv"));
    EXPECT_FALSE(dir.exists("z.png"));
}

// A file is never made from itself: by the same name, another spelling of it or a hard link,
// the output is refused before anything is written, and the source keeps its bytes.
TEST(PeltitleProgram, AnOutputThatIsItsSourceIsRefused) {
    ScratchDir dir;
    const std::string art = "\x1b[1;33mTitle\r\n";
    const std::string image = block_image_file(blank_screen());
    dir.write("art.ans", art);
    dir.write("t.bsv", image);
    // A hard link is another name for the same file, so comparing paths, even tidied ones, would
    // not find it out.
    ASSERT_EQ(link((dir / "art.ans").c_str(), (dir / "twin.ans").c_str()), 0);
    ASSERT_EQ(link((dir / "t.bsv").c_str(), (dir / "twin.bsv").c_str()), 0);
    const std::string refusal = ": is the file it is made from; it is not written over\n";
    // png is tried with both kinds of source, an image and art, since it accepts either.
    const std::vector<std::vector<std::string>> cases = {
        {"make", "art.ans", "art.ans"},  {"make", "art.ans", "./art.ans"},
        {"make", "art.ans", "twin.ans"}, {"png", "t.bsv", "t.bsv"},
        {"png", "t.bsv", "./t.bsv"},     {"png", "art.ans", "twin.ans"},
    };
    for (const auto& arguments : cases) {
        const test::RunResult run = peltitle(arguments, dir);
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(arguments);
        // arguments[2] is the output as it was typed, so ./art.ans is named with its ./ in the
        // message.
        EXPECT_EQ(run.output, "peltitle: " + arguments[2] + refusal);
    }
    // Checked after the whole list, because one wrong write in any case would change the shared
    // source, also through its twin.
    EXPECT_EQ(dir.read("art.ans"), art);
    EXPECT_EQ(dir.read("t.bsv"), image);
}

TEST(PeltitleProgram, ShowWithoutATerminalSaysSo) {
    ScratchDir dir;
    // A valid image, so the missing terminal is the one reason left for the refusal.
    dir.write("ok.bsv", block_image_file(blank_screen()));
    const test::RunResult run = peltitle({"show", "ok.bsv"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "peltitle: ok.bsv: no terminal to show it on\n");
}

TEST(PeltitleProgram, UsageHelpAndVersion) {
    ScratchDir dir;
    struct Wrong {
        std::vector<std::string> arguments;
        // Too few arguments give just the usage; a word too many, or one that is no verb or
        // option, is named on a line before it.
        std::string unexpected; // empty: the usage alone
    };
    const Wrong wrong[] = {
        {{}, ""},
        {{"make", "a"}, ""},
        {{"show"}, ""},
        {{"ans", "a", "b"}, "b"},
        {{"frob", "a"}, "frob"},
        {{"-x"}, "-x"},
        {{"make", "-", "b"}, "-"},
        {{"show", "--", "a"}, "--"},
    };
    for (const Wrong& c : wrong) {
        const test::RunResult run = peltitle(c.arguments, dir);
        // Status 2 marks a wrong command line, apart from the 1 that the tests above expect for
        // files that cannot be used.
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.arguments);
        const std::string first =
            c.unexpected.empty() ? "" : "peltitle: unexpected argument '" + c.unexpected + "'\n";
        EXPECT_EQ(run.output.rfind(first + "usage: peltitle", 0), 0u) << run.output;
    }
    for (const std::string help : {"-h", "--help"}) {
        const test::RunResult run = peltitle({help}, dir);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.output.rfind("usage: peltitle make ART.ans OUT.bsv\n", 0), 0u) << help;
    }
    for (const std::string version : {"-V", "--version"}) {
        // The version option is taken after a verb too, and show then does not ask for its file.
        const test::RunResult run = peltitle({"show", version}, dir);
        EXPECT_EQ(run.status, 0) << version;
        EXPECT_EQ(run.output, "peltitle " PELRIN_VERSION "\n") << version;
    }
}

} // namespace
} // namespace pelrin
