// Units of derived signals: after integration or differentiation over time
// (fixed units for the common vibration quantities, else the exponent of the
// time factor changed in the source's own script) and after squaring.
#include <charconv>
#include <cstring>
#include <string>

#include "units.h"

using namespace pallix;

namespace {

// Time steps and squaring take separate routes through shared superscript handling, each inside a
// guard that turns exceptions into a status. A time step first sets defaults in its outputs, then
// answers an empty unit, then looks for a fixed case through the unit tables. If that finds
// nothing, it edits the text: the seconds are cut out, the step is added to their exponent and the
// sum is written back. Squaring needs no tables; it splits the text at its separators and doubles
// the exponent of each factor.
constexpr char16_t kProduct = u'\u2022';
constexpr char16_t kSuperMinus = u'\u207B';
constexpr char16_t kSuperPlus = u'\u207A';
constexpr char16_t kSquare = u'\u00B2';
constexpr char16_t kSuperOne = u'\u00B9';
// Cyrillic es, not the Latin c it looks like; typing the wrong one here would stop the search for
// seconds from matching.
constexpr char16_t kSecondLocal = u'\u0441';
constexpr char16_t kSecondLatin = u's';

// A row applies when both step and group match. Source values are first scaled to target, so that
// the time step then yields the unit in international or local. Step 1 on group 5 scales to мм/с²
// and names the result mm/s or мм/с.
struct FixedCase {
    int step;
    int group;
    const char16_t* target;
    const char16_t* international;
    const char16_t* local;
};

constexpr FixedCase kFixedCases[] = {
    {1, 5, u"мм/с²", u"mm/s", u"мм/с"}, {1, 4, u"мм/с", u"mm", u"мм"},    {2, 5, u"мм/с²", u"mm", u"мм"},
    {-1, 4, u"м/с", u"m/s²", u"м/с²"},  {-1, 0, u"мм", u"mm/s", u"мм/с"}, {-2, 0, u"м", u"m/s²", u"м/с²"},
};

bool isLatin(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isCyrillic(char16_t c) {
    return c >= 0x0410 && c <= 0x044F;
}

std::u16string superscriptNumber(int n) {
    const std::string digits = std::to_string(n);
    std::u16string out;
    for (char c : digits) {
        char16_t s = 0;
        if (toSuperscript(static_cast<char16_t>(c), s)) out += s;
    }
    return out;
}

// Removes the last time factor of text and returns its exponent (0 when the
// text has none).
int removeTimeFactor(std::u16string& text, char16_t letter) {
    // Handles one occurrence per call, searching from the end. Trace for "Н/с²": the slash makes
    // the sign negative, ² gives 2, "/с²" is erased, "Н" stays and -2 is returned.
    const std::size_t at = text.rfind(letter);
    if (at == std::u16string::npos) return 0;
    std::size_t start = at;
    int sign = 1;
    if (at > 0 && text[at - 1] == u'/') {
        start = at - 1;
        sign = -1;
    } else if (at > 0 && text[at - 1] == kProduct) {
        start = at - 1;
    }
    std::size_t end = at + 1; // one past the last character read
    std::string digits;
    if (end < text.size() && text[end] == u'^') {
        ++end;
        if (end < text.size() && (text[end] == u'+' || text[end] == u'-')) {
            // A minus after a slash flips the sign a second time, so "/с^-2" counts as +2.
            if (text[end] == u'-') sign = -sign;
            ++end;
        }
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            digits += static_cast<char>(text[end++]);
    } else {
        if (end < text.size() && (text[end] == kSuperPlus || text[end] == kSuperMinus)) {
            if (text[end] == kSuperMinus) sign = -sign;
            ++end;
        }
        char16_t plain = 0;
        while (end < text.size() && fromSuperscript(text[end], plain)) {
            digits += static_cast<char>(plain);
            ++end;
        }
    }
    int value = 1;
    if (!digits.empty()) {
        // from_chars leaves value alone when it fails, so starting from 0 makes an exponent too
        // large for int read as 0.
        value = 0;
        // The integer part only: an exponent of 0.5 reads as 0.
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    }
    text.erase(start, end - start);
    // A factor cut from the front leaves its separator behind: "с•Н" becomes "•Н" and then "Н".
    if (!text.empty() && text[0] == kProduct) {
        text.erase(0, 1);
    } else if (!text.empty() && text[0] == u'/') {
        text.erase(0, 1);
        // The divisor has lost its numerator. "с/м" becomes "м⁻¹", while "с/м•Н" leaves "м•Н",
        // whose part after the last product sign moves in front to give "Н/м".
        const std::size_t dot = text.rfind(kProduct);
        if (text.size() == 1 || dot == std::u16string::npos) {
            text += kSuperMinus;
            text += kSuperOne;
        } else {
            text = text.substr(dot + 1) + u'/' + text.substr(0, dot);
        }
    }
    return sign * value;
}

// n must not be 0; timeDerived skips the call in that case. Empty text takes superscripts because
// there is nothing to divide: -1 gives "с⁻¹" there, but "/с" after other text.
void appendTimeFactor(std::u16string& text, char16_t letter, int n) {
    if (text.empty()) {
        text += letter;
        if (n == 1) return;
        if (n == 2)
            text += kSquare;
        else if (n == -1)
            text += std::u16string{kSuperMinus, kSuperOne};
        else if (n == -2)
            text += std::u16string{kSuperMinus, kSquare};
        else
            text += superscriptNumber(n);
        return;
    }
    switch (n) {
    case 1:
        text += std::u16string{kProduct, letter};
        break;
    case 2:
        text += std::u16string{kProduct, letter, kSquare};
        break;
    case -1:
        text += std::u16string{u'/', letter};
        break;
    case -2:
        text += std::u16string{u'/', letter, kSquare};
        break;
    default:
        text += std::u16string{kProduct, letter} + superscriptNumber(n);
        break;
    }
}

int32_t copyResult(std::u16string_view result, char16_t* destination, uint32_t size) {
    // size includes the terminator, so three characters need a size of 4.
    if (result.size() >= size) return kvErrorSmall;
    copyField(destination, size, result);
    return kvOk;
}

// A positive step integrates and a negative one differentiates. destination is emptied before
// unitText is read, so the two must not share a buffer. *factor stays 1 unless a fixed case is
// returned.
int32_t timeDerived(int step, const char16_t* unitText, char16_t* destination, uint32_t size,
                    double* factor) {
    if (factor) *factor = 1;
    if (!destination || !factor) return kvErrorNull;
    if (size > 0) destination[0] = 0;
    if (!unitText) return kvErrorNull;
    if (!*unitText) {
        std::u16string only;
        appendTimeFactor(only, kSecondLocal, step);
        // Lengths with the terminator: "с" needs 2, "с²" needs 3, "с⁻¹" and "с⁻²" need 4.
        const uint32_t least = step == 1 ? 2 : step == 2 ? 3 : 4;
        if (size < least) return kvErrorSmall;
        return copyResult(only, destination, size);
    }
    if (!ensureUnitTables()) return kvErrorTables;
    std::u16string work(unitText);
    // removeTimeFactor recognises only kProduct as a product sign, so asterisks must be replaced
    // before it runs.
    for (char16_t& c : work)
        if (c == u'*') c = kProduct;
    replaceCaretSquare(work);

    STRUCT_UNIT_INFO info{};
    bool local = false;
    // An unknown unit is no error at this point; it goes on to the editing of its text.
    if (parseUnitName(work, info, &local) == kvOk) {
        for (const FixedCase& fc : kFixedCases) {
            if (fc.step != step || fc.group != info.group) continue;
            // Kept apart from *factor, so that a failed conversion or a short buffer leaves the
            // caller with 1.
            double k = 1;
            char16_t name[16];
            std::memcpy(name, info.nameLocal, sizeof name);
            name[15] = 0;
            if (kvGetConversionFactor(name, fc.target, &k) != kvOk) break;
            const std::u16string_view result = local ? fc.local : fc.international;
            if (result.size() >= size) return kvErrorSmall;
            *factor = k;
            return copyResult(result, destination, size);
        }
    }

    bool latin = false, cyrillic = false;
    for (const char16_t* p = unitText; *p; ++p) {
        latin |= isLatin(*p);
        cyrillic |= isCyrillic(*p);
    }
    // With no letters, as in "%", or with both scripts at once, there is no basis for choosing
    // between s and с.
    if (latin == cyrillic) return kvErrorScript;
    const char16_t letter = latin ? kSecondLatin : kSecondLocal;
    const int e = removeTimeFactor(work, letter);
    const int n = e + step;
    // At 0 the time cancels out: "В•с" differentiated once becomes "В", and "с" alone becomes an
    // empty text, returned with kvOk.
    if (n != 0) appendTimeFactor(work, letter, n);
    return copyResult(work, destination, size);
}

// Keeps exceptions, such as a failed allocation, from leaving an exported function; they are
// reported as kvErrorTables even if the tables had no part in them.
template <typename F> int32_t guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        return kvErrorTables;
    }
}

// 2x printed like "%f", trailing zeros and a trailing point removed.
std::string doubled(double x) {
    // Room for the largest double in fixed form: 309 digits, a sign, the point and six decimals.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, 2 * x, std::chars_format::fixed, 6);
    std::string s = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// The superscripts at the end of a factor are read as a number and doubled: "с²" yields 2, then 4,
// so "с⁴". A factor without them, or with a run that is no number, gets ² appended.
std::u16string squareFactor(const std::u16string& factorText) {
    if (factorText.empty()) return factorText;
    std::size_t runStart = factorText.size();
    std::string plain;
    char16_t c = 0;
    while (runStart > 0 && fromSuperscript(factorText[runStart - 1], c)) {
        --runStart;
        // The run is read backwards, so each character goes in front of those already found.
        plain.insert(plain.begin(), static_cast<char>(c));
    }
    if (plain.empty()) return factorText + kSquare;
    const char* first = plain.data();
    // from_chars accepts no leading plus sign.
    if (*first == '+') ++first;
    double x = 0;
    auto [end, ec] = std::from_chars(first, plain.data() + plain.size(), x);
    if (ec != std::errc() || end == first) return factorText + kSquare;
    const std::string exponent = doubled(x);
    std::u16string out = factorText.substr(0, runStart);
    // An exponent of 1 is not written, so one of 0.5 leaves the bare name.
    if (exponent == "1") return out;
    for (char d : exponent) {
        char16_t s = 0;
        if (toSuperscript(static_cast<char16_t>(d), s)) out += s;
    }
    return out;
}

} // namespace

int32_t kvGetUnitDstForInt1(const char16_t* unit, char16_t* destination, uint32_t size, double* factor) {
    return guarded([&]() -> int32_t { return timeDerived(1, unit, destination, size, factor); });
}
int32_t kvGetUnitDstForInt2(const char16_t* unit, char16_t* destination, uint32_t size, double* factor) {
    return guarded([&]() -> int32_t { return timeDerived(2, unit, destination, size, factor); });
}
int32_t kvGetUnitDstForDif1(const char16_t* unit, char16_t* destination, uint32_t size, double* factor) {
    return guarded([&]() -> int32_t { return timeDerived(-1, unit, destination, size, factor); });
}
int32_t kvGetUnitDstForDif2(const char16_t* unit, char16_t* destination, uint32_t size, double* factor) {
    return guarded([&]() -> int32_t { return timeDerived(-2, unit, destination, size, factor); });
}

// *size is the capacity on entry and, with kvErrorNeedSize, the capacity needed on return. "м/с²"
// becomes "м²/с⁴" and needs 6. destination is emptied before unit is read, so they must be
// different buffers.
int32_t kvSquaringUnit(const char16_t* unit, char16_t* destination, uint32_t* size) {
    if (!unit || !destination || !size) return kvErrorNull;
    if (*size == 0) return kvErrorEmpty;
    destination[0] = 0;
    if (!*unit) return kvOk;
    return guarded([&]() -> int32_t {
        const std::u16string text(unit);
        std::u16string result, factorText;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // A separator in first place has no factor before it and stays part of the first one.
            if (i > 0 && (c == kProduct || c == u'*' || c == u'/')) {
                result += squareFactor(factorText);
                result += c;
                factorText.clear();
            } else {
                factorText += c;
            }
        }
        // No separator follows the last factor, so it is squared after the loop.
        result += squareFactor(factorText);
        if (*size < result.size() + 1) {
            *size = static_cast<uint32_t>(result.size() + 1);
            return kvErrorNeedSize;
        }
        copyField(destination, *size, result);
        return kvOk;
    });
}
