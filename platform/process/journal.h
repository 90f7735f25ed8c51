// The system journal: one line per run (syslog(3), facility user, on Linux; the Application
// event log on Windows).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Connects to the log socket now (before the run's identity or directory changes), under
// `ident`.
void journal_open(std::string_view ident);

// Logs one line, as an error when `failed`, else as information. Nothing without journal_open.
// Empty when the line went to the log (or none was opened); else why it could not, in words
// ("/dev/log: No such file or directory"), for the caller to put the line where it is seen.
std::string journal_line(std::string_view line, bool failed);

} // namespace platform
