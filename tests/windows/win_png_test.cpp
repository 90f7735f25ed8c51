// peltitle png on Windows: the picture written through the system's imaging component holds
// every pixel the portable drawing gives, in the VGA's palette, as the Linux build's libpng
// file does; the example title is the Linux build's picture of it, pixel for pixel.
#include "peltitle/ansi.h"
#include "peltitle/pc_font.h"
#include "peltitle/picture.h"
#include "peltitle/png_file.h"
#include "tests/windows/scratch.h"
#include "tests/windows/wic_pixels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pelrin {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

// Decoded by WIC, whatever the file's depth and palette order.
std::optional<Decoded> decode(const std::wstring& name) {
    const test::WicPixels found = test::decode_wic_pixels(name.c_str());
    if (FAILED(found.result)) return std::nullopt;
    Decoded decoded{static_cast<int>(found.width), static_cast<int>(found.height), {}};
    const std::vector<BYTE>& bytes = found.bgra;
    for (std::size_t at = 0; at + 3 < bytes.size(); at += 4)
        decoded.pixels.push_back({bytes[at + 2], bytes[at + 1], bytes[at]}); // BGRA
    return decoded;
}

std::vector<std::uint8_t> file_bytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

PcFont font_from(const char* name) {
    ParsedFont parsed = parse_psf(file_bytes(name));
    if (!parsed.font) throw std::runtime_error(std::string("the zip's font: ") + parsed.error);
    return *parsed.font;
}

// The fonts the zip carries, the Linux build's fonts-pc fonts as its FreeType draws them.
const PcFont& zip_font() {
    static const PcFont font = font_from(PELRIN_ZIP_FONT);
    return font;
}
const PcFont& zip_nine_font() {
    static const PcFont font = font_from(PELRIN_ZIP_NINE_FONT);
    return font;
}

// Every byte in random attributes whose two colours differ, blinking ones among them, as the
// Linux build's tests draw it.
ScreenBytes dense_screen() {
    std::mt19937 generator(24);
    ScreenBytes screen{};
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        std::uint8_t attr = 0;
        do attr = static_cast<std::uint8_t>(generator() & 0xFF);
        while ((attr & 0x0F) == ((attr >> 4) & 0x07));
        screen[2 * cell] = static_cast<std::uint8_t>(cell % 256);
        screen[2 * cell + 1] = attr;
    }
    return screen;
}

class WindowsPng : public test::InWindowsScratch {};

TEST_F(WindowsPng, EveryPixelIsTheDrawnColour) {
    const struct {
        const char* name;
        PictureOptions options;
        const PcFont& font;
    } cases[] = {{"eight columns", {}, zip_font()},
                 {"nine columns", {.nine_columns = true}, zip_nine_font()},
                 {"blink off", {.blink_off = true}, zip_font()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = draw_picture(dense_screen(), c.font, c.options);
        ASSERT_EQ(write_png("dense.png", picture), "");
        const std::optional<Decoded> decoded = decode(L"dense.png");
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->width, picture.width);
        ASSERT_EQ(decoded->height, picture.height);
        std::size_t differing = 0;
        for (std::size_t at = 0; at < picture.pixels.size(); ++at)
            if (decoded->pixels[at] != pc_palette[picture.pixels[at]]) ++differing;
        EXPECT_EQ(differing, 0u);
    }
}

// examples/title.png is the Linux build's picture of the example title (the README's).
TEST_F(WindowsPng, TheExampleTitleIsTheLinuxBuildsPicture) {
    const std::string source = PELRIN_SOURCE_DIR;
    const AnsiScreen art = read_ansi(file_bytes(source + "/examples/host/title.ans"));
    ASSERT_EQ(write_png("title.png", draw_picture(art.screen, zip_font(), {})), "");
    const std::optional<Decoded> windows = decode(L"title.png");
    const std::wstring linux_name(source.begin(), source.end()); // the checkout's path: ASCII
    const std::optional<Decoded> linux_picture = decode(linux_name + L"/examples/title.png");
    ASSERT_TRUE(windows.has_value() && linux_picture.has_value());
    ASSERT_EQ(windows->width, linux_picture->width);
    ASSERT_EQ(windows->height, linux_picture->height);
    std::size_t differing = 0;
    for (std::size_t at = 0; at < windows->pixels.size(); ++at)
        if (windows->pixels[at] != linux_picture->pixels[at]) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST_F(WindowsPng, AFontFileStillCompressedIsNamedSo) {
    write_file("font.psf.gz", std::string("\x1F\x8B\x08\x00", 4));
    EXPECT_NE(read_font_file("font.psf.gz").error.find("gzip-compressed"), std::string::npos);
}

} // namespace
} // namespace pelrin
