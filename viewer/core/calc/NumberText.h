// How the calculator and the paste read a number from text: the leading
// decimal number as the C library's strtod reads it in the "C" locale
// (blanks before it, a sign, digits with one ".", an exponent), whatever the
// process locale; hexadecimal, "inf" and "nan" are no numbers here. A text
// that does not start with a number reads as 0.
#pragma once

#include <string_view>

// The value and how many characters it took (0 when the text holds no number).
double LeadingNumber(std::string_view text, std::size_t* used = nullptr);
