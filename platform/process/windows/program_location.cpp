#include "platform/process/program_location.h"

#include "platform/system/windows/console.h"

#include <vector>

namespace platform {

// The Windows programs come side by side in one folder, with no prefix around them: a file
// the zip puts beside them (font/vga8x16.psf) is under the program's own folder.
std::string installed_beside_program(std::string_view relative) {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    std::wstring folder(path.data(), length);
    const auto separator = folder.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    folder.resize(separator);
    std::wstring file = folder + L"\\" + windows::wide(relative);
    for (wchar_t& unit : file)
        if (unit == L'/') unit = L'\\';
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return {};
    return windows::narrow(file);
}

} // namespace platform
