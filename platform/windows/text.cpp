// Names and texts: UTF-8 inside the programs, UTF-16 for the system (console.h declares them).
// Apart from the console, so that the file layer that pelcmd links needs nothing else.
#include "platform/windows/console.h"

#include <windows.h>

namespace platform::windows {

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

} // namespace platform::windows
