// The standard printer (DOS handle 4) for the Ctrl+PrtSc echo: the file or device named by
// PELRIN_PRINTER, /dev/lp0 when unset, opened when the echo first needs it.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

enum class PrinterError { none, unavailable, io_error };

PrinterError printer_write(std::span<const std::uint8_t> bytes);
void printer_close();

} // namespace platform
