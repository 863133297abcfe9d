// A stored property bag loaded into a graph control: only the version and
// the stock properties are read, so whatever the bag holds, the control's
// settings block and buffers stay as they were, and what it saves loads again.
#include "belvar.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

using namespace varnik::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CBelvarCtrl* ctl = [] {
        belvarApp().ensureStarted();
        auto* c = new CBelvarCtrl();
        c->initNew();
        return c;
    }();
    static const auto fresh = [] {
        auto b = std::make_unique<Struct_belvar>();
        CopySettingsBlock(*b, ctl->engine().m_Settings);
        return b;
    }();
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    ctl->load(*bag);
    if (std::memcmp(&ctl->engine().m_Settings, fresh.get(), sizeof(Struct_belvar)) != 0) std::abort();
    if (ctl->engine().m_Samples.Size() != 100 || ctl->engine().m_Settings.number != 1) std::abort();
    PropertyBag saved;
    if (ctl->save(saved, true) != S_OK) std::abort();
    auto again = PropertyBag::fromText(saved.toText());
    if (!again || ctl->load(*again) != S_OK) std::abort();
    return 0;
}
