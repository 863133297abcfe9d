/*
 * Turns A1-style names into zero-based areas and back. parseArea splits a name at its first colon
 * and has parseCell read each half, then orders the corners into an Area. areaName goes the other
 * way through columnLetters, without dollar signs. Names count from 1 and Area from 0, so both
 * directions shift by one.
 */
#include "cell_names.h"

#include <algorithm>

namespace varnik::sim::excel {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One corner: [$]letters[$]digits, the whole of `text`.
NameProblem parseCell(std::string_view text, uint32_t& row, uint32_t& column) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t lettersAt = i;
    while (i < text.size() && isLetter(text[i]))
        ++i;
    const std::size_t letters = i - lettersAt;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t digitsAt = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const std::size_t digits = i - digitsAt;
    // The digits == 0 test must precede text[digitsAt], which could otherwise read past the end.
    // Refusing a leading zero keeps r at least 1, so r - 1 cannot wrap.
    if (letters == 0 || digits == 0 || i != text.size() || text[digitsAt] == '0')
        return NameProblem::Malformed;
    // Longer than the widest column or the longest row number: past the sheet.
    if (letters > 3 || digits > 7) return NameProblem::BeyondSheet;
    uint32_t c = 0;
    // Base 26 with digits 1 to 26; | 0x20 folds case. "XFD" gives 24, then 630, then 16384.
    for (std::size_t k = lettersAt; k < lettersAt + letters; ++k)
        c = c * 26 + static_cast<uint32_t>((text[k] | 0x20) - 'a' + 1);
    uint32_t r = 0;
    for (std::size_t k = digitsAt; k < text.size(); ++k)
        r = r * 10 + static_cast<uint32_t>(text[k] - '0');
    if (c > kSheetColumns || r > kSheetRows) return NameProblem::BeyondSheet;
    row = r - 1;
    column = c - 1;
    return NameProblem::None;
}

} // namespace

NameProblem parseArea(std::string_view name, Area& out) {
    const std::size_t colon = name.find(':');
    const std::string_view first = name.substr(0, colon);
    // Without a colon both corners are the same cell. "A1:" leaves an empty half, which is
    // malformed.
    const std::string_view second = colon == std::string_view::npos ? first : name.substr(colon + 1);
    uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    const NameProblem a = parseCell(first, r1, c1);
    const NameProblem b = parseCell(second, r2, c2);
    // A malformed half makes the whole name malformed, whatever the other says.
    if (a == NameProblem::Malformed || b == NameProblem::Malformed) return NameProblem::Malformed;
    if (a != NameProblem::None || b != NameProblem::None) return NameProblem::BeyondSheet;
    // Each axis is sorted separately, so "C1:A3" also becomes A1:C3.
    out = Area{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    return NameProblem::None;
}

std::string columnLetters(uint32_t column) {
    std::string s;
    // There is no zero digit, hence n - 1: column 26 starts at n = 27, gives 'A', then n = 1 gives
    // "AA".
    for (uint32_t n = column + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

std::string areaName(const Area& area) {
    std::string s = columnLetters(area.firstColumn) + std::to_string(area.firstRow + 1);
    if (area.cellCount() > 1) s += ":" + columnLetters(area.lastColumn) + std::to_string(area.lastRow + 1);
    return s;
}

} // namespace varnik::sim::excel
