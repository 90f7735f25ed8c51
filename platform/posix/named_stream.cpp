// Names are bytes on POSIX: the C library's own calls.
#include "platform/named_stream.h"

namespace platform {

std::FILE* open_named_stream(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

int remove_named(const std::string& name) { return std::remove(name.c_str()); }

} // namespace platform
