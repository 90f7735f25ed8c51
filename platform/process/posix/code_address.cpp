#include "platform/process/code_address.h"

#include <cstdint>
#include <dlfcn.h>

namespace platform {

// Relative to the load base of the object that holds the code, so position-independent
// executables give the same number on every run.
std::uint32_t code_offset(const void* return_address) {
    Dl_info info{};
    auto address = reinterpret_cast<std::uintptr_t>(return_address);
    if (dladdr(return_address, &info) != 0 && info.dli_fbase != nullptr)
        address -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return static_cast<std::uint32_t>(address);
}

} // namespace platform
