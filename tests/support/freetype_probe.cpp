// A preloaded library that notes, in the file PELRIN_FREETYPE_LOG names, the size of each font
// a program hands FreeType to read from memory, before FreeType reads it, one line each: a test
// tells from the notes whether FreeType was ever given a font's bytes, and whose. Built without
// the sanitizers, as the fixed-clock preload is.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using MemoryFace = FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*);

// The size in decimal and a line end, written in one call.
void note_face(FT_Long size) {
    const char* log = std::getenv("PELRIN_FREETYPE_LOG");
    if (log == nullptr) return;
    char line[32];
    std::size_t at = sizeof line;
    line[--at] = '\n';
    auto left = static_cast<unsigned long>(size < 0 ? 0 : size);
    do line[--at] = static_cast<char>('0' + left % 10);
    while ((left /= 10) != 0);
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) std::abort(); // a note that cannot be made must not read as "never given"
    const auto length = static_cast<ssize_t>(sizeof line - at);
    if (::write(fd, line + at, sizeof line - at) != length) std::abort();
    ::close(fd);
}

} // namespace

extern "C" FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size,
                                       FT_Long index, FT_Face* face) {
    note_face(size);
    static const auto real = reinterpret_cast<MemoryFace>(dlsym(RTLD_NEXT, "FT_New_Memory_Face"));
    if (real == nullptr) std::abort();
    return real(library, base, size, index, face);
}
