#pragma once
// A terminal's screen without any process: bytes go in through feed(), and the screen libvterm
// (a real terminal emulator) makes of them is read back. The pty harness's Terminal shows a
// program's output through one; the renderer's tests feed frames to one directly.
//
//   pelrin::pty::VtermScreen screen(80, 25);
//   screen.feed("\x1b[2;3H\x1b[92mok\x1b[6n");
//   EXPECT_EQ(screen.line(2), "  ok");
//   EXPECT_EQ(screen.cell(2, 3).fg, 10);                    // bright green, SGR 92
//   EXPECT_EQ(screen.take_answers(), "\x1b[2;5R");        // for the owner to pass on
//
// Lines and columns are 1-based throughout, as in the terminal's own cursor addressing. A cell
// outside the screen throws std::out_of_range.
//
// What libvterm (0.1) shows and what it does not:
// - SGR colours come back as palette indices (below); bold does not brighten a colour and
//   reverse does not swap fg and bg: each is a flag of its own.
// - DECSCUSR 0, 1, 2 read as a block, 3, 4 as underline, 5, 6 as bar (blinking for the odd
//   ones and 0). The Linux console's ESC [?Nc is not understood.
// - The scroll region (DECSTBM) cannot be read back; check what it does, e.g. that the last
//   line stays put while the lines above scroll.
// - libvterm 0.1 garbles a UTF-8 character split between two of its inputs, so feed() holds
//   back a character cut at the end of its bytes until the rest comes; release() gives what is
//   held to libvterm as it is (the owner decides how long a cut character may wait).
// - A CP437 screen reads every byte as one character, 80h-FFh the PC's glyphs, as BBS terminals
//   do (libvterm is told the glyphs in UTF-8).

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace pelrin::pty {

struct Position {
    int line = 0;
    int column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// Colours are palette indices: SGR 30-37/40-47 give 0-7, 90-97/100-107 give 8-15, 38;5;N gives N.
// A direct RGB colour equal to one of the 16 palette entries is reported as that index.
inline constexpr int default_colour = -1; // SGR 39 / 49 or never set
inline constexpr int rgb_colour = -2;     // a direct colour outside the 16-colour palette

struct Cell {
    char32_t ch = U' '; // the first code point; an empty cell reads as a space
    int width = 1;      // 2 for a wide character (the cell after it reads width 0)
    int fg = default_colour;
    int bg = default_colour;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
};

enum class CursorShape { block, underline, bar };

class VtermScreen {
  public:
    // Throws std::invalid_argument for a size below one line or column.
    VtermScreen(int columns, int lines, bool cp437_terminal = false);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    // Bytes the terminal receives; a UTF-8 character cut at their end waits for its rest.
    void feed(std::string_view bytes);
    // True while a cut character is held back.
    bool holding() const { return !held_.empty(); }
    // Gives the held bytes to the terminal as they are, whether or not the rest ever comes.
    void release();
    // What the terminal answered (cursor position reports, device attributes) since the last
    // call, for its owner to send on to the program.
    std::string take_answers();

    // `line` trims trailing blanks; `text` gives `length` cells as they are (UTF-8).
    std::string line(int line) const;
    std::string text(int line, int column, int length) const;
    std::string screen() const; // every line, trimmed, each ended by '\n': for failure messages
    bool contains(std::string_view text) const; // a match does not span lines
    Cell cell(int line, int column) const;
    int columns() const { return columns_; }
    int lines() const { return lines_; }

    Position cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool cursor_blinking() const { return cursor_blinking_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    bool alternate_screen() const { return alternate_screen_; }
    int bells() const { return bells_; }

  private:
    void write_to_vterm(std::size_t length);

    friend struct VtermCallbacks; // libvterm's hooks, which update the members below

    int columns_;
    int lines_;
    bool cp437_;
    VTerm* vterm_ = nullptr;
    VTermScreen* vscreen_ = nullptr;
    std::string held_;    // received, not yet given to libvterm
    std::string answers_; // from libvterm, not yet taken
    bool cursor_visible_ = true;
    bool cursor_blinking_ = true;
    CursorShape cursor_shape_ = CursorShape::block;
    bool alternate_screen_ = false;
    int bells_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Position& position);
std::ostream& operator<<(std::ostream& out, CursorShape shape);

} // namespace pelrin::pty
