// Words that the trust services share for their refusals.
#pragma once

#include <string>

namespace platform {

// The current directory's path, "." when it has none.
std::string current_directory_path();

// `what` followed by the system's reason for the last failure, in parentheses.
std::string because(const std::string& what);

} // namespace platform
