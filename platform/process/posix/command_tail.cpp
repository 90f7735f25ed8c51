/*
 * Rebuilds the command text from argv when the first argument is the switch.
 */
#include "platform/process/command_tail.h"

#include <string_view>

namespace platform {

std::optional<std::string> command_tail(int argc, char** argv) {
    // Also turns away a bare /C, so argv[2] exists below.
    if (argc < 3) return std::nullopt;
    const std::string_view option = argv[1];
    if (option != "/C" && option != "/c") return std::nullopt;
    std::string text = argv[2];
    for (int i = 3; i < argc; ++i) {
        text += ' ';
        text += argv[i];
    }
    return text;
}

} // namespace platform
