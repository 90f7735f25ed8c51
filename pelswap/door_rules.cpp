/*
 * Decides what a run does with the files it finds, from look-up results alone, without touching
 * the disk or keeping state. standing_of first reduces a look-up to one of five standings, and the
 * other rules branch on that before they weigh links, identity, size or permission bits. In the
 * switches, cases that only break fall to the answer after the switch or go on to the finer
 * questions there.
 */
#include "pelswap/door_rules.h"

#include "platform/files/copy_permissions.h"

namespace pelrin {

namespace {

using platform::DosError;

// The read-only attribute: a mode without any write bit.
bool read_only_attribute(unsigned permissions) { return (permissions & 0222u) == 0; }

// del removes a link that leads to no file as itself, where it may delete at all.
bool deleted_as_a_link(const platform::Lookup& found, bool deletable) {
    return deletable && found.link && found.kind == platform::link_to_nothing;
}

// The old back-up is a plain file del could not delete: copy's turn.
OldBackup copied_over(const platform::Lookup& backup, const platform::Lookup& live,
                      bool overwritable) {
    // Without a live file there is nothing to copy, so the old back-up stays even where it could
    // be written over.
    if (!live.exists || !overwritable) return OldBackup::stays;
    if (!platform::no_wider_than_copy_of(backup.permissions, live.permissions))
        return OldBackup::stays_wider;
    return OldBackup::written_over;
}

} // namespace

// The answer is weighed before exists, because a look that failed does not prove that the name is
// free. file_not_found is no such failure and goes on to exists.
Standing standing_of(const platform::Lookup& found) {
    if (found.answer == DosError::ambiguous_name) return Standing::several_names;
    if (found.answer != DosError::none && found.answer != DosError::file_not_found)
        return Standing::unknown;
    if (!found.exists) return Standing::missing;
    return found.plain ? Standing::plain : Standing::not_plain;
}

bool fit_for_the_run(const platform::Lookup& found) {
    const Standing standing = standing_of(found);
    return standing == Standing::missing || standing == Standing::plain;
}

bool live_file_missing(const platform::Lookup& live) {
    return standing_of(live) == Standing::missing;
}

PutBackFrom put_back_from(const platform::Lookup& backup) {
    switch (standing_of(backup)) {
    case Standing::missing: return PutBackFrom::nothing;
    case Standing::plain: return PutBackFrom::the_backup;
    case Standing::not_plain: return PutBackFrom::left;
    case Standing::several_names:
    case Standing::unknown: break;
    }
    return PutBackFrom::stops;
}

OldBackup old_backup_fate(const platform::Lookup& backup, const platform::Lookup& live,
                          bool deletable, bool overwritable) {
    switch (standing_of(backup)) {
    case Standing::missing: return OldBackup::replaced;
    case Standing::plain:
        // Deletion is considered first: the live file and the back-up's bits matter only when del
        // cannot remove the old one.
        return deletable ? OldBackup::replaced : copied_over(backup, live, overwritable);
    case Standing::not_plain:
        return deleted_as_a_link(backup, deletable) ? OldBackup::replaced : OldBackup::misfit;
    case Standing::several_names:
    case Standing::unknown: break;
    }
    return OldBackup::misfit;
}

BackupFinding backup_finding(const platform::Lookup& backup, const platform::Lookup& live) {
    switch (standing_of(backup)) {
    case Standing::missing: return BackupFinding::missing;
    case Standing::not_plain: return BackupFinding::not_plain;
    case Standing::several_names:
    case Standing::unknown: return BackupFinding::unknown;
    case Standing::plain: break;
    }
    // Asked before identity, so a link that leads to the live file is reported as a link and not
    // as the live file.
    if (backup.link) return BackupFinding::a_link;
    // Both numbers must match, since an inode number is unique only within its device.
    if (backup.device == live.device && backup.inode == live.inode)
        return BackupFinding::the_live_file;
    if (backup.size != live.size) return BackupFinding::other_length;
    return BackupFinding::to_compare;
}

InstallOnto install_onto(const platform::Lookup& found, std::int64_t length) {
    switch (standing_of(found)) {
    case Standing::missing: return InstallOnto::free;
    case Standing::not_plain: return InstallOnto::not_plain;
    case Standing::several_names:
    case Standing::unknown: return InstallOnto::unknown;
    case Standing::plain: break;
    }
    // Any write bit counts, not just the owner's: 0464 is replaced. With 0444, an empty variant
    // gives kept and one of 1200 bytes gives read_only.
    if (!read_only_attribute(found.permissions)) return InstallOnto::replaced;
    return length == 0 ? InstallOnto::kept : InstallOnto::read_only;
}

// Bits are added and none removed: 0440 becomes 0640, and 0755 stays as it is.
unsigned live_file_permissions(unsigned from) { return from | 0600u; }

} // namespace pelrin
