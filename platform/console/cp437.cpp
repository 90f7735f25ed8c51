// The PC character set as Unicode. 01h-1Fh and 7Fh are the PC's display glyphs (smileys, card
// suits, arrows, the house), which code-page converters map to control characters instead, so
// the table is our own. 00h shows as a blank. Beside it, one ASCII character per byte for
// terminals that show neither: a stand-in keeps the layout, so it is always one column.
#include "platform/console/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// Sixteen to a row, as the code page is printed.
// clang-format off
constexpr std::array<char32_t, 256> code_points = {
    // 00h-0Fh
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 10h-1Fh
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 20h-7Fh: ASCII, then the house
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 80h-9Fh: accented letters and currency
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0h-AFh
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0h-DFh: shades, box drawing, blocks
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0h-FFh: Greek and mathematics, then the no-break space
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

// One line of 16 per table row above; 20h-7Eh are themselves.
// clang-format off
constexpr std::string_view ascii_stand_ins =
    " oo*****#o#*****" "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
    "###|++++++|+++++" "++++-++++++++-++" "+++++++++++#####"
    "aBGnSsutFTOd8fen" "=+><||/~o..vn2# ";
// clang-format on
static_assert(ascii_stand_ins.size() == 256 && ascii_stand_ins[0x41] == 'A' &&
              ascii_stand_ins[0x7F] == '^');

// Every entry in its place: a missing one would shift the rest.
static_assert(code_points[0x20] == U' ' && code_points[0x7F] == U'\u2302' &&
              code_points[0xFF] == U'\u00A0');

std::string utf8(char32_t code_point) {
    const auto byte = [](char32_t value) {
        return static_cast<char>(static_cast<unsigned char>(value));
    };
    std::string text;
    if (code_point < 0x80) {
        text += byte(code_point);
    } else if (code_point < 0x800) {
        text += byte(0xC0 | (code_point >> 6));
        text += byte(0x80 | (code_point & 0x3F));
    } else {
        // The table holds nothing beyond the Basic Multilingual Plane.
        text += byte(0xE0 | (code_point >> 12));
        text += byte(0x80 | ((code_point >> 6) & 0x3F));
        text += byte(0x80 | (code_point & 0x3F));
    }
    return text;
}

std::array<std::string, 256> make_glyphs() {
    std::array<std::string, 256> glyphs;
    for (std::size_t index = 0; index < code_points.size(); ++index)
        glyphs[index] = utf8(code_points[index]);
    return glyphs;
}

using ReverseEntry = std::pair<char32_t, std::uint8_t>;

// Sorted by code point. 00h is left out, so that a blank reads back as 20h.
std::array<ReverseEntry, 255> make_reverse() {
    std::array<ReverseEntry, 255> entries;
    for (std::size_t index = 1; index < code_points.size(); ++index)
        entries[index - 1] = {code_points[index], static_cast<std::uint8_t>(index)};
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

const std::string& cp437_glyph(std::uint8_t byte) {
    static const std::array<std::string, 256> glyphs = make_glyphs();
    return glyphs[byte];
}

char32_t cp437_code_point(std::uint8_t byte) { return code_points[byte]; }

char cp437_ascii(std::uint8_t byte) { return ascii_stand_ins[byte]; }

std::string_view cp437_shown(std::uint8_t byte, Charset charset) {
    static const std::array<char, 256> pc_bytes = [] {
        std::array<char, 256> bytes{};
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            const bool control = index < 0x20 || index == 0x7F;
            bytes[index] = control ? ascii_stand_ins[index] : static_cast<char>(index);
        }
        return bytes;
    }();
    switch (charset) {
    case Charset::utf8: return cp437_glyph(byte);
    case Charset::cp437: return {&pc_bytes[byte], 1};
    case Charset::ascii: return ascii_stand_ins.substr(byte, 1);
    }
    return cp437_glyph(byte);
}

std::optional<char> cp437_line_drawing(std::uint8_t byte) {
    // Bytes and the key that draws them, grouped by key; the half blocks and the small square
    // have none.
    static constexpr std::pair<std::string_view, char> drawn_by[] = {
        {"\xC4\xCD", 'q'},         // horizontal lines
        {"\xB3\xBA", 'x'},         // vertical lines
        {"\xDA\xC9\xD5\xD6", 'l'}, // upper left corners
        {"\xBF\xBB\xB8\xB7", 'k'}, // upper right
        {"\xC0\xC8\xD4\xD3", 'm'}, // lower left
        {"\xD9\xBC\xBE\xBD", 'j'}, // lower right
        {"\xC3\xCC\xC6\xC7", 't'}, // tees pointing right
        {"\xB4\xB9\xB5\xB6", 'u'}, // left
        {"\xC2\xCB\xD1\xD2", 'w'}, // down
        {"\xC1\xCA\xCF\xD0", 'v'}, // up
        {"\xC5\xCE\xD8\xD7", 'n'}, // crossings
        {"\xB0\xB1\xB2", 'a'},     // shades
        {"\xDB", '0'},             // full block
        {"\x04", '`'},             // diamond
        {"\xF8", 'f'},             // degree
        {"\xF1", 'g'},             // plus-minus
        {"\xF9\xFA", '~'},         // bullets
        {"\xF3", 'y'},             // less than or equal
        {"\xF2", 'z'},             // greater than or equal
        {"\xE3", '{'},             // pi
        {"\x9C", '}'},             // pound
        {"\x18\x1E", '-'},         // up arrows
        {"\x19\x1F", '.'},         // down
        {"\x1B\x11", ','},         // left
        {"\x1A\x10", '+'},         // right
    };
    for (const auto& [bytes, key] : drawn_by)
        if (bytes.find(static_cast<char>(byte)) != std::string_view::npos) return key;
    return std::nullopt;
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
    static const std::array<ReverseEntry, 255> reverse = make_reverse();
    const auto found = std::lower_bound(
        reverse.begin(), reverse.end(), code_point,
        [](const ReverseEntry& entry, char32_t wanted) { return entry.first < wanted; });
    if (found == reverse.end() || found->first != code_point) return std::nullopt;
    return found->second;
}

} // namespace platform
