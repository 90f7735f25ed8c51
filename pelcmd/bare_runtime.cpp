// The few pieces of the C++ runtime that pelcmd's code needs when it is built on musl, whose
// Debian package has no libstdc++ of its own: allocation, and the library's reports of misuse.
// pelcmd is built without exceptions there, so what would have thrown ends the program at once.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Standard error is unbuffered: the line is out before the end.
[[noreturn]] void stop(const char* what) {
    std::fputs("pelcmd: ", stderr);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

void* allocate(std::size_t size) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    stop("out of memory");
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace std {
void __throw_bad_alloc() { stop("out of memory"); }
void __throw_bad_array_new_length() { stop("out of memory"); }
void __throw_length_error(const char* what) { stop(what); }
void __throw_logic_error(const char* what) { stop(what); }
void __throw_out_of_range_fmt(const char* what, ...) { stop(what); }
template class allocator<char>;
} // namespace std
