// The check between the back-up commands and the deletes: a live file is only deleted when a
// whole back-up of it exists.
#pragma once

#include "common/failure.h"
#include "pelswap/variant_names.h"

#include <string>

namespace pelrin {

// What the run knew of a live file before the deletes.
struct LiveFile {
    bool existed = false;
    unsigned permissions = 0; // its rwx bits, which its replacement takes on
};

// An existing live file must be a plain file, and its back-up a plain file that is not the
// live file itself and holds the live file's bytes (compared to the end: this run's copy, not
// a stale one), and it is flushed to disk (so a power cut after the delete still finds it).
// Otherwise the answer is "Path/File access error" and a line that says why, for the run to end
// with, both live files as they were; a back-up missing or short because the disk is full (a
// copy of our own does not fit either) is "Disk full".
struct CheckedBackup {
    LiveFile live;
    StepFailure failure;
};
CheckedBackup check_backup(const HostFile& file);

// Before command 1: a live file that another program holds open so that it cannot be deleted
// or replaced (on Windows, read without delete sharing, as a door reads its files) would stop
// the run halfway, after its deletes. It stops the run here instead, with both files as they
// were: "Permission denied" and a line that names the file.
StepFailure check_live_file_free(const HostFile& file);

// The live file's name as found when another program holds it so (empty when none does): the
// run's rule above, for --check too.
std::string held_live_file(const HostFile& file);

} // namespace pelrin
