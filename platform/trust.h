// What a program settles before it opens anything: its standard descriptors, whose identity
// it runs under, and the one directory a run works in.
#pragma once

#include <string>

namespace platform {

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no file a program
// opens later becomes its standard input, output or error.
void open_closed_standard_descriptors();

// The current directory's path, "." when it has none.
std::string current_directory_path();

// The user this process runs as, by name ("uid 1000" when the name is unknown).
std::string running_user();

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
// (confine_to_directory). With `exclusive`, also takes an exclusive lock on it that the
// interpreters the run starts share; `in_use` when another run holds it.
struct HeldDirectory {
    bool held = false;
    bool in_use = false;
    std::string reason; // in words, when not held
};
HeldDirectory hold_current_directory(bool exclusive);

// Whether a run could take the directory's lock now: it is taken and given back at once.
struct LockProbe {
    bool free = false;
    std::string reason; // in words, when not free
};
LockProbe probe_directory_lock();

} // namespace platform
