// The key decoder: terminal bytes to PC keys (BIOS character code and scan code).
#include "platform/console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::PcKey;

constexpr PcKey extended(std::uint8_t scan) { return PcKey{0, scan, false}; }
constexpr PcKey refused{0, 0, true};
constexpr PcKey unknown{0, 0, false};
constexpr PcKey esc{0x1B, 0x01, false};

std::vector<PcKey> decode_all(KeyDecoder& decoder) {
    std::vector<PcKey> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    return keys;
}

std::vector<PcKey> decode(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    return decode_all(decoder);
}

struct SequenceCase {
    const char* bytes;
    PcKey key;
};

void PrintTo(const PcKey& key, std::ostream* out) {
    *out << "{ascii " << int(key.ascii) << ", scan " << int(key.scan)
         << (key.refused ? ", refused}" : "}");
}

} // namespace

namespace platform {
void PrintTo(const PcKey& key, std::ostream* out) { ::PrintTo(key, out); }
} // namespace platform

// Every form a terminal may send for a key gives the PC BIOS code of that key, alone and as
// one key among others in the same read.
// The names the programs dispatch on are the BIOS's codes (its tables, written out here).
TEST(PcKeyNames, AreTheBiosCodes) {
    namespace scan = platform::scan;
    namespace ascii = platform::ascii;
    const std::pair<std::uint8_t, int> codes[] = {
        {scan::up, 0x48},
        {scan::down, 0x50},
        {scan::left, 0x4B},
        {scan::right, 0x4D},
        {scan::home, 0x47},
        {scan::end, 0x4F},
        {scan::page_up, 0x49},
        {scan::page_down, 0x51},
        {scan::insert, 0x52},
        {scan::del, 0x53},
        {scan::ctrl_left, 0x73},
        {scan::ctrl_right, 0x74},
        {scan::ctrl_end, 0x75},
        {scan::ctrl_page_down, 0x76},
        {scan::ctrl_home, 0x77},
        {scan::f1, 0x3B},
        {scan::f10, 0x44},
        {scan::shift_f1, 0x54},
        {scan::alt_f10, 0x71},
        {scan::shift_f11, 0x87},
        {scan::alt_f12, 0x8C},
        {ascii::ctrl_b, 0x02},
        {ascii::ctrl_c, 0x03},
        {ascii::ctrl_e, 0x05},
        {ascii::ctrl_f, 0x06},
        {ascii::bell, 0x07},
        {ascii::backspace, 0x08},
        {ascii::tab, 0x09},
        {ascii::line_feed, 0x0A},
        {ascii::ctrl_k, 0x0B},
        {ascii::ctrl_l, 0x0C},
        {ascii::enter, 0x0D},
        {ascii::ctrl_n, 0x0E},
        {ascii::ctrl_r, 0x12},
        {ascii::ctrl_t, 0x14},
        {ascii::ctrl_u, 0x15},
        {ascii::esc, 0x1B},
        {ascii::ctrl_backslash, 0x1C},
        {ascii::ctrl_bracket, 0x1D},
        {ascii::ctrl_caret, 0x1E},
        {ascii::ctrl_underscore, 0x1F},
    };
    for (const auto& [named, bios] : codes) EXPECT_EQ(named, bios);
}

TEST(KeyDecoder, EveryTerminalFormGivesItsPcKey) {
    const SequenceCase cases[] = {
        // Cursor keys; ESC O A/B are the arrows of application cursor mode.
        {"\x1b[D", extended(0x4B)},
        {"\x1b[C", extended(0x4D)},
        {"\x1b[A", extended(0x48)},
        {"\x1b[B", extended(0x50)},
        {"\x1bOA", extended(0x48)},
        {"\x1bOB", extended(0x50)},
        // ESC O D / C are the arrows too; rxvt's Ctrl+Left / Ctrl+Right are ESC O d / c.
        {"\x1bOD", extended(0x4B)},
        {"\x1bOC", extended(0x4D)},
        {"\x1bOd", extended(0x73)},
        {"\x1bOc", extended(0x74)},
        // The keypad in application mode types its characters.
        {"\x1bOp", PcKey{'0', 0x0B}},
        {"\x1bOy", PcKey{'9', 0x0A}},
        {"\x1bOM", PcKey{0x0D, 0x1C}},
        {"\x1bOn", PcKey{'.', 0x34}},
        {"\x1bOk", PcKey{'+', 0x0D}},
        // Home and End in all four forms.
        {"\x1b[1~", extended(0x47)},
        {"\x1b[H", extended(0x47)},
        {"\x1bOH", extended(0x47)},
        {"\x1b[7~", extended(0x47)},
        {"\x1b[4~", extended(0x4F)},
        {"\x1b[F", extended(0x4F)},
        {"\x1bOF", extended(0x4F)},
        {"\x1b[8~", extended(0x4F)},
        // Ins, Del, PgUp, PgDn.
        {"\x1b[2~", extended(0x52)},
        {"\x1b[3~", extended(0x53)},
        {"\x1b[5~", extended(0x49)},
        {"\x1b[6~", extended(0x51)},
        // F1-F4 as SS3, as CSI numbers and as the Linux console's ESC [ [ forms.
        {"\x1bOP", extended(0x3B)},
        {"\x1bOQ", extended(0x3C)},
        {"\x1bOR", extended(0x3D)},
        {"\x1bOS", extended(0x3E)},
        {"\x1b[11~", extended(0x3B)},
        {"\x1b[12~", extended(0x3C)},
        {"\x1b[13~", extended(0x3D)},
        {"\x1b[14~", extended(0x3E)},
        {"\x1b[[A", extended(0x3B)},
        {"\x1b[[B", extended(0x3C)},
        {"\x1b[[C", extended(0x3D)},
        {"\x1b[[D", extended(0x3E)},
        {"\x1b[[E", extended(0x3F)},
        // F5-F12.
        {"\x1b[15~", extended(0x3F)},
        {"\x1b[17~", extended(0x40)},
        {"\x1b[18~", extended(0x41)},
        {"\x1b[19~", extended(0x42)},
        {"\x1b[20~", extended(0x43)},
        {"\x1b[21~", extended(0x44)},
        {"\x1b[23~", extended(0x85)},
        {"\x1b[24~", extended(0x86)},
        // Modifiers as the second parameter.
        {"\x1b[1;5D", extended(0x73)},
        {"\x1b[1;5C", extended(0x74)},
        {"\x1b[1;5F", extended(0x75)},
        {"\x1b[1;5H", extended(0x77)},
        {"\x1b[6;5~", extended(0x76)},
        {"\x1b[5;5~", extended(0x84)},
        {"\x1b[15;2~", extended(0x58)},
        {"\x1b[1;5P", extended(0x5E)},
        {"\x1b[1;3P", extended(0x68)},
        {"\x1b[1;2S", extended(0x57)},
        {"\x1b[21;2~", extended(0x5D)},
        {"\x1b[21;5~", extended(0x67)},
        {"\x1b[21;3~", extended(0x71)},
        {"\x1b[23;2~", extended(0x87)},
        {"\x1b[24;2~", extended(0x88)},
        {"\x1b[23;5~", extended(0x89)},
        {"\x1b[24;5~", extended(0x8A)},
        {"\x1b[23;3~", extended(0x8B)},
        {"\x1b[24;3~", extended(0x8C)},
        {"\x1b[1;2D", extended(0x4B)},
        {"\x1b[1;7D", extended(0x9B)}, // Ctrl+Alt: Alt wins, as on the PC
        // Alt with a letter or a digit.
        {"\x1b"
         "a",
         extended(0x1E)},
        {"\x1bq", extended(0x10)},
        {"\x1bp", extended(0x19)},
        {"\x1bl", extended(0x26)},
        {"\x1bz", extended(0x2C)},
        {"\x1bM", extended(0x32)},
        {"\x1b"
         "1",
         extended(0x78)},
        {"\x1b"
         "9",
         extended(0x80)},
        {"\x1b"
         "0",
         extended(0x81)},
        // Plain bytes.
        {"\x7f", PcKey{0x08, 0x0E}},
        {"\x08", PcKey{0x08, 0x0E}},
        {"\r", PcKey{0x0D, 0x1C}},
        {"\t", PcKey{0x09, 0x0F}},
        {"\x01", PcKey{0x01, 0x1E}},
        {"\x03", PcKey{0x03, 0x2E}},
        {"\x15", PcKey{0x15, 0x16}},
        {"\x1a", PcKey{0x1A, 0x2C}},
        {"\x1d", PcKey{0x1D, 0x1B}},
        {"a", PcKey{'a', 0x1E}},
        {"A", PcKey{'A', 0x1E}},
        {"1", PcKey{'1', 0x02}},
        {" ", PcKey{' ', 0x39}},
        // Typed UTF-8: the CP437 byte, or refused.
        {"\xc3\xa9", PcKey{0x82, 0}},     // é
        {"\xe2\x96\x91", PcKey{0xB0, 0}}, // ░
        {"\xe2\x82\xac", refused},        // € has no CP437 byte
        {"\xe2\x98\xba", refused},        // ☺ is CP437 01h, below 20h
        {"\xf0\x9f\x98\x80", refused},    // no CP437 byte
        {"\xff", refused},
        {"\x80", refused}, // not UTF-8
        // Sequences nobody asked for are one key with no code.
        {"\x1b[99~", unknown},
        {"\x1b[~", unknown},
        {"\x1b[;5~", unknown},
        {"\x1b[24;80R", unknown},
        {"\x1b[<0;12;5M", unknown},
        {"\x1b[[Z", unknown},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(decode(c.bytes), std::vector<PcKey>{c.key});
        // Among other keys of the same read, the sequence is consumed whole.
        EXPECT_EQ(decode(std::string("x") + c.bytes + "y"),
                  (std::vector<PcKey>{{'x', 0x2D}, c.key, {'y', 0x15}}));
    }
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsWaitsForItsEnd) {
    const std::string sequences[] = {"\x1b[1;5D", "\x1b[15;2~", "\x1bOP", "\x1b[[A",
                                     "\xe2\x96\x91"};
    for (const std::string& bytes : sequences) {
        const PcKey whole = decode(bytes).at(0);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(testing::PrintToString(bytes) + " cut at " + std::to_string(cut));
            KeyDecoder decoder;
            decoder.feed(bytes.substr(0, cut));
            EXPECT_FALSE(decoder.next().has_value());
            EXPECT_TRUE(decoder.has_pending());
            EXPECT_FALSE(decoder.has_key());
            decoder.feed(bytes.substr(cut));
            EXPECT_TRUE(decoder.has_key());
            EXPECT_EQ(decode_all(decoder), std::vector<PcKey>{whole});
            EXPECT_FALSE(decoder.has_pending());
        }
    }
}

TEST(KeyDecoder, LoneEscIsEscOnceTheTimeOutHasPassed) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_FALSE(decoder.next().has_value());
    EXPECT_TRUE(decoder.has_pending());
    decoder.flush_pending();
    EXPECT_EQ(decode_all(decoder), std::vector<PcKey>{esc});
    EXPECT_FALSE(decoder.has_pending());

    // Bytes that come after the time-out start keys of their own.
    decoder.feed("\x1b");
    decoder.flush_pending();
    decoder.feed("[A");
    EXPECT_EQ(decode_all(decoder), (std::vector<PcKey>{esc, {'[', 0x1A}, {'A', 0x1E}}));
}

TEST(KeyDecoder, UnfinishedPrefixesResolveAtTheTimeOut) {
    const SequenceCase cases[] = {
        {"\x1b[", extended(0x1A)}, // Alt+[
        {"\x1bO", extended(0x18)}, // Alt+O
        {"\x1b[1;", unknown},      // a sequence cut off: one key with no code
        {"\xc3", refused},         // half a UTF-8 character
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        KeyDecoder decoder;
        decoder.feed(c.bytes);
        EXPECT_FALSE(decoder.next().has_value());
        decoder.flush_pending();
        EXPECT_EQ(decode_all(decoder), std::vector<PcKey>{c.key});
    }
}

TEST(KeyDecoder, EscBeforeAnotherKeyIsEscAndThatKey) {
    EXPECT_EQ(decode("\x1b\x1b[A"), (std::vector<PcKey>{esc, extended(0x48)}));
    EXPECT_EQ(decode("\x1b\r"), (std::vector<PcKey>{esc, {0x0D, 0x1C}}));
    EXPECT_EQ(decode("\x1b\xc3\xa9"), (std::vector<PcKey>{esc, {0x82, 0}}));
}

TEST(KeyDecoder, BrokenSequencesNeverSwallowTheKeysAfterThem) {
    // A control character inside a sequence cuts it off and is still a key.
    EXPECT_EQ(decode("\x1b[1\x03"), (std::vector<PcKey>{unknown, {0x03, 0x2E}}));
    // A UTF-8 lead byte followed by ASCII: refused, then the ASCII key.
    EXPECT_EQ(decode("\xc3"
                     "a"),
              (std::vector<PcKey>{refused, {'a', 0x1E}}));
    // An overlong form is two bytes that are not UTF-8.
    EXPECT_EQ(decode("\xc0\xaf"), (std::vector<PcKey>{refused, refused}));
    // A surrogate is not a character.
    EXPECT_EQ(decode("\xed\xa0\x80"
                     "b"),
              (std::vector<PcKey>{refused, refused, refused, {'b', 0x30}}));
    // Endless parameters are not held back for ever, and give the same keys however they
    // arrive.
    const std::string endless = "\x1b[" + std::string(40, '1');
    KeyDecoder whole;
    whole.feed(endless);
    const std::vector<PcKey> keys = decode_all(whole);
    EXPECT_FALSE(whole.has_pending());
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), unknown);
    KeyDecoder piecemeal;
    std::vector<PcKey> piece_keys;
    for (char byte : endless) {
        piecemeal.feed(std::string(1, byte));
        for (const PcKey& key : decode_all(piecemeal)) piece_keys.push_back(key);
    }
    EXPECT_EQ(piece_keys, keys);
}

TEST(KeyFromByte, RedirectedInputBytesAreKeysWithoutDecoding) {
    const struct {
        std::uint8_t byte;
        PcKey key;
    } cases[] = {
        {0x0D, {0x0D, 0x1C}}, {0x0A, {0x0A, 0x24}}, {0x1B, esc},        {0x08, {0x08, 0x0E}},
        {0x7F, {0x7F, 0x0E}}, {0xE9, {0xE9, 0x00}}, {'a', {'a', 0x1E}}, {0x03, {0x03, 0x2E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(platform::key_from_byte(c.byte), c.key);
    }
}

// Answers in a file end their lines as the editor that wrote it does: each line end is one
// Enter, and Ctrl+J (0Ah) never reaches the line editor from a file.
TEST(RedirectedKeys, EveryLineEndIsOneEnter) {
    const struct {
        const char* name;
        std::string bytes;
        std::string keys; // the keys' characters; \r is Enter
    } cases[] = {
        {"CR", "a\rb\r", "a\rb\r"},
        {"LF", "a\nb\n", "a\rb\r"},
        {"CR LF", "a\r\nb\r\n", "a\rb\r"},
        {"LF CR: two line ends", "a\n\rb", "a\r\rb"},
        {"CR CR LF: two line ends", "a\r\r\nb", "a\r\rb"},
        {"an empty line in LF", "a\n\nb", "a\r\rb"},
        {"LF first", "\na", "\ra"},
        {"a CR not right before the LF", "\rx\n", "\rx\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RedirectedKeys keys;
        std::string typed;
        for (const char byte : c.bytes)
            if (const auto key = keys.key_from(static_cast<std::uint8_t>(byte)))
                typed += static_cast<char>(key->ascii);
        EXPECT_EQ(typed, c.keys);
    }
    // Enter is the key the Enter key gives, scan code and all.
    platform::RedirectedKeys keys;
    EXPECT_EQ(keys.key_from(0x0A), platform::key_from_byte(0x0D));
}

// A terminal's character set decides what a byte 80h-FFh is: the start of UTF-8, the PC
// character itself (CP437 terminals), or nothing that can be shown (ASCII).
TEST(KeyDecoder, BytesAbove7FhFollowTheTerminalsCharacterSet) {
    using platform::Charset;
    const struct {
        Charset charset;
        const char* bytes;
        std::vector<PcKey> keys;
    } cases[] = {
        {Charset::utf8, "\xc3\xa9", {{0x82, 0}}},
        {Charset::cp437, "\x82", {{0x82, 0}}},
        {Charset::cp437, "\xc3\xa9", {{0xC3, 0}, {0xA9, 0}}}, // two PC characters, not UTF-8
        {Charset::cp437, "\xb0\xff", {{0xB0, 0}, {0xFF, 0}}},
        {Charset::cp437, "\x1b\x82", {esc, {0x82, 0}}},
        {Charset::cp437, "\x1b[D", {extended(0x4B)}},
        {Charset::ascii,
         "\x82"
         "a",
         {refused, {'a', 0x1E}}},
        {Charset::ascii, "\xc3\xa9", {refused, refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + " charset " +
                     std::to_string(static_cast<int>(c.charset)));
        KeyDecoder decoder(platform::KeyboardSettings{c.charset, {}});
        decoder.feed(c.bytes);
        EXPECT_EQ(decode_all(decoder), c.keys);
    }
}

// What a terminal's terminfo entry lists is read as well, and before the common forms: a
// terminal sends what its entry says.
TEST(KeyDecoder, TerminfoKeyStringsOfTheTerminalAreKeys) {
    const struct {
        const char* term;
        const char* bytes;
        PcKey key;
    } cases[] = {
        {"cons25", "\x1b[M", extended(0x3B)},   // F1
        {"cons25", "\x1b[Q", extended(0x3F)},   // F5 (ESC [ Q is F2 elsewhere)
        {"sun", "\x1b[224z", extended(0x3B)},   // F1
        {"sun", "\x1b[214z", extended(0x47)},   // Home
        {"rxvt", "\x1bOd", extended(0x73)},     // Ctrl+Left
        {"rxvt", "\x1b[7~", extended(0x47)},    // Home
        {"xterm", "\x1bOD", extended(0x4B)},    // Left in application cursor mode
        {"xterm", "\x1b[1;5D", extended(0x73)}, // Ctrl+Left
        {"linux", "\x1b[[E", extended(0x3F)},   // F5
        {"cons25", "\x1b[D", extended(0x4B)},   // the common forms still work
        {"cons25",
         "\x1b"
         "a",
         extended(0x1E)}, // Alt+A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + testing::PrintToString(std::string(c.bytes)));
        const auto sequences = platform::terminfo_key_sequences(c.term);
        ASSERT_FALSE(sequences.empty());
        KeyDecoder decoder(platform::KeyboardSettings{platform::Charset::utf8, sequences});
        decoder.feed(std::string(c.bytes) + "x");
        EXPECT_EQ(decode_all(decoder), (std::vector<PcKey>{c.key, {'x', 0x2D}}));
    }
    // Cut between reads, a terminal's own sequence waits for its end.
    KeyDecoder decoder(platform::KeyboardSettings{platform::Charset::utf8,
                                                  platform::terminfo_key_sequences("sun")});
    decoder.feed("\x1b[22");
    EXPECT_FALSE(decoder.next().has_value());
    decoder.feed("4z");
    EXPECT_EQ(decode_all(decoder), std::vector<PcKey>{extended(0x3B)});
    // An unknown terminal has no key strings of its own.
    EXPECT_TRUE(platform::terminfo_key_sequences("no-such-terminal").empty());
    EXPECT_TRUE(platform::terminfo_key_sequences("").empty());
}
