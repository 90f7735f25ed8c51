#include "pelswap/backup_check.h"

#include "common/failure.h"
#include "platform/file.h"

#include <string>

namespace pelrin {

namespace {

using platform::DosError;

platform::Lookup look_up_or_fail(std::string_view name) {
    platform::Lookup found = platform::look_up(name);
    if (found.answer == DosError::ambiguous_name) fatal_error(Failure::path_file_access_error);
    check_critical(found.answer);
    return found;
}

[[noreturn]] void no_whole_backup(const HostFile& file, const std::string& why) {
    failure_detail(platform::shown_name(file.backup) + " " + why + "; " + std::string(file.live) +
                   " was not deleted");
    fatal_error(Failure::path_file_access_error);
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
    if (!backup.exists) no_whole_backup(file, "is missing");
    if (!backup.plain) no_whole_backup(file, "is " + backup.kind);
    if (backup.device == live.device && backup.inode == live.inode)
        no_whole_backup(file, "is the live file itself");
    if (backup.size != live.size)
        no_whole_backup(file, "holds " + std::to_string(backup.size) + " of the live file's " +
                                  std::to_string(live.size) + " bytes");
    return {true, live.permissions};
}

} // namespace pelrin
