// The PC keyboard on the Windows console (ReadConsoleInputW: its scan code is the PC scan
// code, the key table turns key and modifiers into the BIOS codes), or a redirected standard
// input read byte by byte, each byte one key and each line end one Enter.
#include "platform/console/keyboard.h"

#include "platform/console/terminal.h"
#include "platform/system/windows/console.h"

#include <array>
#include <string>

namespace platform {

namespace {

struct StandardInputKeys {
    std::string bytes;
    std::size_t next = 0;
    bool ended = false;
    RedirectedKeys line_ends;
};

StandardInputKeys& standard_input_keys() {
    static StandardInputKeys keys;
    return keys;
}

bool input_redirected() { return console_flags().input_redirected; }

// How many bytes a read can take now without waiting; nothing when it would wait.
std::optional<DWORD> readable_now(HANDLE input) {
    switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
        DWORD available = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0)
            return DWORD{1}; // the writer is gone: the read answers the end
        if (available == 0) return std::nullopt;
        return available;
    }
    default: return DWORD{4096}; // files and devices answer at once
    }
}

void read_standard_input(StandardInputKeys& keys, bool wait) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        keys.ended = true;
        return;
    }
    DWORD wanted = 4096;
    if (!wait) {
        const auto now = readable_now(input);
        if (!now) return;
        wanted = std::min<DWORD>(*now, 4096);
    }
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    if (wait && windows::monitor_begin_blocking_read()) return;
    const BOOL read = ReadFile(input, chunk.data(), wanted, &got, nullptr);
    if (wait) windows::monitor_end_blocking_read();
    if (read == 0) {
        // A read cancelled for a break: the caller's step_check acts on it.
        if (GetLastError() != ERROR_OPERATION_ABORTED) keys.ended = true;
        return;
    }
    if (got == 0) {
        keys.ended = true;
        return;
    }
    keys.bytes.assign(chunk.data(), got);
    keys.next = 0;
}

KeyResult poll_standard_input() {
    StandardInputKeys& keys = standard_input_keys();
    for (;;) {
        if (keys.next == keys.bytes.size() && !keys.ended) read_standard_input(keys, false);
        if (keys.next == keys.bytes.size())
            return {keys.ended ? KeyStatus::end_of_input : KeyStatus::none, {}};
        const auto byte = static_cast<std::uint8_t>(keys.bytes[keys.next++]);
        if (const auto key = keys.line_ends.key_from(byte)) return {KeyStatus::key, *key};
    }
}

// The first key in the console's queue; records that type nothing are dropped on the way.
std::optional<PcKey> next_console_key(bool take) {
    auto& queue = windows::console_queue();
    while (!queue.empty()) {
        INPUT_RECORD& record = queue.front();
        if (record.EventType == KEY_EVENT) {
            KEY_EVENT_RECORD& event = record.Event.KeyEvent;
            if (const auto key = windows::key_from_event(event)) {
                // A held key repeats: one record stands for wRepeatCount keys.
                if (take && (event.wRepeatCount <= 1 || --event.wRepeatCount == 0))
                    queue.pop_front();
                return key;
            }
        }
        queue.pop_front();
    }
    return std::nullopt;
}

} // namespace

KeyResult key_poll() {
    if (input_redirected()) return poll_standard_input();
    if (!terminal_present()) return {KeyStatus::end_of_input, {}};
    windows::gather_console_input();
    if (const auto key = next_console_key(true)) return {KeyStatus::key, *key};
    return {KeyStatus::none, {}};
}

void key_wait() {
    if (input_redirected()) {
        StandardInputKeys& keys = standard_input_keys();
        if (keys.next < keys.bytes.size() || keys.ended) return;
        read_standard_input(keys, true);
        return;
    }
    if (!terminal_present()) return;
    windows::gather_console_input();
    if (next_console_key(false)) return;
    HANDLE waits[] = {windows::console_input(), windows::monitor_event()};
    WaitForMultipleObjects(waits[1] != nullptr ? 2 : 1, waits, FALSE, INFINITE);
}

void key_flush() {
    if (input_redirected() || !terminal_present()) return;
    windows::gather_console_input();
    windows::console_queue().clear();
}

} // namespace platform
