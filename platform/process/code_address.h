// Code addresses for the fatal error report: a return address made relative to the
// program's load base, so that it is the same on every run and distinct per call site.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t code_offset(const void* return_address);

} // namespace platform
