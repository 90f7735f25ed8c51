// What the file layer (files/posix/file.cpp) shares with the replacement
// (files/posix/replacement.cpp) on POSIX systems only: the held directory, the one mapping from
// errno to DOS answers, and the directory's view of names kept true after a rename.
#pragma once

#include <string>

#include "platform/files/file.h"
#include "platform/files/open_files.h"

namespace platform::posix {

// From now on every relative name is opened relative to the directory `fd` with the held
// directory's rules (platform/files/file.h); `shown_path` is its path for the words of a refusal.
void confine_to_directory(int fd, std::string shown_path);

// The directory every relative name is opened in (AT_FDCWD until a run holds one).
int held_directory_descriptor();
// Whether a run holds it: nothing is then followed through a symbolic link.
bool held_directory_confined();
// Whether errno says the disk (or the user's quota, or a file size limit) is full.
bool disk_full(int error);
// errno as the DOS answer of a create (`creating`) or of a transfer on `path`.
DosError answer_of(int error, bool creating, const std::string& path);
// After a chmod failed (errno): a file system with one mode for every file, which gave `fd`
// bits no wider than `permissions`, will do.
bool modes_fixed_no_wider(int fd, unsigned permissions);
// `path` in the held directory was created, renamed or removed by this process.
void name_changed(const std::string& path);
// What stands under a name whose file has `mode` (st_mode).
NameKind kind_of_mode(unsigned mode);

} // namespace platform::posix
