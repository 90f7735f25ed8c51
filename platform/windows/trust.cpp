// What a program settles before it opens anything, on Windows. A Windows process has no
// identity to change for a directory's owner: the rights it runs with are the account's that
// started it (Task Scheduler's "run as" names that account), so the owner rule answers as if
// nothing needed changing. The held directory applies as on Linux: names are confined to the
// current directory, which the system itself holds open for the process, and one run at a
// time takes the directory's lock.
#include "platform/trust.h"

#include "platform/file.h"
#include "platform/windows/console.h"

#include <cstdio>
#include <io.h>
#include <string>
#include <vector>

namespace platform {

namespace {

std::string because(const std::string& what) {
    return what + " (system error " + std::to_string(GetLastError()) + ")";
}

// The directory's identity on its volume: the same directory under any of its names (a
// drive letter, a UNC path, a junction) gives the same lock.
bool directory_identity(BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE directory = CreateFileW(
        L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(directory, &info) != 0;
    CloseHandle(directory);
    return known;
}

std::wstring lock_name(const BY_HANDLE_FILE_INFORMATION& info, const wchar_t* name_space) {
    return std::wstring(name_space) + L"pelswap-" + std::to_wstring(info.dwVolumeSerialNumber) +
           L"-" + std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
}

// A named mutex stands for the lock: it exists while any process holds a handle to it. The
// handle is inherited by the interpreters the run starts, so that a run killed while a
// command runs is not overtaken by the next one. Global\ reaches every session (a scheduled
// run and a sysop's console); an account that may not create global objects takes the
// session's own.
HANDLE take_lock(const BY_HANDLE_FILE_INFORMATION& info, bool& in_use) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    in_use = false;
    for (const wchar_t* name_space : {L"Global\\", L"Local\\"}) {
        const HANDLE lock = CreateMutexW(&inherited, FALSE, lock_name(info, name_space).c_str());
        if (lock == nullptr) {
            if (GetLastError() == ERROR_ACCESS_DENIED) continue;
            return nullptr;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(lock);
            in_use = true;
            return nullptr;
        }
        return lock;
    }
    return nullptr;
}

} // namespace

std::string current_directory_path() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return ".";
    return windows::narrow(std::wstring_view(path.data(), length));
}

std::string running_user() {
    std::vector<wchar_t> name(257);
    DWORD length = static_cast<DWORD>(name.size());
    if (GetUserNameW(name.data(), &length) == 0 || length == 0) return "this account";
    return windows::narrow(std::wstring_view(name.data(), length - 1));
}

std::string enter_directory(const std::string& directory) {
    if (SetCurrentDirectoryW(windows::wide(directory).c_str()) != 0) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return directory + ": no such directory";
    if (error == ERROR_DIRECTORY) return directory + ": not a directory";
    return because(directory);
}

LockProbe probe_directory_lock() {
    const std::string directory = current_directory_path();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!directory_identity(info)) return {false, because("cannot open " + directory)};
    bool in_use = false;
    const HANDLE lock = take_lock(info, in_use);
    if (lock == nullptr)
        return {false,
                in_use ? "in use by a pelswap run now" : because("cannot lock " + directory)};
    CloseHandle(lock);
    return {true, {}};
}

// The C runtime's descriptors 0-2 that have no handle behind them are opened on NUL, so that
// what the programs write to them goes nowhere rather than failing. (Files opened by the
// platform are system handles and can never take these numbers.)
void open_closed_standard_descriptors() {
    FILE* streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        // -2: the runtime found no handle for it at start.
        const intptr_t handle = _get_osfhandle(fd);
        if (handle == -1 || handle == -2) std::freopen("NUL", fd == 0 ? "rb" : "wb", streams[fd]);
    }
}

Trust take_directory_owner() { return {}; }

HeldDirectory hold_current_directory(bool exclusive) {
    const std::string directory = current_directory_path();
    if (exclusive) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!directory_identity(info)) return {false, false, because("cannot open " + directory)};
        bool in_use = false;
        if (take_lock(info, in_use) == nullptr)
            return {false, in_use,
                    in_use ? directory + " is in use by another pelswap run"
                           : because("cannot lock " + directory)};
    }
    // The current directory is the held one: nothing in the programs changes it.
    confine_to_directory(-1, directory);
    return {true, false, {}};
}

} // namespace platform
