// Putting a previous live file back from its back-up: at the start of a run that follows a
// killed one, and when a run fails or is interrupted once the live files may be gone.
#pragma once

#include "pelswap/backup_check.h"

#include <string>
#include <string_view>

namespace pelrin {

// Before the first command: the temporary files a killed run left are removed, and each live
// file that is missing while its back-up is there is put back from the back-up.
void mend_killed_run();

// After the back-up check: from now on a failure or an interruption puts each live file that
// existed back from its back-up, unless its install has completed, and removes the install's
// temporary file (registered with at_failure, so it runs before the report).
void guard_live_files(const LiveFile& text_file, const LiveFile& enemy_file);

// The install of `live` writes `temporary`; once it is renamed, the install has completed.
void install_began(std::string_view live, const std::string& temporary);
void install_completed(std::string_view live);

} // namespace pelrin
