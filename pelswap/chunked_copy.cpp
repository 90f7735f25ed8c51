/*
 * Installs a drawn variant over a live host file by streaming it into a replacement file that is
 * committed only once complete. chunked_copy leads: it opens and measures the source, checks what
 * stands at the destination, settles the permission bits, then lets install_from begin, fill and
 * commit the replacement. active_install and completed keep the state of that work between calls,
 * so that abandon_install and install_completed can answer for it after a failure. copy_into_place
 * and trial_copy reuse the same measuring and chunk loop but leave that state alone, the first
 * committing its replacement and the second rolling it back.
 */
#include "pelswap/chunked_copy.h"

#include "common/runtime.h"
#include "pelswap/door_rules.h"
#include "pelswap/failure_lines.h"
#include "pelswap/variant_names.h"
#include "platform/files/file.h"
#include "platform/files/replacement.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelrin {

namespace {

using platform::DosError;
using platform::FileHandle;
using platform::ReplacementHandle;

// Signed 64-bit like the lengths and positions, so that std::min in copy_chunks takes both without
// a cast.
constexpr std::int64_t chunk_size = 4096;

// The live file a variant is drawn for: lordtxt.dat for lordtxt.7.
std::string_view live_name_of(std::string_view variant_name) {
    // Whatever lacks the enemy stem counts as a text variant, so the answer has a meaning only for
    // a name that was drawn as a variant.
    return variant_name.starts_with(enemy_variant_stem) ? enemy_live_file : text_live_file;
}

// A full disk keeps its own code and is asked for first; other answers go through critical_or with
// the path/file access error as the fallback.
Failure transfer_failure(DosError answer) {
    if (answer == DosError::disk_full) return Failure::disk_full;
    return critical_or(answer, Failure::path_file_access_error);
}

struct Opening {
    platform::OpenResult opened;
    bool writable = false;
};

// Denied for reading and writing: writing only, then reading only.
Opening open_with_fallback(std::string_view name) {
    Opening opening{platform::dos_open(name, platform::Access::read_write), true};
    // Only access_denied leads on to the next mode. A missing file comes back from the first try
    // as file_not_found, which open_source needs for its own wording.
    if (opening.opened.error != DosError::access_denied) return opening;
    opening.opened = platform::dos_open(name, platform::Access::write);
    if (opening.opened.error != DosError::access_denied) return opening;
    return Opening{platform::dos_open(name, platform::Access::read), false};
}

// The handle stays -1 when failure is set, so callers test the failure first and close only a
// source that opened.
struct Source {
    FileHandle handle = -1;
    StepFailure failure;
};

Source open_source(std::string_view name) {
    const Opening opening = open_with_fallback(name);
    const DosError answer = opening.opened.error;
    // Asked before the general case so that the message can name the live file the variant was
    // drawn for, which the variant's name alone does not tell an operator.
    if (answer == DosError::file_not_found)
        return {-1,
                {Failure::file_not_found, std::string(name) + ": no such file (variant drawn for " +
                                              std::string(live_name_of(name)) + ")"}};
    if (answer != DosError::none)
        return {-1,
                {critical_or(answer, opening_failure(answer, Failure::path_file_access_error)),
                 file_failure_words(name, opening.opened.refusal(),
                                    " (opening the variant to install)")}};
    return {opening.opened.handle, {}};
}

// The length is the position of the seek to the end, so that result is what comes back on success;
// the second seek only returns the pointer to the start and contributes nothing but its error.
platform::SeekResult measure(FileHandle file) {
    const platform::SeekResult end = platform::dos_seek(file, 0, platform::Origin::end);
    if (end.error != DosError::none) return end;
    const platform::SeekResult start = platform::dos_seek(file, 0, platform::Origin::start);
    return start.error != DosError::none ? start : end;
}

// ---- the chunks ------------------------------------------------------------------------------

enum class CopyEnd { whole, source_changed, failed };

// Two forms of one outcome: install_from reports by end and failure, while copy_into_place and
// trial_copy read answer alone. A default object means a whole copy, so any other end must carry
// an answer that is not none.
struct Copied {
    CopyEnd end = CopyEnd::whole;
    Failure failure = Failure::none;
    DosError answer = DosError::none; // the file layer's, for a copy that failed
};

Copied failed_with(DosError answer) { return {CopyEnd::failed, transfer_failure(answer), answer}; }

// Each pass moves the source's pointer and reads one chunk, then appends it to the new file;
// with `step_checks`, an interruption is acted on between two chunks.
struct ChunkOptions {
    bool step_checks = false;
};

Copied copy_chunks(FileHandle source, ReplacementHandle destination, std::int64_t length,
                   ChunkOptions options) {
    std::array<std::uint8_t, chunk_size> buffer{};
    std::int64_t position = 0;
    // The body runs at least once, so an empty source still gets its step check and the length
    // check below. A source of 10000 bytes takes three passes of 4096, 4096 and 1808 bytes.
    do {
        if (options.step_checks) step_check();
        const auto chunk = static_cast<std::size_t>(std::min(length - position, chunk_size));
        if (chunk > 0) {
            const std::span<std::uint8_t> bytes(buffer.data(), chunk);
            const platform::SeekResult moved =
                platform::dos_seek(source, position, platform::Origin::start);
            if (moved.error != DosError::none) return failed_with(moved.error);
            const platform::IoResult read = platform::dos_read(source, bytes);
            if (read.error != DosError::none) return failed_with(read.error);
            // A short read without an error means the source now ends before its measured length.
            // DosError::other makes this a failure for callers that look only at the answer.
            if (read.count < chunk)
                return {CopyEnd::source_changed, Failure::path_file_access_error, DosError::other};
            const platform::IoResult written = platform::write_replacement(destination, bytes);
            if (written.error != DosError::none) return failed_with(written.error);
            // A short write that reports no error is how DOS signals a full disk, so it is turned
            // into disk_full here.
            if (written.count < chunk) return failed_with(DosError::disk_full);
        }
        position += static_cast<std::int64_t>(chunk);
    } while (position < length);
    // Grown since it was measured: what was copied is not the whole file either.
    const platform::SeekResult end = platform::dos_seek(source, 0, platform::Origin::end);
    if (end.error != DosError::none) return failed_with(end.error);
    // If 10000 bytes were measured and the end is now at 10500, all the writes succeeded and the
    // copy is still refused. An empty source that has gained bytes is caught here too, since the
    // loop read nothing.
    if (end.position != length)
        return {CopyEnd::source_changed, Failure::path_file_access_error, DosError::other};
    return {};
}

// ---- the new file ----------------------------------------------------------------------------

// ".pelswap-lordtxt.dat-N" beside the target, with these permission bits: a new file always,
// whatever still stands under the target's name, which keeps its last found spelling.
platform::ReplacementStart begin_new_copy(std::string_view target, unsigned permissions) {
    return platform::begin_replacement(target, {.prefix = temporary_prefix,
                                                .permissions = permissions,
                                                .in_place_allowed = false,
                                                .spelling_kept = true});
}

// The install begun and not yet committed, and the live names whose install has completed:
// what the failure mend must know (install_completed, abandon_install).
ReplacementHandle active_install = -1;
// Runs parallel to host_files: entry i belongs to host_files[i].live.
std::array<bool, host_files.size()> completed{};

// The name is compared exactly with the table's spelling; a name that is not in the table changes
// nothing.
void note_completed(std::string_view live, bool done) {
    for (std::size_t i = 0; i < host_files.size(); ++i)
        if (host_files[i].live == live) completed[i] = done;
}

// ---- the destination -------------------------------------------------------------------------

// The name the install is renamed onto: the destination as found when it still exists (its
// delete failed), else as spelled; what still stands there is met by the rules' install_onto.
struct Destination {
    std::string name;
    bool kept = false;
    StepFailure failure;
};

// The order of the questions matters: a failed look or an empty place is answered first, then what
// is no plain file, and only then is the open source compared with what stands there. Identity is
// settled before the read-only outcomes, so a variant that is also the live file is never accepted
// as replaced or kept.
Destination checked_destination(std::string_view destination_name, std::string_view source_name,
                                std::int64_t length, FileHandle source) {
    const auto refused = [](std::string words) {
        return Destination{{}, false, {Failure::path_file_access_error, std::move(words)}};
    };
    const platform::Lookup found = platform::look_up(destination_name);
    const InstallOnto onto = install_onto(found, length);
    if (onto == InstallOnto::unknown)
        return {
            {},
            false,
            {critical_or(found.answer, Failure::path_file_access_error),
             file_failure_words(destination_name, found.refusal(), failure_lines::not_replaced)}};
    // Nothing was found whose spelling could be kept, so the name is used as the caller gave it.
    if (onto == InstallOnto::free) return {std::string(destination_name), false, {}};
    const std::string shown = platform::shown_name(found.name);
    if (onto == InstallOnto::not_plain)
        return refused(shown + " is " + found.kind + std::string(failure_lines::not_replaced));
    const platform::Sameness sameness = platform::same_file(source, found.name);
    if (sameness.error != DosError::none)
        return {{},
                false,
                {critical_or(sameness.error, Failure::path_file_access_error),
                 file_failure_words(destination_name, sameness.refusal(),
                                    failure_lines::not_replaced)}};
    if (sameness.same)
        return refused(shown + " is the same file as " + std::string(source_name) +
                       "; it is not emptied");
    // The found name may differ in case from the requested one; renaming onto it avoids leaving
    // two spellings side by side.
    if (onto == InstallOnto::replaced) return {found.name, false, {}};
    if (onto == InstallOnto::kept) return {found.name, true, {}};
    return refused(shown + " is read-only; it keeps its content");
}

// The copy into the new file and its commit; the new file is rolled back on a failure.
StepFailure install_from(FileHandle source, std::int64_t length, std::string_view source_name,
                         std::string_view destination_name, const std::string& target,
                         unsigned permissions) {
    // Clears the mark of any earlier install of this name, so that a failure from here on is not
    // taken for a completed one. The caller's destination_name is used, not target, because target
    // may carry the spelling found on disk and would then miss the table.
    note_completed(destination_name, false);
    const platform::ReplacementStart begun = begin_new_copy(target, permissions);
    // Nothing has been recorded in active_install yet, so this return has nothing to roll back. A
    // lack of directory entries is reported as too many files.
    if (begun.error != DosError::none)
        return {critical_or(begun.error, begun.error == DosError::no_directory_entry
                                             ? Failure::too_many_files
                                             : Failure::path_file_access_error),
                file_failure_words(target, begun.refusal(),
                                   " (creating the temporary file that replaces it)")};
    // Must be set before the copying starts: a step check can end the run between two chunks, and
    // abandon_install then finds the unfinished file only through this handle.
    active_install = begun.replacement;

    const Copied copied = copy_chunks(source, begun.replacement, length, {.step_checks = true});
    if (copied.end != CopyEnd::whole) {
        abandon_install();
        // Both unfinished ends may carry the same failure code, so a changed source is told apart
        // by end to get words of its own.
        if (copied.end == CopyEnd::source_changed)
            return {copied.failure,
                    platform::shown_name(source_name) +
                        " changed its length while it was copied; it is not installed"};
        return {copied.failure,
                std::string(destination_name) + ": " +
                    std::string(failure_words(static_cast<std::uint16_t>(copied.failure))) +
                    " while " + std::string(source_name) + " was copied"};
    }

    const platform::Commit committed = platform::commit_replacement(begun.replacement);
    // Cleared whatever the commit answered, so that a later abandon_install does not roll back a
    // handle that has already been through a commit.
    active_install = -1;
    // replaced and error are separate answers: not replaced means the live name did not get the
    // new copy, while replaced with an error means that it did and a later step failed.
    if (!committed.replaced)
        return {transfer_failure(committed.error),
                std::string(destination_name) + ": the new copy of " + std::string(source_name) +
                    " could not be put in place (" +
                    std::string(answer_words(committed.refusal())) + ")"};
    // Marked before the error is looked at, so install_completed is true even when the failure
    // below is returned, and the mend leaves the new file in place.
    note_completed(destination_name, true);
    // Installed, but a power cut could still undo the rename: the run stops here.
    if (committed.error != DosError::none)
        return {transfer_failure(committed.error),
                std::string(destination_name) + " <- " + std::string(source_name) +
                    " is installed, but " +
                    failure_lines::directory_not_flushed(answer_words(committed.refusal()))};
    return {};
}

// The installed file's bits (live_file_permissions): from the previous live file's, else from
// the variant's as it is open (not looked up by its name again).
struct Bits {
    unsigned permissions = 0;
    StepFailure failure;
};

Bits installed_bits(FileHandle source, std::string_view source_name, const LiveFile& previous) {
    // The previous file's mode wins over the variant's, so a live file keeps its mode from one
    // install to the next. A previous 0444 gives 0644.
    if (previous.existed) return {live_file_permissions(previous.permissions), {}};
    const platform::PermissionsResult found = platform::dos_permissions(source);
    if (found.error != DosError::none)
        return {
            0,
            {critical_or(found.error, Failure::path_file_access_error),
             file_failure_words(source_name, found.refusal(), " (reading the variant's mode)")}};
    return {live_file_permissions(found.permissions), {}};
}

} // namespace

bool install_completed(std::string_view live) {
    for (std::size_t i = 0; i < host_files.size(); ++i)
        if (host_files[i].live == live) return completed[i];
    // A name outside host_files counts as not installed.
    return false;
}

// Resetting the handle makes a second call do nothing, so it can be called after install_from has
// already rolled back.
void abandon_install() {
    if (active_install >= 0) platform::roll_back_replacement(active_install);
    active_install = -1;
}

StepFailure chunked_copy(std::string_view source_name, std::string_view destination_name,
                         const LiveFile& previous) {
    const Source source = open_source(source_name);
    if (source.failure.failed()) return source.failure;
    // Once the source is open, each return below goes through this to close it. The argument is
    // worked out before the close, so install_from still copies from an open handle.
    const auto closing = [&source](StepFailure failure) {
        platform::dos_close(source.handle);
        return failure;
    };
    const platform::SeekResult length = measure(source.handle);
    if (length.error != DosError::none)
        return closing(
            {transfer_failure(length.error),
             file_failure_words(source_name, length.refusal(), " (measuring the variant)")});
    // Comes before any temporary file is made, so a refused destination leaves nothing behind. It
    // needs the open source for the identity test and the length for the read-only rule.
    const Destination destination =
        checked_destination(destination_name, source_name, length.position, source.handle);
    // A kept destination carries no failure: the call succeeds with nothing copied, and the
    // completed mark is left as it was.
    if (destination.failure.failed() || destination.kept) return closing(destination.failure);

    const Bits bits = installed_bits(source.handle, source_name, previous);
    if (bits.failure.failed()) return closing(bits.failure);
    return closing(install_from(source.handle, length.position, source_name, destination_name,
                                destination.name, bits.permissions));
}

// Shares open_source with the install, so the same fallback modes are tried and a failure has the
// same code and words.
StepFailure check_variant_source(std::string_view source_name) {
    const Source source = open_source(source_name);
    if (!source.failure.failed()) platform::dos_close(source.handle);
    return source.failure;
}

DosError copy_into_place(std::string_view source_name, std::string_view target_name) {
    const platform::OpenResult source = platform::dos_open(source_name, platform::Access::read);
    if (source.error != DosError::none) return source.error;
    const platform::PermissionsResult bits = platform::dos_permissions(source.handle);
    if (bits.error != DosError::none) {
        platform::dos_close(source.handle);
        return bits.error;
    }
    const platform::SeekResult length = measure(source.handle);
    // Begun even if measuring failed, so whether there is something to roll back depends on
    // begun.error and not on answer.
    const platform::ReplacementStart begun =
        begin_new_copy(target_name, live_file_permissions(bits.permissions));
    // The earlier failure wins: an error in measuring hides one in beginning the replacement.
    DosError answer = length.error != DosError::none ? length.error : begun.error;
    if (answer == DosError::none)
        answer = copy_chunks(source.handle, begun.replacement, length.position, {}).answer;
    if (answer == DosError::none) {
        answer = platform::commit_replacement(begun.replacement).error;
    } else if (begun.error == DosError::none) {
        // Reached when measuring or copying failed after the replacement was begun. A failed
        // commit does not come here, because the branch above has already used the handle.
        platform::roll_back_replacement(begun.replacement);
    }
    platform::dos_close(source.handle);
    return answer;
}

DosError trial_copy(std::string_view source_name) {
    const platform::OpenResult source = platform::dos_open(source_name, platform::Access::read);
    if (source.error != DosError::none) return source.error;
    const platform::SeekResult length = measure(source.handle);
    // The source's name serves as the target, so the temporary file lands in the source's own
    // directory. It is never committed, which is why a plain 0600 will do and the source stays
    // untouched.
    const platform::ReplacementStart begun = begin_new_copy(source_name, 0600);
    DosError answer = length.error != DosError::none ? length.error : begun.error;
    if (answer == DosError::none) {
        answer = copy_chunks(source.handle, begun.replacement, length.position, {}).answer;
        // Some write errors, a lack of space among them, may show only when the data is forced
        // out, so the trial flushes before it answers.
        if (answer == DosError::none) answer = platform::flush_replacement(begun.replacement).error;
    }
    // Runs after success as well as failure; only a replacement that never began is skipped.
    if (begun.error == DosError::none) platform::roll_back_replacement(begun.replacement);
    platform::dos_close(source.handle);
    return answer;
}

} // namespace pelrin
