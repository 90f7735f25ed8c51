#include "pelswap/check.h"

#include "common/exit_status.h"
#include "common/runtime.h"
#include "common/settings.h"
#include "pelswap/backup_check.h"
#include "pelswap/door_rules.h"
#include "pelswap/live_files.h"
#include "pelswap/random_choice.h"
#include "pelswap/variant_names.h"
#include "platform/console/terminal.h"
#include "platform/files/file.h"
#include "platform/process/exec.h"
#include "platform/trust/file_facts.h"
#include "platform/trust/trust.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <tuple>
#include <vector>

namespace pelrin {

namespace {

// Every line escaped as a whole: a name in it (the door directory's own included) is the door
// user's to choose, and must neither split a row nor send root's terminal its commands.
void print_line(const std::string& line) {
    const std::string text = escaped_line(line) + "\n";
    platform::write_text(stdout, text);
}

void print_row(std::string_view what, std::string_view finding) {
    std::string row = "  " + std::string(what);
    if (row.size() < 16) row.resize(16, ' ');
    print_line(row + " " + std::string(finding));
}

// A look that failed (an input/output error, a permission on the name) is no missing file: the
// run stops on it, as the check says.
std::string unlooked_words(const platform::Lookup& found) {
    return "cannot be looked at (" + std::string(answer_words(found.refusal())) + ")";
}

// What stands in the way of installing one variant; empty when nothing does. The variant is
// opened as the run opens it, then closed.
std::string variant_problem(std::string_view stem, int number) {
    const std::string extension = extension_text(static_cast<std::int16_t>(number));
    if (extension.empty()) return "no such variant number";
    const std::string name = variant_file_name(stem, static_cast<std::int16_t>(number));
    const platform::Lookup found = platform::look_up(name);
    switch (standing_of(found)) {
    case Standing::several_names: return "several names";
    case Standing::unknown: return unlooked_words(found);
    case Standing::missing: return "missing";
    case Standing::not_plain: return "not a plain file (" + found.kind + ")";
    case Standing::plain: break;
    }
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error != platform::DosError::none) {
        const std::string why = permission_facts_words(opened.facts);
        return why.empty() ? "not readable" : "not readable (" + why + ")";
    }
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

// What the check knows of the directory and its user while it looks at the host files.
struct Setting {
    std::string user;
    bool directory_writable = false;
    bool counts_known = false;
};

// Whether the install keeps a live file that del could not delete, whatever variant is drawn
// (missing ones stop the run before it anyway): a rename over it is refused as its delete was.
bool every_draw_keeps(const platform::Lookup& live, const std::vector<PresentVariant>& variants,
                      const DrawRange& range) {
    return std::all_of(variants.begin(), variants.end(), [&](const PresentVariant& v) {
        return v.number < range.lowest || v.number > range.highest ||
               install_onto(live, v.size) == InstallOnto::kept;
    });
}

// "= lordtxt.7, installed 2026-12-25 04:12, 1234 bytes", or "no variant, ..." when it equals
// none; an unreadable file shows its length and time only.
std::string held_file_row(const platform::Lookup& found, bool live, bool readable,
                          const std::vector<PresentVariant>& variants) {
    const std::string variant = readable ? equal_variant(found, variants) : std::string();
    std::string row;
    if (readable) row = variant.empty() ? "no variant, " : "= " + variant + ", ";
    const std::string time = platform::modification_time_text(found.name);
    if (!time.empty())
        row += (!live ? "backed up " : variant.empty() ? "written " : "installed ") + time + ", ";
    return row + length_text(found.size);
}

// A live file or back-up that is there but no plain file, one of several spellings, or one the
// look could not tell, stops every run, unless `fate` says what the run does with it instead.
bool misfit_host_file(std::string_view name, const platform::Lookup& found, const std::string& fate,
                      std::vector<std::string>& problems) {
    if (fit_for_the_run(found)) return false;
    const std::string row_end = fate.empty() ? "" : "; " + fate;
    const auto stops = [&](const std::string& words) {
        if (fate.empty())
            problems.push_back(std::string(name) + " " + words + ": every run would stop");
    };
    switch (standing_of(found)) {
    case Standing::unknown:
        print_row(name, unlooked_words(found) + row_end);
        stops(unlooked_words(found));
        break;
    case Standing::several_names:
        print_row(name, std::string(answer_words(found.refusal())) + row_end);
        stops("has several names that differ only in case");
        break;
    default:
        print_row(name, "not a plain file (" + found.kind + ")" + row_end);
        stops("is " + found.kind);
        break;
    }
    return true;
}

// What the run does with a back-up that misfits instead of stopping on it, for its row; empty
// when it stops every run. Beside no live file it is left (or stops the put-back); beside one,
// the first command deletes a link that leads nowhere.
std::string misfit_backup_fate(const platform::Lookup& live, const platform::Lookup& backup) {
    if (live_file_missing(live))
        return put_back_from(backup) == PutBackFrom::left ? "the run leaves it" : "";
    const bool deletable = backup.exists && platform::deletion_refusal(backup.name).empty();
    return old_backup_fate(backup, live, deletable, false) == OldBackup::replaced
               ? "the first command deletes it"
               : "";
}

// A live file missing beside its back-up is put back from it, and then backed up again: a
// back-up the run's user cannot read stops every run.
void check_put_back_source(const platform::Lookup& backup, const Setting& setting,
                           std::vector<std::string>& problems) {
    const platform::OpenResult opened = platform::dos_open(backup.name, platform::Access::read);
    if (opened.error == platform::DosError::none) {
        platform::dos_close(opened.handle);
        return;
    }
    problems.push_back(backup.name + " cannot be read by " + setting.user +
                       ", so the live file put back from it cannot be backed up: every run "
                       "would stop");
}

// A live file the run's user cannot read (no back-up of it can be made) or cannot replace.
void check_live_file(const platform::Lookup& live, const std::vector<PresentVariant>& variants,
                     const DrawRange& draws, const Setting& setting,
                     std::vector<std::string>& problems) {
    const std::string by = " by " + setting.user;
    const platform::OpenResult opened = platform::dos_open(live.name, platform::Access::read);
    const bool readable = opened.error == platform::DosError::none;
    if (readable) platform::dos_close(opened.handle);
    std::string row = held_file_row(live, true, readable, variants);
    if (!readable) {
        row += "; cannot be read" + by;
        problems.push_back(live.name + " cannot be read" + by +
                           ", so no back-up of it can be made: every run would stop");
    }
    const std::string refusal = platform::deletion_refusal(live.name);
    if (!refusal.empty()) row += "; cannot be deleted" + by + " (" + refusal + ")";
    // A directory that cannot be written is a problem of its own already.
    if (!refusal.empty() && setting.directory_writable) {
        if (!setting.counts_known || !every_draw_keeps(live, variants, draws))
            problems.push_back(live.name + " cannot be replaced" + by + " (" + refusal +
                               "): every run would stop");
    }
    print_row(live.name, row);
}

// An old back-up the run's user can neither delete nor write over, or that copy could write
// over only by narrowing another user's file, which it cannot: the new one cannot be made.
void check_old_backup(const platform::Lookup& backup, const platform::Lookup& live,
                      const std::vector<PresentVariant>& variants, const Setting& setting,
                      std::vector<std::string>& problems) {
    const std::string by = " by " + setting.user;
    std::string row = held_file_row(backup, false, true, variants);
    const std::string refusal = platform::deletion_refusal(backup.name);
    if (!refusal.empty()) row += "; cannot be deleted" + by + " (" + refusal + ")";
    if (!refusal.empty() && setting.directory_writable) {
        const bool overwritable = platform::overwrite_refusal(backup.name).empty();
        const OldBackup fate = old_backup_fate(backup, live, false, overwritable);
        if (fate == OldBackup::stays)
            problems.push_back(backup.name + " cannot be deleted" + by + " (" + refusal +
                               ") and the run cannot make a new back-up in its place: every "
                               "run would stop");
        else if (fate == OldBackup::stays_wider)
            problems.push_back(backup.name + " cannot be deleted" + by + " (" + refusal +
                               ") and others may read or write it where they may not read or "
                               "write " +
                               live.name + ": every run would stop");
        else
            row += ", written over in place";
    }
    print_row(backup.name, row);
}

// A live file and its back-up: a row each with what it holds, and what of them would stop
// every run.
void check_host_file(const HostFile& file, const std::vector<PresentVariant>& variants,
                     const DrawRange& draws, const Setting& setting,
                     std::vector<std::string>& problems) {
    const platform::Lookup live = platform::look_up(file.live);
    const platform::Lookup backup = platform::look_up(file.backup);
    const bool live_misfit = misfit_host_file(file.live, live, {}, problems);
    const bool backup_misfit = !fit_for_the_run(backup);
    const std::string backup_fate = backup_misfit ? misfit_backup_fate(live, backup) : "";
    const auto backup_misfit_row = [&] {
        misfit_host_file(file.backup, backup, backup_fate, problems);
    };
    if (live_misfit || (backup_misfit && backup_fate.empty())) {
        if (backup_misfit) backup_misfit_row();
        return;
    }
    if (!live_file_missing(live)) {
        check_live_file(live, variants, draws, setting, problems);
    } else if (put_back_from(backup) != PutBackFrom::the_backup) {
        print_row(file.live, "missing");
    } else {
        print_row(file.live, setting.directory_writable
                                 ? "missing; the run puts it back from " + backup.name
                                 : "missing; it cannot be put back from " + backup.name);
        if (setting.directory_writable) check_put_back_source(backup, setting, problems);
    }
    if (backup_misfit) {
        backup_misfit_row();
        return;
    }
    if (backup.exists)
        check_old_backup(backup, live, variants, setting, problems);
    else
        print_row(file.backup, "none");
}

// "on a read-only mount", "cannot be written by door (Permission denied)".
std::string unwritable_words(const platform::DirectoryWriting& writing) {
    if (writing.read_only_mount) return "on a read-only mount";
    return "cannot be written by " + platform::running_user() + " (" + writing.reason + ")";
}

// The directory as the run's user meets it: every run creates, renames and deletes there.
bool check_directory_writing(const Setting& setting, std::vector<std::string>& problems) {
    const platform::DirectoryWriting writing = platform::directory_writing();
    if (writing.writable) {
        print_row("directory", "writable by " + setting.user);
        return true;
    }
    print_row("directory", unwritable_words(writing));
    problems.push_back(unwritable_directory(writing) + ": every run would stop");
    return false;
}

// The lock as a run would take it now: held by another run is no failure (it ends), but a
// name that holds no lock file of the run's user's stops every run. In a directory that cannot
// be written that is a problem of its own already.
void check_lock(const Setting& setting, std::vector<std::string>& problems) {
    const platform::RunLock lock = platform::probe_run_lock();
    print_row("lock", lock.answer == platform::LockAnswer::taken ? "free" : lock.reason);
    const bool stops =
        lock.answer == platform::LockAnswer::refused || lock.answer == platform::LockAnswer::failed;
    if (stops && setting.directory_writable)
        problems.push_back(lock.reason + ": every run would stop");
}

struct SettingsFinding {
    bool read = false;
    SettingsRecord record;
    std::string problem;
};

// pelrin.dat read as the run reads it, whatever its length.
SettingsFinding read_settings_file() {
    const SettingsFileReading examined = examine_settings();
    if (examined.opened.error == platform::DosError::file_not_found)
        return {false, {}, "pelrin.dat: no such file; run pelcfg here to make it"};
    if (examined.opened.error != platform::DosError::none) {
        const std::string& words = examined.opened.words;
        return {false, {}, words.empty() ? "pelrin.dat: cannot be opened" : words};
    }
    if (examined.read_error != platform::DosError::none)
        return {false, {}, "pelrin.dat: cannot be read"};
    const SettingsReading& reading = examined.reading;
    if (reading.failure != Failure::none)
        return {false,
                {},
                "pelrin.dat: the run stops reading it with \"" +
                    std::string(failure_text(static_cast<std::uint16_t>(reading.failure))) +
                    "\"; run pelcfg here to write it anew"};
    return {true, reading.record, {}};
}

// A count that reads as 0 (a 0, or a field that holds no number) draws variant 1 only.
void warn_of_zero_counts(const SettingsRecord& record, std::vector<std::string>& warnings) {
    for (const auto& [which, stem, count] :
         {std::tuple{"text", text_variant_stem, record.text_file_count},
          std::tuple{"enemy", enemy_variant_stem, record.enemy_file_count}})
        if (count == 0)
            warnings.push_back("the " + std::string(which) +
                               " count in pelrin.dat reads as 0 (a 0, or no number there): " +
                               std::string(stem) + "1 is installed every night");
}

// The interpreter the run would start, and whether the run's user may run it.
void check_interpreter(const Setting& setting, std::vector<std::string>& problems) {
    const platform::Interpreter interpreter = platform::find_interpreter();
    std::string problem = interpreter.reason;
    if (!interpreter.path.empty() && !platform::can_execute(interpreter.path))
        problem =
            interpreter.path + " cannot be run by " + setting.user + " (missing or not executable)";
    print_row("interpreter", problem.empty() ? interpreter.path : problem);
    if (!problem.empty()) problems.push_back(problem + ": every run would stop");
}

// "1 text variant", "5 text variants".
std::string counted(int count, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

// Variants there beyond a count of 1 or more are never drawn: a sysop who added lordtxt.6
// beside a count of 5 learns why it never shows. No failure of a run.
void note_undrawn_variants(std::string_view stem, std::int16_t count,
                           const std::vector<PresentVariant>& present) {
    if (count < 1) return;
    const auto beyond = std::find_if(present.begin(), present.end(),
                                     [count](const PresentVariant& v) { return v.number > count; });
    if (beyond == present.end()) return;
    const bool several = std::next(beyond) != present.end();
    print_row(std::string(stem) + std::to_string(beyond->number) + (several ? " and up" : ""),
              "beyond the count of " + std::to_string(count) + ", never drawn");
}

// The counts and every variant they can draw; the variants beyond them; a warning for a count
// that reads as 0.
void check_counts(const SettingsFinding& settings, const std::vector<PresentVariant>& texts,
                  const std::vector<PresentVariant>& enemies, std::vector<std::string>& problems) {
    if (!settings.read) {
        print_row("pelrin.dat", settings.problem);
        problems.push_back(settings.problem);
        return;
    }
    const SettingsRecord& record = settings.record;
    print_row("pelrin.dat", counted(record.text_file_count, "text variant") + ", " +
                                counted(record.enemy_file_count, "enemy variant"));
    for (const auto& [stem, count, present] :
         {std::tuple{text_variant_stem, record.text_file_count, &texts},
          std::tuple{enemy_variant_stem, record.enemy_file_count, &enemies}}) {
        const std::string verdict = check_variants(stem, count);
        if (!verdict.empty()) problems.push_back(verdict);
        note_undrawn_variants(stem, count, *present);
    }
    std::vector<std::string> warnings;
    warn_of_zero_counts(record, warnings);
    for (const std::string& warning : warnings) print_line("warning: " + warning);
}

int give_verdict(const std::vector<std::string>& problems) {
    if (problems.empty()) {
        print_line("verdict: every draw would work");
        return exit_status::success;
    }
    std::string words;
    for (const std::string& problem : problems) words += (words.empty() ? "" : "; ") + problem;
    print_line("verdict: " + words);
    return exit_status::check_would_fail;
}

// Read as the one who asks, before the identity changes: the run's user may not read the
// journal its own runs wrote to. The run's line spells the directory escaped.
void show_last_run(const std::string& path) {
    const platform::LastRun last_run = platform::last_journal_line("pelswap", escaped_line(path));
    if (!last_run.no_journal.empty()) {
        print_row("last run", "unknown: " + last_run.no_journal);
        return;
    }
    // An untraced line's text is not shown: the owner can send such a line at will.
    const std::string untraced =
        last_run.untraced +
        " from the directory's owner, which the journal does not trace to pelswap";
    if (!last_run.line.empty())
        print_row("last run", last_run.line);
    else if (!last_run.untraced.empty())
        print_row("last run", "unknown: only a line of " + untraced);
    if (!last_run.line.empty() && !last_run.untraced.empty()) print_row("later line", untraced);
}

} // namespace

std::string unwritable_directory(const platform::DirectoryWriting& writing) {
    if (writing.writable) return {};
    return platform::current_directory_path() + (writing.read_only_mount ? " is " : " ") +
           unwritable_words(writing);
}

int check_host_directory(const std::string& directory) {
    platform::open_closed_standard_descriptors();
    if (!directory.empty()) {
        const std::string entered = platform::enter_directory(directory);
        if (!entered.empty()) {
            print_row("directory", entered);
            return give_verdict({entered + ": every run would stop"});
        }
    }
    const std::string path = platform::current_directory_path();
    print_line("pelswap --check in " + path);
    show_last_run(path);

    platform::open_interpreter(); // as the run opens it, before the identity changes
    const platform::Trust trust = platform::take_directory_owner();
    print_row("trust", trust.refused ? trust.reason : "ok, runs as " + platform::running_user());
    if (trust.refused) return give_verdict({trust.reason + ": every run would stop"});

    const platform::HeldDirectory held = platform::hold_current_directory();
    if (!held.held) {
        print_row("directory", held.reason);
        return give_verdict({held.reason + ": every run would stop"});
    }
    Setting setting;
    setting.user = platform::running_user();
    std::vector<std::string> problems;
    setting.directory_writable = check_directory_writing(setting, problems);
    check_lock(setting, problems);

    check_interpreter(setting, problems);

    const SettingsFinding settings = read_settings_file();
    setting.counts_known = settings.read;
    const std::vector<PresentVariant> text_variants = present_variants(text_variant_stem);
    const std::vector<PresentVariant> enemy_variants = present_variants(enemy_variant_stem);
    check_host_file(host_files[0], text_variants, draw_range(settings.record.text_file_count),
                    setting, problems);
    check_host_file(host_files[1], enemy_variants, draw_range(settings.record.enemy_file_count),
                    setting, problems);

    // A hold is of the moment, as a lock is: shown, no failure of tonight's run.
    for (const HostFile& file : host_files) {
        const std::string held_name = held_live_file(file);
        if (!held_name.empty())
            print_row(held_name,
                      "held open by another program now: a run now would stop before its "
                      "first command, changing nothing");
    }

    check_counts(settings, text_variants, enemy_variants, problems);
    return give_verdict(problems);
}

} // namespace pelrin
