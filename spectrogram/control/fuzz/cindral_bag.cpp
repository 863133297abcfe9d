// A stored property bag loaded into a spectrogram control without a window:
// the values as the property exchange takes them (texts kept to their fields,
// the font size and the comment index to their ranges, the steps positive),
// the X and time windows clamped and the pixel grid built over a small image
// as a paint would, and what it saves loads again to the same text.
#include "cindral.h"

#include <cstdlib>
#include <string_view>

using namespace varnik::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = cindralApp().ensureStarted();
    (void)started;
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    auto* ctl = new CCindralCtrl();
    ctl->load(*bag);
    cindral::CCindralModel& m = ctl->m_Model;
    if (m.m_FontSize < 6 || m.m_FontSize > 26 || m.m_CommentInd < 0 || m.m_CommentInd > 7) std::abort();
    if (m.m_FontName.size() > 199 || !(m.m_DeltaT > 0)) std::abort();
    // A small image stands for the one a window would allocate.
    const int32_t keepSize = m.m_Size, keepNumber = m.m_Number;
    m.m_Size = std::clamp(m.m_Size, 1, 64);
    m.m_Number = std::clamp(m.m_Number, 1, 64);
    m.setMemoryBudget(uint64_t(64) << 20);
    if (m.AllocateBuffers()) {
        m.settings.width_x = 200;
        m.settings.height_y = 150;
        m.settings.top_y = 20;
        ctl->ResetTimeWindow();
        ctl->ComputeScales();
        ctl->BuildPixelGrid();
        if (m.pixel_columns < 0 || m.pixel_columns > 9997 || ctl->m_PixelRows < 0 || ctl->m_PixelRows > 1497)
            std::abort();
        ctl->SetXYpix();
        ctl->OptY();
        ctl->DrawBitmap();
    }
    m.m_Size = keepSize;
    m.m_Number = keepNumber;
    PropertyBag first;
    ctl->save(first, true);
    ctl->release();
    auto* again = new CCindralCtrl();
    again->load(first);
    PropertyBag second;
    again->save(second, true);
    again->release();
    if (first.toText() != second.toText()) std::abort();
    return 0;
}
