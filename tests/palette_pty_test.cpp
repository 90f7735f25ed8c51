// The PC's colours on terminals that can show them: the SGR the renderer sends for each
// palette, the palette each terminal gets (terminfo RGB / Tc, COLORTERM, PELRIN_PALETTE), and
// peltitle's and pelcfg's title screens end to end on a pseudo-terminal.
#include "common/block_image.h"
#include "platform/console/capabilities.h"
#include "platform/console/screen.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using platform::Capabilities;
using platform::Palette;

// Checks the colour path from both ends. The first tests stay in memory: a ScreenModel holds the
// cells, a Renderer built from Capabilities turns them into escape bytes, and those are searched
// for an exact SGR; frame_of makes both anew for each call, so no earlier frame affects the
// result. The later tests write title images to a scratch directory, run the programs on a
// pty::Terminal and look at the raw bytes or at the colours its cells end up with. Order matters
// there: wait for the last title cell, let the output fall quiet, compare, and only then send the
// key that leaves the title.
std::string frame_of(const Capabilities& capabilities, std::uint8_t attr) {
    platform::ScreenModel model(10, 4);
    model.set_cell(1, 1, 'A', attr);
    platform::Renderer renderer(capabilities);
    return renderer.frame(model);
}

// The 256-colour numbers come from the xterm cube, 16 + 36r + 6g + b over the levels 0, 95, 135,
// 175, 215 and 255. Brown 170,85,0 lies nearest to levels 3,1,0, so 16 + 108 + 6 = 130. Greys may
// fall on the ramp from 232, which rises by 10 from 8: 85 takes step 8, index 240, which is 88.
TEST(PcPalette, EachPaletteSpellsTheColoursItsOwnWay) {
    const struct {
        Palette palette;
        // The low four bits are the foreground, the next three the background, the top bit blink:
        // 0xCE is yellow (14) on red (4), blinking.
        std::uint8_t attr;
        const char* sgr;
    } cases[] = {
        {Palette::direct, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0mA"}, // brown, not yellow
        {Palette::direct, 0x1F, "\x1b[0;38;2;255;255;255;48;2;0;0;170mA"},
        {Palette::direct, 0x78, "\x1b[0;38;2;85;85;85;48;2;170;170;170mA"},
        {Palette::direct, 0xCE, "\x1b[0;5;38;2;255;255;85;48;2;170;0;0mA"}, // blink stays SGR 5
        {Palette::nearest_256, 0x06, "\x1b[0;38;5;130;48;5;16mA"},          // 175,95,0
        {Palette::nearest_256, 0x78, "\x1b[0;38;5;240;48;5;248mA"},         // greys 88, 168
        {Palette::nearest_256, 0x1F, "\x1b[0;38;5;231;48;5;19mA"},          // 0,0,175
        {Palette::nearest_256, 0x0D, "\x1b[0;38;5;207;48;5;16mA"},          // 255,95,255
        {Palette::terminal, 0x06, "\x1b[0;33;40mA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attr));
        Capabilities capabilities;
        // Setting the text palette is enough, because frame_of never switches the model to the
        // picture's palette.
        capabilities.palette.text = c.palette;
        EXPECT_NE(frame_of(capabilities, c.attr).find(c.sgr), std::string::npos)
            << frame_of(capabilities, c.attr);
    }
}

TEST(PcPalette, TheTerminalDeclaresWhatItCanShow) {
    Capabilities plain; // 16 colours, nothing declared
    Capabilities with_256 = plain;
    with_256.colours_256 = true;
    Capabilities direct = with_256;
    direct.direct_colour = true;
    // Keeps both colour flags set while the count is 0, so its rows prove that a terminal without
    // colours gets no palette of ours, even when COLORTERM says truecolor.
    Capabilities no_colours = direct;
    no_colours.colours = 0;
    constexpr Palette own = Palette::terminal;
    constexpr Palette nearest = Palette::nearest_256;
    constexpr Palette exact = Palette::direct;
    // The rows fix the precedence: "terminal" wins over any declared direct colour, direct colour
    // wins over "pc", and "pc" only moves text from the terminal's 16 to the 256 where those
    // exist. COLORTERM counts as truecolor or 24bit, in any case of letters as the TrueColor row
    // shows; another value such as "yes" changes nothing.
    const struct {
        const char* chosen;
        const char* colorterm;
        // A reference to one of the locals above, so those must be declared before the table and
        // outlive it.
        const Capabilities& capabilities;
        Palette text;
        Palette picture;
    } cases[] = {
        {"", "", plain, own, own},
        {"", "", with_256, own, nearest}, // a picture in the 256, text in the terminal's 16
        {"pc", "", with_256, nearest, nearest},
        {"terminal", "", with_256, own, own},
        {"PC", "", plain, own, own}, // 16 colours have no cube to choose from
        {"", "", direct, exact, exact},
        {"", "truecolor", plain, exact, exact},
        {"", "24bit", with_256, exact, exact},
        {"pc", "TrueColor", with_256, exact, exact},
        {"terminal", "truecolor", direct, own, own},
        {"", "truecolor", no_colours, own, own},
        {"", "", no_colours, own, own},
        {"", "yes", plain, own, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " / " + c.colorterm);
        const platform::Palettes palettes =
            platform::palette_for(c.chosen, c.colorterm, c.capabilities);
        EXPECT_EQ(palettes.text, c.text);
        EXPECT_EQ(palettes.picture, c.picture);
    }
}

// The palette follows the screen: a picture shown resends the cells whose colours differ in
// it, its end resends them in the text's, and cells never written stay undrawn.
TEST(PcPalette, APictureResendsTheCellsWhoseColoursChange) {
    Capabilities capabilities;
    // Text first, picture second. The two must differ here, or switching between them would have
    // nothing to resend.
    capabilities.palette = {Palette::terminal, Palette::nearest_256};
    platform::ScreenModel model(10, 4);
    model.set_cell(1, 1, 'A', 0x06);
    model.set_cell(2, 1, 'B', 0x07);
    platform::Renderer renderer(capabilities);
    EXPECT_NE(renderer.frame(model).find("\x1b[0;33;40mA"), std::string::npos);

    model.use_pc_palette(true);
    // The same renderer has to be used throughout: it sends only what differs from its last frame,
    // so a new one would send both cells anyway and the test would prove nothing.
    const std::string picture = renderer.frame(model);
    EXPECT_NE(picture.find("\x1b[0;38;5;130;48;5;16mA"), std::string::npos) << picture;
    EXPECT_NE(picture.find("\x1b[0;38;5;248;48;5;16mB"), std::string::npos) << picture;
    // Looks for the bare letter, so a cursor-up sequence (ESC [ A) in the frame would fail this
    // too.
    EXPECT_EQ(renderer.frame(model).find('A'), std::string::npos); // sent once

    model.use_pc_palette(false);
    const std::string text = renderer.frame(model);
    EXPECT_NE(text.find("\x1b[0;33;40mA"), std::string::npos) << text;
    EXPECT_NE(text.find("\x1b[0;37;40mB"), std::string::npos) << text;

    // After forget() the cells set above count as never written, so the switch of palette must not
    // bring them back in the 256 colours.
    model.forget();
    model.use_pc_palette(true);
    EXPECT_EQ(renderer.frame(model).find("38;5"), std::string::npos);
}

// Where pictures and text share a palette, showing a picture sends nothing again.
TEST(PcPalette, OnePaletteForBothResendsNothing) {
    for (const Palette palette : {Palette::terminal, Palette::direct}) {
        Capabilities capabilities;
        capabilities.palette = {palette, palette};
        platform::ScreenModel model(10, 4);
        model.set_cell(1, 1, 'A', 0x06);
        platform::Renderer renderer(capabilities);
        ASSERT_NE(renderer.frame(model).find('A'), std::string::npos);
        model.use_pc_palette(true);
        EXPECT_EQ(renderer.frame(model).find('A'), std::string::npos);
    }
}

// ---- on a terminal -----------------------------------------------------------------------

// A terminfo directory with two entries made here: xterm-256color declaring direct colour as
// ncurses spells it (RGB) and as tmux does (Tc).
class DirectColourEntries {
  public:
    // Compiles the entries into the same directory that holds their source, and path() then serves
    // as TERMINFO. The use= clauses copy the system's xterm-256color, which must therefore be
    // installed.
    DirectColourEntries() {
        dir_.write("entries.src",
                   "pelrin-rgb|xterm-256color with RGB,\n\tRGB, use=xterm-256color,\n"
                   "pelrin-tc|xterm-256color with Tc,\n\tTc, use=xterm-256color,\n");
        // -x is needed because RGB and Tc are extended capabilities, which tic leaves out of the
        // compiled entry without it.
        const test::RunResult tic = test::run_program(
            {"/usr/bin/tic", "-x", "-o", dir_.path().string(), (dir_ / "entries.src").string()});
        // Kept for the test to assert on, since gtest's ASSERT macros return from the function and
        // cannot stand in a constructor.
        compiled_ = tic.status == 0;
        output_ = tic.output;
    }
    bool compiled() const { return compiled_; }
    const std::string& output() const { return output_; }
    std::string path() const { return dir_.path().string(); }

  private:
    test::ScratchDir dir_;
    bool compiled_ = false;
    std::string output_;
};

// Lines of a, b and c in the three attributes; line 25 holds an E in grey on black.
ScreenBytes three_line_image(const std::uint8_t (&attributes)[3]) {
    ScreenBytes screen = blank_screen();
    for (std::size_t line = 0; line < 3; ++line)
        for (std::size_t column = 0; column < 80; ++column) {
            screen[2 * (line * 80 + column)] = static_cast<std::uint8_t>('a' + line);
            screen[2 * (line * 80 + column) + 1] = attributes[line];
        }
    // Only the character is set, at byte 3840; its attribute stays as blank_screen() left it.
    screen[2 * (24 * 80)] = 'E';
    return screen;
}

// Brown on black, bright white on blue, blinking yellow on red.
ScreenBytes three_colour_image() { return three_line_image({0x06, 0x1F, 0xCE}); }

struct TerminalCase {
    const char* name;
    const char* term;
    std::vector<std::pair<std::string, std::string>> environment;
    // Both lists are searched for as plain substrings of the output, so a shorter entry is a wider
    // ban: "38;" rules out direct and 256-colour foregrounds alike, while "38;2;" rules out direct
    // colour only.
    std::vector<const char*> sent;     // SGRs the title is drawn with
    std::vector<const char*> not_sent; // and ones it must not use
};

const char* const brown_direct = "\x1b[0;38;2;170;85;0;48;2;0;0;0m";
const char* const yellow_blinking_direct = "\x1b[0;5;38;2;255;255;85;48;2;170;0;0m";

// terminfo goes only into the two cases whose entries are made here; the others find their
// terminal in the system's database. The vt100 case has nothing in its sent list, so it only
// proves that COLORTERM does not force colours on it.
std::vector<TerminalCase> terminal_cases(const std::string& terminfo) {
    return {
        {"COLORTERM truecolor",
         "xterm-256color",
         {{"COLORTERM", "truecolor"}},
         {brown_direct, yellow_blinking_direct, "\x1b[0;38;2;255;255;255;48;2;0;0;170m"},
         {"\x1b[0;33;40m"}},
        {"terminfo RGB", "pelrin-rgb", {{"TERMINFO", terminfo}}, {brown_direct}, {"\x1b[0;33;"}},
        {"terminfo Tc", "pelrin-tc", {{"TERMINFO", terminfo}}, {brown_direct}, {"\x1b[0;33;"}},
        {"the terminal's palette kept",
         "xterm-256color",
         {{"COLORTERM", "truecolor"}, {"PELRIN_PALETTE", "terminal"}},
         {"\x1b[0;33;40m", "\x1b[0;97;44m", "\x1b[0;5;93;41m"},
         {"38;2;"}},
        {"256 colours on request",
         "xterm-256color",
         {{"PELRIN_PALETTE", "pc"}},
         {"\x1b[0;38;5;130;48;5;16m", "\x1b[0;5;38;5;227;48;5;124m"},
         {"\x1b[0;33;"}},
        {"256 colours by default",
         "xterm-256color",
         {},
         {"\x1b[0;38;5;130;48;5;16m", "\x1b[0;5;38;5;227;48;5;124m"},
         {"\x1b[0;33;", "38;2;"}},
        {"the terminal's palette kept on 256 colours",
         "xterm-256color",
         {{"PELRIN_PALETTE", "terminal"}},
         {"\x1b[0;33;40m", "\x1b[0;97;44m"},
         {"38;"}},
        {"8 colours", "xterm", {}, {"\x1b[0;33;40m"}, {"38;"}},
        {"a terminal without colours", "vt100", {{"COLORTERM", "truecolor"}}, {}, {"38;"}},
    };
}

// Makes an SGR readable in a failure message; sent raw, it would recolour the terminal the test
// runs in instead of being shown.
std::string escaped(std::string_view sgr) {
    std::string text;
    for (const char ch : sgr) text += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
    return text;
}

// Takes the options by value, as term and environment are overwritten for the case. A failed
// ASSERT leaves only this function, so a caller's loop goes on with its next case.
void expect_title_colours(const TerminalCase& c, pty::Options options) {
    SCOPED_TRACE(c.name);
    options.term = c.term;
    options.set_env = c.environment;
    pty::Terminal term(options);
    ASSERT_TRUE(term.wait_for([](const pty::Terminal& t) { return t.cell(3, 80).ch == U'c'; }))
        << term.screen();
    // The not_sent checks need this pause: a forbidden SGR arriving just after the last cell would
    // otherwise be missed.
    term.pump_until_quiet(50ms);
    for (const char* sgr : c.sent)
        EXPECT_NE(term.output().find(sgr), std::string::npos) << escaped(sgr);
    for (const char* sgr : c.not_sent)
        EXPECT_EQ(term.output().find(sgr), std::string::npos) << escaped(sgr);
    term.send("x");
}

// ---- the colours a terminal shows -----------------------------------------------------------

// Brown, light grey and white on black: the title's first three lines.
ScreenBytes brown_grey_white_image() { return three_line_image({0x06, 0x07, 0x0F}); }

// Colour indices as the terminal reports them (38;5;N as N).
struct Shown {
    // Numbers below 16 are the terminal's own colours in the terminal's order, not the PC's: brown
    // is 6 in the attribute but 3 here. From 16 up they are fixed entries, so black is 0 in one
    // palette and 16 in the other.
    int fg;
    int bg;
};

struct ShownCase {
    const char* name;
    const char* term;
    std::vector<std::pair<std::string, std::string>> environment;
    Shown title[3];  // brown, light grey, white
    Shown interview; // its green question
    Shown kept_line; // the title's line 25, still on the screen during the interview
};

const ShownCase shown_cases[] = {
    {"256 colours", "xterm-256color", {}, {{130, 16}, {248, 16}, {231, 16}}, {2, 0}, {7, 0}},
    {"256 colours, PELRIN_PALETTE=terminal",
     "xterm-256color",
     {{"PELRIN_PALETTE", "terminal"}},
     {{3, 0}, {7, 0}, {15, 0}},
     {2, 0},
     {7, 0}},
    {"256 colours, PELRIN_PALETTE=pc",
     "xterm-256color",
     {{"PELRIN_PALETTE", "pc"}},
     {{130, 16}, {248, 16}, {231, 16}},
     {34, 16},
     {248, 16}},
    {"8 colours", "xterm", {}, {{3, 0}, {7, 0}, {7, 0}}, {2, 0}, {7, 0}}, // white is bold grey
};

void expect_shown(const pty::Terminal& term, int line, int column, Shown want, const char* what) {
    const pty::Cell cell = term.cell(line, column);
    EXPECT_EQ(cell.fg, want.fg) << what << " at " << line << "," << column;
    EXPECT_EQ(cell.bg, want.bg) << what << " at " << line << "," << column;
}

void expect_title_shown(const pty::Terminal& term, const ShownCase& c) {
    // Each line has a single attribute, so its first and last cells stand for the whole line.
    for (int line = 1; line <= 3; ++line)
        for (int column : {1, 80}) expect_shown(term, line, column, c.title[line - 1], "title");
}

pty::Options shown_options(const ShownCase& c, std::vector<std::string> argv,
                           const test::ScratchDir& dir) {
    return {.argv = std::move(argv),
            .cwd = dir.path().string(),
            .term = c.term,
            .set_env = c.environment};
}

TEST(PcPaletteOnTerminals, TitlesInThePcColoursTheInterviewInTheTerminals) {
    test::ScratchDir dir;
    dir.write("title.bsv", block_image_file(brown_grey_white_image()));
    // The same picture under a second name: peltitle is told which file to show, while pelcfg
    // opens pelrin.bsv from its working directory unasked.
    dir.write("pelrin.bsv", block_image_file(brown_grey_white_image()));
    const auto title_drawn = [](const pty::Terminal& t) { return t.cell(3, 80).ch == U'c'; };
    for (const ShownCase& c : shown_cases) {
        SCOPED_TRACE(c.name);
        {
            pty::Terminal show(shown_options(c, {PELTITLE_PATH, "show", "title.bsv"}, dir));
            ASSERT_TRUE(show.wait_for(title_drawn)) << show.screen();
            show.pump_until_quiet(50ms);
            SCOPED_TRACE("peltitle show");
            expect_title_shown(show, c);
            show.send("x");
            ASSERT_TRUE(show.wait_exit().has_value());
            // The picture stays as drawn, one line up for the line below it.
            EXPECT_EQ(show.cell(1, 1).ch, U'b');
            expect_shown(show, 1, 1, c.title[1], "after the end");
            expect_shown(show, 2, 80, c.title[2], "after the end");
        }
        pty::Terminal pelcfg(shown_options(c, {PELCFG_PATH}, dir));
        ASSERT_TRUE(pelcfg.wait_for(title_drawn)) << pelcfg.screen();
        pelcfg.pump_until_quiet(50ms);
        SCOPED_TRACE("pelcfg");
        expect_title_shown(pelcfg, c);
        expect_shown(pelcfg, 25, 1, c.title[1], "the title's line 25");
        pelcfg.send("x");
        ASSERT_TRUE(pelcfg.wait_for_text("What is the SysOp's name? ")) << pelcfg.screen();
        pelcfg.pump_until_quiet(50ms);
        expect_shown(pelcfg, 1, 1, c.interview, "the question");
        EXPECT_EQ(pelcfg.cell(25, 1).ch, U'E');
        expect_shown(pelcfg, 25, 1, c.kept_line, "the title's line 25 in the interview");
    }
}

TEST(PcPaletteOnTerminals, PeltitleShowUsesThePcColoursWhereTheTerminalCan) {
    // Must live through the loop below, as the TERMINFO cases name its directory.
    const DirectColourEntries entries;
    ASSERT_TRUE(entries.compiled()) << entries.output();
    test::ScratchDir dir;
    dir.write("title.bsv", block_image_file(three_colour_image()));
    for (const TerminalCase& c : terminal_cases(entries.path()))
        expect_title_colours(
            c, {.argv = {PELTITLE_PATH, "show", "title.bsv"}, .cwd = dir.path().string()});
}

TEST(PcPaletteOnTerminals, PelcfgsTitleToo) {
    test::ScratchDir dir;
    dir.write("pelrin.bsv", block_image_file(three_colour_image()));
    // The x that expect_title_colours sends at the end takes pelcfg on to its interview, which is
    // left unanswered; only the title's output is compared.
    const TerminalCase c{"COLORTERM truecolor",
                         "xterm-256color",
                         {{"COLORTERM", "truecolor"}},
                         {brown_direct, yellow_blinking_direct},
                         {"\x1b[0;33;40m"}};
    expect_title_colours(c, {.argv = {PELCFG_PATH}, .cwd = dir.path().string()});
}

} // namespace
} // namespace pelrin
