// Whether two files hold the same bytes: the back-up check's question of this run's copy, and
// the check's of which variant a live file or back-up is.
#pragma once

#include "platform/files/file.h"

#include <string>

namespace pelrin {

struct Comparison {
    bool same = false;
    platform::Refusal refusal; // why a file could not be opened or read, with its words
    std::string name;          // that file
};

// The two files' bytes side by side, chunk by chunk: the same to the end of both.
Comparison compare_files(const std::string& first, const std::string& second);

} // namespace pelrin
