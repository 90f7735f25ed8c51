// Handing one command line to the command interpreter.
#pragma once

#include <string_view>

#include "pelswap/options.h"

namespace pelrin {

// Runs "/C command" through the interpreter (COMSPEC, else pelcmd; opened at start-up, see
// platform/process/exec.h) and waits for it; its outcome is not looked at. Its output reaches
// standard output through this process (at most 64 KiB of it, then a line with the count of bytes
// left out); Ctrl+C belongs to it while it runs. Past the settings' time limit it is killed with
// every process of its group, and the run ends with "Device timeout" before the next step.
void run_command(std::string_view command_text, const RunSettings& settings);

} // namespace pelrin
