// Load and Execute Program (DOS 4Bh) for the command interpreter, and where to find it.
#pragma once

#include "platform/file.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// COMSPEC when the environment holds a string beginning with the 8 bytes "COMSPEC=", and only
// when it is an absolute path; otherwise our stand-in interpreter pelcmd, beside the running
// program (/proc/self/exe: the build tree, or bin/ beside libexec/pelrin/), else at the
// installed libexec path compiled in. Never through the current directory.
struct Interpreter {
    std::string path;   // empty when there is none to run
    std::string reason; // why, in words
};
Interpreter find_interpreter();

// Whether `path` names a file this process may execute, as a run would start it.
bool can_execute(const std::string& path);

// Start `interpreter` with argv { interpreter, "/C", command_text } and the same
// environment, and wait until it ends. SIGINT, SIGQUIT and SIGTSTP are at their defaults in
// the child with an empty signal mask; while it runs this process ignores SIGINT and SIGQUIT,
// so Ctrl+C belongs to the interpreter, and SIGTERM and SIGHUP that reach this process are
// passed on to it (and noted here, so the run ends at its next step). The interpreter's exit status
// is not looked at. Answers out_of_memory for ENOMEM and EAGAIN, other for anything else that stops
// the start.
DosError execute_interpreter(const std::string& interpreter, std::string_view command_text);

} // namespace platform
