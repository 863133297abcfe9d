// Operations of the direct devices of the newer driver generation: the whole
// record is read, one field changed and the record applied, each exchange
// bracketed by the driver's own command lock. The operations that both
// generations have choose their generation here.
#include <cmath>

#include "boards.h"

namespace varnik::quorin::direct {

// The older generation's forms (older.cpp).
int32_t olderSetRate(const BoardType& t, int32_t index, uint32_t rate, bool dac);
int32_t olderSetChannel(const BoardType& t, int32_t index, uint32_t mask, bool dac);
int32_t olderGetInput(const BoardType& t, int32_t index, int32_t channel, int32_t* out);
int32_t olderSetAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code);
int32_t olderSetAtten(const BoardType& t, int32_t index, int32_t channel, int32_t code);
int32_t olderGetInfo(const BoardType& t, int32_t index, void* record);
int32_t olderPutInfo(const BoardType& t, int32_t index, void* record);
int32_t olderGetData(const BoardType& t, int32_t index, void* record);

namespace {

constexpr uint32_t kRead = req::kGetData, kClientRead = req::kGetInfo, kApply = req::kApplyInfo,
                   kStopSide = req::kStop;
// Capabilities bit of a device whose attenuator codes can be set; on Fraction types without it,
// complete writes code 1 and factor 1.0.
constexpr uint16_t kAttenuatorBit = 4;

bool older(const BoardType& t) {
    return t.generation == Generation::Older;
}

// The driver's command lock for one exchange. A refused take is still
// followed by the release, as the driver expects.
class DriverLock {
public:
    DriverLock(const BoardType& t, int32_t index) : h_(handleOf(t, index)) {
        taken_ = driverRequest(h_, req::kLock, nullptr, 0);
    }
    ~DriverLock() { release(); }
    bool taken() const { return taken_; }
    // Sends the release once, so getInfo can unlock early and the destructor then does nothing;
    // the other users rely on the destructor at each return.
    void release() {
        if (released_) return;
        released_ = true;
        driverRequest(h_, req::kUnlock, nullptr, 0);
    }

private:
    os::driver::Device* h_;
    bool taken_ = false;
    bool released_ = false;
};

// Takes no lock; lockedSetter holds one around it.
int32_t readDevice(const BoardType& t, int32_t index, Local& l) {
    prepare(t, index, l);
    return driverRequest(handleOf(t, index), kRead, l.bytes, kRecordSize) ? 0 : kRecordRead;
}

// The external clock counts only when it is enabled and not 0, otherwise the type's clock is used.
// The DAC rates are computed from this base too.
double baseOf(const BoardType& t, Rec r) {
    double ext = r.f64(off::ExtOporFreq);
    return r.get<int16_t>(off::EnaExtFreq) != 0 && ext != 0 ? ext : t.adcClock;
}

bool fast(const BoardType& t, uint16_t moda) {
    return t.tenfold && moda != 0;
}

// ApplyInfo's steps 2 to 6 on a record: `moda` and `caps` are the device's.
// Applying clamps the dividers to 1..65535; completing a record read only
// raises a 0 to 1.
void complete(const BoardType& t, Rec r, uint16_t moda, uint16_t caps, bool apply) {
    const bool f = fast(t, moda);
    // The device's mode replaces the record's, so the rates below and the record agree with the
    // mode the device is in.
    if (t.readsDevice) r.set<uint16_t>(off::ModaADC, moda);
    r.set<double>(off::MaxFreqADC, f ? t.maxFreqAdcFast : t.maxFreqAdc);
    if (t.hasDac) r.set<double>(off::MaxFreqDAC, f ? t.maxFreqDacFast : t.maxFreqDac);
    const double base = baseOf(t, r);
    const double eff = f ? base * 10 : base;
    // On apply 0 becomes 1 and 70000 becomes 65535; on a read 70000 stays. The result is never 0,
    // which the divisions below depend on.
    auto divider = [&](std::size_t o) {
        uint32_t v = r.u32(o);
        v = apply ? std::clamp<uint32_t>(v, 1, 65535) : (v == 0 ? 1 : v);
        r.set<uint32_t>(o, v);
        return v;
    };
    if (t.hasDac) {
        uint32_t rd = divider(off::RateDAC);
        r.set<double>(off::ExtFreqDAC, base);
        r.set<double>(off::FreqDAC, eff / rd);
    }
    uint32_t ra = divider(off::Rate);
    r.set<double>(off::BaseFreqADC, base);
    // The prescaler acts on the ADC side only. With an 8 MHz base, tenfold mode, a prescaler of 2
    // and Rate 100, say, FreqADC is 80 MHz / 2 / 100 = 400 kHz.
    r.set<double>(off::FreqADC, eff / t.prescaler / ra);
    r.set<uint16_t>(off::Selector, 0);
    for (int c = 0; c < t.gainChannels; ++c) {
        // With table codes 0, 4 and 8, say, a code of 5 becomes 8 and one of 9 falls back to the
        // last entry, 8.
        const Table& g = snap(t.gains, false, r.u16(off::KodAmplify, c));
        r.set<uint16_t>(off::KodAmplify, g.code, c);
        r.set<double>(off::Amplify, g.factor, c);
        r.set<uint16_t>(off::PRUS, t.newerPrus, c);
        r.set<double>(off::PreAmplify, 1.0, c);
    }
    if (t.atten == AttenKind::TwelveBit) {
        Attenuation a = attenuation(r.u16(off::Atten, 0));
        r.set<uint16_t>(off::Atten, a.code, 0);
        r.set<double>(off::AttenFactor, a.factor, 0);
    } else if (t.atten == AttenKind::Fraction) {
        for (int c = 0; c < t.attenChannels; ++c) {
            // With the bit set the factor is code / 65536, so 32768 gives 0.5. Applying raises a
            // code of 0 to 1, while completing a read leaves 0 with factor 0.
            if (caps & kAttenuatorBit) {
                uint16_t code = r.u16(off::Atten, c);
                if (apply && code == 0) code = 1;
                r.set<uint16_t>(off::Atten, code, c);
                r.set<double>(off::AttenFactor, code / 65536.0, c);
            } else {
                r.set<uint16_t>(off::Atten, 1, c);
                r.set<double>(off::AttenFactor, 1.0, c);
            }
        }
    }
}

// The locked setter: index and argument checked by the caller; `change`
// alters the record read and says whether there is anything to apply.
template <typename F> int32_t lockedSetter(const BoardType& t, int32_t index, F change) {
    // One lock spans the read, the change and the apply; otherwise another exchange could fall
    // between them and be overwritten by the older copy of the record. Each return unlocks through
    // the destructor.
    DriverLock lock(t, index);
    if (!lock.taken()) return kLockRefused;
    Local l;
    if (readDevice(t, index, l) != 0) return kRecordRead;
    Rec r = l.rec();
    if (!change(r)) return 0;
    int32_t s = applyInfo(t, index, l.bytes);
    return s != 0 ? s | kStep2 : 0;
}

} // namespace

// Completes the caller's record in place, then sends it. It takes no lock, so putInfo,
// lockedSetter and resetNewer hold one around the call.
int32_t applyInfo(const BoardType& t, int32_t index, void* record) {
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    Rec r(record);
    uint16_t moda = r.u16(off::ModaADC), caps = r.u16(off::Capabilities);
    // Only the mode and the capabilities come from this read; the other fields sent are the
    // caller's, as completed below.
    if (t.readsDevice) {
        Local dev;
        if (readDevice(t, index, dev) != 0) return kRecordRead;
        moda = dev.rec().u16(off::ModaADC);
        caps = dev.rec().u16(off::Capabilities);
    }
    complete(t, r, moda, caps, true);
    return send(t, index, kApply, record);
}

int32_t setRate(const BoardType& t, int32_t index, uint32_t rate, bool dac) {
    if (older(t)) return olderSetRate(t, index, rate, dac);
    if (!indexOk(t, index)) return kBadIndex;
    // Refused here, because complete would otherwise clamp the value without telling the caller.
    if (rate < 1 || rate > 65535) return kHeld;
    return lockedSetter(t, index, [&](Rec r) {
        r.set<uint32_t>(dac ? off::RateDAC : off::Rate, rate);
        return true;
    });
}

int32_t setChannel(const BoardType& t, int32_t index, uint32_t mask, bool dac) {
    if (older(t)) return olderSetChannel(t, index, mask, dac);
    if (!indexOk(t, index)) return kBadIndex;
    // The DAC mask has only an upper bound, so 0 is accepted; the ADC mask must also reach
    // maskMin.
    if (dac ? mask > t.dacMaskMax : (mask < t.maskMin || mask > t.maskMax)) return kHeld;
    return lockedSetter(t, index, [&](Rec r) {
        r.set<uint32_t>(dac ? off::ChannelDAC : off::Channel, mask);
        return true;
    });
}

// The newer form reads the device before it checks out and channel, so a failed read is reported
// ahead of those arguments. A Channel mask of 5 gives 1 for channels 0 and 2 and 0 for channel 1.
int32_t getInput(const BoardType& t, int32_t index, int32_t channel, int32_t* out) {
    if (older(t)) return olderGetInput(t, index, channel, out);
    if (out) *out = 0;
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    if (readDevice(t, index, l) != 0) return kRecordRead;
    if (!out) return kBadIndex;
    if (channel < 0 || channel > t.inputMax) return kHeld;
    *out = (l.rec().u32(off::Channel) >> channel) & 1u;
    return 0;
}

int32_t setAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code) {
    if (older(t)) return olderSetAmplify(t, index, channel, code);
    if (!indexOk(t, index)) return kBadIndex;
    if (channel < 0 || channel > t.amplifyMax) return kHeld;
    return lockedSetter(t, index, [&](Rec r) {
        r.set<uint16_t>(off::KodAmplify, uint16_t(code), channel); // ApplyInfo snaps it
        return true;
    });
}

int32_t setAtten(const BoardType& t, int32_t index, int32_t channel, int32_t code) {
    if (older(t)) return olderSetAtten(t, index, channel, code);
    if (!indexOk(t, index)) return kBadIndex;
    // An attenMax of -1 refuses every channel.
    if (channel < 0 || channel > t.attenMax) return kHeld;
    return lockedSetter(t, index, [&](Rec r) {
        // Returning false makes lockedSetter report success without applying: here when the device
        // lacks the attenuator bit, below when the code is already set.
        if (t.atten == AttenKind::Fraction && !(r.u16(off::Capabilities) & kAttenuatorBit)) return false;
        if (uint32_t(code) == r.u16(off::Atten, channel)) return false;
        uint16_t stored = uint16_t(code);
        if (t.atten == AttenKind::Fraction && stored == 0) stored = 1;
        r.set<uint16_t>(off::Atten, stored, channel);
        return true;
    });
}

int32_t getInfo(const BoardType& t, int32_t index, void* record) {
    if (older(t)) return olderGetInfo(t, index, record);
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    DriverLock lock(t, index);
    if (!lock.taken()) return kLockRefused;
    bool ok = driverRequest(handleOf(t, index), kClientRead, record, kRecordSize);
    // complete works on the record alone, so the lock is let go first.
    lock.release();
    if (!ok) return kFailed;
    Rec r(record);
    // With a non-zero ErrorCode the record stays as the driver returned it, not completed.
    if (int32_t e = int32_t(r.u32(off::ErrorCode)); e != 0) return e;
    complete(t, r, r.u16(off::ModaADC), r.u16(off::Capabilities), false);
    return int32_t(r.u32(off::ErrorCode));
}

int32_t putInfo(const BoardType& t, int32_t index, void* record) {
    if (older(t)) return olderPutInfo(t, index, record);
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    DriverLock lock(t, index);
    if (!lock.taken()) return kLockRefused;
    return applyInfo(t, index, record);
}

int32_t getData(const BoardType& t, int32_t index, void* record) {
    if (older(t)) return olderGetData(t, index, record);
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    if (!driverRequest(handleOf(t, index), kRead, record, kRecordSize)) return kFailed;
    Rec r(record);
    // An ErrorCode takes precedence: kOverflow is returned only when ErrorCode is 0.
    if (int32_t e = int32_t(r.u32(off::ErrorCode)); e != 0) return e;
    return r.u32(off::Overflow) != 0 ? kOverflow : 0;
}

int32_t stopSide(const BoardType& t, int32_t index, bool dac) {
    if (!indexOk(t, index)) return kBadIndex;
    DriverLock lock(t, index);
    if (!lock.taken()) return kLockRefused;
    Local l;
    prepare(t, index, l, dac ? 1 : 0);
    return send(t, index, kStopSide, l.bytes);
}

// The users of a slot share one handle and count tells how many there are: from a count of 3, two
// calls bring it to 1 and the third closes the handle. An empty slot returns 0. The mutex covers
// both the test and the change, so two callers cannot act on the same count.
int32_t closeSlot(const BoardType& t, int32_t index) {
    if (!indexOk(t, index)) return kBadIndex;
    const TypeTraits* row = traitsOf(t.code);
    if (!row) return kBadIndex;
    std::lock_guard l(boardMutex(t.code));
    BoardSlot& s = boardSlots(t.code)[std::size_t(boardSlotOf(*row, index))];
    if (!s.handle) return 0;
    if (s.count >= 2) {
        --s.count;
        return 0;
    }
    s.handle.reset(); // closing a handle of the driver interface cannot fail
    s.count = 0;
    return 0;
}

int32_t setNextFreq(const BoardType& t, int32_t index, int32_t step, double* out, bool dac) {
    if (out) *out = 0.0;
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    if (readDevice(t, index, l) != 0) return kRecordRead;
    Rec r = l.rec();
    const bool f = fast(t, r.u16(off::ModaADC));
    std::span<const double> list = dac ? t.nextDac[f] : t.nextAdc[f];
    if (list.empty()) return kNotSupported;
    const double current = r.f64(dac ? off::FreqDAC : off::FreqADC);
    std::ptrdiff_t i = 0, n = std::ptrdiff_t(list.size());
    // The lists run from high to low, so this finds the first rate not above the current one, and
    // a positive step goes back one entry. With 100, 50 and 20 kHz and a current 60 kHz, i is 1:
    // step 1 gives 100, step 0 gives 50 and step -1 gives 20.
    while (i < n && list[std::size_t(i)] > current)
        ++i;
    i += step > 0 ? -1 : step < 0 ? 1 : 0;
    // Stepping past an end stays on that end; i can also be n when the current rate is below the
    // whole list.
    i = std::clamp<std::ptrdiff_t>(i, 0, n - 1);
    double base = baseOf(t, r) * (f ? 10 : 1);
    // Truncating the divider gives a rate at or above the listed one: 8 MHz / 300 kHz = 26.67
    // becomes 26, about 307.7 kHz.
    double q = std::trunc(base / list[std::size_t(i)]);
    // Limited while still a double, because converting a double outside the range of uint32_t is
    // undefined.
    uint32_t divider = q < 1 ? 1u : q > 65535 ? 65535u : uint32_t(q);
    // On newer types setRate takes the driver lock and reads the record again, so no lock is held
    // here.
    int32_t s = setRate(t, index, divider, dac);
    if (s != 0) return s | kStep2;
    if (out) *out = base / divider;
    return 0;
}

} // namespace varnik::quorin::direct
