/*
 * Spells variant numbers and file names as text, without looking at the disk.
 */
#include "pelswap/variant_names.h"

namespace pelrin {

std::string extension_text(std::int16_t variant_number) {
    if (variant_number < 1 || variant_number > 100) return {};
    return std::to_string(variant_number);
}

std::string variant_file_name(std::string_view stem, std::int16_t variant_number) {
    // Number 101 leaves the bare stem.
    return std::string(stem) + extension_text(variant_number);
}

} // namespace pelrin
