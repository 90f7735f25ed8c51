// The terminal's capabilities from terminfo (ncurses' libtinfo, the database every Debian
// terminal type is described in), and the character set from the locale.
//
// The locale is read from the environment rather than through setlocale(): only the terminal's
// encoding matters here, the process's own C locale stays "C", and a UTF-8 locale that is not
// generated on this machine still describes a UTF-8 terminal.
#include "platform/console/capabilities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <unistd.h>

// term.h defines short macros (lines, columns, bell, ...): it comes last, and this file uses
// none of those names.
#include <term.h>

namespace platform {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return out;
}

// TERM is `name` or one of its variants (linux-16color, pcansi-m, ...).
bool names_type(std::string_view term, std::string_view name) {
    return term == name || (term.size() > name.size() && term.substr(0, name.size()) == name &&
                            term[name.size()] == '-');
}

// libtinfo's calls, looked up when a terminal type is first asked about: a run with no
// terminal (pelswap from cron) never maps the library. pelcfg and peltitle are linked with it
// and find it loaded. Without the library every type is unknown.
struct TinfoCalls {
    decltype(&::setupterm) setup = nullptr;
    decltype(&::tigetstr) string = nullptr;
    decltype(&::tigetflag) flag = nullptr;
    decltype(&::tigetnum) number = nullptr;
    decltype(&::set_curterm) replace = nullptr;
    decltype(&::del_curterm) remove = nullptr;
    decltype(&::tiparm) format = nullptr; // not needed for the rest: Cs is left unused without it

    bool complete() const { return setup && string && flag && number && replace && remove; }
};

template <typename Pointer> void look_up(void* library, const char* name, Pointer& into) {
    void* address = dlsym(library, name);
    static_assert(sizeof address == sizeof into);
    if (address != nullptr) std::memcpy(&into, &address, sizeof into);
}

const TinfoCalls& tinfo() {
    static const TinfoCalls calls = [] {
        TinfoCalls found;
        void* library = dlopen(PELRIN_TINFO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return found;
        look_up(library, "setupterm", found.setup);
        look_up(library, "tigetstr", found.string);
        look_up(library, "tigetflag", found.flag);
        look_up(library, "tigetnum", found.number);
        look_up(library, "set_curterm", found.replace);
        look_up(library, "del_curterm", found.remove);
        look_up(library, "tiparm", found.format);
        return found.complete() ? found : TinfoCalls{};
    }();
    return calls;
}

// The terminfo entry of one terminal type, loaded for the queries below; the last one is kept.
class Terminfo {
  public:
    bool load(std::string_view term) {
        if (loaded_ && term == term_) return known_;
        if (known_) tinfo().remove(tinfo().replace(nullptr));
        loaded_ = true;
        term_ = std::string(term);
        int error = 0;
        known_ = !term_.empty() && tinfo().complete() &&
                 tinfo().setup(term_.c_str(), STDOUT_FILENO, &error) == 0; // OK
        return known_;
    }

    std::optional<std::string> string(std::string_view name) const {
        if (!known_) return std::nullopt;
        const std::string capability(name);
        const char* value = tinfo().string(capability.c_str());
        // NULL: absent or cancelled; (char*)-1: not a string capability.
        if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
        return without_padding(value);
    }

    bool flag(std::string_view name) const {
        if (!known_) return false;
        const std::string capability(name);
        return tinfo().flag(capability.c_str()) > 0; // 0 absent, -1 not a boolean capability
    }

    // A string capability with one string parameter (%p1%s), expanded by the library.
    std::optional<std::string> with_text(std::string_view name, const std::string& text) const {
        const std::optional<std::string> pattern = string(name);
        if (!pattern || tinfo().format == nullptr) return std::nullopt;
        const char* expanded = tinfo().format(pattern->c_str(), text.c_str());
        if (expanded == nullptr) return std::nullopt;
        return std::string(expanded);
    }

    int number(std::string_view name) const {
        if (!known_) return -1;
        const std::string capability(name);
        return tinfo().number(capability.c_str());
    }

  private:
    // Padding ($<5>, $<2/>) is for terminals at slow baud rates; a delay is not a byte.
    static std::string without_padding(std::string_view value) {
        std::string out;
        for (std::size_t at = 0; at < value.size(); ++at) {
            if (value[at] == '$' && at + 1 < value.size() && value[at + 1] == '<') {
                const std::size_t end = value.find('>', at);
                if (end != std::string_view::npos) {
                    at = end;
                    continue;
                }
            }
            out += value[at];
        }
        return out;
    }

    bool loaded_ = false;
    bool known_ = false;
    std::string term_;
};

Terminfo& terminfo() {
    static Terminfo entry;
    return entry;
}

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

// The locale that decides the character type: the first of these that is set and not empty.
std::string_view character_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::string_view value = environment(name);
        if (!value.empty()) return value;
    }
    return {};
}

bool utf8_locale(std::string_view locale) {
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset = lower(locale.substr(dot + 1, locale.find('@', dot) - dot - 1));
    codeset.erase(std::remove(codeset.begin(), codeset.end(), '-'), codeset.end());
    return codeset == "utf8";
}

// Terminal families that take DECSCUSR whatever their entries say (Debian's entries for several
// of them lack Ss), and which of them take the cursor colour's OSC 12 and OSC 112. A family is
// told by TERM, or by the terminal's own answer: XTVERSION's name, DA2's first number.
struct Family {
    std::string_view term;    // TERM names it, or a variant of it (name-...)
    std::string_view version; // XTVERSION's answer starts with this ("" none)
    int kind;                 // DA2's first number (0: none of its own)
    bool colour;              // takes OSC 12
    bool colour_reset;        // takes OSC 112
};

// clang-format off
constexpr Family families[] = {
    {"xterm",        "XTerm(",   41, true,  true}, // xterm-kitty too
    {"kitty",        "kitty(",   0,  true,  true},
    {"rxvt-unicode", "",         85, true,  false},
    {"foot",         "foot(",    0,  true,  true},
    {"alacritty",    "",         0,  true,  true},
    {"vte",          "VTE(",     65, true,  true},
    {"gnome",        "",         0,  true,  true},
    {"tmux",         "tmux ",    84, true,  true},
    {"wezterm",      "WezTerm ", 0,  true,  true},
    {"mintty",       "mintty ",  77, true,  true},
    {"st",           "",         0,  false, false},
    {"stterm",       "",         0,  false, false},
    {"konsole",      "",         0,  false, false},
};
// clang-format on

const Family* family_of_term(std::string_view term) {
    for (const Family& family : families)
        if (names_type(term, family.term)) return &family;
    return nullptr;
}

const Family* family_of_answers(const TerminalAnswers& answers) {
    for (const Family& family : families) {
        if (!family.version.empty() && answers.version.starts_with(family.version)) return &family;
        if (family.kind != 0 && !answers.attributes.empty() && answers.attributes[0] == family.kind)
            return &family;
    }
    return nullptr;
}

// The X11 form of a PC colour for the cursor: each of red, green, blue two thirds for its bit,
// one third more when bright; dark yellow is brown (its green one third).
std::string pc_colour_name(int colour) {
    const bool bright = (colour & 8) != 0;
    const auto part = [&](int bit) {
        int value = (colour & bit) != 0 ? 170 : 0;
        if (bit == 2 && (colour & 7) == 6 && !bright) value = 85;
        return bright ? value + 85 : value;
    };
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "rgb:";
    for (const int bit : {4, 2, 1}) {
        const int value = part(bit);
        name += hex[value / 16];
        name += hex[value % 16];
        if (bit != 1) name += '/';
    }
    return name;
}

void use_osc_cursor_colour(Capabilities& capabilities, std::string reset) {
    for (int colour = 0; colour < 16; ++colour)
        capabilities.cursor_colour[static_cast<std::size_t>(colour)] =
            "\x1b]12;" + pc_colour_name(colour) + "\a";
    capabilities.cursor_colour_reset = std::move(reset);
}

// OSC 12 and 112 where the family takes both; asked for the colour to put back where it takes
// only the first.
void use_family_cursor_colour(Capabilities& capabilities, const Family& family) {
    if (!capabilities.cursor_colour_reset.empty() || !family.colour) return;
    if (family.colour_reset)
        use_osc_cursor_colour(capabilities, "\x1b]112\a");
    else
        capabilities.ask_cursor_colour = true;
}

// What the terminal said its cursor colour was, to be sent back to it: only the characters of
// a colour's name or numbers, never a control.
bool plain_colour_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char ch) {
        return std::isalnum(ch) != 0 || ch == ':' || ch == '/' || ch == '#' || ch == '.';
    });
}

// Cs for every colour, and Cr, or none of them: a colour that cannot be put back is never set.
void use_entry_cursor_colour(Capabilities& capabilities, const Terminfo& entry) {
    const std::optional<std::string> reset = entry.string("Cr");
    if (!reset || reset->empty()) return;
    std::array<std::string, 16> colours;
    for (int colour = 0; colour < 16; ++colour) {
        const std::optional<std::string> set = entry.with_text("Cs", pc_colour_name(colour));
        if (!set || set->empty()) return;
        colours[static_cast<std::size_t>(colour)] = *set;
    }
    capabilities.cursor_colour = std::move(colours);
    capabilities.cursor_colour_reset = *reset;
}

// acsc: pairs of a key and the character the set shows it as. Only printable ASCII is taken on
// either side, so that a terminal without UTF-8 is never sent a byte above 7Eh.
void use_line_drawing(Capabilities& capabilities, const Terminfo& entry) {
    const std::optional<std::string> pairs = entry.string("acsc");
    const std::optional<std::string> on = entry.string("smacs");
    const std::optional<std::string> off = entry.string("rmacs");
    if (!pairs || !on || !off || on->empty() || off->empty()) return;
    const auto printable = [](char ch) { return ch > ' ' && ch < '\x7f'; };
    bool any = false;
    for (std::size_t at = 0; at + 1 < pairs->size(); at += 2) {
        const char key = (*pairs)[at];
        const char shown = (*pairs)[at + 1];
        if (!printable(key) || !printable(shown)) continue;
        capabilities.line_drawing[static_cast<unsigned char>(key)] = shown;
        any = true;
    }
    if (!any) return;
    capabilities.line_drawing_on = *on;
    capabilities.line_drawing_off = *off;
    // enacs designates the set as G1, which stays so after the program: only a set shifted in
    // with SO needs it (vt100, linux, screen), not one designated as G0 by smacs itself (xterm).
    if (*on == "\x0e") capabilities.line_drawing_ready = entry.string("enacs").value_or("");
}

} // namespace

std::string identity_questions(const Capabilities& capabilities) {
    std::string questions;
    if (capabilities.ask_identity) questions += "\x1b[>0q\x1b[>c";
    if (capabilities.ask_cursor_colour) questions += "\x1b]12;?\a";
    return questions;
}

Capabilities with_answers(Capabilities capabilities, const TerminalAnswers& answers) {
    if (capabilities.ask_identity) {
        if (const Family* family = family_of_answers(answers)) {
            capabilities.cursor_shapes = CursorShapes::decscusr;
            use_family_cursor_colour(capabilities, *family);
        }
    }
    if (capabilities.ask_cursor_colour && capabilities.cursor_colour_reset.empty() &&
        plain_colour_name(answers.cursor_colour))
        use_osc_cursor_colour(capabilities, "\x1b]12;" + answers.cursor_colour + "\a");
    capabilities.ask_identity = false;
    capabilities.ask_cursor_colour = false;
    return capabilities;
}

Capabilities capabilities_of(std::string_view term) {
    Capabilities capabilities;
    if (names_type(term, "linux")) capabilities.cursor_shapes = CursorShapes::linux_console;
    const Family* family = family_of_term(term);
    Terminfo& entry = terminfo();
    if (!entry.load(term)) {
        if (family != nullptr) use_family_cursor_colour(capabilities, *family);
        return capabilities;
    }
    const int colours = entry.string("setaf") ? entry.number("colors") : 0;
    capabilities.colours = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
    capabilities.colours_256 = colours >= 256;
    // RGB is ncurses' name (xterm-direct), Tc tmux's; either says SGR 38;2 works.
    capabilities.direct_colour = colours > 0 && (entry.flag("RGB") || entry.flag("Tc"));
    capabilities.bold = entry.string("bold").has_value();
    capabilities.blink = entry.string("blink").has_value();
    if (names_type(term, "linux"))
        capabilities.cursor_shapes = CursorShapes::linux_console;
    else if (entry.string("Ss") || family != nullptr)
        capabilities.cursor_shapes = CursorShapes::decscusr;
    else
        capabilities.cursor_shapes = CursorShapes::none;
    // Asked only where neither the entry nor TERM tell (the Linux console has shapes of its own).
    capabilities.ask_identity = capabilities.cursor_shapes == CursorShapes::none;
    use_entry_cursor_colour(capabilities, entry);
    if (family != nullptr) use_family_cursor_colour(capabilities, *family);
    capabilities.cursor_visibility = entry.string("civis").has_value();
    capabilities.scroll_region = entry.string("csr").has_value();
    capabilities.erase = entry.string("ed") == "\x1b[J";
    capabilities.colour_erase = entry.flag("bce");
    capabilities.keypad_on = entry.string("smkx").value_or("");
    capabilities.keypad_off = entry.string("rmkx").value_or("");
    use_line_drawing(capabilities, entry);
    return capabilities;
}

Charset charset_for(std::string_view chosen, std::string_view term, std::string_view locale) {
    const std::string choice = lower(chosen);
    if (choice == "cp437") return Charset::cp437;
    if (choice == "utf-8" || choice == "utf8") return Charset::utf8;
    if (choice == "ascii") return Charset::ascii;
    for (std::string_view bbs_terminal : {"syncterm", "ansi-bbs", "pcansi"})
        if (names_type(term, bbs_terminal)) return Charset::cp437;
    return utf8_locale(locale) ? Charset::utf8 : Charset::ascii;
}

Palettes palette_for(std::string_view chosen, std::string_view colorterm,
                     const Capabilities& capabilities) {
    const std::string choice = lower(chosen);
    const std::string declared = lower(colorterm);
    if (capabilities.colours == 0 || choice == "terminal") return {};
    if (capabilities.direct_colour || declared == "truecolor" || declared == "24bit")
        return {Palette::direct, Palette::direct};
    if (!capabilities.colours_256) return {};
    return {choice == "pc" ? Palette::nearest_256 : Palette::terminal, Palette::nearest_256};
}

std::string terminfo_string(std::string_view term, std::string_view name) {
    Terminfo& entry = terminfo();
    if (!entry.load(term)) return {};
    return entry.string(name).value_or("");
}

std::string_view terminal_type() { return environment("TERM"); }

const Capabilities& terminal_capabilities() {
    static const Capabilities capabilities = [] {
        Capabilities found = capabilities_of(terminal_type());
        found.charset =
            charset_for(environment("PELRIN_CHARSET"), terminal_type(), character_locale());
        // The set is only for the ASCII stand-ins' characters; UTF-8 and CP437 have glyphs.
        if (found.charset != Charset::ascii) {
            found.line_drawing = {};
            found.line_drawing_on.clear();
            found.line_drawing_off.clear();
            found.line_drawing_ready.clear();
        }
        found.palette = palette_for(environment("PELRIN_PALETTE"), environment("COLORTERM"), found);
        return found;
    }();
    return capabilities;
}

} // namespace platform
