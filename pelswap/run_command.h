// Handing one command line to the command interpreter.
#pragma once

#include <string_view>

namespace pelrin {

// Runs "/C command" through the interpreter (COMSPEC, else pelcmd) and waits for it; its
// outcome is not looked at. The interpreter owns the terminal while it runs.
void run_command(std::string_view command_text);

} // namespace pelrin
