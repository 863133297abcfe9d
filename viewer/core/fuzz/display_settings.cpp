// Fuzz target of the display-settings line: any bytes as one line. The curve
// lists never grow beyond the 200 curve indices the line may choose.
#include <cstdlib>
#include <string_view>

#include "document/DocArrayStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static DocArrayStructure* d = new DocArrayStructure();
    d->ind = -1;
    d->curveColors.clear();
    d->curveWidths.clear();
    d->ParseDisplaySettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (d->curveColors.size() > 200 || d->curveWidths.size() > 200) std::abort();
    if (d->ind < -1 || d->ind >= 200) std::abort();
    return 0;
}
