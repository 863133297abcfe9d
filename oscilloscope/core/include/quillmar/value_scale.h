// The value scales of the oscilloscope's front-panel regulators: ordered
// lists of entries that step through mantissas, decades and unit prefixes
// (2 mV ... 5 V in 1-2-5 steps, 10 ns ... 50 s in 1-2.5-5 steps), built from
// a few ingredients and a range. A scale gives the entry texts a regulator is
// filled with, converts between entry index, entry text and value, and
// formats any other value with the unit prefix that fits it. Values are
// single precision, as the regulators carry them; every product of the
// ingredients is formed in single precision so that the bound search and the
// listed values agree bit for bit.
#pragma once

#include <string>
#include <vector>

namespace quillmar {

class CValueScale {
public:
    // One mantissa 1, one multiplier 1, one unit of two blanks with factor 1: one entry "1.00   ".
    CValueScale();

    // Takes the ingredients; unit texts and factors of different counts are cut
    // to the shorter. The range becomes the first and the last product. An
    // empty mantissa, multiplier or unit list throws std::invalid_argument and
    // leaves the scale as it was.
    void SetScale(const std::vector<float>& mantissas, const std::vector<int>& multipliers,
                  const std::vector<std::string>& unitTexts, const std::vector<float>& unitFactors,
                  bool descending);
    // Lists the entries from the smallest not below min to the largest not above max.
    void SetRange(float min, float max);

    const std::vector<std::string>& Texts() const { return m_Texts; }
    const std::vector<float>& Values() const { return m_Values; }
    int Count() const { return int(m_Values.size()); }
    float ValueAt(int i) const;
    int IndexOfValue(float x) const;
    // Exact text match; 0 when no entry has the text.
    float ValueOfText(const std::string& text) const;
    int UnitIndex(double x) const;
    float UnitFactor(int i) const;
    int UnitCount() const { return int(m_UnitFactors.size()); }
    std::string UnitText(int i) const;
    float Min() const { return m_fMin; }
    float Max() const { return m_fMax; }
    int Decimals() const { return m_nDecimals; }

    // Three significant digits; a rounding that reaches 10 or 100 takes one decimal fewer.
    std::string FormatNumber(float x);
    std::string FormatWithUnit(double x);
    // As FormatWithUnit, but a value that shows as 0 keeps the unit of the reference.
    std::string FormatWithUnitRef(double x, double reference);

private:
    struct Entry {
        int u, j, k;
    };
    void Rebuild();
    Entry LowerBound() const;
    Entry UpperBound() const;
    float Product(const Entry& e) const;
    std::string EntryText(const Entry& e);
    std::string Format(double x, double reference, bool useReference);

    std::vector<std::string> m_Texts;
    std::vector<float> m_Values;
    std::vector<float> m_Mantissas;
    std::vector<int> m_Multipliers;
    std::vector<std::string> m_UnitTexts;
    std::vector<float> m_UnitFactors;
    float m_fMin = 1.0f, m_fMax = 1.0f;
    int m_nDecimals = 0;
    int m_nDigits = 3;
    int m_nStartMantissa = 0, m_nEndMantissa = 0, m_nStartMultiplier = 0, m_nEndMultiplier = 0,
        m_nStartUnit = 0, m_nEndUnit = 0;
    int m_bDescending = 0;
};

// Fixed-point text of x with d decimals ("%.0f" for d <= 0).
std::string FormatFixed(double x, int d);

} // namespace quillmar
