// A settings block from outside (a results document stores the block its
// graph had, and hands it back through OutWindPtr) applied to a graph
// control. The input patches a default block: records of a 3-byte offset,
// a length byte and that many bytes. Whatever the block says, the buffers
// hold what the live block counts, and the frame's mapping, the autoscale,
// the data and clipboard texts and the block's way back run within them.
#include "belvar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace varnik::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CBelvarCtrl* ctl = [] {
        belvarApp().ensureStarted();
        auto* c = new CBelvarCtrl();
        c->initNew();
        return c;
    }();
    auto block = std::make_unique<Struct_belvar>();
    CopySettingsBlock(*block, ctl->engine().m_Settings);
    auto* bytes = reinterpret_cast<uint8_t*>(block.get());
    for (size_t i = 0; i + 4 <= size;) {
        const size_t at =
            (size_t(data[i]) | size_t(data[i + 1]) << 8 | size_t(data[i + 2]) << 16) % sizeof *block;
        const size_t n = std::min<size_t>({data[i + 3], size - i - 4, sizeof *block - at});
        std::memcpy(bytes + at, data + i + 4, n);
        i += 4 + n;
    }
    // Small counts keep each run fast; the count handlers' limits have tests.
    block->size = std::clamp(block->size, -2, 3000);
    block->number = std::clamp(block->number, -2, 12);

    Variant arg(static_cast<const void*>(block.get()));
    Variant r;
    if (ctl->invoke(49, DISPATCH_METHOD, {&arg, 1}, &r) != S_OK) std::abort();
    const Struct_belvar& s = ctl->engine().m_Settings;
    if (s.number < 1 || s.number > kBelvarMaxGraphs || s.size < 2) std::abort();
    if (ctl->engine().m_Samples.Size() < int64_t(s.number) * s.size ||
        ctl->engine().m_XCoords.Size() < s.size)
        std::abort();

    ctl->engine().NormalizeView();
    ctl->engine().StoreView(ctl->engine().m_Settings);
    ctl->engine().m_Settings.width_x = std::clamp(ctl->engine().m_Settings.width_x, -5, 4000);
    ctl->engine().LayoutFrame();
    ctl->engine().UpdateScaleY();
    ctl->engine().AutoScaleY();
    std::u16string text;
    ctl->DataToText(text, ctl->engine().m_LeftIndex, ctl->engine().m_LeftIndex + 3, false, s.spectr != 0);
    // The clipboard's texts: its formats come from the block.
    text = CursorValuesText(ctl->DataView(), s.position_of_cursor);
    text = DataText(ctl->DataView(), ctl->engine().m_Px, true);
    auto back = std::make_unique<Struct_belvar>();
    Variant out(static_cast<void*>(back.get()));
    if (ctl->invoke(50, DISPATCH_METHOD, {&out, 1}, &r) != S_OK) std::abort();
    return 0;
}
