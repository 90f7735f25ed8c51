// DOS file services (Open 3Dh, Create 3Ch, Read 3Fh, Write 40h, Move File Pointer 42h,
// Close 3Eh, Delete 41h) realised on Linux. Every call answers the way DOS would: a count or a
// position, and a DosError for the caller to turn into its Part's failure text.
//
// Linux mapping:
//  - a bare name that does not exist is looked up without regard to case in its directory:
//    an exact match wins, else the first match in byte order; a created file takes the name as
//    spelled by the caller;
//  - a mode without any write bit is the read-only attribute: opening it for writing is
//    access denied, for root too;
//  - only plain files are files: a directory, FIFO, socket or device is access denied, and
//    opening never blocks;
//  - lengths and positions are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The answers DOS gives, plus the critical errors that the critical-error handler sees.
enum class DosError {
    none,
    file_not_found,     // error 2
    path_not_found,     // error 3
    too_many_handles,   // error 4: no free handle (EMFILE, ENFILE)
    access_denied,      // error 5
    sharing_violation,  // errors 20h, 21h: another program holds the file, or a lock on it
    out_of_memory,      // error 8
    no_directory_entry, // extended error 52h: ENOSPC, EDQUOT while creating
    file_exists,        // error 50h: creating a new file whose name is taken
    other,              // any other refusal
    // Critical errors (interrupt 24h):
    write_protected, // EROFS while creating or writing
    device_io,       // EIO and the like
};

enum class Access { read, write, read_write };
enum class Origin { start, current, end };

using FileHandle = int; // index into the open-file table; -1 when none

struct OpenResult {
    FileHandle handle = -1;
    DosError error = DosError::none;
};

struct IoResult {
    std::size_t count = 0; // bytes moved; a write of fewer bytes than asked and no error is a full disk
    DosError error = DosError::none;
};

struct SeekResult {
    std::int64_t position = 0;
    DosError error = DosError::none;
};

// Open an existing file. Never creates, never truncates.
OpenResult dos_open(std::string_view name, Access access);

// Create a file empty with normal attributes (rw for the user, as the umask allows), or empty
// an existing one, and open it for reading and writing. An existing read-only file is denied.
OpenResult dos_create(std::string_view name);

IoResult dos_read(FileHandle handle, std::span<std::uint8_t> buffer);
IoResult dos_write(FileHandle handle, std::span<const std::uint8_t> bytes);

// A zero-length write: the file ends at the handle's position.
DosError dos_truncate(FileHandle handle);

SeekResult dos_seek(FileHandle handle, std::int64_t offset, Origin origin);

DosError dos_close(FileHandle handle);

// Remove a file by name (found without regard to case). A read-only file is access denied.
DosError dos_delete(std::string_view name);

// Whether `name` could be created now, without creating it: its directory exists and takes
// new entries from this process. Answers as dos_create would refuse.
DosError dos_check_create(std::string_view name);

// Store `bytes` as the whole content of the file open for writing at `handle`, in place, so
// that its links, owner and mode stay: the space is reserved first (a full disk leaves the old
// content whole), then the bytes are written from the start, the file is cut after them and
// flushed, and the handle is closed. A full disk answers with count < bytes.size(), an error
// with its DosError; either way the handle stays open for the end sequence to close.
IoResult dos_rewrite_and_close(FileHandle handle, std::span<const std::uint8_t> bytes);

// Create `name` (spelled as given) holding exactly `bytes` with normal attributes: it appears
// under its name whole and flushed, or not at all, whenever the program ends. A file of that
// name (in any case) that exists by then answers file_exists and is left alone.
IoResult dos_create_whole(std::string_view name, std::span<const std::uint8_t> bytes);

// Mark a handle so that, if it is still open when the end sequence closes all files, the file
// is also removed: a settings file that the interview created and never saved.
void remove_if_left_open(FileHandle handle);

// The end sequence: close every file still open (removing those marked above).
void close_all_files();

// The name under which `name` exists in its directory: itself when it exists as spelled, else
// the first case-insensitive match in byte order; nothing when there is none.
std::optional<std::string> find_name(std::string_view name);

// Whether `name` (found without regard to case) is the very file open at `handle`, so that a
// copy never empties its own source.
bool same_file(FileHandle handle, std::string_view name);

} // namespace platform
