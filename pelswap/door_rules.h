// The rules of a door's files, said once: what a variant, a live file and a back-up must be for
// a run to go on, and what each step of the run (the put-back at the start, the commands' del
// and copy, the back-up check, the install) does with what it finds there. Pure answers from
// what a look-up or an open found; the run's steps act on them and pelswap --check gives its
// verdict from the same answers, so the two cannot tell a door apart differently.
#pragma once

#include "platform/files/file.h"

#include <cstdint>

namespace pelrin {

// What stands under a host file's name, as the rules tell it apart.
enum class Standing {
    missing,       // nothing there
    plain,         // a plain file, or a link the run's user may read to one
    not_plain,     // a directory, a FIFO, a device, a link to no file the run may read, ...
    several_names, // spellings that differ only in case: which one the door meant is not known
    unknown,       // the look failed (an input/output error, a link whose way is refused)
};
Standing standing_of(const platform::Lookup& found);

// Whether a run can work with what stands there: nothing, or a plain file. Anything else under
// a live file's or a variant's name stops the run.
bool fit_for_the_run(const platform::Lookup& found);

// ---- the start of a run: a live file a killed run left missing ------------------------------

// A live file is put back only where nothing at all stands under its name.
bool live_file_missing(const platform::Lookup& live);

// What the start of a run does with the back-up of a missing live file.
enum class PutBackFrom {
    nothing,    // there is no back-up: the install makes the live file anew
    the_backup, // linked, else copied, onto the live name
    left,       // no plain file: never put back, never deleted, and nothing compares it
    stops,      // not known to be missing, or one of several spellings: the run stops first
};
PutBackFrom put_back_from(const platform::Lookup& backup);

// ---- commands 1 and 3: del of the old back-up, copy of the live file onto its name ----------

// What the commands leave under a live file's back-up name, from the old back-up as they meet
// it, the live file beside it, and whether del could delete the old one and copy write over it
// (platform/trust/file_facts.h: deletion_refusal, overwrite_refusal).
enum class OldBackup {
    replaced,     // deleted (a link to nothing goes as itself), or none: copy makes it anew
    written_over, // copy writes the live file's bytes over it in place
    stays,        // copy can neither delete nor write over it, or the live file is put back as
                  // a second name of it (only a delete makes them two)
    stays_wider,  // copy would leave it readable or writable by others who may not read or
                  // write the live file, and cannot narrow it: it refuses
    misfit,       // no plain file del deletes, several spellings, or a look that failed
};
OldBackup old_backup_fate(const platform::Lookup& backup, const platform::Lookup& live,
                          bool deletable, bool overwritable);

// ---- the back-up check, between commands 4 and 5 ----------------------------------------------

// What the back-up check finds under the back-up name beside an existing live file, in the
// order it asks; only a plain file of the live file's length is compared byte for byte.
enum class BackupFinding {
    missing,
    unknown,       // the look failed, or several spellings
    not_plain,     // what it is in the look's words
    a_link,        // a link, which no copy of this run makes
    the_live_file, // the live file itself under a second name
    other_length,
    to_compare,
};
BackupFinding backup_finding(const platform::Lookup& backup, const platform::Lookup& live);

// ---- the install ----------------------------------------------------------------------------

// What the install does with what still stands at the live name (its delete was refused), for
// a variant of `length` bytes. A file that is the variant itself is refused before this is asked.
enum class InstallOnto {
    free,      // nothing there: the new file is renamed onto the name
    replaced,  // renamed over; where del was refused, the rename is refused alike
    kept,      // a read-only file and an empty variant: there is nothing to write into it
    read_only, // a read-only file keeps its content: refused
    not_plain, // refused
    unknown,   // the look failed, or several spellings: what stands there is not known
};
InstallOnto install_onto(const platform::Lookup& found, std::int64_t length);

// The permission bits of a live file the run makes from a file with `from` bits (an install
// from the previous live file's, else the variant's; a put-back copy from the back-up's): those,
// and always its owner's read and write, so that a read-only or unreadable source, or a live
// file left so by another program, never makes one the door cannot read or the next night's
// del refuses.
unsigned live_file_permissions(unsigned from);

} // namespace pelrin
