// The calls a replacement makes of its system, as one table: each system's replacement.cpp
// gives its own, and the portable half (replacement.cpp) answers every call through the table
// in use, so that a test can put a fake in front of the system's (a full disk at byte N, a
// rename or a flush that fails) and run the code above it in-process. Only the systems'
// replacements, the portable half and the tests include this header.
#pragma once

#include "platform/replacement.h"

namespace platform {

struct ReplacementCalls {
    ReplacementStart (*begin)(std::string_view name, const ReplacementOptions& options);
    IoResult (*write)(ReplacementHandle replacement, std::span<const std::uint8_t> bytes);
    DosError (*flush)(ReplacementHandle replacement);
    Commit (*commit)(ReplacementHandle replacement);
    void (*roll_back)(ReplacementHandle replacement);
};

// The system's own calls (posix/replacement.cpp, windows/replacement.cpp).
const ReplacementCalls& system_replacement_calls();

// From now on every replacement is made through `calls`; nullptr: the system's own again.
void use_replacement_calls(const ReplacementCalls* calls);

} // namespace platform
