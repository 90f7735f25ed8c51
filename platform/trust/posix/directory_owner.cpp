// Becoming the owner of the directory a run works in. Apart from the rest of trust.cpp: the
// user database this needs is a name service, and pelcmd, linked statically, never links it.
#include "platform/trust/posix/trust_words.h"
#include "platform/trust/trust.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool became_owner = false; // root became the current directory's owner (take_directory_owner)

// getpwuid's errno for a look-up that failed, as against one that found no such user (0,
// ENOENT, ESRCH, EBADF, EPERM).
bool user_database_failed(int error) {
    return error == EIO || error == EINTR || error == EMFILE || error == ENFILE ||
           error == ENOMEM || error == ERANGE;
}

// The groups, the group, then the user; each step checked, and root cannot be regained.
Trust become(uid_t user, gid_t directory_group, const std::string& directory) {
    const std::string failed = "cannot become the owner of " + directory + ": ";
    gid_t group = directory_group;
    errno = 0;
    const passwd* account = ::getpwuid(user);
    // A user the database does not hold keeps the directory's group; a database that could not
    // be read is no answer that the user has no groups.
    if (account == nullptr && user_database_failed(errno))
        return {true, because(failed + "the user database could not be read")};
    if (account != nullptr) {
        group = account->pw_gid;
        if (::initgroups(account->pw_name, group) != 0)
            return {true, because(failed + "initgroups")};
    } else if (::setgroups(1, &group) != 0) {
        return {true, because(failed + "setgroups")};
    }
    if (::setgid(group) != 0) return {true, because(failed + "setgid")};
    if (::setuid(user) != 0) return {true, because(failed + "setuid")};
    if (::getuid() != user || ::geteuid() != user || ::getgid() != group || ::getegid() != group)
        return {true, failed + "the identity did not change"};
    if (::setuid(0) == 0) return {true, failed + "root could be regained"};
    became_owner = true;
    return {};
}

// The directory as a shell word, quoted only when it must be.
std::string shell_word(const std::string& path) {
    const bool plain = path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._-+,:@%") == std::string::npos;
    if (plain && !path.empty()) return path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The timer's unit for a door, as `systemd-escape --path` names its instance: slashes at the
// ends go, the others become '-', and any byte but a letter, digit, ':', '_' or '.' (a leading
// '.' too) is written \xhh.
std::string timer_unit(const std::string& directory) {
    std::size_t first = directory.find_first_not_of('/');
    const std::size_t last = directory.find_last_not_of('/');
    std::string instance;
    if (first == std::string::npos) instance = "-";
    for (std::size_t i = first; first != std::string::npos && i <= last; ++i) {
        const auto c = static_cast<unsigned char>(directory[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' ||
                           (c == '.' && i != first);
        if (c == '/') {
            if (directory[i - 1] != '/') instance += '-';
        } else if (plain) {
            instance += static_cast<char>(c);
        } else {
            static constexpr char digits[] = "0123456789abcdef";
            instance += "\\x";
            instance += digits[c >> 4];
            instance += digits[c & 0x0F];
        }
    }
    return "pelswap@" + instance + ".service";
}

// Root works only where no one else may write, as logrotate does; root is already this
// directory's owner, so the line names the ways out that do work. None of them runs the door's
// user on root's terminal: a process of that user's could then take the terminal and all that
// root's session holds. For pelswap under the timer, the unit itself can run as a user of the
// group.
std::string refusal(const std::string& directory, mode_t mode) {
    const bool others = (mode & S_IWOTH) != 0;
    const bool group = (mode & S_IWGRP) != 0;
    const std::string who = others ? "others" : "its group";
    const std::string closed = group && others ? "go-w" : others ? "o-w" : "g-w";
    const std::string word = shell_word(directory);
    const std::string ways = "chown USER " + word + " or chmod " + closed + " " + word;
    const std::string program = program_invocation_short_name;
    const std::string timer = program == "pelswap"
                                  ? "; under the timer, User=USER in a drop-in (systemctl edit " +
                                        shell_word(timer_unit(directory)) + ")"
                                  : "";
    return directory + " is writable by " + who + "; as root nothing runs there: " + ways + timer;
}

} // namespace

std::string user_name(unsigned user) {
    const passwd* account = ::getpwuid(static_cast<uid_t>(user));
    if (account != nullptr) return account->pw_name;
    return "uid " + std::to_string(user);
}

std::string running_user() { return user_name(::geteuid()); }

std::string working_identity() {
    const std::string where = current_directory_path();
    return "running as " + running_user() + (became_owner ? ", the owner of " : " in ") + where;
}

std::string mode_words(unsigned mode) {
    std::string words;
    for (int shift = 9; shift >= 0; shift -= 3)
        words += static_cast<char>('0' + ((mode >> shift) & 7));
    return words;
}

std::string owner_words(unsigned user, unsigned group_id) {
    const passwd* account = ::getpwuid(static_cast<uid_t>(user));
    const ::group* entry = ::getgrgid(static_cast<gid_t>(group_id));
    return (account != nullptr ? std::string(account->pw_name) : std::to_string(user)) + ":" +
           (entry != nullptr ? std::string(entry->gr_name) : std::to_string(group_id));
}

Trust take_directory_owner() {
    if (::geteuid() != 0) return {};
    struct stat status {};
    if (::stat(".", &status) != 0) return {true, because("cannot look at the current directory")};
    const std::string directory = current_directory_path();
    if (status.st_uid != 0) return become(status.st_uid, status.st_gid, directory);
    if ((status.st_mode & (S_IWOTH | S_IWGRP)) != 0)
        return {true, refusal(directory, status.st_mode)};
    return {};
}

} // namespace platform
