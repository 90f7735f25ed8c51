#include "common/numtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

// Nothing here goes through printf, strtod or iostreams: both programs must read and write the
// same bytes whatever locale the process runs under. <charconv> is exact and locale-free: it
// gives the exact decimal expansion of a single and the correctly rounded double of a decimal
// text, and the rounding rules of the number text form are applied to its digits here.

namespace pelrin {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing a single.

// The exact decimal value of a positive finite single: its digits without leading or trailing
// zeros, and the power of ten of the first digit.
struct DecimalDigits {
    std::string digits;
    int exponent = 0; // value = d1.d2d3... × 10^exponent
};

// A single's exact expansion has at most 112 significant digits (the subnormals'), so this
// precision makes to_chars print it whole, with nothing rounded.
constexpr int exact_single_precision = 120;

DecimalDigits exact_decimal(float magnitude) {
    std::array<char, exact_single_precision + 16> buffer{};
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(magnitude),
                      std::chars_format::scientific, exact_single_precision);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(written.ptr - buffer.data()));
    // d.ddd...de[+-]XX
    const std::size_t mark = text.find('e');
    DecimalDigits result;
    result.digits.push_back(text.front());
    result.digits.append(text.substr(2, mark - 2));
    result.digits.erase(result.digits.find_last_not_of('0') + 1);
    const std::string_view exponent = text.substr(mark + 1);
    const std::string_view exponent_digits = exponent.substr(1);
    std::from_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(),
                    result.exponent);
    if (exponent.front() == '-') result.exponent = -result.exponent;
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
    if (!up) return;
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
    if (magnitude < 10) text.push_back('0');
    return text + std::to_string(magnitude);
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
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "E" + exponent_text(exponent);
}

// ---------------------------------------------------------------------------------------------
// Reading a number: decimal -> double.

std::int64_t decimal_length(std::uint64_t value) {
    std::int64_t length = 1;
    for (; value >= 10; value /= 10) ++length;
    return length;
}

// The double nearest to mantissa × 10^exponent, ties to even; nothing when beyond the largest
// double. Magnitudes are settled first, so from_chars only sees exponents it can hold.
std::optional<double> decimal_to_double(std::uint64_t mantissa, std::int64_t exponent) {
    if (mantissa == 0) return 0.0;
    const std::int64_t length = decimal_length(mantissa);
    if (exponent + length - 1 > 308) return std::nullopt; // at least 1E309
    if (exponent + length <= -324)
        return 0.0; // below 1E-324, less than half the smallest subnormal
    const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(),
                                                        value, std::chars_format::scientific);
    if (read.ec == std::errc::result_out_of_range) {
        // Past the largest double, or below half the smallest subnormal.
        if (exponent + length - 1 > 0) return std::nullopt;
        return 0.0;
    }
    return value;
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
