// The answer line: editing by keys, and its display on a screen model.
#include "pelcfg/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using pelrin::AnswerLine;
using pelrin::AnswerView;
using pelrin::EditOutcome;
using platform::PcKey;

// PC keys as the BIOS hands them over.
namespace ascii = platform::ascii;
namespace scan = platform::scan;
// The first value is the character code and the second the scan code. Keys that type no character
// have character code 0, so just the scan code tells them apart.
constexpr PcKey enter{ascii::enter, 0x1C};
constexpr PcKey esc{ascii::esc, 0x01};
constexpr PcKey backspace{ascii::backspace, 0x0E};
constexpr PcKey tab{ascii::tab, 0x0F};
constexpr PcKey left{0, scan::left};
constexpr PcKey right{0, scan::right};
constexpr PcKey up{0, scan::up};
constexpr PcKey down{0, scan::down};
constexpr PcKey home{0, scan::home};
constexpr PcKey end{0, scan::end};
constexpr PcKey ins{0, scan::insert};
constexpr PcKey del{0, scan::del};
constexpr PcKey ctrl_left{0, scan::ctrl_left};
constexpr PcKey ctrl_right{0, scan::ctrl_right};
constexpr PcKey ctrl_end{0, scan::ctrl_end};
constexpr PcKey ctrl_home{0, scan::ctrl_home};
constexpr PcKey ctrl_page_down{0, scan::ctrl_page_down};
constexpr PcKey page_up{0, scan::page_up};
constexpr PcKey page_down{0, scan::page_down};
constexpr PcKey f1{0, scan::f1};
constexpr PcKey f10{0, scan::f10};
constexpr PcKey f11{0, 0x85};
constexpr PcKey f12{0, 0x86};
constexpr PcKey shift_f1{0, scan::shift_f1};
constexpr PcKey ctrl_f5{0, 0x62};
constexpr PcKey alt_f10{0, scan::alt_f10};
constexpr PcKey ctrl_f12{0, 0x8A};
constexpr PcKey alt_a{0, 0x1E};
constexpr PcKey alt_m{0, 0x32};
constexpr PcKey alt_5{0, 0x7C};
// Both codes are 0 here and in `refused` below; the third value alone separates them. The editor
// ignores this key but beeps for `refused`.
constexpr PcKey no_code{0, 0};
constexpr PcKey refused{0, 0, true};
// Takes a capital letter or one of the signs that follow 'Z' in ASCII: 'A' gives 1, 'Z' 26, ']' 29
// and '_' 31. A small letter would give a printable code instead: 'a' becomes 33, which is '!'.
constexpr PcKey ctrl(char letter) { return PcKey{static_cast<std::uint8_t>(letter - 'A' + 1), 0}; }

// Keys, or runs of typed characters.
using Typed = std::variant<PcKey, std::string>;

// Feeds the keys to the editor in order and returns the outcome of the last one, or `ignored` for
// an empty list. A beep on an earlier key is lost, so tests that care about an outcome call
// `edit_answer` themselves.
EditOutcome type(AnswerLine& line, const std::vector<Typed>& keys) {
    EditOutcome last = EditOutcome::ignored;
    for (const Typed& typed : keys) {
        if (const auto* key = std::get_if<PcKey>(&typed)) {
            last = pelrin::edit_answer(line, *key);
            continue;
        }
        for (char ch : std::get<std::string>(typed)) {
            // The cast keeps high characters in range: where char is signed, '\xff' is -1 and must
            // reach the editor as 255.
            last = pelrin::edit_answer(line, PcKey{static_cast<std::uint8_t>(ch), 0});
        }
    }
    return last;
}

// One row of the table below: the keys typed into a new answer, then the text, the editing
// position (counted from 0) and the insert mode they must leave behind.
struct EditCase {
    const char* name;
    std::vector<Typed> keys;
    std::string text;
    std::size_t position;
    bool insert;
};

} // namespace

TEST(LineEditor, KeysEditTheAnswer) {
    // The row that keeps insert mode, step by step: "abcd" and two Lefts put the position at 2;
    // Backspace erases 'b' ("acd", position 1), Del erases 'c' ("ad"), and Tab inserts 7 blanks to
    // reach position 8, pushing 'd' along. In overwrite mode Tab writes its blanks over the text
    // instead, which is why ten letters lose their first eight and keep "ij".
    const EditCase cases[] = {
        {"typing", {std::string("abc")}, "abc", 3, false},
        {"overwrite in the middle", {std::string("abc"), home, std::string("XY")}, "XYc", 2, false},
        {"insert after Ins", {std::string("abc"), home, ins, std::string("XY")}, "XYabc", 2, true},
        {"a movement ends insert mode",
         {std::string("abc"), home, ins, right, std::string("X")},
         "aXc",
         2,
         false},
        {"Ins twice is overwrite",
         {std::string("abc"), home, ins, ins, std::string("X")},
         "Xbc",
         1,
         false},
        {"Ctrl+R is Ins", {std::string("abc"), home, ctrl('R'), std::string("X")}, "Xabc", 1, true},
        {"Backspace, Del and Tab keep insert mode",
         {std::string("abcd"), left, left, ins, backspace, del, tab},
         "a       d",
         8,
         true},
        {"Home and End", {std::string("abc"), home, end, std::string("d")}, "abcd", 4, false},
        {"Ctrl+K and Ctrl+N",
         {std::string("abc"), ctrl('K'), std::string("x"), ctrl('N'), std::string("y")},
         "xbcy",
         4,
         false},
        {"Left stops at the start",
         {std::string("ab"), left, left, left, std::string("X")},
         "Xb",
         1,
         false},
        {"Ctrl+] and Ctrl+\\ move",
         {std::string("abc"), ctrl(']'), ctrl(']'), ctrl('\\'), std::string("X")},
         "abX",
         3,
         false},
        {"Right at the end enters a blank", {std::string("ab"), right, right}, "ab  ", 4, false},
        {"Backspace", {std::string("abc"), backspace}, "ab", 2, false},
        {"Backspace at position 0 erases the first character",
         {std::string("abc"), home, backspace},
         "bc",
         0,
         false},
        {"Backspace on an empty answer", {backspace}, "", 0, false},
        {"Del erases at the position", {std::string("abc"), home, del}, "bc", 0, false},
        {"Del at the end does nothing", {std::string("abc"), del}, "abc", 3, false},
        {"Tab to the next multiple of 8", {std::string("abc"), tab}, "abc     ", 8, false},
        {"Tab from a multiple of 8", {std::string("abcdefgh"), tab}, "abcdefgh        ", 16, false},
        {"Tab overwrites", {std::string("abcdefghij"), home, tab}, "        ij", 8, false},
        {"Ctrl+I is Tab", {std::string("a"), ctrl('I')}, "a       ", 8, false},
        {"Esc erases everything", {std::string("abc"), ins, esc}, "", 0, false},
        {"Ctrl+U erases everything", {std::string("abc"), left, ctrl('U')}, "", 0, false},
        {"Ctrl+End erases to the end",
         {std::string("abcdef"), home, right, right, ctrl_end},
         "ab",
         2,
         false},
        {"Ctrl+E erases to the end",
         {std::string("abcdef"), left, left, ins, ctrl('E')},
         "abcd",
         4,
         false},
        {"Ctrl+J is ignored but ends insert mode",
         {std::string("ab"), home, ins, ctrl('J'), std::string("X")},
         "Xb",
         1,
         false},
        {"control characters that are entered",
         {ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'), ctrl('V'), ctrl('W'),
          ctrl('X'), ctrl('Y'), ctrl('Z')},
         "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
         11,
         false},
        {"high characters are entered", {std::string("\x7f\x80\xff")}, "\x7f\x80\xff", 3, false},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new answer for each row, so no text or mode carries over. The expected values count on
        // it starting empty, at position 0 and in overwrite mode.
        AnswerLine line;
        type(line, c.keys);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.position, c.position);
        EXPECT_EQ(line.insert, c.insert);
    }
}

TEST(LineEditor, CtrlLeftAndRightMoveOverWords) {
    // Words are runs of letters and digits: "one", "two", "three" start at 0, 5 and 10.
    AnswerLine line{"one, two  three", 15, false};
    // Ctrl+B and Ctrl+F stand in for Ctrl+Left and Ctrl+Right. The repeated 0 and 15 show that a
    // move at either end stays put and still counts as `edited`, not as a beep. Past the last
    // word, Ctrl+Right goes to the end of the text, 15.
    const std::pair<PcKey, std::size_t> moves[] = {
        {ctrl_left, 10}, {ctrl_left, 5},  {ctrl('B'), 0},   {ctrl_left, 0},
        {ctrl_right, 5}, {ctrl('F'), 10}, {ctrl_right, 15}, {ctrl_right, 15},
    };
    for (const auto& [key, position] : moves) {
        EXPECT_EQ(pelrin::edit_answer(line, key), EditOutcome::edited);
        EXPECT_EQ(line.position, position);
    }
    // Position 3 is on 'b'. Insert mode is on at the start so that the check below can see the
    // movement end it.
    line = AnswerLine{"a2_b.c", 3, true};
    pelrin::edit_answer(line, ctrl_left);
    EXPECT_EQ(line.position, 0u);
    EXPECT_FALSE(line.insert);
    // This is the move that tells how '_' is treated: if it belonged to a word, "a2_b" would be
    // one word and the position would go on to 'c' at 5.
    pelrin::edit_answer(line, ctrl_right);
    EXPECT_EQ(line.position, 3u); // '_' is not part of a word
}

TEST(LineEditor, TheAnswerHoldsAtMost255Characters) {
    AnswerLine line;
    type(line, {std::string(255, 'x')});
    EXPECT_EQ(line.text.size(), 255u);
    EXPECT_EQ(pelrin::edit_answer(line, PcKey{'y', 0}), EditOutcome::beep);
    // Right at the end of the text enters a blank, so it meets the same limit as a typed
    // character.
    EXPECT_EQ(pelrin::edit_answer(line, right), EditOutcome::beep);
    EXPECT_EQ(line.text, std::string(255, 'x'));
    // Overwriting keeps the length.
    pelrin::edit_answer(line, home);
    EXPECT_EQ(pelrin::edit_answer(line, PcKey{'y', 0}), EditOutcome::edited);
    EXPECT_EQ(line.text, "y" + std::string(254, 'x'));
    // Inserting would grow it.
    pelrin::edit_answer(line, ins);
    EXPECT_EQ(pelrin::edit_answer(line, PcKey{'z', 0}), EditOutcome::beep);
    EXPECT_EQ(line.text, "y" + std::string(254, 'x'));
    // The refused character moves nothing: the position is still the one that the overwriting 'y'
    // left.
    EXPECT_EQ(line.position, 1u);

    // The blanks of one Tab are entered whole or not at all.
    AnswerLine tabbed;
    // From 249 the next multiple of 8 is 256, which takes 7 blanks and would make 256 characters,
    // one too many. After two Backspaces the length is 247, and a single blank reaches 248. One
    // Backspace would not do, since from 248 the next stop is again 256.
    type(tabbed, {std::string(249, 'x')});
    EXPECT_EQ(pelrin::edit_answer(tabbed, tab), EditOutcome::beep);
    EXPECT_EQ(tabbed.text.size(), 249u);
    pelrin::edit_answer(tabbed, backspace);
    pelrin::edit_answer(tabbed, backspace);
    EXPECT_EQ(pelrin::edit_answer(tabbed, tab), EditOutcome::edited);
    EXPECT_EQ(tabbed.text, std::string(247, 'x') + " ");
}

// These keys must leave the insert mode alone as well. Ctrl+J is not in the list because, though
// ignored, it ends insert mode; the table of edits covers it.
TEST(LineEditor, KeysThatBeepOrAreIgnoredChangeNothing) {
    const std::pair<PcKey, EditOutcome> keys[] = {
        {up, EditOutcome::beep},           {down, EditOutcome::beep},
        {ctrl_home, EditOutcome::beep},    {ctrl_page_down, EditOutcome::beep},
        {ctrl('G'), EditOutcome::beep},    {ctrl('L'), EditOutcome::beep},
        {ctrl('^'), EditOutcome::beep},    {ctrl('_'), EditOutcome::beep},
        {alt_a, EditOutcome::beep},        {alt_m, EditOutcome::beep},
        {alt_5, EditOutcome::beep},        {shift_f1, EditOutcome::beep},
        {ctrl_f5, EditOutcome::beep},      {alt_f10, EditOutcome::beep},
        {ctrl_f12, EditOutcome::beep},     {refused, EditOutcome::beep},
        {f1, EditOutcome::ignored},        {f10, EditOutcome::ignored},
        {f11, EditOutcome::ignored},       {f12, EditOutcome::ignored},
        {ctrl('T'), EditOutcome::ignored}, {page_up, EditOutcome::ignored},
        {page_down, EditOutcome::ignored}, {no_code, EditOutcome::ignored},
    };
    for (const auto& [key, outcome] : keys) {
        // The casts print the codes as numbers; a byte-sized code would otherwise be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "ascii " << int(key.ascii) << " scan " << int(key.scan));
        // Starts in the middle of the text with insert mode on, so that an erased character, a
        // move or a change of mode would show.
        AnswerLine line{"abc", 1, true};
        EXPECT_EQ(pelrin::edit_answer(line, key), outcome);
        EXPECT_EQ(line.text, "abc");
        EXPECT_EQ(line.position, 1u);
        EXPECT_TRUE(line.insert);
    }
}

// Accepting keeps the text whole though the position is in its middle, and switches insert mode
// off for whoever uses the line next.
TEST(LineEditor, EnterAcceptsAndCtrlCInterrupts) {
    for (const PcKey key : {enter, ctrl('M')}) {
        AnswerLine line{"abc", 1, true};
        EXPECT_EQ(pelrin::edit_answer(line, key), EditOutcome::accept);
        EXPECT_EQ(line.text, "abc");
        EXPECT_FALSE(line.insert);
    }
    AnswerLine line{"abc", 1, false};
    EXPECT_EQ(pelrin::edit_answer(line, ctrl('C')), EditOutcome::interrupt);
    EXPECT_EQ(line.text, "abc");
}

// ---- Display ------------------------------------------------------------------------------

namespace {

// A 10 x 5 screen: the text window is lines 1-4.
class AnswerDisplay : public testing::Test {
  protected:
    platform::ScreenModel screen{10, 5};
    AnswerLine line;

    // The screen's lines and columns count from 1. The result is as long as the screen is wide, so
    // expected rows must be padded with blanks to 10 characters.
    std::string row(int number) const {
        std::string text;
        for (int column = 1; column <= screen.width(); ++column) {
            text += static_cast<char>(screen.cell(number, column).ch);
        }
        return text;
    }

    // Shows the line once per list element: a string is typed whole and then drawn in one step,
    // while keys given one by one are drawn after each. The view therefore also has to cope with
    // an answer that grew by several characters since it was last shown.
    void type_and_show(AnswerView& view, const std::vector<Typed>& keys) {
        for (const Typed& typed : keys) {
            type(line, {typed});
            view.show(line);
        }
    }

    // The column may be 11, one past the width: the line is full and the output has not yet moved
    // to the next one.
    platform::Position cursor() const { return screen.output_position(); }
};

} // namespace

namespace platform {
// This and `PrintTo` stand in `platform` because GoogleTest's templates find them by the namespace
// of their argument; in the unnamed namespace above they would not be found.
bool operator==(Position a, Position b) { return a.line == b.line && a.column == b.column; }
void PrintTo(const Position& p, std::ostream* out) {
    *out << "(" << p.line << "," << p.column << ")";
}
} // namespace platform

TEST_F(AnswerDisplay, AWrappedAnswerIsEditedAcrossTheLineBreak) {
    screen.set_output_position({1, 6});
    AnswerView view(screen);
    type_and_show(view, {std::string("abcdefghij")});
    EXPECT_EQ(row(1), "     abcde");
    EXPECT_EQ(row(2), "fghij     ");
    EXPECT_EQ(cursor(), (platform::Position{2, 6}));

    // Left over the break, then Backspace erases the last character of line 1.
    type_and_show(view, {left, left, left, left, left, left});
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));
    type_and_show(view, {backspace});
    EXPECT_EQ(row(1), "     abcef");
    EXPECT_EQ(row(2), "ghij      ");
    EXPECT_EQ(cursor(), (platform::Position{1, 9}));

    // Inserting pushes a character back over the break.
    type_and_show(view, {ins, std::string("D")});
    EXPECT_EQ(row(1), "     abcDe");
    EXPECT_EQ(row(2), "fghij     ");
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));
    // The cursor's shape shows the mode: a half block while inserting, an underline while
    // overwriting.
    EXPECT_EQ(screen.cursor_shape(), platform::CursorShape::half_block);
    EXPECT_TRUE(screen.cursor_visible());
}

TEST_F(AnswerDisplay, LeftAndBackspaceAtALineStart) {
    screen.set_output_position({1, 6});
    AnswerView view(screen);
    type_and_show(view, {std::string("abcdef")});
    EXPECT_EQ(cursor(), (platform::Position{2, 2}));
    type_and_show(view, {left});
    EXPECT_EQ(cursor(), (platform::Position{2, 1}));
    type_and_show(view, {left});
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));

    type_and_show(view, {right, backspace}); // erases 'e' in column 10 of line 1
    EXPECT_EQ(row(1), "     abcdf");
    EXPECT_EQ(row(2), "          ");
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));
}

TEST_F(AnswerDisplay, FreedCellsAreBlankedInTheCurrentAttribute) {
    screen.set_attribute(0x02);
    screen.set_output_position({2, 3});
    AnswerView view(screen);
    type_and_show(view, {std::string("abc")});
    EXPECT_EQ(screen.cell(2, 4).attr, 0x02);
    type_and_show(view, {esc});
    EXPECT_EQ(row(2), "          ");
    EXPECT_EQ(cursor(), (platform::Position{2, 3}));
    EXPECT_EQ(screen.cursor_shape(), platform::CursorShape::underline);
}

TEST_F(AnswerDisplay, AnAnswerEndingInColumnWShowsTheCursorThereUntilTheNextCharacter) {
    screen.set_output_position({1, 6});
    AnswerView view(screen);
    type_and_show(view, {std::string("abcde")});
    // The end of the answer is column 11, but the cursor is drawn in column 10, the last one that
    // exists. Wrapping waits for 'f', and erasing 'f' brings this state back.
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));
    EXPECT_EQ(view.end_position(line), (platform::Position{1, 11}));
    type_and_show(view, {std::string("f")});
    EXPECT_EQ(cursor(), (platform::Position{2, 2}));
    type_and_show(view, {backspace});
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));

    // Enter with the editing position at the start: output continues after the answer's end,
    // and ending the line there leaves no empty line.
    type_and_show(view, {home});
    EXPECT_EQ(cursor(), (platform::Position{1, 6}));
    view.leave_at_end(line);
    EXPECT_FALSE(screen.cursor_visible());
    EXPECT_EQ(cursor(), (platform::Position{1, 11}));
    screen.end_line();
    EXPECT_EQ(cursor(), (platform::Position{2, 1}));
}

TEST_F(AnswerDisplay, APromptEndingInColumnWPutsTheAnswerOnTheNextLine) {
    screen.set_output_position({1, 11});
    AnswerView view(screen);
    view.show(line);
    EXPECT_EQ(cursor(), (platform::Position{1, 10}));
    EXPECT_EQ(view.end_position(line), (platform::Position{1, 11}));
    type_and_show(view, {std::string("a")});
    EXPECT_EQ(row(2), "a         ");
    EXPECT_EQ(cursor(), (platform::Position{2, 2}));
}

TEST_F(AnswerDisplay, TheWindowScrollsWhenTheAnswerRunsPastItsLastLine) {
    screen.set_cell(2, 1, 'M', 0x07);
    screen.set_cell(5, 1, 'H', 0x07); // line H is never scrolled or written
    screen.set_output_position({4, 6});
    AnswerView view(screen);
    type_and_show(view, {std::string("abcde")});
    EXPECT_EQ(row(4), "     abcde");
    EXPECT_EQ(row(2)[0], 'M');
    type_and_show(view, {std::string("f")});
    EXPECT_EQ(row(1)[0], 'M');
    EXPECT_EQ(row(3), "     abcde");
    EXPECT_EQ(row(4), "f         ");
    EXPECT_EQ(row(5)[0], 'H');
    EXPECT_EQ(cursor(), (platform::Position{4, 2}));

    // The start moved up with the window: Home goes to line 3.
    type_and_show(view, {home});
    EXPECT_EQ(cursor(), (platform::Position{3, 6}));
    view.leave_at_end(line);
    EXPECT_EQ(cursor(), (platform::Position{4, 2}));
}
