// A stored bag read into the regulator's properties, then what the control
// does with them before anything else is set: the index applied to an empty
// and to a short list, a wheel step from it, the disabled colours. A bag
// that loads must save and load again to the same properties.
#include "orsket_state.h"

#include <cstdlib>
#include <string_view>

using namespace varnik::com;

namespace {

OrsketProperties load(const PropertyBag& bag) {
    PropertyBag copy = bag;
    CPropExchange px(copy, true);
    uint32_t version = 0;
    px.ExchangeVersion(version, makeVersion(1, 0));
    OrsketProperties p;
    p.exchangeProperties(&px);
    return p;
}

bool same(const OrsketProperties& a, const OrsketProperties& b) {
    return a.m_ClrBgr == b.m_ClrBgr && a.m_ClrText == b.m_ClrText && a.m_BevelRight == b.m_BevelRight &&
           a.m_BevelLeft == b.m_BevelLeft && a.m_BevelUp == b.m_BevelUp && a.m_BevelDown == b.m_BevelDown &&
           a.m_FontFace == b.m_FontFace && a.m_Italic == b.m_Italic && a.m_Bold == b.m_Bold &&
           a.m_ItemIndex == b.m_ItemIndex && a.m_StringCount == b.m_StringCount &&
           a.m_TextLeft == b.m_TextLeft && a.m_TextTop == b.m_TextTop && a.m_Value == b.m_Value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    const OrsketProperties loaded = load(*bag);

    PropertyBag saved;
    CPropExchange out(saved, false);
    uint32_t version = 0;
    out.ExchangeVersion(version, makeVersion(1, 0));
    OrsketProperties copy = loaded;
    copy.exchangeProperties(&out);
    auto again = PropertyBag::fromText(saved.toText());
    if (!again || !same(load(*again), loaded)) std::abort();

    const std::vector<std::u16string> lists[] = {{}, {u"1", u"2", u"3"}};
    for (const auto& list : lists) {
        OrsketProperties p = loaded;
        if (!list.empty()) p.m_StringCount = orsketCount(list);
        for (int delta : {-120, 120}) {
            p.m_ItemIndex = orsketWheelIndex(p.m_ItemIndex, p.m_StringCount, delta);
            orsketApplyIndex(p, list);
            if (p.m_ItemIndex < -1 || p.m_ItemIndex >= static_cast<int32_t>(list.size())) std::abort();
        }
    }
    orsketDisabledColour(loaded.m_ClrBgr);
    orsketDisabledColour(loaded.m_ClrText);
    return 0;
}
