#include "pelswap/chunked_copy.h"

#include "common/runtime.h"
#include "pelswap/variant_names.h"
#include "platform/file.h"
#include "platform/replacement.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelrin {

namespace {

using platform::DosError;
using platform::FileHandle;
using platform::ReplacementHandle;

constexpr std::int64_t chunk_size = 4096;

[[noreturn]] void fail_opening(std::string_view name, DosError answer) {
    file_failure_detail(name, answer, " (opening the variant to install)");
    check_critical(answer);
    fatal_error(opening_failure(answer, Failure::path_file_access_error));
}

// The live file a variant is drawn for: lordtxt.dat for lordtxt.7.
std::string_view live_name_of(std::string_view variant_name) {
    return variant_name.starts_with(enemy_variant_stem) ? enemy_live_file : text_live_file;
}

Failure transfer_failure(DosError answer) {
    if (answer == DosError::disk_full) return Failure::disk_full;
    const Failure critical = critical_failure(answer);
    return critical != Failure::none ? critical : Failure::path_file_access_error;
}

struct Opening {
    platform::OpenResult opened;
    bool writable = false;
};

// Denied for reading and writing: writing only, then reading only.
Opening open_with_fallback(std::string_view name) {
    Opening opening{platform::dos_open(name, platform::Access::read_write), true};
    if (opening.opened.error != DosError::access_denied) return opening;
    opening.opened = platform::dos_open(name, platform::Access::write);
    if (opening.opened.error != DosError::access_denied) return opening;
    return Opening{platform::dos_open(name, platform::Access::read), false};
}

FileHandle open_source(std::string_view name) {
    const Opening opening = open_with_fallback(name);
    if (opening.opened.error == DosError::file_not_found) {
        failure_detail(std::string(name) + ": no such file (variant drawn for " +
                       std::string(live_name_of(name)) + ")");
        fatal_error(Failure::file_not_found);
    }
    if (opening.opened.error != DosError::none) fail_opening(name, opening.opened.error);
    return opening.opened.handle;
}

platform::SeekResult measure(FileHandle file) {
    const platform::SeekResult end = platform::dos_seek(file, 0, platform::Origin::end);
    if (end.error != DosError::none) return end;
    const platform::SeekResult start = platform::dos_seek(file, 0, platform::Origin::start);
    return start.error != DosError::none ? start : end;
}

// ---- the chunks ------------------------------------------------------------------------------

enum class CopyEnd { whole, source_changed, failed };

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
            if (read.count < chunk)
                return {CopyEnd::source_changed, Failure::path_file_access_error, DosError::other};
            const platform::IoResult written = platform::write_replacement(destination, bytes);
            if (written.error != DosError::none) return failed_with(written.error);
            if (written.count < chunk) return failed_with(DosError::disk_full);
        }
        position += static_cast<std::int64_t>(chunk);
    } while (position < length);
    // Grown since it was measured: what was copied is not the whole file either.
    const platform::SeekResult end = platform::dos_seek(source, 0, platform::Origin::end);
    if (end.error != DosError::none) return failed_with(end.error);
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
                                                .spelling_kept = true,
                                                .keep_existing = false});
}

// The install begun and not yet committed, and the live names whose install has completed:
// what the failure mend must know (install_completed, abandon_install).
ReplacementHandle active_install = -1;
std::array<bool, host_files.size()> completed{};

void note_completed(std::string_view live) {
    for (std::size_t i = 0; i < host_files.size(); ++i)
        if (host_files[i].live == live) completed[i] = true;
}

// ---- the destination -------------------------------------------------------------------------

// The name the install is renamed onto: the destination as found when it still exists (its
// delete failed), else as spelled. What still stands there must be fit to be replaced; a
// read-only one keeps its content, and an empty source then has nothing to write into it.
struct Destination {
    std::string name;
    bool kept = false;
};

Destination checked_destination(std::string_view destination_name, std::string_view source_name,
                                std::int64_t length, FileHandle source) {
    const platform::Lookup found = platform::look_up(destination_name);
    if (found.answer == DosError::ambiguous_name) {
        file_failure_detail(destination_name, found.answer, "; it is not replaced");
        fatal_error(Failure::path_file_access_error);
    }
    if (!found.exists) return {std::string(destination_name)};
    const std::string shown = platform::shown_name(found.name);
    if (!found.plain) {
        failure_detail(shown + " is " + found.kind + "; it is not replaced");
        fatal_error(Failure::path_file_access_error);
    }
    if (platform::same_file(source, found.name)) {
        failure_detail(shown + " is the same file as " + std::string(source_name) +
                       "; it is not emptied");
        fatal_error(Failure::path_file_access_error);
    }
    if ((found.permissions & 0222) != 0) return {found.name};
    if (length == 0) return {found.name, true};
    failure_detail(shown + " is read-only; it keeps its content");
    fatal_error(Failure::path_file_access_error);
}

} // namespace

void chunked_copy(std::string_view source_name, std::string_view destination_name,
                  const LiveFile& previous) {
    const FileHandle source = open_source(source_name);
    const platform::SeekResult length = measure(source);
    if (length.error != DosError::none) {
        file_failure_detail(source_name, length.error, " (measuring the variant)");
        fatal_error(transfer_failure(length.error));
    }
    const Destination destination =
        checked_destination(destination_name, source_name, length.position, source);
    if (destination.kept) {
        platform::dos_close(source);
        return;
    }
    const std::string& target = destination.name;

    const unsigned permissions =
        previous.existed ? previous.permissions : platform::look_up(source_name).permissions;
    const platform::ReplacementStart begun = begin_new_copy(target, permissions);
    if (begun.error != DosError::none) {
        file_failure_detail(target, begun.error, " (creating the temporary file that replaces it)");
        check_critical(begun.error);
        fatal_error(begun.error == DosError::no_directory_entry ? Failure::too_many_files
                                                                : Failure::path_file_access_error);
    }
    active_install = begun.replacement;

    const Copied copied =
        copy_chunks(source, begun.replacement, length.position, {.step_checks = true});
    if (copied.end == CopyEnd::source_changed)
        failure_detail(platform::shown_name(source_name) +
                       " changed its length while it was copied; it is not installed");
    else if (copied.end != CopyEnd::whole)
        failure_detail(std::string(destination_name) + ": " +
                       std::string(failure_words(static_cast<std::uint16_t>(copied.failure))) +
                       " while " + std::string(source_name) + " was copied");
    if (copied.end != CopyEnd::whole) fatal_error(copied.failure);

    const platform::Commit committed = platform::commit_replacement(begun.replacement);
    active_install = -1;
    if (!committed.replaced) {
        failure_detail(std::string(destination_name) + ": the new copy of " +
                       std::string(source_name) + " could not be put in place (" +
                       std::string(answer_words(committed.error)) + ")");
        fatal_error(transfer_failure(committed.error));
    }
    note_completed(destination_name);
    platform::dos_close(source);
    // Installed, but a power cut could still undo the rename: the run stops here.
    if (committed.error != DosError::none) {
        failure_detail(std::string(destination_name) + " <- " + std::string(source_name) +
                       " is installed, but the directory could not be flushed to disk (" +
                       std::string(answer_words(committed.error)) + ")");
        fatal_error(transfer_failure(committed.error));
    }
}

void check_variant_source(std::string_view source_name) {
    platform::dos_close(open_source(source_name));
}

bool install_completed(std::string_view live) {
    for (std::size_t i = 0; i < host_files.size(); ++i)
        if (host_files[i].live == live) return completed[i];
    return false;
}

void abandon_install() {
    if (active_install >= 0) platform::roll_back_replacement(active_install);
    active_install = -1;
}

DosError copy_into_place(std::string_view source_name, std::string_view target_name,
                         unsigned permissions) {
    const platform::OpenResult source = platform::dos_open(source_name, platform::Access::read);
    if (source.error != DosError::none) return source.error;
    const platform::SeekResult length = measure(source.handle);
    const platform::ReplacementStart begun = begin_new_copy(target_name, permissions);
    DosError answer = length.error != DosError::none ? length.error : begun.error;
    if (answer == DosError::none)
        answer = copy_chunks(source.handle, begun.replacement, length.position, {}).answer;
    if (answer == DosError::none) {
        answer = platform::commit_replacement(begun.replacement).error;
    } else if (begun.error == DosError::none) {
        platform::roll_back_replacement(begun.replacement);
    }
    platform::dos_close(source.handle);
    return answer;
}

DosError trial_copy(std::string_view source_name) {
    const platform::OpenResult source = platform::dos_open(source_name, platform::Access::read);
    if (source.error != DosError::none) return source.error;
    const platform::SeekResult length = measure(source.handle);
    const platform::ReplacementStart begun = begin_new_copy(source_name, 0600);
    DosError answer = length.error != DosError::none ? length.error : begun.error;
    if (answer == DosError::none) {
        answer = copy_chunks(source.handle, begun.replacement, length.position, {}).answer;
        if (answer == DosError::none) answer = platform::flush_replacement(begun.replacement);
    }
    if (begun.error == DosError::none) platform::roll_back_replacement(begun.replacement);
    platform::dos_close(source.handle);
    return answer;
}

} // namespace pelrin
