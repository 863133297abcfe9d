// A record as a peer leaves it: the reader's view (28 bytes), then the area.
// The reader sizes the area itself, so whatever the view claims, nothing is
// read beyond it and a kept record matches its kind's shape.
#include "unit2/unit2_block.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::unit2;
    if (size < sizeof(Unit2View)) return 0;
    Unit2View view;
    std::memcpy(&view, data, sizeof view);
    // The area in a buffer of its own, so a read past it is seen.
    std::vector<uint8_t> area(data + sizeof view, data + size);
    Unit2Record out(true);
    const int32_t rc = takeRecord(view, area.data(), static_cast<uint32_t>(area.size()), out);
    if (rc == kOk) {
        if (!validShape(out.kind, out.count, out.size) || out.size > area.size()) std::abort();
        if (out.size && std::memcmp(out.data, area.data(), out.size) != 0) std::abort();
        Unit2Record copy(true);
        if (copy.CopyFrom(out) != kOk || copy.size != out.size) std::abort();
    } else if (out.kind != 0) {
        std::abort();
    }
    return 0;
}
