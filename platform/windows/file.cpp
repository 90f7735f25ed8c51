// The DOS file services on Windows. Handles index a small open-file table of system handles;
// GetLastError answers with the DOS codes themselves, turned into a DosError by one mapping
// (dos_error_of). Files are opened with read, write and delete sharing, so that a second
// open meets a sharing violation only from a program that shares nothing. The read-only
// attribute is checked here too, not left to the system: an administrator's open (and wine's
// root) would pass it.
#include "platform/file.h"

#include "platform/windows/console.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// One entry of the table. Assigning a default OpenFile{} is what frees an entry, and it also drops
// the path and the removal mark, so nothing carries over to the next file that takes the slot.
struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE; // INVALID_HANDLE_VALUE: the entry is free
    std::wstring path;                    // the name as given, for removing
    // Checked by dos_read, dos_write, dos_truncate and dos_rewrite_and_close before they touch the
    // system handle.
    Access access = Access::read;
    // Honoured by close_all_files alone: a file closed through dos_close stays on disk, because
    // the mark is cleared with its entry.
    bool remove_if_left_open = false;
};

// A FileHandle is an index here, so entries are freed in place and never erased; erasing one would
// renumber the open files after it.
std::vector<OpenFile> open_files;

// What was being tried when the system failed. Only open and create change an answer in
// dos_error_of; transfer and remove are mapped alike.
enum class Operation { open, create, transfer, remove };

constexpr DWORD all_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool disk_full(DWORD error) { return error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_FULL; }

// The same system code can mean different things to the caller: a full disk is no_directory_entry
// while creating but other elsewhere, and a write-protected medium is access_denied while opening
// but write_protected otherwise. Codes without a case become other.
DosError dos_error_of(DWORD error, Operation operation) {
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

// Call this straight after the failing call, before any clean-up: a CloseHandle or DeleteFileW in
// between may replace the code that GetLastError returns.
DosError last_error(Operation operation) { return dos_error_of(GetLastError(), operation); }

// A name with wild cards names no one file (and would be a pattern to the directory search).
bool wild(std::wstring_view path) { return path.find_first_of(L"*?") != std::wstring_view::npos; }

// Null for a handle that is negative, past the table or free, which the callers answer with an
// error, false or no action. The pointer lasts only until add_entry grows the vector.
OpenFile* entry_of(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_files.size()) return nullptr;
    OpenFile& entry = open_files[static_cast<std::size_t>(handle)];
    return entry.handle == INVALID_HANDLE_VALUE ? nullptr : &entry;
}

// Takes over the system handle. The lowest free slot is used first: with 0, 1 and 2 open and 1
// closed, the next file gets 1, so a caller must forget a number once it has closed it.
FileHandle add_entry(HANDLE handle, std::wstring path, Access access) {
    OpenFile entry{handle, std::move(path), access, false};
    for (std::size_t i = 0; i < open_files.size(); ++i)
        if (open_files[i].handle == INVALID_HANDLE_VALUE) {
            open_files[i] = std::move(entry);
            return static_cast<FileHandle>(i);
        }
    open_files.push_back(std::move(entry));
    return static_cast<FileHandle>(open_files.size() - 1);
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

// Only a disk file is a file, and a read-only one is not opened for writing.
DosError refusal_after_open(HANDLE handle, bool for_writing) {
    // Names such as NUL or CON open successfully but are devices, not disk files; the type can
    // only be asked once there is a handle.
    if (GetFileType(handle) != FILE_TYPE_DISK) return DosError::access_denied;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) return last_error(Operation::open);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DosError::access_denied;
    if (for_writing && read_only(info.dwFileAttributes)) return DosError::access_denied;
    return DosError::none;
}

// Owns the handle from here on: it either enters the table or is closed, so a caller must not
// close it after a refusal. The refusal is worked out before CloseHandle, while the system's code
// still stands.
OpenResult admit(HANDLE handle, std::wstring path, Access access) {
    const DosError refusal = refusal_after_open(handle, access != Access::read);
    if (refusal != DosError::none) {
        CloseHandle(handle);
        return {-1, refusal};
    }
    return {add_entry(handle, std::move(path), access), DosError::none};
}

HANDLE open_existing(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, all_sharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A full disk is not an error here but a short count with DosError::none, so callers must compare
// the count with the size they asked for. On other errors the count still tells how many bytes
// went out.
IoResult write_fully(HANDLE handle, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so larger spans go in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (disk_full(error)) break;
            return {done, dos_error_of(error, Operation::transfer)};
        }
        // A success that wrote nothing would otherwise repeat this loop for ever.
        if (written == 0) break;
        done += written;
    }
    return {done, DosError::none};
}

// Loops until the buffer is full or the file ends, so a count below the buffer's size with no
// error means end of file.
IoResult read_fully(HANDLE handle, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        DWORD got = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
        if (ReadFile(handle, buffer.data() + done, chunk, &got, nullptr) == 0)
            return {done, last_error(Operation::transfer)};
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

// The directory part, in a form to which a backslash and a file name can be added: "a.txt" gives
// ".", "D:\x\a.txt" gives "D:\x", and "C:a.txt" gives "C:.", the current directory of drive C.
std::wstring directory_of(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/:");
    if (separator == std::wstring::npos) return L".";
    if (path[separator] == L':') return path.substr(0, separator + 1) + L".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// The space for `length` bytes reserved first, so that a full disk is found before a byte of
// the old content changes.
bool reserve_space(HANDLE handle, std::size_t length) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) != 0)
        return true;
    // Only a full disk counts as a refusal. If the reservation fails for another reason, the write
    // goes ahead and reports its own result.
    return !disk_full(GetLastError());
}

// The whole content becomes `bytes`: written from the start, then cut after them, never cut
// first. A full disk answers a short count.
IoResult rewrite_content(HANDLE handle, std::span<const std::uint8_t> bytes) {
    if (!reserve_space(handle, bytes.size())) return {0, DosError::none};
    // The handle may have been read or moved before, so the pointer is set back to 0.
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0)
        return {0, last_error(Operation::transfer)};
    const IoResult written = write_fully(handle, bytes);
    if (written.error != DosError::none || written.count < bytes.size()) return written;
    // The file ends where the pointer stands, which after a complete write is bytes.size(). A
    // short or failed write has returned above, before this cut.
    if (SetEndOfFile(handle) == 0) return {0, last_error(Operation::transfer)};
    // The system may hold written data in its cache, so a late failure can show up first here; a
    // disk found full at this point is answered as a count of 0.
    if (FlushFileBuffers(handle) == 0) {
        if (disk_full(GetLastError())) return {0, DosError::none};
        return {0, last_error(Operation::transfer)};
    }
    return written;
}

} // namespace

// Answers the name as the directory spells it. Only the last part is looked up; the prefix stays
// as given, so "sub\readme.txt" stored as README.TXT comes back as "sub\README.TXT".
std::optional<std::string> find_name(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (path.empty() || wild(path)) return std::nullopt;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    // The search data is already copied into found. A search handle is released with FindClose,
    // not CloseHandle.
    FindClose(search);
    const auto separator = path.find_last_of(L"\\/:");
    const std::wstring prefix =
        separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
    return windows::narrow(prefix + found.cFileName);
}

// A wild card is file_not_found here, as in dos_delete, but path_not_found in dos_create.
OpenResult dos_open(std::string_view name, Access access) {
    std::wstring path = windows::wide(name);
    if (wild(path)) return {-1, DosError::file_not_found};
    const HANDLE handle = open_existing(path, desired_access(access));
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_error(Operation::open)};
    return admit(handle, std::move(path), access);
}

OpenResult dos_create(std::string_view name) {
    std::wstring path = windows::wide(name);
    if (wild(path)) return {-1, DosError::path_not_found};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // look like a read-only directory and could never be created.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (read_only(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
        return {-1, DosError::access_denied};
    // OPEN_ALWAYS keeps the content of an existing file, so admit can still refuse it unharmed;
    // CREATE_ALWAYS would have emptied it by then.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, all_sharing,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_error(Operation::create)};
    OpenResult result = admit(handle, std::move(path), Access::read_write);
    if (result.error != DosError::none) return result;
    // The pointer of a newly opened file is at 0, so this empties it.
    if (SetEndOfFile(handle) == 0) {
        // Saved before dos_close, whose own system call could change the last error.
        const DosError error = last_error(Operation::create);
        dos_close(result.handle);
        return {-1, error};
    }
    return result;
}

IoResult dos_read(FileHandle handle, std::span<std::uint8_t> buffer) {
    OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return {0, DosError::other};
    if (entry->access == Access::write) return {0, DosError::access_denied};
    return read_fully(entry->handle, buffer);
}

IoResult dos_write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return {0, DosError::other};
    if (entry->access == Access::read) return {0, DosError::access_denied};
    return write_fully(entry->handle, bytes);
}

// Cuts at the current position, so seek first: a 100-byte file with its pointer at 40 becomes 40
// bytes long. A pointer past the end lengthens the file instead.
DosError dos_truncate(FileHandle handle) {
    const OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return DosError::other;
    if (entry->access == Access::read) return DosError::access_denied;
    if (SetEndOfFile(entry->handle) == 0) return last_error(Operation::transfer);
    return DosError::none;
}

// The answer is the new position counted from the start: offset -10 from the end of a 100-byte
// file gives 90. Going past the end is allowed; a target before the start fails and leaves the
// position alone.
SeekResult dos_seek(FileHandle handle, std::int64_t offset, Origin origin) {
    const OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return {0, DosError::other};
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (SetFilePointerEx(entry->handle, distance, &position, move_method(origin)) == 0)
        return {0, last_error(Operation::transfer)};
    return {position.QuadPart, DosError::none};
}

// The entry is freed before the system is asked, so the handle is gone even when an error is
// returned, and a second close answers other.
DosError dos_close(FileHandle handle) {
    OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return DosError::other;
    const HANDLE system_handle = entry->handle;
    *entry = OpenFile{};
    if (CloseHandle(system_handle) == 0) return last_error(Operation::transfer);
    return DosError::none;
}

DosError dos_delete(std::string_view name) {
    const std::wstring path = windows::wide(name);
    if (wild(path)) return DosError::file_not_found;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing file is reported from here, with the system's code telling a missing file from a
    // missing directory.
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error(Operation::remove);
    if (read_only(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return DosError::access_denied;
    if (DeleteFileW(path.c_str()) == 0) return last_error(Operation::remove);
    return DosError::none;
}

// The directory is asked by the one test that answers for every reason (attributes, access
// rights, a read-only medium): creating a probe file there, which goes with its handle.
DosError dos_check_create(std::string_view name) {
    const std::wstring directory = directory_of(windows::wide(name));
    // Tested first so that a missing directory, or a file in its place, is path_not_found whatever
    // code the probe would have met.
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return DosError::path_not_found;
    const std::wstring probe =
        directory + L"\\.pelrin-probe-" + std::to_wstring(GetCurrentProcessId());
    // CREATE_NEW fails rather than touch a file that already has the probe's name, and the process
    // id keeps simultaneous programs apart.
    const HANDLE handle =
        CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error(Operation::create);
    CloseHandle(handle);
    return DosError::none;
}

// Closes the file only after a complete rewrite. After an error or a short count from the rewrite
// the handle is still open and still the caller's; if the close itself fails, the handle is gone
// and the count is 0.
IoResult dos_rewrite_and_close(FileHandle handle, std::span<const std::uint8_t> bytes) {
    OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return {0, DosError::other};
    if (entry->access == Access::read) return {0, DosError::access_denied};
    const IoResult written = rewrite_content(entry->handle, bytes);
    if (written.error != DosError::none || written.count < bytes.size()) return written;
    const DosError closed = dos_close(handle);
    if (closed != DosError::none) return {0, closed};
    return written;
}

// Written whole under a temporary name beside the target, flushed, then given its name; a
// name taken meanwhile is not replaced.
IoResult dos_create_whole(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::wstring path = windows::wide(name);
    if (find_name(name)) return {0, DosError::file_exists};
    const std::wstring temporary =
        directory_of(path) + L"\\.pelrin-new-" + std::to_wstring(GetCurrentProcessId());
    // Sharing nothing keeps other programs out of the half-written file.
    const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {0, last_error(Operation::create)};
    IoResult written = rewrite_content(handle, bytes);
    // Closed before the move, because a handle that does not share deletion would block the
    // renaming.
    CloseHandle(handle);
    // Without MOVEFILE_REPLACE_EXISTING the move fails if the name has appeared since find_name
    // looked, and the answer is then file_exists.
    if (written.error == DosError::none && written.count == bytes.size() &&
        MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) == 0)
        written = {0, last_error(Operation::create)};
    // After a short or failed write this removes the partial file. The error is already held in
    // written, so this call cannot disturb it.
    DeleteFileW(temporary.c_str()); // gone already after the move
    return written;
}

void remove_if_left_open(FileHandle handle) {
    if (OpenFile* entry = entry_of(handle)) entry->remove_if_left_open = true;
}

// Each file is closed before it is deleted, since Windows keeps a deleted file's name until the
// last handle to it closes. The table keeps its size, with every entry free.
void close_all_files() {
    for (OpenFile& entry : open_files) {
        if (entry.handle == INVALID_HANDLE_VALUE) continue;
        CloseHandle(entry.handle);
        if (entry.remove_if_left_open) DeleteFileW(entry.path.c_str());
        entry = OpenFile{};
    }
}

bool same_file(FileHandle handle, std::string_view name) {
    const OpenFile* entry = entry_of(handle);
    if (entry == nullptr) return false;
    // Access 0 is enough to ask for the file's information and does not clash with another
    // program's sharing mode.
    const HANDLE named = open_existing(windows::wide(name), 0);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION open_info{};
    BY_HANDLE_FILE_INFORMATION named_info{};
    // Volume serial number and file index together identify a file, so different spellings or hard
    // links of one file compare equal. Both handles are open during the comparison, and if either
    // query fails the answer is false.
    const bool same = GetFileInformationByHandle(entry->handle, &open_info) != 0 &&
                      GetFileInformationByHandle(named, &named_info) != 0 &&
                      open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
                      open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
                      open_info.nFileIndexLow == named_info.nFileIndexLow;
    CloseHandle(named);
    return same;
}

} // namespace platform
