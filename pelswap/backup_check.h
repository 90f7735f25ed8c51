// The check between the back-up commands and the deletes: a live file is only deleted when a
// whole back-up of it exists.
#pragma once

#include "pelswap/variant_names.h"

namespace pelrin {

// What the run knew of a live file before the deletes.
struct LiveFile {
    bool existed = false;
    unsigned permissions = 0; // its rwx bits, which its replacement takes on
};

// An existing live file must be a plain file, and its back-up a plain file that is not the
// live file itself and holds the live file's bytes (compared to the end: this run's copy, not
// a stale one), and it is flushed to disk (so a power cut after the delete still finds it).
// Otherwise the run ends here with "Path/File access error" and a line that says why, both
// live files as they were; a back-up missing or short because the disk is full (a copy of our
// own does not fit either) ends it with "Disk full".
LiveFile check_backup(const HostFile& file);

} // namespace pelrin
