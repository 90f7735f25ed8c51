// The PC colour text screen (B800h) as a W x H cell model, and its renderer for a terminal.
//
// ScreenModel is pure state with the BIOS-level operations the programs use: writing one
// character at the output position with the pending wrap in column W + 1, ending a line,
// scrolling the text window (lines 1 to H-1; line H is never scrolled), clearing it, and
// placing cells directly (title images). A cell the program has not written since the model
// was last told to forget holds whatever the terminal shows and is "unknown": it is never
// drawn.
//
// Renderer keeps what the terminal shows (front) and turns the model (back) into the bytes
// that bring the terminal up to date, sending only what changed. The live screen below owns
// one model and one renderer for the controlling terminal.
#pragma once

#include "platform/console/capabilities.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The PC's colour order (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey)
// and ANSI's (black, red, green, yellow, blue, magenta, cyan, white) differ by swapping blue
// with red and cyan with brown, so the one table maps either way.
inline constexpr std::uint8_t swapped_colour_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int ansi_colour_of_pc(int pc_colour) { return swapped_colour_order[pc_colour & 7]; }
constexpr int pc_colour_of_ansi(int ansi_colour) { return swapped_colour_order[ansi_colour & 7]; }

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07; // bits 0-3 foreground, 4-6 background, 7 blink
    bool known = false;       // written by the program since the last forget()
};

struct Position {
    int line = 1;   // 1..H
    int column = 1; // 1..W+1; W+1 is the pending wrap after a write in column W
};

enum class CursorShape { underline, half_block };

class ScreenModel {
  public:
    ScreenModel(int width = 80, int height = 25);

    int width() const { return width_; }
    int height() const { return height_; }

    Position output_position() const { return position_; }
    void set_output_position(Position position);

    std::uint8_t attribute() const { return attribute_; }
    void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }

    const Cell& cell(int line, int column) const;
    void set_cell(int line, int column, std::uint8_t ch, std::uint8_t attr);

    // Writing one character: a pending wrap ends the line first; the character goes into the
    // cell at the output position in the current attribute; the column grows by one.
    void write_char(std::uint8_t ch);
    // Column 1 of the next line; on the window's last line the window scrolls instead.
    void end_line();
    // Lines 1..H-1 up by one; the new last line blank in the current attribute.
    void scroll_window();
    // Every cell of lines 1..H-1 blank in the current attribute; output position 1,1.
    void clear_window();
    // The attribute of the last clear of the window since the renderer last took it: the
    // terminal is told to erase the window, not only to write blanks where cells changed.
    std::optional<std::uint8_t> take_clear();
    // Blank line H in attribute 07h (start-up).
    void blank_last_line();

    bool cursor_visible() const { return cursor_visible_; }
    void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }

    // The screen shows a PC picture (a title image): its colours go out in the terminal's
    // palette for pictures (Capabilities::palette), otherwise in the one for text.
    bool pc_palette() const { return pc_palette_; }
    void use_pc_palette(bool on) { pc_palette_ = on; }

    // The console bell; sent with the next frame.
    void bell() { ++bells_; }

    // Every cell becomes unknown: the terminal shows something the model did not draw (a
    // command ran).
    void forget();

    // Scrolls and bells since the renderer last took them.
    int take_scrolls();
    int take_bells();

  private:
    Cell& at(int line, int column);

    int width_;
    int height_;
    std::vector<Cell> cells_;
    Position position_;
    std::uint8_t attribute_ = 0x07;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CursorShape::underline;
    bool pc_palette_ = false;
    int scrolls_ = 0;
    int bells_ = 0;
    std::optional<std::uint8_t> clear_;
};

class Renderer {
  public:
    // Sends only what `capabilities` has; the xterm-like terminal by default.
    explicit Renderer(Capabilities capabilities = {});

    // The bytes that bring a terminal showing `front` to the model, then front = model.
    std::string frame(ScreenModel& model);

    // The terminal shows something unknown: the next frame sends every known cell.
    void invalidate();

    // What puts back what frames changed beyond the cells (the cursor's colour), for every
    // hand-back of the terminal; empty when nothing needs it.
    std::string put_back();

  private:
    void fit_front(const ScreenModel& model);
    void fit_palette(const ScreenModel& model);
    void send_clear(std::string& out, const ScreenModel& model, std::optional<std::uint8_t> attr);
    void send_scrolls(std::string& out, const ScreenModel& model, int scrolls);
    void send_cells(std::string& out, const ScreenModel& model);
    void send_cell(std::string& out, int line, int column, const Cell& cell);
    void line_drawing(std::string& out, bool on);
    void send_cursor(std::string& out, const ScreenModel& model);
    void move_to(std::string& out, int line, int column);

    Capabilities capabilities_;
    // The SGR of each attribute byte for text and for pictures; the terminal shows the
    // pictures' when `picture_`.
    std::array<std::string, 256> text_colours_;
    std::array<std::string, 256> picture_colours_;
    bool picture_ = false;
    // Each PC character in the terminal's line-drawing set where the charset is ASCII and the
    // set has it, else 0; whether the set is on (within a frame, which always ends it off).
    std::array<char, 256> line_drawn_{};
    bool line_drawing_ = false;
    std::vector<Cell> front_;
    int front_width_ = 0;
    int front_height_ = 0;
    // What else the terminal shows; empty when not known (at first, after invalidate()).
    std::optional<Position> cursor_;     // empty too after a write into the last column
    std::optional<std::string> drawing_; // the SGR the terminal draws in
    std::optional<bool> cursor_visible_;
    std::optional<CursorShape> cursor_shape_;
    std::optional<int> cursor_colour_; // the PC colour the terminal's cursor has
    bool cursor_coloured_ = false;     // set by a frame and not put back since
};

// ---- The live screen on the controlling terminal ------------------------------------------
// Without a terminal (cron) the model still exists and every call below draws nothing.

// Take over the text screen (start-up): size from the terminal, the output position from
// the cursor (the window scrolled up by one when the cursor is on line H), line H blanked in
// attribute 07h, the scroll region set to 1..H-1, the cursor hidden, the terminal raw.
void screen_start();

// The program's screen model.
ScreenModel& screen();

// Send what changed since the last frame, in one write.
void screen_show();

// Around a command: show the cursor at the output position, reset the scroll region and put
// the terminal back in its normal mode; afterwards take it again, ask where the cursor was
// left (the new output position), hide the cursor, and forget what the screen shows.
void screen_hand_over();
void screen_take_back();

// Around a stop (Ctrl+Z) and after any SIGCONT: hand the terminal back as at the end, then
// take it again and redraw every known cell.
void screen_suspend();
void screen_resume();

// Every end of a program: the cursor shown at the output position in the default shape and its
// own colour, the scroll region reset, colours back to the terminal's defaults, the mode
// restored.
void screen_end();
// The same end with the cursor at column 1 of the line below `line` (the screen scrolled up
// by one when `line` is the last), so that what follows appears below what was drawn.
void screen_end_below(int line);

} // namespace platform
