// The settings file pelrin.dat: the record line the tool writes, the reader's field rules, and
// both ends on real files.
#include "common/settings.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/runtime.h"

namespace pelrin {
namespace {

using namespace std::string_view_literals;

constexpr Failure none = Failure::none;
constexpr Failure past_end = Failure::input_past_end;

struct ReadCase {
    const char* name;
    std::string_view bytes;
    SettingsRecord record; // the values as far as the fields were read
    Failure failure;
};

void expect_reading(const ReadCase& c) {
    const SettingsReading reading = parse_settings(c.bytes);
    EXPECT_EQ(reading.failure, c.failure) << c.name;
    EXPECT_EQ(reading.record.sysop_name, c.record.sysop_name) << c.name;
    EXPECT_EQ(reading.record.bbs_name, c.record.bbs_name) << c.name;
    EXPECT_EQ(reading.record.text_file_count, c.record.text_file_count) << c.name;
    EXPECT_EQ(reading.record.enemy_file_count, c.record.enemy_file_count) << c.name;
}

// "Op Name","Night Owl",5,12 CR LF
constexpr std::string_view example_28 =
    "\x22\x4F\x70\x20\x4E\x61\x6D\x65\x22\x2C\x22\x4E\x69\x67\x68\x74\x20\x4F\x77\x6C\x22\x2C\x35"
    "\x2C\x31\x32\x0D\x0A"sv;
constexpr std::string_view example_11 = "\x22\x22\x2C\x22\x22\x2C\x30\x2C\x30\x0D\x0A"sv;

TEST(ParseSettings, RecordsAndTheirEnds) {
    const ReadCase cases[] = {
        {"the 28-byte example", example_28, {"Op Name", "Night Owl", 5, 12}, none},
        {"the 11-byte example", example_11, {"", "", 0, 0}, none},
        {"empty file", ""sv, {"", "", 0, 0}, none},
        {"starts with 1Ah", "\x1A\"A\",\"B\",5,12\r\n"sv, {"", "", 0, 0}, none},
        {"no final line end",
         "\"Op Name\",\"Night Owl\",5,12"sv,
         {"Op Name", "Night Owl", 5, 12},
         none},
        {"followed by 1Ah",
         "\"Op Name\",\"Night Owl\",5,12\r\n\x1A\"X\",\"Y\",1,2\r\n"sv,
         {"Op Name", "Night Owl", 5, 12},
         none},
        {"two records", "\"A\",\"B\",1,2\r\n\"C\",\"D\",3,4\r\n"sv, {"C", "D", 3, 4}, none},
        {"two records on one line",
         "\"A\",\"B\",1,2,\"C\",\"D\",3,4\r\n"sv,
         {"C", "D", 3, 4},
         none},
        {"four fields on four lines", "\"A\"\r\n\"B\"\r\n5\r\n12\r\n"sv, {"A", "B", 5, 12}, none},
        {"carriage returns alone", "A\rB\r5\r12\r"sv, {"A", "B", 5, 12}, none},
        {"line feed alone, last line", "\"A\",\"B\",5,12\n"sv, {"A", "B", 5, 12}, none},
        // The last count runs on into the next line: 12 LF "C" is the count 12, then D, 6
        // and 7 fill SysOp name, BBS name and the first count; the second count has no data.
        {"line feeds alone, two lines",
         "\"A\",\"B\",5,12\n\"C\",\"D\",6,7\n"sv,
         {"D", "6", 7, 12},
         past_end},
        // The empty line is an empty SysOp name; the BBS name finds no data.
        {"trailing empty line",
         "\"Op Name\",\"Night Owl\",5,12\r\n\r\n"sv,
         {"", "Night Owl", 5, 12},
         past_end},
        {"record followed by blanks",
         "\"Op Name\",\"Night Owl\",5,12\r\n   "sv,
         {"Op Name", "Night Owl", 5, 12},
         past_end},
        {"record cut short", "\"A\",\"B\",5"sv, {"A", "B", 5, 0}, past_end},
        // 22 41 22 42 22 2C 22 43 22 2C 35 2C 31 32 0D 0A: A; B"; the count "C" reads 0; 5;
        // then 12 is the next record's SysOp name and the BBS name finds no data.
        {"double quote in a name",
         "\x22\x41\x22\x42\x22\x2C\x22\x43\x22\x2C\x35\x2C\x31\x32\x0D\x0A"sv,
         {"12", "B\"", 0, 5},
         past_end},
        {"1Ah inside a quoted name",
         "\"Op\x1AName\",\"Night Owl\",5,12\r\n"sv,
         {"Op", "", 0, 0},
         past_end},
        {"1Ah inside a count",
         "\"A\",\"B\",5,1\x1A"
         "2\r\n"sv,
         {"A", "B", 5, 1},
         none},
        {"counts in quotes", "\"A\",\"B\",\"5\",\"12\"\r\n"sv, {"A", "B", 0, 0}, none},
        {"00h bytes dropped",
         "\"O\0p\",\0\"N\0ight\"\0,\x00"
         "5\0,1\x00"
         "2\0\r\n"sv,
         {"Op", "Night", 5, 12},
         none},
    };
    for (const ReadCase& c : cases) {
        expect_reading(c);
    }
}

TEST(ParseSettings, TextFields) {
    const ReadCase cases[] = {
        {"quoted name with commas",
         "\"Smith, J.\",\"A, B, C\",5,12\r\n"sv,
         {"Smith, J.", "A, B, C", 5, 12},
         none},
        {"quoted name with a line break",
         "\"Op\r\nName\",\"B\",5,12\r\n"sv,
         {"Op\r\nName", "B", 5, 12},
         none},
        {"blanks around quoted fields",
         "  \"A\"  ,  \"B\"  ,  5  ,  12  \r\n"sv,
         {"A", "B", 5, 12},
         none},
        {"quoted name without closing quote",
         "\"A\",\"B\",5,12\r\n\"Open"sv,
         {"Open", "B", 5, 12},
         past_end},
        {"unquoted, trimmed",
         "  \tOp Name  ,Night Owl\t ,5,12\r\n"sv,
         {"Op Name", "Night Owl\t", 5, 12},
         none},
        {"unquoted, quote after a tab", "\t\"Op\" x,B,5,12\r\n"sv, {"Op", "B", 5, 12}, none},
        {"unquoted, quote never closed", "\t\"Op x,B,5,12\r\n"sv, {"Op x", "B", 5, 12}, none},
        {"unquoted, inner quotes stay", "O\"p\",B,5,12\r\n"sv, {"O\"p\"", "B", 5, 12}, none},
        {"unquoted, line feeds dropped", "Op\n\rNa\nme,B,5,12\r\n"sv, {"OpName", "B", 5, 12}, none},
        {"unquoted, blanks only", "   \t  ,B,5,12\r\n"sv, {"", "B", 5, 12}, none},
        {"unquoted, comma then line end", "A,\r\n5,12\r\n"sv, {"A", "", 5, 12}, none},
    };
    for (const ReadCase& c : cases) {
        expect_reading(c);
    }
}

TEST(ParseSettings, NumberFields) {
    const ReadCase cases[] = {
        {"2.5 and 1E2", "\"A\",\"B\",2.5,1E2\r\n"sv, {"A", "B", 2, 100}, none},
        {"ten million", "\"A\",\"B\",1E+07,5\r\n"sv, {"A", "B", 0, 0}, Failure::overflow},
        {"40000", "\"A\",\"B\",5,40000\r\n"sv, {"A", "B", 5, 0}, Failure::overflow},
        {"type mismatch", "\"A\",\"B\",2.5%,5\r\n"sv, {"A", "B", 0, 0}, Failure::type_mismatch},
        {"radix form", "\"A\",\"B\",&H10,&HFFFF\r\n"sv, {"A", "B", 16, -1}, none},
        {"empty counts", "\"A\",\"B\",,\r\n"sv, {"A", "B", 0, 0}, none},
        {"text after the number ignored", "\"A\",\"B\",5x9,12abc\r\n"sv, {"A", "B", 5, 12}, none},
        {"blank before the comma", "\"A\",\"B\",5 ,12\r\n"sv, {"A", "B", 5, 12}, none},
        // A blank ends a number field: 1, then 2 is the next field.
        {"blank inside a count", "\"A\",\"B\",1 2,3\r\n"sv, {"3", "B", 1, 2}, past_end},
        // A tab does not; the number reading passes over it.
        {"tab inside a count", "\"A\",\"B\",1\t2,3\r\n"sv, {"A", "B", 12, 3}, none},
        {"line feed inside a count", "\"A\",\"B\",1\n2,3\r\n"sv, {"A", "B", 12, 3}, none},
        {"line feed and carriage return inside a count",
         "\"A\",\"B\",1\n\r2,3\r\n"sv,
         {"A", "B", 12, 3},
         none},
        {"carriage return ends a count", "\"A\",\"B\",1\r2,3\r\n"sv, {"3", "B", 1, 2}, past_end},
        {"quote in a count", "\"A\",\"B\",5\"7\",8\r\n"sv, {"A", "B", 5, 8}, none},
    };
    for (const ReadCase& c : cases) {
        expect_reading(c);
    }
}

TEST(SettingsRecordLine, MatchesTheByteLayout) {
    EXPECT_EQ(settings_record_line("Op Name", "Night Owl", 5.0f, 12.0f), example_28);
    EXPECT_EQ(settings_record_line("", "", 0.0f, 0.0f), example_11);
    EXPECT_EQ(settings_record_line("A\"B", "C", 5.0f, 12.0f),
              "\x22\x41\x22\x42\x22\x2C\x22\x43\x22\x2C\x35\x2C\x31\x32\x0D\x0A"sv);
    EXPECT_EQ(settings_record_line("a", "b", 1e7f, -0.5f), "\"a\",\"b\",1E+07,-.5\r\n");
}

TEST(SettingsRecordLine, ReadsBackThroughTheReader) {
    struct Case {
        std::string sysop;
        std::string bbs;
        float text_count;
        float enemy_count;
        std::int16_t text_read;
        std::int16_t enemy_read;
        Failure failure;
    };
    const Case cases[] = {
        {"Op Name", "Night Owl", 5.0f, 12.0f, 5, 12, none},
        {"Smith, J.", "  The BBS \t", 2.5f, 100.0f, 2, 100, none},
        {"", "", 0.0f, 32767.0f, 0, 32767, none},
        {"x", "y", -3.0f, 3.5f, -3, 4, none},
        {"x", "y", 0.5f, 1.5f, 0, 2, none},
        {"\xB0\xB1\xDB", "\x01\x7F\xFF", 1.0f, 2.0f, 1, 2, none},
        {"x", "y", 1e7f, 5.0f, 0, 0, Failure::overflow},
    };
    for (const Case& c : cases) {
        const SettingsReading reading =
            parse_settings(settings_record_line(c.sysop, c.bbs, c.text_count, c.enemy_count));
        EXPECT_EQ(reading.failure, c.failure) << c.sysop;
        EXPECT_EQ(reading.record.sysop_name, c.sysop);
        EXPECT_EQ(reading.record.bbs_name, c.bbs);
        if (c.failure == none) {
            EXPECT_EQ(reading.record.text_file_count, c.text_read) << c.sysop;
            EXPECT_EQ(reading.record.enemy_file_count, c.enemy_read) << c.sysop;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// On real files, in a directory of their own.

class SettingsFile : public test::InScratchDirectory {
  protected:
    const std::filesystem::path& directory_ = scratch_.path();
};

void expect_record(const SettingsRecord& record, const SettingsRecord& expected) {
    EXPECT_EQ(record.sysop_name, expected.sysop_name);
    EXPECT_EQ(record.bbs_name, expected.bbs_name);
    EXPECT_EQ(record.text_file_count, expected.text_file_count);
    EXPECT_EQ(record.enemy_file_count, expected.enemy_file_count);
}

// read_settings gives the counts and never keeps the names; the names the same bytes hold are
// what parse_settings reads from them.
void expect_file_record(const SettingsRecord& expected, const std::string& file = "pelrin.dat") {
    expect_record(read_settings(), {"", "", expected.text_file_count, expected.enemy_file_count});
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    expect_record(parse_settings(bytes).record, expected);
}

// The report goes to standard output; the exit status tells the failure.
int code(Failure failure) { return static_cast<int>(failure); }

// Standard input away from the terminal, so that a report ends without the key prompt when
// the tests run on a terminal.
void without_key_prompt() { ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr); }

TEST_F(SettingsFile, ReadsTheLastRecord) {
    write_file("pelrin.dat", "\"A\",\"B\",1,2\r\n\"Op Name\",\"Night Owl\",5,12\r\n");
    expect_file_record({"Op Name", "Night Owl", 5, 12});
}

TEST_F(SettingsFile, FindsTheNameWithoutRegardToCase) {
    write_file("PELRIN.DAT", example_28);
    expect_file_record({"Op Name", "Night Owl", 5, 12}, "PELRIN.DAT");
}

TEST_F(SettingsFile, EmptyFileGivesTheStartValues) {
    write_file("pelrin.dat", "");
    expect_record(read_settings(), {"", "", 0, 0});
}

// Block edges must not matter: a CR LF pair, a 1Ah and a record split across 4096-byte blocks,
// and a file far longer than a block.
TEST_F(SettingsFile, ReadsAcrossBlockEdges) {
    const std::string line = "\"A\",\"B\",1,2\r\n";
    for (const std::size_t cut : {4095u, 4096u, 8191u}) {
        // Pad with a quoted SysOp name so that the record's last CR stands at offset `cut`.
        const std::string tail = "\",\"Night Owl\",5,12";
        const std::string name(cut - 1 - tail.size(), 'x');
        const std::string bytes = "\"" + name + tail + "\r\n";
        ASSERT_EQ(bytes[cut], '\r');
        write_file("pelrin.dat", bytes);
        expect_file_record({name, "Night Owl", 5, 12});
        write_file("pelrin.dat", bytes.substr(0, cut) + "\x1A" + line);
        expect_file_record({name, "Night Owl", 5, 12});
    }
    std::string many;
    for (int i = 0; i < 50000; ++i) many += line;
    many += "\"Last\",\"One\",7,8\r\n";
    write_file("pelrin.dat", many);
    expect_file_record({"Last", "One", 7, 8});
}

TEST_F(SettingsFile, ReaderFailuresEndTheProgram) {
    EXPECT_EXIT((without_key_prompt(), read_settings()),
                ::testing::ExitedWithCode(code(Failure::file_not_found)), "");
    write_file("pelrin.dat", "\"Op Name\",\"Night Owl\",5,12\r\n\r\n");
    EXPECT_EXIT((without_key_prompt(), read_settings()),
                ::testing::ExitedWithCode(code(Failure::input_past_end)), "");
    write_file("pelrin.dat", "\"a\",\"b\",1E+07,5\r\n");
    EXPECT_EXIT((without_key_prompt(), read_settings()),
                ::testing::ExitedWithCode(code(Failure::overflow)), "");
    write_file("pelrin.dat", "\"a\",\"b\",5%,2.5%\r\n");
    EXPECT_EXIT((without_key_prompt(), read_settings()),
                ::testing::ExitedWithCode(code(Failure::type_mismatch)), "");
    std::filesystem::remove("pelrin.dat");
    std::filesystem::create_directory("pelrin.dat");
    EXPECT_EXIT((without_key_prompt(), read_settings()),
                ::testing::ExitedWithCode(code(Failure::path_file_access_error)), "");
}

TEST_F(SettingsFile, WriterReplacesTheContentAtTheSave) {
    write_file("pelrin.dat", "\"old\",\"content\",1,2\r\n\"and\",\"more\",3,4\r\n");
    open_settings_writer();
    // Nothing is written at open time.
    EXPECT_EQ(read_file("pelrin.dat"), "\"old\",\"content\",1,2\r\n\"and\",\"more\",3,4\r\n");
    write_settings_record("Op Name", "Night Owl", 5.0f, 12.0f);
    EXPECT_EQ(read_file("pelrin.dat"), example_28);
    expect_file_record({"Op Name", "Night Owl", 5, 12});
}

TEST_F(SettingsFile, WriterCreatesAMissingFileOnlyAtTheSave) {
    open_settings_writer();
    EXPECT_FALSE(std::filesystem::exists("pelrin.dat"));
    write_settings_record("", "", 0.0f, 0.0f);
    EXPECT_EQ(read_file("pelrin.dat"), example_11);
}

// No end without a save leaves a file behind or takes one away: nothing is removed by name,
// not even a pelrin.dat that another run saved while this one was asking.
TEST_F(SettingsFile, AnEndWithoutASaveChangesNothing) {
    EXPECT_EXIT(
        {
            without_key_prompt();
            open_settings_writer();
            normal_end();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists("pelrin.dat"));
    EXPECT_EXIT(
        {
            without_key_prompt();
            open_settings_writer();
            write_file("pelrin.dat", example_28); // saved by another run meanwhile
            normal_end();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("pelrin.dat"), example_28);
    EXPECT_EXIT(
        {
            without_key_prompt();
            open_settings_writer();
            normal_end();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("pelrin.dat"), example_28);
}

// A file that another run created while this one was asking is written over, not refused.
TEST_F(SettingsFile, SaveOverAFileCreatedMeanwhile) {
    open_settings_writer();
    write_file("PELRIN.DAT", "\"a\",\"b\",1,1\r\n");
    write_settings_record("Op Name", "Night Owl", 5.0f, 12.0f);
    EXPECT_EQ(read_file("PELRIN.DAT"), example_28);
    EXPECT_FALSE(std::filesystem::exists("pelrin.dat")); // no second file beside it
}

// The save writes into pelrin.dat itself: a directory that takes no new file is no obstacle.
TEST_F(SettingsFile, SaveInADirectoryThatTakesNoNewFile) {
    write_file("pelrin.dat", example_28);
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    open_settings_writer();
    write_settings_record("", "", 0.0f, 0.0f);
    EXPECT_EQ(read_file("pelrin.dat"), example_11);
}

TEST_F(SettingsFile, WriterOpeningFailures) {
    write_file("pelrin.dat", example_28);
    std::filesystem::permissions("pelrin.dat", std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
    EXPECT_EXIT((without_key_prompt(), open_settings_writer()),
                ::testing::ExitedWithCode(code(Failure::path_file_access_error)), "");
    EXPECT_EQ(read_file("pelrin.dat"), example_28);
    std::filesystem::remove("pelrin.dat");
    std::filesystem::create_directory("pelrin.dat");
    EXPECT_EXIT((without_key_prompt(), open_settings_writer()),
                ::testing::ExitedWithCode(code(Failure::path_file_access_error)), "");
}

} // namespace
} // namespace pelrin
