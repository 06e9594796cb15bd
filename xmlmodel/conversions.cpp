/*
 * Turns attribute or element text into an ExtractionResult according to a conversion name. "int"
 * and "hex" go to to_integer, and "float" goes to to_real. Both trim white space and strip one
 * sign first, then check every character themselves. Only then does std::from_chars parse, and a
 * partial parse or an out-of-range value gives nothing.
 */
#include "xmlmodel/conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "xmlmodel/text.h"

namespace quillmap {

namespace {

// Only the ASCII digits 0 to 9 count.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Splits off an optional sign; returns whether the number is negative.
bool take_sign(std::string_view& text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

// Example: "-0x1F" in base 16 loses its sign and then "0x", which leaves "-1F" to parse as -31.
// "0x" alone is empty after the prefix and fails. In base 10 the prefix is not stripped, so its
// 'x' fails the digit check.
std::optional<ExtractionResult> to_integer(std::string_view text, int base) {
    text = trim_space(text);
    const bool negative = take_sign(text);
    if (base == 16 && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Parse with the sign in front so that the most negative value fits.
    std::string digits = negative ? "-" : "";
    // A second sign, as in "--5", or a sign after "0x" fails here, since only digits are accepted.
    for (char c : text) {
        const bool valid = base == 10 ? is_digit(c) : std::isxdigit(static_cast<unsigned char>(c));
        if (!valid) {
            return std::nullopt;
        }
        digits += c;
    }
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // An overflow such as "9223372036854775808" sets result_out_of_range and gives nothing.
    // "-9223372036854775808" fits because the sign is parsed with the digits.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return ExtractionResult(value);
}

// The checks before from_chars reject what it would otherwise accept, such as "inf" and "nan".
// ".5" passes with one mantissa digit, while "." has none, and "1e" and "1e+" have no exponent
// digits.
std::optional<ExtractionResult> to_real(std::string_view text) {
    text = trim_space(text);
    const bool negative = take_sign(text);
    // digits [. digits] or . digits, then an optional exponent: no inf, nan or hex forms.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i, ++mantissa_digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i, ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        if (i == exponent_start) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1e400" fails here as out of range; the sign was stripped, so it is applied afterwards.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // "-0" gives negative zero.
    return ExtractionResult(negative ? -value : value);
}

}  // namespace

bool is_conversion_name(std::string_view name) {
    return name == "bool" || name == "float" || name == "hex" || name == "int";
}

std::optional<ExtractionResult> convert(std::string_view name, std::string_view text) {
    if (name == "int") {
        return to_integer(text, 10);
    }
    if (name == "hex") {
        return to_integer(text, 16);
    }
    if (name == "float") {
        return to_real(text);
    }
    if (name == "bool") {
        // Any text, the empty one included, converts to true.
        return ExtractionResult(true);
    }
    return std::nullopt;
}

}  // namespace quillmap
