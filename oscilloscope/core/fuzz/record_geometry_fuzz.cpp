// A device record of any bytes, then a float time of ten divisions and an
// interpolation kind: the geometry read from it is either refused or sizes
// buffers that fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillmar/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _ADC_INFO record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    float T = 0.01f;
    uint8_t kind = 1;
    if (size >= sizeof record + 4) std::memcpy(&T, data + sizeof record, 4);
    if (size >= sizeof record + 5) kind = data[sizeof record + 4];
    quillmar::RecordGeometry rg;
    if (!quillmar::ReadRecordGeometry(record, quillmar::kRingRequest, rg)) return 0;
    if (rg.divider < 1 || rg.keep < 1 || rg.keep > 126 || !(rg.duration > 0)) std::abort();
    auto g = quillmar::ComputeSweepGeometry(rg.divider * rg.keep, T, rg.duration, kind % 4);
    if (!g) return 0;
    if (g->length > quillmar::kMaxSweepLength || g->shown < 1 || g->shown > g->length || g->offset < 0 ||
        g->offset + g->shown > g->length || g->interp < 1)
        std::abort();
    return 0;
}
