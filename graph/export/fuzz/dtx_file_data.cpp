// Feeds arbitrary bytes to the .dtx reader; what it accepts must keep its
// promises: counts within the bound, every column readable.
#include <cstdint>
#include <cstdlib>

#include "graphexport/DtxFileData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DtxFileData file;
    const bool ok = file.ReadBuffer(data, size);
    if (ok != (file.rows() > 0 && file.columns() > 0)) std::abort();
    if (!ok) return 0;
    if (static_cast<uint64_t>(file.rows()) * static_cast<uint64_t>(file.columns()) >
        2 * static_cast<uint64_t>(size))
        std::abort();
    volatile float sink = 0;
    for (int32_t c = 0; c < file.columns(); ++c) {
        const float* column = file.column(c);
        if (!column) std::abort();
        sink = sink + column[0] + column[file.rows() - 1];
    }
    if (file.dateTime() && !file.times()) std::abort();
    return 0;
}
