// Rounding to pixels, tidying printed numbers, writing times.
#include "graphsettings/TextFunctions.h"

#include <cmath>

namespace {

// The text without its trailing fraction zeros; "0" when nothing is left.
template <typename S> void trimPlain(S& text) {
    using C = typename S::value_type;
    // Without a point the zeros are part of the value, so 100 stays as it is.
    if (text.empty() || text.find(C('.')) == S::npos || text.back() != C('0')) return;
    std::size_t i = text.size() - 1;
    // 1.500 stops after the 5 and gives 1.5; 2.00 stops at the point and gives 2.
    while (i > 0 && text[i - 1] == C('0'))
        --i;
    // text[i - 1] is the first other character; a point goes with the zeros.
    if (i > 0 && text[i - 1] == C('.')) --i;
    text.resize(i);
    if (text.empty()) text.assign(1, C('0'));
}

template <typename S> void replaceFirst(S& text, const S& what, const S& with) {
    const std::size_t at = text.find(what);
    if (at != S::npos) text.replace(at, what.size(), with);
}

// Trims mantissa and exponent separately, calling itself for the mantissa: 1.50e+003 becomes
// 1.5e3.
template <typename S> void trimNumber(S& text) {
    using C = typename S::value_type;
    if (text.empty()) return;
    C letter = C('e');
    std::size_t a = text.rfind(letter);
    if (a == S::npos) {
        letter = C('E');
        a = text.rfind(letter);
    }
    if (a == S::npos) return trimPlain(text);

    S mantissa = text.substr(0, a);
    trimNumber(mantissa);
    // Zero times a power of ten is zero, so the exponent is dropped.
    if (mantissa == S(1, C('0'))) {
        text.assign(1, C('0'));
        return;
    }
    std::size_t d = a + 1;
    S sign;
    if (d < text.size() && (text[d] == C('+') || text[d] == C('-'))) sign.assign(1, text[d++]);
    S digits = text.substr(d);
    std::size_t z = 0;
    while (z < digits.size() && digits[z] == C('0'))
        ++z;
    digits.erase(0, z);
    // An exponent of nothing but zeros keeps one: 1.0e+00 becomes 1e0.
    if (digits.empty()) digits.assign(1, C('0'));
    text = mantissa + S(1, letter) + sign + digits;

    const C negativeZero[] = {C('-'), C('0'), C('e'), 0};
    // Catches a mantissa such as -0.0, which trims to -0 and not to 0.
    if (text.find(negativeZero) != S::npos) {
        text.assign(1, C('0'));
        return;
    }
    replaceFirst(text, S{letter, C('+')}, S(1, letter));
}

} // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double x) {
    const double r = std::floor(std::fabs(x) + 0.5);
    // The comparison comes before the cast, which is undefined for values out of range. Large
    // values and NaN both end at 2147483647, since a comparison with NaN is false.
    const int32_t v = r < 2147483647.0 ? static_cast<int32_t>(r) : 2147483647;
    return x < 0 ? -v : v;
}

void TrimNumberText(std::string& text) {
    trimNumber(text);
}

void TrimNumberText(std::u16string& text) {
    trimNumber(text);
}

void TrimNumberText(std::wstring& text) {
    trimNumber(text);
}

// The returned pointer is to a buffer the next call on the same thread overwrites. A failed
// conversion gives an empty text, not null.
const char16_t* FormatTimeText(CKytTime time, const char16_t* picture, double precision, bool local) {
    // One buffer per thread: the caller reads it before its own next call.
    thread_local char16_t buffer[kTimeTextUnits];
    buffer[0] = 0;
    if (time.ConvertToString(buffer, kTimeTextUnits, precision, picture, local) != 0) buffer[0] = 0;
    return buffer;
}
