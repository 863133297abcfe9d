// The number scanner of the suite's text tables: one cell of a graph data
// file (or of any tab-separated table the suite reads) to a 32-bit float,
// and the date-time cell "yyyy/MM/dd HH:mm:ss[,fff]" to its fields.
//
// The scanner takes "." and "," alike as the decimal point and an exponent
// "e" or "E" with an optional sign. A cell ends at a tab, CR, LF or the end
// of the bytes. What it does with a byte outside the number syntax is the
// caller's choice (Trailing): refuse the cell (the graph's reader: such a
// cell keeps its NaN), skip the byte ("5 V" reads 5), or stop there and keep
// the number read so far, as strtod takes the prefix of a text (the results
// viewer's readers; a leading "+" or "." is then accepted as well, and
// scanNumberPrefix values the accepted bytes as strtod does).
//
// Digits are accumulated in 64-bit integers, eight at a time where the bytes
// allow, so a long table scans at memory speed; the float is built from the
// integer part, the fraction over its power of ten and an exponent applied
// by repeated float multiplication. An integer part that does not fit 64 bits
// (numpy's "%f" of 1e20, 2^64) is read instead as the double its digits spell,
// as strtod reads it, then rounded to float. Hostile input is bounded: the
// parts saturate, an exponent stops mattering once the float is infinite or 0.
// Nothing here allocates on the common path or throws except std::bad_alloc
// from the rare over-long cell of the overflow path.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace graphexport {

// What a byte outside the number syntax does to the cell.
enum class Trailing {
    Refuse, // the cell is not valid
    Skip,   // the byte is passed over, the scan goes on
    Stop,   // the number ends before it (strtod's prefix)
};

namespace cells {

constexpr int64_t kIntegerLimit = std::numeric_limits<int64_t>::max();
// Fraction digits are taken while the divisor stays within 64 bits; later
// digits lie far below a float's precision.
constexpr int64_t kDivisorLimit = 1000000000000000000LL;
constexpr int32_t kExponentLimit = 1000000;

// float(10^k) for every divisor a fraction can reach.
constexpr float kPowersOfTen[19] = {1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f,  1e8f, 1e9f,
                                    1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f};

constexpr int64_t kIntegerPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

inline bool isDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

// How many of the eight bytes at p are digits before the first other byte.
// (The add may carry out of a byte of 0xFA or above, but such a byte is
// itself no digit, so the first non-digit is found exactly.)
inline int digitRun(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr uint64_t kThrees = 0x3030303030303030ULL;
    const uint64_t other =
        ((w & kHighNibbles) ^ kThrees) | (((w + 0x0606060606060606ULL) & kHighNibbles) ^ kThrees);
    return other == 0 ? 8 : __builtin_ctzll(other) / 8;
}

// The value of the n (0..8) digits at p, which has eight readable bytes.
inline uint64_t digitsValue(const uint8_t* p, int n) {
    if (n == 0) return 0;
    uint64_t w;
    std::memcpy(&w, p, 8);
    // The digits to the top bytes, zeros (leading digits of value 0) below them.
    w = (w - 0x3030303030303030ULL) << (8 * (8 - n));
    w = ((w & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
    w = ((w & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    return ((w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// One integer digit more, saturating; overflow notes that it saturated.
inline int64_t addDigit(int64_t v, uint8_t b, bool& overflow) {
    if (v > (kIntegerLimit - 9) / 10) {
        overflow = true;
        return kIntegerLimit;
    }
    return v * 10 + (b - '0');
}

// The date-time separators: byte position in the cell and the byte it must hold.
constexpr struct {
    std::size_t position;
    uint8_t separator;
} kDateSeparators[] = {{4, '/'}, {7, '/'}, {10, ' '}, {13, ':'}, {16, ':'}};

inline bool endsCell(uint8_t b) {
    return b == '\t' || b == '\r' || b == '\n';
}

// The bytes from p up to the cell's tab or line end (or the end of the
// content); p is left at that byte.
inline const uint8_t* skipCell(const uint8_t* p, const uint8_t* end) {
    while (p < end && !endsCell(*p))
        ++p;
    return p;
}

inline bool inNumberSyntax(uint8_t b) {
    return isDigit(b) || b == '.' || b == ',' || b == 'e' || b == 'E' || b == '+' || b == '-';
}

// The double that the number bytes of [begin, end) spell, as strtod reads
// them ("," as the point; bytes outside the number syntax left out, as the
// scan passed over them; a leading "+" dropped).
[[gnu::noinline]] inline double spelledValue(const uint8_t* begin, const uint8_t* end,
                                             bool exponentNegative) {
    char small[64];
    std::string large;
    char* text = small;
    if (end - begin > static_cast<std::ptrdiff_t>(sizeof small)) {
        large.resize(static_cast<std::size_t>(end - begin));
        text = large.data();
    }
    std::size_t n = 0;
    for (const uint8_t* q = begin; q < end; ++q) {
        if (!inNumberSyntax(*q) || (*q == '+' && n == 0)) continue;
        text[n++] = *q == ',' ? '.' : static_cast<char>(*q);
    }
    double v = 0.0;
    const auto [stop, ec] = std::from_chars(text, text + n, v);
    (void)stop;
    if (ec == std::errc::result_out_of_range) {
        v = exponentNegative ? 0.0 : std::numeric_limits<double>::infinity();
        if (n > 0 && text[0] == '-') v = -v;
    }
    return v;
}

} // namespace cells

// One cell's parts as the scanner found them. Everything stays in locals
// while scanning, so a long table's loop keeps its registers.
struct Cell {
    bool valid = true;
    bool negative = false;
    bool hasExponent = false;
    bool exponentNegative = false;
    bool spelled = false; // the integer part overflowed: spelledValue holds the number
    int64_t integer = 0;
    int64_t fraction = 0;
    int64_t divisor = 1;
    int32_t fractionDigits = 0; // divisor is 10 to this power
    int32_t exponent = 0;
    double spelledValue = 0.0;
    int64_t fields[5] = {}; // year, month, day, hour, minute of a date-time cell

    float value() const {
        if (spelled) return static_cast<float>(spelledValue);
        // float(10^k) from the table is the float of the 64-bit divisor.
        float v = static_cast<float>(integer);
        if (fraction != 0) v += static_cast<float>(fraction) / cells::kPowersOfTen[fractionDigits];
        v = std::copysign(v, negative ? -1.0f : 1.0f);
        if (hasExponent) {
            const float step = exponentNegative ? 0.1f : 10.0f;
            // 0 and infinity are fixed points of the loop, so it may stop there.
            for (int32_t i = 0; i < exponent && v != 0.0f && !std::isinf(v); ++i)
                v *= step;
        }
        return v;
    }
};

namespace cells {

enum class Part { Integer, Fraction, Exponent };

// The number's parts while a cell is scanned. The scan keeps them in a local
// that its inlined steps share (never in the Cell), so they stay in registers.
struct Parts {
    Part part = Part::Integer;
    bool afterMark = false; // the byte before was the exponent's "e"
    int64_t integer = 0, fraction = 0, divisor = 1;
    int32_t exponent = 0, fractionDigits = 0;
};

// One fraction digit more, taken while the divisor stays within 64 bits.
[[gnu::always_inline]] inline void addFractionDigit(Parts& n, uint8_t b) {
    if (n.divisor < kDivisorLimit) {
        n.fraction = n.fraction * 10 + (b - '0');
        n.divisor *= 10;
        ++n.fractionDigits;
    }
}

// The common cell, digits with one fraction: eight bytes at a time where the
// content allows, then tight loops; any other byte continues in the general
// loop of the scan. Eighteen digits cannot overflow, so only later ones need
// the saturating step.
[[gnu::always_inline]] inline const uint8_t* scanPlainNumber(const uint8_t* p, const uint8_t* end, Parts& n,
                                                             bool& overflow) {
    int digits = 0;
    if (end - p >= 8) {
        const int run = digitRun(p);
        n.integer = static_cast<int64_t>(digitsValue(p, run));
        p += run;
        digits = run;
    }
    for (; digits < 18 && p < end && isDigit(*p); ++digits)
        n.integer = n.integer * 10 + (*p++ - '0');
    while (p < end && isDigit(*p))
        n.integer = addDigit(n.integer, *p++, overflow);
    if (p < end && (*p == '.' || *p == ',')) {
        n.part = Part::Fraction;
        ++p;
        if (end - p >= 8) {
            const int run = digitRun(p);
            n.fraction = static_cast<int64_t>(digitsValue(p, run));
            n.divisor = kIntegerPowersOfTen[run];
            n.fractionDigits = run;
            p += run;
        }
        for (; p < end && isDigit(*p); ++p)
            addFractionDigit(n, *p);
    }
    return p;
}

// What a byte of a date-time cell is at its position.
enum class DateByte { Other, Separator, WrongSeparator };

// A separator of the date-time layout ends a field: the value read so far
// goes to fields[] and the next field starts from 0.
[[gnu::always_inline]] inline DateByte dateByte(uint8_t b, std::size_t at, Parts& n, int64_t (&fields)[5]) {
    DateByte kind = DateByte::Other;
    for (std::size_t k = 0; k < std::size(kDateSeparators); ++k) {
        if (kDateSeparators[k].position != at) continue;
        if (b != kDateSeparators[k].separator) return DateByte::WrongSeparator;
        fields[k] = n.integer;
        n.integer = 0;
        kind = DateByte::Separator;
    }
    return kind;
}

// One byte into the parts; false when the number's syntax has no place for
// it there (a second point or exponent, a sign not after the "e", another
// byte unless Trailing::Skip passes over it). mark: the byte before was the "e".
[[gnu::always_inline]] inline bool takeNumberByte(uint8_t b, bool mark, Trailing trailing, Parts& n,
                                                  bool& overflow, Cell& cell) {
    if (isDigit(b)) {
        if (n.part == Part::Integer)
            n.integer = addDigit(n.integer, b, overflow);
        else if (n.part == Part::Fraction)
            addFractionDigit(n, b);
        else
            n.exponent = n.exponent >= kExponentLimit ? kExponentLimit : n.exponent * 10 + (b - '0');
    } else if (b == '.' || b == ',') {
        if (n.part != Part::Integer) return false;
        n.part = Part::Fraction;
    } else if (b == 'e' || b == 'E') {
        if (cell.hasExponent) return false;
        cell.hasExponent = true;
        n.part = Part::Exponent;
        n.afterMark = true;
    } else if (b == '+' || b == '-') {
        if (!mark) return false;
        cell.exponentNegative = b == '-';
    } else if (trailing != Trailing::Skip) {
        return false;
    }
    return true;
}

} // namespace cells

// Scans the cell at p (up to its tab, line end or end); returns where the
// scan stopped: the cell's end byte, or with Trailing::Stop the first byte
// outside the number. Date true reads the date-time layout, whose seconds
// are then integer and fraction and whose other fields land in fields[].
template <bool Date>
[[gnu::always_inline]] inline const uint8_t* scanCell(const uint8_t* p, const uint8_t* end, Trailing trailing,
                                                      Cell& cell) {
    using namespace cells;
    const uint8_t* const begin = p;
    const bool stop = trailing == Trailing::Stop;
    // Stop cuts the cell short where a refusing scan would drop it.
    const auto bad = [&](const uint8_t* at) { return stop ? at : (cell.valid = false, skipCell(at, end)); };
    // The first byte: a digit, or "-" and then a digit (or nothing).
    // Without branches: the sign of a table's values is as random as they are.
    cell.negative = p < end && *p == '-';
    p += cell.negative;
    if (stop && !cell.negative && p < end && *p == '+') ++p;
    if (p < end && !endsCell(*p) && !isDigit(*p) && !(stop && *p == '.' && p + 1 < end && isDigit(p[1]))) {
        cell.valid = false;
        return stop ? p : skipCell(p, end);
    }
    Parts n;
    bool overflow = false;
    if constexpr (!Date) p = scanPlainNumber(p, end, n, overflow);
    for (; p < end; ++p) {
        const uint8_t b = *p;
        if (endsCell(b)) break;
        if constexpr (Date) {
            const DateByte kind = dateByte(b, static_cast<std::size_t>(p - begin), n, cell.fields);
            if (kind == DateByte::WrongSeparator) {
                cell.valid = false;
                return skipCell(p, end);
            }
            if (kind == DateByte::Separator) {
                n.afterMark = false;
                continue;
            }
        }
        const bool mark = n.afterMark;
        n.afterMark = false;
        if (!takeNumberByte(b, mark, trailing, n, overflow, cell)) {
            p = bad(p);
            if (!cell.valid) return p;
            break;
        }
    }
    cell.integer = n.integer;
    cell.fraction = n.fraction;
    cell.divisor = n.divisor;
    cell.fractionDigits = n.fractionDigits;
    cell.exponent = n.exponent;
    if constexpr (!Date) {
        if (overflow) [[unlikely]] {
            cell.spelled = true;
            cell.spelledValue = cells::spelledValue(begin, p, cell.exponentNegative);
        }
    }
    return p;
}

// A date-time cell: kept out of line, so the number loop keeps its registers.
[[gnu::noinline]] inline const uint8_t* scanDateCell(const uint8_t* p, const uint8_t* end, Cell& cell) {
    return scanCell<true>(p, end, Trailing::Skip, cell);
}

// The double a scanned cell spells: its digits as one integer m and a power
// of ten k; where m fits 53 bits and |k| is at most 22 both are exact doubles
// and one division or product rounds correctly, as strtod would; any other
// cell is valued from its bytes.
inline double exactValue(const Cell& cell, const uint8_t* begin, const uint8_t* end) {
    constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
    if (cell.fractionDigits < 18 && cell.exponent < 1000) {
        constexpr uint64_t kPowers[18] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL};
        const unsigned __int128 mantissa =
            static_cast<unsigned __int128>(static_cast<uint64_t>(cell.integer)) *
                kPowers[cell.fractionDigits] +
            static_cast<uint64_t>(cell.fraction);
        const int32_t k = cell.fractionDigits -
                          (cell.hasExponent ? (cell.exponentNegative ? -cell.exponent : cell.exponent) : 0);
        if (mantissa <= kExactMantissa && k >= -22 && k <= 22) {
            const double m53 = static_cast<double>(static_cast<uint64_t>(mantissa));
            const double v = k >= 0 ? m53 / kExactPowers[k] : m53 * kExactPowers[-k];
            return cell.negative ? -v : v;
        }
    }
    return cells::spelledValue(begin, end, cell.exponentNegative);
}

// The number at the start of [p, end) as strtod takes a prefix (leading
// blanks skipped): the bytes the scanner accepts, valued as the double they
// spell and rounded to float, so a table's cell reads exactly as its text
// was written; false with 0 when no number starts there.
inline bool scanNumberPrefix(const uint8_t* p, const uint8_t* end, float& value) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v'))
        ++p;
    Cell cell;
    const uint8_t* stop = scanCell<false>(p, end, Trailing::Stop, cell);
    // A number has a digit after its sign and point ("-" or "" alone is none).
    const auto digitAt = [&](std::ptrdiff_t i) { return stop - p > i && cells::isDigit(p[i]); };
    if (!cell.valid || !(digitAt(0) || digitAt(1) || digitAt(2))) {
        value = 0.0f;
        return false;
    }
    value = static_cast<float>(cell.spelled ? cell.spelledValue : exactValue(cell, p, stop));
    return true;
}

} // namespace graphexport
