#include "pelswap/recovery.h"

#include "common/runtime.h"
#include "pelswap/chunked_copy.h"
#include "pelswap/door_rules.h"
#include "pelswap/failure_lines.h"
#include "platform/files/file.h"
#include "platform/trust/trust.h"

#include <array>

namespace pelrin {

namespace {

using platform::DosError;

// What a failure must put right for each of the two live files.
struct Guard {
    bool guarded = false;  // between the back-up check and the end of the install
    bool had_live = false; // the live file existed before the run
};

std::array<Guard, host_files.size()> guards;

// What putting a live file back from its back-up came to.
enum class Outcome {
    not_needed,     // the live file is there (or its name cannot be told apart)
    put_back,       // linked or copied, and the directory flushed
    unflushed,      // put back, but the directory's flush failed
    failed,         // the back-up could not be put in place, or is not known to be missing
    no_backup,      // nothing stands under the back-up's name
    backup_unplain, // the back-up's name holds something other than a plain file
};

struct PutBack {
    Outcome outcome = Outcome::not_needed;
    DosError answer = DosError::none; // why it failed or was not flushed
    std::string live;                 // the names as found
    std::string backup;
    std::string kind;           // what the back-up's name holds when it is not a plain file
    std::string system_words{}; // the system's own words for an `other` answer
};

// A hard link where the file system allows, else a copy; only onto a name that is free, so a
// live file that is still there (or an install that completed) is never replaced.
PutBack put_back(const HostFile& file) {
    PutBack result{
        Outcome::not_needed, DosError::none, std::string(file.live), std::string(file.backup), {}};
    if (!live_file_missing(platform::look_up(file.live))) return result;
    const platform::Lookup backup = platform::look_up(file.backup);
    switch (put_back_from(backup)) {
    case PutBackFrom::stops:
        result.outcome = Outcome::failed;
        result.answer = backup.answer;
        result.system_words = backup.system_words;
        return result;
    case PutBackFrom::nothing: result.outcome = Outcome::no_backup; return result;
    case PutBackFrom::left:
        result.outcome = Outcome::backup_unplain;
        result.backup = backup.name;
        result.kind = backup.kind;
        return result;
    case PutBackFrom::the_backup: break;
    }
    result.backup = backup.name;
    const platform::Refusal link = platform::dos_link(backup.name, file.live);
    const DosError linked = link.error;
    result.answer = linked == DosError::none ? platform::sync_directory()
                                             : copy_into_place(backup.name, file.live);
    if (result.answer == DosError::none) {
        result.outcome = Outcome::put_back;
    } else if (linked == DosError::none || platform::look_up(file.live).exists) {
        result.outcome = Outcome::unflushed; // in place; only the directory's flush failed
    } else {
        result.outcome = Outcome::failed;
        if (result.answer == DosError::other) {
            result.answer = linked;
            result.system_words = link.system_words;
        }
    }
    return result;
}

std::string cause_words(const PutBack& done) {
    if (done.answer == DosError::disk_full || done.answer == DosError::no_directory_entry)
        return "no space left on the device";
    return std::string(answer_words(done.answer, done.system_words));
}

Failure cause_failure(DosError answer) {
    if (answer == DosError::disk_full || answer == DosError::no_directory_entry)
        return Failure::disk_full;
    return critical_or(answer, Failure::path_file_access_error);
}

std::string unflushed_words(const PutBack& done) {
    return done.live + " is put back from " + done.backup + ", but " +
           failure_lines::directory_not_flushed(cause_words(done));
}

// What a failed run left under a live name, for the failure's line; empty when nothing was
// done to it.
std::string outcome_words(const PutBack& done) {
    switch (done.outcome) {
    case Outcome::not_needed: return {};
    case Outcome::put_back: return done.live + " is put back from " + done.backup;
    case Outcome::unflushed: return unflushed_words(done);
    case Outcome::failed:
        return done.live + " is missing; its previous content is in " + done.backup +
               " (it could not be put back: " + cause_words(done) + ")";
    case Outcome::no_backup: return done.live + " is missing, and so is its back-up " + done.backup;
    case Outcome::backup_unplain:
        return done.live + " is missing; " + done.backup + " is " + done.kind +
               " and was not put back";
    }
    return {};
}

void mend_after_failure() {
    abandon_install();
    for (std::size_t i = 0; i < host_files.size(); ++i) {
        const Guard& guard = guards[i];
        if (!guard.guarded || install_completed(host_files[i].live)) continue;
        if (guard.had_live) add_failure_detail(outcome_words(put_back(host_files[i])));
    }
}

// Before command 1: a back-up whose live file is missing holds the previous night, and
// command 1 would delete it.
StepFailure put_back_before_the_commands(const HostFile& file) {
    const PutBack done = put_back(file);
    if (done.outcome == Outcome::failed)
        return {cause_failure(done.answer), done.live +
                                                " is missing and could not be put back from " +
                                                done.backup + ": " + cause_words(done)};
    if (done.outcome == Outcome::unflushed)
        return {cause_failure(done.answer),
                unflushed_words(done) + std::string(failure_lines::nothing_deleted)};
    return {};
}

// A directory whose names cannot be read may hold a killed run's files: the run stops before
// command 1 rather than go on as though none were left.
StepFailure unlisted_directory(DosError answer) {
    return {cause_failure(answer),
            file_failure_words(platform::current_directory_path(), answer,
                               " (reading its names for what a killed run left)") +
                std::string(failure_lines::nothing_deleted)};
}

} // namespace

StepFailure mend_killed_run() {
    const platform::NamesResult left = platform::names_beginning_with(temporary_prefix);
    if (left.error != DosError::none) return unlisted_directory(left.error);
    for (const std::string& name : left.names) platform::dos_remove_exact(name);
    for (const HostFile& file : host_files) {
        StepFailure failure = put_back_before_the_commands(file);
        if (failure.failed()) return failure;
    }
    return {};
}

void guard_live_files(const LiveFile& text_file, const LiveFile& enemy_file) {
    guards[0] = {true, text_file.existed};
    guards[1] = {true, enemy_file.existed};
    at_failure(mend_after_failure);
}

} // namespace pelrin
