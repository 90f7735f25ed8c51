// The look-up of a name and the refusals of what stands under it, the same on every system:
// several spellings of a name are refused, a directory that cannot be read fails the look-up
// (no twin is ruled out), the one spelling found is the name, and what is not a plain file is
// named in the same words. The systems' file.cpp read the spellings and the facts
// (platform/files/open_files.h).
#include "platform/files/open_files.h"

#include "platform/files/file_names.h"

namespace platform {

std::string kind_words(NameKind kind) {
    switch (kind) {
    case NameKind::symbolic_link: return "a symbolic link";
    case NameKind::junction: return "a junction";
    case NameKind::directory: return "a directory";
    case NameKind::device: return "a device";
    case NameKind::fifo: return "a FIFO";
    case NameKind::socket: return "a socket";
    case NameKind::plain: return "a plain file";
    case NameKind::other: break;
    }
    return "not a plain file";
}

// A directory that cannot be read answers for the name: no twin is ruled out.
Refusal refuse_case_twins(const std::string& path) {
    const system_file::Spellings found = system_file::spellings(path);
    if (found.unread != DosError::none) return {found.unread};
    if (found.names.size() > 1) return refuse(path, refusal::case_twins, DosError::ambiguous_name);
    return {};
}

Refusal refuse_unless_plain(const std::string& path, NameKind kind) {
    if (kind == NameKind::plain) return {};
    return refuse(path, not_opened(kind_words(kind)), DosError::access_denied);
}

std::optional<std::string> find_name(std::string_view name) {
    const system_file::Found found = system_file::found_name(name);
    if (found.kept) note_spelling(*found.name);
    return found.name;
}

Lookup look_up(std::string_view name) {
    Lookup lookup;
    const system_file::Spellings found = system_file::spellings(std::string(name));
    lookup.name = std::string(name);
    if (!found.names_a_file) {
        lookup.answer = DosError::file_not_found;
        return lookup;
    }
    lookup.name = found.spelled;
    if (found.unread != DosError::none) {
        lookup.answer = found.unread;
        return lookup;
    }
    if (found.names.size() > 1) {
        const Refusal twins = refuse(found.spelled, refusal::case_twins, DosError::ambiguous_name);
        lookup.answer = twins.error;
        lookup.words = twins.words;
        return lookup;
    }
    if (!found.names.empty()) lookup.name = found.names.front();
    if (system_file::describe(lookup)) note_spelling(lookup.name);
    return lookup;
}

} // namespace platform
