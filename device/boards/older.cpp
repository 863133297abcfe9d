// Operations of the direct boards told on the older driver generation (one
// request per setting, no command lock) and the helpers both generations
// share. Every per-type value comes from the type's row (table.cpp).
#include <bit>
#include <cmath>
#include <map>
#include <mutex>

#include "boards.h"
#include "varnik/os/lowmem.h"

namespace varnik::quorin::direct {

// maxIndex is the highest valid index, not a count: with maxIndex 3 the indexes 0 to 3 pass. The
// exported operations here run this test before any request is made.
bool indexOk(const BoardType& t, int32_t index) {
    return index >= 0 && index <= t.maxIndex;
}

// Looks the row up by the type's code on each call. A code without a row gives a null handle, and
// send passes that on to driverRequest untested.
os::driver::Device* handleOf(const BoardType& t, int32_t index) {
    const TypeTraits* row = traitsOf(t.code);
    return row ? boardHandle(*row, index) : nullptr;
}

// Clears the whole record first, so it must run before any field is set; whatever was stored
// earlier is lost. On types with halves the lowest bit of the index picks the sub-device: index 2
// gives 0, index 3 gives 1.
void prepare(const BoardType& t, int32_t index, Local& l, uint16_t side) {
    std::memset(l.bytes, 0, sizeof l.bytes);
    Rec r = l.rec();
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    r.set<uint16_t>(off::Selector, side);
}

// Folds two kinds of failure into one result: kFailed when the request itself does not go through,
// otherwise the ErrorCode found in the record afterwards. The record must hold kRecordSize bytes,
// and 0 means success.
int32_t send(const BoardType& t, int32_t index, uint32_t code, void* record) {
    if (!driverRequest(handleOf(t, index), code, record, kRecordSize)) return kFailed;
    return int32_t(Rec(record).u32(off::ErrorCode));
}

// One block per type code and index, allocated on first use and kept for the life of the process.
// The map is never deleted, so it stays usable while other statics are being destroyed. A failed
// allocation leaves a null entry, which the next call tries to fill again. The mutex here covers
// the map only; the contents of a block are guarded by transferMutex.
uint32_t* transferBlock(const BoardType& t, int32_t index) {
    static std::mutex m;
    static auto* blocks = new std::map<std::pair<int32_t, int32_t>, uint32_t*>;
    std::lock_guard l(m);
    uint32_t*& b = (*blocks)[{t.code, index}];
    if (!b) b = static_cast<uint32_t*>(os::allocLow(kTransferWords * sizeof(uint32_t)));
    return b;
}

// Hold it from filling a block until the result has been copied out, as dspMemory does. A holder
// may call transferBlock, which locks a different mutex.
std::mutex& transferMutex() {
    static std::mutex m; // one transfer at a time through the slots' blocks
    return m;
}

// The table must be sorted in the stated direction and hold at least one row, because the first
// row is read before the size is tested. An ascending table rounds up and a descending one rounds
// down: with codes 0, 2, 4 a request for 3 gives 4, with codes 4, 2, 0 it gives 2. A code past the
// end gets the last row.
const Table& snap(std::span<const Table> table, bool descending, uint32_t code) {
    std::size_t i = 0;
    while (descending ? code < table[i].code : code > table[i].code) {
        if (++i == table.size()) return table.back();
    }
    return table[i];
}

// Flipping bit 15 turns the signed 16-bit code into an offset one, whose upper twelve bits are the
// step out of 4096. Code 0 becomes 0x8000, step 2048, factor 0.5, and is returned as 0. Code
// 0x8000 becomes step 0, is lifted to 0.001, lands on step 4 and is returned as 0x8040. The factor
// is computed from the final step, so code and factor agree.
Attenuation attenuation(int32_t code) {
    int32_t upper = (code ^ 0x8000) >> 4; // arithmetic: arguments beyond 16 bits land on a limit
    double v = double(upper) / 4096.0;
    v = std::clamp(v, 0.001, 1.0);
    int32_t n = int32_t(v * 4096.0);
    // A full 1.0 would give step 4096, which needs a thirteenth bit; after the flip and the mask
    // it would come out as 0x8000, the code of step 0.
    if (n >= 4096) n = 4095;
    return {uint16_t(((n ^ 0x800) << 4) & 0xFFFF), double(n) / 4096.0};
}

namespace {

constexpr uint32_t kRead = 0x22206C, kSetRates = 0x22200C, kSetInterrupt = 0x222014, kSetChannel = 0x222020,
                   kSetGain = 0x222024, kSetPreamp = 0x22204C, kSetAtten = 0x222050, kGetInfo = 0x222058,
                   kPutInfo = 0x22205C, kWriteDsp = 0x222060, kReadDsp = 0x222064, kHaltDsp = 0x222068,
                   kToAdc = 0x222004, kRevision = 0x222094;

// The default lower limit of 1 keeps a zero divider out of the divisions that follow.
uint32_t clampRate(uint32_t r, uint32_t lo = 1, uint32_t hi = 65535) {
    return std::clamp(r, lo, hi);
}

// The clock a side counts from: the external clock when it is on (types
// whose row says so fall back to their own clock when it is 0).
double clockOf(const BoardType& t, Rec r, bool dac) {
    // The record must already hold EnaExtFreq and ExtOporFreq, read from the driver or supplied by
    // the caller. Both sides share that one external frequency. Without the fallback an external
    // value of 0 is returned as it is, and the frequencies computed from it are 0.
    double own = dac ? t.dacClock : t.adcClock;
    if (!t.externalClock || r.get<int16_t>(off::EnaExtFreq) == 0) return own;
    double ext = r.f64(off::ExtOporFreq);
    return ext == 0 && t.extZeroFallsBack ? own : ext;
}

// Reads the current record (0x1800 when the read fails).
int32_t readCurrent(const BoardType& t, int32_t index, Local& l) {
    // Judged by the request alone; the record's ErrorCode is not consulted. Callers set their own
    // fields after this, since prepare wipes the record.
    prepare(t, index, l);
    return driverRequest(handleOf(t, index), kRead, l.bytes, kRecordSize) ? 0 : kRecordRead;
}

// The sub-device is in the mode the operation needs (types with sub-devices).
bool wrongMode(const BoardType& t, Rec r, bool dac) {
    // Only types completed by Mode can be in the wrong one. The test relies on the Selector as the
    // driver returned it, so it has to come before a caller writes its own Selector.
    if (t.completion != Completion::Mode) return false;
    bool inDac = r.u16(off::Selector) != 0;
    return inDac != dac;
}

// Rewrites the code together with its factor, so the pair comes from one table row even when the
// record held a code between two rows.
void snapGains(const BoardType& t, Rec r, int channels) {
    for (int c = 0; c < channels; ++c) {
        const Table& g = snap(t.gains, t.gainsDescending, r.u16(off::KodAmplify, c));
        r.set<uint16_t>(off::KodAmplify, g.code, c);
        r.set<double>(off::Amplify, g.factor, c);
    }
}

// Gains, preamplifiers and attenuation of GetInfo and PutInfo.
void completeSettings(const BoardType& t, Rec r, bool put) {
    // With a common gain, channel 0 decides and its row is copied to all 32 channels, whatever the
    // caller put in the others. When reading, each channel is snapped by itself.
    if (t.commonGain && put) {
        const Table& g = snap(t.gains, t.gainsDescending, r.u16(off::KodAmplify, 0));
        for (int c = 0; c < 32; ++c) {
            r.set<uint16_t>(off::KodAmplify, g.code, c);
            r.set<double>(off::Amplify, g.factor, c);
        }
    } else {
        snapGains(t, r, t.gainChannels);
    }
    for (int c = 0; c < t.preampChannels; ++c) {
        // Preamplifier tables are searched as descending, so a code between two rows falls to the
        // lower one.
        const Table& p = snap(t.preamps, true, r.u16(off::PRUS, c));
        r.set<uint16_t>(off::PRUS, p.code, c);
        r.set<double>(off::PreAmplify, p.factor, c);
    }
    // The twelve-bit kind has only its channel 0 completed. For the other kinds the record's
    // values are replaced by code 1 and factor 1.0; a row with no attenuator channels skips the
    // loop.
    if (t.atten == AttenKind::TwelveBit) {
        Attenuation a = attenuation(r.u16(off::Atten, 0));
        r.set<uint16_t>(off::Atten, a.code, 0);
        r.set<double>(off::AttenFactor, a.factor, 0);
    } else {
        for (int c = 0; c < t.attenChannels; ++c) {
            r.set<uint16_t>(off::Atten, 1, c);
            r.set<double>(off::AttenFactor, 1.0, c);
        }
    }
}

// N enabled channels share type 8's ADC rate; 0 leaves it undivided.
double perChannel(double v, uint32_t n) {
    // A rate of 400000 shared by four channels gives 100000 for each.
    return n ? v / double(n) : v;
}

// Derives frequencies and limits from the dividers in the record and the type's row. With put set,
// the dividers are first forced into range and the base clock fields are written too; without it,
// a divider changes only when it is 0. Cases that break share the plain maxima after the switch,
// while Mode and PerChannel write their own and return.
void completeRates(const BoardType& t, Rec r, bool put) {
    // Corrects the field in the record as well as returning it, so the divider stored is the one
    // the frequency is computed from. Hertz types use the row's limits because their field holds a
    // frequency, not a 16-bit divider.
    auto raise = [&](std::size_t o) {
        uint32_t v = r.u32(o);
        if (put)
            v = t.completion == Completion::Hertz ? clampRate(v, t.rateMin, t.rateMax) : clampRate(v);
        else if (v == 0)
            v = 1;
        r.set<uint32_t>(o, v);
        return v;
    };
    switch (t.completion) {
    case Completion::Mode: {
        bool dac = r.u16(off::Selector) != 0;
        double base = clockOf(t, r, dac);
        // The prescaler applies to the ADC side only. With a clock of 1000000, a prescaler of 2
        // and a divider of 5, the ADC runs at 100000, while the base field still gets the
        // undivided clock.
        double eff = dac ? base : base / t.prescaler;
        // On put the side not in use is cleared, its maximum here and its divider below. On get
        // its fields stay as the driver returned them.
        if (put) {
            r.set<double>(off::MaxFreqADC, dac ? 0.0 : t.maxFreqAdc);
            r.set<double>(off::MaxFreqDAC, dac ? t.maxFreqDac : 0.0);
        }
        if (dac) {
            if (put) {
                r.set<uint32_t>(off::Rate, 0);
                r.set<double>(off::ExtFreqDAC, base);
            }
            uint32_t rate = raise(off::RateDAC);
            r.set<double>(off::FreqDAC, eff / rate);
            r.set<double>(off::MaxFreqDAC, t.maxFreqDac);
        } else {
            if (put) {
                r.set<uint32_t>(off::RateDAC, 0);
                r.set<double>(off::BaseFreqADC, base);
            }
            uint32_t rate = raise(off::Rate);
            r.set<double>(off::FreqADC, eff / rate);
            r.set<double>(off::MaxFreqADC, t.maxFreqAdc);
        }
        // Leaving the switch normally would write both maxima and undo the zero given to the
        // unused side.
        return;
    }
    case Completion::Hertz: {
        uint32_t rate = raise(off::Rate);
        // On put the ADC rate serves both sides and the caller's RateDAC is overwritten; on get
        // each side keeps its own.
        uint32_t rateDac = put ? rate : raise(off::RateDAC);
        r.set<uint32_t>(off::RateDAC, rateDac);
        r.set<double>(off::FreqADC, double(rate));
        r.set<double>(off::FreqDAC, double(rateDac));
        if (put) {
            r.set<double>(off::BaseFreqADC, 0.0);
            r.set<double>(off::ExtFreqDAC, 0.0);
        }
        break;
    }
    case Completion::Clock: {
        // The ADC clock, or the external one replacing it, is the base for both sides; the row's
        // dacClock plays no part here.
        double base = clockOf(t, r, false);
        uint32_t rate = raise(off::Rate);
        uint32_t rateDac = put ? rate : raise(off::RateDAC);
        r.set<uint32_t>(off::RateDAC, rateDac);
        r.set<uint16_t>(off::Selector, 0);
        r.set<double>(off::FreqADC, base / rate);
        r.set<double>(off::FreqDAC, base / rateDac);
        if (put) {
            r.set<double>(off::BaseFreqADC, base);
            r.set<double>(off::ExtFreqDAC, base);
        }
        break;
    }
    case Completion::Fixed: {
        // Each side keeps its own divider and its own clock, on put as well. The external clock is
        // not looked at, even if the record enables it.
        uint32_t rate = raise(off::Rate), rateDac = raise(off::RateDAC);
        r.set<double>(off::FreqADC, t.adcClock / rate);
        r.set<double>(off::FreqDAC, t.dacClock / rateDac);
        if (put) {
            r.set<double>(off::BaseFreqADC, t.adcClock);
            r.set<double>(off::ExtFreqDAC, t.dacClock);
        }
        break;
    }
    case Completion::PerChannel: {
        // On put the count is taken afresh from the channel mask, so a stale NumberInput does no
        // harm: mask 0x15 gives 3. On get the driver's count is used as it stands. Only the ADC
        // values are divided by it.
        uint32_t n = r.u16(off::NumberInput);
        if (put) {
            n = uint32_t(std::popcount(r.u32(off::Channel)));
            r.set<uint16_t>(off::NumberInput, uint16_t(n));
        }
        uint32_t rate = raise(off::Rate);
        uint32_t rateDac = put ? rate : raise(off::RateDAC);
        r.set<uint32_t>(off::RateDAC, rateDac);
        r.set<double>(off::FreqADC, perChannel(t.adcClock / rate, n));
        r.set<double>(off::FreqDAC, t.dacClock / rateDac);
        r.set<double>(off::MaxFreqADC, perChannel(t.maxFreqAdc, n));
        r.set<double>(off::MaxFreqDAC, t.maxFreqDac);
        if (put) {
            r.set<double>(off::BaseFreqADC, t.adcClock);
            r.set<double>(off::ExtFreqDAC, t.dacClock);
        }
        // The shared lines after the switch would replace the per-channel ADC maximum with the
        // undivided one.
        return;
    }
    }
    r.set<double>(off::MaxFreqADC, t.maxFreqAdc);
    r.set<double>(off::MaxFreqDAC, t.maxFreqDac);
}

} // namespace

// The output is zeroed before the checks, so a failed call leaves 0.0 rather than an old value.
// The resolution is taken from the record as the driver returned it; the type's generation only
// decides which request fetches it.
int32_t getDigitalResolution(const BoardType& t, int32_t index, double* out, bool dac) {
    if (out) *out = 0.0;
    if (!indexOk(t, index)) return kBadIndex;
    if (!out) return kBadIndex;
    Local l;
    prepare(t, index, l);
    uint32_t code = t.generation == Generation::Older ? kRead : uint32_t(req::kGetData);
    if (!driverRequest(handleOf(t, index), code, l.bytes, kRecordSize)) return kFailed;
    *out = l.rec().f64(dac ? off::DigitalResolutionDAC : off::DigitalResolutionADC);
    return 0;
}

// The rate is a frequency or a divider, depending on the row. The limits are tested before any
// request, and the divisions below rely on rateMin being above 0.
int32_t olderSetRate(const BoardType& t, int32_t index, uint32_t rate, bool dac) {
    if (!indexOk(t, index)) return kBadIndex;
    if (rate < t.rateMin || rate > t.rateMax) return kHeld;
    Local l;
    Rec r = l.rec();
    const std::size_t rateField = dac ? off::RateDAC : off::Rate;
    const std::size_t baseField = dac ? off::ExtFreqDAC : off::BaseFreqADC;
    const std::size_t freqField = dac ? off::FreqDAC : off::FreqADC;
    const std::size_t maxField = dac ? off::MaxFreqDAC : off::MaxFreqADC;
    if (t.rateArgument == RateArgument::Hertz) { // a scratch request: the rate is the frequency
        prepare(t, index, l, dac ? 1 : 0);
        r.set<uint32_t>(rateField, rate);
        r.set<double>(freqField, double(rate));
        r.set<double>(baseField, 0.0);
        r.set<double>(maxField, dac ? t.maxFreqDac : t.maxFreqAdc);
        return send(t, index, kSetRates, l.bytes);
    }
    // The request carries a whole record, so the current one is read first and only the rate
    // fields are replaced.
    if (readCurrent(t, index, l) != 0) return kRecordRead;
    if (wrongMode(t, r, dac)) return kOtherHalf;
    if (t.completion == Completion::PerChannel) { // one divider for both sides
        // Here the dac argument affects nothing but the Selector; dividers, clocks and frequencies
        // are written for both sides.
        uint32_t n = r.u16(off::NumberInput);
        r.set<uint32_t>(off::Rate, rate);
        r.set<uint32_t>(off::RateDAC, rate);
        r.set<double>(off::BaseFreqADC, t.adcClock);
        r.set<double>(off::ExtFreqDAC, t.dacClock);
        r.set<double>(off::FreqDAC, t.dacClock / rate);
        r.set<double>(off::FreqADC, perChannel(t.adcClock / rate, n));
        r.set<double>(off::MaxFreqADC, perChannel(t.maxFreqAdc, n));
        r.set<double>(off::MaxFreqDAC, t.maxFreqDac);
    } else {
        double base = clockOf(t, r, dac);
        double eff = dac ? base : base / t.prescaler;
        r.set<uint32_t>(rateField, rate);
        r.set<double>(baseField, base);
        r.set<double>(freqField, eff / rate);
        r.set<double>(maxField, dac ? t.maxFreqDac : t.maxFreqAdc);
    }
    // Written again after the read, whose reply may hold other values, and after wrongMode has
    // used the old Selector.
    r.set<uint16_t>(off::Selector, dac ? 1 : 0);
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    return send(t, index, kSetRates, l.bytes);
}

// Turns a frequency into a divider by truncation, so the rate obtained is usually at or above the
// request: an effective clock of 1000000 and a request of 300000 give divider 3 and 333333.3. A
// request above the clock gets divider 1, the clock itself. The value handed back is computed
// here, not read from the board.
int32_t setFreq(const BoardType& t, int32_t index, double request, double* out, bool dac) {
    if (out) *out = 0.0;
    if (!indexOk(t, index)) return kBadIndex;
    // Written as a negation so that NaN is refused along with zero and negative requests.
    if (!(request > 0)) return kHeld;
    Local l;
    if (readCurrent(t, index, l) != 0) return kRecordRead;
    Rec r = l.rec();
    if (wrongMode(t, r, dac)) return kOtherHalf;
    double base = clockOf(t, r, dac);
    double eff = dac ? base : base / t.prescaler;
    double q = std::trunc(eff / request);
    // The bounds are tested on the double, before the cast, because converting a value too large
    // for uint32_t is undefined.
    uint32_t divider = q < 1 ? 1u : q > 65535 ? 65535u : uint32_t(q);
    int32_t s = setRate(t, index, divider, dac);
    // The row's rateMark is merged into the error, so the result is not always one of setRate's
    // plain codes. The output stays 0.0.
    if (s != 0) return s | int32_t(t.rateMark);
    if (out) *out = eff / divider;
    return 0;
}

// Sends a fresh record holding only the size and the side, with no read beforehand.
int32_t setInterrupt(const BoardType& t, int32_t index, int32_t size, bool dac) {
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    prepare(t, index, l, dac ? 1 : 0);
    l.rec().set<uint32_t>(dac ? off::InterruptDAC : off::InterruptADC, uint32_t(size));
    return send(t, index, kSetInterrupt, l.bytes);
}

// DAC masks, and ADC masks on types with a limit, go out in a fresh record after a numeric
// comparison with the row's maximum. Types with anyMask take every ADC mask, including 0, which
// leaves their rate undivided.
int32_t olderSetChannel(const BoardType& t, int32_t index, uint32_t mask, bool dac) {
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    Rec r = l.rec();
    if (dac) {
        if (mask > t.dacMaskMax) return kHeld;
        prepare(t, index, l, 1);
        r.set<uint32_t>(off::ChannelDAC, mask);
        return send(t, index, kSetChannel, l.bytes);
    }
    if (!t.anyMask) {
        if (mask > t.maskMax) return kHeld;
        prepare(t, index, l, 0);
        r.set<uint32_t>(off::Channel, mask);
        return send(t, index, kSetChannel, l.bytes);
    }
    // The channel count divides the ADC rate: the whole record goes with the mask.
    if (readCurrent(t, index, l) != 0) return kRecordRead;
    uint32_t n = uint32_t(std::popcount(mask));
    r.set<uint16_t>(off::NumberInput, uint16_t(n));
    r.set<double>(off::MaxFreqADC, perChannel(t.maxFreqAdc, n));
    // The divider comes from the driver's record and may be 0, so it is brought into range before
    // it divides the clock.
    uint32_t rate = clampRate(r.u32(off::Rate));
    r.set<uint32_t>(off::Rate, rate);
    r.set<double>(off::FreqADC, perChannel(t.adcClock / rate, n));
    r.set<uint32_t>(off::Channel, mask);
    r.set<uint16_t>(off::Selector, 0);
    return send(t, index, kSetChannel, l.bytes);
}

// Reads one bit of the current channel mask: with mask 5, channel 2 gives 1 and channel 1 gives 0.
// inputMax is inclusive and must not exceed 31, or the shift would be undefined.
int32_t olderGetInput(const BoardType& t, int32_t index, int32_t channel, int32_t* out) {
    if (out) *out = 0;
    if (!indexOk(t, index)) return kBadIndex;
    if (!out) return kBadIndex;
    if (channel < 0 || channel > t.inputMax) return kHeld;
    Local l;
    if (readCurrent(t, index, l) != 0) return kRecordRead;
    if (wrongMode(t, l.rec(), false)) return kOtherHalf;
    *out = (l.rec().u32(off::Channel) >> channel) & 1u;
    return 0;
}

// The code is snapped to the table instead of being refused. A negative one becomes a very large
// unsigned number and so ends on the table's highest code.
int32_t olderSetAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code) {
    if (!indexOk(t, index)) return kBadIndex;
    if (channel < 0 || channel > t.amplifyMax) return kHeld;
    const Table& g = snap(t.gains, t.gainsDescending, uint32_t(code));
    Local l;
    prepare(t, index, l);
    Rec r = l.rec();
    r.set<uint32_t>(off::RequestArg, uint32_t(channel));
    // With a common gain all 32 slots get the same row, while RequestArg still names the caller's
    // channel.
    int from = t.commonGain ? 0 : channel, to = t.commonGain ? 31 : channel;
    for (int c = from; c <= to; ++c) {
        r.set<uint16_t>(off::KodAmplify, g.code, c);
        r.set<double>(off::Amplify, g.factor, c);
    }
    return send(t, index, kSetGain, l.bytes);
}

int32_t setPreAmplify(const BoardType& t, int32_t index, int32_t channel, int32_t code) {
    if (!indexOk(t, index)) return kBadIndex;
    // preampChannels is a count, unlike the inclusive amplifyMax and attenMax, so a type without
    // preamplifiers refuses every channel.
    if (channel < 0 || channel >= t.preampChannels) return kHeld;
    const Table& p = snap(t.preamps, true, uint32_t(code));
    Local l;
    prepare(t, index, l);
    Rec r = l.rec();
    r.set<uint32_t>(off::RequestArg, uint32_t(channel));
    r.set<uint16_t>(off::PRUS, p.code, channel);
    r.set<double>(off::PreAmplify, p.factor, channel);
    return send(t, index, kSetPreamp, l.bytes);
}

// Works on the current record, both to check that a Mode type is on its DAC side and to compare
// with the code already set.
int32_t olderSetAtten(const BoardType& t, int32_t index, int32_t channel, int32_t code) {
    if (!indexOk(t, index)) return kBadIndex;
    if (channel < 0 || channel > t.attenMax) return kHeld;
    Local l;
    if (readCurrent(t, index, l) != 0) return kRecordRead;
    Rec r = l.rec();
    if (wrongMode(t, r, true)) return kOtherHalf;
    Attenuation a = attenuation(code);
    r.set<double>(off::AttenFactor, a.factor, channel);
    // The comparison uses the converted code, whose low four bits are zero: 0x1234 becomes 0x1230,
    // so requests differing only in those bits count as the same setting. It must precede the
    // write to the field it reads.
    if (a.code == r.u16(off::Atten, channel)) return 0; // written only when it changes
    r.set<uint16_t>(off::Atten, a.code, channel);
    r.set<uint32_t>(off::RequestArg, uint32_t(channel));
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    return send(t, index, kSetAtten, l.bytes);
}

// Works directly in the caller's record, which must be kRecordSize bytes long; its Selector goes
// to the driver as the caller left it.
int32_t olderGetInfo(const BoardType& t, int32_t index, void* record) {
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    Rec r(record);
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    if (!driverRequest(handleOf(t, index), kGetInfo, record, kRecordSize)) return kFailed;
    int32_t error = int32_t(r.u32(off::ErrorCode));
    // Types with getInfoGoesOn still get their rates and settings completed after a driver error,
    // and the error is returned all the same.
    if (error != 0 && !t.getInfoGoesOn) return error;
    completeRates(t, r, false);
    completeSettings(t, r, false);
    return error;
}

// The caller's record is corrected in place before sending, so afterwards it shows the snapped
// gains and clamped rates, not the ones first asked for.
int32_t olderPutInfo(const BoardType& t, int32_t index, void* record) {
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    Rec r(record);
    completeRates(t, r, true);
    completeSettings(t, r, true);
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    return send(t, index, kPutInfo, record);
}

int32_t olderGetData(const BoardType& t, int32_t index, void* record) {
    if (!indexOk(t, index)) return kBadIndex;
    if (!record) return kBadIndex;
    Rec r(record);
    r.set<uint16_t>(off::SubDevice, t.halves ? uint16_t(index & 1) : 0);
    if (!driverRequest(handleOf(t, index), kRead, record, kRecordSize)) return kFailed;
    // Every driver error becomes kFailed; the exact code remains in the caller's record.
    return r.u32(off::ErrorCode) != 0 ? kFailed : 0;
}

// Moves words through the slot's low block in pieces of at most kTransferWords. Ten words more
// than that take two requests, the second with 10 words at address plus kTransferWords. A failure
// returns at once, and pieces already moved stay moved.
int32_t dspMemory(const BoardType& t, int32_t index, void* words, int32_t count, int32_t address, bool load) {
    if (!indexOk(t, index)) return kBadIndex;
    if (count < 0 || (count > 0 && !words)) return kBadIndex;
    std::lock_guard lock(transferMutex());
    uint32_t* block = transferBlock(t, index);
    if (!block) return kFailed;
    auto* caller = static_cast<uint32_t*>(words);
    std::size_t done = 0, total = std::size_t(count);
    // The body runs at least once, so a count of 0 still sends one request with no words.
    do {
        std::size_t n = std::min(total - done, kTransferWords);
        if (load && n) std::memcpy(block, caller + done, n * 4);
        Local l;
        prepare(t, index, l);
        Rec r = l.rec();
        // The field has 32 bits for the address, which is why the data passes through a block from
        // allocLow and not the caller's own memory.
        r.set<uint32_t>(off::DspBuffer, os::lowAddress(block));
        r.set<uint32_t>(off::DspCount, uint32_t(n));
        r.set<uint32_t>(off::DspAddress, uint32_t(address) + uint32_t(done));
        int32_t s = send(t, index, load ? kWriteDsp : kReadDsp, l.bytes);
        if (s != 0) return s;
        // Copied out only after success, so a failing piece leaves its part of the caller's buffer
        // untouched.
        if (!load && n) std::memcpy(caller + done, block, n * 4);
        done += n;
    } while (done < total);
    return 0;
}

int32_t stopDsp(const BoardType& t, int32_t index) {
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    prepare(t, index, l);
    return send(t, index, kHaltDsp, l.bytes);
}

// The order matters: setFreq reads the record back and refuses a Mode type whose Selector is still
// nonzero, so the kToAdc request goes first. Its own error is returned bare, while later ones
// carry kStep1 or kStep3, the latter on top of any rateMark. Completed steps are not undone.
int32_t setTypeAdc(const BoardType& t, int32_t index) {
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    prepare(t, index, l);
    int32_t s = send(t, index, kToAdc, l.bytes);
    if (s != 0) return s;
    s = setInterrupt(t, index, t.typeInterrupt, false);
    if (s != 0) return s | kStep1;
    double obtained = 0;
    s = setFreq(t, index, t.typeRate, &obtained, false);
    if (s != 0) return s | kStep3;
    return 0;
}

int32_t getBoardRevision(const BoardType& t, int32_t index, int32_t* out) {
    if (out) *out = 0;
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    prepare(t, index, l);
    int32_t s = send(t, index, kRevision, l.bytes);
    if (s != 0) return s;
    // The answer comes back in RequestArg, the field other requests use to send a channel number.
    if (out) *out = int32_t(l.rec().u32(off::RequestArg));
    return 0;
}

int32_t getExtFreq(const BoardType& t, int32_t index, double* out) {
    if (out) *out = 0.0;
    if (!indexOk(t, index)) return kBadIndex;
    Local l;
    prepare(t, index, l);
    if (!driverRequest(handleOf(t, index), kRead, l.bytes, kRecordSize)) return kFailed;
    Rec r = l.rec();
    // Unlike clockOf, this looks only at the record's enable flag: an enabled external clock of 0
    // is reported as 0, and the row's externalClock and extZeroFallsBack are not consulted.
    if (out) *out = r.get<int16_t>(off::EnaExtFreq) != 0 ? r.f64(off::ExtOporFreq) : t.adcClock;
    return 0;
}

} // namespace varnik::quorin::direct
