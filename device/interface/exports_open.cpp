// Open, close, board half modes and exclusive use of every device type.
#include "dispatch.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {

namespace {

// Boards that lock in their driver answer a probe of a kept handle.
bool probes(const TypeTraits& t) {
    // For a board with any other lock rule, boardOpen takes a kept handle as it is and just counts
    // the extra open.
    return t.lock == LockRule::DriverRequest;
}

// Counted open: the first caller opens the handle and checks that the device is the expected
// model, and later callers share that handle. A successful open has to be paired with one
// boardClose.
int32_t boardOpen(const TypeTraits& t, int32_t index) {
    if (index < 0 || index > t.maxIndex) return kBadIndex;
    std::lock_guard l(boardMutex(t.code));
    BoardSlot& s = boardSlots(t.code)[size_t(boardSlotOf(t, index))];
    // The count goes up before the handle is looked at, so a path that fails later has to take it
    // back.
    ++s.count;
    if (s.handle) {
        if (!probes(t)) return 0;
        RequestRecord probe(t, index);
        // A probe that is answered proves the kept handle is still alive. One that fails falls
        // through to the reopen below.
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
        // There is no handle to release here, so undoing the count is enough.
        --s.count;
        return kNotFound;
    }
    RequestRecord id(t, index);
    uint32_t code = t.older ? req::kOldGetData : req::kGetData;
    // Undoes this call's open after the handle exists. The handle goes with the last count; while
    // other opens are still counted it stays for them.
    auto dropOpen = [&] {
        if (--s.count <= 0) {
            s.count = 0;
            s.handle.reset();
        }
    };
    // A device that opens but does not answer the record request gives kIdentification, which
    // keeps it apart from kWrongIdentity, where it answers as another model.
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
    // This runs before the lock is taken, so boardMutex is not held by this function while the
    // back-end closes.
    if (t.board->close) return t.board->close(index); // the back-end's own close
    std::lock_guard l(boardMutex(t.code));
    BoardSlot& s = boardSlots(t.code)[size_t(boardSlotOf(t, index))];
    // Closing a board that is not open counts as success.
    if (!s.handle) return 0;
    // After two opens the first close takes the count from 2 to 1 and keeps the handle; the second
    // takes it to 0 and releases it.
    if (--s.count <= 0) {
        s.count = 0;
        s.handle.reset();
    }
    return 0;
}

// Types of one family share its slot numbers, each starting at its own base: base 4 and index 1
// give slot 5. The index is not checked here.
int32_t familySlot(const TypeTraits& t, int32_t index) {
    return t.slotBase + index;
}

// Switches the half to DAC or ADC and then loads the defaults of that mode. A failure of the
// switch itself comes back as it is; a failure of a later step carries a step flag, so the caller
// can tell that the mode has already changed.
int32_t setHalfMode(int32_t type, int32_t index, bool dac) {
    const TypeTraits* t = traitsOf(type);
    if (!t || !t->halves) return kNotSupported;
    if (!indexOk(*t, index)) return kBadIndex;
    RequestRecord rr(*t, index);
    // The request code alone tells the two modes apart; the record sent is the same for both.
    int32_t r = requestStatus(boardHandle(*t, index), dac ? req::kStopDsp : req::kGetData, rr.bytes, 1176);
    if (r != 0) return r;
    // Defaults of the half's new mode: interrupt size and rate, each with its step flag.
    Board& b = *t->board;
    int32_t size = b.halfInterrupt;
    int32_t flagInterrupt = kStep1;
    if (b.halfInterruptRev5) { // the size depends on the board's revision, read first
        int32_t revision = 0;
        if (b.getBoardRevision) {
            int32_t rv = b.getBoardRevision(index, &revision);
            if (rv != 0) return rv | kStep1;
        }
        // Revision 5 alone takes the other size. Without a getBoardRevision entry the revision
        // stays 0 and halfInterrupt remains in force.
        if (revision == 5) size = b.halfInterruptRev5;
        // Reading the revision has used kStep1, so the interrupt step moves on to kStep2. The rate
        // step is kStep3 in either case.
        flagInterrupt = kStep2;
    }
    auto interrupt = dac ? b.setInterruptDAC : b.setInterruptADC;
    auto freq = dac ? b.setFreqDAC : b.setFreqADC;
    if (interrupt) {
        int32_t rv = interrupt(index, size);
        if (rv != 0) return rv | flagInterrupt;
    }
    if (freq) {
        double obtained = 0;
        int32_t rv = freq(index, b.halfRate, &obtained);
        // The rate really obtained is dropped; the caller learns just the status.
        if (rv != 0) return rv | kStep3;
    }
    return 0;
}

int32_t exclusive(int32_t type, int32_t index, int kind, bool open) {
    const TypeTraits* t = traitsOf(type);
    if (!t) return kNotSupported;
    if (t->served == Served::Guest && kind == 1) {
        if (!indexOk(*t, index)) return kBadIndex;
        // These are the same two commands that AdcOpen and AdcClose send for a guest type.
        int32_t r = KdsGuestCommand(index, open ? 14 : 15);
        // An open folds a failure into kFailed, while a close hands the guest's own status
        // through.
        return open ? (r != 0 ? kFailed : 0) : r;
    }
    if (t->served != Served::Family) return kNotSupported;
    Family& f = *t->family;
    if (kind == 2 && !f.holds) return kNotSupported; // kind 2 belongs to the families with hold words
    if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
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
            if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
            return t->family->open(familySlot(*t, index));
        case Served::Guest:
            if (!indexOk(*t, index)) return kBadIndex;
            return KdsGuestCommand(index, 14) != 0 ? kFailed : 0;
        case Served::Diagnosis: {
            if (!indexOk(*t, index)) return kBadIndex;
            // A diagnosis opens no device, so its 0 is turned into kNotFound and cannot be taken
            // for a successful open.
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
        // Nothing was opened for a diagnosis type, so there is nothing to close.
        if (!t || t->served == Served::Diagnosis) return kNotSupported;
        switch (t->served) {
        case Served::Board:
            return boardClose(*t, index);
        case Served::Family:
            if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
            return t->family->close(familySlot(*t, index));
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
        const TypeTraits* t = traitsOf(type);
        if (!t || !t->halves) return kNotSupported;
        if (mode) *mode = 0;
        if (!indexOk(*t, index)) return kBadIndex;
        RequestRecord rr(*t, index);
        // The answer comes back in the record that was sent, so TypeADC is read from it after
        // success. A null mode still sends the request and returns its status.
        int32_t r = requestStatus(boardHandle(*t, index), req::kPutData, rr.bytes, 1176);
        if (r == 0 && mode) *mode = rr.rec()->TypeADC;
        return r;
    });
}

int32_t AdcSetTypeAdc(int32_t type, int32_t index) {
    return guarded([&] { return setHalfMode(type, index, false); });
}
// The alias names its target by linker symbol, so AdcSetTypeAdc has to stay extern "C" and be
// defined in this same source file.
int32_t KSetTypeADC(int32_t type, int32_t index) __attribute__((alias("AdcSetTypeAdc")));
int32_t AdcSetTypeDac(int32_t type, int32_t index) {
    return guarded([&] { return setHalfMode(type, index, true); });
}
int32_t KSetTypeDAC(int32_t type, int32_t index) {
    return AdcSetTypeDac(type, index);
}

// Network probe of the device interface: ignores both arguments and answers 1.
int32_t KnetPing(int32_t, int32_t) {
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
