// Sequences sent: ESC [ 0 m; ESC [ 0 ; [1 ;] [5 ;] 3f ; 4b m (f, b: ANSI colours 0-7); CR LF.
#include "peltitle/export.h"

#include "peltitle/ansi.h"

#include <string_view>

namespace pelrin {

namespace {

constexpr int columns = text_screen_columns;
constexpr int lines = text_screen_lines;

struct CellBytes {
    std::uint8_t ch;
    std::uint8_t attr;
};

CellBytes cell_at(const ScreenBytes& screen, int line, int column) {
    const std::size_t index = 2 * static_cast<std::size_t>(line * columns + column);
    return {screen[index], screen[index + 1]};
}

bool unwritable(std::uint8_t ch) { return ch == 0x0A || ch == 0x0D || ch == 0x1A || ch == 0x1B; }

// The number of leading cells of `line` that must be written: trailing blanks in 07h are what
// the reader starts from.
int used_cells(const ScreenBytes& screen, int line) {
    // Walks back from the right edge. A blank in another attribute, such as 17h, stops it because
    // its background shows; a line of plain blanks gives 0.
    int used = columns;
    while (used > 0) {
        const CellBytes cell = cell_at(screen, line, used - 1);
        if (cell.ch != 0x20 || cell.attr != 0x07) break;
        --used;
    }
    return used;
}

// The leading 0 clears bold and blink left by the previous cell, as later parameters only switch
// them on. Attribute 1Eh gives ESC [0;1;33;44m.
std::string sgr_for(std::uint8_t attr) {
    std::string sequence = "\x1b[0;";
    if (attr & 0x08) sequence += "1;";
    if (attr & 0x80) sequence += "5;";
    sequence += '3';
    sequence += static_cast<char>('0' + platform::ansi_colour_of_pc(attr & 0x07));
    sequence += ";4";
    sequence += static_cast<char>('0' + platform::ansi_colour_of_pc((attr >> 4) & 0x07));
    sequence += 'm';
    return sequence;
}

bool reads_as_sauce(std::string_view art) {
    constexpr std::size_t record = 128;
    return art.size() >= record && art.substr(art.size() - record).starts_with("SAUCE00");
}

} // namespace

std::optional<int> first_unwritable_cell(const ScreenBytes& screen) {
    for (int cell = 0; cell < columns * lines; ++cell)
        if (unwritable(screen[2 * static_cast<std::size_t>(cell)])) return cell;
    return std::nullopt;
}

std::string write_ansi(const ScreenBytes& screen) {
    std::string art = "\x1b[0m";
    std::uint8_t current = 0x07;
    bool previous_full = false;
    for (int line = 0; line < lines; ++line) {
        int used = used_cells(screen, line);
        if (previous_full && used == 0) used = 1;
        for (int column = 0; column < used; ++column) {
            const CellBytes cell = cell_at(screen, line, column);
            if (cell.attr != current) art += sgr_for(cell.attr);
            current = cell.attr;
            art += static_cast<char>(cell.ch);
        }
        previous_full = used == columns;
        if (!previous_full && line + 1 < lines) art += "\r\n";
    }
    art += "\x1b[0m";
    // Text that ends 128 bytes before the end as "SAUCE00" would be read as a SAUCE record and
    // cut off: one more reset moves it, and "SAUCE00" cannot stand 124 bytes before the end too.
    if (reads_as_sauce(art)) art += "\x1b[0m";
    return art;
}

} // namespace pelrin
