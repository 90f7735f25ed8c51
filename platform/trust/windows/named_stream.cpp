// The C runtime's wide calls, with the name in UTF-16.
#include "platform/trust/named_stream.h"

#include "platform/system/windows/console.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdio.h>

namespace platform {

struct NamedPlace {
    std::wstring name;
    bool removable = false; // a plain file of its own, or none before: never a device
};

NamedStream open_named_stream(const std::string& name, const char* mode, const NamedStream*) {
    auto place = std::make_shared<NamedPlace>();
    place->name = windows::wide(name);
    if (mode[0] == 'w') {
        std::error_code ignored;
        const std::filesystem::file_status before =
            std::filesystem::symlink_status(place->name, ignored);
        place->removable =
            !std::filesystem::exists(before) || std::filesystem::is_regular_file(before);
    }
    std::FILE* file = _wfopen(place->name.c_str(), windows::wide(mode).c_str());
    if (file == nullptr) return {nullptr, std::strerror(errno), nullptr};
    return {file, {}, std::move(place)};
}

// No root works in another user's folder here, and fonts are read by peltitle's own reader.
StreamOwner stream_owner(const NamedStream&) { return {}; }

bool close_named_stream(NamedStream& stream, bool keep) {
    const bool closed = std::fclose(stream.file) == 0;
    const int error = errno;
    stream.file = nullptr;
    if (!keep && stream.place && stream.place->removable) _wremove(stream.place->name.c_str());
    errno = error;
    return closed;
}

} // namespace platform
