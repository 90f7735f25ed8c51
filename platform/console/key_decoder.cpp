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
//                          (the key table below, one row per form).
//                          A second parameter is 1 + modifiers (Shift 1, Alt 2, Ctrl 4,
//                          Meta 8 counted as Alt): ESC [ 1 ; 5 D is Ctrl+Left.
//   ESC [ [ F              the Linux console's F1-F5 (F = A-E).
//   ESC O P... F           SS3, read like CSI: A B C D Up Down Right Left (application
//                          cursor mode, which smkx switches on), H Home, F End, P-S F1-F4;
//                          rxvt's a b c d are Ctrl+Up Down Right Left; the keypad in
//                          application mode types its characters (p-y the digits, M Enter).
//                          A parameter, when present, is the modifier (old xterm: ESC O 5 P
//                          is Ctrl+F1).
//   terminfo key strings   what the terminal's entry lists for the cursor, editing and
//                          function keys; looked at before the forms above.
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
//                          A CP437 terminal sends 80h-FFh as those characters; on an ASCII
//                          one they are refused.
//
// A sequence the table does not know is consumed whole and gives a key with neither character
// nor scan code. A redirected standard input is not decoded at all: each byte is one key,
// except that 0Ah is Enter as well, and no key right after 0Dh (LF or CR LF line ends).
#include "platform/console/keyboard.h"

#include "platform/console/control_sequence.h"
#include "platform/console/cp437.h"
#include "platform/console/pc_keys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

namespace {

constexpr std::uint8_t esc = 0x1B;
// A CSI or SS3 that has not ended after this many bytes is garbage, not a key.
constexpr std::size_t longest_sequence = 32;

// ---- Modifiers ---------------------------------------------------------------------------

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

// ---- The key table -------------------------------------------------------------------------
//
// One row per sequence a terminal sends for a key: CSI or SS3, its first parameter (none reads
// as 1), its final byte, and the key. A row may add Ctrl (rxvt's own forms) or yield a
// character instead (the keypad in application mode). A new terminal's form is a new row.

enum class Form { csi, ss3 };

struct KeyRow {
    Form form;
    int number;
    char final_byte;
    Extended key;
    bool ctrl = false;
    char character = 0; // non-zero: the row types this character (key is none)
};

constexpr KeyRow key_table[] = {
    {Form::csi, 1, 'A', Extended::up},
    {Form::csi, 1, 'B', Extended::down},
    {Form::csi, 1, 'C', Extended::right},
    {Form::csi, 1, 'D', Extended::left},
    {Form::csi, 1, 'H', Extended::home},
    {Form::csi, 1, 'F', Extended::end},
    {Form::csi, 1, 'P', Extended::f1},
    {Form::csi, 1, 'Q', Extended::f2},
    {Form::csi, 1, 'R', Extended::f3},
    {Form::csi, 1, 'S', Extended::f4},
    {Form::csi, 1, 'Z', Extended::back_tab},
    {Form::csi, 1, '~', Extended::home},
    {Form::csi, 7, '~', Extended::home},
    {Form::csi, 2, '~', Extended::insert},
    {Form::csi, 3, '~', Extended::del},
    {Form::csi, 4, '~', Extended::end},
    {Form::csi, 8, '~', Extended::end},
    {Form::csi, 5, '~', Extended::page_up},
    {Form::csi, 6, '~', Extended::page_down},
    {Form::csi, 11, '~', Extended::f1},
    {Form::csi, 12, '~', Extended::f2},
    {Form::csi, 13, '~', Extended::f3},
    {Form::csi, 14, '~', Extended::f4},
    {Form::csi, 15, '~', Extended::f5},
    {Form::csi, 17, '~', Extended::f6},
    {Form::csi, 18, '~', Extended::f7},
    {Form::csi, 19, '~', Extended::f8},
    {Form::csi, 20, '~', Extended::f9},
    {Form::csi, 21, '~', Extended::f10},
    {Form::csi, 23, '~', Extended::f11},
    {Form::csi, 24, '~', Extended::f12},
    // Application cursor mode (smkx) and the old VT100 function keys.
    {Form::ss3, 1, 'A', Extended::up},
    {Form::ss3, 1, 'B', Extended::down},
    {Form::ss3, 1, 'C', Extended::right},
    {Form::ss3, 1, 'D', Extended::left},
    {Form::ss3, 1, 'H', Extended::home},
    {Form::ss3, 1, 'F', Extended::end},
    {Form::ss3, 1, 'P', Extended::f1},
    {Form::ss3, 1, 'Q', Extended::f2},
    {Form::ss3, 1, 'R', Extended::f3},
    {Form::ss3, 1, 'S', Extended::f4},
    // rxvt's Ctrl with the arrows.
    {Form::ss3, 1, 'a', Extended::up, true},
    {Form::ss3, 1, 'b', Extended::down, true},
    {Form::ss3, 1, 'c', Extended::right, true},
    {Form::ss3, 1, 'd', Extended::left, true},
    // The numeric keypad in application mode (smkx also sets it on most terminals).
    {Form::ss3, 1, 'M', Extended::none, false, '\r'},
    {Form::ss3, 1, 'j', Extended::none, false, '*'},
    {Form::ss3, 1, 'k', Extended::none, false, '+'},
    {Form::ss3, 1, 'l', Extended::none, false, ','},
    {Form::ss3, 1, 'm', Extended::none, false, '-'},
    {Form::ss3, 1, 'n', Extended::none, false, '.'},
    {Form::ss3, 1, 'o', Extended::none, false, '/'},
    {Form::ss3, 1, 'p', Extended::none, false, '0'},
    {Form::ss3, 1, 'q', Extended::none, false, '1'},
    {Form::ss3, 1, 'r', Extended::none, false, '2'},
    {Form::ss3, 1, 's', Extended::none, false, '3'},
    {Form::ss3, 1, 't', Extended::none, false, '4'},
    {Form::ss3, 1, 'u', Extended::none, false, '5'},
    {Form::ss3, 1, 'v', Extended::none, false, '6'},
    {Form::ss3, 1, 'w', Extended::none, false, '7'},
    {Form::ss3, 1, 'x', Extended::none, false, '8'},
    {Form::ss3, 1, 'y', Extended::none, false, '9'},
    {Form::ss3, 1, 'X', Extended::none, false, '='},
};

const KeyRow* find_row(Form form, int number, std::uint8_t final_byte) {
    for (const KeyRow& row : key_table)
        if (row.form == form && row.number == number &&
            static_cast<std::uint8_t>(row.final_byte) == final_byte)
            return &row;
    return nullptr;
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

// The numbers of a plain sequence, an empty one read as 0.
std::vector<int> key_parameters(const ControlSequence& sequence) {
    std::vector<int> values = sequence.parameters;
    for (int& value : values) value = std::max(value, 0);
    return values;
}

PcKey row_key(const KeyRow* row, Modifiers modifiers) {
    if (row == nullptr) return unknown_key;
    if (row->character != 0) return byte_key(static_cast<std::uint8_t>(row->character));
    modifiers.ctrl = modifiers.ctrl || row->ctrl;
    return extended_key(row->key, modifiers);
}

PcKey csi_key(const std::vector<int>& values, std::uint8_t final_byte) {
    Modifiers modifiers = modifiers_from_parameter(values.size() > 1 ? values[1] : 0);
    // rxvt ends the Ctrl'd forms of ESC [ N ~ with ^.
    if (final_byte == '^') {
        modifiers.ctrl = true;
        final_byte = '~';
    }
    // A letter's missing first parameter stands for 1; ESC [ N ~ always names its N.
    const int first = final_byte == '~' ? values[0] : std::max(values[0], 1);
    return row_key(find_row(Form::csi, first, final_byte), modifiers);
}

// A parameter, when present, is the modifier (old xterm: ESC O 5 P is Ctrl+F1).
PcKey ss3_key(const std::vector<int>& values, std::uint8_t final_byte) {
    return row_key(find_row(Form::ss3, 1, final_byte), modifiers_from_parameter(values.back()));
}

// A CSI or SS3 whose introducer ends at `from`.
Step control_sequence(std::string_view bytes, std::size_t from, bool ss3, bool timed_out) {
    // Only the first bytes are looked at, so that the key does not depend on how many of the
    // bytes after them have come in yet.
    const std::size_t limit = std::min(bytes.size(), longest_sequence);
    const ControlSequence sequence = scan_control_sequence(bytes.substr(0, limit), from);
    const std::size_t end = from + sequence.length;
    switch (sequence.end) {
    case ControlSequence::End::unfinished:
        if (timed_out || limit == longest_sequence) return take(end, unknown_key);
        return incomplete;
    case ControlSequence::End::broken: // the byte that broke it off is a key of its own
        return take(end, unknown_key);
    case ControlSequence::End::complete: break;
    }
    if (!sequence.plain) return take(end, unknown_key);
    const std::vector<int> values = key_parameters(sequence);
    return take(end,
                ss3 ? ss3_key(values, sequence.final_byte) : csi_key(values, sequence.final_byte));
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

// A key string of the terminal's own at the start of `bytes`; incomplete while `bytes` could
// still grow into one.
std::optional<Step> terminal_sequence(std::string_view bytes, bool timed_out,
                                      const std::vector<KeySequence>& sequences) {
    bool could_grow = false;
    for (const KeySequence& sequence : sequences) {
        if (bytes.substr(0, sequence.bytes.size()) == sequence.bytes)
            return take(sequence.bytes.size(), sequence.key);
        if (sequence.bytes.substr(0, bytes.size()) == bytes) could_grow = true;
    }
    if (could_grow && !timed_out) return incomplete;
    return std::nullopt;
}

// The terminal's own key strings decide first: its entry says what it sends (cons25's F5 is
// ESC [ Q, which is F2 elsewhere). The common forms read everything else.
Step escape_or_sequence(std::string_view bytes, bool timed_out, const KeyboardSettings& settings) {
    if (const auto own = terminal_sequence(bytes, timed_out, settings.sequences)) return *own;
    return escape(bytes, timed_out);
}

Step decode(std::string_view bytes, bool timed_out, const KeyboardSettings& settings) {
    const std::uint8_t first = byte_at(bytes, 0);
    if (first == esc) return escape_or_sequence(bytes, timed_out, settings);
    if (first >= 0x80) {
        switch (settings.charset) {
        case Charset::utf8: return utf8_character(bytes, timed_out);
        case Charset::cp437: return take(1, PcKey{first, 0x00});
        case Charset::ascii: return take(1, refused_key);
        }
    }
    if (first == 0x7F) return take(1, backspace_key);
    return take(1, byte_key(first));
}

// The bytes before `flush_limit` have seen the Esc time-out pass: what they hold is complete.
Step peek(const std::string& buffer, std::size_t flush_limit, const KeyboardSettings& settings) {
    if (buffer.empty()) return incomplete;
    if (flush_limit > 0)
        return decode(std::string_view(buffer).substr(0, flush_limit), true, settings);
    return decode(buffer, false, settings);
}

} // namespace

void KeyDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

std::optional<PcKey> KeyDecoder::next() {
    const Step step = peek(buffer_, flush_limit_, settings_);
    if (!step.complete) return std::nullopt;
    buffer_.erase(0, step.length);
    flush_limit_ = flush_limit_ > step.length ? flush_limit_ - step.length : 0;
    return step.key;
}

bool KeyDecoder::has_pending() const {
    return !buffer_.empty() && !peek(buffer_, flush_limit_, settings_).complete;
}

bool KeyDecoder::has_key() const { return peek(buffer_, flush_limit_, settings_).complete; }

void KeyDecoder::flush_pending() { flush_limit_ = buffer_.size(); }

} // namespace platform
