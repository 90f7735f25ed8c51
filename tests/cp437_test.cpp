// The PC character set: glyphs and their reverse lookup.
#include "platform/console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iconv.h>
#include <string>

namespace {

using platform::cp437_from_unicode;
using platform::cp437_glyph;

std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// Decodes one UTF-8 character that must fill `text` exactly; 0xFFFFFFFF when it is not valid.
char32_t decode_utf8(const std::string& text) {
    constexpr char32_t invalid = 0xFFFFFFFF;
    if (text.empty()) return invalid;
    const auto unit = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = unit(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else
        return invalid;
    if (text.size() != length) return invalid;
    for (std::size_t index = 1; index < length; ++index) {
        if ((unit(index) & 0xC0) != 0x80) return invalid;
        value = (value << 6) | (unit(index) & 0x3Fu);
    }
    // Overlong forms are not valid UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    return value;
}

TEST(Cp437, KnownBytesBothWays) {
    struct Case {
        int byte;
        char32_t code_point;
        const char* utf8;
    };
    const Case cases[] = {
        {0xB0, U'\u2591', "\u2591"}, // light shade
        {0xC9, U'\u2554', "\u2554"}, // double box corner
        {0xDB, U'\u2588', "\u2588"}, // full block
        {0xE1, U'\u00DF', "\u00DF"}, // sharp s, doubling as beta
        {0x01, U'\u263A', "\u263A"}, // white smiley
        {0x7F, U'\u2302', "\u2302"}, // house
        {0xFF, U'\u00A0', "\u00A0"}, // no-break space
        {0x41, U'A', "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cp437_glyph(byte(c.byte)), c.utf8);
        EXPECT_EQ(cp437_from_unicode(c.code_point), byte(c.byte));
    }
}

TEST(Cp437, NulShowsAsBlankAndBlankReadsBackAs20h) {
    EXPECT_EQ(cp437_glyph(0x00), " ");
    EXPECT_EQ(cp437_from_unicode(U' '), byte(0x20));
    EXPECT_EQ(cp437_from_unicode(U'\0'), std::nullopt);
}

TEST(Cp437, CharactersOutsideTheSetHaveNoByte) {
    for (char32_t code_point : {U'\u20AC', U'\u00C0', U'\u4E00', U'\U0001F600', U'\x07', U'\x1B'})
        EXPECT_EQ(cp437_from_unicode(code_point), std::nullopt)
            << static_cast<unsigned>(code_point);
}

TEST(Cp437, EveryGlyphIsOneValidUtf8CharacterAndReadsBack) {
    for (int value = 0x01; value <= 0xFF; ++value) {
        SCOPED_TRACE(value);
        const char32_t code_point = decode_utf8(cp437_glyph(byte(value)));
        ASSERT_NE(code_point, char32_t{0xFFFFFFFF});
        EXPECT_EQ(cp437_from_unicode(code_point), byte(value));
    }
    EXPECT_NE(decode_utf8(cp437_glyph(0x00)), char32_t{0xFFFFFFFF});
}

// The first 32 bytes are the PC's display glyphs, not control characters.
TEST(Cp437, ControlRangeShowsThePcGlyphs) {
    const std::u32string glyphs =
        U"\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640"
        U"\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191"
        U"\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
    ASSERT_EQ(glyphs.size(), 31u);
    for (std::size_t index = 0; index < glyphs.size(); ++index)
        EXPECT_EQ(decode_utf8(cp437_glyph(byte(static_cast<int>(index) + 1))), glyphs[index])
            << index + 1;
}

// The printable range agrees with the C library's own CP437 converter, which is written
// independently of our table.
TEST(Cp437, PrintableRangeAgreesWithIconv) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter installed";
    for (int value = 0x20; value <= 0xFF; ++value) {
        if (value == 0x7F) continue; // the converter has DEL there, the PC shows the house
        char in = static_cast<char>(value);
        char out[8] = {};
        char* in_at = &in;
        char* out_at = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        ASSERT_NE(iconv(converter, &in_at, &in_left, &out_at, &out_left),
                  static_cast<std::size_t>(-1))
            << value;
        EXPECT_EQ(cp437_glyph(byte(value)), std::string(out, sizeof out - out_left))
            << "byte " << value;
    }
    iconv_close(converter);
}

} // namespace
