// A file's whole content replaced so that the name shows the old content or the new, never a
// mix, whenever the program ends and after a power cut: the new content goes into a new file
// beside the old one (beside a symbolic link's target), which is flushed, given the old file's
// owner, group and mode, renamed over it, and the directory flushed. Begin, write, then commit
// or roll back; a roll back removes the new file and leaves the old one untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace platform {

using ReplacementHandle = int; // index into the table of replacements begun; -1 when none

struct ReplacementStart {
    ReplacementHandle replacement = -1;
    DosError error = DosError::none;
    // No new file can stand in for the old one here: its directory takes no new file from this
    // process, the old file has several hard links (a new file would part them), or its owner
    // cannot be given to a new file. Nothing was made; the caller writes the old file in place.
    bool in_place = false;
    std::string system_words{}; // as in Refusal (platform/files/file.h)

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};

struct ReplacementOptions {
    std::string_view prefix; // the new file's name begins with it
    // These permission bits (not through the umask) in place of the old file's owner, group and
    // mode, or of normal attributes for a name that does not exist. Ignored on Windows.
    std::optional<unsigned> permissions;
    // False: never in_place; a new file is made whatever stands under the name, or an error.
    bool in_place_allowed = true;
    // A name that does not exist takes the spelling last found for it, as dos_link gives.
    bool spelling_kept = false;
};

// Begins to replace `name` (spelled as it exists), or to create it when it does not exist
// (normal attributes). The new file is named `prefix`, the
// target's name, this process's number and a serial, taken exclusively (one loop over the
// names for both systems: take_new_name in replacement_calls.h). A name that is not a plain
// file is access_denied; on a held directory nothing is followed through a symbolic link.
ReplacementStart begin_replacement(std::string_view name, const ReplacementOptions& options);

// Appends `bytes` to the new file. A full disk answers with count < bytes.size().
IoResult write_replacement(ReplacementHandle replacement, std::span<const std::uint8_t> bytes);

// Flushes the new file, renames it over the old one and flushes the directory. When the answer
// is an error, `replaced` says whether the name holds the new file already (only the directory's
// flush failed) or the old one still (the new file is removed). The handle is done either way.
struct Commit {
    DosError error = DosError::none;
    bool replaced = false;
    std::string system_words{}; // as in Refusal (platform/files/file.h)

    Refusal refusal() const { return {error, {}, {}, system_words}; }
};
Commit commit_replacement(ReplacementHandle replacement);

// Writes what was written so far through to the disk, before the commit; a full disk that the
// space allocated late meets answers disk_full. The handle stays begun.
Refusal flush_replacement(ReplacementHandle replacement);

// Removes the new file; the old one stays as it was. The handle is done.
void roll_back_replacement(ReplacementHandle replacement);

// The name of the `serial`th new file for `target`: "{prefix}{target}-{process}-{serial}".
std::string replacement_name(std::string_view prefix, std::string_view target, unsigned serial);

} // namespace platform
