// The PC keyboard (BIOS 16h) realised on the terminal or on a redirected standard input.
//
// A key is what the BIOS hands over: a character code and a scan code. Keys that yield a
// character have their code in `ascii` (control characters 01h-1Fh included); extended keys
// (cursor keys, function keys, Alt combinations) have ascii 0 and the PC scan code, e.g.
// Left 4Bh, Ctrl+Left 73h, F1 3Bh, Shift+F1 54h, Alt+A 1Eh.
//
// KeyDecoder turns terminal bytes into keys (pure; see keyboard.cpp for the table of
// sequences). The live keyboard reads from the terminal, or byte by byte from a redirected
// standard input, where each byte is one key and nothing is decoded; there 0Ah is Enter too,
// except right after 0Dh, where it is no key (LF and CR LF line ends): RedirectedKeys.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/cp437.h"

namespace platform {

// The BIOS codes that the programs dispatch on, by name: the scan codes of extended keys
// (ascii 0) and the control characters that stand for editing keys.
namespace scan {
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
inline constexpr std::uint8_t ctrl_left = 0x73;
inline constexpr std::uint8_t ctrl_right = 0x74;
inline constexpr std::uint8_t ctrl_end = 0x75;
inline constexpr std::uint8_t ctrl_page_down = 0x76;
inline constexpr std::uint8_t ctrl_home = 0x77;
inline constexpr std::uint8_t f1 = 0x3B;
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t shift_f1 = 0x54;
inline constexpr std::uint8_t alt_f10 = 0x71;
inline constexpr std::uint8_t shift_f11 = 0x87;
inline constexpr std::uint8_t alt_f12 = 0x8C;
} // namespace scan

namespace ascii {
inline constexpr std::uint8_t ctrl_b = 0x02; // word left
inline constexpr std::uint8_t ctrl_c = 0x03;
inline constexpr std::uint8_t ctrl_e = 0x05; // erase to the end
inline constexpr std::uint8_t ctrl_f = 0x06; // word right
inline constexpr std::uint8_t bell = 0x07;   // Ctrl+G
inline constexpr std::uint8_t backspace = 0x08;
inline constexpr std::uint8_t tab = 0x09;
inline constexpr std::uint8_t line_feed = 0x0A; // Ctrl+J
inline constexpr std::uint8_t ctrl_k = 0x0B;    // home
inline constexpr std::uint8_t ctrl_l = 0x0C;
inline constexpr std::uint8_t enter = 0x0D;
inline constexpr std::uint8_t ctrl_n = 0x0E; // end
inline constexpr std::uint8_t ctrl_r = 0x12; // insert mode
inline constexpr std::uint8_t ctrl_t = 0x14;
inline constexpr std::uint8_t ctrl_u = 0x15; // erase the answer
inline constexpr std::uint8_t esc = 0x1B;
inline constexpr std::uint8_t ctrl_backslash = 0x1C; // right
inline constexpr std::uint8_t ctrl_bracket = 0x1D;   // Ctrl+], left
inline constexpr std::uint8_t ctrl_caret = 0x1E;
inline constexpr std::uint8_t ctrl_underscore = 0x1F;
} // namespace ascii

struct PcKey {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
    bool refused = false; // a typed character with no CP437 byte of 20h or above: beep
    bool operator==(const PcKey&) const = default;
};

// A key string the terminal's terminfo entry lists, and the key it is.
struct KeySequence {
    std::string bytes;
    PcKey key;
};

// How the terminal sends characters and which key strings it has besides the common ones.
struct KeyboardSettings {
    Charset charset = Charset::utf8; // CP437: a byte 80h-FFh is that character
    std::vector<KeySequence> sequences;
};

// The key strings of terminal type `term` in terminfo that the decoder can tell (cursor,
// editing and function keys, with their Shift, Ctrl and Alt forms); each starts with ESC.
std::vector<KeySequence> terminfo_key_sequences(std::string_view term);

// A lone ESC is told from the start of a sequence by this much silence after it.
inline constexpr std::chrono::milliseconds esc_time_out{40};

class KeyDecoder {
  public:
    explicit KeyDecoder(KeyboardSettings settings = {}) : settings_(std::move(settings)) {}

    // Feed bytes as they arrive.
    void feed(std::string_view bytes);
    // The next complete key, if any. A lone ESC (or an incomplete sequence) is held back
    // until `flush_pending` is called after the Esc time-out has passed with no more bytes.
    std::optional<PcKey> next();
    bool has_pending() const;
    void flush_pending();
    // A complete key is waiting (next() would give it).
    bool has_key() const;

  private:
    KeyboardSettings settings_;
    std::string buffer_;
    std::size_t flush_limit_ = 0; // the first bytes that the Esc time-out has passed over
};

// A byte of a redirected standard input as the key that types it: no decoding, 7Fh and
// 80h-FFh are characters, 08h is Backspace, 0Dh Enter, 1Bh Esc.
PcKey key_from_byte(std::uint8_t byte);

// A redirected standard input's bytes as keys, the same on every system: each byte one key
// (key_from_byte), except that a line end is one Enter whichever form it has (CR, LF or
// CR LF), so a file of answers works whatever editor wrote it. LF CR is two line ends.
class RedirectedKeys {
  public:
    // The key the byte types; none for the LF that completes a CR LF.
    std::optional<PcKey> key_from(std::uint8_t byte);

  private:
    bool after_carriage_return_ = false;
};

enum class KeyStatus {
    key,          // a key was taken
    none,         // no key is waiting
    end_of_input, // redirected standard input is exhausted, or the terminal hung up
};

struct KeyResult {
    KeyStatus status = KeyStatus::none;
    PcKey key;
};

// Take one waiting key, never waiting for one (besides the Esc time-out).
KeyResult key_poll();

// Block until a key may be waiting or a signal handler ran (the monitor's self-pipe).
// Never spins: poll() on the terminal (or standard input) and the monitor's descriptor.
void key_wait();

// Empty the keyboard buffer: keys typed so far are dropped.
void key_flush();

} // namespace platform
