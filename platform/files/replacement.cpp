// The replacement's portable half: the calls in use (the system's own, or a test's) and the new
// file's names.
#include "platform/files/replacement_calls.h"

namespace platform {

namespace {

const ReplacementCalls* calls_in_use = nullptr; // nullptr: the system's own

// The table is chosen anew at each call, so a switch between a begin and its commit hands the
// handle to a table that did not issue it.
const ReplacementCalls& calls() {
    return calls_in_use != nullptr ? *calls_in_use : system_replacement_calls();
}

} // namespace

// Only the pointer is kept: the table must outlive its use here.
void use_replacement_calls(const ReplacementCalls* replacement_calls) {
    calls_in_use = replacement_calls;
}

ReplacementStart begin_replacement(std::string_view name, const ReplacementOptions& options) {
    return calls().begin(name, options);
}

IoResult write_replacement(ReplacementHandle replacement, std::span<const std::uint8_t> bytes) {
    return calls().write(replacement, bytes);
}

Refusal flush_replacement(ReplacementHandle replacement) { return calls().flush(replacement); }

Commit commit_replacement(ReplacementHandle replacement) { return calls().commit(replacement); }

void roll_back_replacement(ReplacementHandle replacement) { calls().roll_back(replacement); }

// Prefix "new-", target "A.TXT", process 12 and serial 3 give "new-A.TXT-12-3"; the POSIX clean-up
// reads the process back from between those last two dashes, so both must change together.
std::string replacement_name(std::string_view prefix, std::string_view target, unsigned serial) {
    return std::string(prefix) + std::string(target) + "-" + std::to_string(process_number()) +
           "-" + std::to_string(serial);
}

std::string next_replacement_name(std::string_view prefix, std::string_view target) {
    // One counter for all targets, raised without a lock.
    static unsigned serial = 0;
    return replacement_name(prefix, target, serial++);
}

} // namespace platform
