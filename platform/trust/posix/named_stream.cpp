// Names are bytes on POSIX: the C library's streams, on a descriptor reached by the path walk
// (path_walk.h) and opened, where another user owns the file's directory, as that user.
#include "platform/trust/named_stream.h"

#include "platform/files/posix/path_walk.h"
#include "platform/trust/posix/trust_words.h"
#include "platform/trust/trust.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

using posix::Descriptor;
using posix::WalkedPath;

struct NamedPlace {
    Descriptor folder; // O_PATH
    std::string entry;
    dev_t device = 0;
    ino_t inode = 0;
    bool removable = false; // a plain file the stream made or emptied
    uid_t owner = 0;        // whom it was opened as, when not root
    gid_t group = 0;
    struct stat opened {}; // the file as its descriptor had it at the open
};

namespace {

// As root, the owner of the file's directory for the scope of an open: whatever a link or a
// hard link there names, it reaches only what that user could reach. Each switch is checked;
// one that fails leaves `failure` in words.
class AsOwner {
  public:
    AsOwner(uid_t user, gid_t group) {
        if (::geteuid() != 0 || user == 0) return;
        const int count = ::getgroups(0, nullptr);
        if (count < 0) {
            failure_ = words("getgroups");
            return;
        }
        groups_.resize(static_cast<std::size_t>(count));
        if (::getgroups(count, groups_.data()) != count) {
            failure_ = words("getgroups");
            return;
        }
        saved_group_ = ::getegid();
        std::vector<gid_t> theirs = groups_of(user, group);
        if (::setgroups(theirs.size(), theirs.data()) != 0) {
            failure_ = words("setgroups");
            restore();
            return;
        }
        switched_ = true;
        if (::setegid(group) != 0 || ::getegid() != group) {
            failure_ = words("setegid");
            restore();
            return;
        }
        if (::seteuid(user) != 0 || ::geteuid() != user) {
            failure_ = words("seteuid");
            restore();
        }
    }
    ~AsOwner() { restore(); }
    AsOwner(const AsOwner&) = delete;
    AsOwner& operator=(const AsOwner&) = delete;

    const std::string& failure() const { return failure_; }
    // Back to root now; false, with the words in `failure`, when that fails.
    bool restore() {
        if (!switched_) return true;
        switched_ = false;
        if (::seteuid(0) != 0 || ::setegid(saved_group_) != 0 ||
            ::setgroups(groups_.size(), groups_.data()) != 0) {
            failure_ = words("becoming root again");
            return false;
        }
        return true;
    }

  private:
    // The user's groups as the user database has them; the directory's group alone when the
    // user is unknown to it.
    static std::vector<gid_t> groups_of(uid_t user, gid_t& group) {
        const passwd* account = ::getpwuid(user);
        if (account == nullptr) return {group};
        group = account->pw_gid;
        int count = 32;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        while (::getgrouplist(account->pw_name, group, groups.data(), &count) < 0)
            groups.resize(static_cast<std::size_t>(count));
        groups.resize(static_cast<std::size_t>(count));
        return groups;
    }
    static std::string words(const char* call) {
        return std::string("cannot be opened as its directory's owner: ") + call + " (" +
               std::strerror(errno) + ")";
    }

    std::vector<gid_t> groups_;
    gid_t saved_group_ = 0;
    bool switched_ = false;
    std::string failure_;
};

NamedStream failed(std::string words) { return {nullptr, std::move(words), nullptr}; }

// What the walk reached, refused unless it may be opened: a FIFO would wait for its other end,
// a socket is no file, and a directory is not a title.
std::string kind_refusal(const struct stat& status) {
    if (S_ISFIFO(status.st_mode)) return "a FIFO; it is not opened";
    if (S_ISSOCK(status.st_mode)) return "a socket; it is not opened";
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    return {};
}

struct Opened {
    int fd = -1;
    std::string error; // in words, when fd is -1
    bool created = false;
    bool again = false; // a name took the missing one's place: walk again
};

// A refusal by the permission bits in words that say who met whose file: the file as the walk
// found it, or for a file to be made its directory, and the user the open ran as.
std::string permission_words(const WalkedPath& walked, bool writing, uid_t owner) {
    const bool made = !walked.object.valid();
    const struct stat& facts = made ? walked.folder_status : walked.status;
    const std::string who =
        owner != 0 ? user_name(owner) + ", the owner of its directory" : running_user();
    const std::string what = made ? "its directory is " : "";
    return std::string(made || writing ? "not writable" : "not readable") + ": " + what +
           owner_words(facts.st_uid, facts.st_gid) + " " + mode_words(facts.st_mode) +
           ", running as " + who;
}

Opened open_reached(const WalkedPath& walked, bool writing, uid_t owner, gid_t group) {
    AsOwner identity(owner, group);
    if (!identity.failure().empty()) return {-1, identity.failure()};
    Opened opened;
    std::string refusal;
    if (walked.object.valid()) {
        opened.fd = posix::open_walked(walked, writing ? O_WRONLY : O_RDONLY, refusal);
    } else {
        opened.fd = posix::create_walked(walked, O_WRONLY);
        opened.created = opened.fd >= 0;
        opened.again = opened.fd < 0 && errno == EEXIST;
    }
    if (opened.fd < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        opened.error = !refusal.empty() ? refusal
                       : denied         ? permission_words(walked, writing, owner)
                                        : std::strerror(errno);
    }
    if (!identity.restore()) {
        if (opened.fd >= 0) ::close(opened.fd);
        return {-1, identity.failure()};
    }
    return opened;
}

bool same_object(const NamedStream* source, const struct stat& status) {
    return source != nullptr && source->place && source->place->device == status.st_dev &&
           source->place->inode == status.st_ino;
}

} // namespace

NamedStream open_named_stream(const std::string& name, const char* mode,
                              const NamedStream* source) {
    const bool writing = mode[0] == 'w';
    // A missing file that another name takes the place of between the walk and the creation
    // is walked to again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        WalkedPath walked = posix::walk_path(name);
        if (!walked.refusal.empty()) return failed(walked.refusal);
        const bool missing = !walked.object.valid();
        if (walked.error != 0 && !(writing && missing && walked.error == ENOENT))
            return failed(std::strerror(walked.error));
        if (!missing && !kind_refusal(walked.status).empty())
            return failed(kind_refusal(walked.status));
        if (writing && !missing && same_object(source, walked.status))
            return failed("is the file it is made from; it is not written over");
        // Root works in another user's directory as that user.
        const bool as_owner = ::geteuid() == 0 && walked.folder_status.st_uid != 0;
        const uid_t owner = as_owner ? walked.folder_status.st_uid : 0;
        const gid_t group = as_owner ? walked.folder_status.st_gid : 0;
        const Opened opened = open_reached(walked, writing, owner, group);
        if (opened.again) continue;
        if (opened.fd < 0) return failed(opened.error);
        Descriptor fd(opened.fd);
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) return failed(std::strerror(errno));
        // Emptied once it is known to be a file: a device is written as it is.
        if (writing && S_ISREG(status.st_mode) && ::ftruncate(fd.get(), 0) != 0)
            return failed(std::strerror(errno));
        if (::fcntl(fd.get(), F_SETFL, 0) != 0) return failed(std::strerror(errno)); // blocking
        auto place = std::make_shared<NamedPlace>();
        place->folder = std::move(walked.folder);
        place->entry = walked.entry;
        place->device = status.st_dev;
        place->inode = status.st_ino;
        place->removable = writing && S_ISREG(status.st_mode);
        place->owner = owner;
        place->group = group;
        place->opened = status;
        std::FILE* file = ::fdopen(fd.get(), writing ? "wb" : "rb");
        if (file == nullptr) return failed(std::strerror(errno));
        fd.release();
        return {file, {}, std::move(place)};
    }
    return failed("its name was taken by other files while it was made; it is not written");
}

StreamOwner stream_owner(const NamedStream& stream) {
    // A stream without its file's facts (none this layer opened) is taken as another's.
    if (!stream.place) return {true, true, "an unknown user", "an unknown owner"};
    const struct stat& file = stream.place->opened;
    return {file.st_uid != 0 && file.st_uid != ::geteuid(),
            (file.st_mode & (S_IWGRP | S_IWOTH)) != 0, user_name(file.st_uid),
            owner_words(file.st_uid, file.st_gid) + " " + mode_words(file.st_mode)};
}

bool close_named_stream(NamedStream& stream, bool keep) {
    const bool closed = std::fclose(stream.file) == 0;
    const int error = errno;
    stream.file = nullptr;
    const NamedPlace* place = stream.place.get();
    if (!keep && place != nullptr && place->removable) {
        // Only while the name still is the file written, and as whom it was written.
        AsOwner identity(place->owner, place->group);
        struct stat status {};
        const int folder = place->folder.get();
        if (identity.failure().empty() &&
            ::fstatat(folder, place->entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == place->device && status.st_ino == place->inode)
            ::unlinkat(folder, place->entry.c_str(), 0);
    }
    errno = error;
    return closed;
}

} // namespace platform
