// What pelrin takes from a terminal's terminfo entry and from the locale, and what the
// renderer then sends.
#include "platform/console/capabilities.h"
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using platform::Capabilities;
using platform::Charset;
using platform::CursorShapes;

// The rows rest on the machine's terminfo database: a name it doesn't hold gets the fallback shown
// for no-such-terminal, 16 colours and decscusr, so the "screen" row fails where that entry isn't
// installed.
TEST(Capabilities, ComeFromTheTerminfoEntryOfTheTerminal) {
    const struct {
        const char* term;
        // Held to 0, 8 or 16 here: xterm-256color and tmux-256color count as 16, since a PC
        // attribute has no more foregrounds than that.
        int colours;
        CursorShapes shapes;
        bool visibility;
        bool region;
        const char* keypad_on;
        const char* keypad_off;
    } cases[] = {
        {"xterm-256color", 16, CursorShapes::decscusr, true, true,
         "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"xterm", 8, CursorShapes::decscusr, true, true, "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"linux", 8, CursorShapes::linux_console, true, true, "", ""},
        {"screen", 8, CursorShapes::none, true, true, "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"tmux-256color", 16, CursorShapes::decscusr, true, true, "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        // vt100's strings carry padding ($<2>), which is no byte to send.
        {"vt100", 0, CursorShapes::none, false, true, "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"pcansi", 8, CursorShapes::none, false, false, "", ""},
        // Unset or unknown: the xterm-like terminal the renderer was made for.
        {"", 16, CursorShapes::decscusr, true, true, "", ""},
        {"no-such-terminal", 16, CursorShapes::decscusr, true, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        const Capabilities found = platform::capabilities_of(c.term);
        EXPECT_EQ(found.colours, c.colours);
        EXPECT_EQ(found.cursor_shapes, c.shapes);
        EXPECT_EQ(found.cursor_visibility, c.visibility);
        EXPECT_EQ(found.scroll_region, c.region);
        EXPECT_EQ(found.keypad_on, c.keypad_on);
        EXPECT_EQ(found.keypad_off, c.keypad_off);
        // These two have no column because each row expects them, even vt100 with its 0 colours.
        EXPECT_TRUE(found.bold);
        EXPECT_TRUE(found.blink);
    }
    // The counterpart to the loop: shows that bold is read from the entry and isn't simply on for
    // whatever name is given.
    EXPECT_FALSE(platform::capabilities_of("dumb").bold);
}

// A clear is an erase where the entry's `ed` is ECMA-48's ED (so ED 1 works too), in the
// clear's colours where it has `bce`.
TEST(Capabilities, TheEraseComesFromTheEntry) {
    const struct {
        const char* term;
        bool erase;
        // Separate from erase because a terminal may clear without using the current background:
        // screen erases but has no bce, so its row is true, false. No row has this one without
        // erase.
        bool colour_erase;
    } cases[] = {
        {"xterm-256color", true, true}, {"linux", true, true},
        {"screen", true, false},        {"tmux-256color", true, false},
        {"vt100", true, false}, // ed with padding
        {"dumb", false, false},         {"no-such-terminal", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        const Capabilities found = platform::capabilities_of(c.term);
        EXPECT_EQ(found.erase, c.erase);
        EXPECT_EQ(found.colour_erase, c.colour_erase);
    }
}

// What a terminal answers adds the shapes only where it names a family that takes them, and a
// cursor colour to put back only in the characters of a colour: a terminal that sends a
// control there gets no colour at all.
platform::TerminalAnswers said_version(std::string version) {
    // The other answers keep their defaults, so a row built with one of these three helpers tests
    // a single kind of answer alone.
    platform::TerminalAnswers answers;
    answers.version = std::move(version);
    return answers;
}
platform::TerminalAnswers said_kind(std::vector<int> attributes) {
    platform::TerminalAnswers answers;
    answers.attributes = std::move(attributes);
    return answers;
}
// The text is stored as given, control bytes included; refusing it is left to with_answers, which
// is what the row with an escape inside the colour relies on.
platform::TerminalAnswers said_colour(std::string colour) {
    platform::TerminalAnswers answers;
    answers.cursor_colour = std::move(colour);
    return answers;
}

// Each row starts from the entry's own capabilities and lays the answers over them. Shapes and
// colour are decided apart: attributes 85, 95, 0 bring decscusr but no colour reset, while 65,
// 6800, 1 bring both.
TEST(Capabilities, TheTerminalsAnswersAddOnlyWhatTheyName) {
    const struct {
        const char* term;
        platform::TerminalAnswers answers;
        CursorShapes shapes;
        // What puts the cursor's colour back. It is either the plain reset (OSC 112) or, for rxvt,
        // the colour the terminal reported, set again with OSC 12; empty means the colour is never
        // to be changed.
        const char* reset;
    } cases[] = {
        {"screen", said_version("foot(1.13.1)"), CursorShapes::decscusr, "\x1b]112\a"},
        {"screen", said_version("XTerm(379)"), CursorShapes::decscusr, "\x1b]112\a"},
        {"screen", said_kind({65, 6800, 1}), CursorShapes::decscusr, "\x1b]112\a"},
        {"screen", said_kind({85, 95, 0}), CursorShapes::decscusr, ""},
        {"screen", said_kind({0, 100, 0}), CursorShapes::none, ""},
        {"screen", said_kind({1, 4000, 20}), CursorShapes::none, ""},
        {"screen", said_version("screen 4.09"), CursorShapes::none, ""},
        {"screen", platform::TerminalAnswers{}, CursorShapes::none, ""},
        {"rxvt-unicode-256color", said_colour("rgb:0000/0000/0000"), CursorShapes::decscusr,
         "\x1b]12;rgb:0000/0000/0000\a"},
        {"rxvt-unicode-256color", said_colour("rgb:00/00/00\x1b]2;owned"), CursorShapes::decscusr,
         ""},
        {"rxvt-unicode-256color", platform::TerminalAnswers{}, CursorShapes::decscusr, ""},
    };
    for (const auto& c : cases) {
        // Only the version is added to the trace, so rows that differ in attributes or colour read
        // alike in a failure; the values in the failed expectation tell them apart.
        SCOPED_TRACE(std::string(c.term) + " " + c.answers.version);
        const Capabilities before = platform::capabilities_of(c.term);
        const Capabilities found = platform::with_answers(before, c.answers);
        EXPECT_EQ(found.cursor_shapes, c.shapes);
        EXPECT_EQ(found.cursor_colour_reset, c.reset);
        // Colours to set and the means to put them back go together: without a reset there must be
        // no colour sequence either, or the terminal would be left with pelrin's cursor colour.
        // Entry 2 is a sample of the table.
        EXPECT_EQ(found.cursor_colour[2].empty(), *c.reset == '\0');
        // Holds for the rows with empty answers too: once with_answers has run, a silent terminal
        // is not asked again.
        EXPECT_EQ(platform::identity_questions(found), "");
    }
    // The entry for screen gives no cursor shapes, so the terminal is asked for its version (CSI >
    // 0 q) and its secondary attributes (CSI > c).
    EXPECT_EQ(platform::identity_questions(platform::capabilities_of("screen")), "\x1b[>0q\x1b[>c");
    // Here the shapes are known from the entry and just the present cursor colour is asked for;
    // the reply becomes the reset, as in the rgb:0000/0000/0000 row above.
    EXPECT_EQ(platform::identity_questions(platform::capabilities_of("rxvt-unicode")),
              "\x1b]12;?\a");
    EXPECT_EQ(platform::identity_questions(platform::capabilities_of("xterm-256color")), "");
    EXPECT_EQ(platform::identity_questions(platform::capabilities_of("linux")), "");
    // Cs expanded by the library with each PC colour, brown not dark yellow.
    const Capabilities xterm = platform::capabilities_of("xterm-256color");
    // The index is the PC colour, where 6 is red plus green. Plain mixing would give aa/aa/00;
    // green is halved to 55 for brown.
    EXPECT_EQ(xterm.cursor_colour[6], "\x1b]12;rgb:aa/55/00\a");
    // Bright colours add 55 to each part of the unhalved mix: aa/aa/00 becomes ff/ff/55. Starting
    // from brown would wrongly give ff/aa/55.
    EXPECT_EQ(xterm.cursor_colour[14], "\x1b]12;rgb:ff/ff/55\a");
    EXPECT_EQ(xterm.cursor_colour[8], "\x1b]12;rgb:55/55/55\a");
}

// The order of precedence is the choice, then the terminal's name, then the locale. With ascii
// chosen, syncterm's usual CP437 is overruled; with the unknown latin9, the choice is passed over
// and xterm in C.UTF-8 gives UTF-8. The choice is matched without regard to case, and a terminal's
// name may carry a suffix after a dash, as pcansi-m does.
TEST(Capabilities, TheCharacterSetFollowsTheChoiceTheTerminalAndTheLocale) {
    const struct {
        const char* chosen;
        const char* term;
        const char* locale;
        Charset charset;
    } cases[] = {
        {"", "xterm", "C.UTF-8", Charset::utf8},
        {"", "xterm", "en_US.UTF-8", Charset::utf8},
        {"", "xterm", "de_DE.utf8@euro", Charset::utf8},
        {"", "xterm", "C", Charset::ascii},
        {"", "xterm", "", Charset::ascii},
        {"", "xterm", "en_US.ISO-8859-1", Charset::ascii},
        {"", "xterm", "POSIX", Charset::ascii},
        {"cp437", "xterm", "C.UTF-8", Charset::cp437},
        {"CP437", "xterm", "C", Charset::cp437},
        {"", "syncterm", "C.UTF-8", Charset::cp437},
        {"", "ansi-bbs", "", Charset::cp437},
        {"", "pcansi", "C.UTF-8", Charset::cp437},
        {"", "pcansi-m", "C.UTF-8", Charset::cp437},
        {"", "pcansix", "C.UTF-8", Charset::utf8}, // another terminal's name
        {"ascii", "syncterm", "C.UTF-8", Charset::ascii},
        {"utf-8", "syncterm", "C", Charset::utf8},
        {"latin9", "xterm", "C.UTF-8", Charset::utf8}, // a choice pelrin does not know
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " / " + c.term + " / " + c.locale);
        EXPECT_EQ(platform::charset_for(c.chosen, c.term, c.locale), c.charset);
    }
}

// ---- what the renderer sends on each kind of terminal --------------------------------------

std::string frame_of(const Capabilities& capabilities, std::uint8_t ch, std::uint8_t attr) {
    // A new model and renderer for each call, so no attribute or screen content carries over from
    // an earlier row and the cell has to be sent.
    platform::ScreenModel model(10, 4);
    model.set_cell(1, 1, ch, attr);
    platform::Renderer renderer(capabilities);
    return renderer.frame(model);
}

// The remaining fields keep their defaults, which have bold and blink on; the rows with 0 colours
// below depend on that.
Capabilities with_colours(int colours) {
    Capabilities capabilities;
    capabilities.colours = colours;
    return capabilities;
}

TEST(RendererOnTerminals, BrightColoursFollowTheNumberOfColours) {
    const struct {
        int colours;
        // A PC attribute: low four bits foreground, the next three background, the top bit blink.
        // PC colours have blue as bit 0 and SGR has red there, so 0x1B (foreground 3 plus bright,
        // background 1) becomes 96 or 1;36 for cyan and 44 for blue.
        std::uint8_t attr;
        // Begins with 0 in each row, so the result doesn't depend on the attributes sent before
        // it. The order after that is blink, bold, foreground, background.
        const char* sgr;
    } cases[] = {
        {16, 0x1B, "\x1b[0;96;44m"},   // bright cyan on blue
        {8, 0x1B, "\x1b[0;1;36;44m"},  // bold and cyan
        {0, 0x1B, "\x1b[0;1m"},        // the terminal's colours, bold
        {16, 0xCE, "\x1b[0;5;93;41m"}, // blinking yellow on red
        {8, 0xCE, "\x1b[0;5;1;33;41m"}, {0, 0xCE, "\x1b[0;5;1m"},
        {8, 0x02, "\x1b[0;32;40m"}, // green: the same everywhere colours exist
        {0, 0x02, "\x1b[0m"},           {8, 0x70, "\x1b[0;30;47m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, attribute " + std::to_string(c.attr));
        // The letter is joined to the sequence so that the match must be the attribute in force
        // for this very cell, not one sent elsewhere in the frame.
        EXPECT_NE(frame_of(with_colours(c.colours), 'A', c.attr).find(std::string(c.sgr) + "A"),
                  std::string::npos);
    }
    // Without bold or blink the terminal gets neither.
    Capabilities plain = with_colours(0);
    plain.bold = false;
    plain.blink = false;
    // 0x8F asks for blink and bright white; with no colours, bold or blink to express them, the
    // reset alone is left.
    EXPECT_NE(frame_of(plain, 'A', 0x8F).find("\x1b[0mA"), std::string::npos);
}

TEST(RendererOnTerminals, CharactersFollowTheCharacterSet) {
    const struct {
        Charset charset;
        std::uint8_t ch;
        std::string sent;
    } cases[] = {
        {Charset::utf8, 0xC9, "\xe2\x95\x94"},
        {Charset::cp437, 0xC9, "\xc9"},
        {Charset::ascii, 0xC9, "+"},
        {Charset::ascii, 0xCD, "-"},
        {Charset::ascii, 0xBA, "|"},
        {Charset::ascii, 0xB1, "#"},
        {Charset::ascii, 0xDB, "#"},
        {Charset::ascii, 0x82, "e"},
        {Charset::ascii, 'q', "q"},
        {Charset::cp437, 0xFF, "\xff"},
        // Control bytes would act on a CP437 terminal: they get their stand-ins.
        {Charset::cp437, 0x1B, "<"},
        {Charset::cp437, 0x07, "*"},
        {Charset::cp437, 0x00, " "},
        {Charset::cp437, 0x7F, "^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.charset)) + " byte " + std::to_string(c.ch));
        Capabilities capabilities;
        capabilities.charset = c.charset;
        // The m that ends the attribute sequence anchors the match: a bare "q", for one, could
        // also be found at the end of a cursor shape sequence.
        EXPECT_NE(frame_of(capabilities, c.ch, 0x07).find("m" + c.sent), std::string::npos);
    }
    // Every stand-in is one printable ASCII character.
    for (int byte = 0; byte < 256; ++byte) {
        // The loop counts in an int and narrows here, since a std::uint8_t counter would wrap from
        // 255 to 0 and never end.
        const char ch = platform::cp437_ascii(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << byte;
        const std::string_view shown =
            platform::cp437_shown(static_cast<std::uint8_t>(byte), Charset::cp437);
        // An assertion that stops the test, because the next line reads shown[0], which an empty
        // view doesn't have.
        ASSERT_EQ(shown.size(), 1u);
        // Compared as unsigned: where char is signed, 0xC9 would be -55 and pass for a control
        // byte.
        EXPECT_FALSE(static_cast<unsigned char>(shown[0]) < 0x20 || shown[0] == 0x7F) << byte;
    }
}

TEST(RendererOnTerminals, CursorAndScrollSequencesOnlyWhereTheTerminalHasThem) {
    // Draws two frames with one renderer and returns the second, which holds what changed since
    // the first: a typed character, a scroll, a new cursor shape and a hidden cursor.
    const auto frame = [](const Capabilities& capabilities) {
        platform::ScreenModel model(10, 4);
        model.set_cell(3, 1, 'x', 0x07);
        model.set_cursor_visible(true);
        platform::Renderer renderer(capabilities);
        // The result is dropped on purpose: it brings the renderer up to date with the x on
        // screen, so that an x in the next frame can only come from redrawing.
        renderer.frame(model);
        model.write_char('y');
        model.end_line();
        model.end_line();
        model.end_line(); // a scroll of the window
        // The shape changes in the same frame that hides the cursor, and the full terminal is
        // still expected to get both sequences.
        model.set_cursor_shape(platform::CursorShape::half_block);
        model.set_cursor_visible(false);
        return renderer.frame(model);
    };
    Capabilities none;
    // Each of the three settings switched off answers to one of the absences checked below: the
    // shape's " q", the private mode's CSI ? and the line feed.
    none.cursor_shapes = CursorShapes::none;
    none.cursor_visibility = false;
    none.scroll_region = false;
    const std::string bare = frame(none);
    EXPECT_EQ(bare.find(" q"), std::string::npos);
    EXPECT_EQ(bare.find("\x1b[?"), std::string::npos);
    EXPECT_EQ(bare.find('\n'), std::string::npos); // no LF scroll: line H would move
    EXPECT_NE(bare.find('x'), std::string::npos);  // the window redrawn instead
    // The same changes on default capabilities must yield all three sequences, which shows that
    // the absences above come from the settings and not from a frame that had nothing to send.
    const std::string full = frame(Capabilities{});
    EXPECT_NE(full.find("\x1b[2 q"), std::string::npos);
    EXPECT_NE(full.find("\x1b[?25l"), std::string::npos);
    EXPECT_NE(full.find('\n'), std::string::npos);
}

} // namespace
