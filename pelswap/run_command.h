// Handing one command line to the command interpreter.
#pragma once

#include <string_view>

namespace pelrin {

// Runs "/C command" through the interpreter (COMSPEC, else pelcmd; opened at start-up, see
// platform/exec.h) and waits for it; its outcome is not looked at. Its output reaches standard
// output through this process; Ctrl+C belongs to it while it runs.
void run_command(std::string_view command_text);

} // namespace pelrin
