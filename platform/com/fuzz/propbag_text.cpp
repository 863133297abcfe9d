// Fuzz target of the property-bag text a control's state is stored in. Text
// the bag takes must come back the same from what it writes, and every entry
// is read through each exchange a control uses, as a control of unknown kind
// would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "varnik/com/propbag.h"

using namespace varnik::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto bag = PropertyBag::fromText(text, &error);
    if (!bag) return 0;
    const std::string written = bag->toText();
    auto again = PropertyBag::fromText(written, &error);
    if (!again || again->toText() != written || again->names() != bag->names()) {
        std::fprintf(stderr, "the bag's own text reads back otherwise (%s):\n%s", error.c_str(),
                     written.c_str());
        std::abort();
    }

    CPropExchange load(*bag, true);
    uint32_t version = 0;
    load.ExchangeVersion(version, makeVersion(1, 0));
    PropertyBag saved;
    CPropExchange save(saved, false);
    for (const auto& name : bag->names()) {
        int16_t s = 0;
        uint16_t us = 0;
        int32_t l = 0;
        uint32_t ul = 0, colour = 0;
        bool b = false;
        float f = 0;
        double d = 0;
        std::u16string str;
        const char* n = name.c_str();
        PX_Short(&load, n, s, 1);
        PX_UShort(&load, n, us, 1);
        PX_Long(&load, n, l, 1);
        PX_ULong(&load, n, ul, 1);
        PX_Bool(&load, n, b, true);
        PX_Color(&load, n, colour, 0x8000);
        PX_Float(&load, n, f, 1);
        PX_Double(&load, n, d, 1);
        PX_String(&load, n, str, u"x");
        // What was taken saves and loads back the same.
        PX_Double(&save, n, d, 0);
        double back = 0;
        CPropExchange reload(saved, true);
        PX_Double(&reload, n, back, 0);
        if (!(back == d || (back != back && d != d))) {
            std::fprintf(stderr, "double %.17g saved as %s\n", d, saved.get(name).value_or("").c_str());
            std::abort();
        }
        PX_Color(&save, n, colour, 0);
        uint32_t colourBack = 0;
        PX_Color(&reload, n, colourBack, 0);
        if (colourBack != colour) std::abort();
        PX_String(&save, n, str, u"");
    }
    (void)saved.toText();
    return 0;
}
