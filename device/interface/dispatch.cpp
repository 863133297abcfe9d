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
    if ((t.code == 10 || t.code == 4106) && (index < 0 || index > 136)) return kBadIndex;
    if (t.code == 13) return Osc_GetData(index, reinterpret_cast<_ADC_INFO*>(rr.bytes));
    return famGetData(*t.family, t.slotBase + index, rr.bytes);
}

} // namespace varnik::quorin
