// The rotation run of pelswap, step by step.
#pragma once

#include "pelswap/options.h"

namespace pelrin {

// Holds the directory (one run at a time), mends what a killed run left, seeds the random
// choice, clears the text window, reads pelrin.dat, draws and checks the two variants, backs
// the live files up through the command interpreter, checks the back-ups, has the interpreter
// delete the live files, installs the variants and ends the program. A command that runs past
// the run's time limit ends the run with "Device timeout". Never returns.
[[noreturn]] void run_switcher(const RunSettings& run);

} // namespace pelrin
