// Which system the programs are built for, for the few words that differ by it (the --help
// texts speak of accounts and the task scheduler on Windows, of root and signals on Linux).
#pragma once

namespace platform {

#ifdef _WIN32
inline constexpr bool windows_system = true;
#else
inline constexpr bool windows_system = false;
#endif

} // namespace platform
