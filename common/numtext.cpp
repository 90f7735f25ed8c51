#include "common/numtext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// Nothing here goes through printf, strtod or iostreams: both programs must read and write the
// same bytes whatever locale the process runs under. Exact decimal <-> binary conversions use a
// small unsigned big integer of our own.

namespace pelrin {

namespace {

// ---------------------------------------------------------------------------------------------
// Unsigned big integer, base 2^32, least significant limb first, no leading zero limbs.

struct BigInt {
    std::vector<std::uint32_t> limbs;
};

void trim(BigInt& n) {
    while (!n.limbs.empty() && n.limbs.back() == 0) {
        n.limbs.pop_back();
    }
}

BigInt big_from(std::uint64_t value) {
    BigInt n;
    n.limbs = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
    trim(n);
    return n;
}

bool is_zero(const BigInt& n) { return n.limbs.empty(); }

void multiply_small(BigInt& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n.limbs) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        n.limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    trim(n);
}

// Divides in place and answers the remainder.
std::uint32_t divide_small(BigInt& n, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = n.limbs.size(); i-- > 0;) {
        const std::uint64_t part = (remainder << 32) | n.limbs[i];
        n.limbs[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    trim(n);
    return static_cast<std::uint32_t>(remainder);
}

void multiply_power_of_ten(BigInt& n, std::int64_t exponent) {
    for (; exponent >= 9; exponent -= 9) {
        multiply_small(n, 1000000000u);
    }
    for (; exponent > 0; --exponent) {
        multiply_small(n, 10u);
    }
}

void shift_left(BigInt& n, std::size_t bits) {
    if (is_zero(n)) {
        return;
    }
    const std::size_t limbs = bits / 32;
    const unsigned rest = static_cast<unsigned>(bits % 32);
    n.limbs.insert(n.limbs.begin(), limbs, 0u);
    if (rest != 0) {
        std::uint32_t carry = 0;
        for (std::size_t i = limbs; i < n.limbs.size(); ++i) {
            const std::uint32_t limb = n.limbs[i];
            n.limbs[i] = (limb << rest) | carry;
            carry = limb >> (32 - rest);
        }
        if (carry != 0) {
            n.limbs.push_back(carry);
        }
    }
}

void shift_right_one(BigInt& n) {
    std::uint32_t carry = 0;
    for (std::size_t i = n.limbs.size(); i-- > 0;) {
        const std::uint32_t limb = n.limbs[i];
        n.limbs[i] = (limb >> 1) | (carry << 31);
        carry = limb & 1u;
    }
    trim(n);
}

std::size_t bit_length(const BigInt& n) {
    if (is_zero(n)) {
        return 0;
    }
    return 32 * (n.limbs.size() - 1) + static_cast<std::size_t>(std::bit_width(n.limbs.back()));
}

bool bit_at(const BigInt& n, std::size_t index) {
    const std::size_t limb = index / 32;
    return limb < n.limbs.size() && ((n.limbs[limb] >> (index % 32)) & 1u) != 0;
}

int compare(const BigInt& a, const BigInt& b) {
    if (a.limbs.size() != b.limbs.size()) {
        return a.limbs.size() < b.limbs.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) {
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
    }
    return 0;
}

// a -= b, for a >= b.
void subtract(BigInt& a, const BigInt& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.limbs.size(); ++i) {
        const std::uint64_t take = (i < b.limbs.size() ? b.limbs[i] : 0u) + borrow;
        const std::uint64_t limb = a.limbs[i];
        borrow = limb < take ? 1 : 0;
        a.limbs[i] = static_cast<std::uint32_t>(limb + (borrow << 32) - take);
    }
    trim(a);
}

std::string decimal_digits(BigInt n) {
    if (is_zero(n)) {
        return "0";
    }
    std::string reversed;
    while (!is_zero(n)) {
        std::uint32_t chunk = divide_small(n, 1000000000u);
        for (int i = 0; i < 9 && (chunk != 0 || !is_zero(n)); ++i) {
            reversed.push_back(static_cast<char>('0' + chunk % 10));
            chunk /= 10;
        }
    }
    return {reversed.rbegin(), reversed.rend()};
}

// ---------------------------------------------------------------------------------------------
// Writing a single.

// The exact decimal value of a positive finite single: its digits without leading zeros, and
// the power of ten of the first digit.
struct DecimalDigits {
    std::string digits;
    int exponent = 0; // value = d1.d2d3... × 10^exponent
};

DecimalDigits exact_decimal(float magnitude) {
    const auto bits = std::bit_cast<std::uint32_t>(magnitude);
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    // value = significand × 2^binary_exponent
    const std::uint32_t significand = biased == 0 ? fraction : (fraction | 0x800000u);
    const int binary_exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;

    BigInt n = big_from(significand);
    int power_of_ten = 0;
    if (binary_exponent >= 0) {
        shift_left(n, static_cast<std::size_t>(binary_exponent));
    } else {
        // m × 2^-k = m × 5^k × 10^-k
        for (int i = 0; i < -binary_exponent; ++i) {
            multiply_small(n, 5u);
        }
        power_of_ten = binary_exponent;
    }
    DecimalDigits result;
    result.digits = decimal_digits(n);
    result.exponent = static_cast<int>(result.digits.size()) - 1 + power_of_ten;
    return result;
}

// Keep `count` significant digits, half up: a first dropped digit of 5 or more raises the
// last kept one, with carry; a carry out of the first digit moves the number one place up.
void round_half_up(DecimalDigits& number, std::size_t count) {
    std::string& digits = number.digits;
    if (digits.size() <= count) {
        digits.resize(count, '0');
        return;
    }
    const bool up = digits[count] >= '5';
    digits.resize(count);
    if (!up) {
        return;
    }
    for (std::size_t i = count; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.front() = '1';
    ++number.exponent;
}

std::string exponent_text(int exponent) {
    std::string text = exponent < 0 ? "-" : "+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) {
        text.push_back('0');
    }
    text += decimal_digits(big_from(static_cast<std::uint64_t>(magnitude)));
    return text;
}

std::string fixed_notation(const std::string& digits, int places_before_point) {
    const int n = static_cast<int>(digits.size());
    if (places_before_point <= 0) {
        return "." + std::string(static_cast<std::size_t>(-places_before_point), '0') + digits;
    }
    if (places_before_point >= n) {
        return digits + std::string(static_cast<std::size_t>(places_before_point - n), '0');
    }
    const auto split = static_cast<std::size_t>(places_before_point);
    return digits.substr(0, split) + "." + digits.substr(split);
}

std::string exponent_notation(const std::string& digits, int exponent) {
    std::string text(1, digits.front());
    if (digits.size() > 1) {
        text += "." + digits.substr(1);
    }
    return text + "E" + exponent_text(exponent);
}

// ---------------------------------------------------------------------------------------------
// Reading a number: exact decimal -> double.

// The double nearest to (high + f) × 2^binary_exponent, 0 <= f < 1, `sticky` telling f > 0;
// ties to even; nothing when beyond the largest double.
std::optional<double> round_to_double(std::uint64_t high, bool sticky,
                                      std::int64_t binary_exponent) {
    const auto length = static_cast<std::int64_t>(std::bit_width(high));
    const std::int64_t leading = length - 1 + binary_exponent;
    if (leading > 1023) {
        return std::nullopt;
    }
    // Significant bits the result can hold at this magnitude (fewer for subnormals).
    const std::int64_t keep = leading >= -1022 ? 53 : leading + 1075;
    const std::int64_t drop = length - keep;
    if (drop > 64) {
        return 0.0; // below half the smallest subnormal
    }
    std::uint64_t kept = high;
    if (drop > 0) {
        const std::uint64_t rest = drop == 64 ? high : high & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        kept = drop == 64 ? 0 : high >> drop;
        if (rest > half || (rest == half && (sticky || (kept & 1u) != 0))) {
            ++kept;
        }
    }
    const std::int64_t scale = binary_exponent + std::max<std::int64_t>(drop, 0);
    const double value = std::ldexp(static_cast<double>(kept), static_cast<int>(scale));
    if (std::isinf(value)) {
        return std::nullopt;
    }
    return value;
}

std::int64_t decimal_length(std::uint64_t value) {
    std::int64_t length = 1;
    for (; value >= 10; value /= 10) {
        ++length;
    }
    return length;
}

// The double nearest to mantissa × 10^exponent; nothing when beyond the largest double.
std::optional<double> decimal_to_double(std::uint64_t mantissa, std::int64_t exponent) {
    if (mantissa == 0) {
        return 0.0;
    }
    const std::int64_t length = decimal_length(mantissa);
    if (exponent + length - 1 > 308) {
        return std::nullopt; // at least 1E309
    }
    if (exponent + length <= -324) {
        return 0.0; // below 1E-324, less than half the smallest subnormal
    }
    if (exponent >= 0) {
        BigInt n = big_from(mantissa);
        multiply_power_of_ten(n, exponent);
        const std::size_t bits = bit_length(n);
        const std::size_t shift = bits > 64 ? bits - 64 : 0;
        std::uint64_t high = 0;
        for (std::size_t i = bits; i-- > shift;) {
            high = (high << 1) | (bit_at(n, i) ? 1u : 0u);
        }
        bool sticky = false;
        for (std::size_t i = 0; i < shift && !sticky; ++i) {
            sticky = bit_at(n, i);
        }
        return round_to_double(high, sticky, static_cast<std::int64_t>(shift));
    }
    // mantissa / 10^-exponent, as a 63- or 64-bit quotient of (mantissa << s) and a remainder.
    BigInt divisor = big_from(1);
    multiply_power_of_ten(divisor, -exponent);
    BigInt dividend = big_from(mantissa);
    const std::size_t s =
        bit_length(divisor) + 63 - static_cast<std::size_t>(std::bit_width(mantissa));
    shift_left(dividend, s);
    shift_left(divisor, 63);
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        if (compare(dividend, divisor) >= 0) {
            subtract(dividend, divisor);
            quotient |= std::uint64_t{1} << bit;
        }
        shift_right_one(divisor);
    }
    return round_to_double(quotient, !is_zero(dividend), -static_cast<std::int64_t>(s));
}

// ---------------------------------------------------------------------------------------------
// Reading a number: the text.

bool passed_over(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

constexpr int max_mantissa_digits = 18;
constexpr std::int32_t max_exponent_digits_value = 32767;
constexpr std::uint64_t max_radix_value = 2147483647;

// What a number text holds, before its type suffix and its conversion.
struct Scanned {
    bool radix = false;
    bool integer = false;             // sign and digits only, or a radix form
    bool overflow = false;            // beyond the double range, or a radix value of 2^31 or more
    double value = 0.0;               // decimal form
    std::uint64_t unsigned_value = 0; // radix form, before the two's-complement reading
    std::size_t end = 0;              // where the suffix is looked for
};

struct DecimalScan {
    bool negative = false;
    bool has_sign = false;
    bool has_point = false;
    bool has_exponent = false;
    std::uint64_t mantissa = 0;
    int significant = 0;
    std::int64_t point_shift = 0; // power of ten the mantissa digits stand at
    bool exponent_negative = false;
    bool has_exponent_sign = false;
    bool has_exponent_digit = false;
    std::int32_t exponent = 0;
    bool has_digit = false;
};

void take_mantissa_digit(DecimalScan& scan, int digit) {
    scan.has_digit = true;
    if (digit == 0 && scan.significant == 0) {
        if (scan.has_point) {
            --scan.point_shift;
        }
    } else if (scan.significant < max_mantissa_digits) {
        scan.mantissa = scan.mantissa * 10 + static_cast<std::uint64_t>(digit);
        ++scan.significant;
        if (scan.has_point) {
            --scan.point_shift;
        }
    } else if (!scan.has_point) {
        ++scan.point_shift;
    }
}

// Takes byte c into the number if it can continue it.
bool continue_decimal(DecimalScan& scan, char c) {
    if (!scan.has_exponent) {
        if (is_sign(c) && !scan.has_sign && !scan.has_digit && !scan.has_point) {
            scan.negative = c == '-';
            scan.has_sign = true;
            return true;
        }
        if (is_digit(c)) {
            take_mantissa_digit(scan, c - '0');
            return true;
        }
        if (c == '.' && !scan.has_point) {
            scan.has_point = true;
            return true;
        }
        if (is_exponent_letter(c)) {
            scan.has_exponent = true;
            return true;
        }
        return false;
    }
    if (is_sign(c) && !scan.has_exponent_sign && !scan.has_exponent_digit) {
        scan.exponent_negative = c == '-';
        scan.has_exponent_sign = true;
        return true;
    }
    if (is_digit(c)) {
        scan.has_exponent_digit = true;
        scan.exponent = std::min(scan.exponent * 10 + (c - '0'), max_exponent_digits_value);
        return true;
    }
    return false;
}

Scanned scan_decimal(std::string_view text, std::size_t pos) {
    DecimalScan scan;
    for (;;) {
        while (pos < text.size() && passed_over(text[pos])) {
            ++pos;
        }
        if (pos == text.size() || !continue_decimal(scan, text[pos])) {
            break;
        }
        ++pos;
    }
    Scanned result;
    result.end = pos;
    result.integer = !scan.has_point && !scan.has_exponent;
    const std::int64_t exponent =
        scan.point_shift + (scan.exponent_negative ? -scan.exponent : scan.exponent);
    const std::optional<double> magnitude = decimal_to_double(scan.mantissa, exponent);
    if (!magnitude) {
        result.overflow = true;
    } else {
        // 0.0 for a negative zero: no sign is put on it.
        result.value = scan.negative && *magnitude != 0.0 ? -*magnitude : *magnitude;
    }
    return result;
}

int radix_digit(char c, unsigned base) {
    int digit = -1;
    if (is_digit(c)) {
        digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
    }
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// pos is at the "&".
Scanned scan_radix(std::string_view text, std::size_t pos) {
    ++pos;
    unsigned base = 8;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
        base = 16;
        ++pos;
    } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
        ++pos;
    }
    Scanned result;
    result.radix = true;
    result.integer = true;
    for (; pos < text.size(); ++pos) {
        const int digit = radix_digit(text[pos], base);
        if (digit < 0) {
            break;
        }
        if (!result.overflow) {
            result.unsigned_value = result.unsigned_value * base + static_cast<unsigned>(digit);
            result.overflow = result.unsigned_value > max_radix_value;
        }
    }
    result.end = pos;
    return result;
}

// A radix value below 65536 is a 16-bit two's-complement integer.
double radix_value(const Scanned& scanned, bool keep_unsigned) {
    const std::uint64_t value = scanned.unsigned_value;
    if (value < 0x10000 && !keep_unsigned) {
        return value >= 0x8000 ? static_cast<double>(value) - 65536.0 : static_cast<double>(value);
    }
    return static_cast<double>(value);
}

bool fits(double value, double low, double high) { return value >= low && value <= high; }

// The nearest 16-bit integer, a half going to the even neighbour; nothing when out of range.
std::optional<std::int16_t> round_to_integer16(double value) {
    if (!fits(value, -32769.0, 32768.0)) {
        return std::nullopt;
    }
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
        rounded += 1.0;
    }
    if (!fits(rounded, -32768.0, 32767.0)) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(rounded);
}

ParsedNumber stopped(NumberStop stop, std::size_t end) {
    ParsedNumber result;
    result.stop = stop;
    result.end = end;
    return result;
}

} // namespace

std::string format_number(float value) {
    if (value == 0.0f) {
        return "0";
    }
    DecimalDigits number = exact_decimal(std::fabs(value));
    round_half_up(number, 16);
    round_half_up(number, 7);
    std::string& digits = number.digits;
    digits.erase(digits.find_last_not_of('0') + 1);

    const int n = static_cast<int>(digits.size());
    const int e = number.exponent - (n - 1); // magnitude = digits × 10^e
    const bool fixed = e >= -7 && e <= 7 && n + e <= 7;
    const std::string text =
        fixed ? fixed_notation(digits, n + e) : exponent_notation(digits, number.exponent);
    return value < 0.0f ? "-" + text : text;
}

ParsedNumber parse_number(std::string_view text, std::size_t start, NumberTarget target) {
    if (start > text.size()) {
        return stopped(NumberStop::none, start);
    }
    std::size_t pos = start;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) {
        ++pos;
    }
    const Scanned scanned =
        pos < text.size() && text[pos] == '&' ? scan_radix(text, pos) : scan_decimal(text, pos);
    if (scanned.overflow) {
        return stopped(NumberStop::overflow, scanned.end);
    }

    // The type suffix.
    std::size_t end = scanned.end;
    const char suffix = end < text.size() ? text[end] : '\0';
    const bool keep_unsigned = scanned.radix && suffix == '&';
    const double value = scanned.radix ? radix_value(scanned, keep_unsigned) : scanned.value;
    if (suffix == '!' || suffix == '#' || suffix == '%' || suffix == '&') {
        ++end;
    }
    if ((suffix == '%' && !(scanned.integer && fits(value, -32768.0, 32767.0))) ||
        (suffix == '&' && !(scanned.integer && fits(value, -2147483648.0, 2147483647.0)))) {
        return stopped(NumberStop::type_mismatch, end);
    }

    ParsedNumber result;
    result.end = end;
    if (target == NumberTarget::integer16) {
        const std::optional<std::int16_t> integer = round_to_integer16(value);
        if (!integer) {
            return stopped(NumberStop::overflow, end);
        }
        result.integer = *integer;
        return result;
    }
    const float single = static_cast<float>(value);
    if (std::isinf(single)) {
        return stopped(NumberStop::overflow, end);
    }
    result.single = single == 0.0f ? 0.0f : single;
    return result;
}

} // namespace pelrin
