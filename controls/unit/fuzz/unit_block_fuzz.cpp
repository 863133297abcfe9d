// An exchange block as a peer may leave it: the input is laid over the
// block's first bytes (the rest stays 0). Whatever the counts and texts say,
// the readers keep within the block and hand on bounded texts.
#include "unit_block.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::unit;
    static auto block = std::make_unique<UnitExchangeBlock>();
    std::memset(block.get(), 0, sizeof(UnitExchangeBlock));
    std::memcpy(block.get(), data, size < sizeof(UnitExchangeBlock) ? size : sizeof(UnitExchangeBlock));
    // The text fields are filled to their end without a terminator when the input is long.
    if (size > 0 && (data[0] & 1)) {
        std::memset(block->paramText, 'x', sizeof block->paramText);
        std::memset(block->dataText, 'y', sizeof block->dataText);
        for (char16_t& u : block->paramWideText)
            u = u'z';
    }
    if (auto p = readParam(*block)) {
        if (p->kind < kParamNumber || p->kind > kParamWide) std::abort();
        if (p->text.size() >= kTextBytes || p->wide.size() >= kWideUnits) std::abort();
    }
    if (auto r = readRecord(*block)) {
        if (r->values.empty() || r->values.size() > kMaxValues) std::abort();
    }
    if (boundedText(block->dataText, kTextBytes).size() >= kTextBytes) std::abort();
    return 0;
}
