// Installing a variant: the switcher's own copy in chunks of at most 4096 bytes.
#pragma once

#include <string_view>

namespace pelrin {

// Copies the source into the destination byte for byte. A destination that does not exist is
// created; one that still exists and opens for writing is emptied first. Any failure ends the
// run; a destination it had begun to write is removed first, so the host program never
// reads a truncated file.
void chunked_copy(std::string_view source_name, std::string_view destination_name);

// Opens a variant as chunked_copy opens its source, then closes it: a variant that cannot be
// installed ends the run before anything is deleted.
void check_variant_source(std::string_view source_name);

} // namespace pelrin
