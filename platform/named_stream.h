// A C stream on a file named in UTF-8, for what is read or written as a whole outside the DOS
// file layer (peltitle's art, title images and pictures).
#pragma once

#include <cstdio>
#include <string>

namespace platform {

struct NamedStream {
    std::FILE* file = nullptr;
    std::string error; // why not, in words, when `file` is null
};

// std::fopen for "rb" or "wb" with the name in UTF-8: on Windows the C runtime would take a
// narrow name in the ANSI code page, where a name outside it is lost. On POSIX systems the name
// may be one that another user planted (a sysop writes a title into the door's directory as
// root): another user's symbolic link is not followed, and a FIFO or a socket is not opened.
NamedStream open_named_stream(const std::string& name, const char* mode);
int remove_named(const std::string& name);

} // namespace platform
