// The program's arguments as the programs take them: UTF-8 text.
#pragma once

#include <string_view>

namespace platform {

// On Windows the C runtime's argv is the command line in the ANSI code page, where a name
// outside it arrives spoilt: that argv is replaced by the command line as the system holds it
// (UTF-16), in UTF-8, kept for the whole run. Any other argv (already replaced, or made by
// the program) is left as it is, and so is every argv on POSIX, where arguments are bytes.
void program_arguments(int& argc, char**& argv);

// A word the system's own programs take as a request for help besides -h and --help: on
// Windows "/?" and "-?", how a Windows program is asked; none on POSIX, where "/?" may be a
// file's name.
bool system_help_word(std::string_view argument);

} // namespace platform
