// A C stream on a file named in UTF-8, for what is read or written as a whole outside the DOS
// file layer (peltitle's art, title images and pictures).
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// std::fopen and std::remove with the name in UTF-8: on Windows the C runtime would take a
// narrow name in the ANSI code page, where a name outside it is lost.
std::FILE* open_named_stream(const std::string& name, const char* mode);
int remove_named(const std::string& name);

} // namespace platform
