// pelswap --check: whether tonight's run can work in a host directory, found out the way the
// run itself would find it, without changing anything or running any command.
#pragma once

#include <string>

#include "platform/trust/file_facts.h"

namespace pelrin {

// Enters `directory` (the current one when empty), takes the identity and confinement a run
// takes, reads pelrin.dat by the reader's rules and looks at every variant that can be drawn,
// the interpreter and the lock (taken and given back at once). Prints a short table and a
// verdict on standard output; 0 when every draw would work, 1 otherwise.
int check_host_directory(const std::string& directory);

// Why the run's user cannot write the current directory, as the check and the run both say it
// ("/srv/door cannot be written by door (Permission denied)", "/srv/door is on a read-only
// mount"); empty when `writing` says it can.
std::string unwritable_directory(const platform::DirectoryWriting& writing);

} // namespace pelrin
