// Test helper: drives a console program from inside its console. It starts the program on
// the console it shares, types keys into the console's input (WriteConsoleInputW) and reads
// the window's cells, attributes and cursor back (ReadConsoleOutputW), following a script;
// what it reads goes to a transcript file, since the console itself belongs to the program.
//
//   console_driver.exe TRANSCRIPT SCRIPT PROGRAM [ARGUMENT...]
//
// Script lines:  wait TEXT      until the window shows TEXT (10 s, else the driver fails)
//                keys KEYS      types KEYS: characters, and {left} {right} {home} {end} {ins}
//                               {del} {ctrl_end} {bs} {enter} {pause} {ctrl_prtsc} {ctrl_c}
//                line N         the window's line N, trailing blanks cut
//                attr L C       the attribute of line L, column C, in hex
//                cursor         line, column, size and visibility of the cursor
//                end            waits for the program (20 s) and writes its exit status
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shared by the helpers below and set in wmain before any of them runs: the reading helpers use
// output, press uses input, write_line uses transcript.
HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
std::FILE* transcript = nullptr;

// UTF-16 to UTF-8 in two calls: the first, given no buffer, returns the byte count, the second
// fills a string of that size. The length is passed explicitly, so no terminating null is counted:
// one box corner unit (U+2554) gives 3 bytes. Empty text returns early because the call rejects a
// length of 0.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

// The reverse of narrow, with the same two calls. A character beyond U+FFFF becomes two units: the
// 4 bytes of U+1F600 give 2.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring units(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, units.data(), count);
    return units;
}

// A snapshot of the visible window, its cells stored row by row. If the console cannot be queried
// it stays empty with height 0, so line_text gives empty text and shows gives false.
struct Window {
    SMALL_RECT area{};
    std::vector<CHAR_INFO> cells;
    int width = 0;
    int height = 0;
};

Window read_window() {
    Window window;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(output, &info) == 0) return window;
    window.area = info.srWindow;
    // The rectangle's edges are inclusive, hence the + 1: Left 0 and Right 79 make 80 columns.
    window.width = info.srWindow.Right - info.srWindow.Left + 1;
    window.height = info.srWindow.Bottom - info.srWindow.Top + 1;
    window.cells.resize(static_cast<std::size_t>(window.width * window.height));
    // ReadConsoleOutputW overwrites the rectangle it is given with the one it really read, so it
    // gets a copy.
    SMALL_RECT area = window.area;
    ReadConsoleOutputW(output, window.cells.data(),
                       COORD{static_cast<SHORT>(window.width), static_cast<SHORT>(window.height)},
                       COORD{0, 0}, &area);
    return window;
}

// `line` counts from 1 at the window's top, not the buffer's; a number outside the window gives
// empty text.
std::wstring line_text(const Window& window, int line) {
    std::wstring text;
    if (line < 1 || line > window.height) return text;
    for (int column = 0; column < window.width; ++column)
        text += window.cells[static_cast<std::size_t>((line - 1) * window.width + column)]
                    .Char.UnicodeChar;
    // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which leaves an
    // empty string.
    return text.substr(0, text.find_last_not_of(L' ') + 1);
}

// Takes a fresh snapshot on each call, so it can be polled. Rows are searched one at a time and
// already trimmed: text wrapped over two rows is not found, nor are blanks wanted after a row's
// last character.
bool shows(const std::wstring& wanted) {
    const Window window = read_window();
    for (int line = 1; line <= window.height; ++line)
        if (line_text(window, line).find(wanted) != std::wstring::npos) return true;
    return false;
}

INPUT_RECORD key_event(bool down, WORD key_code, WCHAR unit, DWORD state) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = down ? TRUE : FALSE;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = key_code;
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key_code, MAPVK_VK_TO_VSC));
    key.uChar.UnicodeChar = unit;
    key.dwControlKeyState = state;
    return record;
}

// Sends the key's down and up records in one write, so the pair enters the input queue together.
void press(WORD key_code, WCHAR unit, DWORD state) {
    const INPUT_RECORD records[] = {key_event(true, key_code, unit, state),
                                    key_event(false, key_code, unit, state)};
    DWORD written = 0;
    WriteConsoleInputW(input, records, 2, &written);
}

struct Named {
    const char* name;
    WORD key_code;
    WCHAR unit;
    DWORD state;
};

// ENHANCED_KEY tells the separate cursor and editing keys from those of the numeric keypad, which
// share their virtual key codes. Keys that produce no character have unit 0.
constexpr Named named_keys[] = {
    {"left", VK_LEFT, 0, ENHANCED_KEY},
    {"right", VK_RIGHT, 0, ENHANCED_KEY},
    {"home", VK_HOME, 0, ENHANCED_KEY},
    {"end", VK_END, 0, ENHANCED_KEY},
    {"ins", VK_INSERT, 0, ENHANCED_KEY},
    {"del", VK_DELETE, 0, ENHANCED_KEY},
    {"ctrl_end", VK_END, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED},
    {"bs", VK_BACK, L'\b', 0},
    {"enter", VK_RETURN, L'\r', 0},
    {"pause", VK_PAUSE, 0, 0},
    {"ctrl_prtsc", VK_SNAPSHOT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED},
    {"ctrl_c", 'C', 0x03, LEFT_CTRL_PRESSED},
};

// Presses one key per UTF-16 unit or {name}. An opening brace always starts a name, so it cannot
// be typed itself. On an unknown name it returns false, with the keys before it already sent.
bool type_keys(const std::string& keys) {
    const std::wstring units = wide(keys);
    for (std::size_t index = 0; index < units.size(); ++index) {
        if (units[index] == L'{') {
            const std::size_t close = units.find(L'}', index);
            // In "a{left}b" index is 1 and close is 6, so the 4 units from position 2 are taken:
            // "left".
            const std::string name = narrow(units.substr(index + 1, close - index - 1));
            bool known = false;
            for (const Named& key : named_keys)
                if (name == key.name) {
                    press(key.key_code, key.unit, key.state);
                    known = true;
                }
            if (!known || close == std::wstring::npos) return false;
            // Moves to the closing brace; the loop's increment then steps past it.
            index = close;
            continue;
        }
        // The low byte is the virtual key, bit 0x100 says Shift: on a US layout 'A' gives 0x141,
        // key 0x41 with Shift. A character the layout has no key for gives -1 and is sent with key
        // code 0, carried by its unit alone.
        const SHORT scan = VkKeyScanW(units[index]);
        const WORD key_code = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
        const DWORD state = (scan != -1 && (scan & 0x100) != 0) ? SHIFT_PRESSED : 0;
        press(key_code, units[index], state);
        Sleep(20);
    }
    return true;
}

// Flushed line by line, so what was read so far is on disk even if the driver is ended early.
void write_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), transcript);
    std::fflush(transcript);
}

} // namespace

// Returns 0 when the script ran through, 2 when the setup failed and 3 when a script step failed.
// The program's own exit status only goes to the transcript.
int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    transcript = _wfopen(argv[1], L"wb");
    std::ifstream script(argv[2]);
    if (transcript == nullptr || !script) return 2;
    // Opened by name, these reach the console even when the standard handles are redirected.
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        write_line("FAIL no console");
        return 2;
    }

    // The console's code page as a Windows sysop's console has it (US English: CP437), not
    // the one wine takes from the Linux locale (UTF-8), so bytes written to it are read so.
    SetConsoleOutputCP(437);

    // Each argument is quoted so that one with spaces stays whole. CreateProcessW may write into
    // the command line, so it needs this modifiable string.
    std::wstring command = L"\"" + std::wstring(argv[3]) + L"\"";
    for (int index = 4; index < argc; ++index)
        command += L" \"" + std::wstring(argv[index]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    // With no creation flags the program attaches to the driver's own console, which is what lets
    // the driver read its window and feed its input.
    if (CreateProcessW(argv[3], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &program) == 0) {
        write_line("FAIL cannot start the program");
        return 2;
    }

    int status = 0;
    std::string line;
    // The first failing step sets status and ends the loop. Blank lines and unknown verbs do
    // nothing.
    while (status == 0 && std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::istringstream numbers(rest);
        if (verb == "wait") {
            bool seen = false;
            // 200 tries 50 ms apart make the 10 seconds, plus the time the reads take.
            for (int tries = 0; tries < 200 && !seen; ++tries) {
                seen = shows(wide(rest));
                if (!seen) Sleep(50);
            }
            if (!seen) {
                write_line("FAIL the window never showed '" + rest + "'; it shows:");
                const Window window = read_window();
                for (int number = 1; number <= window.height; ++number)
                    write_line("| " + narrow(line_text(window, number)));
                status = 3;
            }
        } else if (verb == "keys") {
            if (!type_keys(rest)) {
                write_line("FAIL unknown keys " + rest);
                status = 3;
            }
            // Time for the program to take the keys and redraw before the next step reads the
            // window.
            Sleep(200);
        } else if (verb == "line") {
            int number = 0;
            numbers >> number;
            write_line("line " + std::to_string(number) + ": " +
                       narrow(line_text(read_window(), number)));
        } else if (verb == "attr") {
            int at_line = 0;
            int column = 0;
            numbers >> at_line >> column;
            const Window window = read_window();
            char hex[8];
            // Only the low byte holds the colours, background in the high digit and foreground in
            // the low: 1F is bright white on blue.
            std::snprintf(
                hex, sizeof hex, "%02X",
                window.cells[static_cast<std::size_t>((at_line - 1) * window.width + (column - 1))]
                        .Attributes &
                    0xFF);
            write_line("attr " + std::to_string(at_line) + " " + std::to_string(column) + ": " +
                       hex);
        } else if (verb == "cursor") {
            CONSOLE_SCREEN_BUFFER_INFO info{};
            CONSOLE_CURSOR_INFO shape{};
            GetConsoleScreenBufferInfo(output, &info);
            GetConsoleCursorInfo(output, &shape);
            write_line("cursor " + std::to_string(info.dwCursorPosition.Y - info.srWindow.Top + 1) +
                       " " + std::to_string(info.dwCursorPosition.X - info.srWindow.Left + 1) +
                       " " + std::to_string(shape.dwSize) +
                       (shape.bVisible ? " shown" : " hidden"));
        } else if (verb == "end") {
            if (WaitForSingleObject(program.hProcess, 20000) != WAIT_OBJECT_0) {
                write_line("FAIL the program did not end");
                status = 3;
            } else {
                DWORD code = 0;
                GetExitCodeProcess(program.hProcess, &code);
                write_line("exit " + std::to_string(code));
            }
        }
    }
    // A timeout of 0 only asks whether the program still runs, as it may after a failed step or a
    // script without "end"; it is then terminated so that it does not outlive the driver.
    if (WaitForSingleObject(program.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(program.hProcess, 1);
    CloseHandle(program.hProcess);
    CloseHandle(program.hThread);
    std::fclose(transcript);
    return status;
}
