// The live screen: one cell model and its renderer for the controlling terminal, the terminal
// taken at start, handed over to a command or a pause and taken back, and given back at the
// end. The sequences themselves are the renderer's (renderer.cpp); here the terminal's own
// cursor position report (DSR, ESC [ 6 n) is asked through terminal_cursor_position(), at start
// together with what the terminal's entry leaves open (terminal_ask).
#include "platform/console/screen.h"

#include "platform/console/posix/tty.h"
#include "platform/console/sequences.h"

#include "platform/console/cp437.h"
#include "platform/console/terminal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform {

// ---- The live screen ----------------------------------------------------------------------

namespace {

// A terminal that does not answer within this time is taken to have no position report.
constexpr std::chrono::milliseconds position_time_out{200};

struct LiveScreen {
    ScreenModel model;
    // The terminal's capabilities with its answers at start; the renderer's too.
    Capabilities capabilities;
    Renderer renderer;
    bool started = false; // screen_start() has run: drawing goes to the terminal
    bool held = false;    // the terminal is raw with the scroll region set
    bool ended = false;
};

LiveScreen& live() {
    static LiveScreen screen;
    return screen;
}

bool drawing() { return live().started && terminal_present(); }

std::string set_window_region(const ScreenModel& model) {
    std::string out(csi);
    out += "1;";
    append_number(out, model.height() - 1);
    out += 'r';
    return out;
}

// The output position from where the terminal's cursor stands; on line H the window first
// scrolls up one line, and the output goes on in the line above.
void take_output_position(ScreenModel& model, TerminalPosition at) {
    const int last = model.height();
    model.set_output_position(
        Position{std::min(at.line, last), std::min(at.column, model.width())});
    if (at.line < last) return;
    model.scroll_window();
    model.set_output_position(Position{last - 1, model.output_position().column});
}

// What hands the terminal back as a shell expects it: the pending frame, the cursor shown in
// the default shape at the output position, whole-screen scrolling, the terminal's colours.
std::string release_sequence(LiveScreen& screen) {
    const Capabilities& capabilities = screen.capabilities;
    std::string out = screen.renderer.frame(screen.model);
    out += screen.renderer.put_back();
    if (capabilities.cursor_visibility) out += cursor_visibility(true);
    out += default_cursor_shape(capabilities.cursor_shapes);
    if (capabilities.scroll_region) {
        out += csi;
        out += 'r';
    }
    const Position at = shown_position(screen.model);
    out += cursor_address(at.line, at.column);
    out += csi;
    out += "0m";
    out += capabilities.keypad_off;
    return out;
}

// `after` follows once the terminal is back in its own colours and scrolling.
void release_terminal(LiveScreen& screen, std::string_view after = {}) {
    if (!screen.held) return;
    std::string out = release_sequence(screen);
    out += after;
    terminal_write(out);
    terminal_restore();
    screen.renderer.invalidate();
    screen.held = false;
}

// Raw again, the window region set, and every known cell drawn afresh. `before_region` goes
// out first (a scroll that must happen while the whole screen still scrolls).
void hold_terminal(LiveScreen& screen, std::string before_region) {
    screen.renderer.invalidate();
    const Capabilities& capabilities = screen.capabilities;
    std::string out = std::move(before_region);
    out += capabilities.keypad_on;
    out += capabilities.line_drawing_ready;
    // Setting the region also homes the cursor: the frame addresses it.
    if (capabilities.scroll_region) out += set_window_region(screen.model);
    out += screen.renderer.frame(screen.model);
    terminal_write(out);
    screen.held = true;
}

} // namespace

ScreenModel& screen() { return live().model; }

void screen_start() {
    LiveScreen& screen = live();
    const TerminalSize size = terminal_size();
    screen.model = ScreenModel(size.columns, size.lines);
    // Without a terminal (cron, a BBS event) nothing is ever drawn: its type's terminfo entry
    // is not loaded, and the renderer's frames go nowhere.
    screen.capabilities = terminal_present() ? terminal_capabilities() : Capabilities{};
    screen.started = true;
    screen.ended = false;
    screen.model.set_cursor_visible(false);
    if (terminal_present()) {
        terminal_raw();
        const TerminalReplies replies =
            terminal_ask(identity_questions(screen.capabilities), position_time_out);
        screen.capabilities = with_answers(screen.capabilities, replies.answers);
        // Unanswered: line 1, column 1. That is where the cursor is sent from anywhere by the
        // same address sequence the renderer uses, and it needs no scroll; the programs start
        // by clearing or by a title image anyway.
        take_output_position(screen.model, replies.position.value_or(TerminalPosition{}));
    }
    screen.renderer = Renderer(screen.capabilities);
    screen.model.blank_last_line();
    if (terminal_present()) hold_terminal(screen, {});
}

void screen_show() {
    LiveScreen& screen = live();
    std::string out = screen.renderer.frame(screen.model);
    if (drawing() && screen.held && !out.empty()) terminal_write(out);
}

void screen_hand_over() {
    if (drawing()) release_terminal(live());
}

// The interpreter leaves the cursor below its output. On line H one index (IND) with the
// whole screen scrolling moves that output into the window, so nothing it printed is lost,
// line H comes back blank and the output goes on in the same column of the line above. Without
// an answer the output position stays where it was before the command.
void screen_take_back() {
    if (!drawing()) return;
    LiveScreen& screen = live();
    terminal_raw();
    std::string before_region;
    if (const auto at = terminal_cursor_position(position_time_out)) {
        const int last = screen.model.height();
        int line = std::min(at->line, last);
        if (line == last) {
            before_region = "\x1b"
                            "D";
            line = last - 1;
        }
        screen.model.set_output_position(
            Position{line, std::min(at->column, screen.model.width())});
    }
    screen.model.forget();
    hold_terminal(screen, std::move(before_region));
}

void screen_suspend() {
    if (drawing()) release_terminal(live());
}

void screen_resume() {
    if (!drawing()) return;
    terminal_raw();
    hold_terminal(live(), {});
}

void screen_end() {
    LiveScreen& screen = live();
    if (screen.ended) return;
    screen.ended = true;
    if (drawing()) release_terminal(screen);
    terminal_restore();
}

void screen_end_below(int line) {
    LiveScreen& screen = live();
    if (screen.ended) return;
    const int last = screen.model.height();
    screen.model.set_output_position(Position{std::min(line + 1, last), 1});
    screen.ended = true;
    // Below the last line there is no line: the whole screen scrolls up to make one.
    if (drawing()) release_terminal(screen, line >= last ? "\r\n" : "");
    terminal_restore();
}

} // namespace platform
