// The Windows console's key events as the BIOS hands the keys over: the event's scan code for
// the character keys, the key table for the grey and function keys with their modifiers,
// Unicode to CP437, and the keys that type nothing or belong to the keyboard monitor.
#include "platform/system/windows/console.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelrin {
namespace {

using platform::PcKey;

constexpr DWORD shift = SHIFT_PRESSED;
constexpr DWORD ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD alt = LEFT_ALT_PRESSED;
// Windows reports AltGr as the right Alt key together with left Ctrl, so an AltGr event carries
// both modifiers. The table's AltGr row with 'Q' and L'@' expects '@' with scan 0x10, not the zero
// character that the Alt rows expect.
constexpr DWORD alt_gr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

// One key event and the answer expected for it: press() builds the event from virtual_key, scan,
// unit and state, while name only labels a failure.
struct KeyCase {
    const char* name;
    WORD virtual_key;
    WORD scan;
    WCHAR unit;
    DWORD state;
    // Empty means the event gives no key at all. That differs from PcKey{0, 0, true}, a key that
    // is reported but marked refused because its character has no CP437 byte to hand over.
    std::optional<PcKey> key;
};

// Builds a key-down event with a repeat count of 1. It never reads name or key, so tests outside
// the table can leave those blank, and a test for a release has to clear bKeyDown itself.
KEY_EVENT_RECORD press(const KeyCase& c) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = c.virtual_key;
    event.wVirtualScanCode = c.scan;
    event.uChar.UnicodeChar = c.unit;
    event.dwControlKeyState = c.state;
    return event;
}

// The function-key codes run in blocks of ten: Shift+F1 is 0x54, so Ctrl+F1 is 0x5E, Ctrl+F10 is
// 0x5E + 9 = 0x67, and Alt+F1 follows at 0x68. With Alt and Ctrl both down the Alt code wins.
// Characters found only through CP437 carry scan 0, even when the event had one: U+00E9 with scan
// 0x28 becomes 0x82 with 0x00.
const KeyCase key_cases[] = {
    {"letter", 'A', 0x1E, L'a', 0, PcKey{'a', 0x1E}},
    {"shifted letter", 'A', 0x1E, L'A', shift, PcKey{'A', 0x1E}},
    {"digit", '1', 0x02, L'1', 0, PcKey{'1', 0x02}},
    {"Enter", VK_RETURN, 0x1C, L'\r', 0, PcKey{0x0D, 0x1C}},
    {"Backspace", VK_BACK, 0x0E, L'\b', 0, PcKey{0x08, 0x0E}},
    {"Ctrl+Backspace", VK_BACK, 0x0E, 0x7F, ctrl, PcKey{0x7F, 0x0E}},
    {"Alt+Backspace", VK_BACK, 0x0E, L'\b', alt, PcKey{0x00, 0x0E}},
    {"Esc", VK_ESCAPE, 0x01, 0x1B, 0, PcKey{0x1B, 0x01}},
    {"Tab", VK_TAB, 0x0F, L'\t', 0, PcKey{0x09, 0x0F}},
    {"Shift+Tab", VK_TAB, 0x0F, L'\t', shift, PcKey{0x00, 0x0F}},
    {"Ctrl+Tab", VK_TAB, 0x0F, 0, ctrl, PcKey{0x00, 0x94}},
    {"Ctrl+C", 'C', 0x2E, 0x03, ctrl, PcKey{0x03, 0x2E}},
    {"Ctrl+2", '2', 0x03, 0, ctrl, PcKey{0x00, 0x03}},
    {"Left", VK_LEFT, 0x4B, 0, 0, PcKey{0x00, 0x4B}},
    {"Shift+Left", VK_LEFT, 0x4B, 0, shift, PcKey{0x00, 0x4B}},
    {"Ctrl+Left", VK_LEFT, 0x4B, 0, ctrl, PcKey{0x00, 0x73}},
    {"Ctrl+Right", VK_RIGHT, 0x4D, 0, RIGHT_CTRL_PRESSED, PcKey{0x00, 0x74}},
    {"Home", VK_HOME, 0x47, 0, 0, PcKey{0x00, 0x47}},
    {"End", VK_END, 0x4F, 0, 0, PcKey{0x00, 0x4F}},
    {"Ctrl+End", VK_END, 0x4F, 0, ctrl, PcKey{0x00, 0x75}},
    {"Ins", VK_INSERT, 0x52, 0, 0, PcKey{0x00, 0x52}},
    {"Del", VK_DELETE, 0x53, 0, 0, PcKey{0x00, 0x53}},
    {"PgDn", VK_NEXT, 0x51, 0, 0, PcKey{0x00, 0x51}},
    {"F1", VK_F1, 0x3B, 0, 0, PcKey{0x00, 0x3B}},
    {"Shift+F1", VK_F1, 0x3B, 0, shift, PcKey{0x00, 0x54}},
    {"Ctrl+F10", VK_F10, 0x44, 0, ctrl, PcKey{0x00, 0x67}},
    {"Alt+F1 before Ctrl", VK_F1, 0x3B, 0, alt | ctrl, PcKey{0x00, 0x68}},
    {"F11", VK_F11, 0x57, 0, 0, PcKey{0x00, 0x85}},
    {"Shift+F12", VK_F12, 0x58, 0, shift, PcKey{0x00, 0x88}},
    {"Alt+A", 'A', 0x1E, L'a', alt, PcKey{0x00, 0x1E}},
    {"Alt+1", '1', 0x02, L'1', alt, PcKey{0x00, 0x78}},
    {"Alt+=", VK_OEM_PLUS, 0x0D, L'=', alt, PcKey{0x00, 0x83}},
    {"AltGr types its character", 'Q', 0x10, L'@', alt_gr, PcKey{'@', 0x10}},
    {"a CP437 letter", 0xDE, 0x28, 0x00E9, 0, PcKey{0x82, 0x00}},
    {"a CP437 line drawing", 0, 0, 0x2502, 0, PcKey{0xB3, 0x00}},
    {"no CP437 byte", 0xDE, 0x28, 0x20AC, 0, PcKey{0, 0, true}},
    {"a glyph of a control code", 0, 0, 0x263A, 0, PcKey{0, 0, true}},
    {"Shift alone", VK_SHIFT, 0x2A, 0, shift, std::nullopt},
    {"Caps Lock", VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON, std::nullopt},
    {"Pause", VK_PAUSE, 0x45, 0, 0, std::nullopt},
    {"Ctrl+PrtSc", VK_SNAPSHOT, 0x37, 0, ctrl, std::nullopt},
};

TEST(WindowsKeys, KeyEventsAsTheBiosHandsThemOver) {
    for (const KeyCase& c : key_cases) {
        const auto key = platform::windows::key_from_event(press(c));
        // This has to be an ASSERT: past it both optionals agree, so once key is known to hold a
        // value, c.key can be dereferenced too.
        ASSERT_EQ(key.has_value(), c.key.has_value()) << c.name;
        if (!key) continue;
        EXPECT_EQ(key->ascii, c.key->ascii) << c.name;
        EXPECT_EQ(key->scan, c.key->scan) << c.name;
        // Without this check a refused key would pass for an ordinary one with zero in both bytes.
        EXPECT_EQ(key->refused, c.key->refused) << c.name;
    }
}

// The event matches the table's "letter" row, which yields 'a', in all but bKeyDown, so the empty
// answer can come only from the key being released.
TEST(WindowsKeys, AReleaseTypesNothing) {
    KEY_EVENT_RECORD event = press({"", 'A', 0x1E, L'a', 0, std::nullopt});
    event.bKeyDown = FALSE;
    EXPECT_EQ(platform::windows::key_from_event(event), std::nullopt);
}

TEST(WindowsKeys, PauseAndCtrlPrtScBelongToTheMonitor) {
    using platform::windows::monitor_key;
    using platform::windows::MonitorKey;
    EXPECT_EQ(monitor_key(press({"", VK_PAUSE, 0x45, 0, 0, {}})), MonitorKey::pause);
    EXPECT_EQ(monitor_key(press({"", VK_SNAPSHOT, 0x37, 0, ctrl, {}})), MonitorKey::printer_echo);
    EXPECT_EQ(monitor_key(press({"", VK_SNAPSHOT, 0x37, 0, 0, {}})), MonitorKey::none);
    // Ctrl+P arrives as character 0x10 and is not a monitor key here; only Ctrl+PrtSc gives
    // printer_echo.
    EXPECT_EQ(monitor_key(press({"", 'P', 0x19, 0x10, ctrl, {}})), MonitorKey::none);
}

} // namespace
} // namespace pelrin
