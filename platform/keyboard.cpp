// The PC keyboard on a terminal: key sequences decoded into BIOS keys, and the live keyboard.
//
// Grammar of what the decoder takes from the terminal (one key per item):
//
//   ESC [ P... I... F      CSI: parameter bytes P (30h-3Fh: digits and ';'), intermediate
//                          bytes I (20h-2Fh), one final byte F (40h-7Eh). Read generically;
//                          the key comes from F and the parameters:
//                            F = A B C D H F P Q R S Z with no first parameter or 1:
//                                Up Down Right Left Home End F1-F4 Shift+Tab
//                            F = ~ (or rxvt's ^, which adds Ctrl) with the first parameter
//                                1 Home 2 Ins 3 Del 4 End 5 PgUp 6 PgDn 7 Home 8 End
//                                11-15 F1-F5 17-21 F6-F10 23 F11 24 F12
//                          A second parameter is 1 + modifiers (Shift 1, Alt 2, Ctrl 4,
//                          Meta 8 counted as Alt): ESC [ 1 ; 5 D is Ctrl+Left.
//   ESC [ [ F              the Linux console's F1-F5 (F = A-E).
//   ESC O P... F           SS3, read like CSI: A Up, B Down, H Home, F End, P-S F1-F4, and
//                          C / D as Ctrl+Right / Ctrl+Left (rxvt and some others send these
//                          for the Ctrl'd arrows; the same bytes are plain arrows in
//                          application cursor mode, which this program never switches on);
//                          rxvt's a b c d are Ctrl+Up Down Right Left. A parameter, when
//                          present, is the modifier (old xterm: ESC O 5 P is Ctrl+F1).
//   ESC c                  Alt with the character c (letters, digits and the punctuation
//                          keys: the PC's Alt scan codes); ESC 7Fh or ESC 08h is Alt+Backspace.
//   ESC                    alone, once no more bytes came within the Esc time-out; ESC before
//                          a control character, another ESC or a non-ASCII byte is Esc too,
//                          and the byte after it is a key of its own. ESC [ and ESC O alone
//                          after the time-out are Alt+[ and Alt+O.
//   7Fh, 08h               Backspace. 0Dh Enter, 09h Tab, 1Bh Esc; other control characters
//                          01h-1Fh are Ctrl with their letter; 20h-7Eh themselves.
//   UTF-8 (2-4 bytes)      the CP437 byte of the character when it is 20h or above; otherwise,
//                          and for any byte 80h-FFh that is not valid UTF-8, a refused key.
//
// A sequence the table does not know is consumed whole and gives a key with neither character
// nor scan code. A redirected standard input is not decoded at all: each byte is one key.
#include "platform/keyboard.h"

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "platform/monitor.h"
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::uint8_t esc = 0x1B;
// A CSI or SS3 that has not ended after this many bytes is garbage, not a key.
constexpr std::size_t longest_sequence = 32;
// A lone ESC is told from the start of a sequence by this much silence after it.
constexpr std::chrono::milliseconds esc_time_out{40};

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
Modifiers modifiers_from_parameter(int parameter) {
    Modifiers modifiers;
    if (parameter < 2) return modifiers;
    const int bits = parameter - 1;
    modifiers.shift = (bits & 1) != 0;
    modifiers.alt = (bits & (2 | 8)) != 0;
    modifiers.ctrl = (bits & 4) != 0;
    return modifiers;
}

Extended letter_final(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return Extended::up;
    case 'B': return Extended::down;
    case 'C': return Extended::right;
    case 'D': return Extended::left;
    case 'H': return Extended::home;
    case 'F': return Extended::end;
    case 'P': return Extended::f1;
    case 'Q': return Extended::f2;
    case 'R': return Extended::f3;
    case 'S': return Extended::f4;
    default: return Extended::none;
    }
}

Extended tilde_number(int number) {
    switch (number) {
    case 1: case 7: return Extended::home;
    case 2: return Extended::insert;
    case 3: return Extended::del;
    case 4: case 8: return Extended::end;
    case 5: return Extended::page_up;
    case 6: return Extended::page_down;
    case 11: return Extended::f1;
    case 12: return Extended::f2;
    case 13: return Extended::f3;
    case 14: return Extended::f4;
    case 15: return Extended::f5;
    case 17: return Extended::f6;
    case 18: return Extended::f7;
    case 19: return Extended::f8;
    case 20: return Extended::f9;
    case 21: return Extended::f10;
    case 23: return Extended::f11;
    case 24: return Extended::f12;
    default: return Extended::none;
    }
}

// ---- The decoder --------------------------------------------------------------------------

struct Step {
    bool complete = false; // false: more bytes are needed to tell the key
    std::size_t length = 0;
    PcKey key;
};

constexpr Step incomplete{};

Step take(std::size_t length, PcKey key) { return {true, length, key}; }

std::uint8_t byte_at(std::string_view bytes, std::size_t index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

// Numeric parameters separated by ';' (an empty one is 0). Private markers (< = > ?) and
// sub-parameters (:) belong to reports we never asked for: no parameters then.
std::optional<std::vector<int>> parameters(std::string_view text) {
    std::vector<int> values{0};
    for (char ch : text) {
        if (ch == ';') {
            values.push_back(0);
        } else if (ch >= '0' && ch <= '9') {
            if (values.back() < 10000) values.back() = values.back() * 10 + (ch - '0');
        } else {
            return std::nullopt;
        }
    }
    return values;
}

PcKey csi_key(const std::vector<int>& values, std::uint8_t final_byte) {
    const int first = values[0];
    const Modifiers modifiers = modifiers_from_parameter(values.size() > 1 ? values[1] : 0);
    if (final_byte == 'Z' && first <= 1) return extended_key(Extended::back_tab, modifiers);
    if (final_byte == '~' || final_byte == '^') {
        Modifiers with = modifiers;
        with.ctrl = with.ctrl || final_byte == '^';
        return extended_key(tilde_number(first), with);
    }
    if (first > 1) return unknown_key; // ESC [ 24 ; 80 R and the like are reports
    return extended_key(letter_final(final_byte), modifiers);
}

PcKey ss3_key(const std::vector<int>& values, std::uint8_t final_byte) {
    Modifiers modifiers = modifiers_from_parameter(values.back());
    switch (final_byte) {
    case 'C': modifiers.ctrl = true; return extended_key(Extended::right, modifiers);
    case 'D': modifiers.ctrl = true; return extended_key(Extended::left, modifiers);
    case 'a': modifiers.ctrl = true; return extended_key(Extended::up, modifiers);
    case 'b': modifiers.ctrl = true; return extended_key(Extended::down, modifiers);
    case 'c': modifiers.ctrl = true; return extended_key(Extended::right, modifiers);
    case 'd': modifiers.ctrl = true; return extended_key(Extended::left, modifiers);
    default: return extended_key(letter_final(final_byte), modifiers);
    }
}

// A CSI or SS3 whose introducer ends at `from`.
Step control_sequence(std::string_view bytes, std::size_t from, bool ss3, bool timed_out) {
    // Only the first bytes are looked at, so that the key does not depend on how many of the
    // bytes after them have come in yet.
    const std::size_t limit = std::min(bytes.size(), longest_sequence);
    std::size_t at = from;
    while (at < limit && byte_at(bytes, at) >= 0x30 && byte_at(bytes, at) <= 0x3F) ++at;
    const std::size_t parameters_end = at;
    while (at < limit && byte_at(bytes, at) >= 0x20 && byte_at(bytes, at) <= 0x2F) ++at;
    if (at == limit) {
        if (timed_out || limit == longest_sequence) return take(at, unknown_key);
        return incomplete;
    }
    const std::uint8_t final_byte = byte_at(bytes, at);
    // A byte that cannot end a sequence cuts it off; that byte is a key of its own.
    if (final_byte < 0x40 || final_byte > 0x7E) return take(at, unknown_key);
    const auto values = parameters(bytes.substr(from, parameters_end - from));
    if (!values || parameters_end != at) return take(at + 1, unknown_key);
    return take(at + 1, ss3 ? ss3_key(*values, final_byte) : csi_key(*values, final_byte));
}

Step linux_console_function_key(std::string_view bytes, bool timed_out) {
    if (bytes.size() < 4) return timed_out ? take(bytes.size(), unknown_key) : incomplete;
    const std::uint8_t final_byte = byte_at(bytes, 3);
    if (final_byte < 'A' || final_byte > 'E') return take(4, unknown_key);
    const auto key = static_cast<Extended>(static_cast<int>(Extended::f1) + (final_byte - 'A'));
    return take(4, extended_key(key, {}));
}

Step escape(std::string_view bytes, bool timed_out) {
    if (bytes.size() == 1) return timed_out ? take(1, esc_key) : incomplete;
    const std::uint8_t second = byte_at(bytes, 1);
    if (second == '[' || second == 'O') {
        if (bytes.size() == 2) return timed_out ? take(2, alt_key(second)) : incomplete;
        if (second == '[' && byte_at(bytes, 2) == '[') {
            return linux_console_function_key(bytes, timed_out);
        }
        return control_sequence(bytes, 2, second == 'O', timed_out);
    }
    if (second == 0x7F || second == 0x08) return take(2, alt_backspace_key);
    if (second < 0x20 || second > 0x7E) return take(1, esc_key);
    return take(2, alt_key(second));
}

bool continuation_fits(std::uint8_t lead, std::size_t index, std::uint8_t byte) {
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (index == 1) {
        // Overlong forms, surrogates and code points beyond 10FFFFh are not UTF-8.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    return byte >= low && byte <= high;
}

Step utf8_character(std::string_view bytes, bool timed_out) {
    const std::uint8_t lead = byte_at(bytes, 0);
    if (lead < 0xC2 || lead > 0xF4) return take(1, refused_key);
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = lead & (lead < 0xE0 ? 0x1Fu : lead < 0xF0 ? 0x0Fu : 0x07u);
    for (std::size_t index = 1; index < length; ++index) {
        if (index == bytes.size()) return timed_out ? take(index, refused_key) : incomplete;
        const std::uint8_t byte = byte_at(bytes, index);
        // The bytes so far are refused; the one that does not fit starts a key of its own.
        if (!continuation_fits(lead, index, byte)) return take(index, refused_key);
        code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    const std::optional<std::uint8_t> cp437 = cp437_from_unicode(code_point);
    if (!cp437 || *cp437 < 0x20) return take(length, refused_key);
    return take(length, PcKey{*cp437, 0x00});
}

Step decode(std::string_view bytes, bool timed_out) {
    const std::uint8_t first = byte_at(bytes, 0);
    if (first == esc) return escape(bytes, timed_out);
    if (first >= 0x80) return utf8_character(bytes, timed_out);
    if (first == 0x7F) return take(1, backspace_key);
    return take(1, byte_key(first));
}

// The bytes before `flush_limit` have seen the Esc time-out pass: what they hold is complete.
Step peek(const std::string& buffer, std::size_t flush_limit) {
    if (buffer.empty()) return incomplete;
    if (flush_limit > 0) return decode(std::string_view(buffer).substr(0, flush_limit), true);
    return decode(buffer, false);
}

} // namespace


void KeyDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

std::optional<PcKey> KeyDecoder::next() {
    const Step step = peek(buffer_, flush_limit_);
    if (!step.complete) return std::nullopt;
    buffer_.erase(0, step.length);
    flush_limit_ = flush_limit_ > step.length ? flush_limit_ - step.length : 0;
    return step.key;
}

bool KeyDecoder::has_pending() const {
    return !buffer_.empty() && !peek(buffer_, flush_limit_).complete;
}

bool KeyDecoder::has_key() const { return peek(buffer_, flush_limit_).complete; }

void KeyDecoder::flush_pending() { flush_limit_ = buffer_.size(); }

// ---- The live keyboard --------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

struct TerminalKeys {
    KeyDecoder decoder;
    Clock::time_point last_byte{};
};

struct StandardInputKeys {
    std::string bytes;
    std::size_t next = 0;
    bool ended = false;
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
    if (keys.next == keys.bytes.size() && !keys.ended) read_standard_input(keys);
    if (keys.next < keys.bytes.size()) {
        return {KeyStatus::key, byte_key(static_cast<std::uint8_t>(keys.bytes[keys.next++]))};
    }
    return {keys.ended ? KeyStatus::end_of_input : KeyStatus::none, {}};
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
    terminal_keys().decoder = KeyDecoder{};
    if (input_redirected() || !terminal_present()) return;
    std::string dropped;
    while (terminal_read(dropped, std::chrono::milliseconds{0}) == TerminalInput::bytes) {
        dropped.clear();
    }
}

} // namespace platform
