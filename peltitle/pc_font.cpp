// PSF 1: 36h 04h, mode (bit 0: 512 glyphs, bit 1: a Unicode table), bytes per glyph (the
// height; 8 pixels wide); the table gives each glyph its code points as 16-bit little-endian
// numbers, FFFEh before sequences, FFFFh after the glyph's last.
// PSF 2: 72h B5h 4Ah 86h, then 32-bit little-endian version, header size, flags (bit 0: a
// Unicode table), glyph count, bytes per glyph, height, width; each row whole bytes, the
// leftmost pixel the first byte's bit 7; the table is UTF-8, FEh before sequences, FFh after
// the glyph's last. Sequences (several code points drawn as one glyph) are no CP437
// character and are passed over.
#include "peltitle/pc_font.h"

#include "platform/console/cp437.h"

#include <cstdio>
#include <vector>

namespace pelrin {

namespace {

struct Layout {
    std::size_t glyphs_at = 0;
    std::size_t count = 0;
    std::size_t glyph_size = 0;
    int width = 0;
    int height = 0;
    bool table = false;
    bool psf2 = false;
};

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

std::optional<Layout> layout_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
        return Layout{
            4,    (bytes[2] & 1) != 0 ? 512u : 256u, bytes[3], 8, bytes[3], (bytes[2] & 2) != 0,
            false};
    }
    if (bytes.size() >= 32 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
        bytes[3] == 0x86) {
        return Layout{little_endian(bytes, 8),
                      little_endian(bytes, 16),
                      little_endian(bytes, 20),
                      static_cast<int>(little_endian(bytes, 28)),
                      static_cast<int>(little_endian(bytes, 24)),
                      (little_endian(bytes, 12) & 1) != 0,
                      true};
    }
    return std::nullopt;
}

// Each glyph's code points in the table, by glyph number.
using CodePoints = std::vector<std::vector<char32_t>>;

CodePoints psf1_table(std::span<const std::uint8_t> table, std::size_t count) {
    CodePoints points(count);
    std::size_t glyph = 0;
    bool sequence = false;
    for (std::size_t at = 0; at + 1 < table.size() && glyph < count; at += 2) {
        const char32_t value = char32_t{table[at]} | char32_t{table[at + 1]} << 8;
        if (value == 0xFFFF) {
            ++glyph;
            sequence = false;
        } else if (value == 0xFFFE) {
            sequence = true;
        } else if (!sequence) {
            points[glyph].push_back(value);
        }
    }
    return points;
}

// One UTF-8 character from `at`; its length, 0 when it is not well formed.
std::size_t utf8_char(std::span<const std::uint8_t> text, std::size_t at, char32_t& value) {
    const std::uint8_t lead = text[at];
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (at + length > text.size() || (lead >= 0x80 && lead < 0xC0)) return 0;
    value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[at + i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (text[at + i] & 0x3F);
    }
    return length;
}

CodePoints psf2_table(std::span<const std::uint8_t> table, std::size_t count) {
    CodePoints points(count);
    std::size_t glyph = 0;
    bool sequence = false;
    std::size_t at = 0;
    while (at < table.size() && glyph < count) {
        if (table[at] == 0xFF) {
            ++glyph;
            sequence = false;
            ++at;
            continue;
        }
        if (table[at] == 0xFE) {
            sequence = true;
            ++at;
            continue;
        }
        char32_t value = 0;
        const std::size_t length = utf8_char(table, at, value);
        if (length == 0) {
            ++at;
            continue;
        }
        if (!sequence) points[glyph].push_back(value);
        at += length;
    }
    return points;
}

// The glyph number of each CP437 byte; -1 where the font has none.
std::array<int, 256> glyph_numbers(const Layout& layout, std::span<const std::uint8_t> bytes) {
    std::array<int, 256> numbers;
    numbers.fill(-1);
    if (!layout.table) {
        for (int byte = 0; byte < 256 && static_cast<std::size_t>(byte) < layout.count; ++byte)
            numbers[static_cast<std::size_t>(byte)] = byte;
        return numbers;
    }
    const auto table = bytes.subspan(layout.glyphs_at + layout.count * layout.glyph_size);
    const CodePoints points =
        layout.psf2 ? psf2_table(table, layout.count) : psf1_table(table, layout.count);
    for (std::size_t glyph = 0; glyph < points.size(); ++glyph) {
        for (const char32_t point : points[glyph]) {
            const std::optional<std::uint8_t> byte = platform::cp437_from_unicode(point);
            if (byte && numbers[*byte] < 0) numbers[*byte] = static_cast<int>(glyph);
        }
    }
    // 00h is a blank cell on the PC; a font need not say so.
    if (numbers[0] < 0) numbers[0] = numbers[0x20];
    return numbers;
}

std::string hex_byte(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

std::size_t bytes_per_row(int width) { return static_cast<std::size_t>(width + 7) / 8; }

Glyph glyph_at(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    Glyph glyph{};
    const std::size_t row_size = bytes_per_row(width);
    for (std::size_t row = 0; row < glyph.size(); ++row) {
        std::uint16_t bits = static_cast<std::uint16_t>(bytes[at + row * row_size] << 8);
        if (row_size == 2) bits = static_cast<std::uint16_t>(bits | bytes[at + row * row_size + 1]);
        // Nothing right of the font's width is drawn.
        glyph[row] = static_cast<std::uint16_t>(bits & (0xFFFF << (16 - width)));
    }
    return glyph;
}

void put_little_endian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_utf8(std::vector<std::uint8_t>& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<std::uint8_t>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (point >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (point >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (point & 0x3F)));
    }
}

bool joins_next_cell(std::size_t byte) { return byte >= 0xC0 && byte <= 0xDF; }

} // namespace

std::string cp437_byte_name(int byte) {
    return "CP437 byte " + hex_byte(byte) + " (" +
           platform::cp437_glyph(static_cast<std::uint8_t>(byte)) + ")";
}

ParsedFont parse_psf(std::span<const std::uint8_t> bytes) {
    const std::optional<Layout> layout = layout_of(bytes);
    if (!layout) return {std::nullopt, "not a console font (PSF)"};
    if ((layout->width != 8 && layout->width != 9) || layout->height != font_height ||
        layout->glyph_size != bytes_per_row(layout->width) * font_height)
        return {std::nullopt, "not an 8 x 16 or 9 x 16 font (" + std::to_string(layout->width) +
                                  " x " + std::to_string(layout->height) + ")"};
    if (layout->glyphs_at > bytes.size() ||
        (bytes.size() - layout->glyphs_at) / layout->glyph_size < layout->count)
        return {std::nullopt, "the font is cut short"};
    const std::array<int, 256> numbers = glyph_numbers(*layout, bytes);
    PcFont font;
    font.width = layout->width;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        if (numbers[byte] < 0)
            return {std::nullopt,
                    "the font has no glyph for " + cp437_byte_name(static_cast<int>(byte))};
        const std::size_t at =
            layout->glyphs_at + static_cast<std::size_t>(numbers[byte]) * layout->glyph_size;
        font.glyphs[byte] = glyph_at(bytes, at, layout->width);
    }
    return {font, {}};
}

std::vector<std::uint8_t> psf2_bytes(const PcFont& font) {
    const std::size_t row_size = bytes_per_row(font.width);
    std::vector<std::uint8_t> out{0x72, 0xB5, 0x4A, 0x86};
    for (const std::size_t field :
         {std::size_t{0}, std::size_t{32}, std::size_t{1}, std::size_t{256}, row_size * font_height,
          std::size_t{font_height}, static_cast<std::size_t>(font.width)})
        put_little_endian(out, static_cast<std::uint32_t>(field));
    for (const Glyph& glyph : font.glyphs) {
        for (const std::uint16_t bits : glyph) {
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            if (row_size == 2) out.push_back(static_cast<std::uint8_t>(bits));
        }
    }
    // 00h has no code point of its own (its glyph is the blank's): the reader gives it 20h's.
    out.push_back(0xFF);
    for (int byte = 1; byte < 256; ++byte) {
        put_utf8(out, platform::cp437_code_point(static_cast<std::uint8_t>(byte)));
        out.push_back(0xFF);
    }
    return out;
}

PcFont in_nine_columns(const PcFont& font) {
    PcFont wide = font;
    wide.width = 9;
    for (std::size_t byte = 0; byte < wide.glyphs.size(); ++byte) {
        for (std::uint16_t& bits : wide.glyphs[byte]) {
            bits &= 0xFF00;
            if (joins_next_cell(byte) && (bits & 0x0100) != 0) bits |= 0x0080;
        }
    }
    return wide;
}

} // namespace pelrin
