// The number text form both programs write and read numbers in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelrin {

// A single as text: seven significant digits, fixed notation below 10000000, exponent
// notation (E+07) otherwise, no zero before the point, no blanks. At most 13 bytes.
std::string format_number(float value);

enum class NumberTarget { integer16, single };

enum class NumberStop {
    none,
    overflow,      // "Overflow"
    type_mismatch, // "Type mismatch"
};

struct ParsedNumber {
    NumberStop stop = NumberStop::none;
    std::int16_t integer = 0; // the value, for NumberTarget::integer16
    float single = 0.0f;      // the value, for NumberTarget::single
    std::size_t end = 0;      // the first byte after the number and its type suffix
};

// Read one number of `text` beginning at `start` into the target type. Nothing outside `text`
// is read; a start at or beyond its end reads 0 and ends there. Any bytes give a value or a stop.
ParsedNumber parse_number(std::string_view text, std::size_t start, NumberTarget target);

} // namespace pelrin
