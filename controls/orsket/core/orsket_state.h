// The value regulator's state without its window: the persistent
// properties in their stored order, and the rules that choose an entry (by
// index, by a wheel step) and colour a disabled regulator. The control
// derives from OrsketProperties; its fuzz target reads stored bags through
// the same exchange without a display.
#pragma once

#include "varnik/com/propbag.h"

#include <cstdint>
#include <string>
#include <vector>

// Shown at construction, after Reset and as the stored default: "0.0" and
// the Cyrillic es (U+0441).
inline constexpr char16_t kOrsketDefaultValue[] = u"0.0\u0441";
// Shown for an index outside the list: "0.0" and the Latin c.
inline constexpr char16_t kOrsketNoEntryValue[] = u"0.0c";

struct OrsketProperties {
    uint32_t m_ClrBgr = 0;
    uint32_t m_ClrText = 0x8000;
    int16_t m_BevelRight = 1;
    int16_t m_BevelLeft = 1;
    int16_t m_BevelUp = 1;
    int16_t m_BevelDown = 1;
    std::u16string m_FontFace = u"VARNIK";
    int16_t m_Italic = 0;
    int16_t m_Bold = 0;
    int32_t m_ItemIndex = -1;
    int32_t m_StringCount = 0;
    int32_t m_TextLeft = 2; // the text centre
    int32_t m_TextTop = 0;
    std::u16string m_Value = kOrsketDefaultValue;

    // The fourteen properties in their stored order, after the format version.
    void exchangeProperties(varnik::com::CPropExchange* px);
};

// The list's size as the 16-bit number StringCount keeps.
int32_t orsketCount(const std::vector<std::u16string>& list);

// Takes ItemIndex to its entry: Value becomes the entry's text when the index
// lies below StringCount and within the list, else ItemIndex -1 and the
// no-entry text.
void orsketApplyIndex(OrsketProperties& p, const std::vector<std::u16string>& list);

// The index a wheel step selects: the next entry for a delta of 0 or less
// (kept below StringCount), the previous one for a positive delta (at least 0).
int32_t orsketWheelIndex(int32_t itemIndex, int32_t stringCount, int delta);

// A disabled regulator's colour: red, green and blue each doubled and kept
// at 255.
uint32_t orsketDisabledColour(uint32_t colour);
