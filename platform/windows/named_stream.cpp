// The C runtime's wide calls, with the name in UTF-16.
#include "platform/named_stream.h"

#include "platform/windows/console.h"

#include <stdio.h>

namespace platform {

std::FILE* open_named_stream(const std::string& name, const char* mode) {
    return _wfopen(windows::wide(name).c_str(), windows::wide(mode).c_str());
}

int remove_named(const std::string& name) { return _wremove(windows::wide(name).c_str()); }

} // namespace platform
