// Family G back-end (types 10 and 4106): up to 16 ADC channels with
// differential pairs, a DAC, three pulse-width outputs and a digital mode, on
// the family's USB driver or on the Bluetooth library when no USB device
// answers. 274 slots: type 10 at 0..136 under the first interface class,
// type 4106 at 137..273 under the second. The open, close, raw read and
// write and the holds are the frame's; this file holds what the family adds.
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>

#include "core.h"
#include "famG.h"
#include "varnik/os/lowmem.h"

namespace varnik::quorin {

namespace {

// Both converters divide this clock: a Rate of 960 gives 100,000 conversions a second, which four
// enabled inputs share at 25,000 each.
constexpr double kClock = 96'000'000.0;
constexpr double kLimit = 500'000.0;          // aggregate rate of the normal mode
constexpr double kDigitalLimit = 1'000'000.0; // and of the digital mode

// Aggregate rates of the standard table (ADC and DAC) and of the slow variant.
constexpr double kStandard[] = {1'000'000, 500'000, 400'000, 320'000, 200'000, 160'000,
                                100'000,   50'000,  40'000,  32'000,  20'000,  16'000,
                                10'000,    5'000,   4'000,   3'200,   2'000,   1'600};
// nextFreq searches these tables from the top, so they must stay in falling order, and it takes 5
// as the last index of both slow ones, so they must keep six entries.
constexpr double kSlowADC[] = {10'000, 5'000, 4'000, 3'200, 2'000, 1'600};
constexpr double kSlowDAC[] = {16'000, 10'000, 5'000, 4'000, 3'200, 2'000};

Family& F() {
    return famG();
}
conn::Internal::Dll& bt() {
    return *F().transport();
}
// The upper bound also protects the 274-element arrays that bluetoothBlock indexes by slot.
bool badSlot(int32_t slot) {
    return slot < 0 || slot > 273;
}
// Asks about hold 1, the number FamG_Exclusive1Open passes when it takes its hold.
bool heldByOther(int32_t slot) {
    return famGHolds().heldByOther(slot, 1);
}
// Views a raw buffer as the record; the local buffers are declared alignas(8) so that its double
// fields are aligned.
_ADC_INFO* info(void* r) {
    return static_cast<_ADC_INFO*>(r);
}

// A zeroed request record carrying this process's hold word in the high byte of ModaADC.
void requestRecord(int32_t slot, uint8_t* rec) {
    std::memset(rec, 0, 2048);
    // The low byte, where the digital mode bits live, stays 0: a mark of 1 becomes 0x0100.
    info(rec)->ModaADC = uint16_t(uint16_t(famGHolds().ownerMark(slot)) << 8);
}

// Bit 0x80 is set by mode 1 of FamG_SetDigitalMode and bit 0x40 by its modes with bit 1 set;
// either one counts as digital.
bool digitalMode(const _ADC_INFO* r) {
    return (r->ModaADC & 0xC0) != 0;
}
bool slowVariant(const _ADC_INFO* r) {
    return r->TypeConnection == 4;
}

// Raising 0 to 1 keeps the later divisions of kClock defined; the top is the largest 16-bit value,
// the same range the rate setters accept.
uint32_t clampDivider(uint32_t d) {
    return d < 1 ? 1 : d > 65535 ? 65535 : d;
}

// One gain code, 0, of factor 1.0, no preamplifier, on 16 channels; the
// attenuation words and factors of the two outputs at their defaults.
void normaliseGains(_ADC_INFO* r) {
    // Covers the first 16 channels; FamG_InitDSP clears 32 entries beforehand, so its upper 16
    // keep factor 0.
    for (int c = 0; c < 16; ++c) {
        r->KodAmplify[c] = 0;
        r->Amplify[c] = 1.0;
        r->PRUS[c] = 0;
        r->PreAmplify[c] = 1.0;
    }
    std::memset(reinterpret_cast<uint8_t*>(r) + 672, 0, 4); // the first two attenuation words
    r->AttenFactorDAC[0] = r->AttenFactorDAC[1] = 1.0;
}

// A record request on the driver or the Bluetooth library; Bluetooth errors carry 0x200000.
int32_t exchange(int32_t slot, uint32_t code, conn::Op op, uint8_t* rec) {
    // An open USB handle takes precedence. Either way the answer comes back in rec, which must
    // therefore be the caller's full-size buffer; FamG_GetInfo reads its result from there.
    if (auto* h = F().handle(slot)) return requestStatus(h, code, rec, 1176);
    return flagged(conn::call(bt(), op, slot, intptr_t(0), static_cast<void*>(rec)), kBluetooth);
}

int32_t readRecord(int32_t slot, uint8_t* rec) {
    // Clearing first means that bytes the read does not fill are 0 and not stack contents.
    std::memset(rec, 0, 2048);
    return FamG_GetData(slot, info(rec));
}

// Read, change and apply under the lock; the read's error with 0x1000, the apply's with 0x2000.
template <typename Change> int32_t readChangeApply(int32_t slot, Change change) {
    // The lock spans both device accesses, so two setters on one slot cannot overwrite each
    // other's field. FamG_ApplyInfo takes no FamilyLock itself and relies on callers such as this
    // one.
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    // A change that returns non-zero stops before anything is written, and its code goes back
    // without a step flag; FamG_SetChannelADC refuses a mask this way.
    int32_t refused = change(info(rec));
    if (refused != 0) return refused;
    r = FamG_ApplyInfo(slot, info(rec));
    return r != 0 ? (r | kStep2) : 0;
}

// Pulse-width requests go to the USB driver only.
int32_t pwmRequest(int32_t slot, uint8_t* rec) {
    auto* h = F().handle(slot);
    // Without a USB handle there is no Bluetooth fallback here, unlike in exchange.
    if (!h) return kFailed;
    return requestStatus(h, kPulseWidthRequest, rec, 1176);
}

// Raw reads and writes of one digital word, as the oscilloscope family's.
int32_t setWord(int32_t slot, uint32_t code, std::size_t offset, uint32_t word, conn::Op op) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    alignas(8) uint8_t rec[2048];
    // The request carries just the hold word and the digital word at its byte offset; the other
    // bytes are 0. No lock is taken here, since changeWord already holds it when it calls the
    // setters.
    requestRecord(slot, rec);
    std::memcpy(rec + offset, &word, 4);
    return exchange(slot, code, op, rec);
}
// Read, change and write one digital word under the lock; written only when it changes.
template <bool Enable, typename Form> int32_t changeWord(int32_t slot, Form form) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r;
    // Enable picks the word at compile time, both for this read and for the setter below, so the
    // two cannot get out of step.
    uint32_t old = Enable ? info(rec)->DigitalOutEnable : info(rec)->DigitalOutput;
    uint32_t now = form(old);
    // Here r is 0, so an unchanged word reports success without a write.
    if (now == old) return r;
    return Enable ? FamG_SetDigOutEnable(slot, now) : FamG_SetDigOutput(slot, now);
}
// With an old word of 0101, setting mask 0010 writes 0111, while clearing mask 0010 changes
// nothing and sends no write.
template <bool Enable, bool Set> int32_t bitMask(int32_t slot, uint32_t mask) {
    return changeWord<Enable>(slot, [&](uint32_t old) { return Set ? (old | mask) : (old & ~mask); });
}

// TypeADC tells the one stop request which converter is meant: 0 for the ADC, 1 for the DAC.
int32_t stopSide(int32_t slot, int16_t side) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    alignas(8) uint8_t rec[2048];
    requestRecord(slot, rec);
    info(rec)->TypeADC = side;
    FamilyLock lock(F(), slot);
    return exchange(slot, req::kStop, conn::Op::Stop, rec);
}

// Steps through a rate table by one entry (step > 0 faster, < 0 slower).
int32_t nextFreq(int32_t slot, int32_t step, double* out, bool dac) {
    // Cleared before the checks, so a failed call leaves 0 and not an old rate.
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    const _ADC_INFO* d = info(rec);
    const bool slow = slowVariant(d);
    const double* table = slow ? (dac ? kSlowDAC : kSlowADC) : kStandard;
    const int last = slow ? 5 : int(std::size(kStandard)) - 1;
    // Entry 0 of the standard table, 1,000,000, exceeds kLimit and is open to the digital mode
    // only; the slow tables are usable from their first entry.
    const int first = (digitalMode(d) || slow) ? 0 : 1;
    // The ADC table holds aggregate rates while FreqADC is per input, hence the division; a stored
    // count of 0 is taken as 1.
    const double n = dac ? 1.0 : (d->NumberInput ? double(d->NumberInput) : 1.0);
    const double current = dac ? d->FreqDAC : d->FreqADC;
    int i = first;
    // Finds the first entry not above the current rate. With four inputs at 25,000 that is 100,000
    // at index 6; a step up picks 160,000, divider 600, and reports 40,000 per input, a step down
    // picks 50,000 and reports 12,500.
    while (i <= last && !(current >= table[i] / n))
        ++i;
    if (step < 0) ++i;
    if (step > 0) --i;
    // Needed at both ends: the search leaves last + 1 when the current rate is below the whole
    // table, and a step up from the first entry goes one before it.
    i = i < first ? first : i > last ? last : i;
    // The side being stepped gives way. With the DAC at 5,000, an ADC step that lands on 5,000
    // moves on to 4,000; a DAC step moves towards faster entries until it passes the ADC rate.
    if (slow) { // the ADC stays slower than the DAC
        if (!dac)
            while (i < last && table[i] >= d->FreqDAC)
                ++i;
        else
            while (i > first && table[i] <= d->FreqADC)
                --i;
    }
    // Each table rate divides 96 MHz evenly, from 96 for 1,000,000 to 60,000 for 1,600, so neither
    // the truncation nor the clamp alters the result. A new table entry should keep to that.
    uint32_t divider = clampDivider(uint32_t(kClock / table[i]));
    r = dac ? FamG_SetRateDAC(slot, divider) : FamG_SetRateADC(slot, divider);
    if (r != 0) return r | kStep2;
    if (out) *out = dac ? kClock / divider : kClock / divider / n;
    return 0;
}

// Command-block requests on a copy: the caller's block is not handed to the driver.
int32_t blockRequest(int32_t slot, uint32_t code, void* block) {
    alignas(8) uint8_t copy[512];
    // Exactly 512 bytes are read from and written to the caller's block, so callers check its size
    // first. The copy back happens on success only; a failed request leaves the block as it was.
    std::memcpy(copy, block, 512);
    if (!driverRequest(F().handle(slot), code, copy, 512)) return kFailed;
    std::memcpy(block, copy, 512);
    return 0;
}

// Over Bluetooth the block travels by address in the record: a bounce block below 4 GiB per slot.
int32_t bluetoothBlock(int32_t slot, conn::Op op, void* block, int32_t capacity, int32_t* moved) {
    // Blocks are allocated on a slot's first use and kept for later calls. The slot must already
    // be checked, because it indexes both arrays directly.
    static uint8_t* low[274] = {};
    static std::mutex guard[274]; // one exchange at a time uses a slot's block
    // Held from the copy in to the copy out, since the block is shared by the threads using the
    // slot; it also keeps two of them from allocating it twice.
    std::lock_guard l(guard[slot]);
    // A failed allocation leaves the entry null, so the next call tries again.
    if (!low[slot]) low[slot] = static_cast<uint8_t*>(os::allocLow(1024));
    uint8_t* b = low[slot];
    if (!b) return kFailed;
    // The bounce block holds 1024 bytes, so a larger capacity is cut to that.
    int32_t n = capacity > 1024 ? 1024 : capacity;
    std::memcpy(b, block, size_t(n));
    alignas(8) uint8_t rec[2048];
    requestRecord(slot, rec);
    // The record field takes a low address, which is why the caller's own pointer cannot be passed
    // on.
    info(rec)->CommandBlock = os::lowAddress(b);
    info(rec)->CommandBlockSize = uint32_t(n);
    int32_t r = flagged(conn::call(bt(), op, slot, intptr_t(0), static_cast<void*>(rec)), kBluetooth);
    if (r != 0) return r;
    uint32_t got = info(rec)->CommandBlockSize;
    // The size is reported from the other side; bounding it by n keeps the copy inside both the
    // bounce block and the caller's buffer.
    if (got > uint32_t(n)) got = uint32_t(n);
    std::memcpy(block, b, got);
    *moved = int32_t(got);
    return 0;
}

int32_t sendOrReceive(int32_t slot, void* block, int32_t* size, bool send) {
    if (badSlot(slot)) return kBadIndex;
    // 512 is the fixed length of a USB block, so a smaller buffer is refused before the transport
    // is even chosen.
    if (!block || !size || *size < 512) return kBadIndex;
    // Saved before *size is cleared. From here on a failure leaves *size at 0, whereas the
    // argument checks above leave it untouched.
    int32_t capacity = *size;
    *size = 0;
    if (heldByOther(slot)) return kFailed;
    if (F().handle(slot)) {
        int32_t r = blockRequest(slot, send ? req::kSendBlock : req::kReceiveBlock, block);
        // USB moves a whole block of 512; over Bluetooth bluetoothBlock stores the size reported
        // back, up to 1024.
        if (r == 0) *size = 512;
        return r;
    }
    return bluetoothBlock(slot, send ? conn::Op::SendCommand : conn::Op::ReceiveCommand, block, capacity,
                          size);
}

} // namespace

int32_t FamG_GetData(int32_t slot, _ADC_INFO* record) {
    return famGetData(F(), slot, record);
}
int32_t FamG_PutData(int32_t slot, _ADC_INFO* record) {
    return famPutData(F(), slot, record);
}

int32_t FamG_Exclusive1Open(int32_t slot) {
    return exclusiveOpen(F(), slot, 1);
}
int32_t FamG_Exclusive1Close(int32_t slot) {
    return exclusiveClose(F(), slot, 1);
}
int32_t FamG_Exclusive2Open(int32_t slot) {
    return exclusiveOpen(F(), slot, 2);
}
int32_t FamG_Exclusive2Close(int32_t slot) {
    return exclusiveClose(F(), slot, 2);
}

// Takes the named lock for a USB slot and otherwise forwards the request to the Bluetooth library,
// whose result is dropped: a valid slot gets 0. Pair it with FamG_UnLockCommands.
int32_t FamG_LockCommands(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = F();
    if (f.handle(slot)) {
        holdNamedLock(f, slot);
    } else {
        conn::call(bt(), conn::Op::LockCommands, slot);
    }
    return 0;
}
int32_t FamG_UnLockCommands(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = F();
    // Tried before the handle is looked at, because a hold can outlive the handle it was taken
    // with.
    if (releaseNamedHold(f, slot)) return 0; // also after a close
    if (f.handle(slot)) {
        // The family mutex guards the slot's lock pointer while it is tested and used.
        std::lock_guard l(f.mutex);
        if (f.slots[slot].lock) f.slots[slot].lock->unlock();
    } else {
        conn::call(bt(), conn::Op::UnLockCommands, slot);
    }
    return 0;
}

// Asks the device for its information and derives the frequencies from the returned dividers. The
// caller's record receives 1176 bytes, and only on success.
int32_t FamG_GetInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    alignas(8) uint8_t rec[2048];
    requestRecord(slot, rec);
    int32_t r;
    {
        // The lock is needed for the exchange alone; the rest works on the local buffer.
        FamilyLock lock(F(), slot);
        r = exchange(slot, req::kGetInfo, conn::Op::GetInfo, rec);
    }
    if (r != 0) return r;
    _ADC_INFO* d = info(rec);
    // Dividers and count are raised to at least 1 because the formulas below divide by them.
    if (d->RateDAC < 1) d->RateDAC = 1;
    if (d->Rate < 1) d->Rate = 1;
    if (d->NumberInput < 1) d->NumberInput = 1;
    const double limit = digitalMode(d) ? kDigitalLimit : kLimit;
    d->FreqDAC = kClock / d->RateDAC;
    d->MaxFreqDAC = limit;
    // The inputs share one converter: Rate 960 with 16 inputs gives 6,250 per input, and the
    // normal limit of 500,000 becomes 31,250.
    d->FreqADC = kClock / (double(d->Rate) * d->NumberInput);
    d->MaxFreqADC = limit / d->NumberInput;
    normaliseGains(d);
    std::memcpy(record, rec, 1176);
    return 0;
}

// Brings the caller's record into a consistent state, in place, and sends a copy of it. Channels
// are settled first, then their count, the dividers and last the frequencies, each step using the
// one before. The caller should hold the slot's FamilyLock, as readChangeApply and FamG_PutInfo
// do.
int32_t FamG_ApplyInfo(int32_t slot, _ADC_INFO* r) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t device[2048];
    // A slot that cannot be read ends the call before r is changed.
    int32_t st = readRecord(slot, device);
    if (st != 0) return st | kStep1;
    if (heldByOther(slot)) return kFailed;
    // Only the high byte gains bits here; the mode bits in the low byte pass through.
    r->ModaADC = uint16_t(r->ModaADC | (uint16_t(famGHolds().ownerMark(slot)) << 8));
    // Selecting either channel of a differential pair selects its first. For pair 1 with Channel
    // 1000 (binary), the mask 1100 widens it to 1100 and the last step leaves 0100.
    for (int k = 0; k < 8; ++k) {
        if (!(r->ChannelDiff & (1u << k))) continue;
        uint32_t pair = 3u << (2 * k);
        if (r->Channel & pair) r->Channel |= pair;
        r->Channel &= ~(2u << (2 * k)); // the pair's second channel is read through the first
    }
    double limit = kLimit;
    // The digital mode runs one channel on one divider. This must precede the count below, which
    // then yields 1.
    if (digitalMode(r)) {
        r->RateDAC = r->Rate;
        r->Channel = 1;
        r->ChannelDiff = 0;
        limit = kDigitalLimit;
    }
    // An empty mask still counts as one input, so the divisions by NumberInput stay defined.
    int inputs = std::popcount(r->Channel & 0xFFFFu);
    r->NumberInput = uint16_t(inputs < 1 ? 1 : inputs);
    r->RateDAC = clampDivider(r->RateDAC);
    r->Rate = clampDivider(r->Rate);
    r->ExtFreqDAC = kClock;
    r->FreqDAC = kClock / r->RateDAC;
    r->BaseFreqADC = kClock;
    if (slowVariant(r)) {
        r->MaxFreqDAC = 16'000;
        r->MaxFreqADC = 10'000.0 / r->NumberInput;
        double rate = kClock / r->Rate;
        // Divider 9,600 is exactly 10,000. A Rate of 4,800 would mean 20,000 and is slowed down to
        // it.
        if (rate > 10'000) {
            r->Rate = 9'600;
            rate = 10'000;
        }
        // The DAC must run faster than the ADC's aggregate rate and at most at 16,000; anything
        // else falls back to 16,000, which is divider 6,000.
        if (r->FreqDAC > 16'000 || r->FreqDAC <= rate) {
            r->FreqDAC = 16'000;
            r->RateDAC = 6'000;
        }
        r->FreqADC = rate / r->NumberInput;
    } else {
        r->MaxFreqADC = limit / r->NumberInput;
        r->MaxFreqDAC = limit;
        r->FreqADC = kClock / (double(r->Rate) * r->NumberInput);
    }
    // Half the DAC rate, expressed in packets: 100,000 with packets of 512 gives 97.66, stored as
    // 97. A packet size of 0 skips the division.
    double packets = 0.25 * 2 * r->FreqDAC;
    if (r->SizePacketDAC) packets /= r->SizePacketDAC;
    r->QuantityPacketsDAC = uint16_t(packets);
    // Whatever the caller put into the gain fields, the record goes out with the family's single
    // setting.
    normaliseGains(r);
    alignas(8) uint8_t buf[2048];
    // The device works on this buffer, so its answer does not reach r; the caller sees the
    // adjustments made above and nothing more.
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, r, 1176);
    return exchange(slot, req::kApplyInfo, conn::Op::PutInfo, buf);
}

int32_t FamG_PutInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    // Taken here because FamG_ApplyInfo does not lock. The caller's record is adjusted in place by
    // that call.
    FamilyLock lock(F(), slot);
    return FamG_ApplyInfo(slot, record);
}

int32_t FamG_StopADC(int32_t slot) {
    return stopSide(slot, 0);
}
int32_t FamG_StopDAC(int32_t slot) {
    return stopSide(slot, 1);
}

int32_t FamG_SetRateADC(int32_t slot, uint32_t divider) {
    if (badSlot(slot)) return kBadIndex;
    // Out-of-range dividers are refused here, before any device access; the clamp in
    // FamG_ApplyInfo would otherwise turn 0 silently into 1.
    if (divider < 1 || divider > 65535) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) {
        r->Rate = divider;
        return 0;
    });
}

int32_t FamG_SetRateDAC(int32_t slot, uint32_t divider) {
    if (badSlot(slot)) return kBadIndex;
    if (divider < 1 || divider > 65535) return kHeld;
    // In the digital mode FamG_ApplyInfo copies Rate over RateDAC, so a divider written to RateDAC
    // would be lost.
    return readChangeApply(slot, [&](_ADC_INFO* r) {
        (digitalMode(r) ? r->Rate : r->RateDAC) = divider; // one clock drives both in the digital mode
        return 0;
    });
}

int32_t FamG_SetChannelADC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask < 1 || mask > 65535) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) {
        int n = r->QuantityChannelADC > 1 ? r->QuantityChannelADC : 1;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case. With 8 channels
        // present is 0xFF: mask 0x100 is refused, while 0x101 passes and is stored whole.
        uint32_t present = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
        if (!(mask & present)) return kHeld;
        r->Channel = mask;
        return 0;
    });
}

int32_t FamG_SetChannelDAC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    // Two bits for two outputs; unlike the ADC mask, 0 is accepted and selects none.
    if (mask > 3) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) {
        r->ChannelDAC = mask;
        return 0;
    });
}

int32_t FamG_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (channel < 0 || channel > 15) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) {
        r->KodAmplify[channel] = uint16_t(code);
        return 0;
    });
}

int32_t FamG_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled) {
    if (enabled) *enabled = 0;
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    // Checked after the read, so on a failing device the read error is returned even for a bad
    // channel.
    if (channel < 0 || channel > 15) return kHeld;
    if (enabled) *enabled = int32_t((info(rec)->Channel >> channel) & 1u);
    return 0;
}

int32_t FamG_SetDigOutEnable(int32_t slot, uint32_t word) {
    return setWord(slot, req::kSetDigOutEnable, 1120, word, conn::Op::SetDigOutEnable);
}
int32_t FamG_SetDigOutput(int32_t slot, uint32_t word) {
    return setWord(slot, req::kSetDigOutput, 1104, word, conn::Op::SetDigOutput);
}
int32_t FamG_SetBitMaskDigOutEnable(int32_t slot, uint32_t mask) {
    return bitMask<true, true>(slot, mask);
}
int32_t FamG_ClrBitMaskDigOutEnable(int32_t slot, uint32_t mask) {
    return bitMask<true, false>(slot, mask);
}
int32_t FamG_SetBitMaskDigOutput(int32_t slot, uint32_t mask) {
    return bitMask<false, true>(slot, mask);
}
int32_t FamG_ClrBitMaskDigOutput(int32_t slot, uint32_t mask) {
    return bitMask<false, false>(slot, mask);
}

int32_t FamG_SetNextFreqADC(int32_t slot, int32_t step, double* out) {
    return nextFreq(slot, step, out, false);
}
int32_t FamG_SetNextFreqDAC(int32_t slot, int32_t step, double* out) {
    return nextFreq(slot, step, out, true);
}

namespace {
// Sets or clears the control bits of the outputs whose flags are non-zero.
int32_t runPWM(int32_t slot, int32_t out1, int32_t out2, int32_t out3, bool start) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    // Outputs with a zero flag keep their state: from control 001, starting the second output
    // gives 011, and stopping the first then gives 010.
    uint16_t bits = uint16_t((out1 ? 1 : 0) | (out2 ? 2 : 0) | (out3 ? 4 : 0));
    uint16_t& control = info(rec)->ControlPWM;
    control = start ? uint16_t(control | bits) : uint16_t(control & ~bits);
    return pwmRequest(slot, rec);
}
uint16_t clampTo(int32_t v, int32_t top) {
    return uint16_t(v < 0 ? 0 : v > top ? top : v);
}
} // namespace

int32_t FamG_StartPWM(int32_t slot, int32_t out1, int32_t out2, int32_t out3) {
    return runPWM(slot, out1, out2, out3, true);
}
int32_t FamG_StopPWM(int32_t slot, int32_t out1, int32_t out2, int32_t out3) {
    return runPWM(slot, out1, out2, out3, false);
}

int32_t FamG_SetFreqPWM(int32_t slot, int32_t divider, int32_t period) {
    if (badSlot(slot)) return kBadIndex;
    // The two ranges return different codes, so a caller can tell a bad divider from a bad period.
    if (divider < 2 || divider > 65535) return kHeld;
    if (period < 2 || period > 1023) return kWriteBack;
    if (heldByOther(slot)) return kFailed;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    info(rec)->DividerPWM = uint16_t(divider);
    info(rec)->PeriodPWM = uint16_t(period);
    // The whole record is written back through the raw write, and the record's own ErrorCode is
    // then the result.
    if (FamG_PutData(slot, info(rec)) != 0) return kFailed;
    return int32_t(info(rec)->ErrorCode);
}

int32_t FamG_SetOnDutyPWM(int32_t slot, int32_t d1, int32_t d2, int32_t d3, int32_t x1, int32_t x2) {
    if (badSlot(slot)) return kBadIndex;
    if (heldByOther(slot)) return kFailed;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    _ADC_INFO* d = info(rec);
    // Limits come from the period stored in the device, so set it with FamG_SetFreqPWM first. With
    // a period of 100, a duty of 150 becomes 100, a shift of 100 becomes 99, and negative values
    // become 0.
    const int32_t p = d->PeriodPWM;
    d->OnDutyPWM[0] = clampTo(d1, p);
    d->OnDutyPWM[1] = clampTo(d2, p);
    d->OnDutyPWM[2] = clampTo(d3, p);
    d->ShiftPWM[0] = clampTo(x1, p - 1);
    d->ShiftPWM[1] = clampTo(x2, p - 1);
    return pwmRequest(slot, rec);
}

int32_t FamG_SetDigitalMode(int32_t slot, int32_t mode) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r | kStep1;
    _ADC_INFO* d = info(rec);
    if (!(d->OptionFlags & kDigitalModeCapability)) return kNoDigitalMode;
    // The high byte with the hold marks is kept throughout. Mode 2 gives 0x40 and mode 6 gives
    // 0x41, as bits 2 and 3 move to the bottom; mode 4 matches no branch and the record is applied
    // with its mode unchanged.
    if (mode == 0)
        d->ModaADC &= 0xFF00;
    else if (mode == 1)
        d->ModaADC = uint16_t((d->ModaADC & 0xFF00) | 0x80);
    else if (mode & 2)
        d->ModaADC = uint16_t((d->ModaADC & 0xFF40) | 0x40 | ((mode >> 2) & 3));
    r = FamG_ApplyInfo(slot, d);
    return r != 0 ? (r | kStep2) : 0;
}

int32_t FamG_InitDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    // Both converters are stopped before their settings are replaced; the results are not checked,
    // and the read below reports a slot that does not answer.
    FamG_StopADC(slot);
    FamG_StopDAC(slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    _ADC_INFO* r = info(rec);
    // Must come before the defaults: the connection type, EnableDAC and the maximum packet sizes
    // read here decide values further down.
    int32_t st = FamG_GetInfo(slot, r);
    if (st != 0) return st | kStep1;
    r->Channel = 0xFFFF;
    r->NumberInput = 16;
    r->Start = 0;
    r->HCPChannel = 0;
    r->ChannelExtra = 0;
    r->StartDAC = 0;
    r->ChannelDiff = 0;
    r->ChannelDAC = r->NumberOutDAC = r->EnableDAC ? 1 : 0;
    for (int c = 0; c < 32; ++c) {
        r->KodAmplify[c] = 0;
        r->Amplify[c] = 0;
        r->PRUS[c] = 0;
        r->PreAmplify[c] = 0;
    }
    normaliseGains(r);
    std::memset(rec + 672, 0, 8);
    std::memset(rec + 696, 0, 16);
    r->BaseFreqADC = kClock;
    r->ExtOporFreq = kClock;
    std::memset(rec + 712, 0, 4);
    std::memset(rec + 718, 0, 4); // ModaADC 0: no mode, no holds
    r->CycleADC = 1;
    r->CycleDAC = 1;
    r->ExtCycle = 1;
    r->ExtFreqDAC = kClock;
    if (slowVariant(r)) {
        r->FreqADC = 5'000;
        r->MaxFreqADC = 10'000;
        r->Channel = 1;
        r->NumberInput = 1;
        // Divider 19,200 is 5,000 for the single ADC input and 6,000 is 16,000 for the DAC, which
        // keeps the DAC the faster one as FamG_ApplyInfo demands.
        r->Rate = 19'200;
        r->RateDAC = 6'000;
        r->MaxFreqDAC = 16'000;
        r->FreqDAC = 16'000;
    } else {
        r->FreqADC = 25'000;
        // 16 inputs at 25,000 make 400,000 in total, so the divider is 240; the DAC's 960 gives
        // 100,000.
        r->Rate = uint32_t(kClock / (r->NumberInput * 25'000.0));
        r->RateDAC = 960;
        r->MaxFreqDAC = kLimit;
        r->MaxFreqADC = kLimit / r->NumberInput;
        r->FreqDAC = 100'000;
    }
    r->ModifyCode = 0;
    r->DigitalInput = 0;
    r->DigitalOutput = 0;
    r->DigitalOutEnable = 0;
    r->SizePacketADC = r->MaxSizePacketADC;
    // The interrupt sizes equal the 16 packets set below. FamG_ApplyInfo later recomputes the DAC
    // packet count from its rate.
    r->InterruptADC = 16u * r->SizePacketADC;
    r->SizePacketDAC = r->MaxSizePacketDAC;
    r->InterruptDAC = 16u * r->SizePacketDAC;
    r->QuantityPacketsADC = 16;
    r->QuantityPacketsDAC = 16;
    r->PointerADC = 0;
    r->PointerDAC = 0;
    r->Reserved792 = 0;
    std::memset(rec + 840, 0, 8);
    std::memset(rec + 856, 0, 16);
    r->ErrorCode = 0;
    {
        // Scoped to the raw write and its error check; FamG_PutInfo below takes the lock on its
        // own.
        FamilyLock lock(F(), slot);
        st = FamG_PutData(slot, r);
        if (st != 0) return st;
        if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
    }
    st = FamG_PutInfo(slot, r);
    return st != 0 ? (st | kStep2) : 0;
}

int32_t FamG_SendCommand(int32_t slot, void* block, int32_t* size) {
    return sendOrReceive(slot, block, size, true);
}
int32_t FamG_ReceiveCommand(int32_t slot, void* block, int32_t* size) {
    return sendOrReceive(slot, block, size, false);
}

int32_t FamG_ProcessCommand(int32_t slot, void* block, int32_t* size) {
    if (badSlot(slot)) return kBadIndex;
    if (!block || !size || *size < 512) return kBadIndex;
    int32_t capacity = *size;
    // Over Bluetooth a command is a send followed by a receive, and this lock keeps them together
    // so that another locked call cannot come between them.
    FamilyLock lock(F(), slot);
    int32_t r;
    if (F().handle(slot)) {
        r = blockRequest(slot, req::kProcessBlock, block);
    } else {
        int32_t moved = 0;
        r = bluetoothBlock(slot, conn::Op::SendCommand, block, 512, &moved);
        if (r == 0) r = bluetoothBlock(slot, conn::Op::ReceiveCommand, block, capacity, &moved);
    }
    *size = r == 0 ? 512 : 0;
    return r;
}

namespace {
// Steps of the device interface that family G answers from its record.
template <typename T, typename Field> int32_t readField(int32_t slot, T* out, Field field) {
    // Zeroed up front so that a failed getter yields 0; a null out is allowed and just reports
    // whether the read worked.
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r;
    if (out) *out = field(info(rec));
    return 0;
}
} // namespace

// Fills the family's table. Lambdas stand in where the entry takes an untyped record pointer or
// where the value is simply one field of the record.
void fillFamGOperations(Family& f) {
    f.releaseCloses = false; // releasing a hold leaves the slot open
    f.lockCommands = FamG_LockCommands;
    f.unLockCommands = FamG_UnLockCommands;
    f.getData = [](int32_t s, void* r) { return FamG_GetData(s, info(r)); };
    f.putData = [](int32_t s, void* r) { return FamG_PutData(s, info(r)); };
    f.getInfo = [](int32_t s, void* r) { return FamG_GetInfo(s, info(r)); };
    f.putInfo = [](int32_t s, void* r) { return FamG_PutInfo(s, info(r)); };
    f.applyInfo = [](int32_t s, void* r) { return FamG_ApplyInfo(s, info(r)); };
    f.stopADC = FamG_StopADC;
    f.stopDAC = FamG_StopDAC;
    f.initDSP = [](int32_t s, const char*) { return FamG_InitDSP(s); }; // no firmware: its defaults only
    f.setRateADC = FamG_SetRateADC;
    f.setRateDAC = FamG_SetRateDAC;
    f.setNextFreqADC = FamG_SetNextFreqADC;
    f.setNextFreqDAC = FamG_SetNextFreqDAC;
    f.setChannelADC = FamG_SetChannelADC;
    f.setChannelDAC = FamG_SetChannelDAC;
    f.getInputADC = FamG_GetInputADC;
    f.setAmplifyADC = FamG_SetAmplifyADC;
    f.setDigOutput = FamG_SetDigOutput;
    f.setDigOutEnable = FamG_SetDigOutEnable;
    f.setBitMaskDigOutput = FamG_SetBitMaskDigOutput;
    f.clrBitMaskDigOutput = FamG_ClrBitMaskDigOutput;
    f.setBitMaskDigOutEnable = FamG_SetBitMaskDigOutEnable;
    f.clrBitMaskDigOutEnable = FamG_ClrBitMaskDigOutEnable;
    f.startPWM = FamG_StartPWM;
    f.stopPWM = FamG_StopPWM;
    f.setFreqPWM = FamG_SetFreqPWM;
    f.setOnDutyPWM = FamG_SetOnDutyPWM;
    f.setDigitalMode = FamG_SetDigitalMode;
    f.sendCommand = FamG_SendCommand;
    f.receiveCommand = FamG_ReceiveCommand;
    f.processCommand = FamG_ProcessCommand;
    f.getFreqADC = [](int32_t s, double* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->FreqADC; });
    };
    f.getFreqDAC = [](int32_t s, double* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->FreqDAC; });
    };
    f.getRateADC = [](int32_t s, uint32_t* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->Rate; });
    };
    f.setDigOutputIfChanged = [](int32_t s, uint32_t w) {
        // The form ignores the old word and returns the wanted one, so changeWord writes only when
        // the two differ.
        return changeWord<false>(s, [&](uint32_t) { return w; });
    };
    f.setDigOutEnableIfChanged = [](int32_t s, uint32_t w) {
        return changeWord<true>(s, [&](uint32_t) { return w; });
    };
    f.getDigOutput = [](int32_t s, uint32_t* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->DigitalOutput; });
    };
    f.getDigOutEnable = [](int32_t s, uint32_t* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->DigitalOutEnable; });
    };
    f.getRateDAC = [](int32_t s, uint32_t* v) {
        return readField(s, v, [](_ADC_INFO* r) { return r->RateDAC; });
    };
}

} // namespace varnik::quorin
