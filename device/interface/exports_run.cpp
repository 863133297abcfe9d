// Run control and device status: start, stop, start state, flag, error and
// modification words, test words, version texts, DSP memory, reset, init.
#include <cstdio>

#include "dispatch.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/quorin.h"

#ifndef QUORIN_BUILD_DATE
// A build that defines the macro itself takes precedence. version() prints the value through %s,
// so it has to be a C string.
#define QUORIN_BUILD_DATE "Aug 29 2024"
#endif

namespace varnik::quorin {
namespace {

// Locked start of the families: hold check, command lock, request or transport Start.
int32_t lockedStart(const TypeTraits& t, int32_t index, int16_t side) {
    // Types without kFrontIndex skip this test and rely on the slot test below.
    if (t.has(kFrontIndex) && !indexOk(t, index)) return kBadIndex;
    Family& f = *t.family;
    int32_t slot = t.slotBase + index;
    // This checks the family's range rather than the type's. With slotBase 8 and maxSlot 15, index
    // 8 gives slot 16 and is refused.
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    if (holds && holds->heldByOther(slot, 1)) return kFailed;
    RequestRecord rr(t, index, side);
    if (holds) {
        // The owner mark goes into the high byte, as in getBuffer: mark 2 is sent as 0x0200.
        uint16_t mark = uint16_t(uint16_t(holds->ownerMark(slot)) << 8);
        std::memcpy(rr.bytes + 720, &mark, 2);
    }
    // The record is prepared before the lock is taken, so the lock covers just the start itself,
    // by driver request or by transport.
    FamilyLock lock(f, slot);
    if (auto* h = f.handle(slot)) return requestStatus(h, req::kStart, rr.bytes, t.recordSize);
    if (!f.transport) return kFailed;
    // The libraries' Start takes (device, time limit, record), as their other record calls do.
    return flagged(
        conn::call(*f.transport(), conn::Op::Start, slot, intptr_t(0), static_cast<void*>(rr.bytes)), f.flag);
}

// Driver-locked start of types 6, 9 and 11.
int32_t driverLockedStart(const TypeTraits& t, int32_t index, int16_t side) {
    if (!indexOk(t, index)) return kBadIndex;
    auto* h = boardHandle(t, index);
    // The lock belongs to the driver here, not to the library. When it is refused, an unlock is
    // still sent before kLockRefused is returned.
    if (!driverRequest(h, req::kLock, nullptr, 0)) {
        driverRequest(h, req::kUnlock, nullptr, 0);
        return kLockRefused;
    }
    RequestRecord rr(t, index, side);
    // The outcome is kept in a variable so that the unlock runs after success and failure alike.
    // Returning straight from the request would leave the driver locked.
    bool ok = driverRequest(h, req::kStart, rr.bytes, 1176);
    driverRequest(h, req::kUnlock, nullptr, 0);
    // A request that went through gives the board's own ErrorCode, which can be nonzero; kFailed
    // means the request itself did not go through.
    return ok ? int32_t(rr.rec()->ErrorCode) : kFailed;
}

int32_t start(int32_t type, int32_t index, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (side == 1 && t->has(kNoDac)) return kNotSupported;
    // Older types must be sorted out before the Board test, because a board type can be an older
    // one and would otherwise get the newer lock and start sequence.
    if (t->older) {
        if (!indexOk(*t, index)) return kBadIndex;
        RequestRecord rr(*t, index);
        return boardRequest(*t, index, req::kOldStart, side, rr);
    }
    if (t->served == Served::Board) return driverLockedStart(*t, index, side);
    // Guest streams take numbered commands: 12 starts a stream here and 13 stops it in stop().
    if (t->served == Served::Guest) return KdsGuestStreamCommand(index, 12, side);
    if (t->has(kInfoStart)) {
        if (!indexOk(*t, index)) return kBadIndex;
        Family& f = *t->family;
        // These types start from a record filled with their current info. The index serves
        // directly as the slot, and the side plays no part beyond the kNoDac test above.
        RequestRecord rr(*t, index, 0);
        if (f.getInfo) f.getInfo(index, rr.bytes); // fills the request; its status is not looked at
        // Bytes 2 and 3 are zeroed after getInfo, since that call may have filled them.
        int16_t zero = 0;
        std::memcpy(rr.bytes + 2, &zero, 2);
        FamilyLock lock(f, index);
        return requestStatus(f.handle(index), req::kStart, rr.bytes, t->recordSize);
    }
    return lockedStart(*t, index, side);
}

int32_t stop(int32_t type, int32_t index, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (side == 1 && t->has(kNoDac)) return kNotSupported;
    if (t->older) {
        if (!indexOk(*t, index)) return kBadIndex;
        RequestRecord rr(*t, index);
        return boardRequest(*t, index, req::kOldStop, side, rr);
    }
    if (t->served == Served::Guest) return KdsGuestStreamCommand(index, 13, side);
    // Newer types have a separate operation for each side. A missing one is reported as
    // kNotSupported even if the index is bad too.
    auto fn = side ? t->ops->stopDAC : t->ops->stopADC;
    if (!fn) return kNotSupported;
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    // The operation takes the slot, so slotBase is added here and must not be added again inside
    // it.
    return fn(t->slotBase + index);
}

// The field readers of the status exports.
enum class Field { Start, StartDac, Flag, Error, Modify };

// One reader serves five exports. It fetches a whole record by the route the type needs and hands
// out a single field. Older boards are the exception: for some fields they use a request of their
// own.
int32_t readField(int32_t type, int32_t index, int32_t* out, Field field) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (field == Field::StartDac && t->has(kNoDac)) return kNotSupported;
    bool guest = t->served == Served::Guest;
    // The modification word is the one field a guest type offers.
    if (guest && field != Field::Modify) return kNotSupported;
    // Refusals above this line leave the caller's variable as it was; failures below it leave 0.
    if (out) *out = 0;
    RequestRecord rr(*t, index);
    if (guest) {
        int32_t r = t->ops->getData(index, rr.bytes);
        if (r == 0 && out) *out = rr.rec()->ModifyCode;
        return r;
    }
    int32_t r;
    if (t->older) {
        if (!indexOk(*t, index)) return kBadIndex;
        switch (field) {
        case Field::Start:
        case Field::StartDac:
            // On an older board the answer to this code carries the start state. The side goes
            // along as 0 or 1, and both sides are read from the same Start field.
            r = boardRequest(*t, index, req::kLock, field == Field::StartDac ? 1 : 0, rr);
            if (r == 0 && out) *out = rr.rec()->Start;
            return r;
        case Field::Flag:
            // Types with word requests fetch the flags with a request of their own. The others
            // fall through to the full data read, which is why that branch tests `field` once
            // more.
            if (t->has(kWordRequests)) {
                r = boardRequest(*t, index, req::kSetDigOutEnable, 0, rr);
                if (r == 0 && out) *out = int32_t(rr.rec()->FlagWord);
                return r;
            }
            [[fallthrough]];
        case Field::Modify:
            if (!driverRequest(boardHandle(*t, index), req::kOldGetData, rr.bytes, 1176)) return kFailed;
            if (out) *out = field == Field::Flag ? int32_t(rr.rec()->FlagWord) : rr.rec()->ModifyCode;
            return 0;
        case Field::Error: {
            RequestRecord er(*t, index);
            if (t->has(kErrorHalf)) {
                // The lowest bit of the index says which half is meant and goes into the first two
                // bytes of the request: index 4 sends 0, index 5 sends 1.
                int16_t half = int16_t(index & 1);
                std::memcpy(er.bytes, &half, 2);
            }
            if (!driverRequest(boardHandle(*t, index), req::kOldError, er.bytes, 1176)) return kFailed;
            if (out) *out = int32_t(er.rec()->ErrorCode);
            return 0;
        }
        }
    }
    if (t->has(kBoardRead)) {
        if (!indexOk(*t, index)) return kBadIndex;
        r = boardRead(*t, index, rr);
        // The error reader must not pass a failed read off as a plain status, so it returns
        // kRecordRead here. The other fields return the read's own status.
        if (r != 0) return field == Field::Error ? kRecordRead : r;
    } else {
        r = familyRead(*t, index, rr);
        // The family route keeps the read's status and adds the kStep1 bits for the error reader.
        if (r != 0) return field == Field::Error ? (r | kStep1) : r;
    }
    // A null output is allowed: the read has still taken place, so the status tells whether the
    // device answered.
    if (!out) return 0;
    auto* rec = rr.rec();
    switch (field) {
    case Field::Start:
        *out = rec->Start;
        break;
    case Field::StartDac:
        *out = int32_t(rec->StartDAC);
        break;
    case Field::Flag:
        *out = int32_t(rec->FlagWord);
        break;
    case Field::Error:
        *out = int32_t(rec->ErrorCode);
        break;
    case Field::Modify:
        *out = rec->ModifyCode;
        break;
    }
    return 0;
}

int32_t testCode(int32_t type, int32_t index, int32_t* a, int32_t* b, int32_t* c) {
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->has(kTestWords)) return kNotSupported;
    // The outputs are cleared once the type is accepted, so a bad index or failed read leaves
    // three zeros. Each pointer may be null.
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    RequestRecord rr(*t, index);
    int32_t r;
    // Types with word requests have their own request for the test words; the rest find them in
    // the ordinary data record.
    if (t->has(kWordRequests)) {
        if (!indexOk(*t, index)) return kBadIndex;
        r = boardRequest(*t, index, req::kOldTestCode, 0, rr);
    } else if (t->has(kBoardRead)) {
        if (!indexOk(*t, index)) return kBadIndex;
        r = boardRead(*t, index, rr);
    } else {
        r = familyRead(*t, index, rr);
    }
    if (r != 0) return r;
    if (a) *a = rr.rec()->TestCode[0];
    if (b) *b = rr.rec()->TestCode[1];
    if (c) *c = rr.rec()->TestCode[2];
    return 0;
}

// The caller must provide 32 bytes for `v` and 64 each for `d` and `l`. A null pointer skips that
// text.
int32_t version(int32_t type, int32_t index, char* v, char* d, char* l) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis) return kNotSupported;
    if (v) v[0] = 0;
    if (d) d[0] = 0;
    if (l) l[0] = 0;
    // This early return leaves all three texts empty. On types without kFrontIndex a bad index
    // runs on to the end and still yields the library text.
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    int32_t r;
    RequestRecord rr(*t, index);
    bool guest = t->served == Served::Guest;
    if (guest) {
        r = t->ops->getData(index, rr.bytes);
    } else if (!indexOk(*t, index)) {
        // The status is only noted here, because `l` has yet to be written.
        r = kBadIndex;
    } else if (t->older) {
        if (t->has(kVersionHalf)) {
            // As in the error reader, an odd index selects half 1 and an even one half 0.
            int16_t half = int16_t(index & 1);
            std::memcpy(rr.bytes, &half, 2);
        }
        r = requestStatus(boardHandle(*t, index), req::kOldVersion, rr.bytes, 1176);
    } else if (t->has(kBoardRead)) {
        r = boardRead(*t, index, rr);
    } else {
        r = familyRead(*t, index, rr);
    }
    // Types with kVersionOnFailure get the texts from the record even when the read failed, but a
    // refused index never does, since nothing was read for it.
    bool copy = r != kBadIndex && (r == 0 || t->has(kVersionOnFailure));
    if (copy) {
        if (v) copyText(v, 32, rr.rec()->VersionText, 31);
        if (d) copyText(d, 64, rr.rec()->DriverVersion, 64);
    }
    // The library text does not depend on the device, so it is written whatever `r` holds.
    // snprintf cuts it to 63 characters and a terminating zero.
    if (l) std::snprintf(l, 64, "Quorin.dll version 4.11, %s", QUORIN_BUILD_DATE);
    return r;
}

} // namespace

int32_t olderDspMemory(const TypeTraits& t, int32_t index, void* data, int32_t size, int32_t value,
                       bool load) {
    if (!indexOk(t, index)) return kBadIndex;
    // A null `data` is accepted only together with size 0.
    if (size < 0 || (size > 0 && !data)) return kBadIndex;
    // The record holds 32-bit addresses: the caller's buffer passes through a block below 4 GiB.
    std::size_t bytes = std::size_t(size) ? std::size_t(size) : 1;
    // Size 0 still allocates one byte, so a null result clearly means that the allocation failed.
    void* low = os::allocLow(bytes);
    if (!low) return kFailed;
    if (load && size) std::memcpy(low, data, std::size_t(size));
    RequestRecord rr(t, index);
    // The driver gets the address of the low block, which therefore has to stay allocated until
    // the request has returned. CommandBlockSize carries the caller's true size, 0 included, not
    // the one-byte minimum.
    rr.rec()->CommandBlock = os::lowAddress(low);
    rr.rec()->CommandBlockSize = uint32_t(size);
    rr.rec()->ParamDSP = uint32_t(value);
    int32_t r =
        requestStatus(boardHandle(t, index), load ? req::kOldLoadDsp : req::kOldUnloadDsp, rr.bytes, 1176);
    // Unloading copies back only after success, so a failed request leaves the caller's buffer
    // unchanged.
    if (!load && r == 0 && size) std::memcpy(data, low, std::size_t(size));
    // The block is released with the size it was allocated with, after the copy out. No return
    // lies between the allocation and this line, so the block is not leaked.
    os::freeLow(low, bytes);
    return r;
}

int32_t olderBoardHalt(const TypeTraits& t, int32_t index) {
    if (!indexOk(t, index)) return kBadIndex;
    RequestRecord rr(t, index);
    return boardRequest(t, index, req::kOldHaltDsp, 0, rr);
}

int32_t driverBoardReset(const TypeTraits& t, int32_t index, bool unlockAgain) {
    if (!indexOk(t, index)) return kBadIndex;
    RequestRecord rr(t, index);
    auto* h = boardHandle(t, index);
    // The driver's lock is released before the stop request, and the result of that unlock is not
    // looked at.
    driverRequest(h, req::kUnlock, nullptr, 0);
    // A request that goes through returns the board's ErrorCode, so a nonzero result is possible
    // here too.
    if (driverRequest(h, req::kStopDsp, rr.bytes, 1176)) return int32_t(rr.rec()->ErrorCode);
    // The second unlock is sent only after a failed stop, and only for callers that ask for it.
    if (unlockAgain) driverRequest(h, req::kUnlock, nullptr, 0);
    return kFailed;
}

namespace {} // namespace
} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t AdcStart(int32_t type, int32_t index) {
    // The last argument is the side: 0 for the ADC and 1 for the DAC, here and in the stop
    // exports.
    return guarded([&] { return start(type, index, 0); });
}
int32_t KStartADC(int32_t type, int32_t index) {
    return AdcStart(type, index);
}
int32_t AdcStartDac(int32_t type, int32_t index) {
    return guarded([&] { return start(type, index, 1); });
}
int32_t KStartDAC(int32_t type, int32_t index) {
    return AdcStartDac(type, index);
}
int32_t AdcStop(int32_t type, int32_t index) {
    return guarded([&] { return stop(type, index, 0); });
}
int32_t KStopADC(int32_t type, int32_t index) {
    return AdcStop(type, index);
}
int32_t AdcStopDac(int32_t type, int32_t index) {
    return guarded([&] { return stop(type, index, 1); });
}
int32_t KStopDAC(int32_t type, int32_t index) {
    return AdcStopDac(type, index);
}

int32_t AdcGetStart(int32_t type, int32_t index, int32_t* running) {
    return guarded([&] { return readField(type, index, running, Field::Start); });
}
int32_t KGetStartADC(int32_t type, int32_t index, int32_t* running) {
    return AdcGetStart(type, index, running);
}
int32_t AdcGetStartDac(int32_t type, int32_t index, int32_t* running) {
    return guarded([&] { return readField(type, index, running, Field::StartDac); });
}
int32_t KGetStartDAC(int32_t type, int32_t index, int32_t* running) {
    return AdcGetStartDac(type, index, running);
}
int32_t AdcFlag(int32_t type, int32_t index, int32_t* flags) {
    return guarded([&] { return readField(type, index, flags, Field::Flag); });
}
int32_t KGetFlag(int32_t type, int32_t index, int32_t* flags) {
    return AdcFlag(type, index, flags);
}
int32_t AdcError(int32_t type, int32_t index, int32_t* error) {
    return guarded([&] { return readField(type, index, error, Field::Error); });
}
int32_t KGetError(int32_t type, int32_t index, int32_t* error) {
    return AdcError(type, index, error);
}
int32_t AdcGetModify(int32_t type, int32_t index, int32_t* counter) {
    return guarded([&] { return readField(type, index, counter, Field::Modify); });
}
int32_t KGetModify(int32_t type, int32_t index, int32_t* counter) {
    return AdcGetModify(type, index, counter);
}
int32_t AdcTestCode(int32_t type, int32_t index, int32_t* a, int32_t* b, int32_t* c) {
    return guarded([&] { return testCode(type, index, a, b, c); });
}
int32_t KTestCode(int32_t type, int32_t index, int32_t* a, int32_t* b, int32_t* c) {
    // The locals start at 0 and are copied out for every status except kNotSupported. A bad index
    // therefore gives the caller zeros, while an unsupported type leaves its variables alone.
    int32_t la = 0, lb = 0, lc = 0;
    int32_t r = AdcTestCode(type, index, &la, &lb, &lc);
    if (r != kNotSupported) {
        if (a) *a = la;
        if (b) *b = lb;
        if (c) *c = lc;
    }
    return r;
}
int32_t AdcGetVersion(int32_t type, int32_t index, char* v, char* d, char* l) {
    return guarded([&] { return version(type, index, v, d, l); });
}
int32_t Adc_Load_DSP(int32_t type, int32_t index, void* data, int32_t size, int32_t value) {
    // The operation is chosen by a member pointer fixed at compile time, so loading, unloading and
    // stopping differ only in the template argument.
    return dispatch<&Operations::loadDSP>(type, index, data, size, value);
}
int32_t Adc_UnLoad_DSP(int32_t type, int32_t index, void* data, int32_t size, int32_t value) {
    return dispatch<&Operations::unloadDSP>(type, index, data, size, value);
}
int32_t Adc_StopDSP(int32_t type, int32_t index) {
    return dispatch<&Operations::stopDSP>(type, index);
}
int32_t KResetDSP(int32_t type, int32_t index) {
    return Adc_StopDSP(type, index);
}

} // extern "C"
