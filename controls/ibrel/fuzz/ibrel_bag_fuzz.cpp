// A stored bag read into the text display's properties; a bag that loads
// must save and load again to the same properties.
#include "ibrel_state.h"

#include <cstdlib>
#include <string_view>

using namespace varnik::com;

namespace {

// The exchange runs on a copy, so the caller's bag stays as it was. The version goes before the
// properties, the order in which the control itself exchanges them.
IbrelProperties load(const PropertyBag& bag) {
    PropertyBag copy = bag;
    CPropExchange px(copy, true);
    uint32_t version = 0;
    px.ExchangeVersion(version, makeVersion(1, 0));
    IbrelProperties p;
    p.exchangeProperties(&px);
    return p;
}

// Covers every member the exchange handles; a property added there must be added here too, or its
// loss in a round trip goes unnoticed.
bool same(const IbrelProperties& a, const IbrelProperties& b) {
    return a.m_ClrFon == b.m_ClrFon && a.m_ClrDig == b.m_ClrDig && a.m_Rup == b.m_Rup &&
           a.m_Rdown == b.m_Rdown && a.m_Rleft == b.m_Rleft && a.m_Rright == b.m_Rright &&
           a.m_Bold == b.m_Bold && a.m_Itallic == b.m_Itallic;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    const IbrelProperties loaded = load(*bag);
    PropertyBag saved;
    // The false makes this exchange a saving one, the counterpart of the true in load.
    CPropExchange out(saved, false);
    uint32_t version = 0;
    out.ExchangeVersion(version, makeVersion(1, 0));
    IbrelProperties copy = loaded;
    copy.exchangeProperties(&out);
    auto again = PropertyBag::fromText(saved.toText());
    // Going through toText and fromText puts the text form to the test as well as the exchange.
    if (!again || !same(load(*again), loaded)) std::abort();
    return 0;
}
