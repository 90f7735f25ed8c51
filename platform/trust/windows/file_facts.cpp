// The check's questions on Windows, from the file's attributes: the read-only attribute is
// what del and copy refuse. Whether the directory takes new names is not known without making
// one, so it is taken as writable and the run's own refusal names it.
#include "platform/trust/file_facts.h"

#include "platform/system/windows/console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

bool read_only(std::string_view name) {
    const DWORD attributes = GetFileAttributesW(windows::wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

} // namespace

DirectoryWriting directory_writing() { return {true, false, {}}; }

std::string deletion_refusal(std::string_view name) {
    return read_only(name) ? "it is read-only" : std::string();
}

std::string overwrite_refusal(std::string_view name) {
    return read_only(name) ? "it is read-only" : std::string();
}

std::string modification_time_text(std::string_view name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(windows::wide(name).c_str(), GetFileExInfoStandard, &data)) return {};
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToSystemTime(&local, &time))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute);
    return text;
}

// The Application event log is not read back here.
LastRun last_journal_line(std::string_view, std::string_view) { return {}; }

} // namespace platform
