// The PC's colours on terminals that can show them: the SGR the renderer sends for each
// palette, the palette each terminal gets (terminfo RGB / Tc, COLORTERM, PELRIN_PALETTE), and
// peltitle's and pelcfg's title screens end to end on a pseudo-terminal.
#include "common/block_image.h"
#include "platform/capabilities.h"
#include "platform/screen.h"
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

std::string frame_of(const Capabilities& capabilities, std::uint8_t attr) {
    platform::ScreenModel model(10, 4);
    model.set_cell(1, 1, 'A', attr);
    platform::Renderer renderer(capabilities);
    return renderer.frame(model);
}

TEST(PcPalette, EachPaletteSpellsTheColoursItsOwnWay) {
    const struct {
        Palette palette;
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
        capabilities.palette = c.palette;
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
    Capabilities no_colours = direct;
    no_colours.colours = 0;
    const struct {
        const char* chosen;
        const char* colorterm;
        const Capabilities& capabilities;
        Palette palette;
    } cases[] = {
        {"", "", plain, Palette::terminal},
        {"", "", with_256, Palette::terminal}, // 256 colours keep the terminal's unless asked
        {"pc", "", with_256, Palette::nearest_256},
        {"PC", "", plain, Palette::terminal}, // 16 colours have no cube to choose from
        {"", "", direct, Palette::direct},
        {"", "truecolor", plain, Palette::direct},
        {"", "24bit", with_256, Palette::direct},
        {"pc", "TrueColor", with_256, Palette::direct},
        {"terminal", "truecolor", direct, Palette::terminal},
        {"", "truecolor", no_colours, Palette::terminal},
        {"", "yes", plain, Palette::terminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " / " + c.colorterm);
        EXPECT_EQ(platform::palette_for(c.chosen, c.colorterm, c.capabilities), c.palette);
    }
}

// ---- on a terminal -----------------------------------------------------------------------

// A terminfo directory with two entries made here: xterm-256color declaring direct colour as
// ncurses spells it (RGB) and as tmux does (Tc).
class DirectColourEntries {
  public:
    DirectColourEntries() {
        dir_.write("entries.src",
                   "pelrin-rgb|xterm-256color with RGB,\n\tRGB, use=xterm-256color,\n"
                   "pelrin-tc|xterm-256color with Tc,\n\tTc, use=xterm-256color,\n");
        const test::RunResult tic = test::run_program(
            {"/usr/bin/tic", "-x", "-o", dir_.path().string(), (dir_ / "entries.src").string()});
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

// Brown on black, bright white on blue, blinking yellow on red: three lines of the image.
ScreenBytes three_colour_image() {
    ScreenBytes screen = blank_screen();
    const std::uint8_t attributes[] = {0x06, 0x1F, 0xCE};
    for (std::size_t line = 0; line < 3; ++line)
        for (std::size_t column = 0; column < 80; ++column) {
            screen[2 * (line * 80 + column)] = static_cast<std::uint8_t>('a' + line);
            screen[2 * (line * 80 + column) + 1] = attributes[line];
        }
    screen[2 * (24 * 80)] = 'E';
    return screen;
}

struct TerminalCase {
    const char* name;
    const char* term;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<const char*> sent;     // SGRs the title is drawn with
    std::vector<const char*> not_sent; // and ones it must not use
};

const char* const brown_direct = "\x1b[0;38;2;170;85;0;48;2;0;0;0m";
const char* const yellow_blinking_direct = "\x1b[0;5;38;2;255;255;85;48;2;170;0;0m";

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
        {"256 colours by default", "xterm-256color", {}, {"\x1b[0;33;40m"}, {"38;2;", "38;5;"}},
        {"a terminal without colours", "vt100", {{"COLORTERM", "truecolor"}}, {}, {"38;"}},
    };
}

std::string escaped(std::string_view sgr) {
    std::string text;
    for (const char ch : sgr) text += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
    return text;
}

void expect_title_colours(const TerminalCase& c, pty::Options options) {
    SCOPED_TRACE(c.name);
    options.term = c.term;
    options.set_env = c.environment;
    pty::Terminal term(options);
    ASSERT_TRUE(term.wait_for([](const pty::Terminal& t) { return t.cell(3, 80).ch == U'c'; }))
        << term.screen();
    term.pump_until_quiet(50ms);
    for (const char* sgr : c.sent)
        EXPECT_NE(term.output().find(sgr), std::string::npos) << escaped(sgr);
    for (const char* sgr : c.not_sent)
        EXPECT_EQ(term.output().find(sgr), std::string::npos) << escaped(sgr);
    term.send("x");
}

TEST(PcPaletteOnTerminals, PeltitleShowUsesThePcColoursWhereTheTerminalCan) {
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
    const TerminalCase c{"COLORTERM truecolor",
                         "xterm-256color",
                         {{"COLORTERM", "truecolor"}},
                         {brown_direct, yellow_blinking_direct},
                         {"\x1b[0;33;40m"}};
    expect_title_colours(c, {.argv = {PELCFG_PATH}, .cwd = dir.path().string()});
}

} // namespace
} // namespace pelrin
