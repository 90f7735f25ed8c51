// peltitle png: the written picture decoded again with libpng and held against the screen it
// was drawn from, cell by cell (only the cell's two colours, the font's glyph as the mask), the
// glyphs against the VGA ROM's, the blink and nine-column rules as tables, the console font
// reader on fonts made here, the fonts the Windows zip carries, the verb's failures, and, as
// root, fonts that others could have chosen.
#include "common/block_image.h"
#include "peltitle/pc_font.h"
#include "peltitle/picture.h"
#include "peltitle/png_file.h"
#include "platform/console/cp437.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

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

PcFont font_of(const std::string& name) {
    const FontFile file = read_font_file(name);
    if (!file.error.empty()) throw std::runtime_error(name + ": " + file.error);
    ParsedFont parsed = parse_font(file);
    if (!parsed.font) throw std::runtime_error(name + ": " + parsed.error);
    return *parsed.font;
}

// The fonts peltitle draws with when none is given (fonts-pc's VGA 8 x 16 and 9 x 16).
const PcFont& system_font() {
    static const PcFont font = font_of(default_font(false).name);
    return font;
}
const PcFont& nine_font() {
    static const PcFont font = font_of(default_font(true).name);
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
// bit and the background elsewhere.
void expect_cell(const Decoded& picture, int cell, Rgb foreground, Rgb background,
                 const Glyph& glyph, int width) {
    const int x0 = (cell % 80) * width;
    const int y0 = (cell / 80) * font_height;
    for (int row = 0; row < font_height; ++row) {
        for (int column = 0; column < width; ++column) {
            const bool set = (glyph[static_cast<std::size_t>(row)] & (0x8000 >> column)) != 0;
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
                    system_font().glyphs[ch], 8);
    }
}

// A few glyphs as the VGA's ROM holds them, each row's pixels as the low 8 bits (9 with
// --nine), the leftmost the highest: a wrong font or a wrong way from a byte to the font's
// glyph draws other pixels. In 9-pixel columns the ROM has its own forms of some letters (M),
// and the ninth column repeats the eighth for C0h-DFh only.
TEST_F(PngOfScreen, GlyphsAreTheVgaRomsOwn) {
    using Rows = std::array<std::uint16_t, font_height>;
    const auto repeated = [](std::uint16_t first, std::uint16_t second) {
        Rows rows{};
        for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = row % 2 ? second : first;
        return rows;
    };
    const struct {
        std::uint8_t ch;
        bool nine;
        Rows rows;
    } cases[] = {
        {'A', false, {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6}},
        {'M', false, {0, 0, 0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6}},
        {'M', true, {0, 0, 0x186, 0x1CE, 0x1FE, 0x1FE, 0x1B6, 0x186, 0x186, 0x186, 0x186, 0x186}},
        {0x01, false, {0, 0, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E}},
        {0x7F, false, {0, 0, 0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xFE}},
        {0xDB, false, repeated(0xFF, 0xFF)},
        {0xDB, true, repeated(0x1FF, 0x1FF)},
        {0xB0, false, repeated(0x11, 0x44)},
        {0xB0, true, repeated(0x22, 0x88)},
        {0xB3, true, repeated(0x30, 0x30)},
        {0xC4, true, {0, 0, 0, 0, 0, 0, 0, 0x1FF}},
        {0xDA, true, {0, 0, 0, 0, 0, 0, 0, 0x3F, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}},
        {0x00, false, {}},
        {0xFF, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::cp437_glyph(c.ch) + (c.nine ? " in 9 columns" : ""));
        ScreenBytes screen{};
        screen[0] = c.ch;
        screen[1] = 0x1E;
        const std::optional<Decoded> picture =
            draw(screen, c.nine ? std::vector<std::string>{"--nine"} : std::vector<std::string>{});
        ASSERT_TRUE(picture.has_value());
        const int width = c.nine ? 9 : 8;
        Glyph glyph{};
        for (std::size_t row = 0; row < glyph.size(); ++row)
            glyph[row] = static_cast<std::uint16_t>(c.rows[row] << (16 - width));
        expect_cell(*picture, 0, pc_palette[14], pc_palette[1], glyph, width);
    }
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
                    8);
    }
}

// 9-pixel columns are drawn with the VGA's 9 x 16 font; the ninth column repeats the eighth
// for C0h-DFh only, so lines and blocks join.
TEST_F(PngOfScreen, NineColumnsExtendOnlyTheLineDrawingCharacters) {
    const ScreenBytes screen = varied_screen();
    const std::optional<Decoded> picture = draw(screen, {"--nine"});
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 720);
    for (int cell = 0; cell < 2000; ++cell) {
        const std::uint8_t ch = screen[2 * static_cast<std::size_t>(cell)];
        const std::uint8_t attr = screen[2 * static_cast<std::size_t>(cell) + 1];
        expect_cell(*picture, cell, pc_palette[attr & 0x0F], pc_palette[attr >> 4],
                    nine_font().glyphs[ch], 9);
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
        while (row < font_height && (glyph[static_cast<std::size_t>(row)] & 0x0100) == 0) ++row;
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

// An 8-pixel font given for 9-pixel columns is widened as the VGA widens its 8-pixel font.
TEST_F(PngOfScreen, AnEightPixelFontInNineColumnsRepeatsTheEighthForLinesOnly) {
    const std::vector<std::uint8_t> font = psf2_bytes(system_font());
    dir.write("eight.psf", std::string(font.begin(), font.end()));
    const ScreenBytes screen = varied_screen();
    const std::optional<Decoded> picture = draw(screen, {"--nine", "--font", "eight.psf"});
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 720);
    for (int cell = 0; cell < 2000; ++cell) {
        const std::uint8_t ch = screen[2 * static_cast<std::size_t>(cell)];
        const std::uint8_t attr = screen[2 * static_cast<std::size_t>(cell) + 1];
        Glyph widened = system_font().glyphs[ch];
        for (std::uint16_t& bits : widened)
            if (ch >= 0xC0 && ch <= 0xDF && (bits & 0x0100) != 0) bits |= 0x0080;
        expect_cell(*picture, cell, pc_palette[attr & 0x0F], pc_palette[attr >> 4], widened, 9);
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
    for (const std::uint32_t field : {0u, 32u, 0u, 256u, 32u, 16u, 10u})
        for (int shift = 0; shift < 32; shift += 8)
            wide_psf2 += static_cast<char>((field >> shift) & 0xFF);
    wide_psf2 += std::string(256 * 32, '\0');
    dir.write("wide.psf", wide_psf2);
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"png", "gone.bsv", "out.png"}, "peltitle: gone.bsv: No such file or directory\n"},
        {{"png", "bad.bsv", "out.png"}, "peltitle: bad.bsv: "},
        {{"png", "--font", "gone.psf", "title.bsv", "out.png"},
         "peltitle: gone.psf: No such file or directory\n"},
        {{"png", "--font=text.psf", "title.bsv", "out.png"},
         "peltitle: text.psf: not a font (neither a console font, PSF, nor one FreeType reads)\n"},
        {{"png", "--font", "wide.psf", "title.bsv", "out.png"},
         "peltitle: wide.psf: not an 8 x 16 or 9 x 16 font (10 x 16)\n"},
        {{"png", "--font", "/usr/share/fonts/pc/Px_IBM_EGA8.ttf", "title.bsv", "out.png"},
         "peltitle: /usr/share/fonts/pc/Px_IBM_EGA8.ttf: not an 8 x 16 or 9 x 16 font at 16 "
         "pixels (8 x 14)\n"},
        {{"png", "--font", default_font(true).name, "title.bsv", "out.png"},
         "peltitle: " + default_font(true).name +
             ": a 9 x 16 font: it draws only 9-pixel columns (--nine)\n"},
        {{"png", "--font", "/dev/zero", "title.bsv", "out.png"},
         "peltitle: /dev/zero: too large for a font\n"},
        {{"png", "title.bsv", "no/such/dir/out.png"}, "peltitle: no/such/dir/out.png: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
        const test::RunResult run = peltitle(c.arguments, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output.substr(0, c.line.size()), c.line) << run.output;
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

// Without fonts-pc's fonts the line says which package brings them (strace makes the font's
// open fail as on a host without the package: the last part of its path, opened from its
// folder).
TEST(PngFailures, AMissingPcFontNamesItsPackage) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (Debian strace)";
    ScratchDir dir;
    dir.write("title.bsv", image_file(varied_screen()));
    test::RunOptions options;
    options.directory = dir.path();
    for (const bool nine : {false, true}) {
        const std::string font = default_font(nine).name;
        EXPECT_EQ(font, nine ? "/usr/share/fonts/pc/Px_IBM_VGA9.ttf"
                             : "/usr/share/fonts/pc/Px_IBM_VGA8.ttf");
        std::vector<std::string> argv{"/usr/bin/strace",
                                      "-f",
                                      "-qq",
                                      "-o",
                                      "/dev/null",
                                      "-P",
                                      fs::path(font).filename().string(),
                                      "-e",
                                      "inject=openat,openat2:error=ENOENT",
                                      PELTITLE_PATH,
                                      "png"};
        if (nine) argv.push_back("--nine");
        argv.insert(argv.end(), {"title.bsv", "out.png"});
        const test::RunResult run = run_program(argv, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "peltitle: " + font +
                                  ": No such file or directory (the PC font: install the Debian "
                                  "package fonts-pc, or give a font with --font FONT)\n");
        EXPECT_FALSE(dir.exists("out.png"));
    }
}

// ---- fonts that others could have chosen -------------------------------------------------

// Run as root in a door its user (nobody) owns, peltitle gives FreeType and zlib only bytes
// that root alone could have chosen: another user's font, or one others may write, is read by
// peltitle's own console font reader or not at all; its owner is the opened file's, never a
// link's on the way to it nor a name's a moment before. Run as nobody, nobody's own fonts and
// root's are FreeType's too. A preload (support/freetype_probe.cpp) notes each font given to
// FreeType, so that a refusal after FreeType had read the bytes would not pass.
class OthersFontsAsRoot : public ::testing::Test {
  protected:
    static constexpr uid_t nobody = test::unprivileged_user;
    inline static const std::string probe_name = fs::path(FREETYPE_PROBE_PATH).filename();

    void SetUp() override {
        PELRIN_SKIP_UNLESS_ROOT();
        PELRIN_SKIP_UNLESS_OTHERS_REACH(door.path().parent_path());
        door.write("title.bsv", image_file(varied_screen()));
        const std::vector<std::uint8_t> psf = psf2_bytes(system_font());
        door.write("nobodys.psf", std::string(psf.begin(), psf.end()));
        for (const char* name : {"nobodys.psf.gz", "roots.psf.gz"}) write_gzip(name, psf);
        for (const char* name :
             {"nobodys.ttf", "roots.ttf", "writable.ttf", "uid1234s.ttf", "anyones.ttf"})
            fs::copy_file(default_font(false).name, door / name);
        door.write("nobodys.txt", "not a font at all");
        for (const char* name : {"nobodys.psf", "nobodys.psf.gz", "nobodys.ttf", "nobodys.txt"})
            give(name, nobody, 0644);
        give("title.bsv", 0, 0644); // root's title, which the door's owner reads (any umask)
        give("roots.psf.gz", 0, 0644);
        give("roots.ttf", 0, 0644);
        give("writable.ttf", 0, 0666);
        give("uid1234s.ttf", 1234, 0644);
        give("anyones.ttf", nobody, 0646);
        give(".", nobody, 0755);
        // Root's own link, in root's own directory, to nobody's font.
        fs::create_symlink(door / "nobodys.ttf", roots / "link.ttf");
        // The probe's notes, which nobody's runs write too; and the probe itself, which nobody's
        // runs must reach where a checkout inside a private directory cannot be entered.
        ASSERT_EQ(chmod(roots.path().c_str(), 0755), 0);
        fs::copy_file(FREETYPE_PROBE_PATH, roots / probe_name);
        ASSERT_EQ(chmod((roots / probe_name).c_str(), 0755), 0);
        roots.write("freetype.log", "");
        ASSERT_EQ(chmod((roots / "freetype.log").c_str(), 0666), 0);
        reference = drawn(peltitle({"png", "title.bsv", "reference.png"}, door), "reference.png");
    }

    void write_gzip(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const gzFile file = gzopen((door / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        ASSERT_EQ(gzclose(file), Z_OK);
    }
    void give(const std::string& name, uid_t user, mode_t mode) const {
        ASSERT_EQ(chown((door / name).c_str(), user, user), 0) << name;
        ASSERT_EQ(chmod((door / name).c_str(), mode), 0) << name;
    }
    // The picture of title.bsv in `font`, by root or as nobody, with FreeType's faces noted
    // (the preload named by its file name, found through LD_LIBRARY_PATH: ld.so cuts
    // LD_PRELOAD at spaces).
    test::RunResult with_font(const std::string& font, bool as_nobody) const {
        roots.write("freetype.log", "");
        const char* search = std::getenv("LD_LIBRARY_PATH");
        test::RunOptions options;
        options.directory = door.path();
        options.set_environment = {
            {"LD_PRELOAD", probe_name},
            {"LD_LIBRARY_PATH",
             roots.path().string() + (search != nullptr ? ":" + std::string(search) : "")},
            {"PELRIN_FREETYPE_LOG", (roots / "freetype.log").string()}};
        std::vector<std::string> argv = as_nobody ? test::as_unprivileged_user(PELTITLE_PATH)
                                                  : std::vector<std::string>{PELTITLE_PATH};
        argv.insert(argv.end(), {"png", "--font", font, "title.bsv", "out.png"});
        return run_program(argv, options);
    }
    // Whether the last run gave FreeType a font to read.
    bool freetype_given() const { return !roots.read("freetype.log").value_or("").empty(); }
    // The sizes of the fonts the runs since the last with_font gave FreeType.
    std::vector<std::uintmax_t> freetype_sizes() const {
        std::vector<std::uintmax_t> sizes;
        std::istringstream lines(roots.read("freetype.log").value_or(""));
        for (std::uintmax_t size = 0; lines >> size;) sizes.push_back(size);
        return sizes;
    }
    // The picture a run wrote, taken away for the next.
    std::optional<Decoded> drawn(const test::RunResult& run, const std::string& name = "out.png") {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        std::optional<Decoded> decoded = decode(door / name);
        fs::remove(door / name);
        return decoded;
    }

    ScratchDir door;
    ScratchDir roots;
    std::optional<Decoded> reference; // title.bsv in fonts-pc's VGA font
};

// A user and a group as the host's databases name them ("uid 1234" for a user they lack).
std::string user_called(uid_t user) {
    const passwd* entry = getpwuid(user);
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(user);
}
std::string group_called(gid_t group) {
    const ::group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

TEST_F(OthersFontsAsRoot, AnotherUsersFontIsReadOnlyAsAnUncompressedPsfFont) {
    const std::string psf_only = "as root only a PSF font of another user's is read; ";
    const std::string nobodys_0646 = "nobody:" + group_called(nobody) + " 0646";
    const std::string other = user_called(1234);
    const struct {
        std::string font;
        bool as_nobody;
        std::string line;      // "" when it is drawn
        bool freetype = false; // FreeType is given its bytes
    } cases[] = {
        // A valid TrueType font, refused for its owner alone: FreeType never reads it.
        {"nobodys.ttf", false,
         "nobodys.ttf: nobody's: " + psf_only + "convert it to PSF, or run peltitle as nobody"},
        {"nobodys.txt", false,
         "nobodys.txt: nobody's: " + psf_only + "convert it to PSF, or run peltitle as nobody"},
        {(roots / "link.ttf").string(), false,
         (roots / "link.ttf").string() + ": nobody's: " + psf_only +
             "convert it to PSF, or run peltitle as nobody"},
        {"nobodys.psf.gz", false,
         "nobodys.psf.gz: nobody's and gzip-compressed: as root only an uncompressed PSF font of "
         "another user's is read; unpack it, or run peltitle as nobody"},
        {"writable.ttf", false,
         "writable.ttf: root:root 0666, which others may write: as root only a PSF font that "
         "others may write is read; convert it to PSF, or let only its owner write it (chmod "
         "go-w)"},
        {"anyones.ttf", true,
         "anyones.ttf: " + nobodys_0646 +
             ", which others may write: as nobody only a PSF font that others may write is "
             "read; convert it to PSF, or let only its owner write it (chmod go-w)"},
        {"anyones.ttf", false,
         "anyones.ttf: nobody's (" + nobodys_0646 + ", which others may write too): " + psf_only +
             "convert it to PSF"},
        {"uid1234s.ttf", true,
         "uid1234s.ttf: " + other +
             "'s: as nobody only a PSF font of another user's is read; convert it to PSF, or run "
             "peltitle as " +
             other},
        {"nobodys.psf", false, ""},
        {"roots.psf.gz", false, ""},
        {"roots.ttf", false, "", true},
        {"nobodys.ttf", true, "", true},
        {"roots.ttf", true, "", true},
        {"nobodys.psf", true, ""},
    };
    ASSERT_TRUE(reference.has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font + (c.as_nobody ? " as nobody" : " as root"));
        const test::RunResult run = with_font(c.font, c.as_nobody);
        EXPECT_EQ(freetype_given(), c.freetype);
        if (c.line.empty()) {
            const std::optional<Decoded> picture = drawn(run);
            ASSERT_TRUE(picture.has_value());
            EXPECT_TRUE(picture->pixels == reference->pixels);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "peltitle: " + c.line + "\n");
        EXPECT_FALSE(door.exists("out.png"));
    }
}

// The door's user exchanges root's font with one of its own (a few bytes longer) under their
// names, again and again, while root draws with root's: FreeType is only ever given root's
// bytes, for the owner is the opened file's, whatever stood under the name a moment before.
TEST_F(OthersFontsAsRoot, AFontExchangedUnderItsNameNeverReachesFreeType) {
    const std::uintmax_t roots_size = fs::file_size(door / "roots.ttf");
    door.write("theirs.ttf", door.read("nobodys.ttf").value_or("") + std::string(64, '\0'));
    give("theirs.ttf", nobody, 0644);
    std::atomic<bool> racing{true};
    test::RunResult exchanged;
    std::thread exchanger([&] {
        std::vector<std::string> argv = test::as_unprivileged_user(EXCHANGE_PROBE_PATH);
        argv.insert(argv.end(), {"roots.ttf", "theirs.ttf", "2"});
        test::RunOptions options;
        options.directory = door.path();
        options.time_limit = std::chrono::seconds(32);
        exchanged = run_program(argv, options);
        racing = false;
    });
    int runs = 0;
    int drawn_with_roots = 0;
    int refused = 0;
    std::vector<std::uintmax_t> given;
    while (racing) {
        const test::RunResult run = with_font("roots.ttf", false);
        const std::vector<std::uintmax_t> sizes = freetype_sizes();
        given.insert(given.end(), sizes.begin(), sizes.end());
        drawn_with_roots += run.status == 0;
        refused += run.output == "peltitle: roots.ttf: nobody's: as root only a PSF font of "
                                 "another user's is read; convert it to PSF, or run peltitle as "
                                 "nobody\n";
        fs::remove(door / "out.png");
        ++runs;
    }
    exchanger.join();
    ASSERT_EQ(exchanged.status, 0) << "the names were not exchanged: " << exchanged.output;
    EXPECT_EQ(std::count_if(given.begin(), given.end(),
                            [&](std::uintmax_t size) { return size != roots_size; }),
              0)
        << "FreeType was given another's font in " << runs << " runs";
    EXPECT_GT(drawn_with_roots, 0) << "root's font was never drawn in " << runs << " runs";
    EXPECT_GT(refused, 0) << "nobody's font was never met in " << runs << " runs";
}

// ---- the console font reader -------------------------------------------------------------

// A glyph of 8 pixels that tells its number apart from every other.
Glyph numbered_glyph(int number) {
    Glyph glyph{};
    glyph[0] = static_cast<std::uint16_t>((number & 0xFF) << 8);
    glyph[1] = static_cast<std::uint16_t>(number & 0xFF00);
    glyph[15] = 0x8100;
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
        for (const std::uint16_t bits : numbered_glyph(g)) glyphs += static_cast<char>(bits >> 8);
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
         "not an 8 x 16 or 9 x 16 font (8 x 14)"},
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
    EXPECT_EQ(ordered.font->glyphs[0xC4][3], 0x0100);
}

// A 9-pixel font's rows are two bytes each, its ninth column the second's bit 7; what is
// written as PSF 2 reads back as it was, for both of the VGA's fonts.
TEST(PsfReader, ReadsNinePixelRowsAndWhatItWrites) {
    std::string nine = "\x72\xb5\x4a\x86"s;
    for (const std::uint32_t field : {0u, 32u, 0u, 256u, 32u, 16u, 9u})
        for (int shift = 0; shift < 32; shift += 8)
            nine += static_cast<char>((field >> shift) & 0xFF);
    for (int g = 0; g < 256; ++g)
        for (int row = 0; row < font_height; ++row)
            nine += row == 4 ? "\x80\xff"s : std::string(2, static_cast<char>(g));
    const ParsedFont parsed = parse_psf(bytes_of(nine));
    ASSERT_TRUE(parsed.font.has_value()) << parsed.error;
    EXPECT_EQ(parsed.font->width, 9);
    EXPECT_EQ(parsed.font->glyphs[0x41][4], 0x8080); // the leftmost and the ninth, no further
    EXPECT_EQ(parsed.font->glyphs[0x41][0], 0x4100);
    for (const PcFont* font : {&system_font(), &nine_font()}) {
        const ParsedFont again = parse_psf(psf2_bytes(*font));
        ASSERT_TRUE(again.font.has_value()) << again.error;
        EXPECT_EQ(again.font->width, font->width);
        EXPECT_TRUE(again.font->glyphs == font->glyphs) << font->width;
    }
}

// ---- the Windows zip's fonts ------------------------------------------------------------

// The build tool that makes them draws fonts-pc's fonts as peltitle does here, so that the
// Windows build draws the same glyphs.
TEST(ZipFonts, AreTheGlyphsDrawnHere) {
    ScratchDir dir;
    test::RunOptions options;
    options.directory = dir.path();
    for (const bool nine : {false, true}) {
        const std::string font = default_font(nine).name;
        SCOPED_TRACE(font);
        const test::RunResult run = run_program({PSF_FROM_FONT_PATH, font, "made.psf"}, options);
        ASSERT_EQ(run.status, 0) << run.output;
        const FontFile made = read_font_file((dir / "made.psf").string());
        ASSERT_EQ(made.error, "");
        const ParsedFont parsed = parse_psf(made.bytes);
        ASSERT_TRUE(parsed.font.has_value()) << parsed.error;
        EXPECT_EQ(parsed.font->width, nine ? 9 : 8);
        EXPECT_TRUE(parsed.font->glyphs == (nine ? nine_font() : system_font()).glyphs);
    }
    const test::RunResult refused = run_program(
        {PSF_FROM_FONT_PATH, "/usr/share/fonts/pc/Px_IBM_EGA8.ttf", "ega.psf"}, options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "psf_from_font: /usr/share/fonts/pc/Px_IBM_EGA8.ttf: not an 8 x 16 "
                              "or 9 x 16 font at 16 pixels (8 x 14)\n");
}

} // namespace
} // namespace pelrin
