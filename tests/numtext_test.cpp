// The number text form: writing singles, reading 16-bit integers and singles.
#include "common/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace pelrin {
namespace {

struct FormatCase {
    float value;
    const char* text;
};

TEST(FormatNumber, WritesTheExampleTableByteForByte) {
    const FormatCase cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {5.0f, "5"},
        {10.0f, "10"},
        {2.5f, "2.5"},
        {0.5f, ".5"},
        {-2.5f, "-2.5"},
        {0.05f, ".05"},
        {0.1f, ".1"},
        {1.0f / 3.0f, ".3333333"},
        {2.0f / 3.0f, ".6666667"},
        {1234567.0f, "1234567"},
        {9999999.0f, "9999999"},
        {10000000.0f, "1E+07"},
        {12345678.0f, "1.234568E+07"},
        {123456789.0f, "1.234568E+08"},
        {1234568.5f, "1234569"},
        {123.4567f, "123.4567"},
        {0.1234567f, ".1234567"},
        {0.01234567f, "1.234567E-02"},
        {0.0000001f, ".0000001"},
        {0.00000015f, "1.5E-07"},
        {std::numeric_limits<float>::max(), "3.402823E+38"},
        {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << "value " << c.value;
    }
}

TEST(FormatNumber, NotationBoundariesAndSigns) {
    const FormatCase cases[] = {
        // the longest text: 13 bytes
        {-1.234567e38f, "-1.234567E+38"},
        {1e-8f, "1E-08"},
        {-0.5f, "-.5"},
        {100.0f, "100"},
        // 16777215: the seven digits 1677721 and a dropped 5 go up
        {16777215.0f, "1.677722E+07"},
        // 0.99999994 (the single below 1): 16 digits 9999999403953552, kept 9999999
        {0.99999994f, ".9999999"},
        // 99999992 keeps its seven nines; the single 9.99999991E-38 (8th digit 9) carries
        // into the next place: 1E-37
        {99999992.0f, "9.999999E+07"},
        {9.99999991097579e-38f, "1E-37"},
        {-1e10f, "-1E+10"},
        {1.17549435e-38f, "1.175494E-38"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << "value " << c.value;
    }
}

TEST(FormatNumber, NeverLongerThanThirteenBytes) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0xFFFFFFFFu);
    for (int i = 0; i < 20000; ++i) {
        const float value = std::bit_cast<float>(bits(random));
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = format_number(value);
        ASSERT_LE(text.size(), 13u) << text;
        ASSERT_EQ(text.find_first_not_of("0123456789.-E+"), std::string::npos) << text;
    }
}

// Expected values of a reading: a value, or one of the two stops; the end position.
struct IntegerCase {
    const char* text;
    NumberStop stop;
    std::int16_t value;
    std::size_t end;
};

constexpr NumberStop none = NumberStop::none;
constexpr NumberStop overflow = NumberStop::overflow;
constexpr NumberStop mismatch = NumberStop::type_mismatch;

void expect_integer(const IntegerCase& c) {
    const ParsedNumber parsed = parse_number(c.text, 0, NumberTarget::integer16);
    EXPECT_EQ(parsed.stop, c.stop) << '"' << c.text << '"';
    if (c.stop == none) {
        EXPECT_EQ(parsed.integer, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parsed.end, c.end) << '"' << c.text << '"';
    }
}

TEST(ParseNumberInteger, ReadsTheListedTexts) {
    const IntegerCase cases[] = {
        {"5", none, 5, 1},
        {"2.5", none, 2, 3},
        {"3.5", none, 4, 3},
        {"-2.5", none, -2, 4},
        {"0.5", none, 0, 3},
        {"1E2", none, 100, 3},
        {"32767", none, 32767, 5},
        {"-32768", none, -32768, 6},
        {"40000", overflow, 0, 0},
        {"32767.5", overflow, 0, 0},
        {"1.234568E+08", overflow, 0, 0},
        {"", none, 0, 0},
        {"abc", none, 0, 0},
        {".", none, 0, 1},
        {"12abc", none, 12, 2},
        {"12east", none, 12, 3},
        {"5%", none, 5, 2},
        {"2.5%", mismatch, 0, 0},
        {"40000%", mismatch, 0, 0},
        {"&HFFFF", none, -1, 6},
        {"&H", none, 0, 2},
        {"&H8000", none, -32768, 6},
        {"&H10", none, 16, 4},
        {"&17", none, 15, 3},
        {"1E+07", overflow, 0, 0},
    };
    for (const IntegerCase& c : cases) {
        expect_integer(c);
    }
}

TEST(ParseNumberInteger, DecimalFormPassesOverBlanksAndLineBreaks) {
    const IntegerCase cases[] = {
        {"1 000", none, 1000, 5},
        {"- 5", none, -5, 3},
        {" \t\n5", none, 5, 4},
        {"1\t2\r\n3", none, 123, 6},
        {"5 ,", none, 5, 2}, // the blank before the comma belongs to the number
        {"5 %", none, 5, 3}, // the suffix is looked for after the blanks
        {"5 x", none, 5, 2},
        {"12 34", none, 1234, 5},
        {"5E", none, 5, 2}, // exponent letter without digits: exponent 0
        {"5e 2", none, 500, 4},
        {"5D2", none, 500, 3},
        {"5d-1", none, 0, 4},  // .5 goes to the even 0
        {"15E-1", none, 2, 5}, // 1.5 goes to 2
        {"-0", none, 0, 2},
        {"+7", none, 7, 2},
        {"+-7", none, 0, 1}, // a second sign ends the number
        {"5-3", none, 5, 1},
        {"1.2.3", none, 1, 3}, // a second point ends it
        {"1E2E3", none, 100, 3},
        {"1E2.5", none, 100, 3},
        {"1E+-2", none, 1, 3},
        {".5", none, 0, 2},
        {"5.", none, 5, 2},
        {"-.5", none, 0, 3},
        {"e5", none, 0, 2}, // the exponent letter continues a number without mantissa digits
        {"0E400", none, 0, 5},
        {"0000000000000000000000000007", none, 7, 28},
        {"-32768.5", none, -32768, 8},
        {"32766.5", none, 32766, 7},
        {"-32767.5", none, -32768, 8},
        {"1E400", overflow, 0, 0},
        {"-40000", overflow, 0, 0},
    };
    for (const IntegerCase& c : cases) {
        expect_integer(c);
    }
}

TEST(ParseNumberInteger, RadixForms) {
    const IntegerCase cases[] = {
        {"&hffff", none, -1, 6},
        {"&H7FFF", none, 32767, 6},
        {"&O17", none, 15, 4},
        {"&o777", none, 511, 5},
        {"&177777", none, -1, 7},
        {"&8", none, 0, 1},    // no octal digit
        {"&H 10", none, 0, 2}, // no blank passed over inside a radix form
        {"&H1G", none, 1, 3},
        {"&H00000000000000000001", none, 1, 22},
        {"&HFFFF%", none, -1, 7},
        {"&H10&", none, 16, 5},
        {"&HFFFF&", overflow, 0, 0}, // keeps 65535, which a 16-bit integer cannot hold
        {"&H10000", overflow, 0, 0},
        {"&H10000%", mismatch, 0, 0},
        {"&H7FFFFFFF", overflow, 0, 0},
        {"&H80000000", overflow, 0, 0}, // 2^31 and beyond: too big for any radix form
        {"&HFFFFFFFFFFFFFFFFFFFF", overflow, 0, 0},
        {"&H80000000&", overflow, 0, 0},
    };
    for (const IntegerCase& c : cases) {
        expect_integer(c);
    }
}

TEST(ParseNumberInteger, TypeSuffixes) {
    const IntegerCase cases[] = {
        {"5!", none, 5, 2},
        {"2.5#", none, 2, 4},
        {"5&", none, 5, 2},
        {"-32768%", none, -32768, 7},
        {"32768%", mismatch, 0, 0},
        {"1E2%", mismatch, 0, 0}, // an exponent makes it no integer
        {"5.%", mismatch, 0, 0},  // so does a point
        {"5.&", mismatch, 0, 0},
        {"40000&", overflow, 0, 0}, // fits 32 bits, but not the 16-bit target
        {"2147483648&", mismatch, 0, 0},
        {"5$", none, 5, 1}, // not a suffix
        {"5%%", none, 5, 2},
    };
    for (const IntegerCase& c : cases) {
        expect_integer(c);
    }
}

struct SingleCase {
    const char* text;
    NumberStop stop;
    float value;
};

TEST(ParseNumberSingle, ReadsTheListedTexts) {
    const SingleCase cases[] = {
        {"0.1", none, 0.1f},
        {"40000", none, 40000.0f},
        {"1.234568E+08", none, 123456800.0f},
        {"1E39", overflow, 0.0f},
        {"1E-50", none, 0.0f},
        {"-1E-50", none, 0.0f},
        {"&HFFFF", none, -1.0f},
        {"&H10000", none, 65536.0f},
        {"&HFFFF&", none, 65535.0f},
        {"&H7FFFFFFF", none, 2147483648.0f},
        {"-2147483648&", none, -2147483648.0f},
        {"2.5", none, 2.5f},
        {"2.5%", mismatch, 0.0f},
        {"3.402823E+38", none, 3.402823e38f},
        {"3.4028236E+38", overflow, 0.0f},
        // above the largest single, but rounding to it: no overflow
        {"3.4028235E+38", none, std::numeric_limits<float>::max()},
        {"1.401298E-45", none, std::numeric_limits<float>::denorm_min()},
        {"1E308", overflow, 0.0f},
        {"1E309", overflow, 0.0f},
        {"1E32767", overflow, 0.0f},
        {"1E99999999", overflow, 0.0f},
        {"1E-32767", none, 0.0f},
        {"1E-99999999", none, 0.0f},
        {"0E99999", none, 0.0f},
        // 2^24 + 1 lies halfway between two singles: the even one, 2^24
        {"16777217", none, 16777216.0f},
        {"16777219", none, 16777220.0f},
        // further digits before the point still count as tens
        {"12345678901234567890123", none, 1.2345678901234567e22f},
        {"1.5 E 3", none, 1500.0f},
    };
    for (const SingleCase& c : cases) {
        const ParsedNumber parsed = parse_number(c.text, 0, NumberTarget::single);
        EXPECT_EQ(parsed.stop, c.stop) << '"' << c.text << '"';
        if (c.stop == none) {
            EXPECT_EQ(parsed.single, c.value) << '"' << c.text << '"';
            EXPECT_FALSE(std::signbit(parsed.single) && parsed.single == 0.0f) << c.text;
        }
    }
}

TEST(ParseNumberSingle, OnlyEighteenSignificantDigitsCount) {
    // 16777217 + 2^-29 is halfway between two doubles; the double below it is 2^24 + 1, a tie
    // that goes down to 2^24 as a single, the double above goes up to 2^24 + 2. The 18 digits
    // 16777217.0000000018 lie below the halfway point, whatever digits follow them.
    EXPECT_EQ(parse_number("16777217.0000000018626451492309570313", 0, NumberTarget::single).single,
              16777216.0f);
    // With the digit that decides inside the first 18, the same magnitude goes up.
    EXPECT_EQ(parse_number("16777217.0000000019", 0, NumberTarget::single).single, 16777218.0f);
    // Leading zeros are not counted, before the point or after it.
    EXPECT_EQ(
        parse_number("000000000000000000016777217.0000000019", 0, NumberTarget::single).single,
        16777218.0f);
    EXPECT_EQ(
        parse_number(".00000000000000000000000000000015E31", 0, NumberTarget::integer16).integer,
        2);
}

TEST(ParseNumberSingle, DecimalToDoubleIsCorrectlyRounded) {
    // Compare with the compiler's own reading of the same literal for a spread of magnitudes.
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"0.1", 0.1},
        {"123456789012345678", 123456789012345678.0},
        {"1E-310", 1e-310},
        {"4.9406564584124654E-324", 4.9406564584124654e-324},
        {"2.4703282292062328E-324", 4.9406564584124654e-324},
        {"2E-324", 0.0},
        {"9.87654321E-5", 9.87654321e-5},
        {"3.4028234E+38", 3.4028234e38},
    };
    for (const Case& c : cases) {
        // Through a single the double is not seen; through its halfway points it is.
        const ParsedNumber parsed = parse_number(c.text, 0, NumberTarget::single);
        ASSERT_EQ(parsed.stop, none) << c.text;
        EXPECT_EQ(parsed.single, static_cast<float>(c.value)) << c.text;
    }
}

TEST(ParseNumber, StartPositionAndEnd) {
    const ParsedNumber parsed = parse_number("ab 12,3", 2, NumberTarget::integer16);
    EXPECT_EQ(parsed.integer, 12);
    EXPECT_EQ(parsed.end, 5u);
    // A view that stops inside a longer buffer: the bytes behind it are not read.
    const std::string buffer = "12345";
    const ParsedNumber cut =
        parse_number(std::string_view(buffer).substr(0, 2), 0, NumberTarget::integer16);
    EXPECT_EQ(cut.integer, 12);
    EXPECT_EQ(cut.end, 2u);
    const ParsedNumber hex =
        parse_number(std::string_view("&HFF").substr(0, 3), 0, NumberTarget::integer16);
    EXPECT_EQ(hex.integer, 15);
    EXPECT_EQ(hex.end, 3u);
    // At or beyond the end: 0, nothing read.
    EXPECT_EQ(parse_number("5", 1, NumberTarget::integer16).integer, 0);
    const ParsedNumber beyond = parse_number("5", 7, NumberTarget::integer16);
    EXPECT_EQ(beyond.stop, none);
    EXPECT_EQ(beyond.integer, 0);
    EXPECT_EQ(beyond.end, 7u);
}

TEST(ParseNumber, AnyBytesGiveAValueOrAStop) {
    std::mt19937 random(4711);
    const std::string alphabet = "0123456789+-.eEdD&hHoO!#%& \t\r\n,\"xF";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int i = 0; i < 20000; ++i) {
        std::string text(length(random), ' ');
        for (char& c : text) {
            c = (i % 2 == 0) ? alphabet[pick(random)] : static_cast<char>(any_byte(random));
        }
        for (const NumberTarget target : {NumberTarget::integer16, NumberTarget::single}) {
            const ParsedNumber parsed = parse_number(text, 0, target);
            if (parsed.stop == none) {
                ASSERT_LE(parsed.end, text.size()) << text;
                ASSERT_TRUE(std::isfinite(parsed.single)) << text;
            }
        }
    }
    // Long texts: a million digits, a huge exponent, a million zeros after the point.
    const std::string digits(1000000, '9');
    EXPECT_EQ(parse_number(digits, 0, NumberTarget::single).stop, overflow);
    EXPECT_EQ(parse_number("1E" + digits, 0, NumberTarget::single).stop, overflow);
    EXPECT_EQ(parse_number("." + std::string(1000000, '0') + "1", 0, NumberTarget::single).single,
              0.0f);
    const ParsedNumber scaled =
        parse_number("1" + std::string(32767, '0') + "E-32767", 0, NumberTarget::integer16);
    EXPECT_EQ(scaled.stop, none);
    EXPECT_EQ(scaled.integer, 1);
    // The exponent stays at 32767, so these zeros are not cancelled.
    EXPECT_EQ(
        parse_number("1" + std::string(40000, '0') + "E-40000", 0, NumberTarget::integer16).stop,
        overflow);
}

// Round trip: every text format_number writes reads back as the seven-digit value it shows.
TEST(NumberText, WrittenTextsReadBack) {
    const float values[] = {5.0f,         2.5f,          0.5f,        -2.5f,       0.05f,
                            1234567.0f,   1e7f,          12345678.0f, 0.01234567f, 0.00000015f,
                            3.402823e38f, -1.234567e38f, 1e-8f};
    for (const float value : values) {
        const std::string text = format_number(value);
        const ParsedNumber parsed = parse_number(text, 0, NumberTarget::single);
        ASSERT_EQ(parsed.stop, none) << text;
        EXPECT_EQ(parsed.end, text.size()) << text;
        EXPECT_EQ(format_number(parsed.single), text);
        EXPECT_LE(std::fabs(parsed.single - value), std::fabs(value) * 1e-6f) << text;
    }
}

// The seven digits written are the nearest seven-digit decimal of the single, a half going up,
// for a spread of bit patterns over the whole range. The reference is the correctly rounded
// 17-digit expansion: an exact half goes up, and away from a halfway point (its 8th to 17th
// digits within 10 of 5000000000) the expansion alone decides which way the digits go.
double decimal_value(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Whether the single's exact expansion ends within 17 significant digits.
bool exactly_seventeen_digits(float value) {
    char buffer[160];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                       std::chars_format::scientific, 120);
    const std::string expansion(buffer, written.ptr);
    const std::string beyond = expansion.substr(18, expansion.find('e') - 18);
    return beyond.find_first_not_of('0') == std::string::npos;
}

TEST(FormatNumber, SevenDigitsAreTheNearestOverTheWholeRange) {
    int near_halfway = 0;
    int checked = 0;
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 4099) {
        const float value = std::bit_cast<float>(bits);
        char buffer[64];
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                          std::chars_format::scientific, 16);
        const std::string expansion(buffer, written.ptr); // d.dddddddddddddddde+XX
        const std::string digits = expansion.substr(0, 1) + expansion.substr(2, 16);
        const int exponent = std::stoi(expansion.substr(expansion.find('e') + 1));
        const long long tail = std::stoll(digits.substr(7));
        const bool exact_half = tail == 5000000000LL && exactly_seventeen_digits(value);
        if (!exact_half && tail >= 4999999990LL && tail <= 5000000010LL) {
            ++near_halfway;
            continue;
        }
        const bool up = tail > 5000000000LL || exact_half;
        const long long seven = std::stoll(digits.substr(0, 7)) + (up ? 1 : 0);
        const double expected =
            decimal_value(std::to_string(seven) + "e" + std::to_string(exponent - 6));
        const std::string text = format_number(value);
        ASSERT_EQ(decimal_value(text), expected) << expansion << " written " << text;
        ++checked;
    }
    EXPECT_GT(checked, 500000);
    EXPECT_LT(near_halfway, checked / 1000);
}

// A decimal comma in the C locale and in the C++ global locale changes nothing.
struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// A C locale with a decimal comma: an installed one, or one built for the test.
bool set_comma_c_locale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
            return true;
        }
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "pelrin-numtext-locale";
    std::filesystem::create_directories(dir);
    const std::filesystem::path built = dir / "de_DE.UTF-8";
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + built.string() + "' >/dev/null 2>&1";
    if (!std::filesystem::exists(built) && std::system(command.c_str()) != 0) {
        return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
           *std::localeconv()->decimal_point == ',';
}

void expect_locale_free() {
    EXPECT_EQ(format_number(2.5f), "2.5");
    EXPECT_EQ(format_number(-1.234567e38f), "-1.234567E+38");
    EXPECT_EQ(format_number(1234567.0f), "1234567");
    EXPECT_EQ(parse_number("2.5", 0, NumberTarget::single).single, 2.5f);
    EXPECT_EQ(parse_number("1.234568E+08", 0, NumberTarget::single).single, 123456800.0f);
    EXPECT_EQ(parse_number("2,5", 0, NumberTarget::single).single, 2.0f);
    EXPECT_EQ(parse_number("3.5", 0, NumberTarget::integer16).integer, 4);
}

TEST(NumberText, SameBytesUnderADecimalCommaLocale) {
    const std::locale saved_global;
    std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    expect_locale_free();
    std::locale::global(saved_global);

    const bool comma = set_comma_c_locale();
    if (comma) {
        expect_locale_free();
    }
    std::setlocale(LC_ALL, "C");
    if (!comma) {
        GTEST_SKIP() << "no C locale with a decimal comma could be set";
    }
}

} // namespace
} // namespace pelrin
