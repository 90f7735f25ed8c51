// The switcher's pseudo-random generator: a 24-bit linear congruential state, seeded once
// from the time of day.
#pragma once

#include "platform/process/clock.h"

#include <cstdint>

namespace pelrin {

// Bits 8-23 of the state become the XOR of the two high 16-bit words of the time of day
// (seconds since midnight with two decimals, as a single, taken as a double).
void seed_random_choice(const platform::TimeOfDay& time);

// The next fraction r in [0, 1), as state / 2^24.
std::uint32_t next_random_state();

// floor(r * count) + 1 with the next fraction r, formed without rounding.
std::int16_t draw_variant_number(std::int16_t count);

// The first and last variant number draw_variant_number can give for a count: 1 to the count,
// variant 1 for a count of 0 or 1, and for a negative count the numbers from count + 1 up to 1.
// pelswap --check looks at every variant in it.
struct DrawRange {
    int lowest = 1;
    int highest = 1;
};
DrawRange draw_range(std::int16_t count);

// The state at program start.
constexpr std::uint32_t initial_random_state = 0x050000;

// The generator's state, for tests.
std::uint32_t random_state();
void set_random_state(std::uint32_t state);

} // namespace pelrin
