// The live keyboard: keys from the terminal through the decoder (key_decoder.cpp), or byte by
// byte from a redirected standard input; waits that Ctrl+Break and the other signals end.
#include "platform/console/keyboard.h"

#include "platform/console/capabilities.h"
#include "platform/console/control_sequence.h"
#include "platform/console/cp437.h"
#include "platform/console/monitor.h"
#include "platform/console/pc_keys.h"
#include "platform/console/posix/tty.h"
#include "platform/console/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The terminfo key strings that name a key of the table's kind, and the key they name.
struct TerminfoKey {
    std::string_view name;
    Extended key;
    Modifiers modifiers{};
};

constexpr Modifiers shift{true, false, false};
constexpr Modifiers alt{false, true, false};
constexpr Modifiers ctrl{false, false, true};

constexpr TerminfoKey terminfo_keys[] = {
    {"kcuu1", Extended::up},
    {"kcud1", Extended::down},
    {"kcuf1", Extended::right},
    {"kcub1", Extended::left},
    {"khome", Extended::home},
    {"kend", Extended::end},
    {"kich1", Extended::insert},
    {"kdch1", Extended::del},
    {"kpp", Extended::page_up},
    {"knp", Extended::page_down},
    {"kcbt", Extended::back_tab},
    {"ka1", Extended::home},
    {"ka3", Extended::page_up},
    {"kc1", Extended::end},
    {"kc3", Extended::page_down},
    {"kf1", Extended::f1},
    {"kf2", Extended::f2},
    {"kf3", Extended::f3},
    {"kf4", Extended::f4},
    {"kf5", Extended::f5},
    {"kf6", Extended::f6},
    {"kf7", Extended::f7},
    {"kf8", Extended::f8},
    {"kf9", Extended::f9},
    {"kf10", Extended::f10},
    {"kf11", Extended::f11},
    {"kf12", Extended::f12},
    {"kf13", Extended::f1, shift},
    {"kf14", Extended::f2, shift},
    {"kf15", Extended::f3, shift},
    {"kf16", Extended::f4, shift},
    {"kf17", Extended::f5, shift},
    {"kf18", Extended::f6, shift},
    {"kf19", Extended::f7, shift},
    {"kf20", Extended::f8, shift},
    {"kf21", Extended::f9, shift},
    {"kf22", Extended::f10, shift},
    {"kf23", Extended::f11, shift},
    {"kf24", Extended::f12, shift},
    {"kf25", Extended::f1, ctrl},
    {"kf26", Extended::f2, ctrl},
    {"kf27", Extended::f3, ctrl},
    {"kf28", Extended::f4, ctrl},
    {"kf29", Extended::f5, ctrl},
    {"kf30", Extended::f6, ctrl},
    {"kf31", Extended::f7, ctrl},
    {"kf32", Extended::f8, ctrl},
    {"kf33", Extended::f9, ctrl},
    {"kf34", Extended::f10, ctrl},
    {"kf35", Extended::f11, ctrl},
    {"kf36", Extended::f12, ctrl},
    {"kLFT5", Extended::left, ctrl},
    {"kRIT5", Extended::right, ctrl},
    {"kUP5", Extended::up, ctrl},
    {"kDN5", Extended::down, ctrl},
    {"kHOM5", Extended::home, ctrl},
    {"kEND5", Extended::end, ctrl},
    {"kLFT3", Extended::left, alt},
    {"kRIT3", Extended::right, alt},
    {"kUP3", Extended::up, alt},
    {"kDN3", Extended::down, alt},
};

} // namespace

std::vector<KeySequence> terminfo_key_sequences(std::string_view term) {
    std::vector<KeySequence> sequences;
    for (const TerminfoKey& entry : terminfo_keys) {
        std::string bytes = terminfo_string(term, entry.name);
        // A key string that is not a sequence (^H for Left on old terminals) would take a
        // control character's meaning away.
        if (bytes.size() < 2 || bytes.front() != '\x1b') continue;
        sequences.push_back({std::move(bytes), extended_key(entry.key, entry.modifiers)});
    }
    return sequences;
}

// ---- The live keyboard --------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

KeyboardSettings terminal_keyboard() {
    return {terminal_capabilities().charset, terminfo_key_sequences(terminal_type())};
}

struct TerminalKeys {
    KeyDecoder decoder{terminal_keyboard()};
    Clock::time_point last_byte{};
};

struct StandardInputKeys {
    std::string bytes;
    std::size_t next = 0;
    bool ended = false;
    RedirectedKeys line_ends;
};

// The one keyboard of the process; only this file touches it.
TerminalKeys& terminal_keys() {
    static TerminalKeys keys;
    return keys;
}

StandardInputKeys& standard_input_keys() {
    static StandardInputKeys keys;
    return keys;
}

bool input_redirected() { return console_flags().input_redirected; }

// Read what standard input has without blocking; a pipe that has nothing yet is left alone.
void read_standard_input(StandardInputKeys& keys) {
    pollfd descriptor{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&descriptor, 1, 0);
    if (ready <= 0) return;
    std::array<char, 4096> chunk{};
    const ssize_t count = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (count > 0) {
        keys.bytes.assign(chunk.data(), static_cast<std::size_t>(count));
        keys.next = 0;
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        keys.ended = true;
    }
}

KeyResult poll_standard_input() {
    StandardInputKeys& keys = standard_input_keys();
    for (;;) {
        if (keys.next == keys.bytes.size() && !keys.ended) read_standard_input(keys);
        if (keys.next == keys.bytes.size())
            return {keys.ended ? KeyStatus::end_of_input : KeyStatus::none, {}};
        const auto byte = static_cast<std::uint8_t>(keys.bytes[keys.next++]);
        if (const auto key = keys.line_ends.key_from(byte)) return {KeyStatus::key, *key};
    }
}

std::optional<KeyResult> decoded(KeyDecoder& decoder) {
    if (auto key = decoder.next()) return KeyResult{KeyStatus::key, *key};
    return std::nullopt;
}

bool esc_timed_out(const TerminalKeys& keys) {
    return keys.decoder.has_pending() && Clock::now() - keys.last_byte >= esc_time_out;
}

KeyResult poll_terminal() {
    TerminalKeys& keys = terminal_keys();
    // Bytes that come after the time-out must not complete what was pending before it.
    if (esc_timed_out(keys)) keys.decoder.flush_pending();
    if (auto result = decoded(keys.decoder)) return *result;
    std::string bytes;
    const TerminalInput input = terminal_read(bytes, std::chrono::milliseconds{0});
    if (!bytes.empty()) {
        keys.decoder.feed(bytes);
        keys.last_byte = Clock::now();
        if (auto result = decoded(keys.decoder)) return *result;
    }
    if (input == TerminalInput::hung_up) {
        keys.decoder.flush_pending();
        if (auto result = decoded(keys.decoder)) return *result;
        return {KeyStatus::end_of_input, {}};
    }
    return {KeyStatus::none, {}};
}

// How long a wait may block: the rest of the Esc time-out while a sequence is unfinished.
int wait_time_out_ms() {
    const TerminalKeys& keys = terminal_keys();
    if (!keys.decoder.has_pending()) return -1;
    const auto left = esc_time_out - (Clock::now() - keys.last_byte);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

void wait_for(int descriptor, int time_out_ms) {
    std::array<pollfd, 2> descriptors{{{descriptor, POLLIN, 0}, {monitor_wake_fd(), POLLIN, 0}}};
    // A signal (EINTR) ends the wait as well: the caller's step_check acts on it.
    poll(descriptors.data(), descriptors.size(), time_out_ms);
}

} // namespace

KeyResult key_poll() {
    if (input_redirected()) return poll_standard_input();
    if (!terminal_present()) return {KeyStatus::end_of_input, {}};
    return poll_terminal();
}

void key_wait() {
    if (input_redirected()) {
        const StandardInputKeys& keys = standard_input_keys();
        if (keys.next < keys.bytes.size() || keys.ended) return;
        wait_for(STDIN_FILENO, -1);
        return;
    }
    if (!terminal_present()) return;
    if (terminal_keys().decoder.has_key() || terminal_has_buffered_input()) return;
    wait_for(terminal_fd(), wait_time_out_ms());
}

void key_flush() {
    terminal_keys().decoder = KeyDecoder{terminal_keyboard()};
    if (input_redirected() || !terminal_present()) return;
    std::string dropped;
    while (terminal_read(dropped, std::chrono::milliseconds{0}) == TerminalInput::bytes) {
        dropped.clear();
    }
}

} // namespace platform
