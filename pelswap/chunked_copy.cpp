#include "pelswap/chunked_copy.h"

#include "common/failure.h"
#include "platform/file.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelrin {

namespace {

using platform::DosError;
using platform::FileHandle;

constexpr std::int64_t chunk_size = 4096;

[[noreturn]] void fail_opening(DosError answer) {
    check_critical(answer);
    fatal_error(opening_failure(answer, Failure::path_file_access_error));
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

void create_destination(std::string_view name) {
    const platform::OpenResult created = platform::dos_create(name);
    if (created.error != DosError::none) {
        check_critical(created.error);
        fatal_error(created.error == DosError::no_directory_entry ? Failure::too_many_files
                                                                   : Failure::path_file_access_error);
    }
    platform::dos_close(created.handle);
}

struct OpenedFile {
    FileHandle handle = -1;
    bool writable = false;
    bool created = false;
};

OpenedFile open_copy_file(std::string_view name, bool destination) {
    OpenedFile file;
    Opening opening = open_with_fallback(name);
    if (opening.opened.error == DosError::file_not_found) {
        if (!destination) fatal_error(Failure::file_not_found);
        create_destination(name);
        file.created = true;
        opening = open_with_fallback(name);
    }
    if (opening.opened.error != DosError::none) fail_opening(opening.opened.error);
    file.handle = opening.opened.handle;
    file.writable = opening.writable;
    return file;
}

// The state of one copy, as a few plain variables.
struct Copy {
    std::string_view destination_name;
    FileHandle source = -1;
    FileHandle destination = -1;
    bool destination_changed = false;
    std::int64_t remaining = 0;
    std::int64_t source_position = 0;
    std::int64_t destination_position = 0;
    std::array<std::uint8_t, chunk_size> buffer{};
};

// The destination is closed first; what it holds of the install is removed.
[[noreturn]] void fail_install(const Copy& copy, Failure failure) {
    platform::dos_close(copy.destination);
    if (copy.destination_changed) platform::dos_delete(copy.destination_name);
    fatal_error(failure);
}

Failure transfer_failure(DosError answer) {
    const Failure critical = critical_failure(answer);
    return critical != Failure::none ? critical : Failure::path_file_access_error;
}

void empty_destination(Copy& copy) {
    const DosError answer = platform::dos_truncate(copy.destination);
    if (answer != DosError::none) fail_install(copy, transfer_failure(answer));
    copy.destination_changed = true;
}

void measure_source(Copy& copy) {
    const platform::SeekResult end = platform::dos_seek(copy.source, 0, platform::Origin::end);
    if (end.error != DosError::none) fail_install(copy, transfer_failure(end.error));
    const platform::SeekResult start = platform::dos_seek(copy.source, 0, platform::Origin::start);
    if (start.error != DosError::none) fail_install(copy, transfer_failure(start.error));
    copy.remaining = end.position;
}

void read_chunk(Copy& copy, std::size_t length) {
    if (length == 0) return;
    const platform::SeekResult moved =
        platform::dos_seek(copy.source, copy.source_position, platform::Origin::start);
    if (moved.error != DosError::none) fail_install(copy, transfer_failure(moved.error));
    const platform::IoResult read =
        platform::dos_read(copy.source, std::span(copy.buffer.data(), length));
    if (read.error != DosError::none) fail_install(copy, transfer_failure(read.error));
    // A source that shrank while it was copied: the measured length is still written.
    std::fill(copy.buffer.begin() + static_cast<std::ptrdiff_t>(read.count),
              copy.buffer.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0});
    copy.source_position += static_cast<std::int64_t>(read.count);
}

void write_chunk(Copy& copy, std::size_t length) {
    if (length == 0) return;
    const platform::SeekResult moved =
        platform::dos_seek(copy.destination, copy.destination_position, platform::Origin::start);
    if (moved.error != DosError::none) fail_install(copy, transfer_failure(moved.error));
    const platform::IoResult written =
        platform::dos_write(copy.destination, std::span(copy.buffer.data(), length));
    if (written.count > 0) copy.destination_changed = true;
    if (written.error != DosError::none) fail_install(copy, transfer_failure(written.error));
    if (written.count < length) fail_install(copy, Failure::disk_full);
    copy.destination_position += static_cast<std::int64_t>(written.count);
}

} // namespace

void chunked_copy(std::string_view source_name, std::string_view destination_name) {
    Copy copy;
    copy.destination_name = destination_name;
    copy.source = open_copy_file(source_name, false).handle;
    const OpenedFile destination = open_copy_file(destination_name, true);
    copy.destination = destination.handle;
    copy.destination_changed = destination.created;
    if (!destination.created && destination.writable) empty_destination(copy);
    // An interruption between chunks must not leave a half-installed live file behind.
    if (copy.destination_changed) platform::remove_if_left_open(copy.destination);
    measure_source(copy);

    do {
        step_check();
        const auto length = static_cast<std::size_t>(std::min(copy.remaining, chunk_size));
        read_chunk(copy, length);
        write_chunk(copy, length);
        copy.remaining -= static_cast<std::int64_t>(length);
    } while (copy.remaining > 0);

    platform::dos_close(copy.destination);
    platform::dos_close(copy.source);
}

void check_variant_source(std::string_view source_name) {
    platform::dos_close(open_copy_file(source_name, false).handle);
}

} // namespace pelrin
