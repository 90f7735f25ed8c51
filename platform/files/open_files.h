// The open-file table behind FileHandle and the calls of its system that the portable file
// layer (platform/files/file.cpp) makes for an open file, as a pager sits above the file system:
// the rules (what a handle opened for reading or writing may do, the position each transfer moves)
// are there once; each system's file.cpp opens the files and gives these calls. Only the file
// layers include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace platform {

using SystemFile = std::intptr_t; // the system's descriptor or handle, as a number
inline constexpr SystemFile no_system_file = -1;

struct OpenFile {
    SystemFile system = no_system_file; // no_system_file: the entry is free
    std::string path;                   // the name as found, for replacing and removing
    Access access = Access::read;
    // The file's position when known (only this process moves it: handles are not inherited),
    // so that moving the pointer to where it already stands costs no call of the system.
    std::int64_t position = 0;
    bool position_known = true;
};

// The open file behind `handle`; nullptr when the handle is not open.
OpenFile* open_file(FileHandle handle);
// Enters a file the system opened (and the layer admitted) into the table.
FileHandle add_open_file(SystemFile system, std::string path, Access access);

// Only a plain file is a file, and a read-only one is not opened for writing (root included):
// access_denied, or the system's answer when it cannot tell.
Refusal refusal_after_open(SystemFile file, bool for_writing);
// The same rule for a file emptied or deleted by name: only a plain file without the read-only
// attribute; access_denied for a directory or a read-only file.
DosError refusal_to_change(bool plain, bool read_only);

// ---- refusals: the words a result carries (Refusal), the same on both systems ---------------

// `name` as shown_name shows it, then `reason`: the words of the call's refusal.
Refusal refuse(std::string_view name, std::string_view reason, DosError answer);
// A refusal by the permission bits, with its facts: `owner`, `group` and `mode` from a look that
// did not fail.
Refusal refuse_by_permissions(DosError answer, std::string name, unsigned owner, unsigned group,
                              unsigned mode, std::string_view why);
// An open or create that was refused: no handle, and the refusal's answer, words and facts.
OpenResult refused_open(Refusal refusal);
namespace permission_words {
inline constexpr std::string_view not_readable = "not readable";
inline constexpr std::string_view not_writable = "not writable";
inline constexpr std::string_view no_new_file = "not writable (no file is made in it)";
inline constexpr std::string_view read_only =
    "read-only (no write bit: not written, by root either)";
} // namespace permission_words
// The held directory's path that shown_name puts in front of a relative name: set once, when a
// run holds its directory, and the same for every later call, so it may be kept for all.
void set_shown_directory(std::string path);

namespace refusal {
inline constexpr std::string_view case_twins = "is one of several names that differ only in case";
inline constexpr std::string_view replaced = "was replaced while it was opened";
} // namespace refusal
// "is a directory; it is not opened"
std::string not_opened(std::string_view kind);

// ---- names in the held directory: the look-up's rules (platform/files/look_up.cpp) -------------

// What stands under a name, as both systems tell it in the same words.
enum class NameKind { plain, symbolic_link, junction, directory, device, fifo, socket, other };
// "a plain file", "a symbolic link", "a junction", "a directory", "a device", "a FIFO",
// "a socket"; any other is "not a plain file".
std::string kind_words(NameKind kind);

// A name that is opened has one spelling: ambiguous_name, with the words, when its directory
// holds several that differ only in case.
Refusal refuse_case_twins(const std::string& path);
// Only a plain file is opened: access_denied, "is a directory; it is not opened", for any other.
Refusal refuse_unless_plain(const std::string& path, NameKind kind);

// What each system's file.cpp gives for an open file; `path` names it for the answers.
namespace system_file {
// What a file just opened is: a plain file (not a directory, device, pipe or socket), and
// whether it has the read-only attribute (no write bit).
struct OpenedKind {
    DosError error = DosError::none; // the system could not tell
    bool plain = false;
    bool read_only = false;
    unsigned permissions = 0;   // rwx bits for user, group and others
    std::string system_words{}; // as in Refusal
};
OpenedKind opened_kind(SystemFile file);

// Whether a name is absolute, and the separator between a directory and a name.
bool absolute(std::string_view name);
extern const char separator;

IoResult read(SystemFile file, std::span<std::uint8_t> buffer, const std::string& path);
// Writes until done; a full disk stops with what was written so far and no error.
IoResult write(SystemFile file, std::span<const std::uint8_t> bytes, const std::string& path);
SeekResult seek(SystemFile file, std::int64_t offset, Origin origin, const std::string& path);
// The file ends at its position.
Refusal truncate_here(SystemFile file, const std::string& path);
// The file's data through to the disk: disk_full when space allocated late ran out.
Refusal sync(SystemFile file, const std::string& path);
Refusal close(SystemFile file, const std::string& path);

// A second name `to` for `existing`: both names exactly as given, as the portable layer chose
// them.
Refusal link(const std::string& existing, const std::string& to);

// The spellings a name has in its directory, as the system reads them.
struct Spellings {
    bool names_a_file = true;         // false: the name can name no file (a pattern)
    std::string spelled;              // the name as the system spells it back
    std::vector<std::string> names;   // the entries that are it but for the case of A-Z, with
                                      // the name's directory in front
    DosError unread = DosError::none; // the directory could not be read: no names are known
};
Spellings spellings(const std::string& name);

// The name under which `name` stands in its directory (find_name), and whether that is the
// directory's own spelling, which a file that replaces it keeps.
struct Found {
    std::optional<std::string> name; // nothing stands under it
    bool kept = false;
};
Found found_name(std::string_view name);

// The facts of what stands under `lookup.name`: the answer when nothing does, else exists and
// what it is. True when the name is its directory's own spelling, which a file that replaces
// it keeps.
bool describe(Lookup& lookup);
} // namespace system_file

} // namespace platform
