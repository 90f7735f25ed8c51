// The door's rules on the facts of looks that a door on disk makes hard to come by (a link whose
// way is refused, a link del may not delete, the bits copy may leave): the cases where a run and
// --check, which both ask these rules, once told a door apart differently.
#include "pelswap/door_rules.h"

#include <gtest/gtest.h>

namespace pelrin {
namespace {

using platform::DosError;
using platform::Lookup;

Lookup plain_file(unsigned permissions, std::int64_t size = 10, std::uint64_t inode = 1) {
    Lookup found;
    found.name = "lordtxt.tmp";
    found.exists = true;
    found.plain = true;
    found.permissions = permissions;
    found.size = size;
    found.inode = inode;
    return found;
}

Lookup nothing() {
    Lookup found;
    found.answer = DosError::file_not_found;
    return found;
}

Lookup link_to_nothing() {
    Lookup found;
    found.exists = true;
    found.link = true;
    found.kind = std::string(platform::link_to_nothing);
    return found;
}

// The run's user's link whose way to a file is refused: there, but nothing is known of it.
Lookup link_refused() {
    Lookup found = link_to_nothing();
    found.kind = "a symbolic link";
    found.answer = DosError::access_denied;
    return found;
}

Lookup twins() {
    Lookup found;
    found.answer = DosError::ambiguous_name;
    return found;
}

TEST(DoorRules, ABackUpBesideNoLiveFileIsPutBackOnlyWhenItIsKnown) {
    const struct {
        const char* what;
        Lookup backup;
        PutBackFrom from;
    } cases[] = {
        {"none", nothing(), PutBackFrom::nothing},
        {"a plain file", plain_file(0644), PutBackFrom::the_backup},
        {"a link to nothing, left", link_to_nothing(), PutBackFrom::left},
        {"a link whose way is refused", link_refused(), PutBackFrom::stops},
        {"twins in another case", twins(), PutBackFrom::stops},
    };
    for (const auto& c : cases) EXPECT_EQ(put_back_from(c.backup), c.from) << c.what;
    EXPECT_FALSE(live_file_missing(link_refused()));
    EXPECT_FALSE(fit_for_the_run(link_refused()));
}

TEST(DoorRules, WhatTheCommandsLeaveOfAnOldBackUp) {
    const Lookup live = plain_file(0644, 10, 2);
    const struct {
        const char* what;
        Lookup backup;
        Lookup live;
        bool deletable;
        bool overwritable;
        OldBackup fate;
    } cases[] = {
        {"deletable", plain_file(0666), live, true, false, OldBackup::replaced},
        {"a link to nothing del may delete", link_to_nothing(), live, true, false,
         OldBackup::replaced},
        {"a link to nothing in a sticky directory of another's", link_to_nothing(), live, false,
         false, OldBackup::misfit},
        {"a link whose way is refused", link_refused(), live, true, true, OldBackup::misfit},
        {"neither deletable nor writable", plain_file(0644), live, false, false, OldBackup::stays},
        {"beside a live file put back as its second name", plain_file(0644), nothing(), false, true,
         OldBackup::stays},
        {"no wider than the live file", plain_file(0600), live, false, true,
         OldBackup::written_over},
        {"wider only by its owner's write bit", plain_file(0644), plain_file(0444), false, true,
         OldBackup::written_over},
        {"writable by its group where the live file is not", plain_file(0664), live, false, true,
         OldBackup::stays_wider},
        {"readable by others where the live file is not", plain_file(0604), plain_file(0640), false,
         true, OldBackup::stays_wider},
    };
    for (const auto& c : cases)
        EXPECT_EQ(old_backup_fate(c.backup, c.live, c.deletable, c.overwritable), c.fate) << c.what;
}

TEST(DoorRules, WhatTheBackUpCheckComparesAndWhatTheInstallKeeps) {
    const Lookup live = plain_file(0644, 10, 2);
    Lookup link = plain_file(0644, 10, 3);
    link.link = true;
    Lookup second_name = plain_file(0644, 10, 2);
    EXPECT_EQ(backup_finding(link, live), BackupFinding::a_link);
    EXPECT_EQ(backup_finding(second_name, live), BackupFinding::the_live_file);
    EXPECT_EQ(backup_finding(plain_file(0644, 9, 3), live), BackupFinding::other_length);
    EXPECT_EQ(backup_finding(plain_file(0644, 10, 3), live), BackupFinding::to_compare);
    EXPECT_EQ(backup_finding(link_refused(), live), BackupFinding::unknown);

    EXPECT_EQ(install_onto(plain_file(0444), 0), InstallOnto::kept);
    EXPECT_EQ(install_onto(plain_file(0444), 1), InstallOnto::read_only);
    EXPECT_EQ(install_onto(plain_file(0200), 1), InstallOnto::replaced);
    EXPECT_EQ(install_onto(twins(), 0), InstallOnto::unknown);
    EXPECT_EQ(live_file_permissions(0444), 0644u);
}

} // namespace
} // namespace pelrin
