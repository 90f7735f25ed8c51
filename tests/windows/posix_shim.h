// The one POSIX call the shared test support makes that the Windows C runtime lacks, given to
// every Windows test: a new directory of a unique name from a XXXXXX template.
#pragma once

#ifdef _WIN32
#include <cerrno>
#include <cstring>
#include <direct.h>
#include <io.h>

inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern) + 1;
    char* const original = new char[length];
    std::memcpy(original, pattern, length);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(pattern, original, length);
        if (_mktemp_s(pattern, length) != 0) break;
        if (_mkdir(pattern) == 0) {
            delete[] original;
            return pattern;
        }
        if (errno != EEXIST) break;
    }
    delete[] original;
    return nullptr;
}
#endif
