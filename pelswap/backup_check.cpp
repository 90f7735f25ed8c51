#include "pelswap/backup_check.h"

#include "common/runtime.h"
#include "platform/file.h"

#include <string>

namespace pelrin {

namespace {

using platform::DosError;

platform::Lookup look_up_or_fail(std::string_view name) {
    platform::Lookup found = platform::look_up(name);
    // Only for the answers that end the run here: any other leaves no words behind.
    if (found.answer == DosError::ambiguous_name || critical_failure(found.answer) != Failure::none)
        file_failure_detail(name, found.answer, " (checking the back-up)");
    if (found.answer == DosError::ambiguous_name) fatal_error(Failure::path_file_access_error);
    check_critical(found.answer);
    return found;
}

[[noreturn]] void no_whole_backup(const HostFile& file, const std::string& why) {
    failure_detail(platform::shown_name(file.backup) + " " + why + "; " + std::string(file.live) +
                   " was not deleted");
    fatal_error(Failure::path_file_access_error);
}

// Written through to the disk before the live file goes, so that a power cut after the delete
// still finds it there.
void flush_backup(const std::string& name) {
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error != DosError::none) {
        file_failure_detail(name, opened.error, " (flushing the back-up to disk)");
        check_critical(opened.error);
        fatal_error(opening_failure(opened.error, Failure::path_file_access_error));
    }
    const DosError flushed = platform::dos_flush(opened.handle);
    platform::dos_close(opened.handle);
    if (flushed != DosError::none) {
        failure_detail(name + ": could not be flushed to disk (" +
                       std::string(answer_words(flushed)) + "); nothing was deleted");
        check_critical(flushed);
        fatal_error(flushed == DosError::disk_full ? Failure::disk_full
                                                   : Failure::path_file_access_error);
    }
}

// A back-up the copy could not make because another program holds the live file open without
// sharing (on Windows) is that program's doing, and the line says so.
void check_live_file_shared(const HostFile& file, const std::string& live_name) {
    const platform::OpenResult opened = platform::dos_open(live_name, platform::Access::read);
    if (opened.error == DosError::none) platform::dos_close(opened.handle);
    if (opened.error != DosError::sharing_violation) return;
    failure_detail(platform::shown_name(live_name) +
                   " is held open by another program (a sharing violation); " +
                   std::string(file.backup) + " could not be made, and " + live_name +
                   " was not deleted");
    fatal_error(Failure::permission_denied);
}

} // namespace

LiveFile check_backup(const HostFile& file) {
    const platform::Lookup live = look_up_or_fail(file.live);
    if (!live.exists) return {};
    if (!live.plain) {
        failure_detail(platform::shown_name(live.name) + " is " + live.kind +
                       "; it is not replaced");
        fatal_error(Failure::path_file_access_error);
    }
    const platform::Lookup backup = look_up_or_fail(file.backup);
    if (!backup.exists) {
        check_live_file_shared(file, live.name);
        no_whole_backup(file, "is missing");
    }
    if (!backup.plain) no_whole_backup(file, "is " + backup.kind);
    if (backup.link) no_whole_backup(file, "is a symbolic link, not a copy this run made");
    if (backup.device == live.device && backup.inode == live.inode)
        no_whole_backup(file, "is the live file itself");
    if (backup.size != live.size)
        no_whole_backup(file, "holds " + std::to_string(backup.size) + " of the live file's " +
                                  std::to_string(live.size) + " bytes");
    flush_backup(backup.name);
    return {true, live.permissions};
}

} // namespace pelrin
