// Fuzz target of the oscilloscope screen's stored state: any property-bag
// text loaded into the screen's model as a host's saved page would load it,
// the window's creation applied to it, a trace pushed and the state saved.
// The model is the control without its window, so this runs headless and
// covers every stored property the control has (the control's own exchange
// adds only the extent and the stock properties of the base).
#include <cstdlib>
#include <vector>

#include "screen_model.h"

using namespace varnik::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    orvenna::ScreenModel m;
    CPropExchange load(*bag, true);
    m.DoPropExchange(&load);
    m.OnWindowCreated();
    std::vector<double> points(static_cast<std::size_t>(m.m_NumPoints), 0.5);
    for (int32_t i = 0; i < static_cast<int32_t>(m.m_Channels.size()); ++i)
        m.PutPointsChannel(i, points.data());
    m.ResetAfterGlow();

    // What the model saves, it loads back to the same saved text.
    PropertyBag first;
    CPropExchange save(first, false);
    m.DoPropExchange(&save);
    orvenna::ScreenModel again;
    CPropExchange reload(first, true);
    again.DoPropExchange(&reload);
    PropertyBag second;
    CPropExchange save2(second, false);
    again.DoPropExchange(&save2);
    if (first.toText() != second.toText()) std::abort();
    return 0;
}
