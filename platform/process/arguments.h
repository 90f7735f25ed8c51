// The program's arguments as the programs take them: UTF-8 text.
#pragma once

namespace platform {

// On Windows the C runtime's argv is the command line in the ANSI code page, where a name
// outside it arrives spoilt: that argv is replaced by the command line as the system holds it
// (UTF-16), in UTF-8, kept for the whole run. Any other argv (already replaced, or made by
// the program) is left as it is, and so is every argv on POSIX, where arguments are bytes.
void program_arguments(int& argc, char**& argv);

} // namespace platform
