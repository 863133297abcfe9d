// Record exchange: info read, raw read, the extended readers and the write.
#include "dispatch.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {
namespace {

// The order of the checks decides which status a caller sees. An unserved type, or one without
// this operation, yields kNotSupported even for a null record. The exception is a type of a
// 2048-byte family without the operation, where a bad index yields kBadIndex first.
int32_t getInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (t->served == Served::Guest) return record ? t->ops->getInfo(index, record) : kBadIndex;
    if (!t->ops || !t->ops->getInfo) {
        // A 2048-byte reader checks the index before it looks for its entry.
        if (t->family && t->family->infoSize == sizeof(_ADC_INFO_EXT) && !indexOk(*t, index))
            return kBadIndex;
        return kNotSupported;
    }
    if (!record) return kBadIndex;
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    // Families number their devices by slot, not by the caller's index. With a slotBase of 4,
    // index 1 is slot 5.
    int32_t slot = t->slotBase + index;
    if (t->family && t->family->infoSize == sizeof(_ADC_INFO_EXT)) {
        if (!indexOk(*t, index)) return kBadIndex;
        // The reader of these families works on 2048 bytes while the caller's record holds 1176,
        // so it must not be handed the caller's pointer.
        alignas(8) uint8_t rec[2048] = {};
        int32_t r = t->ops->getInfo(slot, rec);
        // A read that succeeds can still carry a device error in the record, and that error
        // becomes the status. The caller's record is written only when both are 0.
        if (r == 0) r = int32_t(reinterpret_cast<_ADC_INFO*>(rec)->ErrorCode);
        if (r == 0) std::memcpy(record, rec, 1176);
        return r;
    }
    return t->ops->getInfo(slot, record);
}

// The raw read into a caller's record of `size` bytes (1176 or 2048).
int32_t getData(int32_t type, int32_t index, void* record, std::size_t size) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    // The caller's size picks the guest operation: 1176 bytes use getInfo, a larger record uses
    // getData.
    if (t->served == Served::Guest)
        return size == sizeof(_ADC_INFO) ? t->ops->getInfo(index, record) : t->ops->getData(index, record);
    if (t->served == Served::Board) {
        if (t->ops->getData) return t->ops->getData(index, record); // the back-end's own reader
        if (!indexOk(*t, index)) return kBadIndex;
        auto* h = boardHandle(*t, index);
        RequestRecord rr(*t, index);
        if (t->older) {
            if (!driverRequest(h, req::kOldGetData, rr.bytes, 1176)) return kFailed;
            // The copy comes before the ErrorCode test, so the caller receives the record even
            // when the status is kFailed.
            std::memcpy(record, rr.bytes, 1176);
            return rr.rec()->ErrorCode != 0 ? kFailed : 0;
        }
        if (!driverRequest(h, req::kGetData, rr.bytes, 1176)) return kFailed;
        std::memcpy(record, rr.bytes, 1176);
        return recordRule(0, record);
    }
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    if (f.recordSize == sizeof(_ADC_INFO)) {
        // The reader fills the caller's 1176 bytes itself, and leaves them alone when a hold refuses it.
        int32_t r = f.getData(slot, record);
        // A refused index returns as it is and never reaches recordRule, which takes the record's
        // contents as well as the status.
        if (r == kBadIndex) return r;
        return recordRule(r, record);
    }
    // The 2048-byte families read into a record of the library's; the caller gets its size.
    alignas(8) uint8_t rec[2048] = {};
    // The caller's first 1176 bytes go in as input and the remainder stays zero. For size 2048 the
    // minimum is still 1176, so the caller's extension bytes are not passed on.
    std::memcpy(rec, record, std::min<std::size_t>(size, 1176));
    int32_t r = f.getData(slot, rec);
    if (r == kBadIndex) return r;
    // Only `size` bytes go back, so an 1176-byte caller is not overrun. This happens for failures
    // other than kBadIndex too, and recordRule then judges the full local record.
    std::memcpy(record, rec, size);
    return recordRule(r, rec);
}

int32_t getDataExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    // Clearing first means that bytes no reader fills come out as zero. The record must not be
    // null here; the exports check that before they call.
    std::memset(record, 0, sizeof *record);
    int32_t r;
    if (t->served == Served::Guest) return t->ops->getData(index, record);
    if (t->recordSize == sizeof(_ADC_INFO)) {
        r = getData(type, index, record, 1176);
        clearWord1172(record); // the types without an extension hand out zeros from 1172 on
    } else {
        r = getData(type, index, record, 2048);
    }
    // A read that reports success but delivers an empty record counts as a failure. Guest types
    // have already returned above and skip this test.
    if (r == 0 && isEmptyRecord(record)) r = kFailed;
    return r;
}

int32_t getInfoExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (t->served == Served::Guest) return t->ops->getData(index, record);
    int32_t r;
    // Families with a 2048-byte info record fill the caller's record directly. Other types take
    // the extended data reader, after getInfo has accepted the request.
    if (t->family && t->family->infoSize == sizeof(_ADC_INFO_EXT)) {
        Family& f = *t->family;
        if (!f.getInfo) return kNotSupported;
        if (!indexOk(*t, index)) return kBadIndex;
        r = f.getInfo(t->slotBase + index, record);
    } else {
        // This record is thrown away. The call is made for its status alone, so a type or index
        // that getInfo refuses ends here with the caller's record untouched.
        _ADC_INFO info{};
        r = getInfo(type, index, &info);
        if (r != 0) return r;
        r = getDataExt(type, index, record);
        return r;
    }
    if (r == 0 && isEmptyRecord(record)) r = kFailed;
    return r;
}

int32_t putInfo(int32_t type, int32_t index, const _ADC_INFO* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    // The back ends receive a pointer to this private copy, so nothing they write to it can reach
    // the caller's const record.
    _ADC_INFO copy;
    std::memcpy(&copy, record, sizeof copy);
    if (t->served != Served::Family) return t->ops->putInfo ? t->ops->putInfo(index, &copy) : kNotSupported;
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    if (!f.putInfoMerges) return f.putInfo ? f.putInfo(slot, &copy) : kNotSupported;
    // The caller's 1176 bytes are merged into the device's record under the lock.
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    // The lock covers the read, the merge and the write back. Released in between, it would let
    // another holder of the lock change the device's record, and the older contents would then
    // overwrite that change.
    FamilyLock lock(f, slot);
    alignas(8) uint8_t rec[2048] = {};
    int32_t r = f.getData(slot, rec);
    if (r != 0) return r | kStep1;
    // This must be saved before the copy below overwrites it. With 0x0300 from the device and
    // 0x0104 from the caller, the merged word is 0x0304: high byte from the device, low byte from
    // the caller.
    uint16_t deviceModa = reinterpret_cast<_ADC_INFO*>(rec)->ModaADC;
    // Bytes 1176 to 2047 keep what the device reported, because the caller's record has no room
    // for them.
    std::memcpy(rec, &copy, 1176);
    auto* merged = reinterpret_cast<_ADC_INFO_EXT*>(rec);
    // The exclusive flags are the device's: a caller's copy cannot set or clear them.
    merged->ModaADC = uint16_t((merged->ModaADC & 0x00FF) | (deviceModa & 0xFF00));
    if (f.putInfoClearsModify) merged->ModifyCode = 0;
    if (!f.applyInfo) return kNotSupported;
    return f.applyInfo(slot, rec);
}

// A record export refuses a type it does not serve before it looks at the
// record, and a null record with 0x100.
bool recordType(int32_t type) {
    const TypeTraits* t = traitsOf(type);
    return t && t->served != Served::Diagnosis;
}

} // namespace
} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t AdcGetInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    // No null test is needed here, since getInfo makes its own, after the test for a missing
    // operation.
    return guarded([&] { return getInfo(type, index, record); });
}
int32_t KGetInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    return AdcGetInfo(type, index, record);
}
int32_t AdcGetData(int32_t type, int32_t index, _ADC_INFO* record) {
    return guarded([&]() -> int32_t {
        return !recordType(type) ? kNotSupported : record ? getData(type, index, record, 1176) : kBadIndex;
    });
}
int32_t KGetData(int32_t type, int32_t index, _ADC_INFO* record) {
    return AdcGetData(type, index, record);
}
int32_t KGetDataExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    return guarded([&]() -> int32_t {
        // getDataExt clears the record before reading, so a null pointer has to be stopped here.
        return !recordType(type) ? kNotSupported : record ? getDataExt(type, index, record) : kBadIndex;
    });
}
int32_t KGetInfoExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    return guarded([&]() -> int32_t {
        return !recordType(type) ? kNotSupported : record ? getInfoExt(type, index, record) : kBadIndex;
    });
}
int32_t AdcPutInfo(int32_t type, int32_t index, const _ADC_INFO* record) {
    return guarded([&]() -> int32_t {
        return !recordType(type) ? kNotSupported : record ? putInfo(type, index, record) : kBadIndex;
    });
}
int32_t KPutInfo(int32_t type, int32_t index, const _ADC_INFO* record) {
    return AdcPutInfo(type, index, record);
}

} // extern "C"
