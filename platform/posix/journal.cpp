/*
 * Sends single lines to the system log under one identity; journal_line drops what it is given
 * until journal_open has run.
 */
#include "platform/journal.h"

#include <string>
#include <syslog.h>

namespace platform {

namespace {

std::string journal_ident; // kept alive: openlog keeps the pointer
bool journal_opened = false;

} // namespace

void journal_open(std::string_view ident) {
    journal_ident = ident;
    ::openlog(journal_ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    journal_opened = true;
}

void journal_line(std::string_view line, bool failed) {
    if (!journal_opened) return;
    // syslog needs a terminating NUL, which a string_view need not have.
    const std::string text(line);
    ::syslog(LOG_USER | (failed ? LOG_ERR : LOG_INFO), "%s", text.c_str());
}

} // namespace platform
