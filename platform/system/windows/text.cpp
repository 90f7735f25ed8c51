// Names and texts: UTF-8 inside the programs, UTF-16 for the system (console.h declares them),
// and the words of a system error. Apart from the console, so that the file layer that pelcmd
// links needs nothing else.
#include "platform/system/windows/console.h"

#include <windows.h>

namespace platform {

namespace {

// The system's message in English where the system has it, else in its own language; without
// the line end and the full stop, as a reason in parentheses is written.
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = FormatMessageW(flags, nullptr, error, language, reinterpret_cast<LPWSTR>(&text), 0,
                                nullptr);
        if (length != 0) break;
    }
    if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return windows::narrow(message);
}

} // namespace

namespace windows {

// The Linux build's words (strerror's) where a system error has a counterpart there, so that
// a log reads the same on both; the system's own message for the rest.
std::string error_words(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_TOO_MANY_OPEN_FILES: return "Too many open files";
    case ERROR_BAD_EXE_FORMAT: return "Exec format error";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "In use by another program (a sharing violation)";
    default: return system_message(error);
    }
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    UINT page = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    if (count <= 0) { // not UTF-8: the system's own code page
        page = CP_ACP;
        flags = 0;
        count = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
    }
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(page, flags, text.data(), size, out.data(), count);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), count, nullptr, nullptr);
    return out;
}

} // namespace windows

} // namespace platform
