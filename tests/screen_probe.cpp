// screen_probe: the live screen on its own, for the end-to-end screen tests.
//
//   screen_probe start LINE COLUMN   first plays the shell: "shell 1".. on the lines above
//                                    LINE and COLUMN-1 '>' on it, the cursor after them; then
//                                    takes the screen and writes "XY" at the output position
//   screen_probe paint               clears in yellow on blue, puts 'Z' in the last cell of
//                                    line H, writes "line 1".."line 30" (the window scrolls),
//                                    "Hello" and a blinking green "Blink" below it
//   screen_probe command [bottom]    writes "before", hands the terminal over to a stand-in
//                                    command that prints "cmd output" (on line H with
//                                    `bottom`), takes it back and writes "after"
//   screen_probe suspend             writes "kept", hands the terminal back as for a stop,
//                                    plays a shell that clears the screen and writes "shell
//                                    was here", and takes the terminal again (a redraw)
//   screen_probe keys                shows the keys typed (also before the start) as "k:..."
//
// Each then waits for a 'q' (keys reads until its own 'q'), ends the screen and exits 0.
//
// Sent directly (as the shell or a command would), besides what the live screen sends:
//   ESC [ row ; col H    CUP
//   ESC [ 2 J            erase the screen (the shell, while the probe is stopped)
#include "platform/console/posix/tty.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;

void write_text(std::string_view text) {
    for (char ch : text) platform::screen().write_char(static_cast<std::uint8_t>(ch));
}

std::string cursor_address(int line, int column) {
    return "\x1b[" + std::to_string(line) + ';' + std::to_string(column) + 'H';
}

// What the terminal showed before the program started.
void play_shell(int line, int column) {
    std::string out;
    for (int above = 1; above < line; ++above)
        out += cursor_address(above, 1) + "shell " + std::to_string(above);
    out += cursor_address(line, 1) + std::string(static_cast<std::size_t>(column - 1), '>');
    platform::terminal_write(out);
}

// Keys until a 'q'; everything read before it.
std::string read_keys() {
    std::string keys;
    while (keys.find('q') == std::string::npos) {
        if (platform::terminal_read(keys, 10s) == platform::TerminalInput::hung_up) break;
    }
    return keys;
}

void paint() {
    platform::ScreenModel& model = platform::screen();
    model.set_attribute(0x1E);
    model.clear_window();
    model.set_cell(model.height(), model.width(), 'Z', 0x4F);
    for (int line = 1; line <= 30; ++line) {
        write_text("line " + std::to_string(line));
        model.end_line();
    }
    write_text("Hello");
    model.end_line();
    model.set_attribute(0x8A);
    write_text("Blink");
}

void command(bool bottom) {
    write_text("before");
    platform::screen_hand_over();
    const std::string output = "cmd output\n";
    platform::terminal_write(bottom ? cursor_address(platform::screen().height(), 1) + output
                                    : output);
    platform::screen_take_back();
    write_text("after");
}

void suspend() {
    write_text("kept");
    platform::screen_show();
    platform::screen_suspend();
    platform::terminal_write("\x1b[2J" + cursor_address(1, 1) + "shell was here");
    platform::screen_resume();
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc > 3) play_shell(std::atoi(argv[2]), std::atoi(argv[3]));
    platform::screen_start();
    if (mode == "start")
        write_text("XY");
    else if (mode == "paint")
        paint();
    else if (mode == "command")
        command(argc > 2 && std::string_view(argv[2]) == "bottom");
    else if (mode == "suspend")
        suspend();
    else if (mode == "keys") {
        platform::screen_show();
        write_text("k:" + read_keys());
    } else
        return 2;
    platform::screen_show();
    if (mode != "keys") read_keys();
    platform::screen_end();
    return 0;
}
