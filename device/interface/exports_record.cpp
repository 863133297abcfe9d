// Record exchange: info read, raw read, the extended readers and the write.
#include "dispatch.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {
namespace {

int32_t getInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (type == 20) return 1;                             // the device-server guest: not connected
    if (t->served == Served::Board) return kNotSupported; // the boards' GetInfo lands with them
    if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
    if (type == 13) return Osc_GetInfo(index, record);
    Family& f = *t->family;
    if (type == 14 && (index < 0 || index > 136)) return kBadIndex;
    if (!f.getInfo) return kNotSupported;
    if (type == 14) {
        alignas(8) uint8_t rec[2048] = {};
        int32_t r = f.getInfo(index, rec);
        if (r == 0) r = int32_t(reinterpret_cast<_ADC_INFO*>(rec)->ErrorCode);
        if (r == 0 && record) std::memcpy(record, rec, 1176);
        return r;
    }
    return f.getInfo(t->slotBase + index, record);
}

// The raw read into a caller's record of `size` bytes (1176 or 2048).
int32_t getData(int32_t type, int32_t index, void* record, std::size_t size) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (type == 20) return 1;
    if (t->served == Served::Board) {
        if (!indexOk(*t, index)) return kBadIndex;
        auto* h = boardHandle(*t, index);
        RequestRecord rr(*t, index);
        if (t->older) {
            if (!driverRequest(h, req::kOldGetData, rr.bytes, 1176)) return kFailed;
            std::memcpy(record, rr.bytes, 1176);
            return rr.rec()->ErrorCode != 0 ? kFailed : 0;
        }
        if (!driverRequest(h, req::kGetData, rr.bytes, 1176)) return kFailed;
        std::memcpy(record, rr.bytes, 1176);
        return recordRule(0, record);
    }
    if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    if (f.recordSize == 1176) {
        // The reader fills the caller's 1176 bytes itself, and leaves them alone when a hold refuses it.
        int32_t r = type == 13 ? Osc_GetData(slot, static_cast<_ADC_INFO*>(record)) : famGetData(f, slot, record);
        if (r == kBadIndex) return r;
        return recordRule(r, record);
    }
    // The 2048-byte families read into a record of the library's; the caller gets its size.
    alignas(8) uint8_t rec[2048] = {};
    std::memcpy(rec, record, std::min<std::size_t>(size, 1176));
    int32_t r = famGetData(f, slot, rec);
    if (r == kBadIndex) return r;
    std::memcpy(record, rec, size);
    return recordRule(r, rec);
}

int32_t getDataExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    std::memset(record, 0, sizeof *record);
    int32_t r;
    if (type == 20) return 1;
    if (t->recordSize == 1176) {
        r = getData(type, index, record, 1176);
        clearWord1172(record); // the types without an extension hand out zeros from 1172 on
    } else {
        r = getData(type, index, record, 2048);
    }
    if (r == 0 && isEmptyRecord(record)) r = kFailed;
    return r;
}

int32_t getInfoExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (type == 20) return 1;
    int32_t r;
    if (type == 14) {
        Family& f = *t->family;
        if (!f.getInfo) return kNotSupported;
        if (index < 0 || index > 136) return kBadIndex;
        r = f.getInfo(index, record);
    } else {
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
    if (type == 20) return 1;
    if (t->served == Served::Board) return kNotSupported;
    if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
    _ADC_INFO copy;
    std::memcpy(&copy, record, sizeof copy);
    if (type == 13) return Osc_PutInfo(index, &copy);
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    if (type == 10 || type == 4106 || type == 12 || type == 14)
        return f.putInfo ? f.putInfo(slot, &copy) : kNotSupported;
    // Types 15 to 19 merge the caller's 1176 bytes into the device's record under the lock.
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    FamilyLock lock(f, slot);
    alignas(8) uint8_t rec[2048] = {};
    int32_t r = famGetData(f, slot, rec);
    if (r != 0) return r | kStep1;
    uint16_t deviceModa = reinterpret_cast<_ADC_INFO*>(rec)->ModaADC;
    std::memcpy(rec, &copy, 1176);
    auto* merged = reinterpret_cast<_ADC_INFO_EXT*>(rec);
    // The exclusive flags are the device's: a caller's copy cannot set or clear them.
    merged->ModaADC = uint16_t((merged->ModaADC & 0x00FF) | (deviceModa & 0xFF00));
    if (type == 15) merged->ModifyCode = 0;
    if (!f.applyInfo) return kNotSupported;
    return f.applyInfo(slot, rec);
}

} // namespace
} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t AdcGetInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    return guarded([&] { return getInfo(type, index, record); });
}
int32_t KGetInfo(int32_t type, int32_t index, _ADC_INFO* record) {
    return AdcGetInfo(type, index, record);
}
int32_t AdcGetData(int32_t type, int32_t index, _ADC_INFO* record) {
    return guarded([&]() -> int32_t {
        return (!traitsOf(type) || type == -1) ? kNotSupported
               : record                        ? getData(type, index, record, 1176)
                                               : kBadIndex;
    });
}
int32_t KGetData(int32_t type, int32_t index, _ADC_INFO* record) {
    return AdcGetData(type, index, record);
}
int32_t KGetDataExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    return guarded([&]() -> int32_t {
        return (!traitsOf(type) || type == -1) ? kNotSupported
               : record                        ? getDataExt(type, index, record)
                                               : kBadIndex;
    });
}
int32_t KGetInfoExt(int32_t type, int32_t index, _ADC_INFO_EXT* record) {
    return guarded([&]() -> int32_t {
        return (!traitsOf(type) || type == -1) ? kNotSupported
               : record                        ? getInfoExt(type, index, record)
                                               : kBadIndex;
    });
}
int32_t AdcPutInfo(int32_t type, int32_t index, const _ADC_INFO* record) {
    return guarded([&]() -> int32_t {
        return (!traitsOf(type) || type == -1) ? kNotSupported
               : record                        ? putInfo(type, index, record)
                                               : kBadIndex;
    });
}
int32_t KPutInfo(int32_t type, int32_t index, const _ADC_INFO* record) {
    return AdcPutInfo(type, index, record);
}

} // extern "C"
