// Family H back-end (type 12): a one-channel ADC device on its USB driver,
// slots 0 to 7, exchanging the 2048-byte record. Its rate is a divider of
// an 80 MHz clock (or the external one), with a decimation in modes 1 to 15,
// or one of the fixed rates of modes 16 and above; a record put cannot move
// the device between the classes {0}, {1..15} and {16 and above}.
#include <cstring>
#include <iterator>

#include "core.h"
#include "famH.h"

namespace varnik::quorin {

namespace {

// Drives the converter by reading its whole record, changing a few fields and sending the record
// back. The setters do this through readChangeApply under the family lock, and FamH_ApplyInfo is
// the common last step that corrects mode, divider, rate and gain before the driver request.
// FamH_ApplyInfo takes no lock itself, so its callers hold it across the read and the write. The
// rate functions turn a wanted rate into a divider or a fixed-rate mode and then use the same
// path. fillFamHOperations publishes the functions in the family's table.
constexpr double kClock = 80'000'000.0;
// Decimation of modes 0 to 5 (5 and above: 1000).
constexpr uint32_t kDecimation[6] = {1, 10, 20, 100, 200, 1000};
// Fixed rates of modes 32..40 and 48..57.
constexpr double kModes32[9] = {5'000, 2'500, 500, 1'000, 10'000, 50'000, 250, 100, 25'000};
// The falling order matters: firstReached stops at the fastest entry not above a rate, and
// FamH_SetFreqADC scans from fast to slow.
constexpr double kModes48[10] = {500'000, 400'000, 250'000, 200'000, 100'000,
                                 50'000,  25'000,  5'000,   2'500,   500};
// The steps of modes 0 and 1..15.
constexpr double kSteps0[5] = {500'000, 400'000, 250'000, 200'000, 100'000};
// These are reached with the clock already divided by 10, so 50,000 Hz on the 80 MHz clock is a
// divider of 160.
constexpr double kSteps1[5] = {50'000, 25'000, 5'000, 2'500, 500};
// Indexed by the gain code, so a code must be limited to 3 or less before it is used here.
constexpr double kGains[4] = {1.0, 10.0, 100.0, 1000.0};

Family& F() {
    return famH();
}
bool badSlot(int32_t slot) {
    return slot < 0 || slot > 7;
}
// Only a change of view: the pointer must lead to a buffer large enough for the full 2048-byte
// record.
_ADC_INFO_EXT* ext(void* r) {
    return static_cast<_ADC_INFO_EXT*>(r);
}

// The mode is the low byte alone; setMode keeps the high byte, so the other bits of the word
// survive a mode change.
uint8_t modeOf(const _ADC_INFO_EXT* r) {
    return uint8_t(r->ModaADC & 0xFF);
}
int classOf(uint8_t mode) {
    return mode == 0 ? 0 : mode < 16 ? 1 : 2;
}
// The external clock counts only when it is both enabled and nonzero, otherwise the rate would be
// computed from a clock of 0.
double clockOf(const _ADC_INFO_EXT* r) {
    return (r->EnaExtFreq != 0 && r->ExtOporFreq != 0) ? r->ExtOporFreq : kClock;
}
// Modes above 5 share the last entry, so the index stays inside the table whatever the mode byte
// holds.
uint32_t decimationOf(uint8_t mode) {
    return kDecimation[mode < 5 ? mode : 5];
}
// Modes beyond a table's end take its last entry: mode 45 gives 25,000 and mode 60 gives 500.
double fixedRate(uint8_t mode) {
    if (mode < 32) return 50'000;
    if (mode < 48) return kModes32[mode - 32 < 8 ? mode - 32 : 8];
    return kModes48[mode - 48 < 9 ? mode - 48 : 9];
}
double maxRateOf(uint8_t mode) {
    if (mode == 0) return 500'000;
    if (mode < 32) return 50'000;
    if (mode < 48) return 5'000;
    return 500'000;
}
// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined. The fraction is dropped: 266.7 gives 266, 0.4 gives 1 and 70,000 gives 65535.
uint32_t clampDivider(double d) {
    return d < 1 ? 1 : d > 65535 ? 65535 : uint32_t(d);
}
void setMode(_ADC_INFO_EXT* r, uint8_t mode) {
    r->ModaADC = uint16_t((r->ModaADC & 0xFF00) | mode);
}

// The device's record; 0x1800 when it cannot be read.
int32_t readRecord(int32_t slot, uint8_t* rec) {
    // Clearing first means that bytes the driver does not fill read as 0 rather than as stack
    // contents.
    std::memset(rec, 0, 2048);
    return driverRequest(F().handle(slot), req::kGetData, rec, 2048) ? 0 : kRecordRead;
}

int32_t request(int32_t slot, uint32_t code, uint8_t* rec) {
    return requestStatus(F().handle(slot), code, rec, 2048);
}

// The lock spans the read and the apply, so another holder of the same lock cannot change the
// record in between and have its change overwritten. A failed read returns its own code, while a
// failed apply also carries kStep2, which tells the two apart.
template <typename Change> int32_t readChangeApply(int32_t slot, Change change) {
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r;
    change(ext(rec));
    r = FamH_ApplyInfo(slot, ext(rec));
    return r != 0 ? (r | kStep2) : 0;
}

int32_t applyLocked(int32_t slot, _ADC_INFO_EXT* r) {
    FamilyLock lock(F(), slot);
    return FamH_ApplyInfo(slot, r);
}

// The index of the first entry that the rate reaches, `size` when none.
template <std::size_t N> int firstReached(const double (&list)[N], double rate) {
    int i = 0;
    // Written as a negated >= so that a NaN rate matches nothing and yields N, which stepped then
    // brings back into range.
    while (i < int(N) && !(rate >= list[i]))
        ++i;
    return i;
}
// Only the sign of the step counts. A positive step lowers the index, which is a faster rate in a
// falling list: index 2 becomes 1. A step of 0 just limits the index, so 5 with a last of 4
// becomes 4.
int stepped(int i, int32_t step, int last) {
    if (step > 0) --i;
    if (step < 0) ++i;
    return i < 0 ? 0 : i > last ? last : i;
}

} // namespace

// Corrects the caller's record in place and then sends 2048 bytes from it, so the buffer must be a
// full record and not just the 1176-byte part. The device is read first because the mode check
// needs its current mode.
int32_t FamH_ApplyInfo(int32_t slot, _ADC_INFO_EXT* r) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t device[2048];
    if (readRecord(slot, device) != 0) return kRecordRead;
    // A record of another class gets the device's mode word back and a fixed divider, since its
    // own divider was meant for a different rate scheme. With the 80 MHz clock, 320 gives 250 kHz
    // in mode 0 and 25 kHz in mode 1.
    if (classOf(modeOf(ext(device))) != classOf(modeOf(r))) {
        r->ModaADC = ext(device)->ModaADC;
        r->Rate = 320;
    }
    const uint8_t mode = modeOf(r);
    const double clock = clockOf(r);
    if (mode < 16) {
        // The limit to 1..65535 must come before the division below, where a divider of 0 would
        // give an infinite rate.
        r->Rate = clampDivider(r->Rate);
        r->BaseFreqADC = clock;
        // Mode 3 decimates by 100, so a divider of 16 gives 80,000,000 / 100 / 16 = 50,000 Hz.
        r->FreqADC = clock / (mode == 0 ? 1 : decimationOf(mode)) / r->Rate;
    } else if (mode < 64) {
        r->FreqADC = fixedRate(mode);
    }
    // Modes 64 and above keep the rate and the maximum that the record came with.
    if (mode < 64) r->MaxFreqADC = maxRateOf(mode);
    // From revision 2 on, the codes end at 2, a gain of 100; earlier revisions also take code 3, a
    // gain of 1000.
    const uint16_t codes = r->Revision >= 2 ? 3 : 4;
    if (r->KodAmplify[0] >= codes) r->KodAmplify[0] = uint16_t(codes - 1);
    r->Amplify[0] = kGains[r->KodAmplify[0]];
    r->PreAmplify[0] = 1.0;
    r->PRUS[0] = 0;
    return request(slot, req::kApplyInfo, reinterpret_cast<uint8_t*>(r));
}

// In mode 0 the divider is used as it stands. Otherwise it counts from the clock divided by 10,
// and the change moves as much of it as it can into the decimation without altering the rate. A
// divider outside 1..65535 is refused, not limited.
int32_t FamH_SetRateADC(int32_t slot, uint32_t divider) {
    if (badSlot(slot)) return kBadIndex;
    if (divider < 1 || divider > 65535) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO_EXT* r) {
        r->Rate = divider;
        r->TypeADC = 0;
        if (modeOf(r) == 0) return;
        setMode(r, 1);
        // The deepest decimation that divides the total exactly and keeps the
        // clock over the divider below 500 kHz; never past the table's end.
        const double clock = clockOf(r);
        // The total division of the clock, which the loop keeps constant. At most 655,350, so it
        // cannot overflow.
        const uint32_t total = 10 * divider;
        int i = 1;
        uint32_t q = total / kDecimation[i];
        // Divider 1600 has a total of 16,000. It passes through 1600 at decimation 10 and 800 at
        // 20 to 160 at 100, where 80 MHz / 160 is no longer below 500 kHz. The result is mode 3
        // with divider 160, still 5,000 Hz.
        while (clock / q < 500'000 && i < 5) {
            uint32_t next = total / kDecimation[i + 1];
            // An inexact division would shift the rate, so the search ends here. It also keeps q
            // above 0: a quotient of 0 never multiplies back to the total.
            if (next * kDecimation[i + 1] != total) break;
            ++i;
            q = next;
        }
        if (i > 1) {
            setMode(r, uint8_t(i));
            r->Rate = q;
        }
    });
}

// Moves the rate one entry along the list of the current mode. Modes below 16 turn the new entry
// into a divider for FamH_SetRateADC, while the fixed-rate modes change the mode number itself and
// apply the record. With a null out the step is still made.
int32_t FamH_SetNextFreqADC(int32_t slot, int32_t step, double* out) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    int32_t st = readRecord(slot, rec);
    if (st != 0) return st;
    _ADC_INFO_EXT* r = ext(rec);
    const uint8_t mode = modeOf(r);
    double target, clock = clockOf(r);
    if (mode == 0) {
        // From 250,000 Hz a positive step goes from index 2 to 1, that is 400,000 Hz, and the 80
        // MHz clock then gives divider 200.
        target = kSteps0[stepped(firstReached(kSteps0, r->FreqADC), step, 4)];
    } else if (mode < 16) {
        target = kSteps1[stepped(firstReached(kSteps1, r->FreqADC), step, 4)];
        // FamH_SetRateADC expects a divider relative to decimation 10 in these modes.
        clock /= 10;
    } else {
        double rate = r->FreqADC;
        if (mode < 32) {
            setMode(r, 16);
            rate = 50'000;
        } else if (mode < 48) {
            int i = stepped(firstReached(kModes32, r->FreqADC), step, 8);
            setMode(r, uint8_t(32 + i));
            rate = kModes32[i];
        } else if (mode < 64) {
            int i = stepped(firstReached(kModes48, r->FreqADC), step, 9);
            setMode(r, uint8_t(48 + i));
            rate = kModes48[i];
        }
        r->FreqADC = rate;
        st = applyLocked(slot, r);
        if (st == 0 && out) *out = rate;
        return st;
    }
    uint32_t divider = clampDivider(clock / target);
    st = FamH_SetRateADC(slot, divider);
    if (st != 0) return st | kStep2;
    // Reports the rate of the whole-number divider, which can differ from the listed one when the
    // external clock does not divide evenly.
    if (out) *out = clock / divider;
    return 0;
}

// The caller gets back the rate really set, or 0 on failure.
int32_t FamH_SetFreqADC(int32_t slot, double* out, double rate) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    // The negated test refuses NaN along with zero and negative rates.
    if (!(rate > 0)) return kHeld;
    alignas(8) uint8_t rec[2048];
    int32_t st = readRecord(slot, rec);
    if (st != 0) return st;
    _ADC_INFO_EXT* r = ext(rec);
    r->TypeADC = 0;
    const uint8_t mode = modeOf(r);
    if (mode >= 16 && mode < 64) {
        // The first fixed rate that the request reaches within 10 %, else the slowest of the class.
        uint8_t chosen = 16;
        if (mode >= 32) {
            const uint8_t first = mode < 48 ? 32 : 48, last = mode < 48 ? 40 : 57;
            chosen = first;
            // A request of 430,000 in mode 48 passes over 500,000, whose 90 % is 450,000, and
            // takes 400,000, whose 90 % is 360,000, so mode 49 is chosen.
            while (chosen < last && fixedRate(chosen) * 0.9 > rate)
                ++chosen;
        }
        setMode(r, chosen);
        r->FreqADC = fixedRate(chosen);
        st = applyLocked(slot, r);
        if (st == 0 && out) *out = fixedRate(chosen);
        return st;
    }
    const double clock = clockOf(r) / (mode == 0 ? 1 : decimationOf(1));
    // Dropping the fraction makes the rate equal or slightly higher than asked: 30,000 Hz in mode
    // 1 gives 8,000,000 / 30,000 = 266 and so about 30,075 Hz.
    uint32_t divider = clampDivider(clock / rate);
    st = FamH_SetRateADC(slot, divider);
    if (st != 0) return st | kStep2;
    if (out) *out = clock / divider;
    return 0;
}

int32_t FamH_SetChannelADC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    // There is a single channel, so 1 is the one mask that makes sense; an empty mask is refused
    // too.
    if (mask != 1) return kHeld;
    return readChangeApply(slot, [](_ADC_INFO_EXT* r) { r->Channel = 1; });
}

int32_t FamH_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled) {
    if (enabled) *enabled = 0;
    if (badSlot(slot)) return kBadIndex;
    if (channel != 0) return kHeld;
    alignas(8) uint8_t rec[2048];
    int32_t st = readRecord(slot, rec);
    if (st != 0) return st;
    if (enabled) *enabled = int32_t(ext(rec)->Channel & 1u);
    return 0;
}

int32_t FamH_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (channel != 0) return kHeld;
    // The apply snaps the code to the device's table.
    return readChangeApply(slot,
                           [&](_ADC_INFO_EXT* r) { r->KodAmplify[0] = uint16_t(code < 0 ? 0xFFFF : code); });
}

int32_t FamH_GetAmplifyADC(int32_t slot, int32_t channel, double* factor) {
    if (factor) *factor = 0;
    if (badSlot(slot)) return kBadIndex;
    if (channel != 0) return kHeld;
    alignas(8) uint8_t rec[2048];
    int32_t st = readRecord(slot, rec);
    if (st != 0) return st;
    uint16_t code = ext(rec)->KodAmplify[0];
    // The code comes from the device unchecked by any apply here, so it is limited before it
    // indexes the table.
    if (factor) *factor = kGains[code > 3 ? 3 : code];
    return 0;
}

int32_t FamH_StopADC(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048] = {};
    FamilyLock lock(F(), slot);
    return request(slot, req::kStop, rec);
}

// The driver fills a full-size local record, and the caller's receives its first 1176 bytes only
// after success. On failure the caller's record stays as it was.
int32_t FamH_GetInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048] = {};
    int32_t st;
    {
        FamilyLock lock(F(), slot);
        st = request(slot, req::kGetInfo, rec);
    }
    if (st != 0) return st;
    _ADC_INFO_EXT* r = ext(rec);
    r->TypeADC = 0;
    r->BaseFreqADC = clockOf(r);
    r->PreAmplify[0] = 1.0;
    if (r->Rate < 1) r->Rate = 1;
    r->PRUS[0] = 0;
    std::memcpy(record, rec, 1176);
    return 0;
}

// Lays the caller's 1176 bytes over a fresh device record, so the rest of the 2048 bytes keeps the
// device's own values. The corrections made by the apply stay in the local copy and do not reach
// the caller.
int32_t FamH_PutInfo(int32_t slot, const _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex | kStep1;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    int32_t st = readRecord(slot, rec);
    if (st != 0) return st;
    std::memcpy(rec, record, 1176);
    return FamH_ApplyInfo(slot, ext(rec));
}

namespace {
// The size is both input and output: at least 512 going in, exactly 512 after success. Larger
// blocks still exchange only their first 512 bytes.
int32_t blockRequest(int32_t slot, uint32_t code, void* block, int32_t* size) {
    if (!block || !size || *size < 512) return kBadIndex;
    *size = 0; // once the block passed its checks, a failure leaves the size 0
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t copy[512];
    // The driver works on a copy, so a failed request leaves the caller's block unchanged.
    std::memcpy(copy, block, 512);
    if (!driverRequest(F().handle(slot), code, copy, 512)) return kFailed;
    std::memcpy(block, copy, 512);
    *size = 512;
    return 0;
}
} // namespace

int32_t FamH_SendCommand(int32_t slot, void* block, int32_t* size) {
    return blockRequest(slot, req::kSendBlock, block, size);
}
int32_t FamH_ReceiveCommand(int32_t slot, void* block, int32_t* size) {
    return blockRequest(slot, req::kReceiveBlock, block, size);
}

int32_t FamH_InitDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    // Only the status is used. The record is read again below because this call fills just 1176 of
    // the 2048 bytes.
    int32_t st = FamH_GetInfo(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (st != 0) return st | kStep1;
    st = readRecord(slot, rec);
    if (st != 0) return st;
    // The result is ignored, so a stop that fails does not prevent the defaults from being
    // written.
    FamH_StopADC(slot);
    _ADC_INFO_EXT* r = ext(rec);
    r->Channel = 1;
    r->NumberInput = 1;
    uint32_t one = 1;
    // Sets the four bytes at offset 716 to the number 1; memcpy avoids any question of alignment
    // or aliasing.
    std::memcpy(rec + 716, &one, 4);
    r->BaseFreqADC = kClock;
    r->ExtOporFreq = kClock;
    r->InterruptADC = r->MaxInterruptADC;
    r->TypeADC = 0;
    r->Start = 0;
    r->ChannelExtra = 0;
    r->EnaExtStart = 0;
    r->EnaExtFreq = 0;
    r->PointerADC = 0;
    r->PointerDAC = 0;
    r->Reserved792 = 0;
    r->DigitalResolDAC = 0;
    std::memset(rec + 856, 0, 16);
    r->ErrorCode = 0;
    r->ModifyCode = 0;
    r->InterruptDAC = 0;
    r->StartDAC = 0;
    r->ChannelDAC = 0;
    std::memset(rec + 1064, 0, 24);
    r->MaxFreqDAC = 0;
    r->RateDAC = 0;
    r->DigitalInput = 0;
    r->DigitalOutput = 0;
    {
        // The lock is confined to this block because FamH_PutInfo takes the same lock itself. The
        // raw put stores the defaults, and the put after it runs them through the corrections of
        // the apply.
        FamilyLock lock(F(), slot);
        st = request(slot, req::kPutData, rec);
    }
    if (st != 0) return st;
    st = FamH_PutInfo(slot, reinterpret_cast<_ADC_INFO*>(rec));
    return st != 0 ? (st | kStep2) : 0;
}

// Lambdas stand where a signature differs from the table's, mainly to turn the untyped record
// pointer into the right type.
void fillFamHOperations(Family& f) {
    f.getInfo = [](int32_t s, void* r) { return FamH_GetInfo(s, static_cast<_ADC_INFO*>(r)); };
    f.putInfo = [](int32_t s, void* r) { return FamH_PutInfo(s, static_cast<_ADC_INFO*>(r)); };
    f.applyInfo = [](int32_t s, void* r) { return FamH_ApplyInfo(s, ext(r)); };
    f.stopADC = FamH_StopADC;
    f.initDSP = [](int32_t s, const char*) { return FamH_InitDSP(s); }; // no firmware: its defaults only
    f.setRateADC = FamH_SetRateADC;
    f.setNextFreqADC = FamH_SetNextFreqADC;
    // The table passes the rate before the result pointer, the function takes them the other way
    // round.
    f.setFreqADC = [](int32_t s, double rate, double* out) { return FamH_SetFreqADC(s, out, rate); };
    f.setChannelADC = FamH_SetChannelADC;
    f.getInputADC = FamH_GetInputADC;
    f.setAmplifyADC = FamH_SetAmplifyADC;
    f.getAmplifyADC = FamH_GetAmplifyADC;
    f.sendCommand = FamH_SendCommand;
    f.receiveCommand = FamH_ReceiveCommand;
}

} // namespace varnik::quorin
