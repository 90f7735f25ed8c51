#include "pelswap/switcher.h"

#include "common/output.h"
#include "common/runtime.h"
#include "common/settings.h"
#include "pelswap/backup_check.h"
#include "pelswap/check.h"
#include "pelswap/chunked_copy.h"
#include "pelswap/failure_lines.h"
#include "pelswap/random_choice.h"
#include "pelswap/recovery.h"
#include "pelswap/run_command.h"
#include "pelswap/variant_names.h"
#include "platform/console/screen.h"
#include "platform/files/file.h"
#include "platform/process/clock.h"
#include "platform/trust/file_facts.h"
#include "platform/trust/trust.h"

namespace pelrin {

namespace {

// Every host file opened in the directory held here, and one run at a time in it. A run that
// cannot write the directory stops here, before any command, with the words of --check: the
// lock's file is its first write, and whatever failed after would hide the cause.
void hold_host_directory() {
    const platform::HeldDirectory held = platform::hold_current_directory();
    if (!held.held) fatal_error(Failure::path_not_found, held.reason);
    const platform::RunLock lock = platform::take_run_lock();
    if (lock.answer == platform::LockAnswer::in_use)
        fatal_error(Failure::permission_denied, lock.reason);
    const std::string unwritable = unwritable_directory(platform::directory_writing());
    if (!unwritable.empty()) fatal_error(Failure::permission_denied, unwritable);
    if (lock.answer == platform::LockAnswer::taken) return;
    // As a file the run cannot make, or may not open, or that is no plain file.
    const bool full = lock.error == platform::DosError::disk_full ||
                      lock.error == platform::DosError::no_directory_entry;
    fatal_error(full ? Failure::disk_full
                     : critical_or(lock.error, Failure::path_file_access_error),
                lock.reason);
}

// The steps answer their failures; the run alone ends the program with them. Inlined, so that
// the report's address tells the steps apart.
__attribute__((always_inline)) inline void end_on(const StepFailure& failure) {
    if (failure.failed()) fatal_error(failure);
}

void clear_text_window() {
    platform::screen().clear_window();
    output_show();
}

// A variant that cannot be installed must end the run while the live files are still there.
void check_variant(std::int16_t variant_number, const std::string& variant_name) {
    if (extension_text(variant_number).empty())
        fatal_error(Failure::file_not_found,
                    variant_name + std::to_string(variant_number) +
                        ": no such file; a variant number runs from 1 to 100 (pelrin.dat)");
    end_on(check_variant_source(variant_name));
}

// The back-ups' names reach the disk before the deletes, or nothing is deleted.
void flush_backup_names() {
    const platform::DosError flushed = platform::sync_directory();
    if (flushed == platform::DosError::none) return;
    fatal_error(critical_or(flushed, flushed == platform::DosError::disk_full
                                         ? Failure::disk_full
                                         : Failure::path_file_access_error),
                platform::current_directory_path() + ": " +
                    failure_lines::directory_not_flushed(answer_words(flushed)) +
                    std::string(failure_lines::nothing_deleted));
}

} // namespace

void run_switcher(const RunSettings& run) {
    step_check();
    hold_host_directory();

    step_check();
    end_on(mend_killed_run());

    step_check();
    seed_random_choice(platform::time_of_day());

    step_check();
    clear_text_window();

    step_check();
    const SettingsRecord settings = read_settings();

    // Drawn before the first command: the numbers depend only on the seed.
    step_check();
    const std::int16_t text_variant_number = draw_variant_number(settings.text_file_count);
    step_check();
    const std::int16_t enemy_variant_number = draw_variant_number(settings.enemy_file_count);

    step_check();
    const std::string text_variant = variant_file_name(text_variant_stem, text_variant_number);
    const std::string enemy_variant = variant_file_name(enemy_variant_stem, enemy_variant_number);

    step_check();
    check_variant(text_variant_number, text_variant);
    step_check();
    check_variant(enemy_variant_number, enemy_variant);

    // Both live files can go, or neither is touched.
    for (const HostFile& file : host_files) {
        step_check();
        end_on(check_live_file_free(file));
    }

    // Commands 1 to 4: the old back-ups go, the new ones are made.
    for (std::size_t command = 0; command < 4; ++command) {
        step_check();
        run_command(command_lines[command], run);
    }

    step_check();
    const CheckedBackup text_file = check_backup(host_files[0]);
    end_on(text_file.failure);
    step_check();
    const CheckedBackup enemy_file = check_backup(host_files[1]);
    end_on(enemy_file.failure);
    step_check();
    flush_backup_names();
    guard_live_files(text_file.live, enemy_file.live);

    // Commands 5 and 6: the live files go.
    for (std::size_t command = 4; command < command_lines.size(); ++command) {
        step_check();
        run_command(command_lines[command], run);
    }

    step_check();
    end_on(chunked_copy(text_variant, text_live_file, text_file.live));
    step_check();
    end_on(chunked_copy(enemy_variant, enemy_live_file, enemy_file.live));

    journal_success(std::string(text_live_file) + " <- " + text_variant + ", " +
                    std::string(enemy_live_file) + " <- " + enemy_variant + " in " +
                    platform::current_directory_path());
    normal_end();
}

} // namespace pelrin
