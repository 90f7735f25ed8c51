// The name snapshot on Linux: a memfd sealed with F_SEAL_WRITE, F_SEAL_SHRINK, F_SEAL_GROW and
// F_SEAL_SEAL, which the interpreter finds at a fixed descriptor. Its bytes are a header line,
// the command text, the command's file names and the spellings, each ended by a NUL; an empty
// field ends the names. Nothing else of the run's is in it: only names the interpreter's user
// may list.
#include "platform/posix/name_snapshot.h"

#include "platform/file.h"
#include "platform/posix/held_files.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view header = "pelrin name snapshot 1\n";
constexpr int all_seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
// Far more than every spelling of a command's three names; beyond it the interpreter lists.
constexpr off_t largest = 1 << 20;

bool bare_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string encoded(const NameSnapshot& snapshot) {
    std::string bytes(header);
    const auto field = [&bytes](std::string_view text) {
        bytes += text;
        bytes += '\0';
    };
    field(snapshot.command);
    for (const std::string& name : snapshot.names) field(name);
    field({});
    for (const std::string& spelling : snapshot.spellings) field(spelling);
    return bytes;
}

// The snapshot the bytes hold, when every field is sound: bare names only, and every spelling
// one of a name's.
std::optional<NameSnapshot> decoded(std::string_view bytes) {
    if (!bytes.starts_with(header) || !bytes.ends_with('\0')) return std::nullopt;
    bytes.remove_prefix(header.size());
    std::vector<std::string_view> fields;
    for (std::size_t end = 0; !bytes.empty(); bytes.remove_prefix(end + 1)) {
        end = bytes.find('\0');
        fields.push_back(bytes.substr(0, end));
    }
    const auto names_end = std::find(fields.begin() + 1, fields.end(), std::string_view());
    if (names_end == fields.end()) return std::nullopt;
    NameSnapshot snapshot{std::string(fields.front()), {}, {}, true};
    for (auto name = fields.begin() + 1; name != names_end; ++name) {
        if (!bare_name(*name)) return std::nullopt;
        snapshot.names.emplace_back(*name);
    }
    for (auto spelling = names_end + 1; spelling != fields.end(); ++spelling) {
        const auto folds_to = [spelling](const std::string& name) {
            return same_without_case(name, *spelling);
        };
        if (!bare_name(*spelling) ||
            std::none_of(snapshot.names.begin(), snapshot.names.end(), folds_to))
            return std::nullopt;
        snapshot.spellings.emplace_back(*spelling);
    }
    return snapshot;
}

// The bytes at the descriptor when it is a memory file sealed against every change.
std::optional<std::string> sealed_bytes(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & all_seals) != all_seals) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > largest)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (::pread(fd, bytes.data(), bytes.size(), 0) != status.st_size) return std::nullopt;
    return bytes;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

NameSnapshot take_name_snapshot(std::string_view command_text,
                                const std::vector<std::string>& names) {
    NameSnapshot snapshot{std::string(command_text), {}, {}, false};
    for (const std::string& name : names) {
        if (!bare_name(name)) continue;
        const auto spellings = posix::spellings_in_view(name);
        if (!spellings) return snapshot;
        snapshot.names.push_back(name);
        for (const std::string& spelling : *spellings)
            if (std::find(snapshot.spellings.begin(), snapshot.spellings.end(), spelling) ==
                snapshot.spellings.end())
                snapshot.spellings.push_back(spelling);
    }
    snapshot.taken = true;
    return snapshot;
}

bool adopt_name_snapshot(std::string_view command_text) {
    const int fd = posix::name_snapshot_descriptor;
    const std::optional<std::string> bytes = sealed_bytes(fd);
    if (!bytes) return false;
    std::optional<NameSnapshot> snapshot = decoded(*bytes);
    if (!snapshot || snapshot->command != command_text) return false;
    ::close(fd);
    return posix::seed_view(std::move(snapshot->spellings), std::move(snapshot->names));
}

namespace posix {

int sealed_name_snapshot(const NameSnapshot& snapshot) {
    const std::string bytes = encoded(snapshot);
    if (!snapshot.taken || static_cast<off_t>(bytes.size()) > largest) return -1;
    const int fd = ::memfd_create("pelrin-names", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (write_all(fd, bytes) && ::fcntl(fd, F_ADD_SEALS, all_seals) == 0) return fd;
    ::close(fd);
    return -1;
}

} // namespace posix

} // namespace platform
