/*
 * Finds which numbered variants of a stem exist as plain files, and which of them a given file is
 * a copy of.
 */
#include "pelswap/live_files.h"

#include "pelswap/file_comparison.h"
#include "pelswap/variant_names.h"

namespace pelrin {

std::vector<PresentVariant> present_variants(std::string_view stem) {
    std::vector<PresentVariant> variants;
    for (int number = 1; number <= 100; ++number) {
        const platform::Lookup found =
            platform::look_up(variant_file_name(stem, static_cast<std::int16_t>(number)));
        if (found.exists && found.plain) variants.push_back({number, found.name, found.size});
    }
    return variants;
}

std::string equal_variant(const platform::Lookup& file,
                          const std::vector<PresentVariant>& variants) {
    // Sizes are compared first to spare reading. The first match in list order wins, and a variant
    // that cannot be read counts as different.
    for (const PresentVariant& variant : variants)
        if (variant.size == file.size && compare_files(file.name, variant.name).same)
            return variant.name;
    return {};
}

std::string length_text(std::int64_t size) {
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

} // namespace pelrin
