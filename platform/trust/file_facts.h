// What pelswap --check asks about the held directory and its files beyond the file services:
// whether this process could write there, delete or write over a file the way the interpreter's
// del and copy would, and when a file was last written. Each only looks; nothing is changed.
// Names are bare names in the current directory (the held one), spelled as found.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether this process may create, rename and remove names in the current directory.
struct DirectoryWriting {
    bool writable = false;
    bool read_only_mount = false; // the file system is mounted read-only
    std::string reason;           // the system's words, when not writable
};
DirectoryWriting directory_writing();

// Why this process could not delete `name` as del does (the read-only attribute, also of the
// file a symbolic link names, a directory it may not write, a sticky directory and another
// owner); empty when it could.
std::string deletion_refusal(std::string_view name);

// Why this process could not write over `name` in place as copy does (a symbolic link, the
// read-only attribute, no write permission); empty when it could.
std::string overwrite_refusal(std::string_view name);

// When `name` was last written, local time, "2026-12-25 04:12"; empty when unknown.
std::string modification_time_text(std::string_view name);

// The last run the journal holds for `directory` (as the run's line spells it, escaped), with
// its time: the last line under the identifier `ident` that journald itself marks as sent by
// root, or by the current directory's owner from this very program, and whose place is
// `directory` ("... in /srv/door", "stopped ... in /srv/door: ..."). A line any other user or
// program sent is never it. Reads for a few seconds at most.
struct LastRun {
    std::string line;       // "2026-12-25T04:12:03+0000 lordtxt.dat <- ..."; empty when none
    std::string untraced;   // the time of a later line of the owner's for `directory` that
                            // journald could not trace to a program; empty when none
    std::string no_journal; // why no journal could be read here; empty when one was read, or
                            // when this system's log is not read back at all
};
LastRun last_journal_line(std::string_view ident, std::string_view directory);

} // namespace platform
