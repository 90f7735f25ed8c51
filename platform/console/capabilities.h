// What the terminal can show and send, from its terminfo entry (TERM) and the locale.
//
// The renderer sends a fixed set of ECMA-48 / xterm sequences (see screen.cpp); a terminal's
// entry tells which of them it has: colours (`colors`, `setaf`), bold and blink, cursor shapes
// (`Ss`, or the Linux console's own ESC [ ? N c), cursor visibility (`civis`), the scroll
// region (`csr`) and the keypad mode its key strings describe (`smkx` / `rmkx`). A TERM that is
// unset or unknown to terminfo is taken as the xterm-like terminal these sequences were made
// for.
#pragma once

#include "platform/console/cp437.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CursorShapes {
    none,          // the terminal's shape is left alone
    decscusr,      // ESC [ N SP q
    linux_console, // ESC [ ? N c, with a true half block
};

// The colours a PC colour number is sent as: the terminal's own palette (SGR 30-37, 90-97,
// 40-47), the nearest of the 256-colour palette's fixed cube and greys (SGR 38;5 / 48;5), or
// the PC's exact colours (SGR 38;2 / 48;2, direct colour).
enum class Palette { terminal, nearest_256, direct };

// The palette for what the programs write (the interview, reports) and the one for the PC's
// pictures (title screens), where brown must be brown.
struct Palettes {
    Palette text = Palette::terminal;
    Palette picture = Palette::terminal;
};

struct Capabilities {
    // 16 or more: the PC's bright colours as SGR 90-97; 8: a bright foreground as bold and its
    // base colour, a bright background as its base colour; 0: the terminal's own colours.
    int colours = 16;
    bool bold = true;
    bool blink = true;
    CursorShapes cursor_shapes = CursorShapes::decscusr;
    bool cursor_visibility = true; // DECTCEM hides and shows the cursor
    bool scroll_region = true;     // DECSTBM
    // ED (`ed` as ECMA-48 spells it, so ED 1 too): a clear of the window erases it, so that
    // nothing of a glyph that spilled over into a blank cell survives.
    bool erase = true;
    bool colour_erase = true; // `bce`: an erase fills with the background being drawn in
    std::string keypad_on;    // smkx, sent when the terminal is taken
    std::string keypad_off;   // rmkx, sent whenever it is handed back
    Charset charset = Charset::utf8;
    // The terminal's line-drawing set, for a character set that has no box or block glyphs:
    // for each acsc key (cp437_line_drawing) the printable ASCII character that shows it while
    // the set is on, 0 where the entry has none; the set on and off (`smacs`, `rmacs`), and
    // what makes it ready when the terminal is taken (`enacs`, where smacs is SO). Empty
    // `line_drawing_on`: none.
    std::array<char, 128> line_drawing{};
    std::string line_drawing_on;
    std::string line_drawing_off;
    std::string line_drawing_ready;
    Palettes palette;
    bool colours_256 = false;   // the entry has 256 colours or more
    bool direct_colour = false; // the entry declares direct colour (RGB or Tc)
    // The cursor's colour set to a PC colour (by number) while the cursor is shown, so that it
    // can be seen on the programs' black cells, and put back at every end: the entry's `Cs` and
    // `Cr`, else OSC 12 and OSC 112 (or OSC 12 with the colour the terminal said it had) where
    // the terminal's family takes them. All empty where it cannot be put back.
    std::array<std::string, 16> cursor_colour;
    std::string cursor_colour_reset;
    // What is asked of the terminal at start, before the cursor position (identity_questions).
    bool ask_identity = false;      // neither the entry nor TERM tell the cursor shapes
    bool ask_cursor_colour = false; // OSC 12 is taken, OSC 112 is not: the colour to put back
};

// What a terminal said of itself when asked (identity_questions); empty what it did not say.
struct TerminalAnswers {
    std::string version;         // XTVERSION: name and version, "XTerm(379)", "tmux 3.3a"
    std::vector<int> attributes; // DA2: kind, version, keyboard
    std::string cursor_colour;   // OSC 12: the cursor's colour, "rgb:0000/0000/0000"
};

// The capabilities of terminal type `term` in terminfo, with the UTF-8 character set; the
// xterm-like defaults when `term` is empty or unknown.
Capabilities capabilities_of(std::string_view term);

// The character set for the terminal: PELRIN_CHARSET=cp437 (`chosen`) or a BBS terminal's
// TERM (syncterm, ansi-bbs, pcansi) give CP437; otherwise a UTF-8 `locale` (the first of
// LC_ALL, LC_CTYPE, LANG that is set) gives UTF-8, any other ASCII stand-ins.
Charset charset_for(std::string_view chosen, std::string_view term, std::string_view locale);

// The palettes for the terminal: the PC's exact colours for everything where it declares direct
// colour (`capabilities`, or COLORTERM=truecolor or 24bit as `colorterm`); on a 256-colour
// terminal the nearest of the 256 for pictures and its own 16 for text, or the nearest of the
// 256 for both where PELRIN_PALETTE=pc (`chosen`) asks; PELRIN_PALETTE=terminal, and every other
// terminal, its own.
Palettes palette_for(std::string_view chosen, std::string_view colorterm,
                     const Capabilities& capabilities);

// The questions for the terminal that `capabilities` ask (ask_identity, ask_cursor_colour):
// XTVERSION (ESC [ > 0 q) and DA2 (ESC [ > c), the cursor's colour (ESC ] 12 ; ? BEL).
std::string identity_questions(const Capabilities& capabilities);

// `capabilities` with what the terminal's answers tell: DECSCUSR for a family known to take it
// (never for a terminal that did not name one), the cursor's colour put back as it said it was.
Capabilities with_answers(Capabilities capabilities, const TerminalAnswers& answers);

// The string capability `name` (a key string such as "kcub1") of terminal type `term`, with
// any padding removed; empty when the terminal or the capability is unknown.
std::string terminfo_string(std::string_view term, std::string_view name);

// The controlling terminal's capabilities, from TERM, PELRIN_CHARSET, the locale,
// PELRIN_PALETTE and COLORTERM; read once.
const Capabilities& terminal_capabilities();

// The terminal type the environment names ("" when TERM is unset).
std::string_view terminal_type();

} // namespace platform
