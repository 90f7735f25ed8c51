/*
 * Keeps one generator state for the whole process. Seeding mixes the time of day into it, and each
 * draw steps it and scales the result to a variant number. Seed before drawing, and keep the order
 * of the draws, since each starts from the state the last one left.
 */
#include "pelswap/random_choice.h"

#include <bit>

namespace pelrin {

namespace {

constexpr std::uint32_t state_mask = 0xFFFFFF;
constexpr std::uint32_t multiplier = 0xFD43FD;
constexpr std::uint32_t increment = 0xC39EC3;

std::uint32_t state = initial_random_state;

// Floor division for a negative numerator too.
std::int64_t floor_divide(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}

} // namespace

void seed_random_choice(const platform::TimeOfDay& time) {
    const int hundredths =
        ((time.hours * 60 + time.minutes) * 60 + time.seconds) * 100 + time.hundredths;
    const float seconds = static_cast<float>(static_cast<double>(hundredths) / 100.0);
    const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(seconds));
    const auto word2 = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
    const auto word3 = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
    // At 12:00:00 the double 43200 has the high words 0x40E5 and 0x1800; their XOR, 0x58E5, turns
    // the initial state into 0x58E500, its low byte kept.
    state = ((word2 ^ word3) << 8) | (state & 0xFF);
}

std::uint32_t next_random_state() {
    // The unsigned product may wrap at 32 bits without harm, as the mask keeps just the low 24.
    state = (state * multiplier + increment) & state_mask;
    return state;
}

std::int16_t draw_variant_number(std::int16_t count) {
    const std::int64_t scaled = static_cast<std::int64_t>(next_random_state()) * count;
    // With state 0x800000 a count of 10 gives 5 + 1 = 6, and a count of -3 gives floor(-1.5) + 1 =
    // -1.
    return static_cast<std::int16_t>(floor_divide(scaled, std::int64_t{1} << 24) + 1);
}

DrawRange draw_range(std::int16_t count) {
    if (count >= 1) return {1, count};
    return {count + 1, 1};
}

std::uint32_t random_state() { return state; }

void set_random_state(std::uint32_t new_state) { state = new_state & state_mask; }

} // namespace pelrin
