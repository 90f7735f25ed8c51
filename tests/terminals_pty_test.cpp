// pelcfg on the terminals sysops use, each on an 80 x 24 pseudo-terminal read back through
// libvterm: the example title (its bottom line on line 24, its colours and glyphs as that
// terminal can show them), the bytes sent for it, the keypad mode and cursor shapes, the green
// interview, the arrows of application cursor mode, and a typed PC character reaching
// pelrin.dat as the same byte in every character set.
#include "common/block_image.h"
#include "peltitle/ansi.h"
#include "platform/console/capabilities.h"
#include "platform/console/cp437.h"
#include "tests/pty/program_ends.h"
#include "tests/pty/pty_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
using platform::Charset;
using pty::Terminal;

enum class Shapes { decscusr, linux_console, none };

struct TerminalCase {
    const char* name;
    const char* term;
    const char* locale;
    const char* charset_choice; // PELRIN_CHARSET, or "" for none
    int colours;                // 16, 8 or 0
    Charset charset;
    Shapes shapes;
    const char* keypad_on;     // smkx, "" when the terminal has none
    const char* keypad_off;    // rmkx
    const char* typed_e;       // how the terminal sends the letter e with acute accent
    bool picture_256 = false;  // the title in the nearest of the terminal's 256 colours
    bool line_drawing = false; // box lines and shades in the terminal's line-drawing set
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

const std::string xterm_keypad_on = "\x1b[?1h\x1b=";
const std::string xterm_keypad_off = "\x1b[?1l\x1b>";

const TerminalCase terminal_cases[] = {
    {"xterm_256color", "xterm-256color", "C.UTF-8", "", 16, Charset::utf8, Shapes::decscusr,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\xc3\xa9", true},
    {"xterm", "xterm", "C.UTF-8", "", 8, Charset::utf8, Shapes::decscusr,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\xc3\xa9"},
    {"linux", "linux", "C.UTF-8", "", 8, Charset::utf8, Shapes::linux_console, "", "", "\xc3\xa9"},
    {"screen", "screen", "C.UTF-8", "", 8, Charset::utf8, Shapes::none,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\xc3\xa9"},
    {"vt100", "vt100", "C.UTF-8", "", 0, Charset::utf8, Shapes::none,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\xc3\xa9"},
    {"cp437_chosen", "xterm-256color", "C.UTF-8", "cp437", 16, Charset::cp437, Shapes::decscusr,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x82", true},
    {"pcansi", "pcansi", "C.UTF-8", "", 8, Charset::cp437, Shapes::none, "", "", "\x82"},
    // A TERM terminfo does not know: the xterm-like terminal, without keypad mode.
    {"unknown_term", "no-such-terminal", "C.UTF-8", "", 16, Charset::utf8, Shapes::decscusr, "", "",
     "\xc3\xa9"},
    // Without UTF-8 xterm's line-drawing set (acsc) draws the lines and shades.
    {"ascii_locale", "xterm-256color", "C", "", 16, Charset::ascii, Shapes::decscusr,
     "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\xc3\xa9", true, true},
    // A terminal whose set is not known: the ASCII stand-ins.
    {"ascii_unknown_term", "no-such-terminal", "C", "", 16, Charset::ascii, Shapes::decscusr, "",
     "", "\xc3\xa9"},
};

// ---- the example title --------------------------------------------------------------------

ScreenBytes example_title() {
    std::ifstream in(PELRIN_SOURCE_DIR "/examples/host/title.ans", std::ios::binary);
    const std::string art((std::istreambuf_iterator<char>(in)), {});
    const std::vector<std::uint8_t> bytes(art.begin(), art.end());
    return read_ansi(bytes).screen;
}

std::uint8_t title_char(const ScreenBytes& title, int line, int column) {
    return title[2 * static_cast<std::size_t>((line - 1) * 80 + column - 1)];
}
std::uint8_t title_attr(const ScreenBytes& title, int line, int column) {
    return title[2 * static_cast<std::size_t>((line - 1) * 80 + column - 1) + 1];
}

char32_t code_point_of(const std::string& utf8) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    if (byte(0) < 0x80) return byte(0);
    if (byte(0) < 0xE0) return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
}

// What the terminal shows for a PC character sent in `charset`: in CP437 it is a PC
// terminal, which shows a byte as its PC glyph.
char32_t shown_char(std::uint8_t ch, Charset charset, bool line_drawing = false) {
    // The title's lines, shades and diamonds as xterm's line-drawing set shows them (libvterm
    // reads the set's characters as these glyphs): double lines as single ones, every shade as
    // the checker board. Its blocks and half blocks are in no set of xterm's.
    const std::pair<std::uint8_t, char32_t> drawn[] = {
        {0xC9, U'\u250C'}, {0xBB, U'\u2510'}, {0xC8, U'\u2514'}, {0xBC, U'\u2518'},
        {0xCD, U'\u2500'}, {0xC4, U'\u2500'}, {0xBA, U'\u2502'}, {0xB0, U'\u2592'},
        {0xB1, U'\u2592'}, {0xB2, U'\u2592'}, {0x04, U'\u25C6'}};
    if (line_drawing)
        for (const auto& [pc, glyph] : drawn)
            if (pc == ch) return glyph;
    const std::string sent(platform::cp437_shown(ch, charset));
    if (charset == Charset::cp437)
        return code_point_of(platform::cp437_glyph(static_cast<std::uint8_t>(sent[0])));
    return code_point_of(sent);
}

constexpr int ansi_order[] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Shown {
    int fg;
    int bg;
    bool bold;
    bool blink;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{fg " << shown.fg << ", bg " << shown.bg << (shown.bold ? ", bold" : "")
               << (shown.blink ? ", blink" : "") << "}";
}

// The 256-colour palette's nearest to each PC colour (brown 170,85,0 as 175,95,0).
constexpr int nearest_of_256[] = {16,  19, 34, 37, 124, 127, 130, 248,
                                  240, 63, 83, 87, 203, 207, 227, 231};

// How a terminal of `colours` colours shows an attribute byte; 256: a picture in the nearest of
// them.
Shown expected_colours(std::uint8_t attr, int colours) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    const bool blink = (attr & 0x80) != 0;
    const bool bright = fg >= 8;
    if (colours == 256) return {nearest_of_256[fg], nearest_of_256[bg], false, blink};
    if (colours >= 16) return {ansi_order[fg & 7] + (bright ? 8 : 0), ansi_order[bg], false, blink};
    if (colours >= 8) return {ansi_order[fg & 7], ansi_order[bg], bright, blink};
    return {pty::default_colour, pty::default_colour, bright, blink};
}

Shown shown_colours(const pty::Cell& cell) { return {cell.fg, cell.bg, cell.bold, cell.blink}; }

// Every SGR parameter the program sent.
std::vector<int> sgr_parameters(const std::string& output) {
    std::vector<int> found;
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), sgr);
         it != std::sregex_iterator(); ++it) {
        std::string parameters = (*it)[1];
        std::size_t at = 0;
        while (at <= parameters.size()) {
            const std::size_t end = std::min(parameters.find(';', at), parameters.size());
            found.push_back(end > at ? std::stoi(parameters.substr(at, end - at)) : 0);
            at = end + 1;
        }
    }
    return found;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- the run ------------------------------------------------------------------------------

class OnEveryTerminal : public ::testing::TestWithParam<TerminalCase> {
  protected:
    test::ScratchDir host;
    const ScreenBytes title = example_title();

    void SetUp() override { host.write("pelrin.bsv", block_image_file(title)); }

    pty::Options options() const {
        const TerminalCase& c = GetParam();
        pty::Options options{.argv = {PELCFG_PATH}, .cwd = host.path(), .lines = 24};
        options.term = c.term;
        options.locale = c.locale;
        options.cp437_terminal = c.charset == Charset::cp437;
        if (*c.charset_choice != '\0')
            options.set_env = {{"PELRIN_CHARSET", c.charset_choice}};
        else
            options.unset_env = {"PELRIN_CHARSET"};
        return options;
    }

    // Line `line` of the 24 shows the title's line `line` + 1, in its glyphs and colours.
    void expect_title_line(const Terminal& term, int line, int title_line) const {
        const TerminalCase& c = GetParam();
        for (int column = 1; column <= 80; ++column) {
            const pty::Cell cell = term.cell(line, column);
            const std::uint8_t ch = title_char(title, title_line, column);
            const std::uint8_t attr = title_attr(title, title_line, column);
            ASSERT_EQ(cell.ch, shown_char(ch, c.charset, c.line_drawing))
                << "line " << line << ", column " << column << ", byte " << int(ch);
            ASSERT_EQ(shown_colours(cell), expected_colours(attr, c.picture_256 ? 256 : c.colours))
                << "line " << line << ", column " << column << ", attribute " << int(attr);
        }
    }
};

TEST_P(OnEveryTerminal, TitleAndInterviewLookRightAndTheTerminalIsRestored) {
    const TerminalCase& c = GetParam();
    Terminal term(options());

    // The title on 24 lines: its line 25 ("Press any key") on line 24, line 1 dropped.
    ASSERT_TRUE(term.wait_for_text("Press any key to configure")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_TRUE(contains(term.line(24), "Press any key to configure")) << term.screen();
    for (int line = 1; line <= 24; ++line) expect_title_line(term, line, line + 1);

    // What went out for it.
    const std::string title_bytes = term.output();
    const std::vector<int> parameters = sgr_parameters(title_bytes);
    for (int parameter : parameters) {
        if (c.colours < 16) {
            EXPECT_FALSE(parameter >= 90 && parameter <= 107) << parameter;
        }
        if (c.colours == 0) {
            EXPECT_FALSE(parameter >= 30 && parameter <= 49) << parameter;
        }
    }
    if (c.colours == 8) {
        EXPECT_NE(std::find(parameters.begin(), parameters.end(), 1), parameters.end());
    }
    // The box's top edge as the terminal's characters, in one run; in the line-drawing set, with
    // the set on for it and off again after it.
    const std::string edge = c.line_drawing ? "l" + std::string(58, 'q') + "k" : [&] {
        std::string line(platform::cp437_shown(0xC9, c.charset));
        for (int i = 0; i < 58; ++i) line += platform::cp437_shown(0xCD, c.charset);
        return line + std::string(platform::cp437_shown(0xBB, c.charset));
    }();
    EXPECT_TRUE(contains(title_bytes, edge));
    const std::size_t edge_at = title_bytes.find(edge);
    if (c.line_drawing && edge_at != std::string::npos) {
        const std::size_t on = title_bytes.rfind("\x1b(0", edge_at);
        ASSERT_NE(on, std::string::npos);
        const std::size_t off_before = title_bytes.rfind("\x1b(B", edge_at);
        EXPECT_TRUE(off_before == std::string::npos || off_before < on);
        EXPECT_NE(title_bytes.find("\x1b(B", edge_at), std::string::npos);
        // Every frame ends with the set off.
        EXPECT_GT(title_bytes.rfind("\x1b(B"), title_bytes.rfind("\x1b(0"));
    } else {
        EXPECT_FALSE(contains(title_bytes, "\x1b(0"));
    }
    if (c.charset == Charset::ascii) {
        for (char byte : title_bytes) ASSERT_GE(byte, 0) << "a byte above 7Fh";
    }
    EXPECT_EQ(contains(title_bytes, xterm_keypad_on), *c.keypad_on != '\0');

    // The interview: green on black in the terminal's own colours, the title's last line kept
    // below it.
    term.send("x");
    ASSERT_TRUE(term.wait_for_text("What is the SysOp's name? ")) << term.screen();
    term.pump_until_quiet(50ms);
    EXPECT_EQ(shown_colours(term.cell(1, 1)), expected_colours(0x02, c.colours));
    EXPECT_TRUE(contains(term.line(24), "Press any key to configure"));

    // Left in application cursor mode is Left, not Ctrl+Left.
    term.send("ab cd");
    term.send("\x1bOD");
    term.send("X");
    ASSERT_TRUE(term.wait_for_text("name? ab cX")) << term.screen();
    switch (c.shapes) {
    case Shapes::decscusr:
        EXPECT_TRUE(contains(term.output(), "\x1b[4 q"));
        EXPECT_EQ(term.cursor_shape(), pty::CursorShape::underline);
        break;
    case Shapes::linux_console:
        EXPECT_TRUE(contains(term.output(), "\x1b[?2c"));
        EXPECT_FALSE(contains(term.output(), " q"));
        break;
    case Shapes::none:
        EXPECT_FALSE(contains(term.output(), " q"));
        EXPECT_FALSE(contains(term.output(), "\x1b[?2c"));
        break;
    }

    // A PC character typed as this terminal sends it; Ctrl+U first erases the answer.
    const int bells = term.bells();
    term.send("\x15Ren");
    term.send(c.typed_e);
    term.send("\r");
    for (const auto& [answer, next] : std::vector<std::pair<std::string, std::string>>{
             {"", "What is the BBS name? "},
             {"Board\r", "How many different LORDTXT.* files are available? "},
             {"3\r", "How many different LENEMY.* files are available? "},
             {"4\r", "Is this information correct? "},
             {"yes\r", ""}}) {
        if (!answer.empty()) term.send(answer);
        if (!next.empty()) {
            ASSERT_TRUE(term.wait_for_text(next)) << term.screen();
        }
    }
    const auto status = term.wait_exit();
    ASSERT_TRUE(status.has_value()) << term.screen();
    EXPECT_EQ(status->code, 0);
    if (c.charset == Charset::ascii) {
        // Nothing shows an accented letter here: refused with the bell.
        EXPECT_GT(term.bells(), bells);
        EXPECT_EQ(host.read("pelrin.dat"), "\"Ren\",\"Board\",3,4\r\n");
    } else {
        EXPECT_EQ(host.read("pelrin.dat"), "\"Ren\x82\",\"Board\",3,4\r\n");
    }
    pty::expect_mode_restored(term);
    if (*c.keypad_off != '\0') {
        EXPECT_TRUE(contains(term.output().substr(title_bytes.size()), c.keypad_off));
        EXPECT_GT(term.output().rfind(c.keypad_off), term.output().rfind(c.keypad_on));
    }
    EXPECT_TRUE(term.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Terminals, OnEveryTerminal, ::testing::ValuesIn(terminal_cases),
                         [](const auto& param) { return std::string(param.param.name); });

// peltitle show on 80 x 24: the same bottom-aligned image, then the cursor below it (the
// screen scrolled up by one), the terminal's colours and mode back; in every character set.
TEST(PeltitleShowOnTerminals, EndsBelowTheImageWithTheTerminalAsItWas) {
    const struct {
        const char* term;
        const char* locale;
        Charset charset;
        bool line_drawing = false;
    } cases[] = {{"xterm-256color", "C.UTF-8", Charset::utf8}, {"xterm", "C.UTF-8", Charset::utf8},
                 {"linux", "C.UTF-8", Charset::utf8},          {"vt100", "C.UTF-8", Charset::utf8},
                 {"pcansi", "C.UTF-8", Charset::cp437},        {"xterm", "C", Charset::ascii, true},
                 {"no-such-terminal", "C", Charset::ascii}};
    const ScreenBytes title = example_title();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.locale);
        test::ScratchDir dir;
        dir.write("title.bsv", block_image_file(title));
        pty::Options options{
            .argv = {PELTITLE_PATH, "show", "title.bsv"}, .cwd = dir.path(), .lines = 24};
        options.term = c.term;
        options.locale = c.locale;
        options.cp437_terminal = c.charset == Charset::cp437;
        Terminal term(options);
        ASSERT_TRUE(term.wait_for_text("Press any key to configure")) << term.screen();
        term.pump_until_quiet(50ms);
        EXPECT_TRUE(contains(term.line(24), "Press any key to configure"));
        // The box's corner (title line 4, column 11) on line 3 in the terminal's characters.
        EXPECT_EQ(term.cell(3, 11).ch, shown_char(0xC9, c.charset, c.line_drawing));
        EXPECT_EQ(term.cell(24, 80).ch,
                  shown_char(title_char(title, 25, 80), c.charset, c.line_drawing));
        term.send("x");
        const auto status = term.wait_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(contains(term.line(23), "Press any key to configure")) << term.screen();
        EXPECT_EQ(term.line(24), "");
        EXPECT_EQ(term.cursor(), (pty::Position{24, 1}));
        pty::expect_mode_restored(term);
        EXPECT_TRUE(term.cursor_visible());
        // After the colours are reset nothing but the keypad mode and the new line follows
        // (CR LF, which the tty's output processing makes CR CR LF).
        const std::string& out = term.output();
        const std::string tail = out.substr(out.rfind("\x1b[0m") + 4);
        const std::string keypad_off = platform::capabilities_of(c.term).keypad_off;
        EXPECT_EQ(tail, keypad_off + "\r\r\n");
    }
}

// Each clear of the window is the terminal's erase of lines 1 to H-1 (ED 1 from the window's
// last cell), at any size, so that nothing a glyph spilled into a blank survives; line H keeps
// what it showed.
TEST(Clears, EraseTheWindowAndKeepTheLastLine) {
    const struct {
        int columns;
        int lines;
    } sizes[] = {{80, 25}, {80, 24}, {120, 40}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.lines));
        test::ScratchDir host;
        host.write("pelrin.bsv", block_image_file(example_title()));
        Terminal term({.argv = {PELCFG_PATH},
                       .cwd = host.path(),
                       .columns = size.columns,
                       .lines = size.lines});
        ASSERT_TRUE(term.wait_for_text("Press any key to configure")) << term.screen();
        term.pump_until_quiet(50ms);
        const std::string last_line = term.line(size.lines);
        const std::string erase = "\x1b[" + std::to_string(size.lines - 1) + ";" +
                                  std::to_string(size.columns) + "H\x1b[1J";
        EXPECT_FALSE(contains(term.output(), erase)); // the title itself is no clear

        std::size_t mark = term.output().size();
        term.send("x");
        ASSERT_TRUE(term.wait_for_text("What is the SysOp's name? ")) << term.screen();
        EXPECT_TRUE(contains(term.output().substr(mark), erase));
        EXPECT_EQ(term.line(size.lines), last_line);

        // NO clears the window again before the questions.
        for (const char* answer : {"Ren\r", "Board\r", "3\r", "4\r"}) term.send(answer);
        ASSERT_TRUE(term.wait_for_text("Is this information correct? ")) << term.screen();
        mark = term.output().size();
        term.send("no\r");
        ASSERT_TRUE(term.wait_for([](const Terminal& t) {
            return t.line(1) == "What is the SysOp's name?";
        })) << term.screen();
        EXPECT_TRUE(contains(term.output().substr(mark), erase));
        EXPECT_EQ(term.line(size.lines), last_line);
        EXPECT_EQ(term.line(5), "");
        for (const char* answer : {"Ren\r", "Board\r", "3\r", "4\r", "yes\r"}) term.send(answer);
        const auto status = term.wait_exit();
        ASSERT_TRUE(status.has_value()) << term.screen();
        EXPECT_EQ(status->code, 0);
    }
}

// ---- the cursor's colour and shapes --------------------------------------------------------

const std::string green_cursor = "\x1b]12;rgb:00/aa/00\a";
const std::string own_cursor_colour = "\x1b]112\a";

// The cursor's colour was put back after it was last set, and set no more.
void expect_cursor_colour_put_back(const std::string& out, const std::string& set,
                                   const std::string& reset) {
    ASSERT_NE(out.rfind(set), std::string::npos);
    ASSERT_NE(out.rfind(reset), std::string::npos);
    EXPECT_GT(out.rfind(reset), out.rfind(set));
    EXPECT_EQ(out.find("\x1b]12;rgb:", out.rfind(reset) + reset.size()), std::string::npos);
}

class CursorColour : public ::testing::Test {
  protected:
    test::ScratchDir host;
    void SetUp() override {
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
    }
    std::unique_ptr<Terminal> start(pty::Options options) {
        options.argv = {PELCFG_PATH};
        options.cwd = host.path();
        auto term = std::make_unique<Terminal>(options);
        term->pump_until_quiet(50ms);
        term->send("x");
        EXPECT_TRUE(term->wait_for_text("What is the SysOp's name? ")) << term->screen();
        term->pump_until_quiet(50ms);
        return term;
    }
};

// While an answer is typed the cursor has the interview's green, through the entry's Cs (xterm),
// and at every end (a normal one, an interruption, a failure's report) and at every stop it has
// the terminal's own colour again (Cr), set anew when the program goes on.
TEST_F(CursorColour, IsTheTextColourWhileAnsweringAndTheTerminalsOwnAtEveryEnd) {
    enum class End { normal, interruption, failure, pause };
    for (const End end : {End::normal, End::interruption, End::failure, End::pause}) {
        SCOPED_TRACE(static_cast<int>(end));
        pty::Options options;
        options.set_env = {{"PELRIN_PRINTER", (host / "no-such-folder" / "printer").string()}};
        auto term = start(options);
        EXPECT_TRUE(contains(term->output(), green_cursor));
        EXPECT_TRUE(term->cursor_visible());
        std::optional<pty::ExitStatus> status;
        switch (end) {
        case End::normal:
            for (const char* answer : {"Ren\r", "Board\r", "3\r", "4\r", "yes\r"})
                term->send(answer);
            status = term->wait_exit();
            break;
        case End::interruption:
            term->send("\x03");
            ASSERT_TRUE(term->wait_for_text("*Break*")) << term->screen();
            status = pty::answer_key_prompt(*term);
            break;
        case End::failure:
            term->send_signal(SIGUSR1);
            term->pump_until_quiet(100ms);
            term->send("Op\r");
            ASSERT_TRUE(term->wait_for_text("Device unavailable")) << term->screen();
            status = pty::answer_key_prompt(*term);
            break;
        case End::pause: {
            term->send_signal(SIGTSTP);
            ASSERT_TRUE(pty::wait_for_stop_state(*term, true));
            term->pump_until_quiet(50ms);
            expect_cursor_colour_put_back(term->output(), green_cursor, own_cursor_colour);
            const std::size_t mark = term->output().size();
            term->send_signal(SIGCONT);
            ASSERT_TRUE(term->wait_for([&](const Terminal& t) {
                return t.output().find(green_cursor, mark) != std::string::npos;
            })) << term->screen();
            term->send("\x03");
            ASSERT_TRUE(term->wait_for_text("*Break*")) << term->screen();
            status = pty::answer_key_prompt(*term);
            break;
        }
        }
        ASSERT_TRUE(status.has_value()) << term->screen();
        EXPECT_EQ(status->code, end == End::normal ? 0 : end == End::failure ? 68 : 130);
        expect_cursor_colour_put_back(term->output(), green_cursor, own_cursor_colour);
        pty::expect_mode_restored(*term);
    }
}

// The cursor's colour and DECSCUSR's shapes where the entry has them, where TERM names a family
// that takes them (rxvt-unicode, whose colour is asked first so that it can be put back), where
// the terminal's own answer names one (XTVERSION, DA2); nothing of either for a terminal that
// names none (GNU screen's entry, which libvterm's DA2 answer leaves unnamed), vt100 and the
// Linux console, which gets its own shapes and no OSC at all.
TEST_F(CursorColour, AndShapesGoWhereTheTerminalIsKnownToTakeThem) {
    const struct {
        const char* name;
        const char* term;
        std::vector<std::pair<std::string, std::string>> answers;
        std::string reset; // "": no colour
        bool decscusr;
        bool asked; // XTVERSION and DA2 were asked
    } cases[] = {
        {"xterm entry", "xterm-256color", {}, own_cursor_colour, true, false},
        {"rxvt-unicode by TERM",
         "rxvt-unicode-256color",
         {{"\x1b]12;?\a", "\x1b]12;rgb:ffff/0000/0000\x1b\\"}},
         "\x1b]12;rgb:ffff/0000/0000\a",
         true,
         false},
        {"kitty by XTVERSION",
         "screen",
         {{"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\"}},
         own_cursor_colour,
         true,
         true},
        {"tmux by DA2", "screen", {{"\x1b[>c", "\x1b[>84;0;0c"}}, own_cursor_colour, true, true},
        {"rxvt-unicode by DA2", "screen", {{"\x1b[>c", "\x1b[>85;95;0c"}}, "", true, true},
        {"screen names nothing", "screen", {}, "", false, true},
        {"vt100", "vt100", {}, "", false, true},
        {"linux", "linux", {}, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty::Options options;
        options.term = c.term;
        options.answers = c.answers;
        auto term = start(options);
        const std::string& out = term->output();
        EXPECT_EQ(contains(out, "\x1b[>c"), c.asked);
        EXPECT_EQ(contains(out, "\x1b[4 q"), c.decscusr);
        if (c.decscusr) {
            EXPECT_EQ(term->cursor_shape(), pty::CursorShape::underline);
        } else {
            EXPECT_FALSE(contains(out, " q"));
        }
        EXPECT_EQ(contains(out, green_cursor), !c.reset.empty());
        if (c.reset.empty()) {
            EXPECT_FALSE(contains(out, "\x1b]12;rgb:"));
        }
        if (std::string_view(c.term) == "linux") {
            EXPECT_FALSE(contains(out, "\x1b]"));
        }
        // The answers never reach the answer line as keys.
        term->send("ab");
        ASSERT_TRUE(term->wait_for_text("name? ab")) << term->screen();
        EXPECT_EQ(term->line(1), "What is the SysOp's name? ab");
        term->send("\x03");
        ASSERT_TRUE(term->wait_for_text("*Break*")) << term->screen();
        const auto status = pty::answer_key_prompt(*term);
        ASSERT_TRUE(status.has_value()) << term->screen();
        if (!c.reset.empty()) expect_cursor_colour_put_back(term->output(), green_cursor, c.reset);
        if (c.decscusr) {
            EXPECT_GT(term->output().rfind("\x1b[0 q"), term->output().rfind("\x1b[4 q"));
        }
        pty::expect_mode_restored(*term);
    }
}

// An interruption ends with the keypad back in its normal mode as well.
TEST(KeypadMode, IsSwitchedOffAtAnInterruption) {
    test::ScratchDir host;
    host.write("pelrin.bsv", block_image_file(example_title()));
    pty::Options options{.argv = {PELCFG_PATH}, .cwd = host.path(), .lines = 24};
    options.term = "xterm";
    Terminal term(options);
    ASSERT_TRUE(term.wait_for_text("Press any key to configure")) << term.screen();
    term.send("x");
    ASSERT_TRUE(term.wait_for_text("What is the SysOp's name? ")) << term.screen();
    term.send("\x03");
    ASSERT_TRUE(term.wait_for_text("*Break*")) << term.screen();
    const auto status = pty::answer_key_prompt(term);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 130);
    const std::string& out = term.output();
    ASSERT_NE(out.rfind(xterm_keypad_off), std::string::npos);
    EXPECT_GT(out.rfind(xterm_keypad_off), out.rfind(xterm_keypad_on));
    pty::expect_mode_restored(term);
}

} // namespace
} // namespace pelrin
