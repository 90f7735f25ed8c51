// The DOS file services on Windows, below the rules of platform/files/file.cpp and look_up.cpp;
// GetLastError answers with the DOS codes themselves, turned into a DosError by one mapping
// (dos_error_of). Files are opened with read, write and delete sharing, so that a second
// open meets a sharing violation only from a program that shares nothing. The read-only
// attribute is checked here too, not left to the system: an administrator's open (and wine's
// root) would pass it.
#include "platform/files/file.h"

#include "platform/files/file_names.h"
#include "platform/files/open_files.h"

#include "platform/system/windows/console.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

using windows::ReparseKind;

enum class Operation { open, create, transfer, remove };

constexpr DWORD all_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The DOS answer of a system error.
DosError answer_to(DWORD error, Operation operation) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return DosError::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE: return DosError::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES: return DosError::too_many_handles;
    case ERROR_ACCESS_DENIED: return DosError::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return DosError::sharing_violation;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return DosError::out_of_memory;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return DosError::file_exists;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return operation == Operation::create ? DosError::no_directory_entry : DosError::other;
    case ERROR_WRITE_PROTECT:
        return operation == Operation::open ? DosError::access_denied : DosError::write_protected;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE: return DosError::device_io;
    default: return DosError::other;
    }
}

// An `other` answer (a full disk while writing among them) carries its error's words, and only
// it: every other answer has the caller's words.
Refusal dos_error_of(DWORD error, Operation operation) {
    const DosError answer = answer_to(error, operation);
    if (answer != DosError::other || error == ERROR_SUCCESS) return {answer};
    return {answer, {}, {}, windows::error_words(error)};
}

Refusal last_error(Operation operation) { return dos_error_of(GetLastError(), operation); }

IoResult moved(std::size_t done, Refusal refused) {
    return {done, refused.error, std::move(refused.system_words)};
}

// A name with wild cards names no one file (and would be a pattern to the directory search).
bool wild(std::wstring_view path) { return path.find_first_of(L"*?") != std::wstring_view::npos; }

// The table holds a system handle as a number (INVALID_HANDLE_VALUE is no_system_file).
SystemFile number_of(HANDLE handle) { return reinterpret_cast<SystemFile>(handle); }
HANDLE handle_of(SystemFile file) { return reinterpret_cast<HANDLE>(file); }
HANDLE handle_of(const OpenFile& entry) { return handle_of(entry.system); }

FileHandle add_entry(HANDLE handle, const std::wstring& path, Access access) {
    return add_open_file(number_of(handle), windows::narrow(path), access);
}

DWORD desired_access(Access access) {
    switch (access) {
    case Access::read: return GENERIC_READ;
    case Access::write: return GENERIC_WRITE;
    case Access::read_write: break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

bool read_only(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// Anything but a directory may be emptied or deleted by name as a plain file (a link goes as
// itself).
bool not_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0; }

OpenResult admit(HANDLE handle, const std::wstring& path, Access access) {
    Refusal refusal = refusal_after_open(number_of(handle), access != Access::read);
    if (refusal.error != DosError::none) {
        CloseHandle(handle);
        return refused_open(std::move(refusal));
    }
    return {add_entry(handle, path, access), DosError::none};
}

DWORD confined_flags();

HANDLE open_existing(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, all_sharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | confined_flags(), nullptr);
}

IoResult write_fully(HANDLE handle, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (windows::disk_full(error)) break;
            return moved(done, dos_error_of(error, Operation::transfer));
        }
        if (written == 0) break;
        done += written;
    }
    return {done, DosError::none};
}

IoResult read_fully(HANDLE handle, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        DWORD got = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
        if (ReadFile(handle, buffer.data() + done, chunk, &got, nullptr) == 0)
            return moved(done, last_error(Operation::transfer));
        if (got == 0) break;
        done += got;
    }
    return {done, DosError::none};
}

DWORD move_method(Origin origin) {
    switch (origin) {
    case Origin::start: return FILE_BEGIN;
    case Origin::current: return FILE_CURRENT;
    case Origin::end: break;
    }
    return FILE_END;
}

// ---- the held directory ----------------------------------------------------------------------

// From confine_to_directory on, names are looked at before they are opened, a symbolic link or
// a junction is opened as itself and refused (other reparse points are files), and a name that
// is opened must have one spelling only. The held directory is the current one.
bool confined = false;

std::wstring prefix_of(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
}

Refusal refuse(const std::wstring& path, std::string_view reason, DosError answer) {
    return refuse(windows::narrow(path), reason, answer);
}

// The names in the path's directory that are its last component but for the case of A-Z.
// Windows itself matches names without regard to case; a directory that holds several such
// names (one that is case-sensitive, or wine's view of a Linux one) still answers them all here.
std::vector<std::wstring> entries_matching(const std::wstring& path) {
    std::vector<std::wstring> matches;
    const std::wstring prefix = prefix_of(path);
    const std::string base = windows::narrow(std::wstring_view(path).substr(prefix.size()));
    if (base.empty()) return matches;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return matches;
    do {
        if (same_without_case(windows::narrow(found.cFileName), base))
            matches.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return matches;
}

// A name's attributes and reparse tag, as the name itself has them (a link is not followed).
struct Attributes {
    DWORD attributes = 0;
    DWORD tag = 0;
};

bool attributes_of(HANDLE handle, Attributes& found) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) == 0)
        return false;
    found = {info.FileAttributes, info.ReparseTag};
    return true;
}

bool leads_elsewhere(const Attributes& found) {
    const ReparseKind kind = windows::reparse_kind(found.attributes, found.tag);
    return kind == ReparseKind::symbolic_link || kind == ReparseKind::mount_point;
}

NameKind kind_of(const Attributes& found) {
    switch (windows::reparse_kind(found.attributes, found.tag)) {
    case ReparseKind::symbolic_link: return NameKind::symbolic_link;
    case ReparseKind::mount_point: return NameKind::junction;
    case ReparseKind::none:
    case ReparseKind::file: break;
    }
    if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameKind::directory;
    return NameKind::plain;
}

bool plain(const Attributes& found) { return kind_of(found) == NameKind::plain; }

// Opened as itself and with no access asked, which no sharing mode refuses.
HANDLE open_as_itself(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, all_sharing, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A reparse point's tag is only known through a handle; a name without one needs none.
std::optional<Attributes> name_attributes(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    Attributes found{attributes, 0};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return found;
    const HANDLE handle = open_as_itself(path);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const bool known = attributes_of(handle, found);
    CloseHandle(handle);
    if (!known) return Attributes{attributes, IO_REPARSE_TAG_SYMLINK}; // unknown: not followed
    return found;
}

Refusal look_before_open(const std::wstring& path) {
    const std::string name = windows::narrow(path);
    // Read or written, held folder or not, a name with several spellings (a case-sensitive
    // folder) is refused.
    Refusal twins = refuse_case_twins(name);
    if (twins.error != DosError::none || !confined) return twins;
    const std::optional<Attributes> found = name_attributes(path);
    if (!found) return {}; // missing: the open itself answers
    return refuse_unless_plain(name, kind_of(*found));
}

DWORD confined_flags() { return confined ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

bool same_identity(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) != 0 &&
           GetFileInformationByHandle(b, &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The opened file is a disk file and no link swapped in since it was looked at. A reparse
// point that is the file itself (a placeholder) was opened as its stub: it is opened again
// the ordinary way, so that the system hands over its content, and kept only when that open
// found the same file (a link put under the name in between would lead elsewhere).
Refusal check_opened(HANDLE& handle, const std::wstring& path, DWORD access) {
    if (!confined) return {};
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return refuse_unless_plain(windows::narrow(path), NameKind::device);
    Attributes found;
    if (!attributes_of(handle, found)) return last_error(Operation::open);
    if (!plain(found)) return refuse(path, refusal::replaced, DosError::access_denied);
    if (windows::reparse_kind(found.attributes, found.tag) != ReparseKind::file) return {};
    const HANDLE content = CreateFileW(path.c_str(), access, all_sharing, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (content == INVALID_HANDLE_VALUE) return last_error(Operation::open);
    if (!same_identity(handle, content)) {
        CloseHandle(content);
        return refuse(path, refusal::replaced, DosError::access_denied);
    }
    CloseHandle(handle);
    handle = content;
    return {};
}

} // namespace

// The system finds the name without regard to case and answers with the directory's spelling.
system_file::Found system_file::found_name(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (path.empty() || wild(path)) return {};
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    return {windows::narrow(prefix_of(path) + found.cFileName), true};
}

OpenResult dos_open(std::string_view name, Access access) {
    std::wstring path = windows::wide(name);
    if (wild(path)) return {-1, DosError::file_not_found};
    Refusal looked = look_before_open(path);
    if (looked.error != DosError::none) return refused_open(std::move(looked));
    HANDLE handle = open_existing(path, desired_access(access));
    if (handle == INVALID_HANDLE_VALUE) return refused_open(last_error(Operation::open));
    Refusal swapped = check_opened(handle, path, desired_access(access));
    if (swapped.error != DosError::none) {
        CloseHandle(handle);
        return refused_open(std::move(swapped));
    }
    return admit(handle, path, access);
}

namespace {

// The copy's file: created, or an existing one emptied, with normal attributes.
OpenResult create_emptied(std::string_view name) {
    std::wstring path = windows::wide(name);
    if (wild(path)) return {-1, DosError::path_not_found};
    Refusal looked = look_before_open(path);
    if (looked.error != DosError::none) return refused_open(std::move(looked));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        refusal_to_change(not_directory(attributes), read_only(attributes)) != DosError::none)
        return {-1, DosError::access_denied};
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, all_sharing, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | confined_flags(), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return refused_open(last_error(Operation::create));
    Refusal swapped = check_opened(handle, path, GENERIC_READ | GENERIC_WRITE);
    if (swapped.error != DosError::none) {
        CloseHandle(handle);
        return refused_open(std::move(swapped));
    }
    OpenResult result = admit(handle, path, Access::read_write);
    if (result.error != DosError::none) return result;
    if (SetEndOfFile(handle) == 0) {
        Refusal refused = last_error(Operation::create);
        dos_close(result.handle);
        return refused_open(std::move(refused));
    }
    return result;
}

} // namespace

Refusal dos_delete(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (wild(path)) return {DosError::file_not_found};
    Refusal looked = look_before_open(path);
    if (looked.error != DosError::none) return looked;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error(Operation::remove);
    const DosError refused = refusal_to_change(not_directory(attributes), read_only(attributes));
    if (refused != DosError::none) return {refused};
    if (DeleteFileW(path.c_str()) == 0) return last_error(Operation::remove);
    return {};
}

Refusal dos_check_held(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (wild(path)) return {DosError::file_not_found};
    const HANDLE handle = CreateFileW(path.c_str(), DELETE, all_sharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error(Operation::open);
    CloseHandle(handle);
    return {};
}

// The directory is asked by the one test that answers for every reason (attributes, access
// rights, a read-only medium): creating a probe file there, which goes with its handle.
Refusal dos_check_create(std::string_view name) {
    const std::wstring directory = windows::directory_of(windows::wide(name));
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {DosError::path_not_found};
    const std::wstring probe =
        directory + L"\\.pelrin-probe-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE handle =
        CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error(Operation::create);
    CloseHandle(handle);
    return {};
}

namespace windows {

ReparseKind reparse_kind(DWORD attributes, DWORD tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return ReparseKind::none;
    if (tag == IO_REPARSE_TAG_SYMLINK) return ReparseKind::symbolic_link;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) return ReparseKind::mount_point;
    return ReparseKind::file;
}

} // namespace windows

Sameness same_file(FileHandle handle, std::string_view name) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {false, DosError::other};
    const HANDLE named = open_existing(windows::wide(name), 0);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        Refusal refused = dos_error_of(error, Operation::open);
        return {false, refused.error, std::move(refused.system_words)};
    }
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    Sameness answer;
    if (GetFileInformationByHandle(handle_of(*entry), &first) == 0 ||
        GetFileInformationByHandle(named, &second) == 0) {
        Refusal refused = last_error(Operation::open);
        answer.error = refused.error;
        answer.system_words = std::move(refused.system_words);
    } else {
        answer.same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                      first.nFileIndexHigh == second.nFileIndexHigh &&
                      first.nFileIndexLow == second.nFileIndexLow;
    }
    CloseHandle(named);
    return answer;
}

// ---- the held directory -----------------------------------------------------------------------

// The descriptor of the Linux layer has no counterpart: the held directory is the current one,
// which the system keeps open for the process and which nothing in the programs changes.
} // namespace platform

namespace platform::windows {

bool disk_full(DWORD error) { return error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_FULL; }

std::wstring directory_of(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/:");
    if (separator == std::wstring::npos) return L".";
    if (path[separator] == L':') return path.substr(0, separator + 1) + L".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

void confine_to_directory(std::string shown_path) {
    confined = true;
    set_shown_directory(std::move(shown_path));
}

bool held_directory_confined() { return confined; }

} // namespace platform::windows

namespace platform::system_file {

// A name with wild cards is a pattern, and an empty one names nothing.
Spellings spellings(const std::string& name) {
    const std::wstring spelled = windows::wide(name);
    Spellings found{!spelled.empty() && !wild(spelled), windows::narrow(spelled), {}};
    if (!found.names_a_file) return found;
    const std::wstring prefix = prefix_of(spelled);
    for (const std::wstring& match : entries_matching(spelled))
        found.names.push_back(windows::narrow(prefix + match));
    return found;
}

// A device or a file whose facts cannot be read is no spelling to keep.
bool describe(Lookup& lookup) {
    const HANDLE handle = open_as_itself(windows::wide(lookup.name));
    if (handle == INVALID_HANDLE_VALUE) {
        Refusal refused = last_error(Operation::open);
        lookup.answer = refused.error;
        lookup.system_words = std::move(refused.system_words);
        return false;
    }
    lookup.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    Attributes attributes;
    bool spelling = false;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        lookup.kind = kind_words(NameKind::device);
    } else if (GetFileInformationByHandle(handle, &info) == 0 ||
               !attributes_of(handle, attributes)) {
        lookup.kind = kind_words(NameKind::other);
    } else {
        spelling = true;
        lookup.plain = plain(attributes);
        lookup.link = leads_elsewhere(attributes);
        lookup.kind = kind_words(kind_of(attributes));
        lookup.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                                info.nFileSizeLow);
        // The read-only attribute is the only permission a file carries for DOS.
        lookup.permissions = read_only(info.dwFileAttributes) ? 0444u : 0666u;
        lookup.device = info.dwVolumeSerialNumber;
        lookup.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    CloseHandle(handle);
    return spelling;
}

} // namespace platform::system_file

namespace platform {

// A copy has normal attributes and the directory's inherited access rights, as DOS's does;
// the read-only attribute is not copied.
OpenResult dos_create_copy(std::string_view name, FileHandle source) {
    if (open_file(source) == nullptr) return {-1, DosError::other};
    return create_emptied(name);
}

Refusal dos_flush(FileHandle handle) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {DosError::other};
    if (FlushFileBuffers(handle_of(*entry)) != 0) return {};
    DWORD error = GetLastError();
    // Windows flushes only through a handle that may write: a file open for reading (a
    // back-up another program wrote) is flushed through one opened for the purpose. A
    // read-only file has none; the system writes its cached data out in its own time.
    if (error == ERROR_ACCESS_DENIED && entry->access == Access::read) {
        const HANDLE writer = open_existing(windows::wide(entry->path), GENERIC_WRITE);
        if (writer == INVALID_HANDLE_VALUE) return {};
        const bool flushed = FlushFileBuffers(writer) != 0;
        error = GetLastError();
        CloseHandle(writer);
        if (flushed) return {};
    }
    if (windows::disk_full(error)) return {DosError::disk_full};
    return dos_error_of(error, Operation::transfer);
}

// The name goes whatever its attribute, as a Linux name does: these are the program's own
// files. The read-only attribute belongs to the file, so it is put back if the name stays.
Refusal dos_remove_exact(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (DeleteFileW(path.c_str()) != 0) return {};
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        !read_only(attributes))
        return dos_error_of(error, Operation::remove);
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (DeleteFileW(path.c_str()) != 0) return {};
    Refusal answer = last_error(Operation::remove);
    SetFileAttributesW(path.c_str(), attributes);
    return answer;
}

// Windows flushes a directory's entries with the move itself (MOVEFILE_WRITE_THROUGH); there
// is no handle to flush them through.
DosError sync_directory() { return DosError::none; }

bool directory_removed() { return false; }

unsigned process_number() { return static_cast<unsigned>(GetCurrentProcessId()); }

// Each look-up here asks the system for the name itself, so there is no view of the directory
// to distrust after another process has changed it.
void directory_changed_elsewhere() {}

// Only "no file at all" (an empty drive's root, which lists no "." either) and the search's own
// end mean that nothing more is there; any other answer is the listing's failure.
NamesResult names_beginning_with(std::string_view prefix) {
    NamesResult result;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            result.error = last_error(Operation::open).error;
        return result;
    }
    do {
        std::string entry = windows::narrow(found.cFileName);
        if (std::string_view(entry).starts_with(prefix)) result.names.push_back(std::move(entry));
    } while (FindNextFileW(search, &found) != 0);
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        result.error = last_error(Operation::open).error;
        result.names.clear();
    }
    FindClose(search);
    std::sort(result.names.begin(), result.names.end());
    return result;
}

// The system's own file systems find names without regard to case already.
void emulate_case_insensitive_disk(bool) {}

} // namespace platform

// ---- what the portable layer calls (platform/files/open_files.h) --------------------------------

namespace platform::system_file {

bool absolute(std::string_view name) {
    return (!name.empty() && (name.front() == '\\' || name.front() == '/')) ||
           (name.size() >= 2 && name[1] == ':');
}

const char separator = '\\';

// Only a disk file is a file; a directory opened with backup semantics is none either.
OpenedKind opened_kind(SystemFile file) {
    const HANDLE handle = handle_of(file);
    if (GetFileType(handle) != FILE_TYPE_DISK) return {DosError::none, false, false};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        Refusal refused = last_error(Operation::open);
        return {refused.error, false, false, 0, std::move(refused.system_words)};
    }
    const bool read_only_file = read_only(info.dwFileAttributes);
    return {DosError::none, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0, read_only_file,
            read_only_file ? 0444u : 0666u};
}

Refusal link(const std::string& existing, const std::string& to) {
    if (CreateHardLinkW(windows::wide(to).c_str(), windows::wide(existing).c_str(), nullptr) == 0)
        return last_error(Operation::create);
    return {};
}

IoResult read(SystemFile file, std::span<std::uint8_t> buffer, const std::string&) {
    return read_fully(handle_of(file), buffer);
}

IoResult write(SystemFile file, std::span<const std::uint8_t> bytes, const std::string&) {
    return write_fully(handle_of(file), bytes);
}

SeekResult seek(SystemFile file, std::int64_t offset, Origin origin, const std::string&) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (SetFilePointerEx(handle_of(file), distance, &position, move_method(origin)) == 0) {
        Refusal refused = last_error(Operation::transfer);
        return {0, refused.error, std::move(refused.system_words)};
    }
    return {position.QuadPart, DosError::none};
}

Refusal truncate_here(SystemFile file, const std::string&) {
    if (SetEndOfFile(handle_of(file)) == 0) return last_error(Operation::transfer);
    return {};
}

Refusal sync(SystemFile file, const std::string&) {
    if (FlushFileBuffers(handle_of(file)) != 0) return {};
    if (windows::disk_full(GetLastError())) return {DosError::disk_full};
    return last_error(Operation::transfer);
}

Refusal close(SystemFile file, const std::string&) {
    if (CloseHandle(handle_of(file)) == 0) return last_error(Operation::transfer);
    return {};
}

} // namespace platform::system_file

// ---- what the replacement shares (files/windows/replacement.cpp) --------------------------------

namespace platform::windows {

Refusal answer_of(DWORD error, bool creating) {
    return dos_error_of(error, creating ? Operation::create : Operation::transfer);
}

} // namespace platform::windows
