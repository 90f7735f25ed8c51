// The spellings a file layer found, and DOS's comparison of names: the same on every system.
#include "platform/files/file_names.h"

#include "platform/files/file.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One spelling per name, the last one found: a run deletes a live file in one command and
// installs its replacement afterwards, and the replacement must carry the name the door knows.
std::vector<std::string> found_spellings;

} // namespace

bool same_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

std::uint32_t folded_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(fold(c));
        hash *= 16777619u;
    }
    return hash;
}

void note_spelling(std::string_view found) {
    const auto same = [found](const std::string& name) { return same_without_case(name, found); };
    const auto place = std::find_if(found_spellings.begin(), found_spellings.end(), same);
    if (place != found_spellings.end())
        *place = std::string(found);
    else
        found_spellings.emplace_back(found);
}

std::string spelling_for_new(std::string_view name) {
    for (const std::string& spelling : found_spellings)
        if (same_without_case(spelling, name)) return spelling;
    return std::string(name);
}

} // namespace platform
