/*
 * Reads a decimal number from the start of a text, independent of the process locale.
 * LeadingNumber finds the extent of the number by hand, lets std::from_chars convert just that
 * stretch and puts the sign back. A result of 0 can mean a zero or no number; the count in used
 * tells them apart.
 */
#include "calc/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// For "  -12.5e1x" the result is -125 and used is 9: blanks and sign count, the "x" does not.
double LeadingNumber(std::string_view text, std::size_t* used) {
    if (used) *used = 0;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t body = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    // A sign or a "." alone is no number; "5." and ".5" are.
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // The exponent counts once it has a digit: "2e+" reads as 2 with one character used.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // from_chars takes no leading '+', so it gets the number without its sign.
    double value = 0;
    const auto r = std::from_chars(text.data() + body, text.data() + i, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the range of double: strtod's infinity, or 0 below it.
        const std::size_t e = text.find_first_of("eE", body);
        const bool tiny = e < i && e + 1 < i && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    if (used) *used = i;
    return negative ? -value : value;
}
