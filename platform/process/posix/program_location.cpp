#include "platform/process/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string installed_beside_program(std::string_view relative) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return {};
    std::string prefix(path, static_cast<std::size_t>(n));
    for (int level = 0; level < 2; ++level) {
        const std::size_t slash = prefix.rfind('/');
        if (slash == std::string::npos || slash == 0) return {};
        prefix.resize(slash);
    }
    std::string file = prefix + "/" + std::string(relative);
    struct stat status {};
    if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return file;
}

} // namespace platform
