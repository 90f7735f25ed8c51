// The replacement's portable half: the new file's names, and a file created whole through one.
#include "platform/replacement_calls.h"

namespace platform {

namespace {

const ReplacementCalls* calls_in_use = nullptr; // nullptr: the system's own

const ReplacementCalls& calls() {
    return calls_in_use != nullptr ? *calls_in_use : system_replacement_calls();
}

} // namespace

// Only the pointer is kept, so the table must outlive its use. A handle goes to whichever table is
// in use at the time of each call, so switch only while no replacement is begun.
void use_replacement_calls(const ReplacementCalls* replacement_calls) {
    calls_in_use = replacement_calls;
}

ReplacementStart begin_replacement(std::string_view name, const ReplacementOptions& options) {
    return calls().begin(name, options);
}

IoResult write_replacement(ReplacementHandle replacement, std::span<const std::uint8_t> bytes) {
    return calls().write(replacement, bytes);
}

DosError flush_replacement(ReplacementHandle replacement) { return calls().flush(replacement); }

Commit commit_replacement(ReplacementHandle replacement) { return calls().commit(replacement); }

void roll_back_replacement(ReplacementHandle replacement) { calls().roll_back(replacement); }

std::string replacement_name(std::string_view prefix, std::string_view target, unsigned serial) {
    return std::string(prefix) + std::string(target) + "-" + std::to_string(process_number()) +
           "-" + std::to_string(serial);
}

// One counter serves every prefix and target and moves on whether or not the name gets used; that
// is how a retry in take_new_name differs: when the name ending in -0 is taken, the next ends in
// -1.
std::string next_replacement_name(std::string_view prefix, std::string_view target) {
    static unsigned serial = 0;
    return replacement_name(prefix, target, serial++);
}

// A new file under a hidden name beside the target, given the name only while it is free.
IoResult dos_create_whole(std::string_view name, std::span<const std::uint8_t> bytes) {
    if (find_name(name)) return {0, DosError::file_exists};
    const ReplacementStart started = begin_replacement(name, {.prefix = ".pelrin-new-",
                                                              .permissions = std::nullopt,
                                                              .in_place_allowed = true,
                                                              .spelling_kept = false,
                                                              .keep_existing = true});
    if (started.error != DosError::none || started.in_place)
        return {0, started.error != DosError::none ? started.error : DosError::other};
    const IoResult written = write_replacement(started.replacement, bytes);
    if (written.error != DosError::none || written.count < bytes.size()) {
        roll_back_replacement(started.replacement);
        return written;
    }
    // Only the directory's flush failing leaves the name there: best effort, as it is whole.
    const Commit committed = commit_replacement(started.replacement);
    if (committed.error != DosError::none && !committed.replaced) return {0, committed.error};
    return written;
}

} // namespace platform
