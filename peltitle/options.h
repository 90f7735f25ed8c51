// peltitle's options, in the table its command line and --help are made from: png's own and
// those of every program.
#pragma once

#include "common/arguments.h"

namespace pelrin {

extern const ProgramOptions peltitle_command_line;

} // namespace pelrin
