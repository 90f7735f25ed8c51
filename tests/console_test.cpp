// The console dialogue: items, colours, reading answers, and the whole dialogue with standard
// input and output redirected to files (no terminal at all).
#include "pelcfg/answer.h"
#include "pelcfg/console.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// Checks the console dialogue at two levels. The table-driven tests call the library's functions
// directly for colour attributes, item layout, answer parsing and text comparison. The fixture
// tests then run a separate probe program in a child process: its input bytes come from a file,
// its standard output goes to another, and the parent waits for it to end before reading the
// transcript. Those transcripts are compared byte for byte, so prompts, blanks and line breaks all
// count, as does the exit status in most cases.
TEST(ConsoleColour, AttributeOfForegroundAndBackground) {
    // Foreground 16 to 31 means colours 0 to 15 with bit 7 set, and a background counts modulo 8
    // in bits 4 to 6. So 18 on 0 gives 0x80 + 2 = 0x82, and 2 on 9 gives the same 0x12 as 2 on 1.
    const struct {
        int foreground, background, attribute;
    } cases[] = {
        {7, 0, 0x07},  {2, 0, 0x02}, {15, 0, 0x0F}, {16, 0, 0x80},  {18, 0, 0x82},
        {31, 0, 0x8F}, {2, 1, 0x12}, {2, 9, 0x12},  {31, 15, 0xFF}, {0, 7, 0x70},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelrin::colour_attribute(c.foreground, c.background), c.attribute)
            << c.foreground << " on " << c.background;
    }
}

TEST(ConsoleItems, NumbersPrintWithASignPositionAndATrailingBlank) {
    EXPECT_EQ(pelrin::number_item(5.0f), " 5 ");
    EXPECT_EQ(pelrin::number_item(-2.5f), "-2.5 ");
    EXPECT_EQ(pelrin::number_item(0.0f), " 0 ");
    // Negative zero still carries a sign bit, so a formatter that looked at the bit instead of
    // comparing with zero would print a minus here.
    EXPECT_EQ(pelrin::number_item(-0.0f), " 0 ");
    EXPECT_EQ(pelrin::number_item(0.5f), " .5 ");
    EXPECT_EQ(pelrin::number_item(-1e7f), "-1E+07 ");
}

TEST(ConsoleItems, FitRule) {
    // The columns left are 80 - column + 1, and an item moves when it is longer than that. Column
    // 1 is exempt because a new line would offer no more room.
    const struct {
        std::size_t length;
        int column;
        bool new_line;
    } cases[] = {
        {10, 71, false},                  // exactly the 10 columns left on an 80-column line
        {11, 71, true},  {200, 1, false}, // at column 1 an item never moves
        {1, 80, false},  {2, 80, true},
        {1, 81, true},  // after a character in column 80 nothing is left
        {0, 81, false}, // the empty text always fits
        {0, 40, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelrin::item_starts_new_line(c.length, c.column, 80), c.new_line)
            << c.length << " characters at column " << c.column;
    }
}

TEST(ConsoleAnswers, TextRules) {
    // An empty value is an accepted answer, while nullopt is a rejection. Blanks are trimmed
    // outside quotes and kept inside them; after a closing quote only blanks may follow, and a
    // quote that is not the first character is ordinary text.
    const struct {
        const char* answer;
        std::optional<std::string> value;
    } cases[] = {
        {"   Alpha   ", "Alpha"},
        {"\"Alpha, Beta\"", "Alpha, Beta"},
        {"  \"Alpha, Beta\"  ", "Alpha, Beta"},
        {"Alpha, Beta", std::nullopt},
        {"\"  NO \"", "  NO "},
        {"\"unclosed, to the end ", "unclosed, to the end "},
        {"\"Alpha\" Beta", std::nullopt},
        {"\"Alpha\"x", std::nullopt},
        {"A\"B", "A\"B"},
        {"", ""},
        {"     ", ""},
        {",", std::nullopt},
        {"\"\"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelrin::read_text_answer(c.answer), c.value) << '[' << c.answer << ']';
    }
}

TEST(ConsoleAnswers, NumberRules) {
    using pelrin::NumberStop;
    // Blanks are dropped even between digits, so "1 2" reads as 12, and an empty answer reads as
    // 0. A rejection carries a stop reason only for overflow or a type mismatch; plain unreadable
    // text keeps NumberStop::none.
    const struct {
        const char* answer;
        bool readable;
        NumberStop stop;
        float value;
    } cases[] = {
        {"abc", false, NumberStop::none, 0},      {"5x", false, NumberStop::none, 0},
        {"5,6", false, NumberStop::none, 0},      {"5 6x", false, NumberStop::none, 0},
        {"1 2", true, NumberStop::none, 12},      {"-3", true, NumberStop::none, -3},
        {"2.5", true, NumberStop::none, 2.5f},    {"  7  ", true, NumberStop::none, 7},
        {"1E2", true, NumberStop::none, 100},     {"0.1", true, NumberStop::none, 0.1f},
        {"", true, NumberStop::none, 0},          {"    ", true, NumberStop::none, 0},
        {"1E39", false, NumberStop::overflow, 0}, {"2.5%", false, NumberStop::type_mismatch, 0},
        {"5%", true, NumberStop::none, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.answer + "]");
        const pelrin::NumberAnswer number = pelrin::read_number_answer(c.answer);
        EXPECT_EQ(number.readable, c.readable);
        EXPECT_EQ(number.stop, c.stop);
        // The value is compared only for readable answers; the zeros in the rejected rows promise
        // nothing.
        if (c.readable) {
            EXPECT_EQ(number.value, c.value);
        }
    }
}

TEST(ConsoleTexts, EqualByteForByte) {
    EXPECT_TRUE(pelrin::texts_equal("no", "no"));
    EXPECT_TRUE(pelrin::texts_equal("", ""));
    EXPECT_FALSE(pelrin::texts_equal("nO", "NO"));
    EXPECT_FALSE(pelrin::texts_equal("no ", "no"));
    // The explicit length keeps the NUL in the view. Without it the view would end after "no" and
    // the texts would be equal.
    EXPECT_FALSE(pelrin::texts_equal(std::string_view("no\0", 3), "no"));
}

// ---- The dialogue with both standard handles redirected -----------------------------------

struct ProbeRun {
    std::string output; // standard output, byte for byte
    int status = -1;    // exit status, or 1000 + signal
};

class RedirectedDialogue : public testing::Test {
  protected:
    // Fresh for each test, but shared by the runs within one test, so those runs must follow one
    // another.
    pelrin::test::ScratchDir dir;

    // The probe without a controlling terminal, reading `input` as its standard input.
    ProbeRun run(const std::string& input) {
        const auto in_path = dir / "in";
        const auto out_path = dir / "out";
        dir.write("in", input);
        const pid_t child = fork();
        if (child == 0) {
            // A new session has no controlling terminal, so the probe cannot reach the tester's
            // terminal by way of /dev/tty.
            setsid();
            const int in = open(in_path.c_str(), O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_WRONLY);
            // _exit leaves without flushing the stdio buffers copied from the test process, which
            // would print their content twice. Status 120 marks a failed set-up, 121 a failed
            // exec.
            if (in < 0 || out < 0 || null < 0) _exit(120);
            dup2(in, 0);
            dup2(out, 1);
            dup2(null, 2);
            // The pending alarm survives execl, so a hanging probe shows up as status 1000 + 14 =
            // 1014.
            alarm(20); // a probe that hangs dies instead of the test
            execl(CONSOLE_PROBE_PATH, CONSOLE_PROBE_PATH, static_cast<char*>(nullptr));
            _exit(121);
        }
        ProbeRun result;
        int status = 0;
        waitpid(child, &status, 0);
        // Exit codes end at 255, so adding 1000 keeps a death by signal distinct from every
        // ordinary exit.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        result.output = dir.read("out").value_or("");
        return result;
    }
};

TEST_F(RedirectedDialogue, CarriageReturnLineFeedOrBothEndAnAnswer) {
    // Were the line feed after the carriage return an ending of its own, it would answer "Count? "
    // with an empty text, which reads as 0.
    const ProbeRun run1 = run("Alice\r\n5\r\n");
    EXPECT_EQ(run1.status, 0);
    EXPECT_EQ(run1.output, "Name? \r\nCount? \r\nName: Alice\r\nCount:  5 \r\n");

    const ProbeRun run2 = run("Alice\n-2.5\n");
    EXPECT_EQ(run2.status, 0);
    EXPECT_EQ(run2.output, "Name? \r\nCount? \r\nName: Alice\r\nCount: -2.5 \r\n");

    // A line feed in the middle of an answer ends it: "ice" is asked again as a number.
    const ProbeRun run3 = run("Al\nice\r-2.5\r");
    EXPECT_EQ(run3.output, "Name? \r\nCount? \r\n\r\nRedo from start\r\nCount? \r\nName: "
                           "Al\r\nCount: -2.5 \r\n");
}

TEST_F(RedirectedDialogue, RejectedAnswersAreAskedAgain) {
    // The first two answers go to the name and the other four to the count. Each rejection repeats
    // only its own question, so the accepted name survives three bad counts.
    const ProbeRun result = run("Alpha, Beta\r\"Alpha, Beta\"\rabc\r1E39\r2.5%\r1 2\r");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Name? \r\n"
                             "\r\nRedo from start\r\n"
                             "Name? \r\n"
                             "Count? \r\n"
                             "\r\nRedo from start\r\n"
                             "Count? \r\n"
                             "\r\nOverflow\r\nRedo from start\r\n"
                             "Count? \r\n"
                             "\r\nType mismatch\r\nRedo from start\r\n"
                             "Count? \r\n"
                             "Name: Alpha, Beta\r\n"
                             "Count:  12 \r\n");
}

TEST_F(RedirectedDialogue, InputBytesAreEditingCodes) {
    // Esc erases, Backspace (08h) erases before the position, Ctrl+B goes a word left, Ctrl+R
    // inserts; 7Fh is a character.
    const ProbeRun result = run("xyz\x1b"
                                "Al\x08lice\x02\x12"
                                "Dr \r7\x7f\x08\r");
    // Esc clears "xyz"; Backspace turns "Al" into "A", and "lice" completes "Alice". Ctrl+B
    // returns to its start, where "Dr " is inserted. In the count, Backspace removes the 7Fh and
    // leaves "7".
    EXPECT_EQ(result.output, "Name? \r\nCount? \r\nName: Dr Alice\r\nCount:  7 \r\n");
    const ProbeRun del = run("a\x7f\r0\r");
    EXPECT_EQ(del.output, "Name? \r\nCount? \r\nName: a\x7f\r\nCount:  0 \r\n");
}

TEST_F(RedirectedDialogue, AnItemThatDoesNotFitStartsOnTheNextLine) {
    // "Name: " leaves 74 of the 80 columns.
    const std::string fits(74, 'n');
    // The item fills column 80 exactly, and still just one line break follows it.
    EXPECT_EQ(run(fits + "\r1\r").output,
              "Name? \r\nCount? \r\nName: " + fits + "\r\nCount:  1 \r\n");
    const std::string too_long(75, 'n');
    // The item moves as a whole instead of being split at column 80, and the blank after "Name:"
    // stays behind.
    EXPECT_EQ(run(too_long + "\r1\r").output,
              "Name? \r\nCount? \r\nName: \r\n" + too_long + "\r\nCount:  1 \r\n");
}

TEST_F(RedirectedDialogue, InputEndingInsideAnAnswerIsInputPastEndOfFile) {
    // The "12" has no line end after it, so it is not taken as the count.
    const ProbeRun result = run("Alice\r12");
    EXPECT_EQ(result.status, 62);
    const std::string expected =
        "Name? \r\nCount? \r\nInput past end of file in line No line number in module "
        "PELCFG   at address ";
    // An assertion, because the size and substr checks below make sense only once this prefix is
    // present.
    ASSERT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
    // The address, then the report's line break; no key prompt.
    EXPECT_EQ(result.output.size(), expected.size() + 9 + 2) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - 2), "\r\n");
}

TEST_F(RedirectedDialogue, CtrlCInAnAnswerIsAnInterruption) {
    // The literal is split because a hex escape takes every hex digit that follows: "\x03ce" would
    // be read as one escape.
    const ProbeRun result = run("Ali\x03"
                                "ce\r5\r");
    // 130 is 128 + 2, the shell's convention for SIGINT, returned here as an ordinary exit; a real
    // death by that signal would give 1002.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.output, "Name? *Break*");
}

} // namespace
