// pelcfg inside tmux, the multiplexer many sysops run their sessions in: tmux is the terminal
// emulator here, and its own keys (Left in the keypad mode pelcfg set) are what pelcfg reads.
// The pane is read back with capture-pane -e, its colours as the SGR sequences tmux writes.
// Skipped when tmux is not installed (Debian package tmux, in scripts/setup's test list).
#include "common/block_image.h"
#include "peltitle/ansi.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pelrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<fs::path> find_tmux() {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', at), directories.size());
        const fs::path candidate = fs::path(directories.substr(at, end - at)) / "tmux";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::nullopt;
}

// One cell of a captured pane: its character (UTF-8) and how tmux draws it.
struct PaneCell {
    std::string ch;
    int fg = -1; // -1: the terminal's own colour
    int bg = -1;
    bool bold = false;
};

// A captured line: SGR sequences change the drawing state, everything else is characters.
std::vector<PaneCell> parse_line(const std::string& line) {
    std::vector<PaneCell> cells;
    PaneCell state;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
            const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhlnsu", at + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::vector<int> parameters{0};
                for (std::size_t i = at + 2; i < end; ++i) {
                    if (line[i] == ';')
                        parameters.push_back(0);
                    else if (line[i] >= '0' && line[i] <= '9')
                        parameters.back() = parameters.back() * 10 + (line[i] - '0');
                }
                for (std::size_t i = 0; i < parameters.size(); ++i) {
                    const int p = parameters[i];
                    if (p == 0)
                        state = PaneCell{};
                    else if (p == 1)
                        state.bold = true;
                    else if (p == 22)
                        state.bold = false;
                    else if (p >= 30 && p <= 37)
                        state.fg = p - 30;
                    else if (p >= 90 && p <= 97)
                        state.fg = p - 90 + 8;
                    else if (p == 39)
                        state.fg = -1;
                    else if (p >= 40 && p <= 47)
                        state.bg = p - 40;
                    else if (p >= 100 && p <= 107)
                        state.bg = p - 100 + 8;
                    else if (p == 49)
                        state.bg = -1;
                    else if ((p == 38 || p == 48) && i + 2 < parameters.size() &&
                             parameters[i + 1] == 5) {
                        (p == 38 ? state.fg : state.bg) = parameters[i + 2];
                        i += 2;
                    }
                }
            }
            at = end + 1;
            continue;
        }
        // One UTF-8 character.
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        PaneCell cell = state;
        cell.ch = line.substr(at, length);
        cells.push_back(cell);
        at += length;
    }
    return cells;
}

class Tmux {
  public:
    // The socket by a name within `directory`, which tmux is run in: a socket's path is limited
    // to 107 bytes, and the temporary folder's may be longer.
    Tmux(fs::path tmux, const fs::path& directory)
        : tmux_(std::move(tmux)), directory_(directory) {}
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    test::RunResult run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{tmux_.string(), "-S", "tmux.sock", "-f", "/dev/null"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test::RunOptions options;
        options.directory = directory_;
        options.set_environment = {{"LC_ALL", "C.UTF-8"}};
        // The palette as tmux's own entry gives it, whatever terminal the tests run in.
        options.unset_environment = {"TMUX", "COLORTERM", "PELRIN_PALETTE"};
        options.time_limit = 10'000ms;
        return test::run_program(argv, options);
    }

    std::vector<std::string> capture() const {
        const std::string text = run({"capture-pane", "-p", "-e", "-t", "pelrin"}).output;
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    // The text of line `line` (1-based), without its colours.
    std::string line(int line) const {
        const auto lines = capture();
        if (line > static_cast<int>(lines.size())) return {};
        std::string text;
        for (const PaneCell& cell : parse_line(lines[static_cast<std::size_t>(line - 1)]))
            text += cell.ch;
        return text;
    }

    PaneCell cell(int line, int column) const {
        const auto lines = capture();
        if (line > static_cast<int>(lines.size())) return {};
        const auto cells = parse_line(lines[static_cast<std::size_t>(line - 1)]);
        if (column > static_cast<int>(cells.size())) return {};
        return cells[static_cast<std::size_t>(column - 1)];
    }

    // Polls the pane (tmux has no way to wait for text); bounded.
    bool wait_for(const std::function<bool()>& done) const {
        for (int turn = 0; turn < 400; ++turn) {
            if (done()) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    bool wait_for_text(const std::string& text) const {
        return wait_for([&] {
            for (const std::string& captured : capture()) {
                std::string plain;
                for (const PaneCell& cell : parse_line(captured)) plain += cell.ch;
                if (plain.find(text) != std::string::npos) return true;
            }
            return false;
        });
    }

    std::string screen() const {
        std::string text;
        for (int line = 1; line <= 24; ++line) text += this->line(line) + "\n";
        return text;
    }

  private:
    fs::path tmux_;
    fs::path directory_;
};

ScreenBytes example_title() {
    std::ifstream in(PELRIN_SOURCE_DIR "/examples/host/title.ans", std::ios::binary);
    const std::string art((std::istreambuf_iterator<char>(in)), {});
    return read_ansi(std::vector<std::uint8_t>(art.begin(), art.end())).screen;
}

struct Expected {
    int fg;
    int bg;
    bool bold;
};

// Bright cyan on blue (the title's box) and green on black (the interview), on a terminal of
// `colours` colours; with 256 the title takes the nearest of them, the interview the first 16.
Expected box_colours(int colours) {
    if (colours >= 256) return {87, 19, false};
    if (colours >= 16) return {14, 4, false};
    if (colours >= 8) return {6, 4, true};
    return {-1, -1, true};
}
Expected dialogue_colours(int colours) {
    if (colours >= 8) return {2, 0, false};
    return {-1, -1, false};
}

void expect_colours(const PaneCell& cell, Expected expected, const std::string& what) {
    EXPECT_EQ(cell.fg, expected.fg) << what;
    EXPECT_EQ(cell.bg, expected.bg) << what;
    EXPECT_EQ(cell.bold, expected.bold) << what;
}

TEST(InsideTmux, TitleInterviewAndKeysOnEachTerm) {
    const std::optional<fs::path> tmux = find_tmux();
    if (!tmux) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    const struct {
        const char* term;
        int colours;
    } cases[] = {{"xterm-256color", 256}, {"xterm", 8}, {"screen", 8}, {"linux", 8}, {"vt100", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        test::ScratchDir host;
        host.write("pelrin.bsv", block_image_file(example_title()));
        Tmux session(*tmux, host.path());
        const std::string command = std::string("env TERM=") + c.term + " LC_ALL=C.UTF-8 " +
                                    test::shell_quoted(PELCFG_PATH) + "; echo $? > exit-status";
        ASSERT_EQ(session
                      .run({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                            "new-session", "-d", "-x", "80", "-y", "24", "-s", "pelrin", "-c",
                            host.path().string(), command})
                      .status,
                  0);

        // The title on 24 lines: its line 25 on line 24, its box on line 3.
        ASSERT_TRUE(session.wait_for_text("Press any key to configure")) << session.screen();
        EXPECT_NE(session.line(24).find("Press any key to configure"), std::string::npos);
        EXPECT_EQ(session.cell(3, 11).ch, "\xe2\x95\x94"); // the box's corner
        expect_colours(session.cell(3, 11), box_colours(c.colours), "the box");

        session.run({"send-keys", "-t", "pelrin", "x"});
        ASSERT_TRUE(session.wait_for_text("What is the SysOp's name?")) << session.screen();
        expect_colours(session.cell(1, 1), dialogue_colours(c.colours), "the question");

        // tmux sends its Left key as the keypad mode pelcfg set asks (ESC O D after smkx).
        session.run({"send-keys", "-t", "pelrin", "-l", "ab cd"});
        session.run({"send-keys", "-t", "pelrin", "Left"});
        session.run({"send-keys", "-t", "pelrin", "-l", "X"});
        ASSERT_TRUE(session.wait_for_text("name? ab cX")) << session.screen();

        for (const char* answer : {"", "Board", "3", "4", "yes"}) {
            if (*answer != '\0') session.run({"send-keys", "-t", "pelrin", "-l", answer});
            session.run({"send-keys", "-t", "pelrin", "Enter"});
        }
        // The pane's shell notes pelcfg's exit status: tmux itself does not always learn it
        // (under load it was seen to leave the ended program unreaped).
        ASSERT_TRUE(session.wait_for([&] {
            const auto status = host.read("exit-status");
            return status && !status->empty() && status->back() == '\n';
        })) << session.screen();
        EXPECT_EQ(host.read("exit-status"), "0\n");
        EXPECT_EQ(host.read("pelrin.dat"), "\"ab cX\",\"Board\",3,4\r\n");
    }
}

} // namespace
} // namespace pelrin
