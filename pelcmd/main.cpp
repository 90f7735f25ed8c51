// pelcmd: the stand-in command interpreter that pelswap starts as "pelcmd /C command".
// It knows two commands, `del NAME` and `copy A B`, works through the DOS file layer (names
// without regard to case, the read-only attribute, only plain files) and never runs a shell.
// Messages are short lines in the style of a DOS command interpreter; its exit statuses are
// common/exit_status.h's (success, command_failed). Every name is opened in the current directory;
// a link is only read through when this user or root made it, and `del` removes the link itself; a
// name that is not a plain file, or one of several that differ only in case, is refused.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "platform/files/file.h"
#include "platform/process/command_tail.h"
#include "platform/trust/trust.h"

namespace {

using platform::DosError;
namespace exit_status = pelrin::exit_status;

constexpr std::size_t copy_chunk = 65536;

void say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(std::string_view line) {
    say(line);
    return exit_status::command_failed;
}

bool refuse(std::string_view line) {
    say(line);
    return false;
}

std::string_view message_for(DosError error) {
    switch (error) {
    case DosError::none: return "";
    case DosError::file_not_found: return "File not found";
    case DosError::path_not_found: return "Path not found";
    case DosError::too_many_handles: return "Too many open files";
    case DosError::no_directory_entry: return "File creation error";
    case DosError::out_of_memory: return "Insufficient memory";
    case DosError::write_protected: return "Write protect error";
    case DosError::device_io: return "General failure";
    case DosError::disk_full: return "Insufficient disk space";
    case DosError::sharing_violation: return "Sharing violation";
    case DosError::file_exists: return "File exists";
    case DosError::ambiguous_name:
    case DosError::access_denied:
    case DosError::other: break;
    }
    return "Access denied";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

bool parameter_count_fits(const std::vector<std::string>& words, std::size_t wanted) {
    if (words.size() - 1 < wanted) return refuse("Required parameter missing");
    if (words.size() - 1 > wanted) return refuse("Too many parameters");
    return true;
}

int delete_file(const std::string& name) {
    const DosError error = platform::dos_delete(name).error;
    return error == DosError::none ? exit_status::success : fail(message_for(error));
}

// Moves the bytes across; false after printing what went wrong.
bool transfer(platform::FileHandle source, platform::FileHandle target) {
    std::vector<std::uint8_t> buffer(copy_chunk);
    for (;;) {
        const platform::IoResult got = platform::dos_read(source, buffer);
        if (got.error != DosError::none) return refuse(message_for(got.error));
        if (got.count == 0) return true;
        const std::span<const std::uint8_t> chunk(buffer.data(), got.count);
        const platform::IoResult put = platform::dos_write(target, chunk);
        if (put.error != DosError::none) return refuse(message_for(put.error));
        if (put.count < got.count) return refuse("Insufficient disk space");
        if (got.count < buffer.size()) return true; // a read short of the chunk ends the file
    }
}

int copy_file(const std::string& from, const std::string& to) {
    const platform::OpenResult source = platform::dos_open(from, platform::Access::read);
    if (source.error != DosError::none) return fail(message_for(source.error));
    // A target that cannot be looked at may be the source itself: it is not emptied.
    const platform::Sameness sameness = platform::same_file(source.handle, to);
    if (sameness.error != DosError::none || sameness.same) {
        platform::dos_close(source.handle);
        return fail(sameness.same ? "File cannot be copied onto itself"
                                  : message_for(sameness.error));
    }
    // A back-up of a private file stays private: no wider bits than its source, as cp keeps
    // (platform/files/copy_permissions.h, the rule pelswap --check asks of an old back-up too).
    const platform::OpenResult target = platform::dos_create_copy(to, source.handle);
    if (target.error != DosError::none) {
        platform::dos_close(source.handle);
        return fail(message_for(target.error));
    }
    const bool copied = transfer(source.handle, target.handle);
    const DosError closed = platform::dos_close(target.handle).error;
    platform::dos_close(source.handle);
    if (copied && closed != DosError::none) say(message_for(closed));
    if (!copied || closed != DosError::none) {
        platform::dos_delete(to); // no partial copy is left behind
        return exit_status::command_failed;
    }
    say("        1 file(s) copied");
    return exit_status::success;
}

int run(const std::vector<std::string>& words) {
    if (words.empty()) return fail("Bad command or file name");
    if (platform::same_without_case(words[0], "del"))
        return parameter_count_fits(words, 1) ? delete_file(words[1]) : exit_status::command_failed;
    if (platform::same_without_case(words[0], "copy"))
        return parameter_count_fits(words, 2) ? copy_file(words[1], words[2])
                                              : exit_status::command_failed;
    return fail("Bad command or file name");
}

} // namespace

int main(int argc, char** argv) {
    platform::open_closed_standard_descriptors();
    // say() flushes every line; a buffer set here also spares the C library asking whether
    // standard output is a terminal.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    // Every name is opened in the directory pelcmd was started in, never written through a link.
    if (!platform::hold_current_directory().held) return fail("Invalid directory");
    const auto tail = platform::command_tail(argc, argv);
    return run(tail ? split_words(*tail) : std::vector<std::string>{});
}
