/*
 * Each reader here first rebuilds the caller's record, zeroed and marked with the board's half
 * where there is one, then has the driver or the family back-end fill it, so a result holds
 * nothing left from an earlier read.
 */
#include "dispatch.h"

namespace varnik::quorin {

int32_t boardRequest(const TypeTraits& t, int32_t index, uint32_t code, int16_t side, RequestRecord& rr) {
    rr = RequestRecord(t, index, side);
    return requestStatus(boardHandle(t, index), code, rr.bytes, 1176);
}

int32_t boardRead(const TypeTraits& t, int32_t index, RequestRecord& rr) {
    rr = RequestRecord(t, index);
    os::driver::Device* h = t.served == Served::Board ? boardHandle(t, index) : t.family->handle(index);
    return driverRequest(h, req::kGetData, rr.bytes, t.recordSize) ? 0 : kFailed;
}

int32_t familyRead(const TypeTraits& t, int32_t index, RequestRecord& rr) {
    rr = RequestRecord(t, index);
    if (t.has(kFrontIndex) && !indexOk(t, index)) return kBadIndex;
    return t.family->getData(t.slotBase + index, rr.bytes);
}

} // namespace varnik::quorin
