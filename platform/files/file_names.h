// The file layer's rules on names that hold on every system: the spelling a file keeps when
// it is replaced. Only the systems' file layers include this header; the programs see
// platform/files/file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A hash of `name` with A-Z as a-z: equal for any two names that same_without_case finds the
// same, so that a directory's names are compared as numbers first.
std::uint32_t folded_hash(std::string_view name);

// Notes `found` as the spelling under which a file was just found in its directory.
void note_spelling(std::string_view found);

// The name a file renamed or linked onto `name` takes when no file stands there: the spelling
// last found for that name (LORDTXT.DAT stays LORDTXT.DAT when it is deleted and replaced),
// else `name` as spelled.
std::string spelling_for_new(std::string_view name);

} // namespace platform
