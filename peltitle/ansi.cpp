// The ANSI art reader. Sequences understood (anything else is skipped and counted):
//
//   CSI n A / B / C / D      cursor up / down / forward / back n (default 1); up stops at
//                            line 1, forward and back at columns 80 and 1
//   CSI l ; c H, CSI l ; c f cursor to line l, column c (default 1; the column at most 80)
//   CSI s / CSI u            save / restore the cursor position (also ESC 7 / ESC 8)
//   CSI n J                  erase 0: cursor to end of screen, 1: start to cursor, 2: all and
//                            cursor home (as ANSI.SYS does)
//   CSI n K                  erase 0: cursor to end of line, 1: start of line to cursor, 2: line
//   CSI p ; ... m            SGR 0 1 5 7 22 25 27 30-37 39 40-47 49
//   CR                       column 1
//   LF                       column 1 of the next line (files from either world draw alike)
//   1Ah                      end of the art; a SAUCE record may follow
//
// What is skipped is noted once per kind, with the offset of the first one and a count.
//
// Erasing fills with blanks in the current attribute. Every other byte, control bytes below
// 20h included, is drawn as its CP437 glyph.
#include "peltitle/ansi.h"

#include "platform/console/control_sequence.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelrin {

namespace {

constexpr int columns = text_screen_columns;
constexpr int lines = text_screen_lines;
// Lines below the screen are counted up to here, so that moving up again comes back right.
constexpr int canvas_lines = 10000;

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t end_of_file = 0x1A;

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
    return byte >= low && byte <= high;
}

// ---- the file: art text, end-of-file byte, SAUCE ----------------------------------------
//
// SAUCE record: the file's last 128 bytes, "SAUCE00", then at offset 94 DataType (1:
// character), 95 FileType (0 ASCII, 1 ANSi, 2 ANSiMation), 104 the number of comment lines,
// 105 TFlags (bit 0: iCE colours). A comment block "COMNT" + 64 bytes a line precedes it.

constexpr std::size_t sauce_size = 128;
constexpr std::size_t sauce_data_type = 94;
constexpr std::size_t sauce_file_type = 95;
constexpr std::size_t sauce_comment_lines = 104;
constexpr std::size_t sauce_flags = 105;
constexpr std::size_t comment_line_size = 64;

struct ArtText {
    std::span<const std::uint8_t> text;
    bool ice_colours = false;
};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

ArtText split_art(std::span<const std::uint8_t> file) {
    std::size_t end = file.size();
    bool ice_colours = false;
    if (end >= sauce_size && starts_with(file.subspan(end - sauce_size), "SAUCE00")) {
        const auto sauce = file.subspan(end - sauce_size);
        ice_colours = sauce[sauce_data_type] == 1 && sauce[sauce_file_type] <= 2 &&
                      (sauce[sauce_flags] & 1) != 0;
        end -= sauce_size;
        const std::size_t comments = 5 + comment_line_size * sauce[sauce_comment_lines];
        if (sauce[sauce_comment_lines] > 0 && end >= comments &&
            starts_with(file.subspan(end - comments), "COMNT"))
            end -= comments;
    }
    const auto text = file.first(end);
    const auto stop = std::find(text.begin(), text.end(), end_of_file);
    return {text.first(static_cast<std::size_t>(stop - text.begin())), ice_colours};
}

// ---- the drawing ---------------------------------------------------------------------------

struct Pen {
    int foreground = 7; // ANSI colour numbers
    int background = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

struct Drawing {
    ScreenBytes screen = blank_screen();
    int line = 0; // 0-based; lines from 25 on are below the screen
    int column = 0;
    int saved_line = 0;
    int saved_column = 0;
    Pen pen;
    bool ice_colours = false;
    int unsupported = 0;
    std::vector<SkippedKind> skipped;
    int art_line = 1; // the file's line (LF counted) being read
    CutText cut;
    std::map<std::string, std::size_t> kinds; // a kind's key to its place in `skipped`
};

// The bytes of a sequence as a reader sees them, ESC spelt out; a long one is cut short.
std::string sequence_text(std::span<const std::uint8_t> sequence) {
    constexpr std::size_t shown = 32;
    std::string text = "ESC";
    if (sequence.size() > 1) text += ' ';
    for (std::size_t i = 1; i < sequence.size() && i <= shown; ++i)
        text += static_cast<char>(sequence[i]);
    if (sequence.size() > shown + 1) text += "...";
    return text;
}

// Where a sequence stands in the file: its bytes from the ESC on, and the ESC's offset.
struct Sequence {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

void skip(Drawing& d, const std::string& kind, const std::string& what, std::size_t offset) {
    ++d.unsupported;
    const auto [place, added] = d.kinds.try_emplace(kind, d.skipped.size());
    if (added) d.skipped.push_back({what, offset, 0});
    ++d.skipped[place->second].count;
}

void skip_sequence(Drawing& d, const Sequence& sequence, std::string_view remark = {}) {
    const std::string text = sequence_text(sequence.bytes) + std::string(remark);
    skip(d, text, text, sequence.offset);
}

// Bold is the foreground's intensity and blink the background's (bit 7). Reverse swaps the
// colours; with iCE colours the intensities are part of them and travel along, otherwise they
// stay in their places as on ANSI.SYS.
std::uint8_t attribute(const Pen& pen, bool ice_colours) {
    int foreground = platform::pc_colour_of_ansi(pen.foreground);
    int background = platform::pc_colour_of_ansi(pen.background);
    int foreground_bright = pen.bold ? 8 : 0;
    int background_bright = pen.blink ? 8 : 0;
    if (pen.reverse) {
        std::swap(foreground, background);
        if (ice_colours) std::swap(foreground_bright, background_bright);
    }
    return static_cast<std::uint8_t>(foreground | foreground_bright |
                                     (background | background_bright) << 4);
}

// A blank on black below the screen is no loss; anything else drawn there is.
bool visible(std::uint8_t ch, std::uint8_t attr) {
    return !(ch == 0x00 || ch == 0x20 || ch == 0xFF) || (attr & 0x70) != 0;
}

void draw(Drawing& d, std::uint8_t ch) {
    const std::uint8_t attr = attribute(d.pen, d.ice_colours);
    if (d.line < lines) {
        const std::size_t index = 2 * static_cast<std::size_t>(d.line * columns + d.column);
        d.screen[index] = ch;
        d.screen[index + 1] = attr;
    } else if (d.cut.art_line == 0 && visible(ch, attr)) {
        d.cut = {d.art_line, d.line + 1};
    }
    if (++d.column == columns) {
        d.column = 0;
        d.line = std::min(d.line + 1, canvas_lines);
    }
}

void line_feed(Drawing& d) {
    d.column = 0;
    d.line = std::min(d.line + 1, canvas_lines);
}

// Cells `first` to `last` (reading order, inclusive) blank in the current attribute; cells
// outside the screen are left alone.
void blank_cells(Drawing& d, int first, int last) {
    const std::uint8_t attr = attribute(d.pen, d.ice_colours);
    for (int cell = std::max(first, 0); cell <= std::min(last, columns * lines - 1); ++cell) {
        d.screen[2 * static_cast<std::size_t>(cell)] = 0x20;
        d.screen[2 * static_cast<std::size_t>(cell) + 1] = attr;
    }
}

int cursor_cell(const Drawing& d) { return d.line * columns + d.column; }

// ---- control sequences ---------------------------------------------------------------------
//
// CSI sequence:  ESC '[' [marker] [parameter] { ';' [parameter] } { intermediate } final
//   marker        '<' '=' '>' '?' (private sequences: never ours)
//   parameter     decimal digits; an empty one takes the default ('0'-'9', ':' not ours)
//   intermediate  20h-2Fh (not ours)
//   final         40h-7Eh
// Parameter bytes are 30h-3Fh wherever they stand; a byte outside the three classes breaks
// the sequence off: it counts as one skipped, and the byte is read as text again.

// Scanned by platform/console/control_sequence.h; a CSI is ours only when it is plain.
using Csi = platform::ControlSequence;

int parameter_or(const Csi& csi, std::size_t index, int fallback) {
    if (index >= csi.parameters.size() || csi.parameters[index] < 0) return fallback;
    return csi.parameters[index];
}

// A count or a position: empty and 0 both mean 1.
int count_at(const Csi& csi, std::size_t index) { return std::max(parameter_or(csi, index, 1), 1); }

bool without_parameters(const Csi& csi) {
    return csi.parameters.size() == 1 && csi.parameters[0] < 0;
}

void move_cursor(Drawing& d, const Csi& csi) {
    const int n = count_at(csi, 0);
    switch (csi.final_byte) {
    case 'A': d.line = std::max(d.line - n, 0); break;
    case 'B': d.line = std::min(d.line + n, canvas_lines); break;
    case 'C': d.column = std::min(d.column + n, columns - 1); break;
    case 'D': d.column = std::max(d.column - n, 0); break;
    default: break;
    }
}

void position_cursor(Drawing& d, const Csi& csi) {
    d.line = std::min(count_at(csi, 0), canvas_lines) - 1;
    d.column = std::min(count_at(csi, 1), columns) - 1;
}

bool erase_in_display(Drawing& d, int mode) {
    switch (mode) {
    case 0: blank_cells(d, cursor_cell(d), columns * lines - 1); return true;
    case 1: blank_cells(d, 0, cursor_cell(d)); return true;
    case 2:
        blank_cells(d, 0, columns * lines - 1);
        d.line = 0;
        d.column = 0;
        return true;
    default: return false;
    }
}

bool erase_in_line(Drawing& d, int mode) {
    const int line_start = d.line * columns;
    switch (mode) {
    case 0: blank_cells(d, cursor_cell(d), line_start + columns - 1); return true;
    case 1: blank_cells(d, line_start, cursor_cell(d)); return true;
    case 2: blank_cells(d, line_start, line_start + columns - 1); return true;
    default: return false;
    }
}

// One SGR parameter; false when it is not one of ours.
bool set_pen(Pen& pen, int parameter) {
    if (parameter >= 30 && parameter <= 37) {
        pen.foreground = parameter - 30;
        return true;
    }
    if (parameter >= 40 && parameter <= 47) {
        pen.background = parameter - 40;
        return true;
    }
    switch (parameter) {
    case 0: pen = Pen{}; return true;
    case 1: pen.bold = true; return true;
    case 5: pen.blink = true; return true;
    case 7: pen.reverse = true; return true;
    case 22: pen.bold = false; return true;
    case 25: pen.blink = false; return true;
    case 27: pen.reverse = false; return true;
    case 39: pen.foreground = 7; return true;
    case 49: pen.background = 0; return true;
    default: return false;
    }
}

// The arguments after an extended colour (38 or 48): "5;n" or "2;r;g;b".
std::size_t extended_colour_arguments(const std::vector<int>& parameters, std::size_t at) {
    if (at + 1 >= parameters.size()) return 0;
    const std::size_t wanted = parameters[at + 1] == 5 ? 2 : parameters[at + 1] == 2 ? 4 : 0;
    return std::min(wanted, parameters.size() - at - 1);
}

void skip_parameter(Drawing& d, int parameter, const Sequence& sequence) {
    const std::string kind = "SGR " + std::to_string(parameter);
    skip(d, kind, kind + " in " + sequence_text(sequence.bytes), sequence.offset);
}

void select_graphic_rendition(Drawing& d, const std::vector<int>& parameters,
                              const Sequence& sequence) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int parameter = std::max(parameters[i], 0);
        if (parameter == 38 || parameter == 48) {
            skip_parameter(d, parameter, sequence);
            i += extended_colour_arguments(parameters, i);
        } else if (!set_pen(d.pen, parameter)) {
            skip_parameter(d, parameter, sequence);
        }
    }
}

// True when the sequence was one of ours.
bool apply_csi(Drawing& d, const Csi& csi, const Sequence& sequence) {
    if (!csi.plain) return false;
    switch (csi.final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D': move_cursor(d, csi); return true;
    case 'H':
    case 'f': position_cursor(d, csi); return true;
    case 'J': return erase_in_display(d, parameter_or(csi, 0, 0));
    case 'K': return erase_in_line(d, parameter_or(csi, 0, 0));
    case 'm': select_graphic_rendition(d, csi.parameters, sequence); return true;
    case 's':
        if (!without_parameters(csi)) return false;
        d.saved_line = d.line;
        d.saved_column = d.column;
        return true;
    case 'u':
        if (!without_parameters(csi)) return false;
        d.line = d.saved_line;
        d.column = d.saved_column;
        return true;
    default: return false;
    }
}

// Escape sequences other than CSI:
//   ESC '7'                         save the cursor position
//   ESC '8'                         restore it
//   ESC { intermediate } final      any other (intermediates 20h-2Fh, final 30h-7Eh): one skip
// An ESC followed by anything else (a control byte, a byte from 7Fh on, the end) is skipped
// alone and what follows it is read as text.
std::size_t read_escape(Drawing& d, std::span<const std::uint8_t> text, std::size_t at) {
    const std::size_t start = at - 1;
    const auto sequence_to = [&](std::size_t end) {
        return Sequence{text.subspan(start, end - start), start};
    };
    if (at < text.size() && text[at] == '[') {
        const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
        const Csi csi = platform::scan_control_sequence(bytes, at + 1);
        const std::size_t next = at + 1 + csi.length;
        const Sequence sequence = sequence_to(next);
        if (csi.end != Csi::End::complete)
            skip_sequence(d, sequence, " (unfinished)");
        else if (!apply_csi(d, csi, sequence))
            skip_sequence(d, sequence);
        return next;
    }
    std::size_t i = at;
    while (i < text.size() && in_range(text[i], 0x20, 0x2F)) ++i;
    if (i < text.size() && in_range(text[i], 0x30, 0x7E)) {
        if (i == at && text[i] == '7') {
            d.saved_line = d.line;
            d.saved_column = d.column;
        } else if (i == at && text[i] == '8') {
            d.line = d.saved_line;
            d.column = d.saved_column;
        } else {
            skip_sequence(d, sequence_to(i + 1));
        }
        return i + 1;
    }
    skip_sequence(d, sequence_to(i), " (unfinished)");
    return i;
}

void read_text(Drawing& d, std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t byte = text[i];
        if (byte == escape) {
            i = read_escape(d, text, i + 1);
            continue;
        }
        if (byte == '\r')
            d.column = 0;
        else if (byte == '\n') {
            line_feed(d);
            ++d.art_line;
        } else
            draw(d, byte);
        ++i;
    }
}

} // namespace

AnsiScreen read_ansi(std::span<const std::uint8_t> file) {
    const ArtText art = split_art(file);
    Drawing drawing;
    drawing.ice_colours = art.ice_colours;
    read_text(drawing, art.text);
    return {drawing.screen, drawing.unsupported, std::move(drawing.skipped), drawing.cut};
}

} // namespace pelrin
