// Text conversions at the boundaries. Narrow text is UTF-8; UTF-16 (char16_t)
// is what files, wires and shared records hold; wchar_t (UTF-32 here) is what
// wide interfaces take; CP1251 is the code page of older stored texts. Invalid
// input never fails a conversion: it becomes U+FFFD.
//
// Case mapping uses one fixed table, never the C locale, so keys compare alike
// on every machine: a character maps when its Unicode 14 case mapping is one
// character (one UTF-16 unit for the 16-bit form); a character whose mapping
// is several characters ("ß", "ᾀ") keeps its case. tools/gen_case_table.py
// makes the table; the dictionary builder applies the same rule.
#pragma once

#include <string>
#include <string_view>

namespace varnik::os {

std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
std::wstring utf8ToWide(std::string_view s);
std::string wideToUtf8(std::wstring_view s);
std::u16string wideToUtf16(std::wstring_view s);
std::wstring utf16ToWide(std::u16string_view s);
std::string cp1251ToUtf8(std::string_view s);
std::string utf8ToCp1251(std::string_view s); // unmappable characters become '?'

// Length of a zero-terminated UTF-16 text (char_traits works too; this accepts nullptr as 0).
std::size_t u16len(const char16_t* s);

char32_t toUpperSimple(char32_t c);
char32_t toLowerSimple(char32_t c);
char16_t toUpperSimple16(char16_t c); // identity for surrogates
std::u16string toUpper(std::u16string_view s);
std::string toUpperUtf8(std::string_view s);
std::string toLowerUtf8(std::string_view s);
// Compare without case, by the fixed table.
bool equalsNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

} // namespace varnik::os
