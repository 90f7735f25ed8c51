// pelcfg's answers from a redirected standard input, whatever line ends the file has: CR, LF
// or CR LF each end one answer, and LF CR (or CR CR LF) are two line ends.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pelrin {
namespace {

struct LineEndCase {
    const char* name;
    std::string answers;
    int status;
    std::optional<std::string> saved; // pelrin.dat afterwards; none: not created
};

void PrintTo(const LineEndCase& c, std::ostream* out) { *out << c.name; }

class RedirectedAnswers : public ::testing::TestWithParam<LineEndCase> {};

test::RunResult run_pelcfg(const test::ScratchDir& host, const std::string& answers) {
    host.write("answers", answers);
    test::RunOptions options;
    options.directory = host.path();
    options.standard_input = (host / "answers").string();
    return test::run_program({PELCFG_PATH}, options);
}

void add_empty_title(const test::ScratchDir& host) {
    host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
}

TEST_P(RedirectedAnswers, SaveWhatTheLinesSay) {
    const LineEndCase& c = GetParam();
    test::ScratchDir host;
    add_empty_title(host);
    const test::RunResult run = run_pelcfg(host, c.answers);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(host.read("pelrin.dat"), c.saved) << run.output;
}

// The first byte of the file ends the title screen's wait and is no part of an answer.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, RedirectedAnswers,
    ::testing::Values(
        LineEndCase{"Lf", "xOp\nOwl\n3\n4\nYES\n", 0, "\"Op\",\"Owl\",3,4\r\n"},
        LineEndCase{"CrLf", "xOp\r\nOwl\r\n3\r\n4\r\nYES\r\n", 0, "\"Op\",\"Owl\",3,4\r\n"},
        LineEndCase{"Cr", "xOp\rOwl\r3\r4\rYES\r", 0, "\"Op\",\"Owl\",3,4\r\n"},
        LineEndCase{"Mixed", "xOp\r\nOwl\n3\r4\r\nYES\n", 0, "\"Op\",\"Owl\",3,4\r\n"},
        // A confirmation of NO asks everything again, LF line ends or not.
        LineEndCase{"LfWithARepeat", "xA\nB\n1\n2\nNO\nOp\nOwl\n3\n4\nYES\n", 0,
                    "\"Op\",\"Owl\",3,4\r\n"},
        // An LF as the title's key ends the wait like any byte; CR LF there is one key.
        LineEndCase{"LfForTheTitle", "\nOp\nOwl\n3\n4\nYES\n", 0, "\"Op\",\"Owl\",3,4\r\n"},
        LineEndCase{"CrLfForTheTitle", "\r\nOp\r\nOwl\r\n3\r\n4\r\nYES\r\n", 0,
                    "\"Op\",\"Owl\",3,4\r\n"},
        // LF CR and CR CR LF are two line ends: the BBS name is empty.
        LineEndCase{"LfCr", "xOp\n\r3\n4\nYES\n", 0, "\"Op\",\"\",3,4\r\n"},
        LineEndCase{"CrCrLf", "xOp\r\r\n3\n4\nYES\n", 0, "\"Op\",\"\",3,4\r\n"},
        // The first line after the title's key is the SysOp's name: here an empty one, so the
        // BBS name is "Me" and "My BBS" is asked again as a number.
        LineEndCase{"KeyThenEmptyName", "x\nMe\nMy BBS\n3\n3\nYES\n", 0, "\"\",\"Me\",3,3\r\n"},
        // A last answer without its line end is cut off by the end of the file.
        LineEndCase{"NoLastLineEnd", "xOp\nOwl\n3\n4\nYES", 62, std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Standard input is read 4096 bytes at a time: a CR LF split between two reads is still one
// line end.
TEST(RedirectedAnswersAcrossReads, ACrLfSplitBetweenTwoReadsIsOneLineEnd) {
    constexpr std::size_t chunk = 4096;
    const std::string pass = "Op\r\nOwl\r\n3\r\n4\r\nNO\r\n";
    std::string answers = "x";
    while (answers.size() + 2 * pass.size() < chunk) answers += pass;
    // The name runs up to the last byte of the first read, which is the CR of its line end.
    const std::string name(chunk - 1 - answers.size(), 'N');
    answers += name + "\r\nOwl\r\n3\r\n4\r\nYES\r\n";
    ASSERT_EQ(answers[chunk - 1], '\r');
    ASSERT_EQ(answers[chunk], '\n');

    test::ScratchDir host;
    add_empty_title(host);
    const test::RunResult run = run_pelcfg(host, answers);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.read("pelrin.dat"), "\"" + name + "\",\"Owl\",3,4\r\n");
}

} // namespace
} // namespace pelrin
