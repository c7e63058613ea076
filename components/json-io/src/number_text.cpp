/*
 * Writes doubles and floats as text in two steps: the value is split into sign, shortest
 * round-trip digits and decimal point position, then laid out positionally or with an exponent.
 * The public functions differ in when they switch to an exponent, whether a whole number gets
 * ".0", and whether a NaN or infinity becomes "null" or a name.
 */
#include <json_io/number_text.hpp>

#include <charconv>
#include <cmath>
#include <string_view>

namespace json_io {

namespace {

// A finite value as its shortest round-trip digits: value = ±0.digits × 10^point.
struct ShortestDigits {
    bool negative = false;
    std::string digits;  // no leading zeros ("0" for zero)
    // 12.5 has digits "125" and point 2; 0.05 has digits "5" and point -1.
    int point = 0;
};

template <typename Float>
ShortestDigits shortest_digits(Float value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ShortestDigits out;
    if (text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t mark = text.find('e');
    for (char c : text.substr(0, mark)) {
        if (c != '.') out.digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(mark + 1);
    // to_chars writes "1.234e+33", but from_chars accepts no leading plus.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Scientific form has one digit before its point and 0.digits has none, hence the one added:
    // e+33 gives 34, and zero ("0e+00") gives 1.
    out.point = exponent + 1;
    return out;
}

std::string sign(const ShortestDigits& d) {
    return d.negative ? "-" : "";
}

// 1234 with point 6 → "123400", point 2 → "12.34", point -1 → "0.01234".
std::string positional(const ShortestDigits& d, bool whole_with_fraction) {
    const int length = static_cast<int>(d.digits.size());
    std::string out = sign(d);
    if (d.point >= length) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - length), '0');
        if (whole_with_fraction) out += ".0";
    } else if (d.point > 0) {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    }
    return out;
}

// 1234 with point 34 → "1.234e33"; 1 with point -6 → "1e-7".
std::string exponential(const ShortestDigits& d) {
    std::string out = sign(d);
    out += d.digits.front();
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.point - 1);
    return out;
}

// Positional while the point lies in (min_point, max_point], else exponential.
template <typename Float>
std::string json_layout(Float value, int max_point, int min_point) {
    if (!std::isfinite(value)) return "null";
    const ShortestDigits d = shortest_digits(value);
    if (d.point > min_point && d.point <= max_point) return positional(d, true);
    return exponential(d);
}

template <typename Float>
std::string debug_layout(Float value) {
    if (!std::isfinite(value)) return non_finite_text(static_cast<double>(value));
    const Float magnitude = std::fabs(value);
    const ShortestDigits d = shortest_digits(value);
    // Zero needs its own test because it lies below the lower limit. 0.00005 becomes "5e-5" here
    // but "0.00005" in float_text.
    if (magnitude == 0 || (magnitude >= Float(1e-4) && magnitude < Float(1e16))) {
        return positional(d, true);
    }
    return exponential(d);
}

}  // namespace

std::string non_finite_text(double value) {
    // NaN compares false with everything, so without this test it would come out as "inf".
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

std::string float_text(double value) {
    // 1e15 has point 16 and stays positional, 1e16 becomes "1e16"; 1e-5 is "0.00001", 1e-6 is
    // "1e-6".
    return json_layout(value, 16, -5);
}

std::string float_text(float value) {
    // For a float, 1e12 is still positional and 1e13 is not; 1e-6 is "0.000001", 1e-7 is "1e-7".
    return json_layout(value, 13, -6);
}

// Never uses an exponent and adds no ".0": 3.0 becomes "3".
std::string plain_decimal_text(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    return positional(shortest_digits(value), false);
}

std::string debug_float_text(double value) {
    return debug_layout(value);
}

std::string debug_float_text(float value) {
    return debug_layout(value);
}

}  // namespace json_io
