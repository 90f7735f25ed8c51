// The command text a command interpreter was started with: what follows its /C switch (in
// any case). Nothing when the switch is missing.
#pragma once

#include <optional>
#include <string>

namespace platform {

// On Linux the text is argv[2] (several arguments after /C are joined by one blank); on
// Windows it is the rest of the command line after "/C ", exactly as the caller wrote it.
std::optional<std::string> command_tail(int argc, char** argv);

} // namespace platform
