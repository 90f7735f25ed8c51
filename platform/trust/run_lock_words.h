// The words both systems give about the run's lock (trust/posix/run_lock.cpp,
// trust/windows/trust.cpp), so that a sysop reads the same lines from each.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file.h"
#include "platform/trust/trust.h"

namespace platform {

// A run that finds the lock held: "/srv/door is in use by another pelswap run".
inline std::string in_use_by_another_run(const std::string& directory) {
    return directory + " is in use by another pelswap run";
}

// What stands under the lock's name is no lock, and nothing is opened through it or waited on:
// "/srv/door/.pelswap.lock is not a lock file of door's (it is a FIFO); remove it".
inline std::string not_a_lock_file(const std::string& why) {
    return shown_name(run_lock_name) + " is not a lock file of " + running_user() + "'s (" + why +
           "); remove it";
}

// What --check says of a lock held now when its holder cannot be told.
inline constexpr std::string_view held_by_a_run = "in use by a pelswap run now";

} // namespace platform
