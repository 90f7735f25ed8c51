// The DOS file services on Linux, below the rules of platform/files/file.cpp and look_up.cpp: the
// opens on descriptors, the spellings and facts of names, and the rules of this system alone
// (links read through, one name per file on a case-insensitive disk, the view of the held
// directory, or in a large one a short name's case forms looked up in its place). Every answer
// is derived from errno by one mapping (dos_error_of).
#include "platform/files/file.h"
#include "platform/files/posix/held_files.h"
#include "platform/files/posix/path_walk.h"

#include "platform/files/copy_permissions.h"
#include "platform/files/file_names.h"
#include "platform/files/open_files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The directory every relative name is opened in: the current one, or the descriptor a run
// holds (confine_to_directory). Confined, nothing is followed through a symbolic link and a
// name that is not a plain file is refused before it is opened.
int directory_fd = AT_FDCWD;
bool confined = false;

// What a call was doing when it failed; a few errno values mean different DOS answers.
enum class Operation { open, create, transfer, remove };

constexpr int no_block_flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// ---- names ---------------------------------------------------------------------------------

struct SplitName {
    std::string prefix;    // what precedes the last component, slash included ("" for a bare name)
    std::string directory; // the directory to search ("." for a bare name)
    std::string base;      // the last component
};

SplitName split_name(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", ".", path};
    return {path.substr(0, slash + 1), slash == 0 ? "/" : path.substr(0, slash),
            path.substr(slash + 1)};
}

// A directory's names, or the errno of the call that could not read them (and no names).
struct Listing {
    std::vector<std::string> names;
    int error = 0;
};

Listing read_directory(const std::string& directory) {
    const int fd = ::openat(directory_fd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {{}, errno};
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return {{}, error};
    }
    Listing listing;
    for (;;) {
        errno = 0; // readdir's end and its failure differ only in errno
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") listing.names.emplace_back(name);
    }
    listing.error = errno;
    ::closedir(stream);
    if (listing.error != 0) listing.names.clear();
    return listing;
}

// The tests' stand-in for a case-insensitive file system (emulate_case_insensitive_disk).
bool folding_disk = false;

// The name the system is handed for `path`: itself, or under the seam the entry of its
// directory that differs from it only in case, as a case-insensitive file system finds it.
std::string disk(const std::string& path) {
    if (!folding_disk) return path;
    struct stat status {};
    if (::fstatat(directory_fd, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return path;
    const SplitName parts = split_name(path);
    for (const std::string& entry : read_directory(parts.directory).names)
        if (same_without_case(entry, parts.base)) return parts.prefix + entry;
    return path;
}

int stat_name(const std::string& path, struct stat& status, int flags) {
    return ::fstatat(directory_fd, disk(path).c_str(), &status, flags);
}

// A directory's names in its order, each with the hash of its folded form beside it: a look-up
// among 10,000 entries compares numbers, and names only where the numbers agree.
struct ListedNames {
    std::vector<std::string> names;
    std::vector<std::uint32_t> hashes; // folded_hash of each name

    void assign(std::vector<std::string> listing) {
        names = std::move(listing);
        hashes.clear();
        hashes.reserve(names.size());
        for (const std::string& name : names) hashes.push_back(folded_hash(name));
    }
    // Every name that differs from `name` only in case, `name` itself included.
    std::vector<std::string> spellings_of(const std::string& name) const {
        std::vector<std::string> found;
        const std::uint32_t hash = folded_hash(name);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (hashes[i] == hash && same_without_case(names[i], name)) found.push_back(names[i]);
        return found;
    }
    bool contains(const std::string& name) const { return place_of(name) < names.size(); }
    void add(const std::string& name) {
        names.push_back(name);
        hashes.push_back(folded_hash(name));
    }
    void remove(const std::string& name) {
        const std::size_t place = place_of(name);
        if (place == names.size()) return;
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(place));
        hashes.erase(hashes.begin() + static_cast<std::ptrdiff_t>(place));
    }

  private:
    std::size_t place_of(const std::string& name) const {
        const std::uint32_t hash = folded_hash(name);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (hashes[i] == hash && names[i] == name) return i;
        return names.size();
    }
};

// The held directory's names, read once and then kept by this process's own creates, renames
// and removes, so that a run's look-ups cost one read of a large directory, not one each.
// After another process may have changed the directory (directory_changed_elsewhere), the
// view is `unsure`: each name it offers is looked at again before it counts, and so is the
// name looked up itself; once looked at, a name is as sure as the listing was, until the
// next change elsewhere.
struct DirectoryView {
    bool current = false;
    bool unsure = false;
    ListedNames names;
    std::vector<std::string> looked_at; // unsure: the names looked at since the change
};
DirectoryView view;

bool in_view(const std::string& directory) { return confined && directory == "."; }

// The view taken from a new listing; a listing that failed leaves it to be read next time.
int take_listing() {
    Listing listing = read_directory(".");
    view.current = listing.error == 0;
    view.unsure = false;
    view.looked_at.clear();
    view.names.assign(std::move(listing.names));
    return listing.error;
}

// The errno of the listing that failed, else 0 with the view read.
int read_view() { return view.current ? 0 : take_listing(); }

bool listed(const std::string& name) { return view.names.contains(name); }

// Whether `path`, which an exact look-up found but the view does not list, is a listed name
// under another spelling: a case-insensitive file system (vfat, exFAT, SMB, casefold) answers
// any spelling with the file. One link and the device and inode of a listed spelling say so;
// where they cannot (hard links, a FUSE file system that numbers each spelling anew) the
// directory is read again and its listing decides, the view taking it; true when `path` needs
// no entry of its own.
bool spelling_of_listed(const std::string& path, const struct stat& found) {
    const std::vector<std::string> spellings = view.names.spellings_of(path);
    if (spellings.empty()) return false;
    if (found.st_nlink == 1)
        for (const std::string& name : spellings) {
            struct stat status {};
            if (stat_name(name, status, AT_SYMLINK_NOFOLLOW) == 0 &&
                status.st_dev == found.st_dev && status.st_ino == found.st_ino)
                return true;
        }
    // The listing is the truth now: a spelling it lacks is no name of its own (a FUSE file
    // system's cached answer may even outlive the file). One that fails is read again when
    // next the view is needed.
    take_listing();
    return true;
}

// The answers of a look by name that say nothing stands there; any other failure is the
// failure of the look, never a missing name.
bool nothing_there(int error) { return error == ENOENT || error == ENOTDIR; }

// ---- case forms -----------------------------------------------------------------------------

// On a file system that keeps case, the names that differ from a name only in the case of A-Z
// are its 2^k case forms (k letters), and looking each up answers what a listing would: for a
// process that meets a few short names in a large directory (pelcmd's command), far cheaper
// than reading 10,000 entries. The forms are looked up only while their count stays within
// what one listing of the held directory costs; a file system that folds case (every form
// answers) or a look-up that fails otherwise leaves the question to the listing.
struct ProbedName {
    std::string base;
    std::vector<std::string> names; // the forms that stand in the directory
};
struct Probes {
    bool sized = false;
    std::uint64_t budget = 0; // look-ups a listing of the held directory is worth
    std::uint64_t spent = 0;
    std::vector<ProbedName> found; // since this process's last change, or one elsewhere
};
Probes probes;

// A listing of the held directory costs about one look-up per 128 bytes of its size (ext4:
// 10,000 entries, 300 KiB, take 2 ms to list, a look-up 0.4 to 4 us); the size is read from
// the held descriptor, and none is spent where it cannot be read.
std::uint64_t probe_budget() {
    if (!probes.sized) {
        struct stat status {};
        probes.sized = true;
        if (::fstat(directory_fd, &status) == 0 && status.st_size > 0)
            probes.budget = static_cast<std::uint64_t>(status.st_size) / 128;
    }
    return probes.budget;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case form `form` of `base`: bit i of `form` swaps the case of its i-th letter.
std::string case_form(const std::string& base, std::uint64_t form) {
    std::string name = base;
    for (char& c : name) {
        if (!ascii_letter(c)) continue;
        if ((form & 1) != 0) c = static_cast<char>(c ^ 0x20);
        form >>= 1;
    }
    return name;
}

// The forms of `base` that stand in the held directory, or nothing when the look-ups cannot
// tell: a second form answers (twins, or a disk that folds case: the listing says which) or a
// look-up fails for another reason than that nothing stands there.
std::optional<std::vector<std::string>> look_up_case_forms(const std::string& base) {
    std::vector<std::string> names;
    const std::uint64_t forms = std::uint64_t{1} << std::ranges::count_if(base, ascii_letter);
    probes.spent += forms;
    for (std::uint64_t form = 0; form < forms; ++form) {
        const std::string name = case_form(base, form);
        struct stat status {};
        if (stat_name(name, status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!names.empty()) return std::nullopt;
            names.push_back(name);
        } else if (!nothing_there(errno)) {
            return std::nullopt;
        }
    }
    return names;
}

// The spellings of `base` in the held directory from its case forms, where the view has not
// been read and they are worth less than reading it.
std::optional<std::vector<std::string>> probed_spellings(const std::string& base) {
    if (view.current || base.empty() || base.find('/') != std::string::npos) return std::nullopt;
    for (const ProbedName& probed : probes.found)
        if (same_without_case(probed.base, base)) return probed.names;
    const auto letters = std::ranges::count_if(base, ascii_letter);
    if (letters >= 63 || probes.spent + (std::uint64_t{1} << letters) > probe_budget())
        return std::nullopt;
    auto names = look_up_case_forms(base);
    if (names) probes.found.push_back({base, *names});
    return names;
}

// What this process changed, or another may have, is looked up again.
void forget_probed(const std::string& path) {
    std::erase_if(probes.found, [&path](const ProbedName& probed) {
        return same_without_case(probed.base, path);
    });
}

bool looked_at(const std::string& path) {
    return std::find(view.looked_at.begin(), view.looked_at.end(), path) != view.looked_at.end();
}

// The view takes `path` as it now stands: after this process created, renamed or removed it
// (whatever the call answered), or to confirm it when the view is unsure. A name elsewhere is
// not in it.
void recheck_name(const std::string& path) {
    forget_probed(path);
    if (!view.current || path.find('/') != std::string::npos) return;
    const int caller_error = errno; // the caller still reads its own call's errno
    struct stat status {};
    const bool exists = stat_name(path, status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && !nothing_there(errno)) {
        // The name could not be looked at: the listing is read again when next it is needed.
        view.current = false;
        errno = caller_error;
        return;
    }
    const bool was_listed = listed(path);
    if (!exists && was_listed) view.names.remove(path);
    if (exists && !was_listed && !spelling_of_listed(path, status)) view.names.add(path);
    if (view.unsure && !looked_at(path)) view.looked_at.push_back(path);
    errno = caller_error;
}

// An unsure view looks at `path` again, once after each change elsewhere.
void confirm_name(const std::string& path) {
    if (view.unsure && !looked_at(path)) recheck_name(path);
}

// The names the view offers, each confirmed first where the view is unsure.
std::vector<std::string> confirmed(std::vector<std::string> matches) {
    if (!view.unsure) return matches;
    for (const std::string& name : matches) confirm_name(name);
    std::erase_if(matches, [](const std::string& name) { return !listed(name); });
    return matches;
}

// The names in the view that `wanted` accepts; a directory that cannot be read answers with the
// errno of its listing (and no names).
template <typename Accept> Listing view_matches(Accept wanted) {
    const int error = read_view();
    if (error != 0) return {{}, error};
    std::vector<std::string> matches;
    for (const std::string& name : view.names.names)
        if (wanted(name)) matches.push_back(name);
    return {confirmed(std::move(matches)), 0};
}

// The entries of `directory` that are `base` but for the case of A-Z; a directory that cannot
// be read answers with the errno of its listing.
Listing entries_matching(const std::string& directory, const std::string& base) {
    if (!in_view(directory)) {
        Listing matches = read_directory(directory);
        std::erase_if(matches.names,
                      [&base](const std::string& name) { return !same_without_case(name, base); });
        return matches;
    }
    if (auto probed = probed_spellings(base)) return {std::move(*probed), 0};
    const int error = read_view();
    if (error != 0) return {{}, error};
    confirm_name(base);
    return {confirmed(view.names.spellings_of(base)), 0};
}

// Exact spelling first, else the first in byte order (std::string compares as unsigned char).
std::optional<std::string> best_match(std::vector<std::string> matches, const std::string& base) {
    if (matches.empty()) return std::nullopt;
    if (std::find(matches.begin(), matches.end(), base) != matches.end()) return base;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

// The path to hand to the OS: the name as found, else as spelled (so the error is about it).
std::string path_for(std::string_view name) { return find_name(name).value_or(std::string(name)); }

// ---- errno to DOS ----------------------------------------------------------------------------

bool directory_present(const std::string& path) {
    struct stat status {};
    return stat_name(split_name(path).directory, status, 0) == 0 && S_ISDIR(status.st_mode);
}

bool device_node(const std::string& path) {
    struct stat status {};
    return stat_name(path, status, 0) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode));
}

bool device_error(int error) {
    switch (error) {
    case EIO:
    case EBADMSG:
    case ENODEV:
    case EUCLEAN:
    case ENOMEDIUM:
    case EMEDIUMTYPE: return true;
    default: return false;
    }
}

DosError dos_error_of(int error, Operation operation, const std::string& path) {
    switch (error) {
    case ENOENT:
        return directory_present(path) ? DosError::file_not_found : DosError::path_not_found;
    case ENOTDIR:
    case ENAMETOOLONG: return DosError::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: // an executable being run: the file is in use
        return DosError::access_denied;
    case EROFS:
        // Opening for writing is denied, so that a caller's fall-back to reading works; creating,
        // writing and removing meet the write-protected disk.
        return operation == Operation::open ? DosError::access_denied : DosError::write_protected;
    case EMFILE:
    case ENFILE: return DosError::too_many_handles;
    case ENOSPC:
    case EDQUOT:
        return operation == Operation::create ? DosError::no_directory_entry : DosError::other;
    case ENOMEM: return DosError::out_of_memory;
    case ELOOP: // a symbolic link where none is followed
        return DosError::access_denied;
    case ENXIO: // a FIFO without a reader or a socket is no file; a device node is a device
        return device_node(path) ? DosError::device_io : DosError::access_denied;
    default: return device_error(error) ? DosError::device_io : DosError::other;
    }
}

// ---- confinement -----------------------------------------------------------------------------

NameKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return NameKind::plain;
    if (S_ISLNK(mode)) return NameKind::symbolic_link;
    if (S_ISDIR(mode)) return NameKind::directory;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return NameKind::device;
    if (S_ISFIFO(mode)) return NameKind::fifo;
    if (S_ISSOCK(mode)) return NameKind::socket;
    return NameKind::other;
}

// The words for what stands under a name; a look-up here has always called a plain file "not a
// plain file" (only the words of what is not one are ever shown).
std::string words_of(mode_t mode) {
    return S_ISREG(mode) ? kind_words(NameKind::other) : kind_words(kind_of(mode));
}

// The rule the kernel's protected_symlinks applies in shared directories: a link is followed
// when this process's user or root made it. Anyone else's link in a directory they may write
// could point at this user's private files.
bool may_follow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

constexpr const char* others_link = "is another user's symbolic link; it is not followed";

// What a confined call found under a name before opening it: one plain file, a link to be
// read through, or nothing.
struct Looked {
    bool exists = false;
    bool link = false; // a link this process may read through
    struct stat status {};
    Refusal refused;
};

Looked look_before_open(const std::string& path, bool written) {
    Looked looked;
    // Read or written, held directory or not, a name with several spellings is refused: which
    // one a DOS program meant cannot be told, and a case-insensitive disk would show only one.
    looked.refused = refuse_case_twins(path);
    if (looked.refused.error != DosError::none || !confined) return looked;
    if (stat_name(path, looked.status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Missing: the open itself answers. A look that failed otherwise is the answer.
        if (!nothing_there(errno)) looked.refused = {dos_error_of(errno, Operation::open, path)};
        return looked;
    }
    looked.exists = true;
    if (S_ISLNK(looked.status.st_mode) && !written) {
        looked.link = may_follow(looked.status);
        if (!looked.link) looked.refused = refuse(path, others_link, DosError::access_denied);
    } else {
        looked.refused = refuse_unless_plain(path, kind_of(looked.status.st_mode));
    }
    return looked;
}

// An open refused with `error`, for a line that says whose file it is and how it is open to
// whom when the permission bits refused it: the facts of `name` (the file, or the directory
// of a file to be made) from `looked`, a look that did not fail, or when none was made from
// one made now (a failed one gives no facts). The answer is about `path`.
Refusal refused_with(int error, Operation operation, const std::string& path,
                     const std::string& name, const struct stat* looked, std::string_view why) {
    const DosError answer = dos_error_of(error, operation, path);
    if (error != EACCES && error != EPERM) return {answer};
    struct stat status {};
    if (looked == nullptr && stat_name(name, status, 0) != 0) return {answer};
    const struct stat& facts = looked != nullptr ? *looked : status;
    return refuse_by_permissions(answer, name, facts.st_uid, facts.st_gid, facts.st_mode & 07777,
                                 why);
}

std::string_view access_words(Access access) {
    return access == Access::read ? permission_words::not_readable : permission_words::not_writable;
}

// ---- reading through a link ------------------------------------------------------------------

// The directory a link's relative target starts from: the held one for a bare name.
int link_directory(const std::string& path) {
    const SplitName parts = split_name(path);
    if (parts.prefix.empty()) return ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
    return ::openat(directory_fd, disk(parts.directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

struct Reached {
    int fd = -1; // open for reading
    Refusal refused;
};

// Where a link that may be followed leads: its text read from the link that was checked (never
// from one swapped in), then walked part by part from the link's folder, so that a link on the
// way (root's own link into a folder another user can change) is followed only under the same
// rule as the link itself. `refused`, with the words, when the link or its way cannot be had.
struct LinkTarget {
    posix::WalkedPath walked;
    Refusal refused;
};
LinkTarget walk_link(const std::string& path, Operation operation) {
    LinkTarget target;
    const posix::Descriptor link(
        ::openat(directory_fd, disk(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!link.valid()) {
        target.refused = {dos_error_of(errno, operation, path)};
        return target;
    }
    struct stat status {};
    if (::fstatat(link.get(), "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        target.refused = {dos_error_of(errno, Operation::transfer, path)};
        return target;
    }
    std::string text(4096, '\0');
    ssize_t length = -1;
    if (!S_ISLNK(status.st_mode) ||
        (length = ::readlinkat(link.get(), "", text.data(), text.size())) < 0 ||
        static_cast<std::size_t>(length) >= text.size()) {
        target.refused = refuse(path, refusal::replaced, DosError::access_denied);
        return target;
    }
    if (!may_follow(status)) {
        target.refused = refuse(path, others_link, DosError::access_denied);
        return target;
    }
    text.resize(static_cast<std::size_t>(length));
    const posix::Descriptor base(link_directory(path));
    if (!base.valid()) {
        target.refused = {dos_error_of(errno, operation, path)};
        return target;
    }
    target.walked = posix::walk_path(text, base.get());
    if (!target.walked.refusal.empty())
        target.refused =
            refuse(path, "is a symbolic link whose way is refused: " + target.walked.refusal,
                   DosError::access_denied);
    return target;
}

// A walk that ended in nothing: errno of its failure, for the caller's answer.
bool leads_nowhere(const posix::WalkedPath& walked) {
    if (walked.object.valid()) return false;
    errno = walked.error;
    return true;
}

// Opens the plain file a link that may be followed leads to, for reading only: never a device
// or FIFO, and only the very file the walk reached (through /proc with this process's rights;
// without /proc by its name in its folder, compared).
Reached open_through_link(const std::string& path) {
    const LinkTarget target = walk_link(path, Operation::open);
    if (target.refused.error != DosError::none) return {-1, target.refused};
    const posix::WalkedPath& walked = target.walked;
    if (leads_nowhere(walked)) return {-1, {dos_error_of(errno, Operation::open, path)}};
    if (!S_ISREG(walked.status.st_mode))
        return {-1,
                refuse(path, not_opened("a symbolic link to " + words_of(walked.status.st_mode)),
                       DosError::access_denied)};
    Reached reached;
    const std::string self = "/proc/self/fd/" + std::to_string(walked.object.get());
    reached.fd = ::open(self.c_str(), O_RDONLY | no_block_flags);
    if (reached.fd < 0 && errno == ENOENT) {
        std::string replaced;
        reached.fd = posix::open_walked(walked, O_RDONLY, replaced);
        if (reached.fd < 0 && !replaced.empty())
            return {-1, refuse(path, refusal::replaced, DosError::access_denied)};
    }
    if (reached.fd < 0)
        reached.refused = refused_with(errno, Operation::open, path, path, &walked.status,
                                       permission_words::not_readable);
    return reached;
}

// What a look-up tells of a link: another user's is refused; one that may be followed is
// described by the file it leads to.
void describe_link(Lookup& lookup, const struct stat& link) {
    lookup.link = true;
    lookup.kind = words_of(link.st_mode);
    if (!may_follow(link)) {
        lookup.kind = "another user's symbolic link";
        return;
    }
    const LinkTarget way = walk_link(lookup.name, Operation::open);
    if (way.refused.error != DosError::none) {
        lookup.answer = way.refused.error;
        lookup.words = way.refused.words;
        return;
    }
    if (leads_nowhere(way.walked)) {
        if (nothing_there(errno) || errno == ELOOP)
            lookup.kind = std::string(link_to_nothing);
        else
            lookup.answer = dos_error_of(errno, Operation::open, lookup.name);
        return;
    }
    const struct stat& target = way.walked.status;
    lookup.plain = S_ISREG(target.st_mode);
    if (!lookup.plain) lookup.kind = "a symbolic link to " + words_of(target.st_mode);
    lookup.size = static_cast<std::int64_t>(target.st_size);
    lookup.permissions = static_cast<unsigned>(target.st_mode & 0777);
    lookup.device = static_cast<std::uint64_t>(target.st_dev);
    lookup.inode = static_cast<std::uint64_t>(target.st_ino);
}

// The descriptor is the file that was looked at, not one swapped in since.
// A look that fails is that failure: its zeros would read as a file swapped in.
Refusal check_same_as_looked(int fd, const Looked& looked, const std::string& path) {
    if (!confined || !looked.exists) return {};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return {dos_error_of(errno, Operation::transfer, path)};
    if (opened.st_dev == looked.status.st_dev && opened.st_ino == looked.status.st_ino) return {};
    return refuse(path, refusal::replaced, DosError::access_denied);
}

int confined_flags() { return confined ? O_NOFOLLOW : 0; }

int fd_of(const OpenFile& entry) { return static_cast<int>(entry.system); }

// ---- opening ---------------------------------------------------------------------------------

bool read_only_mode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

void clear_no_block(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int open_flags(Access access) {
    switch (access) {
    case Access::read: return O_RDONLY;
    case Access::write: return O_WRONLY;
    case Access::read_write: break;
    }
    return O_RDWR;
}

// Checks a freshly opened descriptor and enters it into the table, or closes it.
OpenResult admit(int fd, std::string path, Access access) {
    const DosError refusal = refusal_after_open(fd, access != Access::read).error;
    if (refusal != DosError::none) {
        // The read-only attribute refuses root too, where the kernel would not: its facts.
        Refusal refused{refusal};
        struct stat status {};
        if (access != Access::read && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            read_only_mode(status.st_mode))
            refused = refuse_by_permissions(refusal, path, status.st_uid, status.st_gid,
                                            status.st_mode & 07777, permission_words::read_only);
        ::close(fd);
        return refused_open(std::move(refused));
    }
    clear_no_block(fd);
    return {add_open_file(fd, std::move(path), access), DosError::none};
}

// Creating a file that exists already empties it; a new one needs no checks.
// A new file gets 0666 through the umask and what a copy of a file with `source` bits may have
// (platform/files/copy_permissions.h); an existing one keeps its bits within that, narrowed before
// it is emptied.
OpenResult create_path(const std::string& path, unsigned source) {
    const auto at_most = static_cast<mode_t>(copy_permissions_at_most(source));
    const Looked looked = look_before_open(path, true);
    if (looked.refused.error != DosError::none) return refused_open(looked.refused);
    int fd =
        ::openat(directory_fd, disk(path).c_str(),
                 O_RDWR | O_CREAT | O_EXCL | no_block_flags | confined_flags(), 0666 & at_most);
    recheck_name(path);
    if (fd >= 0) {
        clear_no_block(fd);
        return {add_open_file(fd, path, Access::read_write), DosError::none};
    }
    if (errno != EEXIST)
        return refused_open(refused_with(errno, Operation::create, path, split_name(path).directory,
                                         nullptr, permission_words::no_new_file));

    fd = ::openat(directory_fd, disk(path).c_str(), O_RDWR | no_block_flags | confined_flags());
    if (fd < 0)
        return refused_open(refused_with(errno, Operation::create, path, path,
                                         looked.exists ? &looked.status : nullptr,
                                         permission_words::not_writable));
    Refusal swapped = check_same_as_looked(fd, looked, path);
    if (swapped.error != DosError::none) {
        ::close(fd);
        return refused_open(std::move(swapped));
    }
    OpenResult result = admit(fd, path, Access::read_write);
    if (result.error != DosError::none) return result;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const DosError error = dos_error_of(errno, Operation::create, path);
        dos_close(result.handle);
        return {-1, error};
    }
    const mode_t bits = status.st_mode & 0777;
    if (!no_wider_than_copy_of(bits, source) && ::fchmod(fd, bits & at_most) != 0) {
        const DosError error = dos_error_of(errno, Operation::create, path);
        dos_close(result.handle);
        return {-1, error};
    }
    if (::ftruncate(fd, 0) != 0) {
        const DosError error = dos_error_of(errno, Operation::create, path);
        dos_close(result.handle);
        return {-1, error};
    }
    return result;
}

// ---- transfers -------------------------------------------------------------------------------

// Writes until done; a full disk (or a size limit) stops the loop with what was written so far.
IoResult write_fully(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (posix::disk_full(errno)) break;
        return {done, dos_error_of(errno, Operation::transfer, path)};
    }
    return {done, DosError::none};
}

IoResult read_fully(int fd, std::span<std::uint8_t> buffer, const std::string& path) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        return {done, dos_error_of(errno, Operation::transfer, path)};
    }
    return {done, DosError::none};
}

int whence_of(Origin origin) {
    switch (origin) {
    case Origin::start: return SEEK_SET;
    case Origin::current: return SEEK_CUR;
    case Origin::end: break;
    }
    return SEEK_END;
}

// ---- replacing -------------------------------------------------------------------------------

// Writes a directory's entries through to the disk: the names a rename or link just made.
DosError flush_directory(const std::string& directory) {
    const int fd = ::openat(directory_fd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return dos_error_of(errno, Operation::transfer, directory);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return synced ? DosError::none : dos_error_of(error, Operation::transfer, directory);
}

// The name goes, and the view with it, whatever the call answers.
DosError unlink_name(const std::string& path) {
    const int removed = ::unlinkat(directory_fd, disk(path).c_str(), 0);
    const int error = errno;
    recheck_name(path);
    if (removed != 0) return dos_error_of(error, Operation::remove, path);
    return DosError::none;
}

// A link goes as itself, never its target, when this process may follow it; the read-only
// attribute of the file it stands for keeps it, as that file's would.
Refusal delete_link(const std::string& path, const struct stat& link) {
    Refusal twins = refuse_case_twins(path);
    if (twins.error != DosError::none) return twins;
    if (!may_follow(link)) return refuse(path, others_link, DosError::access_denied);
    // A link whose way is refused leads to no file this process may look at: it goes as
    // itself, as a link to nothing does (the walk's words are not this delete's).
    const LinkTarget way = walk_link(path, Operation::remove);
    if (way.refused.error != DosError::none) errno = ENOENT;
    const bool leads_to_file = way.refused.error == DosError::none && !leads_nowhere(way.walked);
    if (!leads_to_file && !nothing_there(errno) && errno != ELOOP)
        return {dos_error_of(errno, Operation::remove, path)};
    const struct stat& target = way.walked.status;
    if (leads_to_file) {
        if (!S_ISREG(target.st_mode))
            return refuse(
                path, "is a symbolic link to " + words_of(target.st_mode) + "; it is not deleted",
                DosError::access_denied);
        const DosError refused = refusal_to_change(true, read_only_mode(target.st_mode));
        if (refused != DosError::none) return {refused};
    }
    return {unlink_name(path)};
}

} // namespace

// A name that exists as spelled outside the held directory is taken as it is; its spelling is
// no listed name's.
system_file::Found system_file::found_name(std::string_view name) {
    const std::string spelled(name);
    const SplitName parts = split_name(spelled);
    struct stat status {};
    if (stat_name(spelled, status, AT_SYMLINK_NOFOLLOW) == 0) {
        // In the held directory a spelling the file system folded is the listed name.
        if (!in_view(parts.directory)) return {spelled, false};
        const auto match =
            best_match(entries_matching(parts.directory, parts.base).names, parts.base);
        return {match.value_or(spelled), true};
    }
    if (errno != ENOENT) return {};
    if (parts.base.empty()) return {};
    const auto match = best_match(entries_matching(parts.directory, parts.base).names, parts.base);
    if (!match) return {};
    return {parts.prefix + *match, true};
}

OpenResult dos_open(std::string_view name, Access access) {
    std::string path = path_for(name);
    const Looked looked = look_before_open(path, access != Access::read);
    if (looked.refused.error != DosError::none) return refused_open(looked.refused);
    if (looked.link) {
        Reached reached = open_through_link(path);
        if (reached.fd < 0) return refused_open(std::move(reached.refused));
        return admit(reached.fd, std::move(path), access);
    }
    const int fd = ::openat(directory_fd, disk(path).c_str(),
                            open_flags(access) | no_block_flags | confined_flags());
    if (fd < 0)
        return refused_open(refused_with(errno, Operation::open, path, path,
                                         looked.exists ? &looked.status : nullptr,
                                         access_words(access)));
    Refusal swapped = check_same_as_looked(fd, looked, path);
    if (swapped.error != DosError::none) {
        ::close(fd);
        return refused_open(std::move(swapped));
    }
    return admit(fd, std::move(path), access);
}

// No program holds a name on POSIX: a file open elsewhere is deleted and replaced the same.
Refusal dos_check_held(std::string_view) { return {}; }

Refusal dos_delete(std::string_view name) {
    const std::string path = path_for(name);
    struct stat link {};
    if (confined && stat_name(path, link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
        return delete_link(path, link);
    const Looked looked = look_before_open(path, true);
    if (looked.refused.error != DosError::none) return looked.refused;
    struct stat status {};
    if (stat_name(path, status, 0) != 0) return {dos_error_of(errno, Operation::remove, path)};
    const DosError refused =
        refusal_to_change(S_ISREG(status.st_mode), read_only_mode(status.st_mode));
    if (refused != DosError::none) return {refused};
    return {unlink_name(path)};
}

Refusal dos_check_create(std::string_view name) {
    const std::string path = path_for(name);
    const std::string directory = split_name(path).directory;
    struct stat status {};
    if (stat_name(directory, status, 0) != 0)
        return {nothing_there(errno) ? DosError::path_not_found
                                     : dos_error_of(errno, Operation::create, path)};
    if (!S_ISDIR(status.st_mode)) return {DosError::path_not_found};
    if (::faccessat(directory_fd, disk(directory).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused_with(errno, Operation::create, path, directory, &status,
                            permission_words::no_new_file);
    return {};
}

Sameness same_file(FileHandle handle, std::string_view name) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {false, DosError::other};
    const std::string path = path_for(name);
    struct stat open_status {};
    if (::fstat(fd_of(*entry), &open_status) != 0)
        return {false, dos_error_of(errno, Operation::open, entry->path)};
    struct stat named_status {};
    if (::fstatat(directory_fd, disk(path).c_str(), &named_status,
                  confined ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (nothing_there(errno)) return {};
        return {false, dos_error_of(errno, Operation::open, path)};
    }
    return {open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino,
            DosError::none};
}

} // namespace platform

// ---- what the portable layer calls (platform/files/open_files.h) --------------------------------

namespace platform::system_file {

bool absolute(std::string_view name) { return !name.empty() && name.front() == '/'; }

OpenedKind opened_kind(SystemFile file) {
    struct stat status {};
    if (::fstat(static_cast<int>(file), &status) != 0)
        return {dos_error_of(errno, Operation::transfer, ""), false, false};
    return {DosError::none, S_ISREG(status.st_mode), read_only_mode(status.st_mode),
            static_cast<unsigned>(status.st_mode & 0777)};
}

Refusal link(const std::string& existing, const std::string& to) {
    const int linked =
        ::linkat(directory_fd, disk(existing).c_str(), directory_fd, disk(to).c_str(), 0);
    const int error = errno;
    recheck_name(to);
    if (linked != 0) return {dos_error_of(error, Operation::create, to)};
    return {};
}

const char separator = '/';

IoResult read(SystemFile file, std::span<std::uint8_t> buffer, const std::string& path) {
    return read_fully(static_cast<int>(file), buffer, path);
}

IoResult write(SystemFile file, std::span<const std::uint8_t> bytes, const std::string& path) {
    return write_fully(static_cast<int>(file), bytes, path);
}

SeekResult seek(SystemFile file, std::int64_t offset, Origin origin, const std::string& path) {
    static_assert(sizeof(off_t) == 8, "file positions are 64-bit");
    const off_t position =
        ::lseek(static_cast<int>(file), static_cast<off_t>(offset), whence_of(origin));
    if (position < 0) return {0, dos_error_of(errno, Operation::transfer, path)};
    return {static_cast<std::int64_t>(position), DosError::none};
}

Refusal truncate_here(SystemFile file, const std::string& path) {
    const int fd = static_cast<int>(file);
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0)
        return {dos_error_of(errno, Operation::transfer, path)};
    return {};
}

Refusal sync(SystemFile file, const std::string& path) {
    if (::fsync(static_cast<int>(file)) == 0) return {};
    if (posix::disk_full(errno)) return {DosError::disk_full};
    return {dos_error_of(errno, Operation::transfer, path)};
}

Refusal close(SystemFile file, const std::string& path) {
    if (::close(static_cast<int>(file)) != 0 && errno != EINTR)
        return {dos_error_of(errno, Operation::transfer, path)};
    return {};
}

} // namespace platform::system_file

// ---- the held directory -----------------------------------------------------------------------

namespace platform::system_file {

Spellings spellings(const std::string& name) {
    const SplitName parts = split_name(name);
    Listing matches = entries_matching(parts.directory, parts.base);
    Spellings found{true, name, std::move(matches.names)};
    if (matches.error != 0)
        found.unread = dos_error_of(matches.error, Operation::open, parts.prefix + ".");
    for (std::string& spelling : found.names) spelling = parts.prefix + spelling;
    return found;
}

bool describe(Lookup& lookup) {
    struct stat status {};
    if (stat_name(lookup.name, status, AT_SYMLINK_NOFOLLOW) != 0) {
        lookup.answer = dos_error_of(errno, Operation::open, lookup.name);
        return false;
    }
    lookup.exists = true;
    if (confined && S_ISLNK(status.st_mode)) {
        describe_link(lookup, status);
        return true;
    }
    lookup.plain = S_ISREG(status.st_mode);
    lookup.kind = words_of(status.st_mode);
    lookup.size = static_cast<std::int64_t>(status.st_size);
    lookup.permissions = static_cast<unsigned>(status.st_mode & 0777);
    lookup.device = static_cast<std::uint64_t>(status.st_dev);
    lookup.inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

} // namespace platform::system_file

namespace platform {

OpenResult dos_create_copy(std::string_view name, FileHandle source) {
    const OpenFile* original = open_file(source);
    if (original == nullptr) return {-1, DosError::other};
    struct stat original_status {};
    if (::fstat(fd_of(*original), &original_status) != 0)
        return {-1, dos_error_of(errno, Operation::transfer, original->path)};
    return create_path(path_for(name), original_status.st_mode & 0777);
}

Refusal dos_flush(FileHandle handle) {
    const OpenFile* entry = open_file(handle);
    if (entry == nullptr) return {DosError::other};
    return system_file::sync(entry->system, entry->path);
}

Refusal dos_remove_exact(std::string_view name) { return {unlink_name(std::string(name))}; }

// The held descriptor itself: a second open of the directory is one more call that can fail.
DosError sync_directory() {
    if (!confined) return flush_directory(".");
    if (::fsync(directory_fd) == 0) return DosError::none;
    return dos_error_of(errno, Operation::transfer, ".");
}

bool directory_removed() {
    struct stat status {};
    return confined && ::fstat(directory_fd, &status) == 0 && status.st_nlink == 0;
}

unsigned process_number() { return static_cast<unsigned>(::getpid()); }

NamesResult names_beginning_with(std::string_view prefix) {
    auto wanted = [prefix](const std::string& name) { return name.starts_with(prefix); };
    Listing listing;
    if (confined) {
        listing = view_matches(wanted);
    } else {
        listing = read_directory(".");
        std::erase_if(listing.names, [&wanted](const std::string& name) { return !wanted(name); });
    }
    if (listing.error != 0) return {{}, dos_error_of(listing.error, Operation::open, ".")};
    std::sort(listing.names.begin(), listing.names.end());
    return {std::move(listing.names), DosError::none};
}

void directory_changed_elsewhere() {
    probes.found.clear();
    view.unsure = view.current;
    view.looked_at.clear();
}

void emulate_case_insensitive_disk(bool on) { folding_disk = on; }

} // namespace platform

// ---- what the replacement shares (files/posix/held_files.h) -------------------------------------

namespace platform::posix {

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void confine_to_directory(int fd, std::string shown_path) {
    directory_fd = fd;
    confined = true;
    view = DirectoryView{};
    probes = Probes{};
    set_shown_directory(std::move(shown_path));
}

int held_directory_descriptor() { return directory_fd; }

bool held_directory_confined() { return confined; }

DosError answer_of(int error, bool creating, const std::string& path) {
    return dos_error_of(error, creating ? Operation::create : Operation::transfer, path);
}

void name_changed(const std::string& path) { recheck_name(path); }

NameKind kind_of_mode(unsigned mode) { return kind_of(static_cast<mode_t>(mode)); }

// FAT through FUSE answers chmod with ENOSYS: one mode for every file, which cannot be asked.
bool modes_fixed_no_wider(int fd, unsigned permissions) {
    if (errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (status.st_mode & 0777 & ~permissions) == 0;
}

} // namespace platform::posix
