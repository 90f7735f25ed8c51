// The PC colour text screen on the Windows console. The console is itself a grid of cells with
// the PC attribute byte, so the model's cells go out as they are (WriteConsoleOutputW), a
// scroll of the text window is a scroll of the console's cells (ScrollConsoleScreenBufferW,
// which moves what the program never wrote too), and the cursor is read and set directly.
// Bit 7 of the attribute shows as a bright background: the console has no blink.
//
// What the terminal renderer asks of a terminal (capabilities.h: colours, cursor shapes, the
// scroll region, a character set) does not arise: the console shows all sixteen colours of
// both planes, sets the cursor's size itself and holds the PC's glyphs as Unicode cells, so
// the character set is always the full one.
//
// Line 1 of the model is the top line of the console window as found at start-up (and after
// each command, which may have moved the window down the buffer).
#include "platform/console/screen.h"

#include "platform/console/cp437.h"
#include "platform/console/terminal.h"
#include "platform/system/windows/console.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr DWORD underline_size = 12; // percent of the cell the cursor fills
constexpr DWORD half_block_size = 50;

struct LiveScreen {
    ScreenModel model;
    std::vector<Cell> front; // what the console shows, as far as known
    HANDLE output = INVALID_HANDLE_VALUE;
    COORD origin{0, 0}; // the buffer cell of line 1, column 1
    std::optional<CONSOLE_CURSOR_INFO> saved_cursor;
    bool started = false;
    bool held = false;
};

LiveScreen& live() {
    static LiveScreen screen;
    return screen;
}

bool drawing() { return live().started && live().output != INVALID_HANDLE_VALUE; }

WCHAR glyph_unit(std::uint8_t ch) {
    const std::wstring glyph = windows::wide(cp437_glyph(ch));
    return glyph.empty() ? L' ' : glyph.front();
}

CHAR_INFO char_info(const Cell& cell) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = glyph_unit(cell.ch);
    info.Attributes = cell.attr;
    return info;
}

COORD buffer_cell(const LiveScreen& screen, int line, int column) {
    return COORD{static_cast<SHORT>(screen.origin.X + column - 1),
                 static_cast<SHORT>(screen.origin.Y + line - 1)};
}

void forget_front(LiveScreen& screen) {
    screen.front.assign(static_cast<std::size_t>(screen.model.width()) *
                            static_cast<std::size_t>(screen.model.height()),
                        Cell{});
}

Cell& front_cell(LiveScreen& screen, int line, int column) {
    return screen.front[static_cast<std::size_t>((line - 1) * screen.model.width() + (column - 1))];
}

// The window's lines 1..H-1 up by `count`; what the program never wrote moves up with the rest.
void send_scrolls(LiveScreen& screen, int count) {
    const int window = screen.model.height() - 1;
    count = std::min(count, window);
    if (count <= 0) return;
    const COORD top = buffer_cell(screen, 1, 1);
    const SMALL_RECT moved{top.X, static_cast<SHORT>(top.Y + count),
                           static_cast<SHORT>(top.X + screen.model.width() - 1),
                           static_cast<SHORT>(top.Y + window - 1)};
    const SMALL_RECT clip{top.X, top.Y, moved.Right, moved.Bottom};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = screen.model.attribute();
    ScrollConsoleScreenBufferW(screen.output, &moved, &clip, top, &fill);
    const auto row = [&screen](int line) {
        return screen.front.begin() +
               static_cast<std::ptrdiff_t>((line - 1) * screen.model.width());
    };
    std::copy(row(1 + count), row(window + 1), row(1));
    std::fill(row(window + 1 - count), row(window + 1), Cell{});
}

// Each line's changed cells, from the first to the last change, in one call.
void send_cells(LiveScreen& screen) {
    const ScreenModel& model = screen.model;
    std::vector<CHAR_INFO> line_cells(static_cast<std::size_t>(model.width()));
    for (int line = 1; line <= model.height(); ++line) {
        int first = 0;
        int last = 0;
        for (int column = 1; column <= model.width(); ++column) {
            const Cell& back = model.cell(line, column);
            const Cell& front = front_cell(screen, line, column);
            if (!back.known || (front.known && front.ch == back.ch && front.attr == back.attr))
                continue;
            if (first == 0) first = column;
            last = column;
        }
        if (first == 0) continue;
        // Unknown cells inside the span are read back, so that they stay as they are.
        const COORD start = buffer_cell(screen, line, first);
        SMALL_RECT area{start.X, start.Y, static_cast<SHORT>(start.X + last - first), start.Y};
        const COORD size{static_cast<SHORT>(last - first + 1), 1};
        ReadConsoleOutputW(screen.output, line_cells.data(), size, COORD{0, 0}, &area);
        for (int column = first; column <= last; ++column) {
            const Cell& back = model.cell(line, column);
            if (!back.known) continue;
            line_cells[static_cast<std::size_t>(column - first)] = char_info(back);
            front_cell(screen, line, column) = back;
        }
        area = SMALL_RECT{start.X, start.Y, static_cast<SHORT>(start.X + last - first), start.Y};
        WriteConsoleOutputW(screen.output, line_cells.data(), size, COORD{0, 0}, &area);
    }
}

void set_cursor(LiveScreen& screen, bool visible, DWORD size) {
    const CONSOLE_CURSOR_INFO info{size, visible ? TRUE : FALSE};
    SetConsoleCursorInfo(screen.output, &info);
}

DWORD shape_size(CursorShape shape) {
    return shape == CursorShape::underline ? underline_size : half_block_size;
}

// The visible cursor stays in column W during a pending wrap.
void place_cursor(LiveScreen& screen) {
    const Position at = screen.model.output_position();
    SetConsoleCursorPosition(
        screen.output, buffer_cell(screen, at.line, std::min(at.column, screen.model.width())));
}

void frame(LiveScreen& screen) {
    if (!screen.model.cursor_visible())
        set_cursor(screen, false, shape_size(screen.model.cursor_shape()));
    // The console repaints every cell written to it: a clear needs no erase of its own.
    screen.model.take_clear();
    send_scrolls(screen, screen.model.take_scrolls());
    send_cells(screen);
    for (int bells = screen.model.take_bells(); bells > 0; --bells) {
        DWORD written = 0;
        WriteConsoleW(screen.output, L"\a", 1, &written, nullptr);
    }
    place_cursor(screen);
    if (screen.model.cursor_visible())
        set_cursor(screen, true, shape_size(screen.model.cursor_shape()));
}

// Where the window and the cursor are now; false without a console.
bool read_window(LiveScreen& screen, CONSOLE_SCREEN_BUFFER_INFO& info) {
    if (GetConsoleScreenBufferInfo(screen.output, &info) == 0) return false;
    screen.origin = COORD{info.srWindow.Left, info.srWindow.Top};
    return true;
}

// The output position from where the cursor stands; on line H the whole window first scrolls
// up one line, so that nothing shown is lost, and the output goes on in the line above.
void take_output_position(LiveScreen& screen, const CONSOLE_SCREEN_BUFFER_INFO& info) {
    const int height = screen.model.height();
    const int line = std::clamp(info.dwCursorPosition.Y - screen.origin.Y + 1, 1, height);
    const int column =
        std::clamp(info.dwCursorPosition.X - screen.origin.X + 1, 1, screen.model.width());
    if (line < height) {
        screen.model.set_output_position(Position{line, column});
        return;
    }
    const COORD top = buffer_cell(screen, 1, 1);
    const SMALL_RECT moved{top.X, static_cast<SHORT>(top.Y + 1),
                           static_cast<SHORT>(top.X + screen.model.width() - 1),
                           static_cast<SHORT>(top.Y + height - 1)};
    const SMALL_RECT clip{top.X, top.Y, moved.Right, moved.Bottom};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = 0x07;
    ScrollConsoleScreenBufferW(screen.output, &moved, &clip, top, &fill);
    screen.model.set_output_position(Position{height - 1, column});
}

void release(LiveScreen& screen) {
    if (!screen.held) return;
    frame(screen);
    place_cursor(screen);
    if (screen.saved_cursor) SetConsoleCursorInfo(screen.output, &*screen.saved_cursor);
    terminal_restore();
    screen.held = false;
}

void hold(LiveScreen& screen) {
    terminal_raw();
    forget_front(screen);
    frame(screen);
    screen.held = true;
}

} // namespace

ScreenModel& screen() { return live().model; }

void screen_start() {
    LiveScreen& screen = live();
    const TerminalSize size = terminal_size();
    screen.model = ScreenModel(size.columns, size.lines);
    screen.model.set_cursor_visible(false);
    screen.started = true;
    screen.output = terminal_present() ? windows::console_output() : INVALID_HANDLE_VALUE;
    forget_front(screen);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen.output != INVALID_HANDLE_VALUE && read_window(screen, info)) {
        CONSOLE_CURSOR_INFO found{};
        if (GetConsoleCursorInfo(screen.output, &found) != 0) screen.saved_cursor = found;
        take_output_position(screen, info);
    }
    screen.model.blank_last_line();
    if (drawing()) hold(screen);
}

void screen_show() {
    LiveScreen& screen = live();
    if (drawing() && screen.held)
        frame(screen);
    else {
        screen.model.take_clear();
        screen.model.take_scrolls();
        screen.model.take_bells();
    }
}

void screen_hand_over() {
    if (drawing()) release(live());
}

void screen_take_back() {
    if (!drawing()) return;
    LiveScreen& screen = live();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    screen.model.forget();
    if (read_window(screen, info)) take_output_position(screen, info);
    screen.model.blank_last_line();
    hold(screen);
}

// A pause keeps the screen as it is: DOS shows nothing while it waits for the key.
void screen_suspend() { screen_show(); }

void screen_resume() {
    if (!drawing()) return;
    LiveScreen& screen = live();
    forget_front(screen);
    frame(screen);
}

void screen_end() {
    if (!drawing()) return;
    LiveScreen& screen = live();
    if (screen.held) release(screen);
    screen.started = false;
}

void screen_end_below(int line) {
    if (!drawing()) return;
    LiveScreen& screen = live();
    const int last = screen.model.height();
    screen.model.set_output_position(Position{std::min(line + 1, last), 1});
    if (screen.held) release(screen);
    screen.started = false;
    // Below the last line there is no line: a line feed there scrolls the console up by one,
    // as it scrolls a terminal.
    if (line >= last) {
        DWORD written = 0;
        WriteConsoleW(screen.output, L"\r\n", 2, &written, nullptr);
    }
}

} // namespace platform
