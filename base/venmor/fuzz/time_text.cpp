// Fuzz target of the time texts: a time, a resolution and an output size
// from the front of the input, then a picture (or strftime format) and a text
// in UTF-16, through each of the five calls that write or read time text.
// Whatever they are given, a text written fits its buffer with its
// terminator, and a failure leaves the buffer empty.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

namespace {

void checkOut(const std::vector<char16_t>& out, int32_t rc) {
    if (out.empty()) return;
    bool terminated = false;
    for (char16_t c : out)
        if (!c) {
            terminated = true;
            break;
        }
    if (!terminated || (rc != 0 && out[0] != 0)) {
        std::fprintf(stderr, "status %d with an output %s\n", rc,
                     terminated ? "not emptied" : "not terminated");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "Europe/Moscow", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varnik::fuzz::Input in(data, size);
    const uint8_t op = in.byte();
    const bool local = op & 0x10;
    setenv("LC_TIME", op & 0x20 ? "ru_RU.UTF-8" : "C.UTF-8", 1);
    const uint64_t seconds = in.number<uint64_t>();
    const uint32_t ns = in.number<uint32_t>();
    const double resolution = in.number<double>();
    const double date = in.number<double>();
    const std::size_t outSize = in.byte();
    const std::u16string picture = in.text16();
    const std::u16string text = in.text16();
    const char16_t* pic = op & 0x40 ? nullptr : picture.c_str();

    std::vector<char16_t> out(outSize, u'#');
    char16_t* o = out.empty() ? nullptr : out.data();
    CKytTime t(seconds, ns);
    int32_t rc = 0;
    try {
        switch (op % 5) {
        case 0:
            rc = t.ConvertToString(o, uint32_t(outSize), resolution, pic, local);
            checkOut(out, rc);
            break;
        case 1:
            rc = t.ConvertToStringWithFormat(o, uint32_t(outSize), resolution, pic, local);
            checkOut(out, rc);
            break;
        case 2:
            rc = t.ConvertFromString(text.c_str(), pic, local);
            break;
        case 3:
            rc = ktDATEtoString(date, o, uint32_t(outSize), resolution, pic);
            checkOut(out, rc);
            break;
        case 4: {
            double d = date;
            rc = ktStringToDATE(text.c_str(), &d, pic);
            if (rc != 0 && !(d == date || (d != d && date != date)))
                std::abort(); // a failure keeps the value
            break;
        }
        }
    } catch (const CKytTimeException&) {
        // Documented for the calendar conversions; the text calls report by status.
        std::fprintf(stderr, "a time text call raised\n");
        std::abort();
    }
    return 0;
}
