// Words that the trust services share for their refusals.
#pragma once

#include <string>

#include "platform/trust/trust.h"

namespace platform {

// `what` followed by the system's reason for the last failure, in parentheses.
std::string because(const std::string& what);

// A user by name, "uid 1000" when the name is unknown (directory_owner.cpp: the name service).
std::string user_name(unsigned user);

} // namespace platform
