// What a program settles before it opens anything, on Windows. A Windows process has no
// identity to change for a directory's owner: the rights it runs with are the account's that
// started it (Task Scheduler's "run as" names that account), so the owner rule answers as if
// nothing needed changing. The held directory applies as on Linux: names are confined to the
// current directory, which the system itself holds open for the process, and one run at a
// time takes the run's lock.
#include "platform/trust/trust.h"

#include "platform/files/file.h"
#include "platform/files/open_files.h"
#include "platform/system/windows/console.h"
#include "platform/trust/run_lock_words.h"

#include <cstdio>
#include <io.h>
#include <string>
#include <vector>

namespace platform {

namespace {

std::string because(const std::string& what) {
    return what + " (" + windows::error_words(GetLastError()) + ")";
}

// The run's lock is a file in the door's directory that one process at a time may open: no
// sharing, removed when its last handle closes. A file, not a named mutex: a mutex made by one
// account (a scheduled task's) cannot be opened by another (the sysop's console), and an account
// without the right to make Global\ objects would fall back to its own session's, so two runs
// could overlap. The directory itself is what every account that may run here shares. The
// handle is inherited by the interpreters the run starts, so that a run killed while a command
// runs is not overtaken by the next one. A link or a directory planted under the name is not
// a lock.
constexpr const wchar_t* lock_file_name = L".pelswap.lock"; // run_lock_name

// What stands under the lock's name when it is no lock file; empty when it may be one.
std::string misfit(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a symbolic link or a junction";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "it is " + kind_words(NameKind::directory);
    return {};
}

// An open that failed: what stands under the name, when that is why (words only), else the
// system's answer.
RunLock failed_open(DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return {LockAnswer::in_use, in_use_by_another_run(current_directory_path())};
    const DWORD attributes = GetFileAttributesW(lock_file_name);
    const std::string why =
        attributes == INVALID_FILE_ATTRIBUTES ? std::string() : misfit(attributes);
    if (!why.empty()) return {LockAnswer::refused, not_a_lock_file(why)};
    SetLastError(error);
    return {LockAnswer::failed, because("cannot open " + shown_name(run_lock_name))};
}

HANDLE take_lock(RunLock& lock) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE handle = CreateFileW(
        lock_file_name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, &inherited, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lock = failed_open(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        lock = {LockAnswer::failed, because("cannot look at " + shown_name(run_lock_name))};
        CloseHandle(handle);
        return nullptr;
    }
    const std::string why = misfit(info.dwFileAttributes);
    if (!why.empty()) {
        lock = {LockAnswer::refused, not_a_lock_file(why)};
        CloseHandle(handle);
        return nullptr;
    }
    lock = {LockAnswer::taken, {}};
    return handle;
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

// No owner is taken on Windows: the account that started the program is the one it runs as.
std::string working_identity() {
    return "running as " + running_user() + " in " + current_directory_path();
}

// The file layer gives no permission facts on Windows (its refusals are the read-only
// attribute and the system's words); the numbers stand for what is not named.
std::string owner_words(unsigned user, unsigned group) {
    return std::to_string(user) + ":" + std::to_string(group);
}

std::string mode_words(unsigned mode) {
    std::string words;
    for (int shift = 9; shift >= 0; shift -= 3)
        words += static_cast<char>('0' + ((mode >> shift) & 7));
    return words;
}

std::string enter_directory(const std::string& directory) {
    if (SetCurrentDirectoryW(windows::wide(directory).c_str()) != 0) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return directory + ": no such directory";
    if (error == ERROR_DIRECTORY) return directory + ": not a directory";
    return directory + ": " + windows::error_words(error);
}

// The probe makes the file when it is missing, and its handle's close removes it again.
RunLock probe_run_lock() {
    RunLock lock;
    const HANDLE handle = take_lock(lock);
    if (handle != nullptr) CloseHandle(handle);
    if (lock.answer == LockAnswer::in_use) lock.reason = std::string(held_by_a_run);
    return lock;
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

HeldDirectory hold_current_directory() {
    // The current directory is the held one: nothing in the programs changes it.
    windows::confine_to_directory(current_directory_path());
    return {true, {}};
}

// The handle stays open, and inherited, for the rest of the run.
RunLock take_run_lock() {
    RunLock lock;
    take_lock(lock);
    return lock;
}

} // namespace platform
