// The system's own words for a refusal that DOS has no code for.
#pragma once

#include <string>

namespace platform {

// Why the last service that answered `other` for a system error was refused (a start that
// failed, an error of the disk's own), in the system's words; empty when there are none, and
// the caller's own words serve.
const std::string& other_answer_words();

} // namespace platform
