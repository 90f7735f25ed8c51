// The PC keyboard's keys as the BIOS hands them over: the table from a key and its modifiers
// to the character and scan codes, the same on every system (the terminal decoder and the
// Windows console input both end here).
#pragma once

#include "platform/console/keyboard.h"

#include <cstdint>

namespace platform {

inline constexpr PcKey unknown_key{};
inline constexpr PcKey refused_key{0, 0, true};
inline constexpr PcKey esc_key{0x1B, 0x01};
inline constexpr PcKey backspace_key{0x08, 0x0E};
inline constexpr PcKey alt_backspace_key{0x00, 0x0E};

// The scan code of the US keyboard's key that types `ch` (unshifted or shifted); 0 if none.
std::uint8_t character_scan(std::uint8_t ch);

// A control character 00h-1Fh as the Ctrl key combination that types it.
PcKey control_key(std::uint8_t ch);

// One byte as the key that types it.
PcKey byte_key(std::uint8_t ch);

// Alt with a character key: ascii 0 and the key's scan code.
PcKey alt_key(std::uint8_t ch);

enum class Extended {
    none,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    back_tab,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// A grey key or function key with its modifiers: ascii 0 and the BIOS's scan code.
PcKey extended_key(Extended key, Modifiers modifiers);

} // namespace platform
