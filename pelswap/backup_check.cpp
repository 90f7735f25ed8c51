#include "pelswap/backup_check.h"

#include "common/runtime.h"
#include "pelswap/chunked_copy.h"
#include "platform/file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace pelrin {

namespace {

using platform::DosError;

platform::Lookup look_up_or_fail(std::string_view name) {
    platform::Lookup found = platform::look_up(name);
    // Only for the answers that end the run here: any other leaves no words behind.
    if (found.answer == DosError::ambiguous_name || critical_failure(found.answer) != Failure::none)
        file_failure_detail(name, found.answer, " (checking the back-up)");
    if (found.answer == DosError::ambiguous_name) fatal_error(Failure::path_file_access_error);
    check_critical(found.answer);
    return found;
}

[[noreturn]] void no_whole_backup(const HostFile& file, const std::string& why) {
    failure_detail(platform::shown_name(file.backup) + " " + why + "; " + std::string(file.live) +
                   " was not deleted");
    fatal_error(Failure::path_file_access_error);
}

// The interpreter made no whole back-up: a full disk is the likely cause, and its own words
// went to the screen only. A copy of our own says whether one fits now.
[[noreturn]] void no_backup_made(const HostFile& file, const std::string& live_name,
                                 const std::string& why) {
    const DosError trial = trial_copy(live_name);
    if (trial == DosError::disk_full || trial == DosError::no_directory_entry) {
        failure_detail(platform::shown_name(file.backup) + " " + why +
                       ": the disk is full (a copy of " + live_name + " does not fit); " +
                       std::string(file.live) + " was not deleted");
        fatal_error(Failure::disk_full);
    }
    if (critical_failure(trial) != Failure::none) {
        failure_detail(platform::shown_name(file.backup) + " " + why + ": " +
                       std::string(answer_words(trial)) + " (copying " + live_name + "); " +
                       std::string(file.live) + " was not deleted");
        check_critical(trial);
    }
    no_whole_backup(file, why);
}

constexpr std::size_t comparison_chunk = 65536;

struct Comparison {
    bool same = false;
    DosError error = DosError::none;
    std::string name; // the file whose read failed
};

// As many bytes as fit, unless the file ends first.
Comparison read_chunk(platform::FileHandle handle, std::span<std::uint8_t> into,
                      const std::string& name, std::size_t& got) {
    got = 0;
    while (got < into.size()) {
        const platform::IoResult read = platform::dos_read(handle, into.subspan(got));
        if (read.error != DosError::none) return {false, read.error, name};
        if (read.count == 0) break;
        got += read.count;
    }
    return {true, DosError::none, name};
}

// The two files' bytes side by side, chunk by chunk: equal to the end of both.
Comparison compare_open(platform::FileHandle live, platform::FileHandle backup,
                        const std::string& live_name, const std::string& backup_name) {
    std::array<std::uint8_t, comparison_chunk> live_bytes{};
    std::array<std::uint8_t, comparison_chunk> backup_bytes{};
    for (;;) {
        std::size_t live_count = 0;
        std::size_t backup_count = 0;
        Comparison read = read_chunk(live, live_bytes, live_name, live_count);
        if (!read.same) return read;
        read = read_chunk(backup, backup_bytes, backup_name, backup_count);
        if (!read.same) return read;
        if (live_count != backup_count ||
            !std::equal(live_bytes.begin(), live_bytes.begin() + live_count, backup_bytes.begin()))
            return {};
        if (live_count == 0) return {true, DosError::none, {}};
    }
}

Comparison compare_files(const std::string& live_name, const std::string& backup_name) {
    const platform::OpenResult live = platform::dos_open(live_name, platform::Access::read);
    if (live.error != DosError::none) return {false, live.error, live_name};
    const platform::OpenResult backup = platform::dos_open(backup_name, platform::Access::read);
    if (backup.error != DosError::none) {
        platform::dos_close(live.handle);
        return {false, backup.error, backup_name};
    }
    const Comparison compared = compare_open(live.handle, backup.handle, live_name, backup_name);
    platform::dos_close(backup.handle);
    platform::dos_close(live.handle);
    return compared;
}

// The back-up is this run's copy: its bytes are the live file's (a stale one that the
// interpreter could neither delete nor overwrite has the same length often enough).
void check_same_bytes(const HostFile& file, const std::string& live_name,
                      const std::string& backup_name) {
    const Comparison compared = compare_files(live_name, backup_name);
    if (compared.same) return;
    if (compared.error == DosError::none)
        no_whole_backup(file,
                        "is not a copy of " + live_name + " made by this run (its bytes differ)");
    file_failure_detail(compared.name, compared.error,
                        " (comparing the back-up); " + std::string(file.live) + " was not deleted");
    check_critical(compared.error);
    fatal_error(opening_failure(compared.error, Failure::path_file_access_error));
}

// Written through to the disk before the live file goes, so that a power cut after the delete
// still finds it there.
void flush_backup(const std::string& name) {
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error != DosError::none) {
        file_failure_detail(name, opened.error, " (flushing the back-up to disk)");
        check_critical(opened.error);
        fatal_error(opening_failure(opened.error, Failure::path_file_access_error));
    }
    const DosError flushed = platform::dos_flush(opened.handle);
    platform::dos_close(opened.handle);
    if (flushed != DosError::none) {
        failure_detail(name + ": could not be flushed to disk (" +
                       std::string(answer_words(flushed)) + "); nothing was deleted");
        check_critical(flushed);
        fatal_error(flushed == DosError::disk_full ? Failure::disk_full
                                                   : Failure::path_file_access_error);
    }
}

// A back-up the copy could not make because another program holds the live file open without
// sharing (on Windows) is that program's doing, and the line says so.
void check_live_file_shared(const HostFile& file, const std::string& live_name) {
    const platform::OpenResult opened = platform::dos_open(live_name, platform::Access::read);
    if (opened.error == DosError::none) platform::dos_close(opened.handle);
    if (opened.error != DosError::sharing_violation) return;
    failure_detail(platform::shown_name(live_name) +
                   " is held open by another program (a sharing violation); " +
                   std::string(file.backup) + " could not be made, and " + live_name +
                   " was not deleted");
    fatal_error(Failure::permission_denied);
}

} // namespace

LiveFile check_backup(const HostFile& file) {
    const platform::Lookup live = look_up_or_fail(file.live);
    if (!live.exists) return {};
    if (!live.plain) {
        failure_detail(platform::shown_name(live.name) + " is " + live.kind +
                       "; it is not replaced");
        fatal_error(Failure::path_file_access_error);
    }
    const platform::Lookup backup = look_up_or_fail(file.backup);
    if (!backup.exists) {
        check_live_file_shared(file, live.name);
        no_backup_made(file, live.name, "is missing");
    }
    if (!backup.plain) no_whole_backup(file, "is " + backup.kind);
    if (backup.link) no_whole_backup(file, "is a symbolic link, not a copy this run made");
    if (backup.device == live.device && backup.inode == live.inode)
        no_whole_backup(file, "is the live file itself");
    if (backup.size != live.size)
        no_backup_made(file, live.name,
                       "holds " + std::to_string(backup.size) + " of the live file's " +
                           std::to_string(live.size) + " bytes");
    check_same_bytes(file, live.name, backup.name);
    flush_backup(backup.name);
    return {true, live.permissions};
}

} // namespace pelrin
