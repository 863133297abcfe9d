// ktCreateWstring: printf-style formatting of a UTF-16 format with the Windows
// wide meaning of the conversions. The format is parsed here; numbers go
// through snprintf one conversion at a time, and the caller's format never
// reaches a C library formatter.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varnik/os/text.h"
#include "venmor/KytTools.h"

namespace {

constexpr std::size_t kMaxText = 299; // the work string holds 300 units with the terminator
// Limits both "n$" positions and arguments taken in order; parse stops at the first conversion
// that needs more.
constexpr int kMaxArgs = 64;
// One past the visible limit: a field of 300 already fills everything that can be returned.
constexpr long long kMaxWidth = kMaxText + 1;
// A double's exact decimal expansion has fewer digits: more changes nothing.
constexpr long long kMaxPrecision = 1100;

// Names the C type that va_arg must read for an argument. There is no entry for char or short,
// because the caller's promotion turns them into int.
enum class Arg { None, Int, Long, LongLong, Size, IntMax, PtrDiff, Double, LongDouble, Pointer, Str16, Str8 };

// A literal piece uses only text; a conversion uses the other fields. Argument indexes are
// 0-based, and -1 means that none is used.
struct Piece {
    bool literal = true;
    std::u16string text; // literal text
    std::string flags;
    int width = -1, precision = -1;       // -1: not given
    int widthArg = -1, precisionArg = -1; // index of a '*' argument
    int valueArg = -1;
    std::string length;
    char16_t conv = 0;
};

// Carries no tag of its own: the entry with the same index in the types vector tells which member
// was stored.
union Value {
    long long i;
    unsigned long long u;
    long double ld;
    double d;
    const void* p;
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int readNumber(const char16_t*& p) {
    int n = 0;
    while (isDigit(*p)) {
        // Digits past the limit are consumed but not added, so n stays below 1,000,000 and cannot
        // overflow.
        if (n < 100000) n = n * 10 + (*p - u'0');
        ++p;
    }
    return n;
}

// Reads "n$" after a number when present; returns the 0-based index or -1.
int readPosition(const char16_t*& p) {
    // Works on a copy of the pointer. In "%5d" the 5 is not followed by "$", so p stays in front
    // of it and the digits are read again as a width.
    const char16_t* q = p;
    if (!isDigit(*q)) return -1;
    const int n = readNumber(q);
    if (*q != u'$' || n < 1 || n > kMaxArgs) return -1;
    p = q + 1;
    return n - 1;
}

// Also serves as the test for a known conversion: any other letter, and the end of the format,
// gives Arg::None.
Arg argFor(const Piece& s) {
    const std::string& l = s.length;
    switch (s.conv) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
        if (l == "l") return Arg::Long;
        if (l == "ll" || l == "I64") return Arg::LongLong;
        if (l == "z" || l == "I") return Arg::Size;
        if (l == "j") return Arg::IntMax;
        if (l == "t") return Arg::PtrDiff;
        return Arg::Int; // none, h, hh, I32
    case u'c':
    case u'C':
        return Arg::Int;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        return l == "L" ? Arg::LongDouble : Arg::Double;
    case u'p':
        return Arg::Pointer;
    case u's':
        // Windows wide meaning: plain %s takes UTF-16 text and %S takes narrow text, with h, l or
        // w overriding that.
        return l == "h" ? Arg::Str8 : Arg::Str16;
    case u'S':
        return l == "l" || l == "w" ? Arg::Str16 : Arg::Str8;
    default:
        return Arg::None;
    }
}

// What a value is as the formatting sees it: integers of any length are one kind.
int kindOf(Arg a) {
    switch (a) {
    case Arg::Int:
    case Arg::Long:
    case Arg::LongLong:
    case Arg::Size:
    case Arg::IntMax:
    case Arg::PtrDiff:
        return 1;
    default:
        // The enum position keeps the remaining types apart: Double gives 8 and Str16 gives 11, so
        // a string never matches a number.
        return int(a) + 1;
    }
}

// Splits the format into literal and conversion pieces in output order. argCount becomes the
// highest argument index used plus one, so "%3$d" alone gives 3.
std::vector<Piece> parse(const char16_t* f, int& argCount) {
    std::vector<Piece> pieces;
    // Advanced only by conversions and stars without a position. Width is taken before precision
    // and precision before the value, so "%*.*f" uses arguments 0, 1 and 2.
    int next = 0;
    argCount = 0;
    auto use = [&](int index) {
        if (index >= 0 && index + 1 > argCount) argCount = index + 1;
        return index;
    };
    std::u16string literal;
    while (*f) {
        if (*f != u'%') {
            literal += *f++;
            continue;
        }
        // Remembers the percent sign, so that an unknown conversion can be copied out whole.
        const char16_t* start = f++;
        if (*f == u'%') {
            literal += u'%';
            ++f;
            continue;
        }
        Piece s;
        s.literal = false;
        const int position = readPosition(f);
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0' || *f == u'\'')
            s.flags += char(*f++);
        if (*f == u'*') {
            ++f;
            const int pos = readPosition(f);
            s.widthArg = use(pos >= 0 ? pos : next++);
        } else if (isDigit(*f)) {
            s.width = readNumber(f);
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                ++f;
                const int pos = readPosition(f);
                s.precisionArg = use(pos >= 0 ? pos : next++);
            } else {
                // A dot without digits gives precision 0, since readNumber returns 0 when it finds
                // none.
                s.precision = readNumber(f);
            }
        }
        // Longer prefixes are tested before their first letters; otherwise "I64" would be taken as
        // "I" and its "6" as the conversion.
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4')
            s.length = "I64", f += 3;
        else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2')
            s.length = "I32", f += 3;
        else if (f[0] == u'h' && f[1] == u'h')
            s.length = "hh", f += 2;
        else if (f[0] == u'l' && f[1] == u'l')
            s.length = "ll", f += 2;
        else if (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'z' || *f == u'j' || *f == u't' ||
                 *f == u'w' || *f == u'I')
            s.length = std::string(1, char(*f++));
        // May be the terminator when the format ends inside a conversion; the branch below then
        // does not step past it.
        s.conv = *f;
        if (argFor(s) == Arg::None) {
            // Not a conversion we know: the text stands as written.
            if (*f) ++f;
            literal.append(start, f);
            continue;
        }
        ++f;
        s.valueArg = use(position >= 0 ? position : next++);
        // The rest of the format is dropped, but literal text gathered before this point is still
        // added after the loop.
        if (s.valueArg >= kMaxArgs || s.widthArg >= kMaxArgs || s.precisionArg >= kMaxArgs) break;
        if (!literal.empty()) {
            Piece lit;
            lit.text = std::move(literal);
            pieces.push_back(std::move(lit));
            // A moved-from string has no guaranteed content, so it is emptied before it collects
            // the next text.
            literal.clear();
        }
        pieces.push_back(std::move(s));
    }
    if (!literal.empty()) {
        Piece lit;
        lit.text = std::move(literal);
        pieces.push_back(std::move(lit));
    }
    // The conversion that ended the loop had already raised the count, to 65 for example.
    if (argCount > kMaxArgs) argCount = kMaxArgs;
    return pieces;
}

// A width of 5 puts two spaces before "abc", or after it with the "-" flag. Padding is always
// spaces here, so a "0" flag has no effect on text and characters.
void appendPadded(std::u16string& out, std::u16string_view text, const Piece& s, int width) {
    const bool left = s.flags.find('-') != std::string::npos;
    // The comparison comes first because the unsigned subtraction would wrap for text longer than
    // the width.
    std::size_t pad = width > 0 && std::size_t(width) > text.size() ? std::size_t(width) - text.size() : 0;
    if (pad > kMaxText) pad = kMaxText; // the result is cut there anyway
    if (!left) out.append(pad, u' ');
    out.append(text);
    if (left) out.append(pad, u' ');
}

// Rebuilds a format for this one conversion from parsed parts only: flags "-", width 8, precision
// 3 and a long long %d become "%-8.3lld".
void formatNumber(std::u16string& out, const Piece& s, const Value& v, Arg type, int width, int precision) {
    std::string fmt = "%" + s.flags;
    if (width >= 0) fmt += std::to_string(width);
    if (precision >= 0) fmt += "." + std::to_string(precision);
    char conv = char(s.conv);
    if (conv == 'F' || conv == 'f') conv = s.conv == u'F' ? 'F' : 'f';
    // A long precision can exceed this buffer, but the 511 characters it keeps are more than the
    // 299 the result can show.
    char buf[512];
    int n = 0;
    switch (type) {
    case Arg::Int: {
        // I32 gets no prefix, as it is not a standard length and the value is already an int.
        const std::string len = s.length == "h" ? "h" : s.length == "hh" ? "hh" : "";
        n = std::snprintf(buf, sizeof buf, (fmt + len + conv).c_str(), int(v.i));
        break;
    }
    case Arg::Long:
    case Arg::LongLong:
    case Arg::Size:
    case Arg::IntMax:
    case Arg::PtrDiff:
        // The wider integers were all stored as 64-bit values, so one "ll" replaces whatever
        // length the caller wrote.
        n = std::snprintf(buf, sizeof buf, (fmt + "ll" + conv).c_str(), v.i);
        break;
    case Arg::Double:
        n = std::snprintf(buf, sizeof buf, (fmt + conv).c_str(), v.d);
        break;
    case Arg::LongDouble:
        n = std::snprintf(buf, sizeof buf, (fmt + "L" + conv).c_str(), v.ld);
        break;
    case Arg::Pointer:
        n = std::snprintf(buf, sizeof buf, (fmt + "p").c_str(), v.p);
        break;
    default:
        break;
    }
    if (n < 0) return;
    // snprintf returns the length the full text would have had, which may be more than it stored.
    const std::size_t len = std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1;
    for (std::size_t i = 0; i < len; ++i)
        out += char16_t(static_cast<unsigned char>(buf[i]));
}

} // namespace

// Runs in three steps, because variadic arguments can only be read in order and with the right
// type, while positions may name them in any order. For "%2$s %1$d" the types become Int, Str16;
// the values are read in that order, and then the pieces are written in format order.
std::u16string ktCreateWstring(const char16_t* format, ...) {
    if (!format) return {};
    try {
        int argCount = 0;
        const std::vector<Piece> pieces = parse(format, argCount);
        std::vector<Arg> types(std::size_t(argCount), Arg::None);
        for (const Piece& s : pieces) {
            if (s.literal) continue;
            if (s.widthArg >= 0) types[std::size_t(s.widthArg)] = Arg::Int;
            if (s.precisionArg >= 0) types[std::size_t(s.precisionArg)] = Arg::Int;
            // When two conversions name the same argument, the later one sets the type it is read
            // as; the kind check before output deals with a mismatch.
            types[std::size_t(s.valueArg)] = argFor(s);
        }
        std::vector<Value> values(types.size());
        va_list ap;
        va_start(ap, format);
        for (std::size_t i = 0; i < types.size(); ++i) {
            Value& v = values[i];
            switch (types[i]) {
            case Arg::None: // a gap in the positions: nothing sensible can follow it
                types.resize(i);
                break;
            case Arg::Int:
                v.i = va_arg(ap, int);
                break;
            case Arg::Long:
                v.i = va_arg(ap, long);
                break;
            case Arg::LongLong:
                v.i = va_arg(ap, long long);
                break;
            case Arg::Size:
                v.u = va_arg(ap, size_t);
                break;
            case Arg::IntMax:
                v.i = va_arg(ap, intmax_t);
                break;
            case Arg::PtrDiff:
                v.i = va_arg(ap, ptrdiff_t);
                break;
            case Arg::Double:
                v.d = va_arg(ap, double);
                break;
            case Arg::LongDouble:
                v.ld = va_arg(ap, long double);
                break;
            case Arg::Pointer:
                v.p = va_arg(ap, void*);
                break;
            case Arg::Str16:
                v.p = va_arg(ap, const char16_t*);
                break;
            case Arg::Str8:
                v.p = va_arg(ap, const char*);
                break;
            }
            // The break inside the switch leaves only the switch. After a gap has shortened types,
            // this one ends the reading: "%1$d %3$d" reads the first argument and no more.
            if (i >= types.size()) break;
        }
        va_end(ap);

        std::u16string out;
        for (const Piece& s : pieces) {
            if (out.size() >= kMaxText) break;
            if (s.literal) {
                out += s.text;
                continue;
            }
            const auto available = [&](int index) { return index >= 0 && std::size_t(index) < types.size(); };
            // An argument behind a gap was never read, so output ends here and keeps the text
            // built so far.
            if (!available(s.valueArg) || (s.widthArg >= 0 && !available(s.widthArg)) ||
                (s.precisionArg >= 0 && !available(s.precisionArg)))
                break;
            int width = s.width, precision = s.precision;
            // A copy, because a negative star width adds a "-" flag that the parsed piece does not
            // have.
            Piece piece = s;
            if (s.widthArg >= 0) {
                // Widened to long long so that negating the smallest int does not overflow. A
                // width of -8 becomes left alignment in a field of 8.
                const long long w = int(values[std::size_t(s.widthArg)].i);
                if (w < 0) piece.flags += '-';
                width = int(std::min(w < 0 ? -w : w, kMaxWidth));
            }
            if (s.precisionArg >= 0) {
                precision = int(values[std::size_t(s.precisionArg)].i);
                // As in C, a negative star precision counts as not given.
                if (precision < 0) precision = -1;
            }
            // Beyond these the visible text (cut at 299) is the same, and
            // snprintf is spared a huge pad or a huge run of digits.
            width = int(std::min<long long>(width, kMaxWidth));
            precision = int(std::min<long long>(precision, kMaxPrecision));
            const Value& v = values[std::size_t(s.valueArg)];
            const Arg type = types[std::size_t(s.valueArg)];
            // One argument named by two conversions of different kinds (a
            // string and a width, say) was read as one of them only: the
            // other would take a number for an address. The text ends there,
            // as at a gap in the positions.
            if (kindOf(type) != kindOf(argFor(s))) break;
            if (type == Arg::Str16 || type == Arg::Str8) {
                std::u16string text;
                if (!v.p)
                    text = u"(null)";
                else if (type == Arg::Str16)
                    text = static_cast<const char16_t*>(v.p);
                else
                    text = varnik::os::utf8ToUtf16(static_cast<const char*>(v.p));
                // Precision counts UTF-16 units after conversion and also cuts the null text:
                // "%.3s" with a null pointer gives "(nu". The argument is still read up to its
                // terminator first.
                if (precision >= 0 && std::size_t(precision) < text.size())
                    text.resize(std::size_t(precision));
                appendPadded(out, text, piece, width);
            } else if (s.conv == u'c' || s.conv == u'C') {
                // Narrow characters keep only the low byte: 0x141 becomes U+0041 with %hc but
                // stays U+0141 with %c.
                const bool narrow = s.conv == u'C' ? s.length != "l" && s.length != "w" : s.length == "h";
                const char16_t c = narrow ? char16_t(static_cast<unsigned char>(v.i)) : char16_t(v.i);
                appendPadded(out, std::u16string_view(&c, 1), piece, width);
            } else {
                formatNumber(out, piece, v, type, width, precision);
            }
        }
        // The last piece may have run past the limit, since the loop checks only before each
        // piece.
        if (out.size() > kMaxText) out.resize(kMaxText);
        return out;
    } catch (...) {
        // A failure returns the same empty string as an empty format.
        return {};
    }
}
