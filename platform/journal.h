// The system journal: one line per run (syslog(3), facility user, on Linux; the Application
// event log on Windows).
#pragma once

#include <string_view>

namespace platform {

// Connects to the log socket now (before the run's identity or directory changes), under
// `ident`.
void journal_open(std::string_view ident);

// Logs one line, as an error when `failed`, else as information. Nothing without journal_open.
void journal_line(std::string_view line, bool failed);

} // namespace platform
