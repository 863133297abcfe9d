/*
 * Builds a list of round values, each a mantissa times a multiplier times a unit factor, and
 * formats free numbers with a fitting unit. A change of the scale or its range rebuilds two
 * parallel lists, texts and values, by finding the two end entries and walking the combinations
 * between them. Lookups by index, value or text read those lists, while formatting uses the unit
 * tables directly. The mantissas, multipliers and unit factors must each be in ascending order,
 * because the searches stop at the first match.
 */
#include "quillmar/value_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quillmar {

namespace {
// Absolute slack on a mantissa; kBelow is the relative slack on a factor. Without them float
// rounding could drop an end value, as 0.002f need not equal 2 * 0.001f.
constexpr double kEps = 1e-6;
constexpr double kBelow = 0.999999;

// With three digits, 2.5 gets two decimals, 25 gets one and 250 none. The result can be zero or
// negative for few digits, which FormatFixed prints without decimals.
int decimalsFor(int digits, double x) {
    const double a = std::fabs(x);
    if (a < 10) return digits - 1;
    if (a < 100) return digits - 2;
    return 0;
}

[[noreturn]] void invalid(const char* what) {
    throw std::invalid_argument(what);
}
} // namespace

std::string FormatFixed(double x, int d) {
    // The largest double has 309 digits before the point, so it fits with room for decimals;
    // snprintf cuts off whatever goes beyond the buffer.
    char buf[512];
    if (d <= 0)
        std::snprintf(buf, sizeof buf, "%.0f", x);
    else
        std::snprintf(buf, sizeof buf, "%0.*f", d, x);
    return buf;
}

CValueScale::CValueScale() {
    m_Mantissas = {1.0f};
    m_Multipliers = {1};
    m_UnitTexts = {"  "};
    m_UnitFactors = {1.0f};
    Rebuild();
}

void CValueScale::SetScale(const std::vector<float>& mantissas, const std::vector<int>& multipliers,
                           const std::vector<std::string>& unitTexts, const std::vector<float>& unitFactors,
                           bool descending) {
    // Surplus texts or factors are dropped so that one index serves both lists. The checks run
    // before the first assignment, so a throw leaves the scale unchanged.
    std::size_t units = std::min(unitTexts.size(), unitFactors.size());
    if (mantissas.empty() || multipliers.empty() || units == 0) invalid("CValueScale: empty list");
    m_Mantissas = mantissas;
    m_Multipliers = multipliers;
    m_UnitTexts.assign(unitTexts.begin(), unitTexts.begin() + std::ptrdiff_t(units));
    m_UnitFactors.assign(unitFactors.begin(), unitFactors.begin() + std::ptrdiff_t(units));
    // The default range runs from the smallest product to the largest and replaces an earlier
    // SetRange.
    m_fMin = float(m_Multipliers.front()) * m_Mantissas.front() * m_UnitFactors.front();
    m_fMax = float(m_Multipliers.back()) * m_Mantissas.back() * m_UnitFactors.back();
    m_bDescending = descending ? 1 : 0;
    Rebuild();
}

void CValueScale::SetRange(float min, float max) {
    m_fMin = min;
    m_fMax = max;
    Rebuild();
}

float CValueScale::Product(const Entry& e) const {
    return float(m_Multipliers.at(std::size_t(e.j))) * m_Mantissas.at(std::size_t(e.k)) *
           m_UnitFactors.at(std::size_t(e.u));
}

// Finds the smallest entry not below the minimum, within the slack. With mantissas 1, 2, 5,
// multipliers 1, 10, 100 and a unit of 0.001, a minimum of 0.003 passes over 1 and 2 and lands on
// 5, that is 0.005.
CValueScale::Entry CValueScale::LowerBound() const {
    const int lu = int(m_UnitFactors.size()) - 1, lj = int(m_Multipliers.size()) - 1,
              lk = int(m_Mantissas.size()) - 1;
    const double min = m_fMin;
    auto pf = [&](int j, int u) {
        return double(float(m_Multipliers[std::size_t(j)]) * m_UnitFactors[std::size_t(u)]);
    };
    // A minimum outside the scale is held at its first or last entry, so the result is a usable
    // index triple.
    if (pf(0, 0) * (double(m_Mantissas[0]) + kEps) >= min) return {0, 0, 0};
    if (min > pf(lj, lu) * (double(m_Mantissas[std::size_t(lk)]) - kEps)) return {lu, lj, lk};
    int u = 0;
    while (u != lu && min >= double(m_UnitFactors[std::size_t(u + 1)]) * kBelow)
        ++u;
    int j = 0;
    while (j != lj && min >= pf(j + 1, u) * kBelow)
        ++j;
    for (int k = 0; k <= lk; ++k)
        if (min <= pf(j, u) * (double(m_Mantissas[std::size_t(k)]) + kEps)) return {u, j, k};
    // The minimum lies in the gap above the last mantissa: 0.007 is over 5 * 0.001, so the next
    // multiplier's first entry, 0.01, is taken. After the last multiplier the search moves to the
    // next unit, so 0.7 becomes 1.
    if (j < lj) return {u, j + 1, 0};
    if (u < lu) return {u + 1, 0, 0};
    return {u, j, lk};
}

// The mirror of LowerBound: the largest entry not above the maximum, searched from the top down. A
// maximum of 0.003 gives 0.002.
CValueScale::Entry CValueScale::UpperBound() const {
    const int lu = int(m_UnitFactors.size()) - 1, lj = int(m_Multipliers.size()) - 1,
              lk = int(m_Mantissas.size()) - 1;
    const double max = m_fMax;
    auto pf = [&](int j, int u) {
        return double(float(m_Multipliers[std::size_t(j)]) * m_UnitFactors[std::size_t(u)]);
    };
    if (pf(0, 0) * (double(m_Mantissas[0]) + kEps) >= max) return {0, 0, 0};
    if (max > pf(lj, lu) * (double(m_Mantissas[std::size_t(lk)]) - kEps)) return {lu, lj, lk};
    int u = lu;
    while (u > 0 && double(m_UnitFactors[std::size_t(u)]) * kBelow > max)
        --u;
    int j = lj;
    while (j > 0 && pf(j, u) * kBelow > max)
        --j;
    for (int k = lk; k >= 0; --k)
        if (pf(j, u) * (double(m_Mantissas[std::size_t(k)]) - kEps) <= max) return {u, j, k};
    // Needed when the first mantissa is above 1: with mantissas 2 and 5 and a maximum of 15, 2 *
    // 10 is too large, so the last entry of the multiplier below, 5, is taken.
    if (j > 0) return {u, j - 1, lk};
    if (u > 0) return {u - 1, lj, lk};
    return {u, j, 0};
}

std::string CValueScale::EntryText(const Entry& e) {
    // The unit factor is left out because the unit's text stands for it: 10 * 5 is shown as 50 of
    // that unit.
    const float pm = float(m_Multipliers[std::size_t(e.j)]) * m_Mantissas[std::size_t(e.k)];
    return FormatNumber(pm) + " " + m_UnitTexts[std::size_t(e.u)];
}

void CValueScale::Rebuild() {
    m_Texts.clear();
    m_Values.clear();
    if (m_Mantissas.empty() || m_Multipliers.empty() || m_UnitFactors.empty())
        invalid("CValueScale: empty list");
    const Entry first = LowerBound();
    // A maximum that is not above the minimum reduces the list to the single entry LowerBound
    // found.
    const Entry last = m_fMax > m_fMin ? UpperBound() : first;
    m_nStartUnit = first.u;
    m_nStartMultiplier = first.j;
    m_nStartMantissa = first.k;
    m_nEndUnit = last.u;
    m_nEndMultiplier = last.j;
    m_nEndMantissa = last.k;
    const int lj = int(m_Multipliers.size()) - 1, lk = int(m_Mantissas.size()) - 1;
    for (int u = first.u; u <= last.u; ++u) {
        // Only the first and last unit are cut short; units between them run through the full
        // multiplier list. The mantissa limits below follow the same rule at the two end
        // multipliers.
        const int j0 = u == first.u ? first.j : 0;
        const int j1 = u == last.u ? last.j : lj;
        for (int j = j0; j <= j1; ++j) {
            const int k0 = (u == first.u && j == first.j) ? first.k : 0;
            const int k1 = (u == last.u && j == last.j) ? last.k : lk;
            for (int k = k0; k <= k1; ++k) {
                const Entry e{u, j, k};
                std::string text = EntryText(e);
                const float value = Product(e);
                // Inserting at the front reverses both lists together, so an index still pairs a
                // text with its value. The start and end members keep ascending order either way.
                if (m_bDescending) {
                    m_Texts.insert(m_Texts.begin(), std::move(text));
                    m_Values.insert(m_Values.begin(), value);
                } else {
                    m_Texts.push_back(std::move(text));
                    m_Values.push_back(value);
                }
            }
        }
    }
}

float CValueScale::ValueAt(int i) const {
    if (i < 0 || i >= int(m_Values.size())) return 0.0f;
    return m_Values[std::size_t(i)];
}

// Picks the nearest entry by comparing with the midpoint of two neighbours. Among 1, 2, 5 the
// midpoint of the last pair is 3.5, so 3 gives the index of 2 and 4 that of 5; an exact midpoint
// takes the earlier index. Values beyond either end get the end entry, and an empty list gives -1.
int CValueScale::IndexOfValue(float x) const {
    const int n = int(m_Values.size());
    if (n <= 0) return -1;
    if (n == 1) return 0;
    for (int i = 1; i < n; ++i) {
        const float v = m_Values[std::size_t(i)], p = m_Values[std::size_t(i - 1)];
        const float mid = (v + p) * 0.5f;
        if (!m_bDescending) {
            if (x < v * 1.000001) return x > mid ? i : i - 1;
        } else {
            if (x > v * 0.999999) return mid > x ? i : i - 1;
        }
    }
    return n - 1;
}

// The text must match exactly, including the space and unit; 0 means not found.
float CValueScale::ValueOfText(const std::string& text) const {
    for (std::size_t i = 0; i < m_Texts.size(); ++i)
        if (m_Texts[i] == text) return m_Values[i];
    return 0.0f;
}

// Returns the last unit whose factor is not above |x|: with factors 0.001 and 1, 0.05 takes 0.001.
// Zero and values below the first factor give index 0.
int CValueScale::UnitIndex(double x) const {
    const double a = std::fabs(x);
    const int n = int(m_UnitFactors.size());
    for (int i = 0; i < n; ++i)
        if (a < double(m_UnitFactors[std::size_t(i)])) return std::max(i - 1, 0);
    return std::max(n - 1, 0);
}

float CValueScale::UnitFactor(int i) const {
    if (i < 0 || i >= int(m_UnitFactors.size())) return -1.0f;
    return m_UnitFactors[std::size_t(i)];
}

std::string CValueScale::UnitText(int i) const {
    if (i < 0 || i >= int(m_UnitTexts.size())) return {};
    return m_UnitTexts[std::size_t(i)];
}

std::string CValueScale::FormatNumber(float x) {
    const int d = decimalsFor(m_nDigits, x);
    m_nDecimals = d;
    std::string text = FormatFixed(x, d);
    const long c = std::strtol(text.c_str(), nullptr, 10);
    // Rounding can add a digit: with three digits, 9.999 prints as "10.00", and the second pass
    // makes it "10.0". Reprinting the whole part loses nothing, since such a carry lands on
    // exactly 10 or 100.
    const int d2 = decimalsFor(m_nDigits, double(c));
    if (d2 != d) text = FormatFixed(double(c), d2);
    return text;
}

std::string CValueScale::Format(double x, double reference, bool useReference) {
    if (m_Values.empty() || m_UnitFactors.empty()) return {};
    int i = UnitIndex(x);
    std::string t = FormatNumber(float(x / double(m_UnitFactors[std::size_t(i)])));
    const double b = std::strtod(t.c_str(), nullptr);
    // A value that prints as zero keeps its digits and only borrows the unit that suits the
    // reference.
    if (useReference && b == 0) {
        // A reference of 0.00001 s, for example, puts the zero in microseconds.
        i = UnitIndex(reference);
    } else if (i + 1 < int(m_UnitFactors.size()) &&
               double(m_UnitFactors[std::size_t(i)]) * b >= double(m_UnitFactors[std::size_t(i + 1)])) {
        // The rounded text reached the next unit: 0.9999 V prints as 1000 mV, so it is formatted
        // again as 1.00 V with three digits.
        t = FormatNumber(float(x / double(m_UnitFactors[std::size_t(i + 1)])));
        ++i;
    }
    return t + " " + m_UnitTexts[std::size_t(i)];
}

std::string CValueScale::FormatWithUnit(double x) {
    return Format(x, 0, false);
}
std::string CValueScale::FormatWithUnitRef(double x, double reference) {
    return Format(x, reference, true);
}

} // namespace quillmar
