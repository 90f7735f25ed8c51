// The C runtime's wide calls, with the name in UTF-16.
#include "platform/named_stream.h"

#include "platform/windows/console.h"

#include <cerrno>
#include <cstring>
#include <stdio.h>

namespace platform {

NamedStream open_named_stream(const std::string& name, const char* mode) {
    std::FILE* file = _wfopen(windows::wide(name).c_str(), windows::wide(mode).c_str());
    return {file, file == nullptr ? std::strerror(errno) : std::string()};
}

int remove_named(const std::string& name) { return _wremove(windows::wide(name).c_str()); }

} // namespace platform
