// pelcfg's options, in the table its command line and --help are made from.
#pragma once

#include "common/arguments.h"

namespace pelrin {

extern const ProgramOptions pelcfg_command_line;

} // namespace pelrin
