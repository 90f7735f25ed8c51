// The replacement's portable half: the new file's name.
#include "platform/replacement.h"

namespace platform {

std::string replacement_name(std::string_view prefix, std::string_view target, unsigned serial) {
    return std::string(prefix) + std::string(target) + "-" + std::to_string(process_number()) +
           "-" + std::to_string(serial);
}

} // namespace platform
