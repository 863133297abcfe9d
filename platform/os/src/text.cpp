// Text conversions between UTF-8, UTF-16, UTF-32 (wchar_t) and CP1251, and the
// fixed case table. Every decoder replaces what it cannot read with U+FFFD and
// carries on, so a damaged text never stops a caller.
#include "varnik/os/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varnik::os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The range D800..DFFF is kept for UTF-16 surrogates, so those values are no characters and both
// encoders swap them for U+FFFD, which passes this test itself.
bool isScalar(char32_t c) {
    return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}

// Decodes one code point of UTF-8 at s[i], advancing i. Overlong forms,
// surrogates and truncated sequences give U+FFFD and consume one byte, so
// resynchronisation happens at the next lead byte.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs a sequence of this length; a smaller result means an
    // overlong form.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Checked before the loop below, which reads up to s[i + len - 1] and relies on that being
    // inside the text.
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes start at, so the lead byte is
    // refused; the two bytes after it are then no lead bytes, and the text yields three U+FFFD.
    if (cp < min || !isScalar(cp)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// The lead byte carries the top bits and each further byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (!isScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (!isScalar(c)) c = kReplacement;
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The offset above 0x10000 has 20 bits, ten for each surrogate: U+1F600 leaves 0xF600,
        // which gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Needs i < s.size(). A pair advances i by two, anything else by one: a high surrogate with no low
// one behind it consumes only itself, so the unit after it is still decoded in its own right.
char32_t decodeUtf16(std::u16string_view s, std::size_t& i) {
    char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u >= 0xDC00 || i >= s.size() || s[i] < 0xDC00 || s[i] > 0xDFFF) return kReplacement;
    char16_t l = s[i++];
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(l) - 0xDC00);
}

// CP1251 bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Byte 0x98 has no character in CP1251; its table slot holds U+FFFD, so it decodes like any
// unreadable input.
char32_t cp1251Decode(unsigned char b) {
    if (b < 0x80) return b;
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    return kCp1251High[b - 0x80];
}

// Returns the byte, or -1 when CP1251 lacks the character. U+0401 sits at index 40 of the table
// and gives 0xA8. U+FFFD is kept out of the search, or it would match the empty slot and come back
// as byte 0x98.
int cp1251Encode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
    for (std::size_t k = 0; k < kCp1251High.size(); ++k)
        if (kCp1251High[k] == c && c != kReplacement) return static_cast<int>(0x80 + k);
    return -1;
}

struct CasePair {
    char32_t from;
    char32_t to;
};
#include "case_table.inc"

// A binary search, so the table must be sorted by its from field in ascending order; an unsorted
// entry would be missed without any error. A character with no entry is returned unchanged.
template <std::size_t N> char32_t lookup(const CasePair (&table)[N], char32_t c) {
    auto it = std::lower_bound(std::begin(table), std::end(table), c,
                               [](const CasePair& p, char32_t v) { return p.from < v; });
    return it != std::end(table) && it->from == c ? it->to : c;
}

// Runs map over each decoded code point. The reserve is only a first guess: a malformed byte comes
// out as the three bytes of U+FFFD, and a mapped character may differ in length from its source.
template <typename Map> std::string mapUtf8(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        appendUtf8(out, map(decodeUtf8(s, i)));
    return out;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input: sequences of one to three bytes give one unit, four bytes give two,
    // and a malformed byte gives one.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        appendUtf16(out, decodeUtf8(s, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // A starting size only, as a single unit from U+0800 up takes three bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        appendUtf8(out, decodeUtf16(s, i));
    return out;
}

std::wstring utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out += static_cast<wchar_t>(decodeUtf8(s, i));
    return out;
}

// Each wchar_t is taken as a whole code point. Surrogates are not joined, so a pair stored in two
// elements comes out as two U+FFFD.
std::string wideToUtf8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::u16string wideToUtf16(std::wstring_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        appendUtf16(out, static_cast<char32_t>(c));
    return out;
}

std::wstring utf16ToWide(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out += static_cast<wchar_t>(decodeUtf16(s, i));
    return out;
}

std::string cp1251ToUtf8(std::string_view s) {
    std::string out;
    // Cyrillic letters take two bytes in UTF-8; a text rich in three-byte characters such as the
    // euro sign (0x88) still makes the string grow.
    out.reserve(s.size() * 2);
    for (char c : s)
        appendUtf8(out, cp1251Decode(static_cast<unsigned char>(c)));
    return out;
}

// Lossy: each code point that CP1251 lacks becomes one '?', however many bytes it took, and so
// does each malformed byte, because U+FFFD has no CP1251 byte.
std::string utf8ToCp1251(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        int b = cp1251Encode(decodeUtf8(s, i));
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// Counts UTF-16 units up to the terminating zero, so a surrogate pair counts as two; null counts
// as empty.
std::size_t u16len(const char16_t* s) {
    if (!s) return 0;
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char32_t toUpperSimple(char32_t c) {
    return lookup(kUpperPairs, c);
}
char32_t toLowerSimple(char32_t c) {
    return lookup(kLowerPairs, c);
}

// Half of a pair cannot be looked up alone, and a result above U+FFFF would not fit the return
// type; both cases give back c.
char16_t toUpperSimple16(char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    char32_t u = toUpperSimple(c);
    return u < 0x10000 ? static_cast<char16_t>(u) : c;
}

std::u16string toUpper(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = decodeUtf16(s, i);
        // decodeUtf16 returns U+FFFD for a lone surrogate and for a real U+FFFD alike; the source
        // unit tells them apart.
        if (c == kReplacement && s[start] != kReplacement) {
            // A lone surrogate stays as it was: the text keeps its length.
            out.append(s.substr(start, i - start));
            continue;
        }
        appendUtf16(out, toUpperSimple(c));
    }
    return out;
}

// Unlike toUpper, this does not keep malformed input: each bad byte is replaced by U+FFFD.
std::string toUpperUtf8(std::string_view s) {
    return mapUtf8(s, toUpperSimple);
}
std::string toLowerUtf8(std::string_view s) {
    return mapUtf8(s, toLowerSimple);
}

// Folding up and then down also matches characters that share only their upper-case form. The two
// indices move separately because equal characters may differ in byte length. Malformed bytes
// compare as U+FFFD.
bool equalsNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (toLowerSimple(toUpperSimple(decodeUtf8(a, i))) != toLowerSimple(toUpperSimple(decodeUtf8(b, j))))
            return false;
    return i == a.size() && j == b.size();
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (toLowerSimple(toUpperSimple(decodeUtf16(a, i))) !=
            toLowerSimple(toUpperSimple(decodeUtf16(b, j))))
            return false;
    // The loop stops at the end of the shorter text, so a mere prefix is ruled out here.
    return i == a.size() && j == b.size();
}

} // namespace varnik::os
