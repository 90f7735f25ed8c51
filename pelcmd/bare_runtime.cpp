// The few pieces of the C++ runtime that pelcmd's code needs when it is built on musl, whose
// Debian package has no libstdc++ of its own: allocation, and the library's reports of misuse.
// pelcmd is built without exceptions there, so what would have thrown ends the program at once.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// pelcmd runs one command and ends, so its allocations come from one area that is never given
// back: musl's allocator maps and unmaps pages for its small groups and for the copy's buffer,
// each time a pair of system calls and fresh pages. What does not fit (the names of a large
// directory) comes from malloc.
alignas(std::max_align_t) unsigned char arena[256 * 1024];
std::size_t arena_used = 0;

void* from_arena(std::size_t size) {
    constexpr std::size_t alignment = alignof(std::max_align_t);
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) & ~(alignment - 1);
    if (rounded > sizeof arena - arena_used) return nullptr;
    void* memory = arena + arena_used;
    arena_used += rounded;
    return memory;
}

// std::less: pointers into different objects have an order only through it.
bool in_arena(const void* memory) {
    const auto* byte = static_cast<const unsigned char*>(memory);
    const std::less<const unsigned char*> before;
    return !before(byte, arena) && before(byte, arena + sizeof arena);
}

void* allocate(std::size_t size) {
    if (void* memory = from_arena(size)) return memory;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    stop("out of memory");
}

void release(void* memory) {
    if (!in_arena(memory)) std::free(memory);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }

namespace std {
void __throw_bad_alloc() { stop("out of memory"); }
void __throw_bad_array_new_length() { stop("out of memory"); }
void __throw_length_error(const char* what) { stop(what); }
void __throw_logic_error(const char* what) { stop(what); }
void __throw_out_of_range_fmt(const char* what, ...) { stop(what); }
template class allocator<char>;
} // namespace std
