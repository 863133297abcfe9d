/*
 * Exchanges the regulator's stored properties and computes its selection. A wheel step proposes an
 * index, and orsketApplyIndex then checks it against the list and sets the value to match.
 */
#include "orsket_state.h"

#include <algorithm>

using namespace varnik::com;

void OrsketProperties::exchangeProperties(CPropExchange* px) {
    PX_Color(px, "ClrBgr", m_ClrBgr, 0);
    PX_Color(px, "ClrText", m_ClrText, 0x8000);
    PX_Short(px, "BevelRight", m_BevelRight, 1);
    PX_Short(px, "BevelLeft", m_BevelLeft, 1);
    PX_Short(px, "BevelUp", m_BevelUp, 1);
    PX_Short(px, "BevelDown", m_BevelDown, 1);
    PX_String(px, "FontFace", m_FontFace, u"VARNIK");
    PX_Short(px, "Italic", m_Italic, 0);
    PX_Short(px, "Bold", m_Bold, 0);
    PX_Long(px, "ItemIndex", m_ItemIndex, -1);
    PX_Long(px, "StringCount", m_StringCount, 0);
    PX_Long(px, "TextLeft", m_TextLeft, 2);
    PX_Long(px, "TextTop", m_TextTop, 0);
    PX_String(px, "Value", m_Value, kOrsketDefaultValue);
}

int32_t orsketCount(const std::vector<std::u16string>& list) {
    // Sizes above 32767 wrap: 40000 entries give 40000 - 65536 = -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(list.size()));
}

void orsketApplyIndex(OrsketProperties& p, const std::vector<std::u16string>& list) {
    // Both limits are needed, since a loaded StringCount need not match the list: index 2 with
    // count 5 and an empty list gives -1.
    if (p.m_ItemIndex >= 0 && p.m_ItemIndex < p.m_StringCount &&
        static_cast<std::size_t>(p.m_ItemIndex) < list.size()) {
        p.m_Value = list[static_cast<std::size_t>(p.m_ItemIndex)];
    } else {
        p.m_ItemIndex = -1;
        p.m_Value = kOrsketNoEntryValue;
    }
}

int32_t orsketWheelIndex(int32_t itemIndex, int32_t stringCount, int delta) {
    if (delta <= 0) {
        // An index at the very top has no next entry: it stays (no overflow).
        const int32_t next = itemIndex < INT32_MAX ? itemIndex + 1 : itemIndex;
        // With 3 entries, index 2 steps to 3 and returns to 2; with none, -1 steps to 0 and
        // returns to -1.
        return next == stringCount ? stringCount - 1 : next;
    }
    return std::max(itemIndex > INT32_MIN ? itemIndex - 1 : itemIndex, 0);
}

uint32_t orsketDisabledColour(uint32_t colour) {
    // Capping before the shift back keeps a channel from spilling into the next: 0x8000 doubles to
    // 256, is held at 255 and gives 0xFF00.
    auto twice = [&](int shift) { return std::min<uint32_t>(((colour >> shift) & 0xFF) * 2, 255) << shift; };
    return twice(0) | twice(8) | twice(16);
}
