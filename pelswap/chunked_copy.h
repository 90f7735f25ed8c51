// Installing a variant: the switcher's own copy in chunks of at most 4096 bytes, into a new
// file that is renamed onto the live name once it is whole.
#pragma once

#include "common/failure.h"
#include "pelswap/backup_check.h"
#include "platform/files/file.h"

#include <string>
#include <string_view>

namespace pelrin {

// Copies the source byte for byte into a new temporary file beside the destination (created
// exclusively, never through a link, with the previous live file's permission bits, else the
// open source's, and always its owner's read and write), flushes it to disk and renames it onto the
// destination, then flushes the directory: the destination is at every instant absent, the old file
// or the whole new one. A destination that still exists must be a plain file that is neither
// read-only nor the source itself. A source that changes length while it is copied is an error. A
// failure is answered with its code and words, the new file rolled back, for the run to end with
// (the failure mend, recovery.h, then puts the previous live file back); an interruption between
// two chunks ends the run there.
StepFailure chunked_copy(std::string_view source_name, std::string_view destination_name,
                         const LiveFile& previous = {});

// Whether the install of `live` has been renamed onto it: the failure mend leaves it alone.
bool install_completed(std::string_view live);

// Rolls back the install begun and not yet committed (its new file removed), if there is one.
void abandon_install();

// Opens a variant as chunked_copy opens its source, then closes it: the failure of a variant
// that cannot be installed, for the run to end with before anything is deleted.
StepFailure check_variant_source(std::string_view source_name);

// The same copy without reports or step checks, for putting a back-up in place after a
// failure, with the back-up's bits as it is open and its owner's read and write: DosError::none
// when `target` now holds the whole of `source` and the directory is flushed; otherwise the
// answer that stopped it (a rename that happened but whose flush failed answers the flush's
// error), and no temporary file is left.
platform::DosError copy_into_place(std::string_view source_name, std::string_view target_name);

// Copies `source` into a temporary file of the switcher's own and removes it again: why a copy
// of it cannot be made here now (disk_full, no_directory_entry, ...), or none when it can.
platform::DosError trial_copy(std::string_view source_name);

} // namespace pelrin
