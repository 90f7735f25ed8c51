// The screen model's rules, and the renderer's frames decoded by a real terminal emulator.
#include "platform/console/screen.h"
#include "tests/pty/vterm_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
// For the checks below (found by argument-dependent lookup).
bool operator==(Position a, Position b) { return a.line == b.line && a.column == b.column; }
// Lets gtest print a failed Position as "4,1" instead of raw bytes. The line comes first, in the
// same order as the Position{line, column} initialisers.
std::ostream& operator<<(std::ostream& out, Position at) {
    return out << at.line << ',' << at.column;
}
} // namespace platform

namespace {

namespace pty = pelrin::pty;
using platform::Cell;
using platform::CursorShape;
using platform::Position;
using platform::Renderer;
using platform::ScreenModel;

// Keeps the low eight bits, so callers stay within 0..255; it spares them a narrowing cast at each
// call.
std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// Goes through write_char one byte at a time, so the text takes the model's current attribute and
// is subject to its wrapping and scrolling. The cast keeps bytes above 0x7F from turning negative
// where char is signed.
void write_text(ScreenModel& model, std::string_view text) {
    for (char ch : text) model.write_char(static_cast<std::uint8_t>(ch));
}

// The result is as long as the screen is wide, trailing blanks included, so comparisons need
// full-width strings or a substr. It ignores the known flag; a check that depends on it needs
// line_known or line_unknown as well.
std::string line_text(const ScreenModel& model, int line) {
    std::string text;
    for (int column = 1; column <= model.width(); ++column)
        text += static_cast<char>(model.cell(line, column).ch);
    return text;
}

// Not the opposite of line_unknown: a line with some cells written and some not fails both, so a
// test must ask for the state it means.
bool line_known(const ScreenModel& model, int line) {
    for (int column = 1; column <= model.width(); ++column)
        if (!model.cell(line, column).known) return false;
    return true;
}

bool line_unknown(const ScreenModel& model, int line) {
    for (int column = 1; column <= model.width(); ++column)
        if (model.cell(line, column).known) return false;
    return true;
}

// ---- ScreenModel ----------------------------------------------------------------------------

TEST(ScreenModel, WritingInTheLastColumnLeavesAPendingWrap) {
    ScreenModel model(10, 5);
    write_text(model, "0123456789");
    // Column 11 of a 10-column screen, width + 1, is how the model expresses the pending wrap. The
    // output position can therefore lie one past the last real cell.
    EXPECT_EQ(model.output_position(), (Position{1, 11}));
    EXPECT_EQ(model.cell(1, 10).ch, '9');
    EXPECT_TRUE(line_unknown(model, 2)); // the move to line 2 waits for the next character
    model.write_char('x');
    EXPECT_EQ(model.cell(2, 1).ch, 'x');
    EXPECT_EQ(model.output_position(), (Position{2, 2}));
}

TEST(ScreenModel, EndingALineMovesDownExactlyOne) {
    struct Case {
        const char* name;
        std::string_view text;
        Position after;
    };
    // In the third case the text stops at {1, 11}, and ending the line uses up that pending wrap,
    // giving {2, 1}. In the fourth the x has already wrapped to {2, 2}, so ending the line gives
    // {3, 1}.
    const Case cases[] = {
        {"empty line", "", {2, 1}},
        {"part of a line", "abc", {2, 1}},
        {"filled to the last column", "0123456789", {2, 1}}, // no empty line after a full one
        {"one past the last column", "0123456789x", {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenModel model(10, 5);
        write_text(model, c.text);
        model.end_line();
        EXPECT_EQ(model.output_position(), c.after);
        EXPECT_EQ(model.take_scrolls(), 0);
    }
}

TEST(ScreenModel, WritesUseTheCurrentAttributeAndBecomeKnown) {
    ScreenModel model(10, 5);
    model.set_attribute(0x1E);
    model.write_char('a');
    model.set_attribute(0x02);
    model.write_char('b');
    EXPECT_EQ(model.cell(1, 1).attr, 0x1E);
    EXPECT_EQ(model.cell(1, 2).attr, 0x02);
    EXPECT_TRUE(model.cell(1, 1).known);
    EXPECT_FALSE(model.cell(1, 3).known);
}

// Each scroll test brings the output position to the window's end in its own way and then shares
// one check of the result, so the ways of scrolling cannot drift apart.
class WindowScroll : public testing::Test {
  protected:
    // Lines 1..4 hold "line1".."line4"; line 5 (H) holds the title's last line.
    void SetUp() override {
        // Each line is addressed directly, so filling the window causes no scroll that
        // take_scrolls would report later. The five characters leave columns 6 to 10 unknown.
        for (int line = 1; line <= 4; ++line) {
            model.set_output_position({line, 1});
            write_text(model, "line" + std::to_string(line));
        }
        // Placed with set_cell because ordinary output belongs to the window. The attribute 0x4F
        // differs from the others used here, so a line H that was moved or repainted shows up.
        for (int column = 1; column <= 10; ++column) model.set_cell(5, column, '#', 0x4F);
        // Set after the text is written, so the old lines keep the default 0x07 and a new line in
        // 0x1E must have taken the attribute current at the scroll.
        model.set_attribute(0x1E);
    }
    void expect_scrolled_once() {
        EXPECT_EQ(model.take_scrolls(), 1);
        // Compares five characters because the rest of the line was never written in SetUp.
        EXPECT_EQ(line_text(model, 1).substr(0, 5), "line2");
        EXPECT_EQ(line_text(model, 3).substr(0, 5), "line4");
        for (int column = 1; column <= 10; ++column) {
            EXPECT_EQ(model.cell(4, column).ch, ' ');
            EXPECT_EQ(model.cell(4, column).attr, 0x1E); // the new line in the current attribute
        }
        EXPECT_TRUE(line_known(model, 4));
        EXPECT_EQ(line_text(model, 5), "##########"); // line H never moves
        EXPECT_EQ(model.cell(5, 1).attr, 0x4F);
    }
    ScreenModel model{10, 5};
};

TEST_F(WindowScroll, EndingTheWindowsLastLineScrollsItAndLeavesLineHAlone) {
    model.set_output_position({4, 3});
    model.end_line();
    EXPECT_EQ(model.output_position(), (Position{4, 1}));
    expect_scrolled_once();
}

TEST_F(WindowScroll, APendingWrapOnTheLastWindowLineScrollsAtTheNextCharacter) {
    // Column 11 is the pending wrap. The z first scrolls the window, then lands in {4, 1} and
    // leaves the output at {4, 2}.
    model.set_output_position({4, 11});
    model.write_char('z');
    EXPECT_EQ(model.output_position(), (Position{4, 2}));
    EXPECT_EQ(model.cell(4, 1).ch, 'z');
    model.set_cell(4, 1, ' ', 0x1E);
    expect_scrolled_once();
}

TEST_F(WindowScroll, APendingWrapThenAnEndOfLineScrollsOnce) {
    // The pending wrap and the end of line amount to one move down. Carrying out both would scroll
    // twice and lose "line2".
    model.set_output_position({4, 11});
    model.end_line();
    EXPECT_EQ(model.output_position(), (Position{4, 1}));
    expect_scrolled_once();
}

// An output position on line H (a command left the cursor there) goes on inside the window.
TEST_F(WindowScroll, EndingLineHGoesOnInTheWindowsLastLine) {
    model.set_output_position({5, 4});
    model.end_line();
    EXPECT_EQ(model.output_position(), (Position{4, 1}));
    expect_scrolled_once();
}

TEST_F(WindowScroll, CellsNeverWrittenStayUnknownAsTheyMoveUp) {
    // Forgetting drops what SetUp wrote, so the x is the one known cell before the scroll. The
    // known flag has to travel with its cell: {4, 1} becomes {3, 1}, while its neighbour {3, 2}
    // stays unknown.
    model.forget();
    model.set_output_position({4, 1});
    write_text(model, "x");
    model.end_line();
    EXPECT_TRUE(line_unknown(model, 1));
    EXPECT_TRUE(model.cell(3, 1).known); // the "x" moved up
    EXPECT_EQ(model.cell(3, 1).ch, 'x');
    EXPECT_FALSE(model.cell(3, 2).known);
    // The line the scroll brings in counts as written, though no character was output there,
    // because the model decided its blanks and colour.
    EXPECT_TRUE(line_known(model, 4));
    EXPECT_TRUE(line_unknown(model, 5));
}

TEST_F(WindowScroll, ClearingBlanksTheWindowOnlyAndKeepsTheAttribute) {
    // Starts away from the top left corner, so that the position {1, 1} afterwards shows that
    // clearing moved it.
    model.set_output_position({3, 7});
    model.clear_window();
    for (int line = 1; line <= 4; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line_text(model, line), "          ");
        EXPECT_TRUE(line_known(model, line));
        for (int column = 1; column <= 10; ++column) EXPECT_EQ(model.cell(line, column).attr, 0x1E);
    }
    EXPECT_EQ(line_text(model, 5), "##########");
    EXPECT_EQ(model.cell(5, 10).attr, 0x4F);
    EXPECT_EQ(model.output_position(), (Position{1, 1}));
    EXPECT_EQ(model.attribute(), 0x1E);
}

TEST(ScreenModel, BlankLastLineUsesLightGreyOnBlack) {
    ScreenModel model(10, 5);
    // A current attribute other than 0x07 is needed here; with the default, the check could not
    // tell a fixed colour from the current one.
    model.set_attribute(0x1E);
    model.blank_last_line();
    for (int column = 1; column <= 10; ++column) {
        EXPECT_EQ(model.cell(5, column).ch, ' ');
        EXPECT_EQ(model.cell(5, column).attr, 0x07);
        EXPECT_TRUE(model.cell(5, column).known);
    }
    EXPECT_TRUE(line_unknown(model, 4));
}

TEST(ScreenModel, SetCellReachesEveryCellAndIgnoresCellsOutside) {
    ScreenModel model(10, 5);
    // Each position but the last breaks one bound by a small step, or goes negative; {2, 100} is
    // far beyond the width. Without the bounds check, a cell such as {1, 11} could land in the
    // next line's storage.
    const std::array<Position, 6> outside = {{{0, 1}, {1, 0}, {6, 1}, {1, 11}, {-3, 4}, {2, 100}}};
    for (Position at : outside) model.set_cell(at.line, at.column, 'X', 0x70);
    for (int line = 1; line <= 5; ++line) EXPECT_TRUE(line_unknown(model, line)) << line;
    // The two opposite corners, {5, 10} and {1, 1}, are the extreme positions that must still be
    // accepted.
    model.set_cell(5, 10, 'Z', 0x4E);
    model.set_cell(1, 1, 'A', 0x17);
    EXPECT_EQ(model.cell(5, 10).ch, 'Z');
    EXPECT_EQ(model.cell(5, 10).attr, 0x4E);
    EXPECT_EQ(model.cell(1, 1).ch, 'A');
    EXPECT_EQ(model.output_position(), (Position{1, 1})); // placing cells moves no output
    EXPECT_EQ(model.attribute(), 0x07);
}

TEST(ScreenModel, ForgetMakesEveryCellUnknown) {
    ScreenModel model(10, 5);
    // Together these two calls make all five lines known. Without them the cells would be unknown
    // from the start and the test would pass even if forget did nothing.
    model.clear_window();
    model.blank_last_line();
    model.forget();
    for (int line = 1; line <= 5; ++line) EXPECT_TRUE(line_unknown(model, line)) << line;
}

TEST(ScreenModel, ScrollsAndBellsAreTakenOnce) {
    ScreenModel model(10, 3);
    model.set_output_position({2, 1});
    model.end_line();
    model.end_line();
    model.bell();
    EXPECT_EQ(model.take_scrolls(), 2);
    EXPECT_EQ(model.take_scrolls(), 0);
    EXPECT_EQ(model.take_bells(), 1);
    EXPECT_EQ(model.take_bells(), 0);
}

// ---- The renderer, decoded by libvterm ------------------------------------------------------

// A terminal emulator that the frames are fed to, set up as the live screen sets the terminal:
// the scroll region is the text window, lines 1..H-1.
void set_up_as_the_live_screen(pty::VtermScreen& emulator) {
    emulator.feed("\x1b[1;" + std::to_string(emulator.lines() - 1) + "r");
}

// The palette index a terminal shows for a PC colour: PC order black, blue, green, cyan, red,
// magenta, brown, grey; ANSI order black, red, green, yellow, blue, magenta, cyan, white;
// 8-15 are the bright ANSI colours.
int ansi_index(int pc_colour) {
    // Brown is called "yellow" here so that both tables hold the same eight names and the search
    // in the second one succeeds for each colour.
    static constexpr std::array<std::string_view, 8> pc = {"black", "blue",    "green",  "cyan",
                                                           "red",   "magenta", "yellow", "white"};
    static constexpr std::array<std::string_view, 8> ansi = {"black", "red",     "green", "yellow",
                                                             "blue",  "magenta", "cyan",  "white"};
    // The low three bits pick the hue and bit 3 the bright half. PC colour 14 gives 14 & 7 = 6,
    // "yellow", which is ANSI 3, and the bright bit makes it 11. PC colour 1, blue, becomes 4.
    const std::string_view name = pc[static_cast<std::size_t>(pc_colour & 7)];
    const int base = static_cast<int>(std::find(ansi.begin(), ansi.end(), name) - ansi.begin());
    return (pc_colour & 8) != 0 ? base + 8 : base;
}

// Checks every known cell of the model against the emulator: glyph, colours, blink.
void expect_shows(const pty::VtermScreen& emulator, const ScreenModel& model,
                  const std::vector<char32_t>& glyph_of) {
    for (int line = 1; line <= model.height(); ++line) {
        for (int column = 1; column <= model.width(); ++column) {
            const Cell& cell = model.cell(line, column);
            // An unknown cell is one the model makes no claim about, so whatever the terminal
            // shows there is accepted. A model with no known cells would pass, so tests must write
            // something first.
            if (!cell.known) continue;
            SCOPED_TRACE(testing::Message() << "cell " << line << ',' << column);
            const pty::Cell shown = emulator.cell(line, column);
            // The byte itself is the index, so glyph_of needs 256 entries.
            EXPECT_EQ(shown.ch, glyph_of[cell.ch]);
            EXPECT_EQ(shown.fg, ansi_index(cell.attr & 0x0F));
            // The background has three bits, since bit 7 means blink. 0x8A is thus foreground 10,
            // background 0 and blinking, not background 8.
            EXPECT_EQ(shown.bg, ansi_index((cell.attr >> 4) & 0x07));
            EXPECT_EQ(shown.blink, (cell.attr & 0x80) != 0);
            // Brightness has to come from the colour index. Bold would be another way to brighten
            // text, but terminals may show it as a heavier font.
            EXPECT_FALSE(shown.bold || shown.reverse || shown.underline);
        }
    }
}

// Glyphs the test knows for itself: ASCII, and a few PC glyphs.
std::vector<char32_t> known_glyphs() {
    // Codes not listed below expect a question mark, so a test that draws another PC glyph has to
    // add it here or its comparison fails.
    std::vector<char32_t> glyphs(256, U'?');
    for (int ch = 0x20; ch < 0x7F; ++ch)
        glyphs[static_cast<std::size_t>(ch)] = static_cast<char32_t>(ch);
    // Code 0 is drawn as a blank, so the expected glyph is a space and not a NUL.
    glyphs[0x00] = U' ';
    glyphs[0x01] = U'\u263A';
    glyphs[0x1A] = U'\u2192';
    glyphs[0x7F] = U'\u2302';
    glyphs[0xB0] = U'\u2591';
    glyphs[0xC9] = U'\u2554';
    glyphs[0xDB] = U'\u2588';
    glyphs[0xE1] = U'\u00DF';
    return glyphs;
}

// Mixes plain ASCII with codes that a terminal would act on if sent raw (0x01, 0x1A, 0x7F, 0x00)
// and codes that need several UTF-8 bytes. Each one needs its entry in known_glyphs.
constexpr std::array<int, 12> sample_characters = {'A',  'z',  '0',  ' ',  0x01, 0x1A,
                                                   0x7F, 0xB0, 0xC9, 0xDB, 0xE1, 0x00};

TEST(Renderer, EveryAttributeRoundTripsThroughATerminal) {
    // 256 cells, one per attribute, on lines 1..8 of a 32-column screen; line 9 is line H.
    // The attributes come in a shuffled order (k * 113 mod 256 visits each once), so that
    // blink, bright and dark colours follow each other and nothing may leak from one to the next.
    ScreenModel model(32, 9);
    for (int k = 0; k < 256; ++k) {
        const std::uint8_t ch =
            byte(sample_characters[static_cast<std::size_t>(k) % sample_characters.size()]);
        model.set_cell(k / 32 + 1, k % 32 + 1, ch, byte(k * 113 % 256));
    }
    Renderer renderer;
    pty::VtermScreen emulator(32, 9);
    set_up_as_the_live_screen(emulator);
    emulator.feed(renderer.frame(model));
    expect_shows(emulator, model, known_glyphs());
}

TEST(Renderer, YellowOnBlueAndBlinkingGreenUseTheirSgrCodes) {
    struct Case {
        int attr;
        int foreground;
        int background;
        bool blink;
        std::vector<std::string> sgr_parameters;
    };
    // For 0x1E the foreground 14 maps to ANSI 11, sent as 90 + 3 = 93, and the background 1 maps
    // to ANSI 4, sent as 40 + 4 = 44. Dark foregrounds start at 30, and 5 is blink.
    const Case cases[] = {
        {0x1E, 11, 4, false, {"93", "44"}},     // yellow (bright brown) on blue
        {0x8A, 10, 0, true, {"5", "92", "40"}}, // blinking light green on black
        {0x07, 7, 0, false, {"37", "40"}},
        {0x70, 0, 7, false, {"30", "47"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        ScreenModel model(10, 3);
        model.set_cell(1, 1, 'Q', byte(c.attr));
        Renderer renderer;
        const std::string frame = renderer.frame(model);
        pty::VtermScreen emulator(10, 3);
        set_up_as_the_live_screen(emulator);
        emulator.feed(frame);
        EXPECT_EQ(emulator.cell(1, 1).fg, c.foreground);
        EXPECT_EQ(emulator.cell(1, 1).bg, c.background);
        EXPECT_EQ(emulator.cell(1, 1).blink, c.blink);
        // The SGR before the Q: a full reset, then the parts.
        const std::size_t q = frame.find('Q');
        // Searching backwards from the glyph finds the m that ends the nearest SGR, and the next
        // search finds the ESC[ that opens it. Anything sent before that, such as a cursor
        // address, is left out.
        const std::size_t m = frame.rfind('m', q);
        const std::size_t start = frame.rfind("\x1b[", m);
        ASSERT_NE(start, std::string::npos);
        std::vector<std::string> parameters;
        std::string parameter;
        // The offset of 2 skips ESC and the bracket. A text such as "0;93;44" splits into "0",
        // "93" and "44"; the last has no semicolon after it and is added after the loop.
        for (char ch : frame.substr(start + 2, m - start - 2)) {
            if (ch == ';')
                parameters.push_back(std::exchange(parameter, {}));
            else
                parameter += ch;
        }
        parameters.push_back(parameter);
        ASSERT_FALSE(parameters.empty());
        EXPECT_EQ(parameters.front(), "0");
        for (const std::string& wanted : c.sgr_parameters)
            EXPECT_NE(std::find(parameters.begin(), parameters.end(), wanted), parameters.end())
                << wanted;
        // The extra one is the leading 0. The exact count rules out surplus codes that the search
        // for wanted ones would not notice.
        EXPECT_EQ(parameters.size(), c.sgr_parameters.size() + 1);
    }
}

// A drawn screen: the window filled with text, line H blank.
class DrawnScreen : public testing::Test {
  protected:
    void SetUp() override {
        model.set_attribute(0x02);
        for (int line = 1; line <= 5; ++line) {
            model.set_output_position({line, 1});
            write_text(model, "row " + std::to_string(line) + " of the window");
        }
        model.blank_last_line();
        model.set_output_position({5, 20});
        set_up_as_the_live_screen(emulator);
        // This first frame tells the renderer what the terminal shows. The tests' later frames are
        // differences from it, so they make sense only when fed to this same emulator, unless
        // invalidate is called.
        emulator.feed(renderer.frame(model));
    }
    ScreenModel model{20, 6};
    Renderer renderer;
    pty::VtermScreen emulator{20, 6};
};

TEST_F(DrawnScreen, ASecondFrameWithNoChangeIsEmpty) {
    // Checks the first frame too; otherwise a renderer that sent nothing at all would pass the
    // test.
    expect_shows(emulator, model, known_glyphs());
    EXPECT_EQ(renderer.frame(model), "");
}

TEST_F(DrawnScreen, OneChangedCellSendsOnlyThatCell) {
    // Column 7 held the "o" of "of" in the same attribute, so the glyph is the only difference.
    model.set_cell(3, 7, 'Z', 0x02);
    const std::string frame = renderer.frame(model);
    // An address, an SGR (line H was drawn last, in another attribute), the glyph, and the
    // cursor's address back at the output position: far less than any line of 20 cells.
    EXPECT_LE(frame.size(), 30u) << frame;
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 'Z'), 1);
    emulator.feed(frame);
    expect_shows(emulator, model, known_glyphs());
    EXPECT_EQ(emulator.cursor(), (pty::Position{5, 20}));
}

TEST_F(DrawnScreen, AScrollSendsOnlyTheNewLine) {
    model.set_output_position({5, 1});
    model.end_line();
    write_text(model, "new");
    const std::string frame = renderer.frame(model);
    // The single line feed makes the terminal scroll its own region, which saves sending the four
    // lines that moved up. The search for "row" below confirms that none of them was sent again.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 1);
    EXPECT_LE(frame.size(), 20u + 30u) << frame; // one line of 20 cells and a few sequences
    EXPECT_EQ(frame.find("row"), std::string::npos);
    emulator.feed(frame);
    expect_shows(emulator, model, known_glyphs());
    EXPECT_EQ(emulator.text(1, 1, 20), "row 2 of the window ");
    EXPECT_EQ(emulator.text(5, 1, 20), "new                 ");
    EXPECT_EQ(emulator.text(6, 1, 20), "                    ");
    EXPECT_EQ(emulator.cursor(), (pty::Position{5, 4}));
}

TEST_F(DrawnScreen, InvalidateSendsEveryKnownCellAgain) {
    renderer.invalidate();
    // The new emulator has none of the earlier output, so anything the renderer still took as
    // already shown would be absent from it.
    pty::VtermScreen fresh(20, 6);
    set_up_as_the_live_screen(fresh);
    fresh.feed(renderer.frame(model));
    expect_shows(fresh, model, known_glyphs());
    EXPECT_EQ(fresh.cursor(), (pty::Position{5, 20}));
}

TEST_F(DrawnScreen, TheLastCellOfLineHDoesNotScrollTheTerminal) {
    model.set_cell(6, 20, 'Z', 0x07);
    model.set_cell(6, 1, 'A', 0x07);
    model.set_output_position({2, 1});
    emulator.feed(renderer.frame(model));
    EXPECT_EQ(emulator.cell(6, 20).ch, U'Z');
    EXPECT_EQ(emulator.text(1, 1, 20), "row 1 of the window ");
    expect_shows(emulator, model, known_glyphs());
    EXPECT_EQ(emulator.cursor(), (pty::Position{2, 1}));
}

TEST_F(DrawnScreen, BellsAreSentOncePerRing) {
    model.bell();
    model.bell();
    const std::string frame = renderer.frame(model);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), '\a'), 2);
    emulator.feed(frame);
    EXPECT_EQ(emulator.bells(), 2);
    // Drawing a frame uses up the bells, so an unchanged model gives an empty frame and no ring is
    // repeated.
    EXPECT_EQ(renderer.frame(model), "");
}

// A clear erases the window with the terminal's erase: what the terminal shows in a cell beyond
// what the renderer sent there (a glyph's pixels that spilled into a blank; here a mark written
// past the renderer) goes too, while line H stays. Without `bce` the erased cells show the
// terminal's own colours, so the clear's blanks follow; without ED the blanks go out only where
// they changed, as before.
TEST(Renderer, AClearErasesTheWindowAndKeepsLineH) {
    struct Case {
        const char* name;
        bool erase;
        bool colour_erase;
    };
    for (const Case& c :
         {Case{"bce", true, true}, Case{"no bce", true, false}, Case{"no erase", false, false}}) {
        SCOPED_TRACE(c.name);
        platform::Capabilities capabilities;
        capabilities.erase = c.erase;
        capabilities.colour_erase = c.colour_erase;
        Renderer renderer(capabilities);
        pty::VtermScreen terminal(20, 6);
        set_up_as_the_live_screen(terminal);
        ScreenModel model(20, 6);
        model.set_cell(6, 1, 'H', 0x07);
        model.set_attribute(0x1E);
        model.clear_window();
        terminal.feed(renderer.frame(model));
        terminal.feed("\x1b[3;15HX"); // shown, but never sent by the renderer
        model.clear_window();
        const std::string frame = renderer.frame(model);
        terminal.feed(frame);
        EXPECT_EQ(frame.find("\x1b[5;20H\x1b[1J") != std::string::npos, c.erase) << frame;
        EXPECT_EQ(terminal.cell(3, 15).ch, c.erase ? U' ' : U'X');
        if (c.erase) {
            EXPECT_EQ(terminal.cell(3, 15).bg, ansi_index(1));
        }
        EXPECT_EQ(terminal.text(6, 1, 2), "H ");
        const auto blanks = std::count(frame.begin(), frame.end(), ' ');
        if (c.colour_erase) {
            EXPECT_LT(blanks, 20) << frame; // the erase drew them
        } else if (c.erase) {
            EXPECT_GE(blanks, 5 * 20) << frame;
        }
        EXPECT_EQ(renderer.frame(model), "");
    }
}

// Without UTF-8 the terminal's line-drawing set (its entry's acsc, smacs, rmacs) draws the box
// lines, double ones as its single ones, and the shades; a character the set lacks (xterm's full
// block) keeps its stand-in, and text between goes out with the set off, as every frame ends.
// rxvt-unicode's set has a block of its own (its acsc draws it as E).
TEST(Renderer, WithoutUtf8TheLineDrawingSetDrawsLinesAndShades) {
    const struct {
        const char* term;
        std::string on;
        std::string off;
        std::string ready;
        std::string run; // the frame's characters for the cells
    } cases[] = {
        {"xterm", "\x1b(0", "\x1b(B", "", "\x1b(0lqk\x1b(BA#\x1b(0aq\x1b(B"},
        {"rxvt-unicode", "\x1b(0", "\x1b(B", "", "\x1b(0lqk\x1b(BA\x1b(0Eaq\x1b(B"},
        {"vt100", "\x0e", "\x0f", "\x1b(B\x1b)0",
         "\x0elqk\x0f"
         "A#\x0e"
         "aq\x0f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        platform::Capabilities capabilities = platform::capabilities_of(c.term);
        capabilities.charset = platform::Charset::ascii;
        ASSERT_EQ(capabilities.line_drawing_on, c.on);
        ASSERT_EQ(capabilities.line_drawing_off, c.off);
        EXPECT_EQ(capabilities.line_drawing_ready, c.ready); // enacs only for a set shifted in
        ScreenModel model(10, 3);
        int column = 1;
        for (const int ch : {0xC9, 0xCD, 0xBB, int{'A'}, 0xDB, 0xB2, 0xC4})
            model.set_cell(1, column++, byte(ch), 0x07);
        Renderer renderer(capabilities);
        const std::string frame = renderer.frame(model);
        EXPECT_NE(frame.find(c.run), std::string::npos) << frame;
        EXPECT_GT(frame.rfind(c.off), frame.rfind(c.on));
        for (const char ch : frame) EXPECT_GE(ch, 0);
        pty::VtermScreen terminal(10, 3);
        terminal.feed(capabilities.line_drawing_ready);
        terminal.feed(frame);
        EXPECT_EQ(terminal.text(1, 1, 4), "\u250C\u2500\u2510A");
        EXPECT_EQ(terminal.text(1, 6, 2), "\u2592\u2500");
    }
}

// What the shell showed stays, and moves up with a scroll, since the model never wrote it.
TEST(Renderer, UnknownCellsAreNeverDrawnAndScrollWithTheWindow) {
    pty::VtermScreen emulator(20, 6);
    set_up_as_the_live_screen(emulator);
    // Fed to the emulator directly, so neither the model nor the renderer knows about this text.
    emulator.feed("\x1b[1;1Hshell 1\x1b[2;1Hshell 2\x1b[3;1Hshell 3\x1b[4;1H$ pelcfg");
    ScreenModel model(20, 6);
    model.set_output_position({5, 1});
    write_text(model, "first");
    model.end_line();
    write_text(model, "second");
    model.end_line();
    Renderer renderer;
    emulator.feed(renderer.frame(model));
    EXPECT_EQ(emulator.text(1, 1, 20), "shell 3             ");
    EXPECT_EQ(emulator.text(2, 1, 20), "$ pelcfg            ");
    EXPECT_EQ(emulator.text(3, 1, 20), "first               ");
    EXPECT_EQ(emulator.text(4, 1, 20), "second              ");
    EXPECT_EQ(emulator.text(5, 1, 20), "                    ");
    EXPECT_EQ(emulator.cursor(), (pty::Position{5, 1}));
}

TEST(Renderer, TheCursorStandsInColumnWDuringAPendingWrap) {
    ScreenModel model(10, 4);
    model.set_output_position({2, 1});
    // Leaves the model at {2, 11}, a column the terminal does not have, so the renderer has to
    // place the cursor at 10 instead.
    write_text(model, "0123456789");
    model.set_cursor_visible(true);
    Renderer renderer;
    pty::VtermScreen emulator(10, 4);
    set_up_as_the_live_screen(emulator);
    emulator.feed(renderer.frame(model));
    EXPECT_EQ(emulator.cursor(), (pty::Position{2, 10}));
    EXPECT_TRUE(emulator.cursor_visible());
}

TEST(Renderer, CursorShapeAndVisibilityFollowTheModel) {
    ScreenModel model(10, 4);
    Renderer renderer;
    pty::VtermScreen emulator(10, 4);
    set_up_as_the_live_screen(emulator);
    emulator.feed(renderer.frame(model));
    // The model was not told to hide the cursor: hidden is its starting state, and the first frame
    // has to pass that on.
    EXPECT_FALSE(emulator.cursor_visible());

    model.set_cursor_visible(true);
    model.set_cursor_shape(CursorShape::underline);
    emulator.feed(renderer.frame(model));
    EXPECT_TRUE(emulator.cursor_visible());
    EXPECT_EQ(emulator.cursor_shape(), pty::CursorShape::underline);

    model.set_cursor_shape(CursorShape::half_block);
    emulator.feed(renderer.frame(model));
    // The terminal's cursor shapes are block, underline and bar, with no half block, so the full
    // block stands in for it.
    EXPECT_EQ(emulator.cursor_shape(), pty::CursorShape::block);

    model.set_cursor_visible(false);
    emulator.feed(renderer.frame(model));
    EXPECT_FALSE(emulator.cursor_visible());
    // Cursor state is compared with the previous frame just as cells are, so nothing is sent once
    // the terminal has it.
    EXPECT_EQ(renderer.frame(model), "");
}

TEST(Renderer, TheLinuxConsoleGetsItsOwnCursorShapes) {
    struct Case {
        CursorShape shape;
        const char* sequence;
    };
    for (const Case& c :
         {Case{CursorShape::underline, "\x1b[?2c"}, Case{CursorShape::half_block, "\x1b[?4c"}}) {
        // The cursor is left hidden, and the first frame is still expected to carry the shape, so
        // it is right when the cursor appears later.
        ScreenModel model(10, 4);
        model.set_cursor_shape(c.shape);
        platform::Capabilities linux_console;
        linux_console.cursor_shapes = platform::CursorShapes::linux_console;
        Renderer renderer(linux_console);
        const std::string frame = renderer.frame(model);
        EXPECT_NE(frame.find(c.sequence), std::string::npos) << c.sequence;
        // A space and a q end the DECSCUSR sequence that other terminals get. No cell is known
        // here, so the pair cannot come from drawn text.
        EXPECT_EQ(frame.find(" q"), std::string::npos); // no DECSCUSR there
    }
}

} // namespace
