// The command interpreter on Windows: COMSPEC as Windows looks up environment names (without
// regard to case: Windows itself holds "ComSpec"), else pelcmd.exe beside the running program,
// started by CreateProcessW with the tail "path" /C command.
#include "platform/process/exec.h"

#include "platform/system/windows/console.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace platform {

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (std::towupper(a[index]) != std::towupper(b[index])) return false;
    return true;
}

// The environment block's entries, "NAME=value" each.
std::vector<std::wstring> environment_entries() {
    std::vector<std::wstring> entries;
    LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    return entries;
}

// The value of the first entry named `name` in any case. Entries that begin with '=' (the
// per-drive directories) have no name to match.
std::optional<std::wstring> environment_value(const std::vector<std::wstring>& entries,
                                              std::wstring_view name) {
    for (const std::wstring& entry : entries) {
        const std::size_t equals = entry.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        if (same_name(std::wstring_view(entry).substr(0, equals), name))
            return entry.substr(equals + 1);
    }
    return std::nullopt;
}

// Empty when the running program cannot be found: the interpreter is never looked for in the
// current directory.
std::wstring directory_of_running_program() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    std::wstring program(path.data(), length);
    const auto separator = program.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring{} : program.substr(0, separator);
}

bool plain_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The interpreter's environment: ours, with COPYCMD=/Y added when COPYCMD is not set, so that
// copy never waits at an overwrite prompt in an unattended run.
std::wstring interpreter_environment(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    if (!environment_value(entries, L"COPYCMD")) {
        block += L"COPYCMD=/Y";
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The system's reason goes in words with the answer, for the line that says the command could
// not start.
CommandRun start_error(DWORD error) {
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
        return {false, DosError::out_of_memory};
    return {false, DosError::other, false,
            error == ERROR_SUCCESS ? std::string{} : windows::error_words(error)};
}

bool blank(wchar_t ch) { return ch == L' ' || ch == L'\t'; }

// A path with blanks is written in double quotes (set ComSpec="C:\Program Files\..."): the
// quotes are no part of the name, nor are blanks typed around the value, which no Windows
// file name begins or ends with.
std::wstring without_quotes(std::wstring value) {
    while (!value.empty() && blank(value.back())) value.pop_back();
    std::size_t first = 0;
    while (first < value.size() && blank(value[first])) ++first;
    value.erase(0, first);
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        return value.substr(1, value.size() - 2);
    return value;
}

// A folder named as the interpreter would fail at each command with the system's least
// helpful words ("Invalid handle"); said once, in the sysop's. Only the words depend on this
// look: the start itself finds the path again, as Windows does at each command.
bool folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Ctrl+C and Ctrl+Break reach the interpreter (it shares our console); our handler takes
// them and notes nothing until the command has ended.
struct CommandBreaks {
    CommandBreaks() { windows::monitor_command_running(true); }
    ~CommandBreaks() { windows::monitor_command_running(false); }
    CommandBreaks(const CommandBreaks&) = delete;
    CommandBreaks& operator=(const CommandBreaks&) = delete;
};

// A drive and its root, or a UNC path: anything else would be looked up from the directory
// the run works on (or from its drive's own current directory).
bool absolute_path(std::wstring_view path) {
    const bool drive_root = path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
                            (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && (path[0] == L'\\' || path[0] == L'/') &&
                     (path[1] == L'\\' || path[1] == L'/');
    return drive_root || unc;
}

// The longest current directory a program that is not long-path aware (cmd.exe) accepts:
// MAX_PATH, with the final backslash and the terminating null.
constexpr std::size_t longest_interpreter_directory = MAX_PATH - 2;

// The extended form that every file API takes whatever the path's length.
std::wstring extended(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return path;
    if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

std::wstring without_extended_prefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

std::wstring current_directory() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return {};
    return {path.data(), length};
}

// The directory the interpreter is started in: the current one, or its short (8.3) form when
// the current one is too long for it; empty when neither fits.
std::wstring interpreter_directory(const std::wstring& current) {
    if (current.size() <= longest_interpreter_directory) return current;
    std::vector<wchar_t> path(32768);
    const DWORD length =
        GetShortPathNameW(extended(current).c_str(), path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    std::wstring short_form = without_extended_prefix({path.data(), length});
    return short_form.size() <= longest_interpreter_directory ? short_form : std::wstring{};
}

} // namespace

Interpreter find_interpreter() {
    const std::wstring current = current_directory();
    if (!current.empty() && interpreter_directory(current).empty())
        return {{},
                windows::narrow(current) + " is " + std::to_string(current.size()) +
                    " characters long and has no short form within " +
                    std::to_string(longest_interpreter_directory) +
                    ": no interpreter can be started there"};
    if (auto named = environment_value(environment_entries(), L"COMSPEC")) {
        const std::wstring comspec = without_quotes(*named);
        const std::string shown = windows::narrow(comspec);
        if (!absolute_path(comspec))
            return {{}, "COMSPEC=" + shown + " is not an absolute path; it is not run"};
        if (folder(comspec))
            return {{}, "COMSPEC=" + shown + " is a folder, not a program; it is not run"};
        return {shown, {}};
    }
    const std::wstring here = directory_of_running_program();
    if (here.empty())
        return {{}, "the running program's folder is unknown; pelcmd.exe is not looked for"};
    const std::wstring beside = here + L"\\pelcmd.exe";
    if (plain_file(beside)) return {windows::narrow(beside), {}};
    return {{}, windows::narrow(beside) + " is missing"};
}

// Windows keeps finding it at each command; nothing is opened ahead.
void open_interpreter() {}

// The interpreter runs in a job of its own, so that what it starts ends with it when its time
// is up; where no job can be made or joined, the process alone is ended.
struct InterpreterJob {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ~InterpreterJob() {
        if (job != nullptr) CloseHandle(job);
    }
    InterpreterJob() = default;
    InterpreterJob(const InterpreterJob&) = delete;
    InterpreterJob& operator=(const InterpreterJob&) = delete;
    bool take(HANDLE process) {
        return job != nullptr && AssignProcessToJobObject(job, process) != 0;
    }
};

// The status an interpreter killed past its time limit ends with; the run says "Device timeout"
// of it, never reading the status.
constexpr UINT killed_status = 1;

// The wait in milliseconds, below INFINITE.
DWORD wait_milliseconds(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
}

CommandRun execute_interpreter(const std::string& interpreter, std::string_view command_text,
                               std::chrono::milliseconds time_limit) {
    const std::wstring program = windows::wide(interpreter);
    std::wstring tail = L"\"" + program + L"\" /C " + windows::wide(command_text);
    std::wstring environment = interpreter_environment(environment_entries());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring directory = interpreter_directory(current_directory());
    CommandBreaks during_command;
    InterpreterJob job;
    // Suspended until it is in the job: nothing it starts can escape the job before.
    if (CreateProcessW(program.c_str(), tail.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(),
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process) == 0)
        return start_error(GetLastError());
    const bool in_job = job.take(process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    bool timed_out = false;
    if (WaitForSingleObject(process.hProcess, wait_milliseconds(time_limit)) == WAIT_TIMEOUT) {
        timed_out = true;
        if (!in_job || TerminateJobObject(job.job, killed_status) == 0)
            TerminateProcess(process.hProcess, killed_status);
        WaitForSingleObject(process.hProcess, 10'000);
    }
    CloseHandle(process.hProcess);
    return {true, DosError::none, timed_out};
}

// A file, not a directory, that is there: Windows decides at CreateProcessW whether it runs.
bool can_execute(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(windows::wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace platform
