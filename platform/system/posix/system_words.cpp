// On POSIX the callers' own words serve: errno has a DOS code or is "refused by the system".
#include "platform/system/system_words.h"

namespace platform {

const std::string& other_answer_words() {
    static const std::string none;
    return none;
}

} // namespace platform
