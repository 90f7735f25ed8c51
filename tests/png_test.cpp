// peltitle png: the written picture decoded again with libpng and held against the screen it
// was drawn from, cell by cell (only the cell's two colours, the font's glyph as the mask), the
// blink and nine-column rules as tables, the console font reader on fonts made here, and the
// verb's failures.
#include "common/block_image.h"
#include "peltitle/pc_font.h"
#include "peltitle/picture.h"
#include "peltitle/png_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::run_program;
using test::ScratchDir;

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::optional<Decoded> decode(const fs::path& name) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, name.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (std::size_t at = 0; at + 2 < bytes.size(); at += 3)
        decoded.pixels.push_back({bytes[at], bytes[at + 1], bytes[at + 2]});
    return decoded;
}

std::string image_file(const ScreenBytes& screen) { return block_image_file(screen); }

const PcFont& system_font() {
    static const PcFont font = [] {
        const FontFile file = read_font_file(default_font_path);
        if (!file.error.empty()) throw std::runtime_error(file.error);
        ParsedFont parsed = parse_psf(file.bytes);
        if (!parsed.font) throw std::runtime_error(parsed.error);
        return *parsed.font;
    }();
    return font;
}

test::RunResult peltitle(const std::vector<std::string>& arguments, const ScratchDir& dir,
                         const test::RunOptions& base = {}) {
    std::vector<std::string> argv{PELTITLE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::RunOptions options = base;
    options.directory = dir.path();
    return run_program(argv, options);
}

// Every byte in random attributes whose two colours differ, so that every pixel tells which
// of them it is.
ScreenBytes varied_screen() {
    std::mt19937 generator(24);
    ScreenBytes screen{};
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        std::uint8_t attr = 0;
        do attr = static_cast<std::uint8_t>(generator() & 0x7F);
        while ((attr & 0x0F) == (attr >> 4));
        screen[2 * cell] = static_cast<std::uint8_t>(cell % 256);
        screen[2 * cell + 1] = attr;
    }
    return screen;
}

// The picture of one cell: fails unless each pixel is the foreground where the glyph has a
// bit (the ninth column by `ninth`) and the background elsewhere.
void expect_cell(const Decoded& picture, int cell, Rgb foreground, Rgb background,
                 const Glyph& glyph, bool ninth_repeats, int width) {
    const int x0 = (cell % 80) * width;
    const int y0 = (cell / 80) * font_height;
    for (int row = 0; row < font_height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int bit = column < font_width ? column : ninth_repeats ? font_width - 1 : -1;
            const bool set =
                bit >= 0 && (glyph[static_cast<std::size_t>(row)] & (0x80 >> bit)) != 0;
            const Rgb want = set ? foreground : background;
            if (picture.at(x0 + column, y0 + row) != want) {
                ADD_FAILURE() << "cell " << cell << " (line " << cell / 80 + 1 << ", column "
                              << cell % 80 + 1 << ") pixel " << column << "," << row;
                return;
            }
        }
    }
}

class PngOfScreen : public ::testing::Test {
  protected:
    std::optional<Decoded> draw(const ScreenBytes& screen, std::vector<std::string> options) {
        dir.write("title.bsv", image_file(screen));
        std::vector<std::string> arguments{"png"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"title.bsv", "title.png"});
        const test::RunResult run = peltitle(arguments, dir);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        return decode(dir / "title.png");
    }
    ScratchDir dir;
};

TEST_F(PngOfScreen, EachCellIsItsGlyphInItsTwoColours) {
    const ScreenBytes screen = varied_screen();
    const std::optional<Decoded> picture = draw(screen, {});
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 640);
    ASSERT_EQ(picture->height, 400);
    for (int cell = 0; cell < 2000; ++cell) {
        const std::uint8_t ch = screen[2 * static_cast<std::size_t>(cell)];
        const std::uint8_t attr = screen[2 * static_cast<std::size_t>(cell) + 1];
        expect_cell(*picture, cell, pc_palette[attr & 0x0F], pc_palette[attr >> 4],
                    system_font().glyphs[ch], false, 8);
    }
}

// The font is the PC's: its glyphs are not all alike and 00h, 20h and FFh are blank.
TEST(PcFontFromConsoleData, IsTheVgaFont) {
    const PcFont& font = system_font();
    for (const int blank : {0x00, 0x20, 0xFF})
        EXPECT_EQ(font.glyphs[static_cast<std::size_t>(blank)], Glyph{}) << blank;
    Glyph full_block;
    full_block.fill(0xFF);
    EXPECT_EQ(font.glyphs[0xDB], full_block);
    EXPECT_NE(font.glyphs[0x01], font.glyphs[0x02]); // the two faces
    EXPECT_NE(font.glyphs['A'], font.glyphs['B']);
}

// The VGA's text colours as a viewer of the PNG sees them: brown is not dark yellow.
TEST_F(PngOfScreen, ColoursAreTheVgaTextPalette) {
    const struct {
        int colour;
        Rgb rgb;
    } cases[] = {{0, {0, 0, 0}},       {1, {0, 0, 170}},      {6, {170, 85, 0}},
                 {7, {170, 170, 170}}, {8, {85, 85, 85}},     {9, {85, 85, 255}},
                 {14, {255, 255, 85}}, {15, {255, 255, 255}}, {4, {170, 0, 0}}};
    ScreenBytes screen{};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        screen[2 * i] = 0xDB; // the full block shows the foreground only
        screen[2 * i + 1] = static_cast<std::uint8_t>(cases[i].colour);
    }
    const std::optional<Decoded> picture = draw(screen, {});
    ASSERT_TRUE(picture.has_value());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Rgb got = picture->at(static_cast<int>(i) * 8 + 3, 7);
        EXPECT_EQ(got, cases[i].rgb) << "PC colour " << cases[i].colour << ": " << +got.red << ","
                                     << +got.green << "," << +got.blue;
    }
}

// Bit 7 blinks: its phase with the foreground shown by default, hidden with --blink-off; the
// background stays at bits 4-6 either way.
TEST_F(PngOfScreen, BlinkingCellsShowOrHideTheirForeground) {
    const struct {
        std::uint8_t attr;
        bool blink_off;
        int foreground;
        int background;
    } cases[] = {
        {0x8E, false, 14, 0}, {0x8E, true, 0, 0},  {0xC1, false, 1, 4},
        {0xC1, true, 4, 4},   {0x4E, true, 14, 4}, {0xFF, false, 15, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attr) + (c.blink_off ? " blink off" : ""));
        ScreenBytes screen{};
        for (std::size_t cell = 0; cell < 2000; ++cell) {
            screen[2 * cell] = 'A';
            screen[2 * cell + 1] = c.attr;
        }
        const std::optional<Decoded> picture =
            draw(screen, c.blink_off ? std::vector<std::string>{"--blink-off"}
                                     : std::vector<std::string>{});
        ASSERT_TRUE(picture.has_value());
        expect_cell(*picture, 1234, pc_palette[static_cast<std::size_t>(c.foreground)],
                    pc_palette[static_cast<std::size_t>(c.background)], system_font().glyphs['A'],
                    false, 8);
    }
}

// 9-pixel columns: the ninth repeats the eighth for C0h-DFh only, so lines and blocks join.
TEST_F(PngOfScreen, NineColumnsExtendOnlyTheLineDrawingCharacters) {
    const ScreenBytes screen = varied_screen();
    const std::optional<Decoded> picture = draw(screen, {"--nine"});
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 720);
    for (int cell = 0; cell < 2000; ++cell) {
        const std::uint8_t ch = screen[2 * static_cast<std::size_t>(cell)];
        const std::uint8_t attr = screen[2 * static_cast<std::size_t>(cell) + 1];
        expect_cell(*picture, cell, pc_palette[attr & 0x0F], pc_palette[attr >> 4],
                    system_font().glyphs[ch], ch >= 0xC0 && ch <= 0xDF, 9);
    }
    // The rule's edges, where the glyph's last column is set (so the ninth shows the rule).
    const struct {
        std::uint8_t ch;
        bool extended;
    } edges[] = {{0xBF, false}, {0xC0, true},  {0xC4, true}, {0xDB, true},
                 {0xDF, true},  {0xB0, false}, {0xE0, false}};
    for (const auto& edge : edges) {
        const Glyph& glyph = system_font().glyphs[edge.ch];
        int row = 0;
        while (row < font_height && (glyph[static_cast<std::size_t>(row)] & 1) == 0) ++row;
        if (row == font_height) continue; // nothing in its eighth column to repeat
        ScreenBytes one{};
        one[0] = edge.ch;
        one[1] = 0x1E;
        const std::optional<Decoded> drawn = draw(one, {"--nine"});
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(drawn->at(8, row), edge.extended ? pc_palette[14] : pc_palette[1])
            << std::hex << +edge.ch;
    }
}

TEST_F(PngOfScreen, ArtIsDrawnAsMakeWouldAndItsCutIsReported) {
    std::string art = "\x1b[1;33;44mTitle\x1b[0m\r\n";
    for (int line = 2; line <= 27; ++line) art += "\x1b[32mline " + std::to_string(line) + "\r\n";
    dir.write("art.ans", art);
    const test::RunResult made = peltitle({"make", "art.ans", "art.bsv"}, dir);
    ASSERT_EQ(made.status, 0);
    const test::RunResult from_art = peltitle({"png", "art.ans", "art.png"}, dir);
    EXPECT_EQ(from_art.status, 0);
    EXPECT_NE(from_art.output.find("art.ans: line 26 is cut"), std::string::npos)
        << from_art.output;
    const test::RunResult from_image = peltitle({"png", "art.bsv", "image.png"}, dir);
    EXPECT_EQ(from_image.status, 0);
    EXPECT_EQ(from_image.output, "");
    const std::optional<Decoded> a = decode(dir / "art.png");
    const std::optional<Decoded> b = decode(dir / "image.png");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->pixels == b->pixels);
}

// The README's picture of the example title is what peltitle draws of it today
// (scripts/title-png draws it again).
TEST_F(PngOfScreen, TheReadmePictureIsTheExampleTitleAsDrawnNow) {
    const fs::path source = PELRIN_SOURCE_DIR;
    const test::RunResult run =
        peltitle({"png", (source / "examples/host/title.ans").string(), "title.png"}, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::optional<Decoded> drawn = decode(dir / "title.png");
    const std::optional<Decoded> shown = decode(source / "examples/title.png");
    ASSERT_TRUE(drawn && shown);
    EXPECT_TRUE(drawn->pixels == shown->pixels) << "run scripts/title-png";
}

// The dense screen of the byte benchmarks (runs of 1 to 8 cells, every glyph) well within the
// time a sysop waits for nothing.
TEST_F(PngOfScreen, DrawsADenseScreenQuickly) {
    const ScreenBytes screen = varied_screen();
    const auto start = std::chrono::steady_clock::now();
    const Picture picture = draw_picture(screen, system_font(), {});
    ASSERT_EQ(write_png((dir / "dense.png").string(), picture), "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(200)); // a loaded machine; bench/run asks 20 ms
}

// ---- failures ----------------------------------------------------------------------------

TEST(PngFailures, EachNamesTheFileAndTheReason) {
    ScratchDir dir;
    dir.write("title.bsv", image_file(varied_screen()));
    dir.write("bad.bsv", "\xfd\x00\xb8");
    dir.write("text.psf", "not a font at all");
    std::string wide_psf2 = "\x72\xb5\x4a\x86"s;
    for (const std::uint32_t field : {0u, 32u, 0u, 256u, 32u, 16u, 9u})
        for (int shift = 0; shift < 32; shift += 8)
            wide_psf2 += static_cast<char>((field >> shift) & 0xFF);
    wide_psf2 += std::string(256 * 32, '\0');
    dir.write("wide.psf", wide_psf2);
    const struct {
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {{"png", "gone.bsv", "out.png"}, "peltitle: gone.bsv: No such file or directory\n"},
        {{"png", "bad.bsv", "out.png"}, "peltitle: bad.bsv: "},
        {{"png", "--font", "gone.psf", "title.bsv", "out.png"},
         "peltitle: gone.psf: No such file or directory\n"},
        {{"png", "--font=text.psf", "title.bsv", "out.png"},
         "peltitle: text.psf: not a console font (PSF)\n"},
        {{"png", "--font", "wide.psf", "title.bsv", "out.png"},
         "peltitle: wide.psf: not an 8 x 16 font (9 x 16)\n"},
        {{"png", "--font", "/dev/zero", "title.bsv", "out.png"},
         "peltitle: /dev/zero: too large for a console font\n"},
        {{"png", "title.bsv", "no/such/dir/out.png"}, "peltitle: no/such/dir/out.png: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
        const test::RunResult run = peltitle(c.arguments, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output.substr(0, std::strlen(c.line)), c.line) << run.output;
        EXPECT_FALSE(dir.exists("out.png"));
    }
}

// A write that fails removes the part it wrote, but never what a name it did not make stands
// for (as root, removing /dev/full through its own name would take the device away).
TEST(PngFailures, AFailedWriteRemovesOnlyItsOwnFile) {
    ScratchDir dir;
    dir.write("title.bsv", image_file(varied_screen()));
    dir.write("art.ans", "text");
    fs::create_symlink("/dev/full", dir / "full.png");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"png", "title.bsv", "full.png"},
          {"make", "art.ans", "full.png"}}) {
        const test::RunResult run = peltitle(arguments, dir);
        EXPECT_EQ(run.status, 1) << arguments[0];
        EXPECT_EQ(run.output, "peltitle: full.png: No space left on device\n");
        EXPECT_TRUE(fs::is_symlink(dir / "full.png")) << arguments[0];
    }
    // Gone before the scratch directory's clean-up, which would follow it to the device.
    fs::remove(dir / "full.png");
    test::RunOptions limited;
    limited.file_size_limit = 1000;
    const test::RunResult run = peltitle({"png", "title.bsv", "cut.png"}, dir, limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "peltitle: cut.png: File too large\n");
    EXPECT_FALSE(dir.exists("cut.png"));
}

TEST(PngFailures, OptionsBelongToPngAlone) {
    ScratchDir dir;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"make", "--nine", "a.ans", "a.bsv"},
          {"ans", "--font", "x.psf", "a.bsv"},
          {"png", "a.bsv", "--font"},
          {"png", "--blink-off", "a.bsv"}}) {
        const test::RunResult run = peltitle(arguments, dir);
        EXPECT_EQ(run.status, 2) << arguments[1];
    }
}

// Without console-data's font the line says which package brings it (strace makes the font's
// open fail as on a host without the package: the last part of its path, opened from its
// folder).
TEST(PngFailures, AMissingPcFontNamesItsPackage) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (Debian strace)";
    ScratchDir dir;
    dir.write("title.bsv", image_file(varied_screen()));
    test::RunOptions options;
    options.directory = dir.path();
    const test::RunResult run = run_program({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null",
                                             "-P", fs::path(default_font_path).filename().string(),
                                             "-e", "inject=openat,openat2:error=ENOENT",
                                             PELTITLE_PATH, "png", "title.bsv", "out.png"},
                                            options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, std::string("peltitle: ") + default_font_path +
                              ": No such file or directory (the PC font: install the Debian "
                              "package console-data, or give a font with --font FILE.psf)\n");
    EXPECT_FALSE(dir.exists("out.png"));
}

// ---- the console font reader -------------------------------------------------------------

// A glyph that tells its number apart from every other.
Glyph numbered_glyph(int number) {
    Glyph glyph{};
    glyph[0] = static_cast<std::uint8_t>(number);
    glyph[1] = static_cast<std::uint8_t>(number >> 8);
    glyph[15] = 0x81;
    return glyph;
}

void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::vector<char32_t> cp437_points() {
    // The code points of CP437 as the system's table has them, through the glyph text.
    std::vector<char32_t> points;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string& glyph = platform::cp437_glyph(static_cast<std::uint8_t>(byte));
        const auto* text = reinterpret_cast<const std::uint8_t*>(glyph.data());
        char32_t point = text[0];
        if (text[0] >= 0xE0)
            point = static_cast<char32_t>((text[0] & 0x0F) << 12 | (text[1] & 0x3F) << 6 |
                                          (text[2] & 0x3F));
        else if (text[0] >= 0xC0)
            point = static_cast<char32_t>((text[0] & 0x1F) << 6 | (text[1] & 0x3F));
        points.push_back(point);
    }
    return points;
}

// Glyph g stands for CP437 byte (g * 7 + 3) mod 256, so that the order of the font is not the
// order of CP437; a sequence entry and an extra code point go with some glyphs.
std::string shuffled_font(bool psf2) {
    const std::vector<char32_t> points = cp437_points();
    std::string glyphs;
    std::string table;
    for (int g = 0; g < 256; ++g) {
        const Glyph glyph = numbered_glyph(g);
        glyphs.append(reinterpret_cast<const char*>(glyph.data()), glyph.size());
        const char32_t point = points[static_cast<std::size_t>((g * 7 + 3) % 256)];
        if (psf2) {
            append_utf8(table, point);
            if (g % 5 == 0) table += "\xfe\x41\xcc\x81"s; // A + combining acute: a sequence
            table += '\xff';
        } else {
            for (const char32_t value :
                 {point, g % 5 == 0 ? U'\xfffe' : U'\xffff', U'A', U'\x0301', U'\xffff'}) {
                table += static_cast<char>(value & 0xFF);
                table += static_cast<char>(value >> 8);
                if (value == 0xFFFF) break;
            }
        }
    }
    if (!psf2) return "\x36\x04\x02\x10"s + glyphs + table;
    std::string header = "\x72\xb5\x4a\x86"s;
    for (const std::uint32_t field : {0u, 32u, 1u, 256u, 16u, 16u, 8u})
        for (int shift = 0; shift < 32; shift += 8)
            header += static_cast<char>((field >> shift) & 0xFF);
    return header + glyphs + table;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PsfReader, FindsEachByteThroughTheUnicodeTable) {
    for (const bool psf2 : {false, true}) {
        SCOPED_TRACE(psf2 ? "PSF 2" : "PSF 1");
        const std::string file = shuffled_font(psf2);
        const ParsedFont parsed = parse_psf(bytes_of(file));
        ASSERT_TRUE(parsed.font.has_value()) << parsed.error;
        for (int g = 0; g < 256; ++g) {
            const int byte = (g * 7 + 3) % 256;
            if (byte == 0) continue; // 00h's point is the blank's: see below
            EXPECT_EQ(parsed.font->glyphs[static_cast<std::size_t>(byte)], numbered_glyph(g))
                << "byte " << byte;
        }
    }
}

TEST(PsfReader, RefusesWhatIsNoUsableFont) {
    std::string no_smiley = shuffled_font(false);
    // Glyph 0's table entry (the byte 03h, a heart) becomes U+E000, which no CP437 byte is.
    const std::size_t table = 4 + 256 * 16;
    no_smiley[table] = '\x00';
    no_smiley[table + 1] = '\xe0';
    const std::string plain = "\x36\x04\x00\x10"s + std::string(256 * 16, '\x01');
    const struct {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"empty", "", "not a console font (PSF)"},
        {"cut short", "\x36\x04\x02\x10"s + std::string(100, '\0'), "the font is cut short"},
        {"8 x 14", "\x36\x04\x00\x0e"s + std::string(256 * 14, '\0'),
         "not an 8 x 16 font (8 x 14)"},
        {"a byte without a glyph", no_smiley, "the font has no glyph for CP437 byte 03h (\u2665)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFont parsed = parse_psf(bytes_of(c.file));
        EXPECT_FALSE(parsed.font.has_value());
        EXPECT_EQ(parsed.error, c.error);
    }
    // Without a table the glyphs stand in CP437 order.
    const ParsedFont ordered = parse_psf(bytes_of(plain));
    ASSERT_TRUE(ordered.font.has_value()) << ordered.error;
    EXPECT_EQ(ordered.font->glyphs[0xC4][3], 0x01);
}

} // namespace
} // namespace pelrin
