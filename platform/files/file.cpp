// The file layer's rules for an open file, the same on every system: the open-file table, the
// access a transfer needs and the position it moves. The systems' file.cpp open the files
// (their own rules for names and links) and make the calls of platform/files/open_files.h.
#include "platform/files/open_files.h"

#include "platform/files/file_names.h"
#include "platform/system/slots.h"

#include <vector>

namespace platform {

namespace {

// Closing a file resets its entry but never erases it, so the handles of the other open files keep
// their indexes.
std::vector<OpenFile> open_files;
// The held directory's path, for the words of a refusal: set once, when the run holds it.
std::string shown_directory;

bool free_place(const OpenFile& entry) { return entry.system == no_system_file; }

// The count is added even when the transfer failed, but an error marks the position unknown, so
// the next dos_seek asks the system instead of trusting the sum. A read of 28 bytes at position
// 100 leaves 128 here.
IoResult moved_by(OpenFile& entry, IoResult result) {
    entry.position += static_cast<std::int64_t>(result.count);
    if (result.error != DosError::none) entry.position_known = false;
    return result;
}

} // namespace

OpenFile* open_file(FileHandle handle) { return entry_at(open_files, handle, free_place); }

FileHandle add_open_file(SystemFile system, std::string path, Access access) {
    // The entry starts at position 0, marked known, so the file must be handed over standing at
    // its start: a dos_seek to 0 is then answered from the table alone.
    return take_place(open_files, OpenFile{system, std::move(path), access, 0, true}, free_place);
}

Refusal refusal_after_open(SystemFile file, bool for_writing) {
    system_file::OpenedKind opened = system_file::opened_kind(file);
    // This must come first: after a failed look `plain` may still hold its default of false, and
    // the system's error would turn into access_denied.
    if (opened.error != DosError::none)
        return {opened.error, {}, {}, std::move(opened.system_words)};
    if (!for_writing) return {opened.plain ? DosError::none : DosError::access_denied};
    return {refusal_to_change(opened.plain, opened.read_only)};
}

PermissionsResult dos_permissions(FileHandle handle) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {0, DosError::other};
    system_file::OpenedKind opened = system_file::opened_kind(entry->system);
    return {opened.permissions, opened.error, std::move(opened.system_words)};
}

DosError refusal_to_change(bool plain, bool read_only) {
    return plain && !read_only ? DosError::none : DosError::access_denied;
}

Refusal refuse(std::string_view name, std::string_view reason, DosError answer) {
    return {answer, shown_name(name) + " " + std::string(reason), {}};
}

Refusal refuse_by_permissions(DosError answer, std::string name, unsigned owner, unsigned group,
                              unsigned mode, std::string_view why) {
    // `why` is kept as a view, not copied, so its text must outlive the refusal, as the
    // permission_words constants do.
    return {answer, {}, {true, std::move(name), owner, group, mode, why}};
}

OpenResult refused_open(Refusal refusal) {
    return {-1, refusal.error, std::move(refusal.words), std::move(refusal.facts),
            std::move(refusal.system_words)};
}

void set_shown_directory(std::string path) { shown_directory = std::move(path); }

std::string not_opened(std::string_view kind) {
    return "is " + std::string(kind) + "; it is not opened";
}

std::string shown_name(std::string_view name) {
    // Until a directory is set, names are shown as given. With "/srv/door" set and '/' as
    // separator, "lordtxt.dat" becomes "/srv/door/lordtxt.dat".
    if (shown_directory.empty() || system_file::absolute(name)) return std::string(name);
    return shown_directory + system_file::separator + std::string(name);
}

IoResult dos_read(FileHandle handle, std::span<std::uint8_t> buffer) {
    OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {0, DosError::other};
    if (entry->access == Access::write) return {0, DosError::access_denied};
    return moved_by(*entry, system_file::read(entry->system, buffer, entry->path));
}

IoResult dos_write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {0, DosError::other};
    if (entry->access == Access::read) return {0, DosError::access_denied};
    // A full disk gives a short count without an error, so the position stays known and moves by
    // just the bytes written.
    return moved_by(*entry, system_file::write(entry->system, bytes, entry->path));
}

Refusal dos_truncate(FileHandle handle) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {DosError::other};
    if (entry->access == Access::read) return {DosError::access_denied};
    // The cut falls at the system's own file position; the position kept in the table is not
    // passed along.
    return system_file::truncate_here(entry->system, entry->path);
}

SeekResult dos_seek(FileHandle handle, std::int64_t offset, Origin origin) {
    OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {0, DosError::other};
    // Only a move from the start can be compared with the kept position; moves from the current
    // position or the end always go to the system.
    if (origin == Origin::start && entry->position_known && entry->position == offset)
        return {offset, DosError::none};
    const SeekResult moved = system_file::seek(entry->system, offset, origin, entry->path);
    // After a failed move the old number stays in the entry but is no longer believed, until a
    // later seek succeeds.
    entry->position_known = moved.error == DosError::none;
    if (entry->position_known) entry->position = moved.position;
    return moved;
}

Refusal dos_close(FileHandle handle) {
    OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {DosError::other};
    // The descriptor and path are moved out first because the reset below wipes them, and close
    // still needs both.
    const OpenFile closing = std::move(*entry);
    *entry = OpenFile{}; // the systems release the descriptor even when close reports an error
    return system_file::close(closing.system, closing.path);
}

Refusal dos_link(std::string_view existing, std::string_view new_name) {
    // A file already standing under the new name in any case gives its spelling; otherwise the one
    // last noted is used. If LORDTXT.DAT was found and then deleted, linking to lordtxt.dat makes
    // LORDTXT.DAT.
    return system_file::link(std::string(existing),
                             find_name(new_name).value_or(spelling_for_new(new_name)));
}

void close_all_files() {
    for (OpenFile& entry : open_files) {
        if (entry.system == no_system_file) continue;
        // The answer is not looked at, so one failed close does not keep the remaining files from
        // being closed.
        system_file::close(entry.system, entry.path);
        entry = OpenFile{};
    }
}

} // namespace platform
