/*
 * Carries out device operations that back-ends call with their own Family, apply function or UART
 * rules. Start time, calibration and the stop of the DSP work from the stored record, while the
 * command block and quartz calls build their request from the arguments and take the driver or the
 * Ethernet library. The network settings and calibration need a driver handle and answer kFailed
 * without one. The two recorder helpers only edit the record they are given, so locking and
 * applying are left to their caller.
 */
#include "shared.h"

#include <algorithm>

namespace varnik::quorin::fam::shared {

int32_t setStartTime(Family& f, int32_t slot, uint32_t low, uint32_t high, int32_t (*apply)(int32_t, void*)) {
    if (badSlot(slot)) return kBadIndex;
    // The halves join into a count of 100-nanosecond units since 1601, and fractions of a second
    // are dropped. Zero stays zero and is not refused; high 1 with low 0 is 429 seconds after 1601
    // and is refused.
    const uint64_t t = (uint64_t(high) << 32) | low;
    uint64_t seconds = 0;
    if (t != 0) {
        const uint64_t since1601 = t / 10'000'000ull;
        if (since1601 < kFileTimeTo1970) return kHeld; // before 1970: no unsigned wrap into a far future
        seconds = since1601 - kFileTimeTo1970;
    }
    FamilyLock lock(f, slot);
    Record r;
    int32_t st = f.getData(slot, r.bytes);
    // The read's and the apply's status are both answered unmarked, unlike in readChangeApply.
    if (st != 0) return st;
    r->ModifyCode = 0;
    r->StartTime = seconds;
    return apply(slot, r.bytes);
}

int32_t readNet(Family& f, int32_t slot, const NetOut& out) {
    if (!out.complete()) return kBadIndex;
    // Clearing comes after the pointer check and before the slot check, so a bad slot or a missing
    // handle also leaves zeros.
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    if (!f.handle(slot)) return kFailed;
    return readNetUsb(f, slot, out);
}
int32_t saveNet(Family& f, int32_t slot, const NetIn& in) {
    if (badSlot(slot)) return kBadIndex;
    // This check must precede the port check, which reads through in.port.
    if (!in.complete()) return kBadIndex;
    if (!portAccepted(*in.port)) return kHeld;
    FamilyLock lock(f, slot);
    if (!f.handle(slot)) return kFailed;
    return saveNetUsb(f, slot, in);
}

int32_t setDefaultCalibration(Family& f, int32_t slot, int inputs, int outputs, bool stopsAtFailure) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    int32_t st = f.getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    auto* h = f.handle(slot);
    if (!h) return kFailed;
    // The smaller of the device's count and the family's limit bounds the loop: 8 reported inputs
    // with a limit of 4 set 4 values.
    for (int i = 0; i < std::min<int>(r->QuantityChannelADC, inputs); ++i)
        r->DigitalResolChanADC[i] = float(r->DigitalResolADC);
    r->TypeADC = 0;
    // Calibration goes out in two requests, TypeADC 0 after the input values are set and TypeADC 1
    // after the output values. When the first fails and stopsAtFailure is false, the output loop
    // is skipped, the second is still sent and the answer is kFailed.
    const bool first = driverRequest(h, kReqCalibration, r.bytes, 2048);
    if (!first && stopsAtFailure) return kFailed;
    if (first)
        for (int o = 0; o < std::min<int>(r->QuantityChannelDAC, outputs); ++o)
            r->DigitalResolChanDAC[o] = float(r->DigitalResolDAC);
    r->TypeADC = 1;
    const bool second = driverRequest(h, kReqCalibration, r.bytes, 2048);
    return first && second ? 0 : kFailed;
}

void recorderLines(Rec* r, const Rec* cur, double dacClock) {
    r->EnaExtStartDAC = r->EnaExtStart;
    const int16_t m = r->MasterSynchr;
    const bool modeNow = modeOf(r) != 0, modeWas = modeOf(cur) != 0;
    // The clocks change only when the mode turns zero or nonzero, or with a nonzero MasterSynchr.
    // In that last case both blocks run and the later one decides, so kRecorderClock1 stays.
    if ((!modeNow && modeWas) || m != 0) {
        r->ExtOporFreq = kRecorderClock0;
        r->ExtOporFreqDAC = dacClock;
    }
    if ((modeNow && !modeWas) || m != 0) {
        r->ExtOporFreq = kRecorderClock1;
        r->ExtOporFreqDAC = dacClock;
    }
    const struct {
        bool on;
        uint32_t bit, mask;
    } lines[] = {{r->EnaExtStart != 0, 0x80, 0x7F},
                 {r->EnaExtFreq != 0, 0x40, 0xBF},
                 {r->EnaExtFreqDAC != 0, 0x20, 0xDF}};
    for (const auto& l : lines) {
        if (!l.on) continue;
        // With a nonzero MasterSynchr a used line is set and enabled as an output; otherwise only
        // its enable bit is cleared. For EnaExtFreq alone, an enable word of 0xC0 stays 0xC0 in
        // the first case and becomes 0x80 in the second. Lines not in use keep their bits.
        if (m != 0) {
            r->DigitalOutput |= l.bit;
            r->DigitalOutEnable |= l.bit;
        } else {
            r->DigitalOutEnable &= l.mask;
        }
    }
}

void recorderPackets(Rec* r) {
    r->QuantityPacketsADC = 1;
    r->QuantityPacketsDAC = 40;
    // InterruptDAC is the packet count times the packet size: 40 x 250 = 10000 here and 40 x 500 =
    // 20000 for connection 3. A TypeConnection above 3 keeps the sizes it had.
    if (r->TypeConnection < 3) {
        r->SizePacketADC = 160;
        r->SizePacketDAC = 250;
        r->InterruptADC = 160;
        r->InterruptDAC = 10000;
        r->SizeBufferDSPDAC = 40000;
    } else if (r->TypeConnection == 3) {
        r->SizePacketADC = 480;
        r->SizePacketDAC = 500;
        r->InterruptADC = 480;
        r->InterruptDAC = 20000;
        r->SizeBufferDSPDAC = 320000;
    }
}

int32_t processCommand(Family& f, int32_t slot, void* block, int32_t* size) {
    if (!block || !size || *size < 512) return kBadIndex;
    // The capacity is saved before the size is cleared, so each failure from here on reports a
    // size of 0.
    const int32_t capacity = *size;
    *size = 0;
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    if (auto* h = f.handle(slot)) {
        // The request runs on a copy, so a failed one leaves the caller's block as it was.
        alignas(8) uint8_t buf[512];
        std::memcpy(buf, block, 512);
        if (!driverRequest(h, req::kProcessBlock, buf, 512)) return kFailed;
        std::memcpy(block, buf, 512);
        *size = 512;
        return 0;
    }
    uint32_t cap = uint32_t(capacity);
    int32_t st = blockCall(f, slot, conn::Op::SendCommand, block, cap);
    if (st == 0) {
        // The send has overwritten cap with what the library left, so the full capacity is given
        // again for the receive.
        cap = uint32_t(capacity);
        st = blockCall(f, slot, conn::Op::ReceiveCommand, block, cap);
    }
    if (st != 0) return st | kEthernet;
    *size = int32_t(cap);
    return 0;
}

int32_t quartz(Family& f, int32_t slot, uint16_t command, uint16_t sub, uint32_t value) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    // The command, sub-command and value fill the eight bytes from 904 to 911; the rest of the
    // request stays zero, as no stored record is read.
    std::memcpy(r.bytes + 904, &command, 2);
    std::memcpy(r.bytes + 906, &sub, 2);
    std::memcpy(r.bytes + 908, &value, 4);
    return exchange(f, slot, kReqQuartz, conn::Op::ConfigSynhrQuartz, r.bytes, Answer::ErrorCode,
                    Answer::Zero);
}

int32_t quartzTime(Family& f, int32_t slot, void* out) {
    if (!out) return kBadIndex;
    std::memset(out, 0, 64); // the caller's whole record: 20 bytes stay 0 after the copied fields
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    const int32_t st = exchange(f, slot, kReqQuartzTime, conn::Op::GetSynhrTimeQuartz, r.bytes,
                                Answer::ErrorCode, Answer::Zero);
    if (st != 0) return st;
    auto* o = static_cast<uint8_t*>(out);
    // The fields are not in record order: the eight bytes at 872 come first, then those at 848,
    // 856 and 864, then twelve from 28, which makes 44 bytes.
    std::memcpy(o, r.bytes + 872, 8);
    std::memcpy(o + 8, r.bytes + 848, 8);
    std::memcpy(o + 16, r.bytes + 856, 8);
    std::memcpy(o + 24, r.bytes + 864, 8);
    std::memcpy(o + 32, r.bytes + 28, 12);
    return 0;
}

int32_t closeAfterWorkers(Family& f, const uart::Rules& u, int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    bool last;
    {
        std::lock_guard l(f.mutex);
        const FamilySlot& s = f.slots[size_t(slot)];
        // Only the close that drops the last use of an open handle ends the workers; with a count
        // of 2 they keep running. The mutex is released before the workers are ended, so that step
        // does not hold it.
        last = s.handle && s.count <= 1;
    }
    if (last) uart::endWorkers(u, slot, 5000);
    return famClose(f, slot);
}

int32_t stopDSP(Family& f, const uart::Rules& u, int32_t slot, int32_t (*apply)(int32_t, void*)) {
    if (badSlot(slot)) return kBadIndex;
    // Both UART directions are stopped before the device is told to stop its DSP.
    uart::stopWriting(u, slot);
    uart::stopReading(u, slot);
    int32_t st;
    if (auto* h = f.handle(slot)) {
        Record r;
        st = driverRequest(h, req::kStopDsp, r.bytes, 2048) ? int32_t(r->ErrorCode) : kFailed;
    } else {
        st = f.transport ? conn::call(*f.transport(), conn::Op::StopDSP, slot, intptr_t(0)) : kMissing;
        if (st != 0) st |= kEthernet;
    }
    // The start time is cleared whether or not the stop succeeded. The answer stays the stop's own
    // status, and a failed read or apply here does not change it.
    FamilyLock lock(f, slot);
    Record r;
    if (f.getData(slot, r.bytes) == 0) {
        r->ModifyCode = 0;
        r->StartTime = 0;
        apply(slot, r.bytes);
    }
    return st;
}

} // namespace varnik::quorin::fam::shared
