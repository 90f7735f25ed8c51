// The rotation run of pelswap, step by step.
#pragma once

#include <chrono>

namespace pelrin {

// What a command may take when no -T is given. A command copies or deletes one of the door's
// data files, a few hundred kilobytes: on a working disk that takes well under a second, and
// even a gigabyte on a slow USB disk stays within a minute. Five minutes is what none of them
// reaches; the run stops at the first command that does, so a stopped or hung interpreter
// holds a night up for five minutes, not for good.
constexpr std::chrono::seconds default_command_time_limit{300};

// Holds the directory (one run at a time), mends what a killed run left, seeds the random
// choice, clears the text window, reads pelrin.dat, draws and checks the two variants, backs
// the live files up through the command interpreter, checks the back-ups, has the interpreter
// delete the live files, installs the variants and ends the program. A command that runs past
// `command_time_limit` ends the run with "Device timeout". Never returns.
[[noreturn]] void run_switcher(std::chrono::seconds command_time_limit);

} // namespace pelrin
