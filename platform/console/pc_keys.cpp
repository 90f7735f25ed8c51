#include "platform/console/pc_keys.h"

#include <initializer_list>
#include <string_view>

namespace platform {

// Scan codes of the US keyboard's character keys, by the (unshifted or shifted) character.
std::uint8_t character_scan(std::uint8_t ch) {
    static constexpr std::string_view rows[] = {
        "`1234567890-=", // 29h, then 02h-0Dh
        "qwertyuiop[]",  // 10h-1Bh
        "asdfghjkl;'",   // 1Eh-28h
        "zxcvbnm,./",    // 2Ch-35h
    };
    static constexpr std::string_view shifted[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"",
                                                   "ZXCVBNM<>?"};
    static constexpr std::uint8_t first_scan[] = {0x01, 0x10, 0x1E, 0x2C};
    if (ch == ' ') return 0x39;
    if (ch == '\\' || ch == '|') return 0x2B;
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::string_view keys : {rows[row], shifted[row]}) {
            const std::size_t at = keys.find(static_cast<char>(ch));
            if (at == std::string_view::npos) continue;
            if (row == 0 && at == 0) return 0x29; // the backquote key sits left of 1
            return static_cast<std::uint8_t>(first_scan[row] + at);
        }
    }
    return 0;
}

// Ctrl with a letter gives 01h-1Ah; the other control characters and their keys.
PcKey control_key(std::uint8_t ch) {
    switch (ch) {
    case 0x00: return {0x00, 0x03}; // Ctrl+2
    case 0x08: return backspace_key;
    case 0x09: return {0x09, 0x0F};
    case 0x0D: return {0x0D, 0x1C};
    case 0x1B: return esc_key;
    case 0x1C: return {0x1C, 0x2B}; // Ctrl+backslash
    case 0x1D: return {0x1D, 0x1B}; // Ctrl+]
    case 0x1E: return {0x1E, 0x07}; // Ctrl+^ (Ctrl+6)
    case 0x1F: return {0x1F, 0x0C}; // Ctrl+_ (Ctrl+-)
    default: return {ch, character_scan(static_cast<std::uint8_t>('a' + ch - 1))};
    }
}

// One byte as the key that types it, as a redirected standard input hands it over.
PcKey byte_key(std::uint8_t ch) {
    if (ch < 0x20) return control_key(ch);
    if (ch == 0x7F) return {0x7F, 0x0E}; // Ctrl+Backspace yields 7Fh
    if (ch > 0x7F) return {ch, 0x00};    // as typed with Alt and the keypad
    return {ch, character_scan(ch)};
}

// Alt with a character key: ascii 0 and the key's scan code; the digits 1-0, - and = have
// codes of their own (78h-83h).
PcKey alt_key(std::uint8_t ch) {
    if (ch >= '1' && ch <= '9') return {0, static_cast<std::uint8_t>(0x78 + ch - '1')};
    if (ch == '0' || ch == ')') return {0, 0x81};
    if (ch == '-' || ch == '_') return {0, 0x82};
    if (ch == '=' || ch == '+') return {0, 0x83};
    const std::uint8_t scan = character_scan(ch);
    // Shifted digit row keys other than those above, and the space bar: nothing to report.
    if (scan == 0 || (scan >= 0x02 && scan <= 0x0D) || scan == 0x39) return unknown_key;
    return {0, scan};
}

namespace {

struct ScanRow {
    std::uint8_t plain, shift, ctrl, alt;
};

// The BIOS's codes for the grey keys and the function keys. Shift leaves the cursor keys
// as they are; Alt is looked at before Ctrl, and Ctrl before Shift, as the BIOS does.
ScanRow scan_row(Extended key) {
    switch (key) {
    case Extended::up: return {0x48, 0x48, 0x8D, 0x98};
    case Extended::down: return {0x50, 0x50, 0x91, 0xA0};
    case Extended::left: return {0x4B, 0x4B, 0x73, 0x9B};
    case Extended::right: return {0x4D, 0x4D, 0x74, 0x9D};
    case Extended::home: return {0x47, 0x47, 0x77, 0x97};
    case Extended::end: return {0x4F, 0x4F, 0x75, 0x9F};
    case Extended::page_up: return {0x49, 0x49, 0x84, 0x99};
    case Extended::page_down: return {0x51, 0x51, 0x76, 0xA1};
    case Extended::insert: return {0x52, 0x52, 0x92, 0xA2};
    case Extended::del: return {0x53, 0x53, 0x93, 0xA3};
    case Extended::back_tab: return {0x0F, 0x0F, 0x94, 0xA5};
    case Extended::f11: return {0x85, 0x87, 0x89, 0x8B};
    case Extended::f12: return {0x86, 0x88, 0x8A, 0x8C};
    case Extended::none: return {0, 0, 0, 0};
    default: {
        const auto index =
            static_cast<std::uint8_t>(static_cast<int>(key) - static_cast<int>(Extended::f1));
        return {static_cast<std::uint8_t>(0x3B + index), static_cast<std::uint8_t>(0x54 + index),
                static_cast<std::uint8_t>(0x5E + index), static_cast<std::uint8_t>(0x68 + index)};
    }
    }
}

} // namespace

PcKey extended_key(Extended key, Modifiers modifiers) {
    if (key == Extended::none) return unknown_key;
    const ScanRow row = scan_row(key);
    if (modifiers.alt) return {0, row.alt};
    if (modifiers.ctrl) return {0, row.ctrl};
    if (modifiers.shift) return {0, row.shift};
    return {0, row.plain};
}

PcKey key_from_byte(std::uint8_t byte) { return byte_key(byte); }

std::optional<PcKey> RedirectedKeys::key_from(std::uint8_t byte) {
    const bool second_half = byte == ascii::line_feed && after_carriage_return_;
    after_carriage_return_ = byte == ascii::enter;
    if (second_half) return std::nullopt;
    return byte_key(byte == ascii::line_feed ? ascii::enter : byte);
}

} // namespace platform
