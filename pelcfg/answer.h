// Reading a typed answer as one item: a text or a number.
#pragma once

#include "common/numtext.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelrin {

// The answer's value by the text rules; nothing when it cannot be read (a comma after an
// unquoted text, anything but blanks after a closing quote).
std::optional<std::string> read_text_answer(std::string_view answer);

struct NumberAnswer {
    bool readable = false;
    NumberStop stop = NumberStop::none; // "Overflow" or "Type mismatch": unreadable as well
    float value = 0.0f;
};

// The answer's value by the number rules: parse_number into a single, only blanks after it;
// an empty or all-blank answer is 0.
NumberAnswer read_number_answer(std::string_view answer);

} // namespace pelrin
