// The body of a control's stored-state fuzz target: any property-bag text
// loaded into a new control as a host's saved page would load it, the control
// drawn into a picture, its state saved, loaded into a second control and
// saved again, which must give the same text. Controls need wx, so these
// targets run under a virtual X server (varnik_fuzz GUI).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "varnik/com/propbag.h"
#include "varnik/ui/gdi.h"
#include "varnik/ui/test_app.h"

namespace varnik::fuzz {

template <class Control> int controlState(const uint8_t* data, std::size_t size) {
    if (!varnik::ui::startWxForTests()) {
        std::fprintf(stderr, "wx does not start: run under a display (xvfb-run)\n");
        std::abort();
    }
    auto bag =
        varnik::com::PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    auto* control = new Control();
    control->load(*bag);
    {
        wxBitmap picture(96, 32, 24);
        wxMemoryDC mdc(picture);
        CDC dc(mdc);
        control->DrawInto(dc, CRect(0, 0, 96, 32));
    }
    varnik::com::PropertyBag first;
    control->save(first, true);
    control->release();

    auto* again = new Control();
    again->load(first);
    varnik::com::PropertyBag second;
    again->save(second, true);
    again->release();
    if (first.toText() != second.toText()) {
        std::fprintf(stderr, "saved:\n%s--- loaded and saved again:\n%s", first.toText().c_str(),
                     second.toText().c_str());
        std::abort();
    }
    return 0;
}

} // namespace varnik::fuzz
