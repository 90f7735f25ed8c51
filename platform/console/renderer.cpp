// The renderer: what it takes to bring a terminal from what it shows (front) to the cell model
// (back), sent as one frame. Portable; the live screen (console/posix/screen.cpp) sends the frames.
//
// Escape sequences this file sends (ECMA-48 / xterm; all written to the terminal only), each
// only where the terminal's capabilities (capabilities.h, from terminfo) have it:
//
//   ESC [ row ; col H      CUP: cursor to a cell (1-based)
//   ESC [ top ; bottom r   DECSTBM: scroll region = the text window, lines 1..H-1
//   ESC [ r                DECSTBM reset: the whole screen scrolls again
//   LF (0Ah)               at the region's last line: scrolls the text window up one line
//   ESC D                  IND, before the region is set again after a command: on line H
//                          scrolls the whole screen up one line, the column kept
//   ESC [ 0 ; [5 ;] fg ; bg m
//                          SGR: always a full reset, then blink, foreground 30-37 / 90-97,
//                          background 40-47, so that no attribute of an earlier cell leaks.
//                          With 8 colours a bright foreground is 1 (bold) and 30-37; without
//                          colours only 1 and 5 remain
//   ESC [ 0 ; [5 ;] 38;2;r;g;b ; 48;2;r;g;b m
//                          the same with the PC's own colours, where the terminal declares
//                          direct colour (capabilities.h, Palette::direct)
//   ESC [ 0 ; [5 ;] 38;5;n ; 48;5;n m
//                          the same with the nearest of the 256-colour palette's cube and
//                          greys (Palette::nearest_256): a PC picture on a 256-colour terminal
//                          (ScreenModel::pc_palette), everything where PELRIN_PALETTE=pc
//   smkx / rmkx            the terminal's keypad mode, as its entry spells it: on while the
//                          terminal is held, off whenever it is handed back
//   ESC [ 0 m              SGR reset: the terminal's own colours again (hand-over, end)
//   ESC [ 1 J              ED 1, sent from line H-1, column W: a clear of the window erases
//                          lines 1..H-1 and keeps line H; in the clear's colours where the
//                          terminal erases in the background being drawn in (`bce`)
//   smacs / rmacs          the terminal's line-drawing set on and off, as its entry spells
//                          them: around the runs of box lines, shades and signs where the
//                          character set is ASCII and the entry's acsc holds them; every
//                          frame ends with the set off
//   enacs                  the set made ready, when the terminal is taken (live screen)
//   BEL (07h)              the console bell
//   ESC [ 4 SP q           DECSCUSR steady underline: overwrite mode
//   ESC [ 2 SP q           DECSCUSR steady block: insert mode (xterm has no half block)
//   ESC [ 0 SP q           DECSCUSR the terminal's default shape (end, hand-over, stop)
//   ESC [ ? 2 c            Linux console cursor: underline        (TERM=linux only, in
//   ESC [ ? 4 c            Linux console cursor: lower half block  place of DECSCUSR)
//   ESC [ ? 0 c            Linux console cursor: default
//   ESC [ ? 25 l / h       DECTCEM: hide / show the cursor
//   Cs / Cr                the cursor's colour: the output's foreground while the cursor is
//                          shown (a terminal's cursor in its own foreground cannot be seen on
//                          the programs' black cells), the terminal's own at every hand-back;
//                          OSC 12 and 112 where a known family's entry lacks them
//
// and, through terminal_cursor_position(), ESC [ 6 n (DSR) to learn where the cursor stands.
//
// Characters go out as UTF-8 glyphs, as CP437 bytes or as ASCII stand-ins (cp437.h).
//
// The renderer sends a scroll of the window as a real scroll (a LF on the region's last line)
// rather than redrawing it (where the terminal has no scroll region, it redraws): cells the program
// never wrote (what the shell showed before) must move up with the rest. The line a scroll brings
// in is taken as unknown in the front, so its blanks are sent afterwards in the model's attribute:
// terminals differ in how they fill it (back-colour erase or not, tmux and screen by their TERM),
// and a line of blanks is cheap.
#include "platform/console/screen.h"

#include "platform/console/sequences.h"

#include "platform/console/cp437.h"
#include "platform/console/terminal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform {

// ---- Renderer -----------------------------------------------------------------------------

// ---- Sequences the live screen sends too (sequences.h) ----------------------------------

void append_number(std::string& out, int number) { out += std::to_string(number); }

std::string default_cursor_shape(CursorShapes shapes) {
    switch (shapes) {
    case CursorShapes::linux_console: return "\x1b[?0c";
    case CursorShapes::decscusr: return "\x1b[0 q";
    case CursorShapes::none: return {};
    }
    return {};
}

std::string cursor_visibility(bool visible) { return visible ? "\x1b[?25h" : "\x1b[?25l"; }

std::string cursor_address(int line, int column) {
    std::string out(csi);
    append_number(out, line);
    out += ';';
    append_number(out, column);
    out += 'H';
    return out;
}

// The visible cursor stays in column W during a pending wrap.
Position shown_position(const ScreenModel& model) {
    const Position at = model.output_position();
    return Position{at.line, std::min(at.column, model.width())};
}

namespace {

// The VGA's text colours, by PC colour number: brown (6) is not dark yellow.
struct Rgb {
    int red, green, blue;
};
constexpr Rgb pc_rgb[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The 256-colour palette from 16 on is fixed (the terminal's own first 16 are not): a
// 6 x 6 x 6 cube of these levels, then 24 greys 8, 18, ... 238.
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

constexpr Rgb colour_256(int index) {
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    return {cube_levels[cube / 36], cube_levels[cube / 6 % 6], cube_levels[cube % 6]};
}

constexpr int distance(Rgb a, Rgb b) {
    return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
           (a.blue - b.blue) * (a.blue - b.blue);
}

constexpr int nearest_256(int pc_colour) {
    int best = 16;
    for (int index = 17; index < 256; ++index)
        if (distance(colour_256(index), pc_rgb[pc_colour]) <
            distance(colour_256(best), pc_rgb[pc_colour]))
            best = index;
    return best;
}
// Worked out once, while compiling: the search costs a millisecond at every start.
constexpr std::array<int, 16> nearest_256_of_pc = [] {
    std::array<int, 16> nearest{};
    for (int colour = 0; colour < 16; ++colour)
        nearest[static_cast<std::size_t>(colour)] = nearest_256(colour);
    return nearest;
}();
static_assert(nearest_256_of_pc[6] == 130 && nearest_256_of_pc[7] == 248 &&
              nearest_256_of_pc[15] == 231);

// SGR 38 (foreground) or 48 (background) for a PC colour in the palette.
void append_pc_colour(std::string& out, int selector, int pc_colour, Palette palette) {
    out += ';';
    append_number(out, selector);
    if (palette == Palette::direct) {
        const Rgb rgb = pc_rgb[pc_colour];
        for (const int part : {2, rgb.red, rgb.green, rgb.blue}) {
            out += ';';
            append_number(out, part);
        }
    } else {
        out += ";5;";
        append_number(out, nearest_256_of_pc[static_cast<std::size_t>(pc_colour)]);
    }
}

// The SGR for a cell: always a full reset first, so that no attribute of an earlier cell
// leaks. What a bright colour becomes depends on how many colours the terminal has.
std::string sgr(std::uint8_t attr, const Capabilities& capabilities, Palette palette) {
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    const bool bright = foreground >= 8;
    const auto ansi = ansi_colour_of_pc;
    std::string out(csi);
    out += '0';
    if ((attr & 0x80) != 0 && capabilities.blink) out += ";5";
    if (palette != Palette::terminal) {
        append_pc_colour(out, 38, foreground, palette);
        append_pc_colour(out, 48, background, palette);
        out += 'm';
        return out;
    }
    if (capabilities.colours >= 16) {
        out += ';';
        append_number(out, (bright ? 90 : 30) + ansi(foreground));
    } else {
        if (bright && capabilities.bold) out += ";1";
        if (capabilities.colours >= 8) {
            out += ';';
            append_number(out, 30 + ansi(foreground));
        }
    }
    if (capabilities.colours >= 8) {
        out += ';';
        append_number(out, 40 + ansi(background));
    }
    out += 'm';
    return out;
}

std::string cursor_shape_sequence(CursorShape shape, CursorShapes shapes) {
    const bool underline = shape == CursorShape::underline;
    switch (shapes) {
    case CursorShapes::linux_console: return underline ? "\x1b[?2c" : "\x1b[?4c";
    case CursorShapes::decscusr: return underline ? "\x1b[4 q" : "\x1b[2 q";
    case CursorShapes::none: return {};
    }
    return {};
}

bool same_cell(const Cell& front, const Cell& back) {
    return front.known && front.ch == back.ch && front.attr == back.attr;
}

} // namespace

void Renderer::invalidate() {
    for (Cell& cell : front_) cell.known = false;
    cursor_.reset();
    drawing_.reset();
    cursor_visible_.reset();
    cursor_shape_.reset();
    cursor_colour_.reset();
}

std::string Renderer::put_back() {
    cursor_colour_.reset();
    if (!std::exchange(cursor_coloured_, false)) return {};
    return capabilities_.cursor_colour_reset;
}

void Renderer::fit_front(const ScreenModel& model) {
    if (front_width_ == model.width() && front_height_ == model.height()) return;
    front_width_ = model.width();
    front_height_ = model.height();
    front_.assign(static_cast<std::size_t>(front_width_) * static_cast<std::size_t>(front_height_),
                  Cell{});
    invalidate();
}

// A picture shown or ended: what the terminal shows in colours that now differ is sent again.
void Renderer::fit_palette(const ScreenModel& model) {
    if (picture_ == model.pc_palette()) return;
    picture_ = model.pc_palette();
    for (Cell& cell : front_)
        if (text_colours_[cell.attr] != picture_colours_[cell.attr]) cell.known = false;
}

void Renderer::move_to(std::string& out, int line, int column) {
    if (cursor_ && cursor_->line == line && cursor_->column == column) return;
    out += cursor_address(line, column);
    cursor_ = Position{line, column};
}

// A clear erases the window: writing blanks only where cells changed would leave whatever a
// terminal painted beyond a glyph's cell (a shade's pixel in the next column) on the screen.
// Where the erased cells show the clear's colours the front holds them; elsewhere (no `bce`)
// the blanks follow, as for any unknown cell.
void Renderer::send_clear(std::string& out, const ScreenModel& model,
                          std::optional<std::uint8_t> attr) {
    if (!attr || !capabilities_.erase) return;
    const std::string& colour = (picture_ ? picture_colours_ : text_colours_)[*attr];
    if (drawing_ != colour) {
        out += colour;
        drawing_ = colour;
    }
    move_to(out, model.height() - 1, model.width());
    out += csi;
    out += "1J";
    const bool shows_attr = capabilities_.colour_erase || colour == "\x1b[0m";
    std::fill(front_.begin(), front_.end() - front_width_, Cell{' ', *attr, shows_attr});
}

// Each scroll is a LF on the window's last line; the front moves up the same way, so lines
// that only moved are not sent again.
void Renderer::send_scrolls(std::string& out, const ScreenModel& model, int scrolls) {
    // Without a scroll region a LF would move line H too: the window is redrawn instead, the
    // front left as the terminal still shows it.
    if (!capabilities_.scroll_region) return;
    const int window = model.height() - 1;
    scrolls = std::min(scrolls, window);
    if (scrolls <= 0) return;
    move_to(out, window, 1);
    out.append(static_cast<std::size_t>(scrolls), '\n');
    const auto row = [this](int line) {
        return front_.begin() + static_cast<std::ptrdiff_t>((line - 1) * front_width_);
    };
    std::copy(row(1 + scrolls), row(window + 1), row(1));
    std::fill(row(window + 1 - scrolls), row(window + 1), Cell{});
}

void Renderer::line_drawing(std::string& out, bool on) {
    if (line_drawing_ == on) return;
    out += on ? capabilities_.line_drawing_on : capabilities_.line_drawing_off;
    line_drawing_ = on;
}

void Renderer::send_cell(std::string& out, int line, int column, const Cell& cell) {
    move_to(out, line, column);
    const std::string& colour = (picture_ ? picture_colours_ : text_colours_)[cell.attr];
    if (drawing_ != colour) {
        out += colour;
        drawing_ = colour;
    }
    const char drawn = line_drawn_[cell.ch];
    line_drawing(out, drawn != 0);
    if (drawn != 0)
        out += drawn;
    else
        out += cp437_shown(cell.ch, capabilities_.charset);
    // After the last column the terminal waits to wrap; the next cell is always addressed.
    if (column < front_width_)
        cursor_ = Position{line, column + 1};
    else
        cursor_.reset();
}

void Renderer::send_cells(std::string& out, const ScreenModel& model) {
    for (int line = 1; line <= model.height(); ++line) {
        for (int column = 1; column <= model.width(); ++column) {
            const Cell& back = model.cell(line, column);
            Cell& front =
                front_[static_cast<std::size_t>((line - 1) * front_width_ + (column - 1))];
            if (!back.known || same_cell(front, back)) continue;
            send_cell(out, line, column, back);
            front = back;
        }
    }
}

void Renderer::send_cursor(std::string& out, const ScreenModel& model) {
    if (cursor_shape_ != model.cursor_shape()) {
        out += cursor_shape_sequence(model.cursor_shape(), capabilities_.cursor_shapes);
        cursor_shape_ = model.cursor_shape();
    }
    const Position at = shown_position(model);
    move_to(out, at.line, at.column);
    const int colour = model.attribute() & 0x0F;
    const std::string& colour_sequence =
        capabilities_.cursor_colour[static_cast<std::size_t>(colour)];
    // Only a colour that can be put back is set.
    if (model.cursor_visible() && cursor_colour_ != colour && !colour_sequence.empty() &&
        !capabilities_.cursor_colour_reset.empty()) {
        out += colour_sequence;
        cursor_colour_ = colour;
        cursor_coloured_ = true;
    }
    if (model.cursor_visible() && cursor_visible_ != true) {
        if (capabilities_.cursor_visibility) out += cursor_visibility(true);
        cursor_visible_ = true;
    }
}

Renderer::Renderer(Capabilities capabilities) : capabilities_(std::move(capabilities)) {
    if (capabilities_.charset == Charset::ascii && !capabilities_.line_drawing_on.empty()) {
        for (std::size_t ch = 0; ch < line_drawn_.size(); ++ch) {
            const std::optional<char> key = cp437_line_drawing(static_cast<std::uint8_t>(ch));
            if (key) line_drawn_[ch] = capabilities_.line_drawing[static_cast<unsigned char>(*key)];
        }
    }
    const Palettes palette = capabilities_.palette;
    for (std::size_t attr = 0; attr < text_colours_.size(); ++attr)
        text_colours_[attr] = sgr(static_cast<std::uint8_t>(attr), capabilities_, palette.text);
    if (palette.picture == palette.text) {
        picture_colours_ = text_colours_;
        return;
    }
    for (std::size_t attr = 0; attr < picture_colours_.size(); ++attr)
        picture_colours_[attr] =
            sgr(static_cast<std::uint8_t>(attr), capabilities_, palette.picture);
}

std::string Renderer::frame(ScreenModel& model) {
    fit_front(model);
    fit_palette(model);
    std::string out;
    // Hidden before drawing, so that it does not run over the screen; shown after.
    if (!model.cursor_visible() && cursor_visible_ != false) {
        if (capabilities_.cursor_visibility) out += cursor_visibility(false);
        cursor_visible_ = false;
    }
    // A clear comes first: the scrolls taken are those after it.
    send_clear(out, model, model.take_clear());
    send_scrolls(out, model, model.take_scrolls());
    send_cells(out, model);
    // Whatever follows a frame (a command's output, the shell) is in the terminal's own set.
    line_drawing(out, false);
    out.append(static_cast<std::size_t>(model.take_bells()), '\a');
    send_cursor(out, model);
    return out;
}

} // namespace platform
