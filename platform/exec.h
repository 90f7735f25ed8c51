// Load and Execute Program (DOS 4Bh) for the command interpreter, and where to find it.
#pragma once

#include "platform/file.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// COMSPEC when the environment holds a string beginning with the 8 bytes "COMSPEC=";
// otherwise our stand-in interpreter pelcmd, beside the running program (build tree) or in
// its installed libexec folder; nothing when neither exists.
std::optional<std::string> find_interpreter();

// Start `interpreter` with argv { interpreter, "/C", command_text } and the same
// environment, and wait until it ends. SIGINT, SIGQUIT and SIGTSTP are at their defaults in
// the child with an empty signal mask; while it runs this process ignores SIGINT and SIGQUIT,
// so Ctrl+C belongs to the interpreter. The interpreter's exit status is not looked at.
// Answers out_of_memory for ENOMEM and EAGAIN, other for anything else that stops the start.
DosError execute_interpreter(const std::string& interpreter, std::string_view command_text);

} // namespace platform
