// Putting a previous live file back from its back-up: at the start of a run that follows a
// killed one, and when a run fails or is interrupted once the live files may be gone.
#pragma once

#include "common/failure.h"
#include "pelswap/backup_check.h"

#include <string>
#include <string_view>

namespace pelrin {

// Before the first command: the temporary files a killed run left are removed, and each live
// file that is missing while its back-up is there is put back from the back-up. One that
// cannot be put back (or whose directory cannot be flushed after it) is a failure for the run
// to end with before command 1, its line saying so, the back-up untouched.
StepFailure mend_killed_run();

// After the back-up check: from now on a failure or an interruption rolls back the install
// begun (abandon_install) and puts each live file that existed back from its back-up, unless
// its install has completed (registered with at_failure, so it runs before the report); the
// failure's line then says what is where: put back, or missing with its back-up named. No
// back-up is ever deleted here.
void guard_live_files(const LiveFile& text_file, const LiveFile& enemy_file);

} // namespace pelrin
