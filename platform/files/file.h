// DOS file services (Open 3Dh, Create 3Ch, Read 3Fh, Write 40h, Move File Pointer 42h,
// Close 3Eh, Delete 41h) realised on Linux. Every call answers the way DOS would: a count or a
// position, and a DosError for the caller to turn into its own failure text.
//
// Linux mapping:
//  - a bare name that does not exist is looked up without regard to case in its directory:
//    an exact match wins, else the first match in byte order; a name that has several such
//    spellings is not opened, read or written (ambiguous_name); a created file takes the name as
//    spelled by the caller, a file renamed or linked onto a free name the spelling last found
//    for it; on a case-insensitive file system a spelling that finds a listed name is that name;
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
#include <vector>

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
    other,              // any other refusal
    // Critical errors (interrupt 24h):
    write_protected, // EROFS while creating or writing
    device_io,       // EIO and the like
    // Answers of the held directory (platform/trust/trust.h):
    ambiguous_name, // several names differ only in case from a name that is opened
    file_exists,    // error 50h: creating a new file whose name is taken
    disk_full,      // dos_flush: the space ran out when the data reached the disk
};

enum class Access { read, write, read_write };
enum class Origin { start, current, end };

using FileHandle = int; // index into the open-file table; -1 when none

// What stood in the way when an open or create met the system's permission bits (not the
// read-only attribute, not a link or kind refused in words): the file, or for a file to be made
// its directory, as a look that did not fail found it. `known` is false when there was no such
// refusal or no look could be had.
struct PermissionRefusal {
    bool known = false;
    std::string name;     // as the call was given it, or its directory ("." for the held one)
    unsigned owner = 0;   // user id
    unsigned group = 0;   // group id
    unsigned mode = 0;    // permission bits (07777)
    std::string_view why; // "not readable", "not writable", "not writable (no file is made)"
};

// A call's answer and what a sysop is told of its refusal beyond the answer: `words` when it was
// refused for a reason of the held directory ("/srv/door/lordtxt.dat is a symbolic link; it is
// not opened"), `facts` when the permission bits refused it; both empty otherwise. The words
// travel with the answer they explain, so that no later call can change them.
// `system_words`, in this and every result below that can answer `other`: the system's own
// reason for that answer ("The network name cannot be found"), for the line that says why a run
// stopped; empty for every other answer, and on systems that give none (POSIX: "refused by the
// system" is said). They travel with the answer for the same reason.
struct Refusal {
    DosError error = DosError::none;
    std::string words{};
    PermissionRefusal facts{};
    std::string system_words{};
};

struct OpenResult {
    FileHandle handle = -1;
    DosError error = DosError::none;
    std::string words{};        // as in Refusal
    PermissionRefusal facts{};  // as in Refusal
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {error, words, facts, system_words}; }
};

struct IoResult {
    std::size_t count =
        0; // bytes moved; a write of fewer bytes than asked and no error is a full disk
    DosError error = DosError::none;
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};

struct SeekResult {
    std::int64_t position = 0;
    DosError error = DosError::none;
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};

// Open an existing file. Never creates, never truncates.
OpenResult dos_open(std::string_view name, Access access);

// Reads until `buffer` is full or the file ends: a count short of the buffer is the end.
IoResult dos_read(FileHandle handle, std::span<std::uint8_t> buffer);
IoResult dos_write(FileHandle handle, std::span<const std::uint8_t> bytes);

// A zero-length write: the file ends at the handle's position.
Refusal dos_truncate(FileHandle handle);

SeekResult dos_seek(FileHandle handle, std::int64_t offset, Origin origin);

Refusal dos_close(FileHandle handle);

// Remove a file by name (found without regard to case). A read-only file is access denied.
Refusal dos_delete(std::string_view name);

// Whether another program holds the file `name` open so that it cannot be deleted or replaced
// now (on Windows an open without delete sharing, as a door program reads its files): then
// sharing_violation. Asked with delete access alone, sharing everything, so that the holder is
// never disturbed, and through no link; a missing file or any other refusal is the later
// step's to tell, and answers as it is. Nothing holds a name on POSIX: none.
Refusal dos_check_held(std::string_view name);

// Whether `name` could be created now, without creating it: its directory exists and takes
// new entries from this process. Answers as dos_create_copy would refuse, with its facts.
Refusal dos_check_create(std::string_view name);

// The end sequence: close every file still open.
void close_all_files();

// Whether two names (or command words) are the same for DOS, which ignores the case of A-Z.
bool same_without_case(std::string_view a, std::string_view b);

// The name under which `name` exists in its directory: itself when it exists as spelled, else
// the first case-insensitive match in byte order; nothing when there is none.
std::optional<std::string> find_name(std::string_view name);

// Whether `name` (found without regard to case) is the very file open at `handle`, so that a
// copy never empties its own source. Nothing under the name is another file; a look that fails
// is its error, never taken for another file.
struct Sameness {
    bool same = false;
    DosError error = DosError::none;
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};
Sameness same_file(FileHandle handle, std::string_view name);

// ---- the held directory of a run ---------------------------------------------------------
// Once a run holds its directory (platform/trust/trust.h), every relative name is opened relative
// to it (never through the current directory again), a name that is not a plain file is refused
// before it is opened (and the opened file must be the one looked at), and a name that is
// opened, read or written, must not have several spellings that differ only in case (which of
// them a DOS program meant cannot be told). A symbolic link is
// followed only to read the plain file it leads to, and only when this process's user or root
// owns the link (another user could point it at this user's private files); nothing is ever
// written or created through a link, and deleting one removes the link itself. The systems'
// trust.cpp make the hold (files/posix/held_files.h, system/windows/console.h:
// confine_to_directory).

// A name as a sysop finds it: the held directory's path in front of a bare name.
std::string shown_name(std::string_view name);

// What stands under a name (found without regard to case; several spellings are
// ambiguous_name). A link that may be read (see above) is described by the file it leads to.
struct Lookup {
    DosError answer = DosError::none; // file_not_found and the like when there is nothing
    std::string words{};              // why it was refused, as in Refusal (a look has no facts)
    std::string name;                 // the name as found, else as spelled
    bool exists = false;
    bool plain = false; // a plain file, or a link that may be read to one
    bool link = false;  // a symbolic link
    std::string kind;   // "a symbolic link", "a directory", ... when not plain
    std::int64_t size = 0;
    unsigned permissions = 0; // rwx bits for user, group and others
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {answer, words, {}, system_words}; }
};
Lookup look_up(std::string_view name);
// The kind of a link that may be followed but leads to no file.
inline constexpr std::string_view link_to_nothing = "a symbolic link to nothing";

// Create `name` empty, or empty an existing one (an existing read-only file is denied), open for
// reading and writing, for a copy of the file open at `source` that no one may read who cannot
// read the source: a new file is made with no permission bit the source lacks but its owner's
// write bit (the read-only attribute is not copied, as DOS copies none), and an existing one is
// narrowed so before it is emptied; one that cannot be narrowed is left as it was. No one can open
// it while it is wider than the source.
OpenResult dos_create_copy(std::string_view name, FileHandle source);

// Write the file's data through to the disk.
Refusal dos_flush(FileHandle handle);

// The rwx bits of the file open at `handle`, read from the open file itself, never by its name
// again (a second look could meet another file, or fail where the open did not). On Windows the
// read-only attribute is the only one: 0444 or 0666. An error when the system cannot tell; the
// bits are then none to be used.
struct PermissionsResult {
    unsigned permissions = 0;
    DosError error = DosError::none;
    std::string system_words{}; // as in Refusal

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};
PermissionsResult dos_permissions(FileHandle handle);

// Link and remove these names in the held directory. The linked and the removed name are
// exactly these; the new name is the file that stands under it in any case, else the spelling
// last found for it, else as spelled.
Refusal dos_link(std::string_view existing, std::string_view new_name);
Refusal dos_remove_exact(std::string_view name);

// Write the held directory's entries through to the disk (after renames).
DosError sync_directory();

// Whether the held directory has been removed (no name leads to it any more).
bool directory_removed();

// This process's id: it tells the temporary files of two processes apart.
unsigned process_number();

// The names in the held directory that begin with `prefix`, sorted. A directory that cannot
// be read answers with the error of its listing and no names: nothing is known to be absent.
struct NamesResult {
    std::vector<std::string> names;
    DosError error = DosError::none;
};
NamesResult names_beginning_with(std::string_view prefix);

// The held directory is read once, on the first look-up that needs its names, and then kept
// up to date by this process's own changes. After another process may have changed it (a
// command that ran), its names are looked at again one by one as look-ups meet them, and so is
// the name looked up: a name that another process removed, or created under the very spelling
// looked up, is seen without reading the whole directory again.
void directory_changed_elsewhere();

// ---- for the tests -----------------------------------------------------------------------
// From now on every name is found the way a case-insensitive file system finds it (vfat,
// exFAT, SMB, ext4 casefold): a spelling that does not exist reaches the name in its directory
// that differs from it only in case. On Windows the file systems do so themselves.
void emulate_case_insensitive_disk(bool on);

} // namespace platform
