// The command tail from GetCommandLineW: the program's name (quoted or not), blanks, the /C
// switch, one blank, and the text as the caller wrote it, quotes and all.
#include "platform/process/command_tail.h"

#include "platform/system/windows/console.h"

namespace platform {

std::optional<std::string> command_tail(int, char**) {
    const std::wstring_view line = GetCommandLineW();
    std::size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        const auto closing = line.find(L'"', 1);
        at = closing == std::wstring_view::npos ? line.size() : closing + 1;
    } else {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    if (line.size() - at < 2 || line[at] != L'/' || (line[at + 1] != L'C' && line[at + 1] != L'c'))
        return std::nullopt;
    at += 2;
    if (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return windows::narrow(line.substr(at));
}

} // namespace platform
