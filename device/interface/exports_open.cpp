// Open, close, board half modes and exclusive use of every device type.
#include "boards.h"
#include "core.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {

BoardOps& boardOps(int32_t type) {
    static BoardOps ops[4];
    return ops[type & 3];
}

int32_t KdsGuestCommand(int32_t, int32_t) {
    return 1;
}
int32_t KdsGuestStreamCommand(int32_t, int32_t, int32_t) {
    return 1;
}

namespace {

bool probes(int32_t type) {
    return type == 6 || type == 9 || type == 11;
}

int32_t boardOpen(const TypeTraits& t, int32_t index) {
    if (index < 0 || index > t.maxIndex) return kBadIndex;
    std::lock_guard l(boardMutex(t.code));
    BoardSlot& s = boardSlots(t.code)[size_t(boardSlotOf(t, index))];
    ++s.count;
    if (s.handle) {
        if (!probes(t.code)) return 0;
        RequestRecord probe(t, index);
        if (driverRequest(s.handle.get(), req::kGetData, probe.bytes, 1176)) return 0;
        // A stale handle (the device was re-plugged): release once, which takes back this call's count.
        if (s.count >= 2)
            --s.count;
        else
            s.count = 0;
        s.handle.reset();
    }
    s.handle = OpenDeviceInterface(interfaceClassOf(t.code), uint32_t(boardSlotOf(t, index)));
    if (!s.handle) {
        --s.count;
        return kNotFound;
    }
    RequestRecord id(t, index);
    uint32_t code = t.older ? req::kOldGetData : req::kGetData;
    auto dropOpen = [&] {
        if (--s.count <= 0) {
            s.count = 0;
            s.handle.reset();
        }
    };
    if (!driverRequest(s.handle.get(), code, id.bytes, 1176)) {
        dropOpen();
        return kIdentification;
    }
    if (id.rec()->DeviceIdentity == t.identity) return 0;
    dropOpen();
    return kWrongIdentity;
}

int32_t boardClose(const TypeTraits& t, int32_t index) {
    if (index < 0 || index > t.maxIndex) return kBadIndex;
    std::lock_guard l(boardMutex(t.code));
    BoardSlot& s = boardSlots(t.code)[size_t(boardSlotOf(t, index))];
    if (!s.handle) return 0;
    if (t.code == 6 || t.code == 9) {
        if (s.count >= 2) {
            --s.count;
            return 0;
        }
        s.handle.reset();
        s.count = 0;
        return 0;
    }
    if (--s.count <= 0) {
        s.count = 0;
        s.handle.reset();
    }
    return 0;
}

int32_t familySlot(const TypeTraits& t, int32_t index) {
    return t.slotBase + index;
}

int32_t setHalfMode(int32_t type, int32_t index, bool dac) {
    const TypeTraits* t = traitsOf(type);
    if (!t || type < 0 || type > 3) return kNotSupported;
    if (index < 0 || index > 7) return kBadIndex;
    RequestRecord rr(*t, index);
    int32_t r = requestStatus(boardHandle(*t, index), dac ? req::kStopDsp : req::kGetData, rr.bytes, 1176);
    if (r != 0) return r;
    // Defaults of the half's new mode: interrupt size and rate, each with its step flag.
    BoardOps& ops = boardOps(type);
    int32_t size = (type >= 2) ? 1920 : 640;
    int32_t flagInterrupt = kStep1;
    if (type == 1) {
        int32_t revision = 0;
        if (ops.getBoardRevision) {
            int32_t rv = ops.getBoardRevision(index, &revision);
            if (rv != 0) return rv | kStep1;
        }
        if (revision == 5) size = 1280;
        flagInterrupt = kStep2;
    }
    const double rate = type == 2 ? 125'000.0 : type == 3 ? 250'000.0 : 25'000.0;
    auto interrupt = dac ? ops.setInterruptDAC : ops.setInterruptADC;
    auto freq = dac ? ops.setFreqDAC : ops.setFreqADC;
    if (interrupt) {
        int32_t rv = interrupt(index, size);
        if (rv != 0) return rv | flagInterrupt;
    }
    if (freq) {
        int32_t rv = freq(index, rate);
        if (rv != 0) return rv | kStep3;
    }
    return 0;
}

int32_t exclusive(int32_t type, int32_t index, int kind, bool open) {
    const TypeTraits* t = traitsOf(type);
    if (!t) return kNotSupported;
    if (type == 20 && kind == 1) {
        if (index < 0 || index > 136) return kBadIndex;
        int32_t r = KdsGuestCommand(index, open ? 14 : 15);
        return open ? (r != 0 ? kFailed : 0) : r;
    }
    bool servedKind2 = type == 10 || type == 4106 || type == 13;
    if (t->served != Served::Family || (kind == 2 && !servedKind2)) return kNotSupported;
    if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
    Family& f = *t->family;
    int32_t slot = familySlot(*t, index);
    return open ? exclusiveOpen(f, slot, kind) : exclusiveClose(f, slot, kind);
}

} // namespace

} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t AdcOpen(int32_t type, int32_t index) {
    return guarded([&]() -> int32_t {
        const TypeTraits* t = traitsOf(type);
        if (!t) return kNotSupported;
        switch (t->served) {
        case Served::Board:
            return boardOpen(*t, index);
        case Served::Family:
            if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
            if (type == 13) return Osc_Open(index);
            return famOpen(*t->family, familySlot(*t, index));
        case Served::Guest:
            if (index < 0 || index > 136) return kBadIndex;
            return KdsGuestCommand(index, 14) != 0 ? kFailed : 0;
        case Served::Diagnosis: {
            if (index < 0 || index > 7) return kBadIndex;
            int32_t r = DiagnoseUsbDrivers();
            return r == 0 ? kNotFound : r;
        }
        }
        return kNotSupported;
    });
}
int32_t KOpen(int32_t type, int32_t index) {
    return AdcOpen(type, index);
}

int32_t AdcClose(int32_t type, int32_t index) {
    return guarded([&]() -> int32_t {
        const TypeTraits* t = traitsOf(type);
        if (!t || t->served == Served::Diagnosis) return kNotSupported;
        switch (t->served) {
        case Served::Board:
            return boardClose(*t, index);
        case Served::Family:
            if ((type == 10 || type == 4106) && (index < 0 || index > 136)) return kBadIndex;
            if (type == 13) return Osc_Close(index);
            return famClose(*t->family, familySlot(*t, index));
        case Served::Guest:
            return KdsGuestCommand(index, 15);
        default:
            return kNotSupported;
        }
    });
}
int32_t KClose(int32_t type, int32_t index) {
    return AdcClose(type, index);
}

int32_t AdcGetTypeAdc(int32_t type, int32_t index, int32_t* mode) {
    return guarded([&]() -> int32_t {
        if (type < 0 || type > 3) return kNotSupported;
        if (mode) *mode = 0;
        if (index < 0 || index > 7) return kBadIndex;
        const TypeTraits* t = traitsOf(type);
        RequestRecord rr(*t, index);
        int32_t r = requestStatus(boardHandle(*t, index), req::kPutData, rr.bytes, 1176);
        if (r == 0 && mode) *mode = rr.rec()->TypeADC;
        return r;
    });
}

int32_t AdcSetTypeAdc(int32_t type, int32_t index) {
    return guarded([&] { return setHalfMode(type, index, false); });
}
int32_t KSetTypeADC(int32_t type, int32_t index) __attribute__((alias("AdcSetTypeAdc")));
int32_t AdcSetTypeDac(int32_t type, int32_t index) {
    return guarded([&] { return setHalfMode(type, index, true); });
}
int32_t KSetTypeDAC(int32_t type, int32_t index) {
    return AdcSetTypeDac(type, index);
}

// Network probe of the device interface: answers 1 for every type.
int32_t KnetPing(int32_t) {
    return 1;
}

int32_t KExclusive1Open(int32_t type, int32_t index) {
    return guarded([&] { return exclusive(type, index, 1, true); });
}
int32_t KExclusive1Close(int32_t type, int32_t index) {
    return guarded([&] { return exclusive(type, index, 1, false); });
}
int32_t KExclusive2Open(int32_t type, int32_t index) {
    return guarded([&] { return exclusive(type, index, 2, true); });
}
int32_t KExclusive2Close(int32_t type, int32_t index) {
    return guarded([&] { return exclusive(type, index, 2, false); });
}

} // extern "C"
