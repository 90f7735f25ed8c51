// The replacement on Windows: a new file created with CREATE_NEW beside the old one (beside a
// link's target, as the system names the file it opens), FlushFileBuffers, the old file's
// attributes, MoveFileExW over it with MOVEFILE_WRITE_THROUGH. Owner and access lists are
// those the directory gives a new file.
#include "platform/files/replacement_calls.h"

#include "platform/files/file_names.h"
#include "platform/files/open_files.h"
#include "platform/system/slots.h"
#include "platform/system/windows/console.h"

#include <vector>

namespace platform {

namespace {

struct Replacement {
    HANDLE handle = INVALID_HANDLE_VALUE; // the new file; INVALID_HANDLE_VALUE: the entry is free
    std::wstring temporary;
    std::wstring target;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

// Begun and not yet committed or rolled back: the handles outlive the calls between.
std::vector<Replacement> replacements;

bool free_place(const Replacement& entry) { return entry.handle == INVALID_HANDLE_VALUE; }

Replacement* entry_of(ReplacementHandle handle) {
    return entry_at(replacements, handle, free_place);
}

ReplacementHandle add_entry(Replacement entry) {
    return take_place(replacements, std::move(entry), free_place);
}

SystemFile system_number(const Replacement& entry) {
    return reinterpret_cast<SystemFile>(entry.handle);
}

std::wstring base_of(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The old file as the system opened it: its final path (through links) and its link count.
struct Old {
    bool exists = false;
    std::wstring path;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    DWORD links = 1;
    bool leads_elsewhere = false; // a symbolic link or a junction in the held directory
    DWORD error = ERROR_SUCCESS;  // the old file could not be looked at: nothing is known of it
};

// In the held directory the name itself is opened, not what a link planted there leads to:
// the new file is made beside the name and moved onto it.
Old old_file(const std::wstring& path) {
    Old old{false, path, FILE_ATTRIBUTE_NORMAL, 1, false, ERROR_SUCCESS};
    const bool confined = windows::held_directory_confined();
    const HANDLE handle = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (confined ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Only a name with nothing under it is a new one.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) old.error = error;
        return old;
    }
    old.exists = true;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (confined) {
        if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0) {
            using windows::ReparseKind;
            const ReparseKind kind = windows::reparse_kind(tag.FileAttributes, tag.ReparseTag);
            old.leads_elsewhere =
                kind == ReparseKind::symbolic_link || kind == ReparseKind::mount_point;
        } else {
            old.error = GetLastError();
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) != 0) {
        old.attributes = info.dwFileAttributes;
        old.links = info.nNumberOfLinks;
    } else if (old.error == ERROR_SUCCESS) {
        old.error = GetLastError();
    }
    std::vector<wchar_t> final_path(MAX_PATH * 4);
    const DWORD length = GetFinalPathNameByHandleW(
        handle, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length > 0 && length < final_path.size()) old.path.assign(final_path.data(), length);
    CloseHandle(handle);
    return old;
}

ReplacementStart refused_start(Refusal refused) {
    return {-1, refused.error, false, std::move(refused.system_words)};
}

ReplacementStart begin(std::string_view name, const ReplacementOptions& options) {
    const Old old = old_file(windows::wide(
        options.spelling_kept && !find_name(name) ? spelling_for_new(name) : std::string(name)));
    if (old.error != ERROR_SUCCESS) return refused_start(windows::answer_of(old.error, false));
    if (old.leads_elsewhere || (old.exists && (old.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
        return {-1, DosError::access_denied, false};
    const bool in_place = old.exists && options.in_place_allowed;
    // A new file would part the hard links: they keep their identity, in place.
    if (in_place && old.links > 1) return {-1, DosError::none, true};
    Replacement entry;
    entry.target = old.path;
    entry.attributes =
        old.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (entry.attributes == 0) entry.attributes = FILE_ATTRIBUTE_NORMAL;
    const std::wstring directory = windows::directory_of(old.path);
    const std::string target = windows::narrow(base_of(old.path));
    DWORD error = ERROR_SUCCESS;
    const NameTry taken = take_new_name(options.prefix, target, [&](const std::string& tried) {
        entry.temporary = directory + L"\\" + windows::wide(tried);
        entry.handle = CreateFileW(entry.temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (entry.handle != INVALID_HANDLE_VALUE) return NameTry::made;
        error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NameTry::taken
                                                                           : NameTry::refused;
    });
    if (taken == NameTry::taken) return {-1, DosError::file_exists, false};
    if (taken == NameTry::refused) {
        if (in_place && (error == ERROR_ACCESS_DENIED || windows::disk_full(error)))
            return {-1, DosError::none, true};
        return refused_start(windows::answer_of(error, true));
    }
    return {add_entry(std::move(entry)), DosError::none, false};
}

// The file layer's own loop: a full disk stops it with what was written so far.
IoResult write(ReplacementHandle replacement, std::span<const std::uint8_t> bytes) {
    const Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {0, DosError::other};
    return system_file::write(system_number(*entry), bytes, windows::narrow(entry->temporary));
}

Refusal flush(ReplacementHandle replacement) {
    const Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {DosError::other};
    return system_file::sync(system_number(*entry), windows::narrow(entry->temporary));
}

Commit commit(ReplacementHandle replacement) {
    Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return {DosError::other, false};
    Refusal answer = system_file::sync(system_number(*entry), windows::narrow(entry->temporary));
    CloseHandle(entry->handle);
    if (answer.error == DosError::none && entry->attributes != FILE_ATTRIBUTE_NORMAL &&
        SetFileAttributesW(entry->temporary.c_str(), entry->attributes) == 0)
        answer = windows::answer_of(GetLastError(), false);
    if (answer.error == DosError::none &&
        MoveFileExW(entry->temporary.c_str(), entry->target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        answer = windows::answer_of(GetLastError(), false);
    if (answer.error != DosError::none) DeleteFileW(entry->temporary.c_str());
    *entry = Replacement{};
    const bool replaced = answer.error == DosError::none;
    return {answer.error, replaced, std::move(answer.system_words)};
}

void roll_back(ReplacementHandle replacement) {
    Replacement* entry = entry_of(replacement);
    if (entry == nullptr) return;
    CloseHandle(entry->handle);
    DeleteFileW(entry->temporary.c_str());
    *entry = Replacement{};
}

} // namespace

const ReplacementCalls& system_replacement_calls() {
    static const ReplacementCalls calls{begin, write, flush, commit, roll_back};
    return calls;
}

} // namespace platform
