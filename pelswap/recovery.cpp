#include "pelswap/recovery.h"

#include "common/runtime.h"
#include "pelswap/chunked_copy.h"
#include "platform/file.h"

#include <array>

namespace pelrin {

namespace {

using platform::DosError;

// What a failure must put right for each of the two live files.
struct Guard {
    bool guarded = false;   // between the back-up check and the end of the install
    bool had_live = false;  // the live file existed before the run
    bool completed = false; // its install has been renamed onto it
    std::string temporary;  // the install's file while it is written
};

std::array<Guard, host_files.size()> guards;

Guard* guard_of(std::string_view live) {
    for (std::size_t i = 0; i < host_files.size(); ++i)
        if (host_files[i].live == live) return &guards[i];
    return nullptr;
}

// A hard link where the file system allows, else a copy; only onto a name that is free, so a
// live file that is still there (or an install that completed) is never replaced.
void put_back(const HostFile& file) {
    const platform::Lookup live = platform::look_up(file.live);
    if (live.exists || live.answer != DosError::file_not_found) return;
    const platform::Lookup backup = platform::look_up(file.backup);
    if (!backup.exists || !backup.plain) return;
    if (platform::dos_link(backup.name, file.live) == DosError::none) {
        platform::sync_directory();
        return;
    }
    copy_into_place(backup.name, file.live, backup.permissions);
}

void mend_after_failure() {
    for (std::size_t i = 0; i < host_files.size(); ++i) {
        Guard& guard = guards[i];
        if (!guard.guarded || guard.completed) continue;
        if (!guard.temporary.empty()) platform::dos_remove_exact(guard.temporary);
        if (guard.had_live) put_back(host_files[i]);
    }
}

} // namespace

void mend_killed_run() {
    for (const std::string& name : platform::names_beginning_with(temporary_prefix))
        platform::dos_remove_exact(name);
    for (const HostFile& file : host_files) put_back(file);
}

void guard_live_files(const LiveFile& text_file, const LiveFile& enemy_file) {
    guards[0] = {true, text_file.existed, false, {}};
    guards[1] = {true, enemy_file.existed, false, {}};
    at_failure(mend_after_failure);
}

void install_began(std::string_view live, const std::string& temporary) {
    if (Guard* guard = guard_of(live)) guard->temporary = temporary;
}

void install_completed(std::string_view live) {
    if (Guard* guard = guard_of(live)) {
        guard->completed = true;
        guard->temporary.clear();
    }
}

} // namespace pelrin
