// What a program settles before it opens anything: its standard descriptors, whose identity
// it runs under, and the one directory a run works in.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace platform {

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no file a program
// opens later becomes its standard input, output or error.
void open_closed_standard_descriptors();

// The current directory's path, "." when it has none.
std::string current_directory_path();

// The user this process runs as, by name ("uid 1000" when the name is unknown).
std::string running_user();

// Who a program works as, for a refusal's line: "running as sysop1, the owner of /srv/door"
// when root became the directory's owner, else "running as sysop1 in /srv/door".
std::string working_identity();

// A file's owner and group by name, as ls shows them ("root:root"; a number when unknown).
std::string owner_words(unsigned user, unsigned group);
// Permission bits as chmod takes them: "0600", "2775".
std::string mode_words(unsigned mode);

// -C DIR: makes DIR the current directory, before the trust rule looks at it. Empty when it
// did, else why not, in words ("/srv/door: no such directory").
std::string enter_directory(const std::string& directory);

// Run as root, a program works on a directory that another user may write only as that user:
//  - the current directory owned by another user: become that user (the user's groups, the
//    group, then the user), for the rest of the run;
//  - owned by root and writable by its group or by others: refused;
//  - not run as root: nothing changes.
struct Trust {
    bool refused = false;
    std::string reason; // in words, naming the directory, when refused
};
Trust take_directory_owner();

// Opens the current directory for the whole run and confines the file layer to it
// (confine_to_directory).
struct HeldDirectory {
    bool held = false;
    std::string reason; // in words, when not held
};
HeldDirectory hold_current_directory();

// One run at a time in a directory: an exclusive lock on a file of the run's user in it, which
// only that user (and root) can open, so that no one else can hold it. Taken after the
// directory is held; the interpreters the run starts hold it with the run.
inline constexpr std::string_view run_lock_name = ".pelswap.lock";

enum class LockAnswer {
    taken,   // held by this process (a probe: a run could take it now; it was given back)
    in_use,  // another process holds it
    refused, // what stands under the lock's name is no lock file of this user's
    failed,  // the system refused to make or open it
};
struct RunLock {
    LockAnswer answer = LockAnswer::failed;
    std::string reason;              // in words when not taken: the holder, what stands there
    DosError error = DosError::none; // failed: the system's answer, as the file layer's
};
// Makes the lock file when it is missing and takes its lock, for the rest of the run.
RunLock take_run_lock();
// Whether a run could take the lock now, changing nothing: a missing lock file counts as free,
// and a lock held now is given back at once. `reason` names the holder when it can be told.
RunLock probe_run_lock();

} // namespace platform
