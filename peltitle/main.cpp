// peltitle: makes, shows and exports pelcfg's title screen images.
//
//   peltitle make ART.ans OUT.bsv   draw ANSI art on an 80 x 25 screen, save it as a block image
//   peltitle show FILE.bsv          show a block image on the terminal as pelcfg does; any key
//   peltitle ans FILE.bsv           write a block image as ANSI art on standard output
//   peltitle png [--nine] [--blink-off] [--font FONT] FILE.bsv|ART.ans OUT.png
//                                   draw the screen as the PC shows it, as a PNG picture
//
// Errors go to standard error as "peltitle: FILE: reason"; a wrong command line gives the
// usage. The statuses it ends with are common/exit_status.h's, as peltitle/options.cpp says.
#include "common/arguments.h"
#include "common/block_image.h"
#include "common/exit_status.h"
#include "common/runtime.h"
#include "peltitle/ansi.h"
#include "peltitle/export.h"
#include "peltitle/options.h"
#include "peltitle/pc_font.h"
#include "peltitle/picture.h"
#include "peltitle/png_file.h"
#include "platform/console/keyboard.h"
#include "platform/console/monitor.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/trust/named_stream.h"
#include "platform/trust/trust.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pelrin;

constexpr int status_failed = exit_status::title_failed;
constexpr int status_interrupted = exit_status::interrupted;

void print(std::FILE* stream, std::string_view text) { platform::write_text(stream, text); }

// A line on standard error, escaped: a name in it may be another user's, made to send root's
// terminal its commands.
void warn(std::string_view line) { print(stderr, escaped_line(line) + "\n"); }

int fail(std::string_view name, std::string_view reason) {
    warn("peltitle: " + std::string(name) + ": " + std::string(reason));
    return status_failed;
}

// ---- files ---------------------------------------------------------------------------------

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    std::string error; // empty when read
    // Still open once read, so that no output is written over it (see write_file).
    platform::NamedStream source;

    FileBytes() = default;
    FileBytes(FileBytes&&) = default;
    FileBytes& operator=(FileBytes&&) = default;
    ~FileBytes() {
        if (source.file != nullptr) platform::close_named_stream(source, true);
    }
};

// What peltitle reads at most: a title image, or ANSI art of a screen with its colours and
// SAUCE record many times over (a device or a pipe without end is not read until memory runs
// out).
constexpr std::size_t largest_art = std::size_t{1} << 20;

std::string too_large(std::size_t limit) {
    if (limit == largest_block_file)
        return "larger than the " + std::to_string(limit) +
               " bytes a title image can be; it is not read";
    return "larger than the " + std::to_string(limit) +
           " bytes (1 MiB) of ANSI art peltitle reads; it is not read";
}

// At most `limit` bytes: one more is a refusal.
FileBytes read_file(const std::string& name, std::size_t limit) {
    FileBytes result;
    result.source = platform::open_named_stream(name, "rb");
    std::FILE* file = result.source.file;
    if (file == nullptr) {
        result.error = result.source.error;
        return result;
    }
    std::uint8_t chunk[65536];
    std::size_t count = 0;
    while (result.bytes.size() <= limit && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        result.bytes.insert(result.bytes.end(), chunk, chunk + count);
    if (std::ferror(file))
        result.error = std::strerror(errno);
    else if (result.bytes.size() > limit)
        result.error = too_large(limit);
    return result;
}

// Written whole or not at all: a failed write removes what it left, but only from a file of
// its own, never a device (/dev/full) or what a link names. Never over `source`.
std::string write_file(const std::string& name, const std::string& bytes,
                       const platform::NamedStream* source) {
    platform::NamedStream opened = platform::open_named_stream(name, "wb", source);
    std::FILE* file = opened.file;
    if (file == nullptr) return opened.error;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    const bool flushed = written && std::fflush(file) == 0;
    if (written && !flushed) error = errno;
    const bool closed = platform::close_named_stream(opened, flushed);
    if (flushed && closed) return {};
    if (flushed) error = errno;
    return std::strerror(error);
}

struct LoadedImage {
    std::optional<BlockImage> image;
    std::string error;
};

LoadedImage load_image(const std::string& name) {
    const FileBytes file = read_file(name, largest_block_file);
    if (!file.error.empty()) return {std::nullopt, file.error};
    ParsedImage parsed = parse_block_image(file.bytes);
    if (!parsed.error.empty()) return {std::nullopt, parsed.error};
    return {std::move(parsed.image), {}};
}

// ---- make ----------------------------------------------------------------------------------

// Each kind of skipped sequence once, where it first stands and how often it came, then the
// total. A file of nothing but odd sequences lists only its first kinds.
void report_skipped(const std::string& art_name, const AnsiScreen& drawn) {
    constexpr std::size_t listed = 20;
    const std::string prefix = "peltitle: " + art_name + ": ";
    for (std::size_t i = 0; i < drawn.skipped.size() && i < listed; ++i) {
        const SkippedKind& kind = drawn.skipped[i];
        std::string line =
            prefix + "byte " + std::to_string(kind.offset) + ": skipped " + kind.what;
        if (kind.count > 1) line += ", and " + std::to_string(kind.count - 1) + " more like it";
        warn(line);
    }
    if (drawn.skipped.size() > listed)
        warn(prefix + std::to_string(drawn.skipped.size() - listed) +
             " more kinds skipped, not listed");
    if (drawn.unsupported > 0)
        warn(prefix + std::to_string(drawn.unsupported) +
             (drawn.unsupported == 1 ? " unsupported sequence" : " unsupported sequences") +
             " skipped");
}

// The screen has 25 lines: what the art drew below them is lost, and said so once.
void report_cut(const std::string& art_name, const CutText& cut) {
    if (cut.art_line == 0) return;
    warn("peltitle: " + art_name + ": line " + std::to_string(cut.art_line) +
         " is cut: it falls on screen line " + std::to_string(cut.screen_line) +
         ", below the 25 the screen has; it and what follows are left out");
}

AnsiScreen read_art(const std::string& art_name, const std::vector<std::uint8_t>& bytes) {
    AnsiScreen drawn = read_ansi(bytes);
    report_skipped(art_name, drawn);
    report_cut(art_name, drawn.cut);
    return drawn;
}

// The same name for what is read and what is written: refused before either is opened (the
// same file by another name is refused when it is opened).
bool same_name(const std::string& source, const std::string& output) {
    if (source != output) return false;
    fail(output, "is the file it is made from; it is not written over");
    return true;
}

int make(const std::string& art_name, const std::string& image_name) {
    if (same_name(art_name, image_name)) return status_failed;
    const FileBytes art = read_file(art_name, largest_art);
    if (!art.error.empty()) return fail(art_name, art.error);
    const AnsiScreen drawn = read_art(art_name, art.bytes);
    const std::string error = write_file(image_name, block_image_file(drawn.screen), &art.source);
    if (!error.empty()) return fail(image_name, error);
    return exit_status::success;
}

// ---- show ----------------------------------------------------------------------------------

// The terminal is the program's from here until the end of the scope, however it ends.
class LiveScreen {
  public:
    LiveScreen() { platform::screen_start(); }
    ~LiveScreen() { platform::screen_end(); }
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;
};

void blank_model(platform::ScreenModel& model) {
    for (int line = 1; line <= model.height(); ++line)
        for (int column = 1; column <= model.width(); ++column)
            model.set_cell(line, column, 0x20, 0x07);
}

// Until a key (or the end of a redirected standard input); false after Ctrl+Break (a signal).
bool wait_for_key() {
    for (;;) {
        if (platform::key_poll().status != platform::KeyStatus::none) return true;
        platform::Noted noted = platform::monitor_take();
        if (noted.break_key || noted.hangup) return false;
        noted = pelrin::carry_out_pause(noted);
        if (noted.break_key || noted.hangup) return false;
        platform::key_wait();
    }
}

int show(const std::string& name) {
    const LoadedImage loaded = load_image(name);
    if (!loaded.image) return fail(name, loaded.error);
    if (!platform::terminal_present()) return fail(name, "no terminal to show it on");
    platform::monitor_start();
    bool keyed = false;
    {
        const LiveScreen live;
        platform::ScreenModel& model = platform::screen();
        blank_model(model);
        // In the PC's colours where the terminal has them, and left so at the end.
        model.use_pc_palette(true);
        const int last_line = place_block(model, loaded.image->header.segment,
                                          loaded.image->header.offset, loaded.image->data);
        platform::screen_show();
        keyed = wait_for_key();
        // The shell's prompt comes below the picture, not over it.
        platform::screen_end_below(last_line);
    }
    return keyed ? exit_status::success : status_interrupted;
}

// ---- ans -----------------------------------------------------------------------------------

int export_ansi(const std::string& name) {
    const LoadedImage loaded = load_image(name);
    if (!loaded.image) return fail(name, loaded.error);
    const ScreenBytes screen = screen_of(*loaded.image);
    if (const std::optional<int> cell = first_unwritable_cell(screen)) {
        char reason[96];
        std::snprintf(reason, sizeof reason,
                      "line %d, column %d holds byte %02Xh, which ANSI art cannot show",
                      *cell / text_screen_columns + 1, *cell % text_screen_columns + 1,
                      screen[2 * static_cast<std::size_t>(*cell)]);
        return fail(name, reason);
    }
    const std::string art = write_ansi(screen);
    platform::standard_output_as_bytes();
    const bool written = std::fwrite(art.data(), 1, art.size(), stdout) == art.size();
    if (!written || std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
    return exit_status::success;
}

// ---- png ---------------------------------------------------------------------------------

struct PngOptions {
    PictureOptions picture;
    std::string font;  // empty: the VGA's font from fonts-pc
    std::string first; // the first of them on the command line; empty when none was given
};

// A block image (it starts with FDh) as it is; anything else as ANSI art, drawn as make would.
std::optional<ScreenBytes> screen_to_draw(const std::string& name, const FileBytes& file) {
    if (!file.error.empty()) {
        fail(name, file.error);
        return std::nullopt;
    }
    if (file.bytes.empty() || file.bytes.front() != block_type_marker)
        return read_art(name, file.bytes).screen;
    if (file.bytes.size() > largest_block_file) {
        fail(name, too_large(largest_block_file));
        return std::nullopt;
    }
    ParsedImage parsed = parse_block_image(file.bytes);
    if (!parsed.error.empty()) {
        fail(name, parsed.error);
        return std::nullopt;
    }
    return screen_of(parsed.image);
}

// Read once for the picture. A 9-pixel font has its ninth columns drawn already: it is for
// the 9-pixel picture only.
std::optional<PcFont> load_font(const std::string& given, bool nine) {
    const DefaultFont fallback = default_font(nine);
    const std::string name = given.empty() ? fallback.name : given;
    const FontFile file = read_font_file(name);
    if (!file.error.empty()) {
        if (given.empty())
            fail(name, file.error + " (" + fallback.missing_hint + ")");
        else
            fail(name, file.error);
        return std::nullopt;
    }
    ParsedFont parsed = parse_font(file);
    if (!parsed.font) {
        fail(name, parsed.error);
        return std::nullopt;
    }
    if (parsed.font->width == 9 && !nine) {
        fail(name, "a 9 x 16 font: it draws only 9-pixel columns (--nine)");
        return std::nullopt;
    }
    return parsed.font;
}

int png(const std::string& name, const std::string& picture_name, const PngOptions& options) {
    if (!png_available()) return fail(picture_name, write_png(picture_name, {}));
    if (same_name(name, picture_name)) return status_failed;
    const FileBytes file = read_file(name, largest_art);
    const std::optional<ScreenBytes> screen = screen_to_draw(name, file);
    if (!screen) return status_failed;
    const std::optional<PcFont> font = load_font(options.font, options.picture.nine_columns);
    if (!font) return status_failed;
    const std::string error =
        write_png(picture_name, draw_picture(*screen, *font, options.picture), &file.source);
    if (!error.empty()) return fail(picture_name, error);
    return exit_status::success;
}

// ---- the command line ----------------------------------------------------------------------

[[noreturn]] void usage_error(std::string_view unexpected = {}) {
    pelrin::usage_error(peltitle_command_line, unexpected);
}

// How many arguments follow each command; none for a word that is no command.
std::size_t arguments_of(const std::string& command) {
    if (command == "make" || command == "png") return 2;
    if (command == "show" || command == "ans") return 1;
    return 0;
}

// png's options (every option peltitle's table has), wherever they stood; the first named,
// for a command that has none.
PngOptions png_options_of(const CommandLine& line) {
    PngOptions options;
    options.picture.nine_columns = line.given("--nine") != nullptr;
    options.picture.blink_off = line.given("--blink-off") != nullptr;
    if (const GivenOption* font = line.given("--font")) options.font = font->value;
    if (!line.options.empty()) options.first = line.options.front().word;
    return options;
}

int run(const std::vector<std::string>& arguments, const PngOptions& png_options) {
    if (arguments.empty()) usage_error();
    const std::string& command = arguments.front();
    const std::size_t wanted = arguments_of(command);
    if (wanted == 0) usage_error(command);
    if (arguments.size() > wanted + 1) usage_error(arguments[wanted + 1]);
    if (arguments.size() < wanted + 1) usage_error();
    if (!png_options.first.empty() && command != "png") usage_error(png_options.first);
    if (command == "make") return make(arguments[1], arguments[2]);
    if (command == "png") return png(arguments[1], arguments[2], png_options);
    if (command == "show") return show(arguments[1]);
    return export_ansi(arguments[1]);
}

} // namespace

int main(int argc, char** argv) {
    platform::open_closed_standard_descriptors();
    const CommandLine line = read_command_line(peltitle_command_line, argc, argv);
    return run(line.operands, png_options_of(line));
}
