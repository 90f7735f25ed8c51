// The system journal on Windows: the Application event log, under the program's name as its
// source, an error or an information event per run. The event IDs are those of the message
// table in pelswap.exe (journal_messages.mc), whose one insert is the line: with the source
// registered, Event Viewer shows the line itself.
#include "platform/process/journal.h"

#include "platform/system/windows/console.h"

#include "journal_messages.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

HANDLE event_source = nullptr;

} // namespace

void journal_open(std::string_view ident) {
    event_source = RegisterEventSourceW(nullptr, windows::wide(ident).c_str());
}

std::string journal_line(std::string_view line, bool failed) {
    if (event_source == nullptr) return {};
    const std::wstring text = windows::wide(line);
    const wchar_t* strings[] = {text.c_str()};
    if (ReportEventW(event_source, failed ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                     failed ? PELRIN_EVENT_STOPPED : PELRIN_EVENT_RAN, nullptr, 1, 0, strings,
                     nullptr) != 0)
        return {};
    return "the event log: " + windows::error_words(GetLastError());
}

} // namespace platform
