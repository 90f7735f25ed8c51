// The calls a replacement makes of its system, as one table: each system's replacement.cpp
// gives its own, and the portable half (replacement.cpp) answers every call through the table
// in use, so that a test can put a fake in front of the system's (a full disk at byte N, a
// rename or a flush that fails) and run the code above it in-process. Only the systems'
// replacements, the portable half and the tests include this header.
#pragma once

#include "platform/files/replacement.h"

namespace platform {

struct ReplacementCalls {
    ReplacementStart (*begin)(std::string_view name, const ReplacementOptions& options);
    IoResult (*write)(ReplacementHandle replacement, std::span<const std::uint8_t> bytes);
    Refusal (*flush)(ReplacementHandle replacement);
    Commit (*commit)(ReplacementHandle replacement);
    void (*roll_back)(ReplacementHandle replacement);
};

// The next name to try for a new file beside `target`: a serial of this process's own, so two
// begins never try the same name.
std::string next_replacement_name(std::string_view prefix, std::string_view target);

// What a system answers to one try of a new file's name.
enum class NameTry { made, taken, refused };

// Tries the names of new files beside `target` until `try_name` makes one or is refused for
// another reason than a name that is taken (whoever took it); `taken` when every try was.
template <typename Try>
NameTry take_new_name(std::string_view prefix, std::string_view target, Try try_name) {
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const NameTry answer = try_name(next_replacement_name(prefix, target));
        if (answer != NameTry::taken) return answer;
    }
    return NameTry::taken;
}

// The system's own calls (files/posix/replacement.cpp, files/windows/replacement.cpp).
const ReplacementCalls& system_replacement_calls();

// From now on every replacement is made through `calls`; nullptr: the system's own again.
void use_replacement_calls(const ReplacementCalls* calls);

} // namespace platform
