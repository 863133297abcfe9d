// Ring buffers and the sample data path: ring size, mapping, write position, unmapping.
#include "dispatch.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {
bool isGuest(int32_t type);
namespace {

// A driver that answers the mapping with another process's id is asked again,
// at most this many times.
constexpr int kPidRepetitions = 16;

// True means the call must be refused: the DAC side was asked of a type that has none. Side 0
// passes for every type.
bool dacSide(int16_t side, const TypeTraits& t) {
    return side == 1 && t.has(kNoDac);
}

// The mapping request, repeated until the driver echoes this process's id (or zero).
int32_t pidExchange(os::driver::Device* h, uint8_t* rec, uint32_t size) {
    const uint64_t pid = uint64_t(os::currentProcessId());
    uint32_t identity = kIdentityNewer;
    // The identity word at offset 1112 is set once, while the process id is set again for each
    // attempt.
    std::memcpy(rec + 1112, &identity, 4);
    // The bound is inclusive: one first request plus 16 repetitions, so at most 17 requests go out
    // before kFailed.
    for (int attempt = 0; attempt <= kPidRepetitions; ++attempt) {
        // The driver answers in the same field, so a foreign id from the last attempt must be
        // replaced by ours before asking again.
        setFlagWord64(rec, pid);
        if (!driverRequest(h, req::kMapRing, rec, size)) return kFailed;
        uint64_t answer = flagWord64(rec);
        if (answer == 0 || answer == pid) return 0;
    }
    return kFailed;
}

int32_t getBuffer(int32_t type, int32_t index, int16_t** ring, int32_t* size, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || t->served == Served::Diagnosis || dacSide(side, *t)) return kNotSupported;
    if (t->served == Served::Guest) return t->ops->mapSharedBuffer(index, side, ring, size);
    // A bad index leaves the caller's outputs alone for types with kFrontIndex. For the others the
    // outputs are cleared first, and the second index check then refuses the call.
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    if (ring) *ring = nullptr;
    if (size) *size = 0;
    if (!indexOk(*t, index)) return kBadIndex;
    RequestRecord rr(*t, index, side);
    int32_t r;
    if (t->served == Served::Board) {
        auto* h = boardHandle(*t, index);
        // The older test has to come first. The code kUnmapRing maps a ring on an older board but
        // removes one on a newer board, as remBuffer shows.
        if (t->older)
            r = driverRequest(h, req::kUnmapRing, rr.bytes, 1176) ? 0 : kFailed; // the older map request
        else if (t->has(kPidMap))
            r = pidExchange(h, rr.bytes, 1176);
        else
            r = driverRequest(h, req::kMapRing, rr.bytes, 1176) ? 0 : kFailed;
    } else {
        Family& f = *t->family;
        int32_t slot = t->slotBase + index;
        HoldWords* holds = f.holds ? f.holds() : nullptr;
        if (holds) {
            // A device held by another owner is refused before any request is sent. Families
            // without hold words skip both this check and the mark.
            if (holds->heldByOther(slot, 1)) return kFailed;
            // The owner mark travels in the high byte of the 16-bit word at offset 720. A mark of
            // 3 becomes 0x0300; only the low 8 bits of a mark survive the shift.
            uint16_t mark = uint16_t(uint16_t(holds->ownerMark(slot)) << 8);
            std::memcpy(rr.bytes + 720, &mark, 2);
        }
        if (auto* h = f.handle(slot)) {
            if (t->has(kPidMap))
                r = pidExchange(h, rr.bytes, t->recordSize);
            else
                r = driverRequest(h, req::kMapRing, rr.bytes, t->recordSize) ? 0 : kFailed;
        } else {
            // Without a driver handle the request goes through the family's transport, and a
            // family that has neither cannot map a ring.
            if (!f.transport) return kFailed;
            r = flagged(
                conn::call(*f.transport(), conn::Op::Buffer, slot, intptr_t(0), static_cast<void*>(rr.bytes)),
                f.flag);
            if (r != 0) return r;
        }
    }
    if (r != 0) return r;
    // A request that went through may still report an error in the record. It is returned as the
    // status, and the outputs keep their null and 0.
    if (rr.rec()->ErrorCode != 0) return int32_t(rr.rec()->ErrorCode);
    // The record carries 32-bit addresses. The unsigned type makes the widening fill with zeros,
    // so 0x80001000 stays 0x80001000 in a 64-bit process instead of gaining set upper bits.
    uint32_t address = side ? rr.rec()->BufferDAC : rr.rec()->BufferADC;
    uint32_t n = side ? rr.rec()->SizeBufferDAC : rr.rec()->SizeBufferADC;
    if (ring) *ring = reinterpret_cast<int16_t*>(uintptr_t(address));
    if (size) *size = int32_t(n);
    return 0;
}

// Guest types are refused here, although getBuffer serves them. Only the size field of the chosen
// side is filled in before the request.
int32_t setBufferSize(int32_t type, int32_t index, uint32_t samples, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || (t->served != Served::Board && t->served != Served::Family) || dacSide(side, *t))
        return kNotSupported;
    if (uint32_t(index) > uint32_t(t->maxIndex))
        return kBadIndex; // unsigned: a negative index is out of range
    RequestRecord rr(*t, index, side);
    if (side)
        rr.rec()->SizeBufferDAC = samples;
    else
        rr.rec()->SizeBufferADC = samples;
    if (t->served == Served::Board) {
        uint32_t code = t->older ? req::kOldSetBufferSize : req::kSetBufferSize;
        return requestStatus(boardHandle(*t, index), code, rr.bytes, 1176);
    }
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    if (holds && holds->heldByOther(slot, 1)) return kFailed;
    // Types with this trait send the request straight to the handle, without the family lock and
    // without the transport route below.
    if (t->has(kUnlockedBufferSize))
        return requestStatus(f.handle(slot), req::kSetBufferSize, rr.bytes, t->recordSize);
    // The lock is held until return, so it spans the driver request as well as the transport call.
    FamilyLock lock(f, slot);
    if (auto* h = f.handle(slot)) return requestStatus(h, req::kSetBufferSize, rr.bytes, t->recordSize);
    if (!f.transport) return kFailed;
    return flagged(
        conn::call(*f.transport(), conn::Op::BufferSize, slot, intptr_t(0), static_cast<void*>(rr.bytes)),
        f.flag);
}

int32_t getPointer(int32_t type, int32_t index, uint32_t* position, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || (t->served != Served::Board && t->served != Served::Family) || dacSide(side, *t))
        return kNotSupported;
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
    // Types with kPointerKeepsOutput leave the caller's old position in place when the read fails;
    // the others leave 0.
    if (position && !t->has(kPointerKeepsOutput)) *position = 0;
    RequestRecord rr(*t, index, side);
    int32_t r;
    // Three routes fill the same record: the older board's own position request, the board read,
    // and the family read. The last line picks the side's pointer, whichever route was used.
    if (t->older) {
        if (!indexOk(*t, index)) return kBadIndex;
        r = requestStatus(boardHandle(*t, index), req::kOldPosition, rr.bytes, 1176);
    } else if (t->served == Served::Board || t->has(kBoardRead)) {
        if (!indexOk(*t, index)) return kBadIndex;
        r = boardRead(*t, index, rr);
    } else {
        r = familyRead(*t, index, rr);
    }
    if (r == 0 && position) *position = side ? rr.rec()->PointerDAC : rr.rec()->PointerADC;
    return r;
}

int32_t remBuffer(int32_t type, int32_t index, int16_t** ring, int16_t side) {
    const TypeTraits* t = traitsOf(type);
    if (!t || (t->served != Served::Board && t->served != Served::Family) || dacSide(side, *t))
        return kNotSupported;
    if (!indexOk(*t, index)) return kBadIndex;
    RequestRecord rr(*t, index, side);
    // A null `ring` sends address 0. Otherwise the address travels in the 32-bit field of the
    // chosen side, which is why the range check follows before anything is sent.
    uint32_t address = ring ? os::lowAddress(*ring) : 0;
    if (ring && !os::fitsIn32(*ring, 0)) return kBadIndex; // never a ring of this library: no cut address
    if (side)
        rr.rec()->BufferDAC = address;
    else
        rr.rec()->BufferADC = address;
    if (t->served == Served::Board) {
        uint32_t code = t->older ? req::kOldUnmapRing : req::kUnmapRing;
        return requestStatus(boardHandle(*t, index), code, rr.bytes, 1176);
    }
    Family& f = *t->family;
    int32_t slot = t->slotBase + index;
    if (auto* h = f.handle(slot)) return requestStatus(h, req::kUnmapRing, rr.bytes, t->recordSize);
    if (!f.transport) return kFailed;
    return flagged(
        conn::call(*f.transport(), conn::Op::RemBuffer, slot, intptr_t(0), static_cast<void*>(rr.bytes)),
        f.flag);
}

} // namespace

// A type without traits gives false. The buffer exports use this to tell a guest's status 1 from
// the same number returned by another type.
bool isGuest(int32_t type) {
    const TypeTraits* t = traitsOf(type);
    return t && t->served == Served::Guest;
}

} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

int32_t AdcSetBufferSize(int32_t type, int32_t index, uint32_t size) {
    return guarded([&] { return setBufferSize(type, index, size, 0); });
}
int32_t KSetBufferSizeADC(int32_t type, int32_t index, uint32_t size) {
    return AdcSetBufferSize(type, index, size);
}
int32_t AdcSetBufferSizeDac(int32_t type, int32_t index, uint32_t size) {
    return guarded([&] { return setBufferSize(type, index, size, 1); });
}
int32_t KSetBufferSizeDAC(int32_t type, int32_t index, uint32_t size) {
    return AdcSetBufferSizeDac(type, index, size);
}

int32_t AdcGetBuffer(int32_t type, int32_t index, int16_t** ring, int32_t* size) {
    return guarded([&] { return getBuffer(type, index, ring, size, 0); });
}
int32_t AdcGetBufferDac(int32_t type, int32_t index, int16_t** ring, int32_t* size) {
    return guarded([&] { return getBuffer(type, index, ring, size, 1); });
}
// The current exports pass locals and copy them out, so a caller's variables
// change only where the older export would have written them.
int32_t KGetBufferADC(int32_t type, int32_t index, int16_t** ring, int32_t* size) {
    // Starting from the caller's values makes the copy back harmless where AdcGetBuffer wrote
    // nothing. A bad index on a type with kFrontIndex therefore keeps the caller's values, while
    // on other served types it gives null and 0.
    int16_t* lr = ring ? *ring : nullptr;
    int32_t ls = size ? *size : 0;
    int32_t r = AdcGetBuffer(type, index, &lr, &ls);
    // Two results leave the caller's variables alone: an unsupported type, and status 1 from a
    // guest. Other failures are copied out as well.
    if (r != kNotSupported && !(r == 1 && isGuest(type))) {
        if (ring) *ring = lr;
        if (size) *size = ls;
    }
    return r;
}
int32_t KGetBufferDAC(int32_t type, int32_t index, int16_t** ring, int32_t* size) {
    int16_t* lr = ring ? *ring : nullptr;
    int32_t ls = size ? *size : 0;
    int32_t r = AdcGetBufferDac(type, index, &lr, &ls);
    // The rule is the same as for the ADC side, so the two conditions must be changed together.
    if (r != kNotSupported && !(r == 1 && isGuest(type))) {
        if (ring) *ring = lr;
        if (size) *size = ls;
    }
    return r;
}

int32_t AdcGetPointer(int32_t type, int32_t index, uint32_t* position) {
    return guarded([&] { return getPointer(type, index, position, 0); });
}
int32_t KGetPointerADC(int32_t type, int32_t index, uint32_t* position) {
    // The start value matters for types with kPointerKeepsOutput: after a failed read the caller
    // gets back the position it passed in, not 0.
    uint32_t p = position ? *position : 0;
    int32_t r = AdcGetPointer(type, index, &p);
    if (position && r != kNotSupported) *position = p;
    return r;
}
int32_t AdcGetPointerDac(int32_t type, int32_t index, uint32_t* position) {
    return guarded([&] { return getPointer(type, index, position, 1); });
}
int32_t KGetPointerDAC(int32_t type, int32_t index, uint32_t* position) {
    uint32_t p = position ? *position : 0;
    int32_t r = AdcGetPointerDac(type, index, &p);
    if (position && r != kNotSupported) *position = p;
    return r;
}

int32_t AdcRemBuffer(int32_t type, int32_t index, int16_t** ring) {
    return guarded([&] { return remBuffer(type, index, ring, 0); });
}
int32_t KRemBufferADC(int32_t type, int32_t index, int16_t** ring) {
    // A null `ring` also becomes a local holding null, so remBuffer receives a usable pointer in
    // either case.
    int16_t* local = ring ? *ring : nullptr; // the caller's variable keeps its value
    return AdcRemBuffer(type, index, &local);
}
int32_t AdcRemBufferDac(int32_t type, int32_t index, int16_t** ring) {
    return guarded([&] { return remBuffer(type, index, ring, 1); });
}
int32_t KRemBufferDAC(int32_t type, int32_t index, int16_t** ring) {
    int16_t* local = ring ? *ring : nullptr;
    return AdcRemBufferDac(type, index, &local);
}

// The arguments are ignored; no type supports this call.
int32_t AdcGetLastDataInt(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return kNotSupported;
}
// The alias makes both names one function at one address. The attribute takes the symbol name as
// text, so it relies on the unmangled extern "C" name and on the target being defined in this same
// source file.
int32_t KGetLastDataADC(int32_t, int32_t, int32_t, int32_t, int32_t)
    __attribute__((alias("AdcGetLastDataInt")));

} // extern "C"
