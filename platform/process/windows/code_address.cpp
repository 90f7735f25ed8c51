#include "platform/process/code_address.h"

#include <windows.h>

namespace platform {

// Relative to the module that holds the code, so that a relocated image gives the same number.
std::uint32_t code_offset(const void* return_address) {
    auto address = reinterpret_cast<std::uintptr_t>(return_address);
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(return_address), &module) != 0)
        address -= reinterpret_cast<std::uintptr_t>(module);
    return static_cast<std::uint32_t>(address);
}

} // namespace platform
