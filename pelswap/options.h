// pelswap's options, in the table its command line and --help are made from, and the run's
// settings read from them: one value from main to where each is used.
#pragma once

#include <chrono>
#include <string>

#include "common/arguments.h"

namespace pelrin {

extern const ProgramOptions pelswap_command_line;

struct RunSettings {
    std::string directory; // -C: empty for the current directory
    bool check = false;    // --check: say whether a run can work here, changing nothing
    // -T: what one command may take. A command copies or deletes one of the door's data
    // files, a few hundred kilobytes: on a working disk that takes well under a second, and
    // even a gigabyte on a slow USB disk stays within a minute. Five minutes is what none of
    // them reaches; the run stops at the first command that does, so a stopped or hung
    // interpreter holds a night up for five minutes, not for good.
    std::chrono::seconds command_time_limit{300};
};

// The settings the command line gives, read through pelswap_command_line.
RunSettings run_settings(const CommandLine& line);

} // namespace pelrin
