// pelswap --check: what each live file and back-up holds now, at a glance: its length, when it
// was written, and the variant whose bytes it equals.
#pragma once

#include "platform/files/file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelrin {

// A variant that is there as a plain file, by number.
struct PresentVariant {
    int number = 0;
    std::string name; // as found
    std::int64_t size = 0;
};

// The variants 1 to 100 of `stem` that are there (whatever the count in pelrin.dat says: the
// count may have changed since a file was installed).
std::vector<PresentVariant> present_variants(std::string_view stem);

// The first variant whose bytes `file` equals; empty when none. Lengths are compared first,
// and only a variant of the same length is read, up to its first difference.
std::string equal_variant(const platform::Lookup& file,
                          const std::vector<PresentVariant>& variants);

// "1 byte", "4096 bytes".
std::string length_text(std::int64_t size);

} // namespace pelrin
