// Becoming the owner of the directory a run works in. Apart from the rest of trust.cpp: the
// user database this needs is a name service, and pelcmd, linked statically, never links it.
#include "platform/posix/trust_words.h"
#include "platform/trust.h"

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

} // namespace

std::string running_user() {
    const passwd* account = ::getpwuid(::geteuid());
    if (account != nullptr) return account->pw_name;
    return "uid " + std::to_string(::geteuid());
}

Trust take_directory_owner() {
    if (::geteuid() != 0) return {};
    struct stat status {};
    if (::stat(".", &status) != 0) return {true, because("cannot look at the current directory")};
    const std::string directory = current_directory_path();
    if (status.st_uid != 0) return become(status.st_uid, status.st_gid, directory);
    if ((status.st_mode & S_IWOTH) != 0)
        return {true, directory + " is writable by others; run it as its owner"};
    if ((status.st_mode & S_IWGRP) != 0)
        return {true, directory + " is writable by its group; run it as its owner"};
    return {};
}

} // namespace platform
