#include "pelswap/backup_check.h"

#include "common/runtime.h"
#include "pelswap/chunked_copy.h"
#include "pelswap/door_rules.h"
#include "pelswap/failure_lines.h"
#include "pelswap/file_comparison.h"
#include "platform/files/file.h"
#include "platform/trust/file_facts.h"

#include <cstdint>
#include <string>

namespace pelrin {

namespace {

using platform::DosError;

struct Found {
    platform::Lookup lookup;
    StepFailure failure;
};

Found look_up_or_fail(std::string_view name) {
    Found found{platform::look_up(name), {}};
    const DosError answer = found.lookup.answer;
    // A look that failed is no missing file: only "not there" lets the check go on.
    const Standing standing = standing_of(found.lookup);
    if (standing == Standing::unknown || standing == Standing::several_names)
        found.failure = {
            critical_or(answer, Failure::path_file_access_error),
            file_failure_words(name, found.lookup.refusal(), " (checking the back-up)")};
    return found;
}

StepFailure no_whole_backup(const HostFile& file, const std::string& why) {
    return {Failure::path_file_access_error, platform::shown_name(file.backup) + " " + why + "; " +
                                                 failure_lines::not_deleted(file.live)};
}

// The interpreter made no whole back-up: a full disk is the likely cause, and its own words
// went to the screen only. A copy of our own says whether one fits now.
StepFailure no_backup_made(const HostFile& file, const std::string& live_name,
                           const std::string& why) {
    const DosError trial = trial_copy(live_name);
    if (trial == DosError::disk_full || trial == DosError::no_directory_entry)
        return {Failure::disk_full, platform::shown_name(file.backup) + " " + why +
                                        ": the disk is full (a copy of " + live_name +
                                        " does not fit); " + failure_lines::not_deleted(file.live)};
    if (critical_failure(trial) != Failure::none)
        return {critical_failure(trial), platform::shown_name(file.backup) + " " + why + ": " +
                                             std::string(answer_words(trial)) + " (copying " +
                                             live_name + "); " +
                                             failure_lines::not_deleted(file.live)};
    return no_whole_backup(file, why);
}

// A back-up the copy could not make because the live file cannot be read is the live file's
// failure, and the line names it: its mode, another user's link, or another program that holds
// it open without sharing (on Windows).
StepFailure live_file_unreadable(const HostFile& file, const std::string& live_name) {
    const platform::OpenResult opened = platform::dos_open(live_name, platform::Access::read);
    if (opened.error == DosError::none) {
        platform::dos_close(opened.handle);
        return {};
    }
    const std::string consequence = std::string(file.backup) + " could not be made, and " +
                                    failure_lines::not_deleted(live_name);
    if (opened.error == DosError::sharing_violation)
        return {Failure::permission_denied,
                platform::shown_name(live_name) +
                    " is held open by another program (a sharing violation); " + consequence};
    return {
        critical_or(opened.error, opening_failure(opened.error, Failure::path_file_access_error)),
        file_failure_words(platform::shown_name(live_name), opened.refusal(),
                           " (reading it for its back-up); " + consequence)};
}

// An old back-up that the interpreter's del and copy left (old_backup_fate) is still there,
// not this run's copy: the reason it stayed, in --check's words; empty when it could have gone.
std::string why_old_backup_stayed(const platform::Lookup& backup, const platform::Lookup& live) {
    const std::string deleting = platform::deletion_refusal(backup.name);
    const bool overwritable = deleting.empty() || platform::overwrite_refusal(backup.name).empty();
    switch (old_backup_fate(backup, live, deleting.empty(), overwritable)) {
    case OldBackup::stays: return "could be neither deleted nor written over (" + deleting + ")";
    case OldBackup::stays_wider:
        return "could not be deleted (" + deleting +
               "), and others may read or write it where they may not read or write " + live.name;
    case OldBackup::replaced:
    case OldBackup::written_over:
    case OldBackup::misfit: break;
    }
    return {};
}

StepFailure old_backup_left(const HostFile& file, const platform::Lookup& backup,
                            const platform::Lookup& live) {
    const std::string reason = why_old_backup_stayed(backup, live);
    if (reason.empty()) return {};
    return no_whole_backup(file, "is an old back-up that " + reason);
}

// A back-up that is not this run's whole copy, for the first cause: an old one that could not
// go, or a live file that could not be read.
StepFailure first_cause_of_misfit(const HostFile& file, const platform::Lookup& live,
                                  const platform::Lookup& backup) {
    const StepFailure left = old_backup_left(file, backup, live);
    if (left.failed()) return left;
    return live_file_unreadable(file, live.name);
}

// The back-up is this run's copy: its bytes are the live file's (a stale one that the
// interpreter could neither delete nor overwrite has the same length often enough).
StepFailure check_same_bytes(const HostFile& file, const platform::Lookup& live,
                             const platform::Lookup& backup) {
    const std::string& live_name = live.name;
    const Comparison compared = compare_files(live_name, backup.name);
    if (compared.same) return {};
    const DosError answer = compared.refusal.error;
    if (answer == DosError::none) {
        const StepFailure cause = first_cause_of_misfit(file, live, backup);
        if (cause.failed()) return cause;
        return no_whole_backup(file, "is not a copy of " + live_name +
                                         " made by this run (its bytes differ)");
    }
    return {
        critical_or(answer, opening_failure(answer, Failure::path_file_access_error)),
        file_failure_words(compared.name, compared.refusal,
                           " (comparing the back-up); " + failure_lines::not_deleted(file.live))};
}

// Written through to the disk before the live file goes, so that a power cut after the delete
// still finds it there.
StepFailure flush_backup(const std::string& name) {
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error != DosError::none)
        return {critical_or(opened.error,
                            opening_failure(opened.error, Failure::path_file_access_error)),
                file_failure_words(name, opened.refusal(), " (flushing the back-up to disk)")};
    const platform::Refusal flushed = platform::dos_flush(opened.handle);
    platform::dos_close(opened.handle);
    if (flushed.error == DosError::none) return {};
    return {critical_or(flushed.error, flushed.error == DosError::disk_full
                                           ? Failure::disk_full
                                           : Failure::path_file_access_error),
            name + ": " + failure_lines::not_flushed(answer_words(flushed)) +
                std::string(failure_lines::nothing_deleted)};
}

} // namespace

std::string held_live_file(const HostFile& file) {
    if (platform::dos_check_held(file.live).error != DosError::sharing_violation) return {};
    return platform::find_name(file.live).value_or(std::string(file.live));
}

StepFailure check_live_file_free(const HostFile& file) {
    const std::string held = held_live_file(file);
    if (held.empty()) return {};
    return {Failure::permission_denied,
            platform::shown_name(held) + " is held open by another program; nothing was changed"};
}

namespace {

StepFailure backup_failure(const HostFile& file, const platform::Lookup& live) {
    const Found backup = look_up_or_fail(file.backup);
    const platform::Lookup& found = backup.lookup;
    switch (backup_finding(found, live)) {
    case BackupFinding::unknown: return backup.failure;
    case BackupFinding::missing: {
        const StepFailure unreadable = live_file_unreadable(file, live.name);
        if (unreadable.failed()) return unreadable;
        return no_backup_made(file, live.name, "is missing");
    }
    case BackupFinding::not_plain: return no_whole_backup(file, "is " + found.kind);
    case BackupFinding::a_link:
        return no_whole_backup(file, "is a symbolic link, not a copy this run made");
    case BackupFinding::the_live_file: return no_whole_backup(file, "is the live file itself");
    case BackupFinding::other_length: {
        const StepFailure cause = first_cause_of_misfit(file, live, found);
        if (cause.failed()) return cause;
        return no_backup_made(file, live.name,
                              "holds " + std::to_string(found.size) + " of the live file's " +
                                  std::to_string(live.size) + " bytes");
    }
    case BackupFinding::to_compare: break;
    }
    const StepFailure compared = check_same_bytes(file, live, found);
    if (compared.failed()) return compared;
    return flush_backup(found.name);
}

} // namespace

CheckedBackup check_backup(const HostFile& file) {
    const Found live = look_up_or_fail(file.live);
    if (live.failure.failed()) return {{}, live.failure};
    // Without a live file there is nothing to back up, and its back-up is left as it is.
    if (live_file_missing(live.lookup)) return {};
    if (!fit_for_the_run(live.lookup))
        return {{},
                {Failure::path_file_access_error, platform::shown_name(live.lookup.name) + " is " +
                                                      live.lookup.kind +
                                                      std::string(failure_lines::not_replaced)}};
    const StepFailure failure = backup_failure(file, live.lookup);
    if (failure.failed()) return {{}, failure};
    return {{true, live.lookup.permissions}, {}};
}

} // namespace pelrin
