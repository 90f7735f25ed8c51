// Becoming the owner of the directory a run works in. Apart from the rest of trust.cpp: the
// user database this needs is a name service, and pelcmd, linked statically, never links it.
#include "platform/posix/trust_words.h"
#include "platform/trust.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The groups, the group, then the user; each step checked, and root cannot be regained.
Trust become(uid_t user, gid_t directory_group, const std::string& directory) {
    const std::string failed = "cannot become the owner of " + directory + ": ";
    gid_t group = directory_group;
    const passwd* account = ::getpwuid(user);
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

// Root works only where no one else may write, as logrotate does; root is already this
// directory's owner, so the line names the three ways out that do work.
std::string refusal(const std::string& directory, mode_t mode) {
    const bool others = (mode & S_IWOTH) != 0;
    const bool group = (mode & S_IWGRP) != 0;
    const std::string who = others ? "others" : "its group";
    const std::string closed = group && others ? "go-w" : others ? "o-w" : "g-w";
    const std::string word = shell_word(directory);
    return directory + " is writable by " + who + "; as root nothing runs there: chown USER " +
           word + ", chmod " + closed + " " + word + ", or runuser -u USER -- " +
           program_invocation_short_name;
}

} // namespace

std::string user_name(unsigned user) {
    const passwd* account = ::getpwuid(static_cast<uid_t>(user));
    if (account != nullptr) return account->pw_name;
    return "uid " + std::to_string(user);
}

std::string running_user() { return user_name(::geteuid()); }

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
