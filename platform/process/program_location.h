// Where the running program is installed, for the files an install puts beside it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file `relative` (such as "share/pelrin/pelrin.bsv") under the prefix the running program
// is installed in (the folder above the program's own, as bin/ is in a prefix), when a plain
// file is there; empty otherwise: the build tree, a copied program, or a system that cannot
// say where the program is.
std::string installed_beside_program(std::string_view relative);

} // namespace platform
