// A preloaded library that notes, in the file PELRIN_FREETYPE_LOG names, each font a program
// hands FreeType to read from memory, before FreeType reads it: a test tells from the note
// whether FreeType was ever given a font's bytes. Built without the sanitizers, as the
// fixed-clock preload is.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using MemoryFace = FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*);

void note_face() {
    const char* log = std::getenv("PELRIN_FREETYPE_LOG");
    if (log == nullptr) return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) std::abort(); // a note that cannot be made must not read as "never given"
    constexpr char line[] = "FT_New_Memory_Face\n";
    if (::write(fd, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1)) std::abort();
    ::close(fd);
}

} // namespace

extern "C" FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size,
                                       FT_Long index, FT_Face* face) {
    note_face();
    static const auto real = reinterpret_cast<MemoryFace>(dlsym(RTLD_NEXT, "FT_New_Memory_Face"));
    if (real == nullptr) std::abort();
    return real(library, base, size, index, face);
}
