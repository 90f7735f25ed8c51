#include "platform/program_location.h"

namespace platform {

// The Windows programs come side by side in one folder, with no prefix around them.
std::string installed_beside_program(std::string_view) { return {}; }

} // namespace platform
