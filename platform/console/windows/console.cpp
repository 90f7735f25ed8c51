// The console and the standard handles on Windows: a standard handle on which GetConsoleMode
// fails is redirected; the console itself is reached through CONIN$ and CONOUT$.
#include "platform/console/terminal.h"

#include "platform/console/cp437.h"
#include "platform/console/pc_keys.h"
#include "platform/system/windows/console.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace windows {

namespace {

// Opens the process's console on first use and shares its two handles, its saved input mode and
// one queue of input records among everything below. Input records move from the console into the
// queue, with the pause and printer-echo keys taken out on the way, and key_from_event turns a key
// record into the character and scan code pair a PC program expects. Raw mode is entered and left
// through the same shared state, which remembers the mode to put back. The standard handles are
// looked up separately, because they may be redirected while the console is still there.
struct Console {
    bool opened = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    std::optional<DWORD> saved_input_mode; // the mode found, saved when first made raw
    bool raw = false;
    std::deque<INPUT_RECORD> queue;
};

// The attempt is marked as made before it succeeds, so a process without a console fails once and
// is not asked again. A handle left at INVALID_HANDLE_VALUE is how the other functions learn that
// its side is absent.
Console& console() {
    static Console the_console;
    if (!the_console.opened) {
        the_console.opened = true;
        constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        the_console.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        the_console.output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        // An opened handle counts only if it answers GetConsoleMode; otherwise it is closed and
        // reset, so that later code needs just the one comparison.
        if (the_console.input != INVALID_HANDLE_VALUE &&
            GetConsoleMode(the_console.input, &mode) == 0) {
            CloseHandle(the_console.input);
            the_console.input = INVALID_HANDLE_VALUE;
        }
        if (the_console.output != INVALID_HANDLE_VALUE &&
            GetConsoleMode(the_console.output, &mode) == 0) {
            CloseHandle(the_console.output);
            the_console.output = INVALID_HANDLE_VALUE;
        }
    }
    return the_console;
}

// GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on failure;
// both count as redirected, as does a file or pipe, on which GetConsoleMode fails.
bool is_console(DWORD which) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

// True when at least one of the bits in `keys` is set, so a left and right pair can be asked about
// together.
bool pressed(DWORD state, DWORD keys) { return (state & keys) != 0; }

std::optional<Extended> extended_of(WORD virtual_key, bool shift) {
    switch (virtual_key) {
    case VK_UP: return Extended::up;
    case VK_DOWN: return Extended::down;
    case VK_LEFT: return Extended::left;
    case VK_RIGHT: return Extended::right;
    case VK_HOME: return Extended::home;
    case VK_END: return Extended::end;
    case VK_PRIOR: return Extended::page_up;
    case VK_NEXT: return Extended::page_down;
    case VK_INSERT: return Extended::insert;
    case VK_DELETE: return Extended::del;
    // A plain Tab is left to the character path, where it arrives as 09h.
    case VK_TAB:
        if (shift) return Extended::back_tab;
        return std::nullopt;
    default: break;
    }
    // The cast relies on Extended listing f1 to f12 consecutively, as the virtual keys are: VK_F3
    // is VK_F1 + 2 and gives f1 + 2.
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
        return static_cast<Extended>(static_cast<int>(Extended::f1) + (virtual_key - VK_F1));
    return std::nullopt;
}

// The character a key typed, as its CP437 byte; nothing when it has none.
std::optional<std::uint8_t> typed_byte(WCHAR unit) {
    if (unit < 0x80) return static_cast<std::uint8_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt; // beyond CP437 anyway
    return cp437_from_unicode(static_cast<char32_t>(unit));
}

} // namespace

HANDLE console_input() { return console().input; }
HANDLE console_output() { return console().output; }
std::deque<INPUT_RECORD>& console_queue() { return console().queue; }

// Only a key press counts; the release of the same key yields none and is queued like other
// records.
MonitorKey monitor_key(const KEY_EVENT_RECORD& event) {
    if (event.bKeyDown == 0) return MonitorKey::none;
    const DWORD state = event.dwControlKeyState;
    if (event.wVirtualKeyCode == VK_PAUSE &&
        !pressed(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))
        return MonitorKey::pause;
    if (event.wVirtualKeyCode == VK_SNAPSHOT &&
        pressed(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))
        return MonitorKey::printer_echo;
    return MonitorKey::none;
}

void gather_console_input() {
    Console& state = console();
    if (state.input == INVALID_HANDLE_VALUE) return;
    for (;;) {
        DWORD waiting = 0;
        // ReadConsoleInputW blocks on an empty buffer, so the count is checked before each read.
        // With 100 records waiting, one pass takes 64 and the next 36.
        if (GetNumberOfConsoleInputEvents(state.input, &waiting) == 0 || waiting == 0) return;
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (ReadConsoleInputW(state.input, records, 64, &got) == 0 || got == 0) return;
        for (DWORD index = 0; index < got; ++index) {
            const INPUT_RECORD& record = records[index];
            if (record.EventType == KEY_EVENT) {
                switch (monitor_key(record.Event.KeyEvent)) {
                // Here `continue` goes on with the record loop, so a monitor key never enters the
                // queue, while `break` leaves only the switch and lets the record be queued.
                case MonitorKey::pause: monitor_note_pause(); continue;
                case MonitorKey::printer_echo: monitor_note_printer_echo(); continue;
                case MonitorKey::none: break;
                }
            }
            state.queue.push_back(record);
        }
    }
}

// Alt is looked at before Ctrl, and Ctrl before Shift, as the BIOS does. AltGr (right Alt
// with left Ctrl, as Windows reports it) types its character.
std::optional<PcKey> key_from_event(const KEY_EVENT_RECORD& event) {
    if (event.bKeyDown == 0 || monitor_key(event) != MonitorKey::none) return std::nullopt;
    const DWORD state = event.dwControlKeyState;
    const bool shift = pressed(state, SHIFT_PRESSED);
    const bool ctrl = pressed(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    const bool alt = pressed(state, LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    // AltGr+Q on a German keyboard sets both bits and carries '@', so it skips the Alt branch
    // below and comes out as 40h.
    const bool alt_gr = pressed(state, RIGHT_ALT_PRESSED) && pressed(state, LEFT_CTRL_PRESSED);
    const WCHAR unit = event.uChar.UnicodeChar;

    // Keys without a character go first, since their unit is 0 and the test for that further down
    // would drop them.
    if (const auto key = extended_of(event.wVirtualKeyCode, shift)) {
        // Back-tab already implies Shift, so Shift is not passed on as a modifier.
        if (*key == Extended::back_tab) return extended_key(*key, Modifiers{false, alt, ctrl});
        return extended_key(*key, Modifiers{shift, alt, ctrl});
    }
    if (event.wVirtualKeyCode == VK_TAB && ctrl) return PcKey{0x00, 0x94};
    if (alt && !alt_gr) {
        if (event.wVirtualKeyCode == VK_BACK) return alt_backspace_key;
        // Alt with a space or a character outside ASCII gives no key.
        if (unit > 0x20 && unit < 0x7F) {
            const PcKey key = alt_key(static_cast<std::uint8_t>(unit));
            if (key == unknown_key) return std::nullopt;
            return key;
        }
        return std::nullopt;
    }
    if (unit == 0) {
        // Ctrl+2 is the PC's way to type NUL, which the unit alone cannot tell from a key that
        // types nothing.
        if (ctrl && event.wVirtualKeyCode == '2') return control_key(0x00);
        return std::nullopt; // Shift, Ctrl, Caps Lock alone and other keys that type nothing
    }
    // Ctrl+A arrives as 01h; Enter, Esc and Tab come this way too.
    if (unit < 0x20) return control_key(static_cast<std::uint8_t>(unit));
    if (unit == 0x7F) return byte_key(0x7F);
    // A typed character whose CP437 byte is a control code (a glyph such as U+263A) is
    // refused, as on the terminal.
    const auto byte = typed_byte(unit);
    // A character without a CP437 byte gives refused_key rather than nothing, so the caller can
    // tell it from a bare Shift.
    if (!byte || *byte < 0x20) return refused_key;
    // With a character of 80h or above the scan code is 0: é becomes 82h, 00h. An 'a' keeps its
    // own, 61h with 1Eh.
    if (*byte >= 0x80) return PcKey{*byte, 0x00};
    return PcKey{*byte, static_cast<std::uint8_t>(event.wVirtualScanCode & 0xFF)};
}

} // namespace windows

ConsoleFlags console_flags() {
    return ConsoleFlags{!windows::is_console(STD_INPUT_HANDLE),
                        !windows::is_console(STD_OUTPUT_HANDLE)};
}

void write_standard_output(std::span<const std::uint8_t> bytes) {
    // Direct console output reports no errors: a failing standard output loses the bytes.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // At most 1 MiB goes out per call, and a short write resumes after the bytes taken; a
        // write of 0 bytes ends the loop, which would otherwise spin.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (WriteFile(output, bytes.data() + done, chunk, &written, nullptr) == 0 || written == 0)
            return;
        done += written;
    }
}

bool terminal_present() {
    return windows::console_input() != INVALID_HANDLE_VALUE &&
           windows::console_output() != INVALID_HANDLE_VALUE;
}

TerminalSize terminal_size() {
    TerminalSize size;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(windows::console_output(), &info) == 0) return size;
    // The visible window is measured, not the buffer, which may hold scrollback. Its edges are
    // inclusive: Left 0 and Right 119 make 120 columns.
    size.columns = info.srWindow.Right - info.srWindow.Left + 1;
    size.lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    return size;
}

// Every key reaches the program: no line input, no echo, Ctrl+C a key (Ctrl+Break still
// reaches the control handler); window and mouse events are not asked for.
void terminal_raw() {
    windows::Console& state = windows::console();
    if (state.input == INVALID_HANDLE_VALUE) return;
    // Saved once only, so a second call cannot record the raw mode as the one to restore.
    if (!state.saved_input_mode) {
        DWORD found = 0;
        if (GetConsoleMode(state.input, &found) == 0) return;
        state.saved_input_mode = found;
    }
    const DWORD raw =
        *state.saved_input_mode &
        ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                            ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
    if (SetConsoleMode(state.input, raw) != 0) state.raw = true;
}

void terminal_restore() {
    windows::Console& state = windows::console();
    // Does nothing unless raw mode is on, so repeated calls are harmless; the saved mode is kept
    // for the next terminal_raw().
    if (state.input == INVALID_HANDLE_VALUE || !state.saved_input_mode || !state.raw) return;
    SetConsoleMode(state.input, *state.saved_input_mode);
    state.raw = false;
}

} // namespace platform
