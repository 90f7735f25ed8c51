// pelrin's benchmarks: each measured side by side with its anchor in the same run, several
// rounds that alternate the two, and printed as medians and their ratio against a goal.
//
//   rotation    a whole pelswap run on two 100 KiB variants of each file: on tmpfs against
//               rotate.sh (rm, cp and shuf doing the same steps; flushes cost nothing there), on
//               disk against rotate.sh followed by sync of the four files and the directory, on
//               both against floor.c (the same steps with the fewest system calls and a
//               freestanding interpreter), and in a directory of 10,000 other entries against an
//               empty one
//   check       pelswap --check on a door of 100 variants of 1 MiB, against a rotation of it
//   install     one 1 GiB variant installed by pelswap (and by chunked_copy alone), against
//               dd bs=4096 conv=fsync (the install flushes too) and cp of the same file
//   memory      peak resident size of a rotation of 1 MiB and of 1 GiB variants
//   terminal    bytes pelcfg sends for a full 80 x 25 title image, against the smallest encoding
//               of that screen; bytes per character while typing a 60-character answer
//   start-up    pelswap to its first command, pelcmd against a static and a freestanding true,
//               pelcfg to its title screen on a terminal, against starting true
//
// Usage: pelrin_bench [NAME...]   (all when none is named; rounds from PELRIN_BENCH_ROUNDS)
//        pelrin_bench --growth DIRECTORY   (the install and the rotation as they grow, as CSV)
#include "platform/console/cp437.h"
#include "platform/console/screen.h"
#include "tests/pty/pty_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int rounds = 7;

// ---- files and processes -------------------------------------------------------------------

class Scratch {
  public:
    // In the temporary directory (a disk, as a door's directory is), or in `base`.
    explicit Scratch(const std::string& name, const fs::path& base = fs::temp_directory_path()) {
        std::string pattern = (base / ("pelrin-bench-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Random bytes written in 1 MiB pieces, so that large files need no large buffer.
void write_random_file(const fs::path& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string piece(1 << 20, '\0');
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min(piece.size(), size - done);
        for (std::size_t i = 0; i < length; i += 8) {
            const std::uint64_t word = generator();
            std::memcpy(piece.data() + i, &word, std::min<std::size_t>(8, length - i));
        }
        out.write(piece.data(), static_cast<std::streamsize>(length));
        done += length;
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void remove_files(const fs::path& directory, std::initializer_list<const char*> names) {
    for (const char* name : names) fs::remove(directory / name);
}

struct Run {
    double seconds = 0;
    int status = -1;
    long peak_kib = 0; // ru_maxrss of the child and of the children it waited for
};

// Runs argv in `directory`, standard input /dev/null and standard output and error to
// /dev/null, with `environment` changes (an empty value removes the variable).
Run run(const std::vector<std::string>& argv, const fs::path& directory,
        const std::map<std::string, std::string>& changes = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.count(name)) environment.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);

    // posix_spawn starts the child as vfork does (glibc's clone with CLONE_VFORK): what is timed
    // is the program's own start and run, not a copy of the benchmark's address space.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    const auto start = Clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return Run{0, 127, 0};
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    Run result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_kib = usage.ru_maxrss;
    return result;
}

Run checked(const Run& result, const std::string& what) {
    if (result.status != 0)
        throw std::runtime_error(what + " ended with status " + std::to_string(result.status));
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median of `count` runs of `one`, after one unmeasured run.
double median_of(int count, const std::function<double()>& one) {
    one();
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(one());
    return median(values);
}

// ---- the table -----------------------------------------------------------------------------

struct Row {
    std::string benchmark;
    std::string target;
    double target_value;
    std::string anchor;
    double anchor_value;
    std::string unit;
    double goal;            // the ratio target / anchor must stay at or below this; 0: no goal
    std::string floor = {}; // when the goal is missed: what the time is spent on, measured
};

std::vector<Row> table;

std::string format_value(double value, const std::string& unit) {
    char text[64];
    if (unit == "s") {
        if (value < 1e-3)
            std::snprintf(text, sizeof text, "%.1f us", value * 1e6);
        else if (value < 1)
            std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
        else
            std::snprintf(text, sizeof text, "%.3f s", value);
    } else if (value == static_cast<double>(static_cast<long long>(value))) {
        std::snprintf(text, sizeof text, "%.0f %s", value, unit.c_str());
    } else {
        std::snprintf(text, sizeof text, "%.2f %s", value, unit.c_str());
    }
    return text;
}

void add_row(Row row) {
    const double ratio = row.target_value / row.anchor_value;
    std::printf("  %-40s %-26s %12s   %-26s %12s   %6.2fx", row.benchmark.c_str(),
                row.target.c_str(), format_value(row.target_value, row.unit).c_str(),
                row.anchor.c_str(), format_value(row.anchor_value, row.unit).c_str(), ratio);
    if (row.goal > 0)
        std::printf("   goal <= %.2fx %s", row.goal, ratio <= row.goal ? "met" : "MISSED");
    std::printf("\n");
    if (row.goal > 0 && ratio > row.goal && !row.floor.empty())
        std::printf("      floor: %s\n", row.floor.c_str());
    std::fflush(stdout);
    table.push_back(std::move(row));
}

// Alternates the contenders run by run for `rounds` x `spread` rounds: each round runs each of
// them once, so that a slow spell of the machine falls on all of them alike and the median of
// each one's runs leaves it out. The medians, in the contenders' order.
std::vector<double> alternating(const std::vector<std::function<double()>>& contenders,
                                int spread = 1) {
    std::vector<std::vector<double>> values(contenders.size());
    // One unmeasured run of each first: page cache, dynamic loader.
    for (const auto& contender : contenders) contender();
    for (int round = 0; round < rounds * spread; ++round)
        for (std::size_t i = 0; i < contenders.size(); ++i) values[i].push_back(contenders[i]());
    std::vector<double> medians;
    for (const auto& of_one : values) medians.push_back(median(of_one));
    return medians;
}

// The target and its anchor, alternating: their medians.
std::pair<double, double> side_by_side(const std::function<double()>& target,
                                       const std::function<double()>& anchor, int spread = 1) {
    const std::vector<double> medians = alternating({target, anchor}, spread);
    return {medians[0], medians[1]};
}

// ---- 1. rotation ---------------------------------------------------------------------------

void host_with_variants(const fs::path& host, int count, std::size_t size) {
    write_file(host / "pelrin.dat",
               "\"Op\",\"BBS\"," + std::to_string(count) + "," + std::to_string(count) + "\r\n");
    for (int n = 1; n <= count; ++n) {
        write_random_file(host / ("lordtxt." + std::to_string(n)), size, 100 + n);
        write_random_file(host / ("lenemy." + std::to_string(n)), size, 200 + n);
    }
    write_random_file(host / "lordtxt.dat", size, 300);
    write_random_file(host / "lenemy.dat", size, 400);
}

Run rotate(const fs::path& host) {
    return checked(run({PELSWAP_PATH}, host, {{"COMSPEC", ""}}), "pelswap");
}

// floor.c: the same steps with the fewest system calls and a freestanding interpreter.
Run rotate_at_floor(const fs::path& host) {
    return checked(run({FLOOR_PATH, FLOOR_INTERPRETER_PATH}, host), "floor");
}

// On tmpfs a flush costs nothing: pelswap's run there is what compares with the script, which
// flushes nothing, and with the floor, whose flushes cost nothing there either.
void bench_rotation_unflushed() {
    Scratch ours("rotation", "/dev/shm"), theirs("rotation-sh", "/dev/shm"),
        least("rotation-floor", "/dev/shm"), split("rotation-split", "/dev/shm");
    for (const Scratch* host : {&ours, &theirs, &least, &split})
        host_with_variants(host->path(), 2, 100 * 1024);
    const std::vector<double> medians = alternating(
        {[&] { return rotate(ours.path()).seconds; },
         [&] {
             return checked(run({"/bin/sh", ROTATE_SCRIPT_PATH}, theirs.path()), "rotate.sh")
                 .seconds;
         },
         [&] { return rotate_at_floor(least.path()).seconds; },
         // pelswap with the floor's interpreter: what pelswap itself adds to the floor.
         [&] {
             return checked(
                        run({PELSWAP_PATH}, split.path(), {{"COMSPEC", FLOOR_INTERPRETER_PATH}}),
                        "pelswap")
                 .seconds;
         }},
        20);
    add_row({"rotation, 100 KiB variants, on tmpfs", "pelswap (pelcmd)", medians[0],
             "rotate.sh (rm, cp, shuf)", medians[1], "s", 0.6});
    char words[300];
    std::snprintf(words, sizeof words,
                  "pelswap with floor_cmd as its interpreter takes %s: pelswap's own start, "
                  "checks and spawns add %s to the floor, six pelcmd beyond six freestanding "
                  "runs %s (their listings and checks)",
                  format_value(medians[3], "s").c_str(),
                  format_value(medians[3] - medians[2], "s").c_str(),
                  format_value(medians[0] - medians[3], "s").c_str());
    // The floor is the reference line, not a goal: no door's rotation needs its last 0.1 ms.
    add_row({"rotation, on tmpfs, against its floor", "pelswap (pelcmd)", medians[0],
             "floor.c (floor_cmd)", medians[2], "s", 0, words});
}

// On a disk: pelswap flushes the back-ups, the new live files and the directory; the script is
// followed by a sync of the same files; the floor makes pelswap's flushes.
void bench_rotation_flushed() {
    Scratch ours("rotation"), theirs("rotation-sh"), least("rotation-floor");
    for (const Scratch* host : {&ours, &theirs, &least})
        host_with_variants(host->path(), 2, 100 * 1024);
    const std::string script = std::string("/bin/sh ") + ROTATE_SCRIPT_PATH +
                               " && sync lordtxt.dat lenemy.dat lordtxt.tmp lenemy.tmp .";
    const std::vector<double> medians = alternating(
        {[&] { return rotate(ours.path()).seconds; },
         [&] {
             return checked(run({"/bin/sh", "-c", script}, theirs.path()), "rotate.sh").seconds;
         },
         [&] { return rotate_at_floor(least.path()).seconds; }},
        10);
    add_row({"rotation, 100 KiB variants, on disk", "pelswap (flushed)", medians[0],
             "rotate.sh, then sync", medians[1], "s", 0.8,
             "7 fsync (the 2 back-ups before the deletes, the 2 installs before their renames, "
             "the directory after each) against sync's 5, each a journal commit, on top of "
             "the 7 process starts (the tmpfs row)"});
    add_row({"rotation, on disk, against its floor", "pelswap (flushed)", medians[0],
             "floor.c (the same 7 fsync)", medians[2], "s", 0});
}

// The same rotation in a door directory that also holds 10,000 other files.
void bench_rotation_large_directory() {
    Scratch empty("rotation"), crowded("rotation-crowded");
    host_with_variants(empty.path(), 2, 100 * 1024);
    host_with_variants(crowded.path(), 2, 100 * 1024);
    for (int n = 0; n < 10000; ++n)
        write_file(crowded / ("other" + std::to_string(n) + ".txt"), "");
    const auto [large, small] = side_by_side([&] { return rotate(crowded.path()).seconds; },
                                             [&] { return rotate(empty.path()).seconds; }, 10);
    // pelswap reads the directory once; each pelcmd looks up the case forms of its command's
    // names (1,024 for lordtxt.dat) where that costs less than listing 10,000 entries. One
    // read of this directory (readdir into a vector of names, as pelswap reads it) is the
    // least the crowded run adds.
    const double one_read = median_of(rounds * 3, [&] {
        const auto start = Clock::now();
        std::vector<std::string> names;
        if (DIR* listing = opendir(crowded.path().c_str())) {
            while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
            closedir(listing);
        }
        if (names.size() < 10000) throw std::runtime_error("the crowded directory lost entries");
        return std::chrono::duration<double>(Clock::now() - start).count();
    });
    const double floor = small + one_read;
    char words[200];
    std::snprintf(words, sizeof words,
                  "pelswap's read of the directory, %s (getdents64): %s, %.2fx; the six "
                  "commands' 6,144 look-ups of case forms come on top",
                  format_value(one_read, "s").c_str(), format_value(floor, "s").c_str(),
                  floor / small);
    add_row({"rotation, on disk, 10,000 other entries", "pelswap", large, "pelswap, no others",
             small, "s", 2.5, words});
}

void bench_rotation() {
    bench_rotation_unflushed();
    bench_rotation_flushed();
    bench_rotation_large_directory();
}

// ---- 1b. check -----------------------------------------------------------------------------

// pelswap --check on a door of 100 variants of 1 MiB each, all of one length, so that every
// live file and back-up is compared byte by byte with each of them; against a rotation of the
// same door on the same disk.
void bench_check() {
    Scratch checked_door("check"), rotated_door("check-rotation");
    host_with_variants(checked_door.path(), 100, 1u << 20);
    host_with_variants(rotated_door.path(), 100, 1u << 20);
    fs::copy_file(checked_door / "lordtxt.50", checked_door / "lordtxt.dat",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(checked_door / "lordtxt.7", checked_door / "lordtxt.tmp");
    fs::copy_file(checked_door / "lenemy.100", checked_door / "lenemy.dat",
                  fs::copy_options::overwrite_existing);
    const auto [check, rotation] = side_by_side(
        [&] {
            return checked(run({PELSWAP_PATH, "--check"}, checked_door.path(), {{"COMSPEC", ""}}),
                           "pelswap --check")
                .seconds;
        },
        [&] { return rotate(rotated_door.path()).seconds; }, 3);
    add_row({"check, 100 variants of 1 MiB", "pelswap --check", check, "a rotation (on disk)",
             rotation, "s", 1.0});
}

// ---- 2. install ----------------------------------------------------------------------------

void bench_install() {
    Scratch host("install");
    const std::size_t size = std::size_t{1} << 30;
    write_random_file(host / "lordtxt.1", size, 1);
    write_file(host / "lenemy.1", "tiny enemy");
    write_file(host / "pelrin.dat", "\"\",\"\",1,1\r\n");
    const fs::path source = host / "lordtxt.1";
    // Before each measured copy: the destination gone and nothing dirty left to write back.
    auto fresh = [&] {
        remove_files(host.path(),
                     {"lordtxt.dat", "lenemy.dat", "lordtxt.tmp", "lenemy.tmp", "out"});
        sync();
    };
    auto pelswap = [&] {
        fresh();
        return checked(run({PELSWAP_PATH}, host.path(), {{"COMSPEC", ""}}), "pelswap").seconds;
    };
    auto driver = [&] {
        fresh();
        return checked(run({CHUNKED_COPY_PATH, "lordtxt.1", "out"}, host.path()), "chunked_copy")
            .seconds;
    };
    // The install flushes its file to disk before the rename: so does the anchor.
    auto dd = [&] {
        fresh();
        return checked(run({"/bin/dd", "if=lordtxt.1", "of=out", "bs=4096", "conv=fsync",
                            "status=none"},
                           host.path()),
                       "dd")
            .seconds;
    };
    auto cp = [&] {
        fresh();
        return checked(run({"/bin/cp", "lordtxt.1", "out"}, host.path()), "cp").seconds;
    };
    // One copy of 1 GiB a round: the rounds' median settles the page cache's write-back.
    {
        const auto [ours, anchor] = side_by_side(pelswap, dd, 1);
        add_row({"install one 1 GiB variant", "pelswap (counts 1,1)", ours, "dd bs=4096 conv=fsync",
                 anchor, "s", 1.05});
    }
    {
        const auto [ours, anchor] = side_by_side(driver, dd, 1);
        add_row({"install one 1 GiB variant", "chunked_copy alone", ours, "dd bs=4096 conv=fsync",
                 anchor, "s", 1.05});
    }
    {
        const auto [ours, anchor] = side_by_side(pelswap, cp, 1);
        add_row({"install one 1 GiB variant", "pelswap (counts 1,1)", ours, "cp (no flush)", anchor,
                 "s", 0});
    }
    if (fs::file_size(host / "out") != size) throw std::runtime_error("cp made a short copy");
}

// ---- 3. memory -----------------------------------------------------------------------------

double rotation_peak_kib(std::size_t size) {
    Scratch host("memory");
    host_with_variants(host.path(), 1, size);
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i)
        peaks.push_back(static_cast<double>(
            checked(run({PELSWAP_PATH}, host.path(), {{"COMSPEC", ""}}), "pelswap").peak_kib));
    return median(peaks);
}

void bench_memory() {
    const double small = rotation_peak_kib(1u << 20);
    const double large = rotation_peak_kib(std::size_t{1} << 30);
    add_row({"peak memory of a rotation", "1 GiB variants", large, "1 MiB variants", small, "KiB",
             1.05});
}

// ---- 4. bytes to the terminal --------------------------------------------------------------

using ScreenBytes = std::vector<std::uint8_t>; // 4000 bytes: character, attribute per cell

// The SGR parameters that take the terminal from drawing `from` to drawing `to`; all of them
// after a reset when `from` is unknown. With 16 colours a bright foreground is 90-97; with 8
// it is bold (1, off with 22) and the base colour.
std::string sgr_change(std::optional<std::uint8_t> from, std::uint8_t to, int colours) {
    auto foreground = [&](std::uint8_t attr) {
        const int colour = attr & 0x0F;
        if (colours < 16) return std::to_string(30 + platform::ansi_colour_of_pc(colour));
        return std::to_string((colour & 8 ? 90 : 30) + platform::ansi_colour_of_pc(colour));
    };
    auto background = [](std::uint8_t attr) {
        return std::to_string(40 + platform::ansi_colour_of_pc(attr >> 4));
    };
    const auto bright = [](std::uint8_t attr) { return (attr & 0x08) != 0; };
    std::vector<std::string> parameters;
    if (!from) {
        parameters = {"0"};
        if (to & 0x80) parameters.push_back("5");
        if (colours < 16 && bright(to)) parameters.push_back("1");
        parameters.push_back(foreground(to));
        parameters.push_back(background(to));
    } else {
        if ((*from & 0x80) != (to & 0x80)) parameters.push_back(to & 0x80 ? "5" : "25");
        if (colours < 16 && bright(*from) != bright(to))
            parameters.push_back(bright(to) ? "1" : "22");
        const int mask = colours < 16 ? 0x07 : 0x0F;
        if ((*from & mask) != (to & mask)) parameters.push_back(foreground(to));
        if ((*from & 0x70) != (to & 0x70)) parameters.push_back(background(to));
    }
    std::string text = "\x1b[";
    for (std::size_t i = 0; i < parameters.size(); ++i) text += (i ? ";" : "") + parameters[i];
    return text + "m";
}

// The smallest encoding of the screen on a terminal whose contents and drawing state are
// unknown: one cursor move to the start of each line, one SGR where the attribute changes (only
// the parameters that change), and every cell's glyph in UTF-8.
std::size_t smallest_encoding(const ScreenBytes& screen, int colours) {
    std::size_t bytes = 0;
    std::optional<std::uint8_t> drawing;
    for (int line = 1; line <= 25; ++line) {
        bytes += ("\x1b[" + std::to_string(line) + "H").size();
        for (int column = 1; column <= 80; ++column) {
            const std::size_t k = static_cast<std::size_t>((line - 1) * 80 + column - 1);
            const std::uint8_t attr = screen[2 * k + 1];
            if (drawing != attr) {
                bytes += sgr_change(drawing, attr, colours).size();
                drawing = attr;
            }
            bytes += platform::cp437_glyph(screen[2 * k]).size();
        }
    }
    return bytes;
}

std::string block_image(const ScreenBytes& screen) {
    std::string file = std::string("\xfd\x00\xb8\x00\x00\xa0\x0f", 7);
    file.append(screen.begin(), screen.end());
    return file;
}

// A screen that changes colour often: runs of 1 to 8 cells in one attribute, every glyph.
ScreenBytes dense_screen() {
    std::mt19937 generator(7);
    ScreenBytes screen(4000);
    std::uint8_t attr = 0x07;
    int run_left = 0;
    for (std::size_t k = 0; k < 2000; ++k) {
        if (run_left-- == 0) {
            attr = static_cast<std::uint8_t>(generator() & 0xFF);
            run_left = static_cast<int>(generator() % 8);
        }
        screen[2 * k] = static_cast<std::uint8_t>(generator() % 256);
        screen[2 * k + 1] = attr;
    }
    return screen;
}

// xterm-256color has 16 colours and more; xterm (its terminfo entry) 8. The title is measured
// in the terminal's own 16 (xterm-256color would show it in the nearest of its 256).
pelrin::pty::Options pelcfg_on_terminal(const fs::path& host,
                                        const std::string& term = "xterm-256color") {
    pelrin::pty::Options options;
    options.argv = {PELCFG_PATH};
    options.cwd = host.string();
    options.term = term;
    options.set_env = {{"PELRIN_PALETTE", "terminal"}};
    return options;
}

// The glyph of the last cell of the image, and the line it is on: what shows that the whole
// image has arrived.
bool shows_last_line(const pelrin::pty::Terminal& term, const ScreenBytes& screen) {
    std::string expected;
    for (int column = 1; column <= 80; ++column)
        expected +=
            platform::cp437_glyph(screen[2 * static_cast<std::size_t>(24 * 80 + column - 1)]);
    return term.text(25, 1, 80) == expected;
}

std::size_t title_bytes(const ScreenBytes& screen, const std::string& term_name) {
    Scratch host("title");
    write_file(host / "pelrin.bsv", block_image(screen));
    pelrin::pty::Terminal term(pelcfg_on_terminal(host.path(), term_name));
    if (!term.wait_for([&](const pelrin::pty::Terminal& t) { return shows_last_line(t, screen); }))
        throw std::runtime_error("pelcfg did not show the title image:\n" + term.screen());
    term.pump_until_quiet(300ms);
    return term.output().size();
}

void bench_terminal() {
    const std::string example = read_file(EXAMPLE_TITLE_PATH);
    if (example.size() != 4007) throw std::runtime_error("the example title is not a full image");
    const ScreenBytes example_screen(example.begin() + 7, example.end());
    const ScreenBytes dense = dense_screen();
    for (const auto& [term_name, colours] :
         {std::pair<std::string, int>{"xterm-256color", 16}, {"xterm", 8}}) {
        for (const auto& [name, screen] :
             {std::pair<std::string, ScreenBytes>{"example title", example_screen},
              {"dense colours", dense}}) {
            const std::size_t sent = title_bytes(screen, term_name);
            add_row({"title 80 x 25, " + name + ", " + std::to_string(colours) + " colours",
                     "pelcfg, start to key wait", static_cast<double>(sent), "smallest encoding",
                     static_cast<double>(smallest_encoding(screen, colours)), "B", 1.15});
        }
    }

    // Typing a 60-character answer at its end: the bytes its echo costs.
    Scratch host("typing");
    write_file(host / "pelrin.bsv", block_image(example_screen));
    pelrin::pty::Terminal term(pelcfg_on_terminal(host.path()));
    if (!term.wait_for(
            [&](const pelrin::pty::Terminal& t) { return shows_last_line(t, example_screen); }))
        throw std::runtime_error("pelcfg did not show its title:\n" + term.screen());
    term.send("x");
    if (!term.wait_for_text("What is the SysOp's name? "))
        throw std::runtime_error("pelcfg did not ask:\n" + term.screen());
    term.pump_until_quiet(200ms);
    const std::size_t mark = term.output().size();
    const std::string answer = "The quick brown fox jumps over the lazy dog, 0123456789 ABCD";
    for (std::size_t i = 0; i < answer.size(); ++i) {
        term.send(answer.substr(i, 1));
        // Wait for the echo (the prompt is 26 columns wide; the answer wraps after column 80).
        const int cell = 26 + static_cast<int>(i);
        const int line = 1 + cell / 80, column = 1 + cell % 80;
        const char32_t typed = static_cast<unsigned char>(answer[i]);
        if (!term.wait_for(
                [&](const pelrin::pty::Terminal& t) { return t.cell(line, column).ch == typed; }))
            throw std::runtime_error("no echo of character " + std::to_string(i) + ":\n" +
                                     term.screen());
    }
    term.pump_until_quiet(200ms);
    const double per_character =
        static_cast<double>(term.output().size() - mark) / static_cast<double>(answer.size());
    add_row({"typing a 60-character answer", "pelcfg, bytes per character", per_character,
             "one byte per character", 1.0, "B", 2.0});
}

// ---- 5. start-up ---------------------------------------------------------------------------

double pelswap_to_first_command(const fs::path& host) {
    const fs::path stamp = host / "stamps";
    fs::remove(stamp);
    // The probe runs no command, so no back-ups are made: without live files the run needs none.
    remove_files(host, {"lordtxt.dat", "lenemy.dat", "lordtxt.tmp", "lenemy.tmp"});
    timespec launch{};
    clock_gettime(CLOCK_MONOTONIC, &launch);
    checked(run({PELSWAP_PATH}, host,
                {{"COMSPEC", INTERPRETER_PROBE_PATH}, {"PELRIN_PROBE_STAMP", stamp.string()}}),
            "pelswap");
    std::istringstream stamps(read_file(stamp));
    long long first = 0;
    if (!(stamps >> first)) throw std::runtime_error("the probe interpreter was never started");
    const long long launched =
        static_cast<long long>(launch.tv_sec) * 1000000000LL + launch.tv_nsec;
    return static_cast<double>(first - launched) / 1e9;
}

double pelcfg_to_title(const fs::path& host, const ScreenBytes& screen) {
    const auto start = Clock::now();
    pelrin::pty::Terminal term(pelcfg_on_terminal(host));
    if (!term.wait_for([&](const pelrin::pty::Terminal& t) { return shows_last_line(t, screen); }))
        throw std::runtime_error("pelcfg did not show its title:\n" + term.screen());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double true_on_terminal() {
    const auto start = Clock::now();
    pelrin::pty::Options options;
    options.argv = {"/bin/true"};
    pelrin::pty::Terminal term(options);
    if (!term.wait_exit()) throw std::runtime_error("true did not end");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void bench_start_up() {
    Scratch host("start");
    write_file(host / "pelrin.dat", "\"\",\"\",1,1\r\n");
    write_file(host / "lordtxt.1", "text");
    write_file(host / "lenemy.1", "enemy");
    {
        const auto [ours, anchor] = side_by_side(
            [&] { return pelswap_to_first_command(host.path()); },
            [&] { return checked(run({"/bin/true"}, host.path()), "true").seconds; }, 10);
        add_row(
            {"start-up to the first command", "pelswap", ours, "true (whole run)", anchor, "s", 0});
    }
    {
        // pelcmd without a command: its start, the held directory and one line of output. The
        // probe interpreter without its stamp file is a static glibc program that returns at
        // once; floor_cmd without a command one without any C library.
        auto pelcmd = [&] { return run({PELCMD_PATH}, host.path()).seconds; };
        auto static_true = [&] {
            return checked(run({INTERPRETER_PROBE_PATH}, host.path(), {{"PELRIN_PROBE_STAMP", ""}}),
                           "probe")
                .seconds;
        };
        auto freestanding_true = [&] {
            return checked(run({FLOOR_INTERPRETER_PATH}, host.path()), "floor_cmd").seconds;
        };
        const std::vector<double> medians =
            alternating({pelcmd, static_true, freestanding_true}, 20);
        const std::string pelcmd_name = "pelcmd (as installed)";
        add_row({"start of the interpreter", pelcmd_name, medians[0], "a static true", medians[1],
                 "s", 1.1});
        add_row({"start of the interpreter, at its floor", pelcmd_name, medians[0],
                 "a freestanding true", medians[2], "s", 0,
                 "a static glibc program probes the processor at start (about 40 cpuid, each a "
                 "trap to the hypervisor on a virtual machine) and faults in a larger image"});
    }
    {
        const std::string example = read_file(EXAMPLE_TITLE_PATH);
        const ScreenBytes screen(example.begin() + 7, example.end());
        write_file(host / "pelrin.bsv", example);
        const auto [ours, anchor] = side_by_side(
            [&] { return pelcfg_to_title(host.path(), screen); }, true_on_terminal, 10);
        add_row({"start-up to the title on a terminal", "pelcfg", ours, "true on a terminal",
                 anchor, "s", 0});
    }
}

// ---- picture ---------------------------------------------------------------------------------

// peltitle png of the dense screen (every glyph, colour changes every 1 to 8 cells), the whole
// run: start, the font read and unpacked, the picture drawn and compressed, the file written.
void bench_picture() {
    Scratch dir("picture");
    write_file(dir / "dense.bsv", block_image(dense_screen()));
    const double ours = median_of(rounds * 3, [&] {
        return checked(run({PELTITLE_PATH, "png", "dense.bsv", "dense.png"}, dir.path()),
                       "peltitle png")
            .seconds;
    });
    add_row({"picture of the dense screen", "peltitle png", ours, "goal", 0.020, "s", 1.0});
}

// ---- growth ----------------------------------------------------------------------------------

// The install of one variant from 1 KiB to 1 GiB by pelswap, by dd bs=4096 conv=fsync and by cp
// followed by sync of the copy; the rotation in directories of 10 to 10,000 other entries.
// Medians in seconds, into growth-install.csv and growth-rotation.csv in `directory`.
void bench_growth(const fs::path& directory) {
    std::ofstream install(directory / "growth-install.csv");
    install << "bytes,pelswap,dd_fsync,cp_sync\n";
    for (const std::size_t size :
         {std::size_t{1} << 10, std::size_t{1} << 14, std::size_t{1} << 18, std::size_t{1} << 22,
          std::size_t{1} << 26, std::size_t{1} << 30}) {
        Scratch host("growth-install");
        write_random_file(host / "lordtxt.1", size, 1);
        write_file(host / "lenemy.1", "tiny enemy");
        write_file(host / "pelrin.dat", "\"\",\"\",1,1\r\n");
        auto fresh = [&] {
            remove_files(host.path(),
                         {"lordtxt.dat", "lenemy.dat", "lordtxt.tmp", "lenemy.tmp", "out"});
            sync();
        };
        auto timed = [&](const std::vector<std::string>& argv, const char* what) {
            return [&, argv, what] {
                fresh();
                return checked(run(argv, host.path(), {{"COMSPEC", ""}}), what).seconds;
            };
        };
        const int count = size >= (std::size_t{1} << 30) ? 3 : rounds;
        const double ours = median_of(count, timed({PELSWAP_PATH}, "pelswap"));
        const double dd = median_of(count, timed({"/bin/dd", "if=lordtxt.1", "of=out", "bs=4096",
                                                  "conv=fsync", "status=none"},
                                                 "dd"));
        const double cp =
            median_of(count, timed({"/bin/sh", "-c", "cp lordtxt.1 out && sync out"}, "cp"));
        install << size << "," << ours << "," << dd << "," << cp << "\n";
        std::printf("  install %10zu bytes: pelswap %s, dd %s, cp and sync %s\n", size,
                    format_value(ours, "s").c_str(), format_value(dd, "s").c_str(),
                    format_value(cp, "s").c_str());
        std::fflush(stdout);
    }

    // Every size alternates with every other, run by run: the disk's flushes drift over a
    // minute by more than the sizes differ, and so each drift falls on all of them alike.
    std::ofstream rotation(directory / "growth-rotation.csv");
    rotation << "entries,pelswap,floor\n";
    const std::vector<int> sizes = {0, 10, 100, 1000, 10000};
    std::vector<std::unique_ptr<Scratch>> doors;
    std::vector<std::function<double()>> contenders;
    for (const int others : sizes)
        for (const bool floor : {false, true}) {
            doors.push_back(
                std::make_unique<Scratch>(floor ? "growth-rotation-floor" : "growth-rotation"));
            const fs::path door = doors.back()->path();
            host_with_variants(door, 2, 100 * 1024);
            for (int n = 0; n < others; ++n)
                write_file(door / ("other" + std::to_string(n) + ".txt"), "");
            contenders.push_back(
                [door, floor] { return (floor ? rotate_at_floor(door) : rotate(door)).seconds; });
        }
    const std::vector<double> medians = alternating(contenders, 5);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        rotation << sizes[i] << "," << medians[2 * i] << "," << medians[2 * i + 1] << "\n";
        std::printf("  rotation, %5d other entries: %s, floor %s\n", sizes[i],
                    format_value(medians[2 * i], "s").c_str(),
                    format_value(medians[2 * i + 1], "s").c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const char* text = std::getenv("PELRIN_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(text));
    const std::vector<std::pair<std::string, void (*)()>> benchmarks = {
        {"rotation", bench_rotation}, {"check", bench_check},       {"install", bench_install},
        {"memory", bench_memory},     {"terminal", bench_terminal}, {"start-up", bench_start_up},
        {"picture", bench_picture}};
    if (argc == 3 && std::string(argv[1]) == "--growth") {
        std::printf("pelrin growth: medians of %d runs (3 for 1 GiB), the rotations' of %d\n",
                    rounds, rounds * 5);
        bench_growth(argv[2]);
        return 0;
    }
    std::set<std::string> wanted(argv + 1, argv + argc);
    for (const std::string& name : wanted) {
        if (std::none_of(benchmarks.begin(), benchmarks.end(),
                         [&](auto& b) { return b.first == name; })) {
            std::cerr << "unknown benchmark " << name
                      << "; known: rotation check install memory terminal start-up picture\n";
            return 2;
        }
    }
    std::printf("pelrin benchmarks: medians of %d rounds or a multiple of them (the quick ones), "
                "target and anchor alternating run by run\n\n",
                rounds);
    std::printf("  %-40s %-26s %12s   %-26s %12s   %7s\n", "benchmark", "target", "median",
                "anchor", "median", "ratio");
    int missed = 0;
    for (const auto& [name, bench] : benchmarks) {
        if (!wanted.empty() && !wanted.count(name)) continue;
        try {
            bench();
        } catch (const std::exception& error) {
            std::printf("  %-40s failed: %s\n", name.c_str(), error.what());
            ++missed;
        }
    }
    for (const Row& row : table)
        if (row.goal > 0 && row.target_value / row.anchor_value > row.goal) ++missed;
    std::printf("\n%d goal(s) missed or failed\n", missed);
    return 0;
}
