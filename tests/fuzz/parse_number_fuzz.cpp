// parse_number on arbitrary text, into both targets.
//
// Invariants:
//  - the reading never looks outside the text (the text is an exact-size copy: ASan sees any
//    byte past its end) and its end lies between the start and the text's size;
//  - the answer is a value or one of the two stops, and a single value is finite;
//  - the reading depends only on the bytes from the start up to its end: the same text cut
//    right after the end, or with the bytes before the start taken away, reads the same;
//  - both targets read the same number: the same end and the same type mismatch, an overflow
//    of the single is an overflow of the integer too, and an integer read without a stop lies
//    within one half (and the single's rounding) of the single.
#include "common/numtext.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

using pelrin::NumberStop;
using pelrin::NumberTarget;
using pelrin::parse_number;
using pelrin::ParsedNumber;

bool valid_stop(NumberStop stop) {
    return stop == NumberStop::none || stop == NumberStop::overflow ||
           stop == NumberStop::type_mismatch;
}

bool same_reading(const ParsedNumber& a, const ParsedNumber& b, NumberTarget target,
                  std::size_t shift) {
    if (a.stop != b.stop) return false;
    if (a.stop != NumberStop::none) return true; // what the value holds then is not defined
    if (a.end != b.end + shift) return false;
    if (target == NumberTarget::integer16) return a.integer == b.integer;
    // Compare bit for bit, so that -0 and 0 or two NaNs are not taken as equal.
    return std::memcmp(&a.single, &b.single, sizeof(float)) == 0;
}

void check_one(std::string_view text, std::size_t start, NumberTarget target,
               const ParsedNumber& reading) {
    FUZZ_CHECK(valid_stop(reading.stop));
    if (reading.stop != NumberStop::none) return;
    FUZZ_CHECK(reading.end >= start);
    FUZZ_CHECK(reading.end <= text.size());
    if (target == NumberTarget::single) FUZZ_CHECK(std::isfinite(reading.single));

    // Cut after the end: nothing behind the number decided it.
    const std::size_t cut_length = reading.end;
    auto cut = std::make_unique<char[]>(cut_length + 1);
    std::memcpy(cut.get(), text.data(), cut_length);
    const ParsedNumber from_cut =
        parse_number(std::string_view(cut.get(), cut_length), start, target);
    FUZZ_CHECK(same_reading(reading, from_cut, target, 0));

    // Without the bytes before the start: nothing before it was read either.
    const std::size_t tail_length = text.size() - start;
    auto tail = std::make_unique<char[]>(tail_length + 1);
    std::memcpy(tail.get(), text.data() + start, tail_length);
    const ParsedNumber from_tail =
        parse_number(std::string_view(tail.get(), tail_length), 0, target);
    FUZZ_CHECK(same_reading(reading, from_tail, target, start));
}

void check_targets_agree(const ParsedNumber& integer, const ParsedNumber& single) {
    FUZZ_CHECK((integer.stop == NumberStop::type_mismatch) ==
               (single.stop == NumberStop::type_mismatch));
    if (single.stop == NumberStop::overflow) FUZZ_CHECK(integer.stop == NumberStop::overflow);
    if (integer.stop != NumberStop::none || single.stop != NumberStop::none) return;
    FUZZ_CHECK(integer.end == single.end);
    // The integer is the double rounded to an integer, the single the double rounded to a
    // single: below 32768.5 a single is off by at most 2^-9, so they differ by at most a half
    // and that.
    const double difference =
        std::fabs(static_cast<double>(integer.integer) - static_cast<double>(single.single));
    FUZZ_CHECK(difference <= 0.5 + 1.0 / 512.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input's own buffer is exactly `size` bytes: any read past the text is seen.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t starts[] = {0, size == 0 ? 0 : data[0] % (size + 1)};
    for (std::size_t start : starts) {
        const ParsedNumber integer = parse_number(text, start, NumberTarget::integer16);
        const ParsedNumber single = parse_number(text, start, NumberTarget::single);
        check_one(text, start, NumberTarget::integer16, integer);
        check_one(text, start, NumberTarget::single, single);
        check_targets_agree(integer, single);
    }
    return 0;
}
