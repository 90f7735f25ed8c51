// No name snapshot on Windows: the interpreter looks names up in the directory itself.
#include "platform/name_snapshot.h"

namespace platform {

NameSnapshot take_name_snapshot(std::string_view command_text, const std::vector<std::string>&) {
    return {std::string(command_text), {}, {}, false};
}

bool adopt_name_snapshot(std::string_view) { return false; }

} // namespace platform
