#include "pelswap/check.h"

#include "common/settings.h"
#include "pelswap/variant_names.h"
#include "platform/exec.h"
#include "platform/file.h"
#include "platform/trust.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace pelrin {

namespace {

constexpr std::string_view settings_name = "pelrin.dat";
// Longer than any settings file pelcfg writes by far; the check does not read on without end.
constexpr std::size_t longest_settings_file = 16 * 1024 * 1024;

void print_row(std::string_view what, std::string_view finding) {
    std::string row = "  " + std::string(what);
    if (row.size() < 16) row.resize(16, ' ');
    row += " " + std::string(finding) + "\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
}

void print_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The first and last variant number a count can draw: 1 to the count, variant 1 for a count
// of 0 or 1, and for a negative count the numbers from count + 1 up to 1.
struct DrawRange {
    int lowest = 1;
    int highest = 1;
};
DrawRange draw_range(std::int16_t count) {
    if (count >= 1) return {1, count};
    return {count + 1, 1};
}

// What stands in the way of installing one variant; empty when nothing does. The variant is
// opened as the run opens it, then closed.
std::string variant_problem(std::string_view stem, int number) {
    const std::string extension = extension_text(static_cast<std::int16_t>(number));
    if (extension.empty()) return "no such variant number";
    const std::string name = variant_file_name(stem, static_cast<std::int16_t>(number));
    const platform::Lookup found = platform::look_up(name);
    if (found.answer == platform::DosError::ambiguous_name) return "several names";
    if (!found.exists) return "missing";
    if (!found.plain) return "not a plain file (" + found.kind + ")";
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error != platform::DosError::none) return "not readable";
    platform::dos_close(opened.handle);
    return {};
}

// "lordtxt.4 to lordtxt.6" or "lordtxt.4".
std::string variant_span(std::string_view stem, int first, int last) {
    std::string text = std::string(stem) + std::to_string(first);
    if (last != first) text += " to " + std::string(stem) + std::to_string(last);
    return text;
}

// Looks at every variant one count can draw: a row per span of variants alike, and the
// verdict's words when some draws would stop the run.
std::string check_variants(std::string_view stem, std::int16_t count) {
    const DrawRange range = draw_range(count);
    const int draws = range.highest - range.lowest + 1;
    int failing = 0;
    std::vector<std::string> spans;
    int first = range.lowest;
    std::string problem = variant_problem(stem, first);
    for (int number = range.lowest; number <= range.highest + 1; ++number) {
        const std::string next =
            number <= range.highest ? variant_problem(stem, number) : std::string("\n");
        if (next == problem) continue;
        const std::string span = variant_span(stem, first, number - 1);
        print_row(span, problem.empty() ? "ok" : problem);
        if (!problem.empty()) {
            failing += number - first;
            spans.push_back(span + " " + problem);
        }
        first = number;
        problem = next;
    }
    if (failing == 0) return {};
    std::string words;
    for (const std::string& span : spans) words += (words.empty() ? "" : ", ") + span;
    return words + ": " + std::to_string(failing) + " of " + std::to_string(draws) +
           " draws would stop the run";
}

// A live file or back-up that is there but no plain file stops every run at its back-up check.
void check_host_files(std::vector<std::string>& problems) {
    for (const HostFile& file : host_files)
        for (const std::string_view name : {file.live, file.backup}) {
            const platform::Lookup found = platform::look_up(name);
            if (found.answer == platform::DosError::ambiguous_name) {
                print_row(name, "several names differ only in case");
                problems.push_back(std::string(name) + " has several names that differ only in "
                                                       "case: every run would stop");
            } else if (found.exists && !found.plain) {
                print_row(name, "not a plain file (" + found.kind + ")");
                problems.push_back(std::string(name) + " is " + found.kind +
                                   ": every run would stop");
            }
        }
}

struct SettingsFinding {
    bool read = false;
    SettingsRecord record;
    std::string problem;
};

// pelrin.dat read whole through the file layer, then by the reader's rules.
SettingsFinding read_settings_file() {
    const platform::OpenResult opened = platform::dos_open(settings_name, platform::Access::read);
    if (opened.error == platform::DosError::file_not_found)
        return {false, {}, "pelrin.dat: no such file; run pelcfg here to make it"};
    if (opened.error != platform::DosError::none) {
        const std::string& note = platform::refusal_note();
        return {false, {}, note.empty() ? "pelrin.dat: cannot be opened" : note};
    }
    std::string bytes;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const platform::IoResult got = platform::dos_read(opened.handle, chunk);
        if (got.error != platform::DosError::none) {
            platform::dos_close(opened.handle);
            return {false, {}, "pelrin.dat: cannot be read"};
        }
        if (got.count == 0) break;
        bytes.append(reinterpret_cast<const char*>(chunk.data()), got.count);
        if (bytes.size() > longest_settings_file) {
            platform::dos_close(opened.handle);
            return {false, {}, "pelrin.dat: too long to check"};
        }
    }
    platform::dos_close(opened.handle);
    const SettingsReading reading = parse_settings(bytes);
    if (reading.failure != Failure::none)
        return {false,
                {},
                "pelrin.dat: the run stops reading it with \"" +
                    std::string(failure_text(static_cast<std::uint16_t>(reading.failure))) +
                    "\"; run pelcfg here to write it anew"};
    return {true, reading.record, {}};
}

int give_verdict(const std::vector<std::string>& problems) {
    if (problems.empty()) {
        print_line("verdict: every draw would work");
        return 0;
    }
    std::string words;
    for (const std::string& problem : problems) words += (words.empty() ? "" : "; ") + problem;
    print_line("verdict: " + words);
    return 1;
}

} // namespace

int check_host_directory(const std::string& directory) {
    platform::open_closed_standard_descriptors();
    if (!directory.empty()) {
        const std::string entered = platform::enter_directory(directory);
        if (!entered.empty()) {
            print_row("directory", entered);
            return give_verdict({entered + ": every run would stop"});
        }
    }
    print_line("pelswap --check in " + platform::current_directory_path());

    platform::open_interpreter(); // as the run opens it, before the identity changes
    const platform::Trust trust = platform::take_directory_owner();
    print_row("trust", trust.refused ? trust.reason : "ok, runs as " + platform::running_user());
    if (trust.refused) return give_verdict({trust.reason + ": every run would stop"});

    const platform::HeldDirectory held = platform::hold_current_directory(false);
    if (!held.held) {
        print_row("directory", held.reason);
        return give_verdict({held.reason + ": every run would stop"});
    }
    const platform::LockProbe lock = platform::probe_directory_lock();
    print_row("lock", lock.free ? "free" : lock.reason);

    std::vector<std::string> problems;
    const platform::Interpreter interpreter = platform::find_interpreter();
    std::string interpreter_problem = interpreter.reason;
    if (!interpreter.path.empty() && !platform::can_execute(interpreter.path))
        interpreter_problem = interpreter.path + " cannot be run (missing or not executable)";
    print_row("interpreter", interpreter_problem.empty() ? interpreter.path : interpreter_problem);
    if (!interpreter_problem.empty())
        problems.push_back(interpreter_problem + ": every run would stop");
    check_host_files(problems);

    const SettingsFinding settings = read_settings_file();
    if (!settings.read) {
        print_row("pelrin.dat", settings.problem);
        problems.push_back(settings.problem);
        return give_verdict(problems);
    }
    print_row("pelrin.dat", std::to_string(settings.record.text_file_count) + " text variants, " +
                                std::to_string(settings.record.enemy_file_count) +
                                " enemy variants");
    for (const auto& [stem, count] :
         {std::pair{text_variant_stem, settings.record.text_file_count},
          std::pair{enemy_variant_stem, settings.record.enemy_file_count}}) {
        const std::string verdict = check_variants(stem, count);
        if (!verdict.empty()) problems.push_back(verdict);
    }
    return give_verdict(problems);
}

} // namespace pelrin
