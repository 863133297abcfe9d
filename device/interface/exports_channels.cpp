// Channels and inputs, sample format and resolution, the ADC mode, the
// external clock, start and cycle sampling, DAC attenuation, gains and
// preamplifiers, and input conditioning (ICP supply, charge inputs,
// differential pairs, input modes). Each export finds its type's row of
// channels.h and the type's row of the frame, reads the device's record on
// the path the row names and calls the back-end operations of that row.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>

#include "channels.h"
#include "dispatch.h"
#include "guest.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {
namespace {

using namespace chans;
using Rec = _ADC_INFO_EXT;

// Pairs the frame's row of a type with its channel row. target() hands one out only when both
// exist, so code holding a Target follows `t` and `row` without a null test.
struct Target {
    const TypeTraits* t = nullptr;
    const ChannelRow* row = nullptr;
    bool guest() const { return t->served == Served::Guest; }
};
// A type known to the frame but without a channel row is treated like an unknown code: the
// operations below answer 0xFF00 and leave the caller's output as it was.
std::optional<Target> target(int32_t type) {
    Target x{traitsOf(type), channelRowOf(type)};
    if (!x.t || !x.row) return std::nullopt;
    return x;
}
// Turns an index within a type into a slot of its back-end. Type 4106 has the slot base 137, so
// its index 2 is slot 139.
int32_t slotOf(const TypeTraits& t, int32_t index) {
    return t.slotBase + index;
}
// A count of 8 accepts 0 to 7, and a count of 0 refuses every channel. The operations use it
// before a channel indexes one of the record's per-channel arrays.
bool channelIn(int32_t channel, int32_t count) {
    return channel >= 0 && channel < count;
}
// Shifting a 32-bit value by 32 or more is undefined in C++, so the number is reduced first:
// channel 33 gives 2, the same mask as channel 1.
uint32_t bit(int32_t channel) {
    return bitMask(channel); // n & 31: what the shift did on the original platform
}
// On the two-device boards a record with TypeADC 0 serves the ADC calls and one with another value
// the DAC calls. Ask only after a successful read, because a zeroed record looks like an ADC half.
// Types without halves pass.
bool wrongHalf(const TypeTraits& t, const Rec* r, bool dac) {
    return t.halves && (dac ? r->TypeADC == 0 : r->TypeADC != 0);
}

// Reads the record on the type's path: the older boards' request 0x22206C
// (with the half), request 0x222004 of the newer boards and type 12, else the
// family's read. A failed request gives `requestFailure`, a failed family read
// its status plus `familyAdd`.
int32_t readRecord(const TypeTraits& t, int32_t index, RequestRecord& rr, int32_t requestFailure,
                   int32_t familyAdd) {
    rr = RequestRecord(t, index);
    // The guest gets the bare index and its status goes back unchanged; neither of the two failure
    // arguments applies to it.
    if (t.served == Served::Guest) return t.ops->getData(index, rr.bytes);
    if (t.served == Served::Board || t.has(kBoardRead)) {
        // The index must be checked before boardHandle, which looks up the slot that belongs to
        // it.
        if (!indexOk(t, index)) return kBadIndex;
        // Both branches reduce the driver's answer to done or failed, so the caller chooses the
        // status. The same failed request can then be 0x800 in one export and 0x1800 in another.
        bool ok = t.older ? driverRequest(boardHandle(t, index), req::kOldGetData, rr.bytes, 1176)
                          : boardRead(t, index, rr) == 0;
        return ok ? 0 : requestFailure;
    }
    // Without this check a bad index could reach a valid slot of another type: with the slot base
    // 137, index -1 would become slot 136, which lies in the range of type 10.
    if (t.has(kFrontIndex) && !indexOk(t, index)) return kBadIndex;
    int32_t r = t.family->getData(slotOf(t, index), rr.bytes);
    // With a familyAdd of 0x1000 a family status of 0x800 becomes 0x1800, the number the board
    // path gives for a failed record read. Success stays 0 and must not get the addition.
    return r == 0 ? 0 : r + familyAdd;
}

// The driver's lock of a newer board, released on every path, also after a refusal.
class BoardLock {
public:
    // A constructor has no status to return, so the driver's answer is kept and the user must ask
    // taken() before reading or writing. The lock lasts for the scope of the object, which
    // therefore has to enclose the write as well.
    explicit BoardLock(os::driver::Device* h) : h_(h), taken_(driverRequest(h, req::kLock, nullptr, 0)) {}
    ~BoardLock() { driverRequest(h_, req::kUnlock, nullptr, 0); }
    bool taken() const { return taken_; }

private:
    os::driver::Device* h_;
    bool taken_;
};

// Under the family's command lock: read (type 12 by request: 0x1800; the
// others: status + 0x1000), let `change` edit the record and say whether to
// write (or give a status of its own, >= 0), then write with the family's
// operation (failure + writeFlag). The index is checked by the caller.
inline constexpr int32_t kWrite = -1, kKeep = -2;
// `change` steers the rest by its result: kWrite goes on to the write, kKeep ends with success and
// no write, and a value of 0 or more is returned as it stands. The two markers are negative so
// that they cannot meet a status.
template <typename Change>
int32_t changeRecord(const TypeTraits& t, int32_t index, int32_t writeFlag, Change change) {
    const int32_t slot = slotOf(t, index);
    // Taken before the read and held until the function returns. With a shorter hold, another
    // holder of this lock could write between the read and the write, and the older record would
    // then overwrite its change.
    FamilyLock lock(*t.family, slot);
    RequestRecord rr(t, index);
    // The request path yields the complete code 0x1800, while a family status still needs kStep1.
    // Adding the step to both would turn 0x1800 into 0x2800.
    int32_t r = t.has(kBoardRead) ? (boardRead(t, index, rr) == 0 ? 0 : kRecordRead)
                                  : t.family->getData(slot, rr.bytes);
    if (r != 0) return t.has(kBoardRead) ? r : r + kStep1;
    // The record is a local copy, so edits made before a kKeep or a refusal are dropped and never
    // reach the device.
    int32_t own = change(rr.rec());
    if (own == kKeep) return 0;
    if (own >= 0) return own;
    // The whole record is written back, not only the edited field, which is why it has to come
    // from the read above. writeFlag lets the caller tell a failed write from a failed read.
    r = t.ops->applyInfo(slot, rr.bytes);
    return r == 0 ? 0 : r + writeFlag;
}
// The same for a newer board under its driver's lock: 0x300 refused, 0x1800 for a failed read.
template <typename Change>
int32_t changeBoardRecord(const TypeTraits& t, int32_t index, int32_t writeFlag, Change change) {
    // Declared before the record and the write, so the unlock request is sent after the write has
    // returned.
    BoardLock lock(boardHandle(t, index));
    // Nothing is read or written without the lock; a refusal ends here with the device's record
    // unchanged.
    if (!lock.taken()) return kLockRefused;
    RequestRecord rr(t, index);
    if (boardRead(t, index, rr) != 0) return kRecordRead;
    int32_t own = change(rr.rec());
    if (own == kKeep) return 0;
    if (own >= 0) return own;
    // The bare index is used because these boards have their own slot tables, one slot per index,
    // and no slot base to add.
    int32_t r = t.ops->applyInfo(index, rr.bytes);
    return r == 0 ? 0 : r + writeFlag;
}

// Driver requests of the older boards that only these exports send.
constexpr uint32_t kExtFreqRequest = 0x222030, kExtStartRequest = 0x222034, kCycleRequest = 0x222038,
                   kExtCycleRequest = 0x22207C;
// The per-channel ICP requests of type 1: the option, one channel's state, one channel's switch.
constexpr uint32_t kIcpFindRequest = 0x222084, kIcpGetRequest = 0x222088, kIcpSetRequest = 0x22208C;

// The result can be null when the guest could not be made; the operations below test it and answer
// kNoGuest before using it.
kds::Guest* guestOf() {
    return kds::KdsEnsureGuest();
}
constexpr int32_t kNoGuest = 1; // the guest could not be made

// ---- channels ----

int32_t switchChannel(int32_t type, int32_t index, int32_t channel, int32_t enable, bool dac) {
    // Switches one channel by reading the mask, changing one bit and passing the whole mask to the
    // back-end. The ADC and DAC sides differ in the row's count, the setter and the mask field;
    // the order of the checks is the same for both.
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    // The guest's own entry takes the channel directly, so neither the row's channel count nor the
    // mask steps below apply to it.
    if (x->guest()) {
        auto op = dac ? t.ops->setOutputDAC : t.ops->setInputADC;
        return op ? op(index, channel, enable) : kNotSupported;
    }
    const int32_t count = dac ? row.dacChannels : row.adcChannels;
    auto setter = dac ? t.ops->setChannelDAC : t.ops->setChannelADC;
    if (count == 0 || !setter) return kNotSupported;
    if (!indexOk(t, index)) return kBadIndex;
    // The channel is judged once but reported at one of two places. With channelBeforeRead a bad
    // channel gives 0x200 without touching the device; otherwise a failed read or a wrong half is
    // reported first. Callers see this difference on a device that does not answer.
    const bool badChannel = !channelIn(channel, count);
    if (row.channelBeforeRead && badChannel) return kHeld;
    // Read, change and write under one hold of the command lock, so that two
    // callers switching different channels both keep their change.
    std::optional<FamilyLock> lock;
    // The optional keeps the lock until the function returns, so the setter below runs under it
    // too. A row may set lockedSwitch only for a type with a back-end, because t.family is
    // followed here.
    if (row.lockedSwitch) lock.emplace(*t.family, slotOf(t, index));
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    if (wrongHalf(t, rr.rec(), dac)) return kOtherHalf;
    if (badChannel) return kHeld;
    uint32_t mask = dac ? rr.rec()->ChannelDAC : rr.rec()->Channel;
    // Any nonzero `enable` switches on. With mask 0101 in binary, channel 1 on gives 0111 and
    // channel 0 off gives 0100; the other channels keep their state.
    mask = enable ? (mask | bit(channel)) : (mask & ~bit(channel));
    r = setter(slotOf(t, index), mask);
    // The step added here separates a refused write from the read's failures, which were returned
    // above.
    return r == 0 ? 0 : r + kStep2;
}

// Reads whether one DAC channel is in use and gives 1 or 0, not the mask bit itself. Outside the
// guest path the output is zeroed before the first check that can fail, so a failure leaves 0, and
// a null pointer still returns the status.
int32_t getOutput(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    if (x->guest()) return t.ops->getOutputDAC ? t.ops->getOutputDAC(index, channel, on) : kNotSupported;
    if (x->row->dacChannels == 0) return kNotSupported;
    if (on) *on = 0;
    if (!indexOk(t, index)) return kBadIndex;
    if (!channelIn(channel, x->row->dacChannels)) return kHeld;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    if (wrongHalf(t, rr.rec(), true)) return kOtherHalf;
    if (on) *on = (rr.rec()->ChannelDAC & bit(channel)) ? 1 : 0;
    return 0;
}

// Inputs and Outputs are the channels in use at the moment; AdcChannels and DacChannels are how
// many the device has.
enum class Count { Inputs, Outputs, AdcChannels, DacChannels };

// Channel counts and sample formats of the guest come from its model profile, not from a device
// record, so no RequestRecord is involved.
int32_t guestProfile(int32_t index, kds::model::profile& spec) {
    kds::Guest* g = guestOf();
    if (!g) return kNoGuest;
    return g->LoadProfile(uint32_t(index), &spec);
}

// Serves the four counting exports: one read, then the field that belongs to `what`. A null `out`
// is accepted and still gives the status of the read.
int32_t count(int32_t type, int32_t index, int32_t* out, Count what) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const bool dac = what == Count::Outputs || what == Count::DacChannels;
    if (x->guest()) {
        if (out) *out = 0;
        kds::model::profile spec;
        int32_t r = guestProfile(index, spec);
        if (r == 0 && out) *out = int32_t(dac ? spec.dacChannels : spec.adcChannels);
        return r;
    }
    if (dac && x->row->dacChannels == 0) return kNotSupported;
    if (out) *out = 0;
    // Only the two in-use counts have a failure code of their own in the row. On types 0 to 3, for
    // instance, a failed read gives 0x1800 for the outputs in use but 0x800 for the number of DAC
    // channels.
    const int32_t failure = what == Count::Inputs    ? x->row->numberAdcFailure
                            : what == Count::Outputs ? x->row->numberDacFailure
                                                     : kFailed;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, failure, 0);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    // The number of channels a device has is given from either half of a two-device board; the
    // number in use is refused unless the half matches the asked side.
    const bool inUse = what == Count::Inputs || what == Count::Outputs;
    if (inUse && wrongHalf(t, rec, dac)) return kOtherHalf;
    if (out)
        *out = what == Count::Inputs    ? rec->NumberInput
               : what == Count::Outputs ? rec->NumberOutDAC
               : dac                    ? rec->QuantityChannelDAC
                                        : rec->QuantityChannelADC;
    return 0;
}

int32_t virtualCount(int32_t type, int32_t index, int32_t* out) {
    auto x = target(type);
    if (!x) return kNotSupported;
    // A type without virtual channels still runs the ADC count, but only for its checks and
    // status. The counted value is thrown away and the answer is 0, so a bad index or a failed
    // read is reported as on a type that has them.
    if (!x->row->virtualChannels) {
        int32_t ignored = 0;
        int32_t r = count(type, index, &ignored, Count::AdcChannels);
        if (out) *out = 0;
        return r;
    }
    if (out) *out = 0;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, 0);
    if (r == 0 && out) *out = rr.rec()->QuantityChannelVirtual;
    return r;
}

// ---- format and resolution ----

enum class Format { Bits, Words };

// Gives either the bits of a sample or the words it takes, for one side. Both come from the same
// read, so `what` and `dac` only select the field.
int32_t format(int32_t type, int32_t index, int32_t* out, Format what, bool dac) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    if (x->guest()) {
        if (out) *out = 0;
        kds::model::profile spec;
        int32_t r = guestProfile(index, spec);
        const bool wide = dac ? spec.dac32() : spec.adc32();
        // The guest knows two formats here: a wide side reports 32 bits and 2 words, the other 16
        // bits and 1 word.
        if (r == 0 && out) *out = what == Format::Bits ? (wide ? 32 : 16) : (wide ? 2 : 1);
        return r;
    }
    if (dac && x->row->dacChannels == 0) return kNotSupported;
    if (out) *out = 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kFailed, 0);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    if (out)
        *out = what == Format::Bits ? (dac ? rec->BitsDAC : rec->BitsADC)
                                    : (dac ? rec->WordsDAC : rec->WordsADC);
    return 0;
}

// The device-wide resolution of one side. Boards answer through their own entry, which receives
// the caller's pointer as it is; the remaining types read the record, with the output zeroed
// first.
int32_t resolution(int32_t type, int32_t index, double* out, bool dac) {
    auto x = target(type);
    if (!x || x->guest()) return kNotSupported;
    const TypeTraits& t = *x->t;
    if (dac && x->row->dacChannels == 0) return kNotSupported;
    if (t.served == Served::Board) {
        auto op = dac ? t.ops->getDigitalResolutionDAC : t.ops->getDigitalResolutionADC;
        return op ? op(index, out) : kNotSupported;
    }
    if (out) *out = 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kFailed, 0);
    if (r == 0 && out) *out = dac ? rr.rec()->DigitalResolDAC : rr.rec()->DigitalResolADC;
    return r;
}

// Resolution of a single channel where the row has a channel range for it, and otherwise the
// device-wide value. The output is a double, but the per-channel values of the record are floats.
int32_t channelResolution(int32_t type, int32_t index, int32_t channel, double* out, bool dac) {
    auto x = target(type);
    if (!x || x->guest()) return kNotSupported;
    const TypeTraits& t = *x->t;
    const int32_t channels = dac ? x->row->resolChannelsDac : x->row->resolChannelsAdc;
    // This comes before the index and channel checks, so on such a type the channel number has no
    // effect at all: channel 0 and channel 99 give the same answer.
    if (channels == 0 || (dac && x->row->dacChannels == 0)) return resolution(type, index, out, dac);
    if (out) *out = 0;
    if (!indexOk(t, index)) return kBadIndex;
    if (!channelIn(channel, channels)) return kHeld;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kFailed, 0);
    if (r != 0) return r;
    const auto* ext = reinterpret_cast<const _ADC_INFO_EXT*>(rr.bytes);
    float v = dac ? ext->DigitalResolChanDAC[channel] : ext->DigitalResolChanADC[channel];
    // A stored 0 means that the channel has no value of its own, and the device-wide one is
    // reported instead. A result of 0 therefore tells that both are 0.
    if (v == 0) v = float(dac ? ext->DigitalResolDAC : ext->DigitalResolADC);
    if (out) *out = double(v);
    return 0;
}

int32_t getMode(int32_t type, int32_t index, int32_t* out) {
    auto x = target(type);
    if (!x || x->guest()) return kNotSupported;
    if (out) *out = 0;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, 0);
    if (r != 0) return r;
    if (wrongHalf(*x->t, rr.rec(), false)) return kOtherHalf;
    // The upper byte can carry flags beside the mode. A record value of 0x0102 is reported as 2
    // with modeLowByte and as 258 without it.
    if (out) *out = x->row->modeLowByte ? (rr.rec()->ModaADC & 0xFF) : rr.rec()->ModaADC;
    return 0;
}

// Changes the ADC mode under the command lock. The index and the mode are checked first, so a
// refused call neither takes the lock nor reads the device.
int32_t setMode(int32_t type, int32_t index, int32_t mode) {
    auto x = target(type);
    // A maxMode of -1 refuses the type. A row with 0 or more also promises a family back-end,
    // because changeRecord follows t.family.
    if (!x || x->row->maxMode < 0) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    if (mode < 0 || mode > x->row->maxMode) return kHeld;
    // Only the low byte is the mode; the high byte keeps the exclusive-use flags the record carries.
    return changeRecord(*x->t, index, kStep2, [&](Rec* r) {
        // A record value of 0x8101 with mode 2 becomes 0x8102. The mode is not masked here, so a
        // row's maxMode must stay within 255 or it would reach the upper byte.
        r->ModaADC = uint16_t((r->ModaADC & 0xFF00u) | uint16_t(mode));
        return kWrite;
    });
}

// ---- external clock, start and cycle sampling ----

enum class Ext { Freq, Start };

// Switches the external clock or the external start of one side. The row's kind decides between
// one driver request without a read and a full read, change and write under the command lock.
int32_t setExternal(int32_t type, int32_t index, int32_t value, Ext what, bool dac) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    const ExtSwitch kind = what == Ext::Freq ? row.extFreq : row.extStart;
    // A type without separate DAC fields treats the DAC call as the ADC call. The second call
    // passes false for `dac`, so it cannot come back here a second time.
    if (dac && kind != ExtSwitch::Off && kind != ExtSwitch::Record)
        return setExternal(type, index, value, what, false);
    if (kind == ExtSwitch::None) return kNotSupported;
    if (!indexOk(t, index)) return kBadIndex;
    const int16_t v = int16_t(value);
    if (kind == ExtSwitch::Request) {
        // No read is needed: the request takes a record that is zero except for the half and this
        // one value, and its own code says which setting is meant.
        RequestRecord rr(t, index);
        (what == Ext::Freq ? rr.rec()->EnaExtFreq : rr.rec()->EnaExtStart) = v;
        return requestStatus(boardHandle(t, index), what == Ext::Freq ? kExtFreqRequest : kExtStartRequest,
                             rr.bytes, 1176);
    }
    // A device without an external clock or start refuses to switch one on
    // rather than report it done; switching it off writes the zeros.
    if (kind == ExtSwitch::Off && v != 0) return kNotSupported;
    return changeRecord(t, index, kStep2, [&](Rec* r) {
        // Clears the ModifyCode that came with the read, so that the value read back is not sent
        // again with this write.
        if (row.zeroModify) r->ModifyCode = 0;
        if (what == Ext::Start) {
            // The start has no side of its own: both fields get the value whatever `dac` says. The
            // clock is written for one side only, unless the row has sharedClock.
            r->EnaExtStart = r->EnaExtStartDAC = v;
        } else if (row.sharedClock) {
            r->EnaExtFreq = r->EnaExtFreqDAC = v;
        } else {
            (dac ? r->EnaExtFreqDAC : r->EnaExtFreq) = v;
        }
        return kWrite;
    });
}

// Reads the ADC side's switch as the sixteen-bit value of the record. It does not look at the half
// of a two-device board, and a failed read leaves 0 in the output.
int32_t getExternal(int32_t type, int32_t index, int16_t* out, Ext what) {
    auto x = target(type);
    if (!x || x->guest()) return kNotSupported;
    if (out) *out = 0;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, 0);
    if (r == 0 && out) *out = what == Ext::Freq ? rr.rec()->EnaExtFreq : rr.rec()->EnaExtStart;
    return r;
}

int32_t getExternalWide(int32_t type, int32_t index, int32_t* out, Ext what) {
    int16_t v = 0;
    int32_t r = getExternal(type, index, &v, what);
    // The output stays untouched only for 0xFF00. After another failure it receives 0, because `v`
    // still has its starting value. A stored 0xFFFF arrives as -1, not 65535.
    if (r != kNotSupported && out) *out = v; // sign-extended
    return r;
}

// Reads the DAC side's switch. It uses the same test of the kind as setExternal, so a value set
// through the DAC setter is read from the field that setter wrote.
int32_t getExternalDac(int32_t type, int32_t index, int32_t* out, Ext what) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const ExtSwitch kind = what == Ext::Freq ? x->row->extFreq : x->row->extStart;
    // These types keep one switch for both sides, so the DAC getter gives the ADC side's value.
    if (kind != ExtSwitch::Off && kind != ExtSwitch::Record) return getExternalWide(type, index, out, what);
    if (out) *out = 0;
    RequestRecord rr(*x->t, index);
    // Rows of the kinds Off and Record belong to family types, so the read goes straight to the
    // back-end, and its status is returned without a step added.
    int32_t r = x->t->family->getData(slotOf(*x->t, index), rr.bytes);
    if (r == 0 && out) *out = what == Ext::Freq ? rr.rec()->EnaExtFreqDAC : rr.rec()->EnaExtStartDAC;
    return r;
}

// Switches cycle sampling on one side. Three paths lead to the device, and the row's kind selects
// one after the common checks for the side and the index.
int32_t setCycle(int32_t type, int32_t index, int32_t value, bool dac) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (row.cycle == Cycle::None || (dac && !row.cycleDac)) return kNotSupported;
    if (!indexOk(t, index)) return kBadIndex;
    // One edit serves all three paths, so they cannot drift apart. Its kWrite matters to the two
    // locked paths; the request path ignores the result because it always sends.
    auto store = [&](Rec* r) {
        if (row.zeroModify) r->ModifyCode = 0;
        if (dac)
            r->CycleDAC = uint16_t(value);
        else
            r->CycleADC = int16_t(value);
        return kWrite;
    };
    switch (row.cycle) {
    case Cycle::Request: {
        // The side goes into the record's header as 1 for the DAC and 0 for the ADC, next to the
        // half. The field that `store` fills differs by side as well.
        RequestRecord rr(t, index, dac ? 1 : 0);
        store(rr.rec());
        return requestStatus(boardHandle(t, index), kCycleRequest, rr.bytes, 1176);
    }
    case Cycle::DriverLock:
        return changeBoardRecord(t, index, kStep2, store);
    case Cycle::Record:
        return changeRecord(t, index, kStep2, store);
    case Cycle::None:
        break;
    }
    return kNotSupported;
}

// Reports the clock of one side by the rule in its row. From Fixed to Base the answer depends more
// and more on the device: no access at all, a read that only proves the device answers, a choice
// between record and constant, and the record's own value.
int32_t clock(int32_t type, int32_t index, double* out, bool dac) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ClockRule& c = dac ? x->row->clockDac : x->row->clockAdc;
    if (c.kind == Clock::None) return kNotSupported;
    if (out) *out = 0;
    // The board's own reader receives the index unchecked and the caller's pointer, already
    // zeroed.
    if (c.kind == Clock::BackEnd)
        return t.ops->getExtFreqADC ? t.ops->getExtFreqADC(index, out) : kNotSupported;
    // Only the index is checked, so this clock is also given for a device that is not open.
    if (c.kind == Clock::Fixed) {
        if (!indexOk(t, index)) return kBadIndex;
        if (out) *out = c.hz;
        return 0;
    }
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, x->row->clockReadFailure, 0);
    if (r != 0) return r;
    Rec* rec = rr.rec();
    // The row's constant is the starting value. ReadThenFixed matches neither branch below and
    // reports it once the read has succeeded.
    double hz = c.hz;
    if (c.kind == Clock::Rule) {
        if (wrongHalf(t, rec, dac)) return kOtherHalf;
        // With a constant of 2000000 and the external clock on, an ExtOporFreq of 48000 gives
        // 48000. An ExtOporFreq of 0 gives 2000000, or 0 where the row has zeroKeeps. With the
        // external clock off the constant is reported in each case.
        if (rec->EnaExtFreq != 0 && (c.zeroKeeps || rec->ExtOporFreq != 0)) hz = rec->ExtOporFreq;
    } else if (c.kind == Clock::Base) {
        // Must come before the fields are picked: it recalculates the clocks inside rr.bytes, and
        // `rec` points into the same bytes.
        if (c.recalc && t.ops->recalcFreq) t.ops->recalcFreq(rr.bytes);
        hz = dac ? rec->ExtFreqDAC : rec->BaseFreqADC;
    }
    if (out) *out = hz;
    return 0;
}

// Sends one driver request with the value in an otherwise empty record. The row's flag limits it
// to the older boards, whose driver knows this request.
int32_t extCycle(int32_t type, int32_t index, int32_t value) {
    auto x = target(type);
    if (!x || !x->row->extCycle) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    RequestRecord rr(*x->t, index);
    rr.rec()->ExtCycle = uint32_t(value);
    return requestStatus(boardHandle(*x->t, index), kExtCycleRequest, rr.bytes, 1176);
}

// ---- attenuation ----

uint16_t fraction(double wanted, int32_t low, int32_t high) {
    // Turns a factor into a sixteen-bit fraction: 0.5 gives 32768, and 1.0 gives 65536, which does
    // not fit and is cut to `high`. The clamp has to precede the cast, because converting a double
    // outside the target's range is undefined, so both limits must lie within 0 to 65535.
    double v = std::trunc(wanted * 65536.0);
    if (!(v >= low)) v = low; // NaN too
    if (v > high) v = high;
    return uint16_t(v);
}
// Tells whether the device has the DAC attenuator fitted. Where it is missing, the setters succeed
// without a write and the getters report the factor 1.0.
bool hasAttenuator(const Rec* r) {
    return (r->OptionFlags & 0x4) != 0;
}

// Sets a guest channel's attenuation and works out the obtained factor from the replies. On a
// failure the obtained value is not written here.
int32_t guestSetAtten(int32_t index, int32_t channel, double wanted, double* obtained) {
    kds::Guest* g = guestOf();
    if (!g) return kNoGuest;
    float previous = 0;
    kds::Result res = g->SetAtten(uint32_t(index), uint32_t(channel), float(wanted), &previous);
    const int32_t status = res.code;
    if (status == 0 && obtained) {
        // A success without a reply packet is taken as the wanted factor accepted in full.
        if (res.packets.empty()) {
            *obtained = wanted;
        } else {
            const kds::party::Bytes& p = res.packets.back();
            *obtained = 0;
            // The last reply holds the channel at byte 16 and the factor as a float at byte 20,
            // hence the 24 bytes needed before either is read. A shorter reply, or one for another
            // channel, leaves the obtained factor at 0.
            if (p.size() >= 24 && kds::party::get<uint32_t>(p.data(), 16) == uint32_t(channel))
                *obtained = kds::party::get<float>(p.data(), 20);
        }
    }
    // Logged after the reply is evaluated and for failures too, with the status and the number of
    // reply packets.
    kds::operationLog("KSetAttenDAC")
        .Print(fmt::runtime("set atten[{}] = {} result {}:{}\n"), channel, wanted, status,
               res.packets.size());
    return status;
}

// Sets the attenuation and reports the factor really obtained, which differs from the wanted one
// through rounding, clamping or a missing attenuator. Kinds that check their arguments elsewhere
// leave in the switch or in the twelve-bit branch; the others share the checks after it.
int32_t setAtten(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    switch (row.atten) {
    case Atten::None:
        return kNotSupported;
    case Atten::Guest:
        return guestSetAtten(index, channel, wanted, obtained);
    case Atten::FamilyA:
        if (!indexOk(t, index)) return obtained && (*obtained = 0), kBadIndex;
        // The plain setter is the extended one with a second value of 0, so it also resets a
        // second value set earlier.
        return t.ops->setAttenExDAC(slotOf(t, index), channel, wanted, obtained, 0.0);
    default:
        break;
    }
    if (obtained) *obtained = 0;
    if (row.atten == Atten::Twelve) {
        // Index and channel are left to the back-end here. A wanted 0.5 gives code 2048 and word
        // 0; 1.0 is cut to code 4095, word 0x7FF0, and is reported as 0.999755859375. The obtained
        // factor comes from the code, not from a read.
        const int32_t code = twelveBitCode(wanted);
        int32_t r = t.ops->setAttenDAC(index, channel, twelveBitWord(code));
        if (r != 0) return r;
        if (obtained) *obtained = code / 4096.0;
        return 0;
    }
    if (!indexOk(t, index)) return kBadIndex;
    // The stepped type has a single attenuator, so it takes channel 0 alone, whatever the row's
    // number of DAC channels is.
    if (!channelIn(channel, row.dacChannels) || (row.atten == Atten::Steps && channel != 0)) return kHeld;
    // Without an attenuator each wanted factor is accepted, and the obtained 1.0 tells the caller
    // that nothing was attenuated.
    if (row.atten == Atten::Fixed) return (obtained && (*obtained = 1.0)), 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    if (!hasAttenuator(rr.rec())) return (obtained && (*obtained = 1.0)), 0;
    if (row.atten == Atten::Steps) {
        // Above revision 2 the value is a fraction, otherwise a step number from 0 to 2. A wanted
        // 0.08 misses 0.75, the limit of the first step, but reaches 0.075, the limit of the
        // second, and gives step 1.
        const uint16_t v = rr.rec()->Revision > 2 ? fraction(wanted, 0, 65535) : uint16_t(attenStep(wanted));
        r = t.ops->setAttenDAC(index, 0, v);
        if (r != 0) return r + kStep3; // a failed write is not reported as the device's factor
        // The factor is read back from the back-end, since the meaning of the written value
        // depends on the revision.
        return t.ops->getAttenDAC(index, 0, obtained);
    }
    const uint16_t v = fraction(wanted, row.attenLow, row.attenHigh);
    r = t.ops->setAttenDAC(index, channel, v);
    if (r != 0) return r + kStep3;
    // Reports the factor of the word written: a wanted 0.3 is truncated to 19660 and comes back as
    // 0.29998779296875.
    if (obtained) *obtained = v / 65536.0;
    return 0;
}

// Reads the present attenuation of one channel. The guest and the stepped type answer through
// their own readers; the rest share one record read and differ in how the stored word is decoded.
int32_t getAtten(int32_t type, int32_t index, int32_t channel, double* factor) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    switch (row.atten) {
    case Atten::None:
        return kNotSupported;
    case Atten::Guest: {
        kds::Guest* g = guestOf();
        if (!g) return kNoGuest;
        float v = 0;
        int32_t r = g->GetAtten(uint32_t(index), uint32_t(channel), &v).code;
        if (r == 0 && factor) *factor = v;
        return r;
    }
    case Atten::Steps:
        return t.ops->getAttenDAC(index, channel, factor);
    default:
        break;
    }
    if (factor) *factor = 0;
    if (!indexOk(t, index)) return kBadIndex;
    const bool badChannel = !channelIn(channel, row.dacChannels);
    // The twelve-bit types normally report a bad channel only after the read and the half check,
    // so the flag is kept and tested again below. Every other kind refuses it here, before the
    // device is touched.
    if (badChannel && (row.atten != Atten::Twelve || row.channelBeforeRead)) return kHeld;
    if (row.atten == Atten::Fixed) return (factor && (*factor = 1.0)), 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    if (row.atten == Atten::Twelve) {
        if (wrongHalf(t, rec, true)) return kOtherHalf;
        if (badChannel) return kHeld;
        // The stored word is not a plain fraction: word 0 decodes to 2048 / 4096, or 0.5, so a
        // zeroed word means half scale and not silence.
        if (factor) *factor = twelveBitFactor(rec->Atten[channel]);
        return 0;
    }
    if (factor) *factor = hasAttenuator(rec) ? rec->Atten[channel] / 65536.0 : 1.0;
    return 0;
}

// Reads the two attenuation values of a channel. Types with a single value give it as `factor` and
// leave `second` at 0.
int32_t getAttenEx(int32_t type, int32_t index, int32_t channel, double* factor, double* second) {
    auto x = target(type);
    if (!x) return kNotSupported;
    // Both pointers are required here, unlike in the plain getter, where a null pointer only drops
    // the result.
    if (!factor || !second) return kBadIndex;
    *factor = *second = 0;
    if (x->row->atten != Atten::FamilyA) return getAtten(type, index, channel, factor);
    const TypeTraits& t = *x->t;
    if (!indexOk(t, index)) return kBadIndex;
    if (!channelIn(channel, x->row->dacChannels)) return kHeld;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    // The row gives the range of the type, the record that of this device. A channel the type
    // allows can still be absent, and is refused before its entries are used.
    if (channel >= rec->QuantityChannelDAC) return kHeld;
    const auto* ext = reinterpret_cast<const _ADC_INFO_EXT*>(rr.bytes);
    const bool on = hasAttenuator(rec);
    *factor = on ? rec->Atten[channel] / 65536.0 : 1.0;
    *second = on ? ext->AttenEx[channel] / 65536.0 : 0.0;
    return 0;
}

int32_t setAttenEx(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained,
                   double second) {
    // Only the type with two values takes `second`; for the others it is dropped and the call is
    // the plain setter.
    auto x = target(type);
    if (!x) return kNotSupported;
    if (x->row->atten != Atten::FamilyA) return setAtten(type, index, channel, wanted, obtained);
    if (!indexOk(*x->t, index)) return obtained && (*obtained = 0), kBadIndex;
    return x->t->ops->setAttenExDAC(slotOf(*x->t, index), channel, wanted, obtained, second);
}

// Writes a ready-made code instead of a factor. How the word is understood depends on the type, so
// a word taken from one type does not give the same factor on another.
int32_t rawAtten(int32_t type, int32_t index, int32_t channel, int32_t word) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    switch (row.atten) {
    case Atten::None:
    case Atten::Guest:
        return kNotSupported;
    case Atten::Fixed:
        if (!indexOk(t, index)) return kBadIndex;
        return channelIn(channel, row.dacChannels) ? 0 : kHeld;
    case Atten::FamilyA:
        break;
    default:
        // The back-end gets the index, channel and word unchecked and its status is returned
        // without a step.
        return t.ops->setAttenDAC ? t.ops->setAttenDAC(index, channel, word) : kNotSupported;
    }
    if (!indexOk(t, index)) return kBadIndex;
    if (!channelIn(channel, row.dacChannels)) return kHeld;
    return changeRecord(t, index, kStep2, [&](Rec* r) {
        if (!hasAttenuator(r)) return kKeep;
        auto* ext = reinterpret_cast<_ADC_INFO_EXT*>(r);
        // An unchanged word is not written again. The second value must be 0 as well, because this
        // call promises to reset it.
        if (word == r->Atten[channel] && ext->AttenEx[channel] == 0) return kKeep;
        // The cast keeps the low sixteen bits, and the tests below replace the value where that is
        // not enough: 0x12345 is first stored as 0x2345 and then raised to 0xFFFF. The test for a
        // negative word runs last, so -1 ends as 0.
        r->Atten[channel] = uint16_t(word);
        ext->AttenEx[channel] = 0;
        // Below revision 3 the attenuator stays at full scale.
        if (r->Revision < 3 || word > 0xFFFF) r->Atten[channel] = 0xFFFF;
        if (word < 0) r->Atten[channel] = 0;
        r->ModifyCode = 0xFFFF;
        return kWrite;
    });
}

// ---- gains and preamplifiers ----

// One list position per type row and list, for the whole process.
std::atomic<int32_t>& listPosition(const TypeTraits& t, bool pre) {
    // Static storage starts each position at 0. The gain and the preamplifier walks use separate
    // rows of the array, so stepping through one does not move the other.
    static std::atomic<int32_t> positions[2][kTypeRows];
    return positions[pre ? 1 : 0][typePosition(t)];
}

// How many entries of the gain list this device offers. The full list stays in place, so positions
// and codes mean the same for short and long devices.
int32_t offered(const ChannelRow& row, const Rec* r) {
    const bool three = (row.shorten == Shorten::RevisionAbove1 && r->Revision > 1) ||
                       (row.shorten == Shorten::BitsAbove16 && r->BitsADC > 16);
    return three ? std::min<int32_t>(3, row.gains.size) : row.gains.size;
}
// True where the record holds the factor itself in Amplify, so that no list position has to be
// looked up.
bool wide(const ChannelRow& row, const Rec* r) {
    return row.gainFrom == GainFrom::Amplify || (row.gainFrom == GainFrom::AmplifyWide && r->BitsADC > 16);
}
// The first entry that reaches the wanted factor wins, else the last. With factors 1, 10 and 100
// and scale 1, a wanted 5 gives 10 and a wanted 500 gives 100. A scale above 1 lets an entry serve
// slightly larger wishes. The list must rise and `n` must be at least 1, or the result would be
// -1.
int32_t choose(const GainList& list, int32_t n, double wanted, double scale) {
    for (int32_t i = 0; i < n; ++i)
        if (list.factors[i] * scale >= wanted) return i;
    return n - 1;
}

int32_t guestRecord(int32_t index, RequestRecord& rr) {
    kds::Guest* g = guestOf();
    if (!g) return kNoGuest;
    // The size passed is that of RequestRecord's buffer; the two have to stay equal.
    return g->ReadInfo(uint32_t(index), true, rr.bytes, 2048);
}

int32_t guestGain(int32_t index, int32_t channel, double* factor, const double* wanted, int32_t direction,
                  bool change) {
    // Carries the getter, the setter and the stepper of the guest. Without `change` it only reads;
    // with `wanted` it picks an entry by factor; otherwise it moves by `direction`, where 0 writes
    // the present entry again.
    kds::Guest* g = guestOf();
    if (!g) return kNoGuest;
    kds::model::profile spec;
    int32_t r = g->LoadProfile(uint32_t(index), &spec);
    if (r != 0) return r;
    RequestRecord rr(*traitsOf(20), index);
    r = guestRecord(index, rr);
    if (r != 0) return r;
    Rec* rec = rr.rec();
    // The record's channel count comes from the guest, so it is capped at 32 before it bounds the
    // index into the per-channel arrays.
    if (!channelIn(channel, std::min<int32_t>(rec->QuantityChannelADC, 32))) return kHeld;
    // The present factor is stored before a change is tried, so the early successes below, at the
    // ends of the list or with the entry already set, report the gain that stays in force.
    if (factor) *factor = rec->Amplify[channel];
    if (!change) return 0;
    const int32_t last = int32_t(spec.gains.size()) - 1;
    int32_t entry = rec->KodAmplify[channel];
    if (wanted) {
        // With model gains 1, 10 and 100 a wanted 8 gives 10, because 8 lies between 5 and 20. A
        // wanted 3 fits no window and falls back to entry 0. Both limits are exclusive, so exactly
        // twice a gain does not match it.
        entry = 0; // the first model gain g with 0.5 g < wanted < 2 g
        for (int32_t i = 0; i <= last; ++i)
            if (0.5 * spec.gains[size_t(i)] < *wanted && *wanted < 2.0 * spec.gains[size_t(i)]) {
                entry = i;
                break;
            }
        if (entry == rec->KodAmplify[channel]) return 0;
    } else if (direction > 0) {
        if (entry >= last) return 0; // the model's last gain
        ++entry;
    } else if (direction < 0) {
        if (entry <= 0) return 0;
        --entry;
    }
    rec->KodAmplify[channel] = uint16_t(entry);
    r = g->PutInfo(uint32_t(index), rr.bytes).code;
    if (r != 0) return r;
    // The record is read again because only the entry number was written; the factor that belongs
    // to it comes from the guest.
    r = guestRecord(index, rr);
    if (r == 0 && factor) *factor = rr.rec()->Amplify[channel];
    return r;
}

// Walks a list over several calls: `next` 0 starts at the first entry and another value moves on
// by one. The end is told by 0x200 together with the factor 1.0.
int32_t listGain(int32_t type, int32_t index, int32_t next, double* factor, bool pre) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (x->guest()) {
        if (pre) return kNotSupported;
        if (factor) *factor = 1.0;
        // For the guest `next` is the position itself and no state is kept, so entries can be
        // asked in any order.
        if (next < 0) return kHeld;
        kds::model::profile spec;
        int32_t r = guestProfile(index, spec);
        if (r != 0) return r;
        if (size_t(next) >= spec.gains.size()) return kHeld;
        if (factor) *factor = spec.gains[size_t(next)];
        return 0;
    }
    if (factor) *factor = 0;
    if (!indexOk(t, index)) return kBadIndex;
    // A type without a preamplifier list walks the list with the single factor 1.0, so a caller
    // gets one entry and then the end.
    const GainList& list = pre ? (row.preAmp == PreAmp::List ? preAmpList() : unityList()) : row.gains;
    int32_t n = list.size;
    // The length depends on the device only for a shortened list; the other types answer without
    // reading it, even when it is closed.
    if (!pre && row.shorten != Shorten::None) {
        RequestRecord rr(t, index);
        int32_t r = readRecord(t, index, rr, kFailed, kStep1);
        if (r != 0) return r;
        n = offered(row, rr.rec());
    }
    std::atomic<int32_t>& p = listPosition(t, pre);
    const int32_t last = p.load();
    // With three entries, calls with 0, 1, 1 and 1 give positions 0, 1, 2 and 3, and the last one
    // reports the end. The position is stored also past the end, so further calls keep reporting
    // it until a 0. At INT32_MAX it stays put, since adding 1 would overflow.
    const int32_t position = next == 0 ? 0 : (last < INT32_MAX ? last + 1 : last);
    p.store(position);
    if (position < n) {
        if (factor) *factor = list.factors[position];
        return 0;
    }
    if (factor) *factor = 1.0;
    return kHeld;
}

// Reads the gain of one channel. The row names the source of the factor: the back-end's reader, a
// constant, the record's Amplify, or the list entry found through KodAmplify.
int32_t getGain(int32_t type, int32_t index, int32_t channel, double* factor) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (x->guest()) return guestGain(index, channel, factor, nullptr, 0, false);
    if (row.gainFrom == GainFrom::BackEnd) return t.ops->getAmplifyADC(index, channel, factor);
    if (factor) *factor = 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, row.gainReadFailure, 0);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    if (wrongHalf(t, rec, false)) return kOtherHalf;
    if (!channelIn(channel, row.adcChannels)) return kHeld;
    // The checks are complete here, so a call without an output still tells whether the channel
    // can be read.
    if (!factor) return 0;
    if (row.gainFrom == GainFrom::Unity)
        *factor = 1.0;
    else if (wide(row, rec))
        *factor = rec->Amplify[channel];
    else
        *factor = factorAt(row.gains, positionOf(row.gains, rec->KodAmplify[channel]));
    return 0;
}

// After a gain write: the back-end's reader (12), or a second read (14, 15), or the list's factor.
int32_t reportGain(const Target& x, int32_t index, int32_t channel, int32_t position, double* factor) {
    const TypeTraits& t = *x.t;
    const ChannelRow& row = *x.row;
    if (row.gainFrom == GainFrom::BackEnd) return t.ops->getAmplifyADC(index, channel, factor);
    // On these types the record may carry the factor itself, and it is current only after a new
    // read. When the device turns out to use the list, the factor of the written position is
    // reported below.
    if (row.rereadAfterWrite) {
        RequestRecord rr(t, index);
        int32_t r = readRecord(t, index, rr, kFailed, 0);
        // The gain has already been written at this point, so a failure from here means that the
        // new factor is unknown, not that the old gain is still set.
        if (r != 0) return r;
        if (!channelIn(channel, row.adcChannels)) return kHeld;
        if (wide(row, rr.rec())) {
            if (factor) *factor = rr.rec()->Amplify[channel];
            return 0;
        }
    }
    // `position` must be the entry just written; it is used as an index without a further check.
    if (factor) *factor = row.gains.factors[position];
    return 0;
}

// Moves the gain or the preamplifier of a channel one list entry up or down and writes the new
// code. Only the sign of `direction` counts, so 5 moves one entry just as 1 does.
int32_t stepGain(int32_t type, int32_t index, int32_t channel, int32_t direction, double* factor, bool pre) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (x->guest()) return pre ? kNotSupported : guestGain(index, channel, factor, nullptr, direction, true);
    if (pre && row.preAmp == PreAmp::None) return kNotSupported;
    if (factor) *factor = 0;
    if (!indexOk(t, index)) return kBadIndex;
    if (pre && row.preAmp == PreAmp::Refused) return kHeld;
    // Nothing is read for a fixed preamplifier: a valid channel gets 1.0, even on a closed device.
    if (pre && row.preAmp == PreAmp::Unity) {
        if (!channelIn(channel, row.preAmpChannels)) return kHeld;
        return (factor && (*factor = 1.0)), 0;
    }
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    if (wrongHalf(t, rec, false)) return kOtherHalf;
    if (!channelIn(channel, pre ? row.preAmpChannels : row.adcChannels)) return kHeld;
    // This kind has no list to step in, but it does go through the read, the half and the channel
    // checks first, so a device that does not answer is reported.
    if (pre && row.preAmp == PreAmp::ReadOnly) return (factor && (*factor = 1.0)), 0;
    const GainList& list = pre ? preAmpList() : row.gains;
    const int32_t n = pre ? list.size : offered(row, rec);
    const int32_t p = positionOf(list, pre ? rec->PRUS[channel] : rec->KodAmplify[channel]);
    // At either end the position stays and the same code is written again. With three entries a
    // code beyond the list is position 3, and both directions lead to entry 2. The clamp needs at
    // least one entry, because its upper limit may not fall below 0.
    const int32_t next = std::clamp(p + (direction > 0 ? 1 : direction < 0 ? -1 : 0), 0, n - 1);
    auto write = pre ? t.ops->setPreAmplifyADC : t.ops->setAmplifyADC;
    if (!write) return kNotSupported;
    r = write(slotOf(t, index), channel, list.codes[next]);
    // The preamplifier has a fixed step for a failed write, while the gain takes the row's own
    // flag.
    if (r != 0) return r + (pre ? kStep2 : row.stepFlag);
    if (pre) return (factor && (*factor = list.factors[next])), 0;
    return reportGain(*x, index, channel, next, factor);
}

// Sets the gain or the preamplifier to the list entry that choose() finds for the wanted factor
// and reports the factor obtained.
int32_t setGain(int32_t type, int32_t index, int32_t channel, double wanted, double* factor, bool pre) {
    auto x = target(type);
    if (!x) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (x->guest()) return pre ? kNotSupported : guestGain(index, channel, factor, &wanted, 0, true);
    if (pre && row.preAmp == PreAmp::None) return kNotSupported;
    if (factor) *factor = 0;
    if (pre) {
        if (!indexOk(t, index)) return kBadIndex;
        if (row.preAmp == PreAmp::Refused) return kHeld;
        // Kinds without a list accept each wanted factor and answer 1.0 after the index and
        // channel checks, without a read, also for the read-only kind that stepGain does read.
        if (row.preAmp != PreAmp::List) {
            if (!channelIn(channel, row.preAmpChannels)) return kHeld;
            return (factor && (*factor = 1.0)), 0;
        }
        const GainList& list = preAmpList();
        const int32_t i = choose(list, list.size, wanted, 1.0);
        // The channel is left to the back-end on this path, and its status is returned without a
        // step.
        int32_t r = t.ops->setPreAmplifyADC(index, channel, list.codes[i]);
        if (r != 0) return r;
        return (factor && (*factor = list.factors[i])), 0;
    }
    int32_t n = row.gains.size;
    // The record has to be read before choosing, because an entry beyond the shortened list must
    // not be picked for such a device.
    if (row.shorten != Shorten::None) { // the offered gains depend on the device
        if (!indexOk(t, index)) return kBadIndex;
        RequestRecord rr(t, index);
        int32_t r = readRecord(t, index, rr, kRecordRead, kStep1);
        if (r != 0) return r;
        if (row.gainFrom != GainFrom::BackEnd && !channelIn(channel, row.adcChannels)) return kHeld;
        n = offered(row, rr.rec());
    } else if (t.has(kFrontIndex) && !indexOk(t, index)) {
        return kBadIndex;
    }
    // The row's pickScale belongs to this choice alone: the code written and the factor reported
    // are those of the entry itself, without the scale.
    const int32_t i = choose(row.gains, n, wanted, row.pickScale);
    int32_t r = t.ops->setAmplifyADC(slotOf(t, index), channel, row.gains.codes[i]);
    if (r != 0) return r + row.setFlag;
    return reportGain(*x, index, channel, i, factor);
}

// Reads the preamplifier's factor. Refused and fixed kinds answer without a read; the others need
// the channel's PRUS code from the record.
int32_t getPreAmp(int32_t type, int32_t index, int32_t channel, double* factor) {
    auto x = target(type);
    if (!x || x->row->preAmp == PreAmp::None) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (factor) *factor = 0;
    if (!indexOk(t, index)) return kBadIndex;
    if (row.preAmp == PreAmp::Refused) return kHeld;
    if (!channelIn(channel, row.preAmpChannels)) return kHeld;
    if (row.preAmp == PreAmp::Unity) return (factor && (*factor = 1.0)), 0;
    RequestRecord rr(t, index);
    int32_t r = readRecord(t, index, rr, kRecordRead, 0);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    if (wrongHalf(t, rec, false)) return kOtherHalf;
    // A code of 0 is answered with 0x300 and not looked up, since the list would place it at the
    // first entry and report a factor. In this function the code does not speak of a lock.
    if (rec->PRUS[channel] == 0) return kLockRefused;
    if (factor)
        *factor = row.preAmp == PreAmp::List
                      ? factorAt(preAmpList(), positionOf(preAmpList(), rec->PRUS[channel]))
                      : 1.0;
    return 0;
}

// ---- input conditioning ----

int32_t icpRead(const Target& x, int32_t index, RequestRecord& rr, int32_t requestFailure,
                int32_t familyAdd) {
    // The board's own read replaces the common one here. It gives a status of its own, so
    // requestFailure is not used and only familyAdd marks the failure.
    if (x.row->icpBackEndRead) {
        rr = RequestRecord(*x.t, index);
        int32_t r = x.t->ops->getData(index, rr.bytes);
        return r == 0 ? 0 : r + familyAdd;
    }
    return readRecord(*x.t, index, rr, requestFailure, familyAdd);
}
// The channels of a device that can have the ICP supply or the charge input: family A leaves out its virtual
// ones.
int32_t icpChannels(const ChannelRow& row, const Rec* r) {
    // With 10 ADC channels, 2 of them virtual, channels 0 to 7 remain. Both counts are widened to
    // signed numbers first, so a larger virtual count gives a negative range that refuses every
    // channel.
    return row.charge ? int32_t(r->QuantityChannelADC) - int32_t(r->QuantityChannelVirtual) : row.icpChannels;
}

// Tells whether the device has the ICP option, taken from one bit of OptionFlags. Type 1 asks with
// its own request, whose answer arrives in the same record; the others use the common read.
int32_t findIcp(int32_t type, int32_t index, int32_t* found) {
    auto x = target(type);
    if (!x || x->row->icp == Icp::None) return kNotSupported;
    const TypeTraits& t = *x->t;
    if (x->guest()) return t.ops->findHCPADC(index, found);
    if (found) *found = 0;
    RequestRecord rr(t, index);
    int32_t r;
    if (x->row->icp == Icp::Requests) {
        if (!indexOk(t, index)) return kBadIndex;
        r = requestStatus(boardHandle(t, index), kIcpFindRequest, rr.bytes, 1176);
    } else {
        r = icpRead(*x, index, rr, kFailed, 0);
    }
    if (r == 0 && found) *found = (rr.rec()->OptionFlags & 0x2) ? 1 : 0;
    return r;
}

// Tells whether the ICP supply of a channel is on. Depending on the row, the answer comes from a
// request for that one channel or from the mask in the device's record.
int32_t getIcp(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    auto x = target(type);
    if (!x || x->row->icp == Icp::None) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (x->guest()) return t.ops->getHCPADC(index, channel, on);
    if (on) *on = 0;
    RequestRecord rr(t, index);
    if (row.icp == Icp::Requests) {
        if (!indexOk(t, index)) return kBadIndex;
        if (!channelIn(channel, row.icpChannels)) return kHeld;
        // The channel number goes in with the record, and the answer comes back in HCPChannel at
        // that channel's own bit, not at bit 0.
        rr.rec()->ChannelRequest = uint32_t(channel);
        int32_t r = requestStatus(boardHandle(t, index), kIcpGetRequest, rr.bytes, 1176);
        if (r == 0 && on) *on = (rr.rec()->HCPChannel & bit(channel)) ? 1 : 0;
        return r;
    }
    int32_t r = icpRead(*x, index, rr, kRecordRead, kStep1);
    if (r != 0) return r;
    const Rec* rec = rr.rec();
    // Family A reports a missing ICP option as 0xFF00 before it looks at the channel; on the other
    // types the mask is read as it stands.
    if (row.charge && !(rec->OptionFlags & 0x2)) return kNotSupported;
    if (!channelIn(channel, icpChannels(row, rec))) return kHeld;
    uint32_t mask = rec->HCPChannel;
    // A channel on the charge amplifier has no ICP supply, whatever the mask holds.
    if (row.charge) mask &= ~reinterpret_cast<const _ADC_INFO_EXT*>(rec)->ChargeChannel;
    if (on) *on = (mask & bit(channel)) ? 1 : 0;
    return 0;
}

// Switches the ICP supply of a channel. The guest and the types with a back-end switch are passed
// on; the rest either send one request or change the mask under the lock their row names.
int32_t setIcp(int32_t type, int32_t index, int32_t channel, int32_t on) {
    auto x = target(type);
    if (!x || x->row->icp == Icp::None) return kNotSupported;
    const TypeTraits& t = *x->t;
    const ChannelRow& row = *x->row;
    if (row.icp == Icp::Guest || row.icp == Icp::BackEnd)
        return t.ops->setHCPADC ? t.ops->setHCPADC(slotOf(t, index), channel, on) : kNotSupported;
    if (!indexOk(t, index)) return kBadIndex;
    if (!channelIn(channel, row.icpChannels)) return kHeld;
    if (row.icp == Icp::Requests) {
        RequestRecord rr(t, index);
        rr.rec()->ChannelRequest = uint32_t(channel);
        // The request concerns the one channel named above, so it carries only that channel's bit,
        // or 0 for off, and no mask of the others.
        rr.rec()->HCPChannel = on ? bit(channel) : 0;
        return requestStatus(boardHandle(t, index), kIcpSetRequest, rr.bytes, 1176);
    }
    // This runs under the lock with a freshly read record. The option and the real channel count
    // are known only there, so family A's channel is checked a second time, now without the
    // virtual ones.
    auto change = [&](Rec* r) {
        if (row.charge) {
            if (!(r->OptionFlags & 0x2)) return kNotSupported;
            if (!channelIn(channel, icpChannels(row, r))) return kHeld;
        }
        const uint32_t mask = on ? (r->HCPChannel | bit(channel)) : (r->HCPChannel & ~bit(channel));
        // An unchanged mask ends with success and spares the device a write.
        if (mask == r->HCPChannel) return kKeep;
        r->HCPChannel = mask;
        if (row.zeroModify) r->ModifyCode = 0;
        return kWrite;
    };
    if (row.icp == Icp::DriverLock) return changeBoardRecord(t, index, kStep1, change);
    return changeRecord(t, index, kStep1, change);
}

// Tells whether the device has charge-amplifier inputs. The output is zeroed before the type is
// refused, so a caller that ignores 0xFF00 finds "not present".
int32_t findCharge(int32_t type, int32_t index, int32_t* found) {
    auto x = target(type);
    if (!x) return kNotSupported;
    if (x->guest()) return x->t->ops->findChargeADC(index, found);
    if (found) *found = 0;
    if (!x->row->charge) return kNotSupported;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, 0);
    // This 0x800 is a bit of the option flags and has nothing to do with the status 0x800 for a
    // failed call.
    if (r == 0 && found) *found = (rr.rec()->OptionFlags & 0x800) ? 1 : 0;
    return r;
}

// Tells whether a channel is on the charge amplifier. A device without the option answers 0xFF00
// ahead of the channel check, so 0x200 means that the option exists but the channel cannot have
// it.
int32_t getCharge(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    auto x = target(type);
    if (!x) return kNotSupported;
    if (x->guest()) return x->t->ops->getChargeADC(index, channel, on);
    if (on) *on = 0;
    if (!x->row->charge) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, kStep1);
    if (r != 0) return r;
    const auto* rec = reinterpret_cast<const _ADC_INFO_EXT*>(rr.bytes);
    if (!(rec->OptionFlags & 0x800)) return kNotSupported;
    if (!channelIn(channel, icpChannels(*x->row, rr.rec()))) return kHeld;
    if (on) *on = (rec->ChargeChannel & bit(channel)) ? 1 : 0;
    return 0;
}

int32_t setCharge(int32_t type, int32_t index, int32_t channel, int32_t on) {
    auto x = target(type);
    if (x && x->guest()) return x->t->ops->setChargeADC(index, channel, on);
    if (!x || !x->row->charge) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    // The row's range is a first check that needs no lock and no read. The device's own range,
    // without virtual channels, is tested inside the change.
    if (!channelIn(channel, x->row->adcChannels)) return kHeld;
    return changeRecord(*x->t, index, kStep1, [&](Rec* r) {
        auto* ext = reinterpret_cast<_ADC_INFO_EXT*>(r);
        if (!(r->OptionFlags & 0x800)) return kNotSupported;
        if (!channelIn(channel, icpChannels(*x->row, r))) return kHeld;
        // Only ChargeChannel is changed. The ICP mask keeps its bit, and getIcp hides it while the
        // charge bit is set, so the ICP state shows again once the channel leaves the charge
        // amplifier.
        const uint32_t mask = on ? (ext->ChargeChannel | bit(channel)) : (ext->ChargeChannel & ~bit(channel));
        if (mask == ext->ChargeChannel) return kKeep;
        ext->ChargeChannel = mask;
        r->ModifyCode = 0;
        return kWrite;
    });
}

// The pair switch of channel c is bit c / 2 of ChannelDiff.
uint32_t pairBit(int32_t channel) {
    // Channels 4 and 5 both give bit 2, the value 4, so switching either of them switches the
    // pair. Callers check the channel first, which keeps the shift within range.
    return 1u << (uint32_t(channel) / 2);
}

// Tells whether a channel's pair is differential; both channels of a pair give the same answer.
// The channel is checked after the read, so a failed read is reported ahead of a bad channel.
int32_t getDiff(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    auto x = target(type);
    if (!x) return kNotSupported;
    if (on) *on = 0;
    if (!x->row->diff) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    RequestRecord rr(*x->t, index);
    int32_t r = readRecord(*x->t, index, rr, kFailed, kStep1);
    if (r != 0) return r;
    if (!channelIn(channel, x->row->adcChannels)) return kHeld;
    if (on) *on = (rr.rec()->ChannelDiff & pairBit(channel)) ? 1 : 0;
    return 0;
}

// Switches a channel's pair between differential and single inputs. Unlike the getter it refuses a
// bad channel before the device is touched, and it writes also when the bit already has the wanted
// value.
int32_t setDiff(int32_t type, int32_t index, int32_t channel, int32_t on) {
    auto x = target(type);
    if (!x || !x->row->diff) return kNotSupported;
    if (!indexOk(*x->t, index)) return kBadIndex;
    if (!channelIn(channel, x->row->adcChannels)) return kHeld;
    return changeRecord(*x->t, index, kStep2, [&](Rec* r) {
        r->ChannelDiff = on ? (r->ChannelDiff | pairBit(channel)) : (r->ChannelDiff & ~pairBit(channel));
        return kWrite;
    });
}

// Only the guest has input modes, so a type with a device record answers 0xFF00 and leaves both
// outputs untouched.
int32_t getInputMode(int32_t type, int32_t index, int32_t channel, int32_t* mode, int32_t* flag) {
    auto x = target(type);
    if (!x || !x->guest() || !x->t->ops->getInputModeADC) return kNotSupported;
    if (mode) *mode = 0;
    if (flag) *flag = 0;
    int32_t v = 0;
    int32_t r = x->t->ops->getInputModeADC(index, channel, &v, nullptr);
    if (r != 0) return r;
    // One word carries both results: the mode in bits 2 and 3, the flag in bit 1. A word of 10,
    // binary 1010, gives mode 2 and flag 1.
    if (mode) *mode = (v >> 2) & 3;
    if (flag) *flag = (v >> 1) & 1;
    return 0;
}

} // namespace
} // namespace varnik::quorin

using namespace varnik::quorin;

extern "C" {

// Each export runs its body through this, so an exception ends as the status 0x800 and does not
// cross the C interface into the caller.
#define QUORIN_GUARD(...) return guarded([&] { return __VA_ARGS__; })

// Most operations have two exported names, one beginning with Adc and one with K. Both call the
// same body with the same arguments, so a change in behaviour belongs in the body above.
int32_t AdcSetInput(int32_t type, int32_t index, int32_t channel, int32_t enable) {
    QUORIN_GUARD(switchChannel(type, index, channel, enable, false));
}
int32_t KSetInputADC(int32_t type, int32_t index, int32_t channel, int32_t enable) {
    QUORIN_GUARD(switchChannel(type, index, channel, enable, false));
}
int32_t AdcSetOutDac(int32_t type, int32_t index, int32_t channel, int32_t enable) {
    QUORIN_GUARD(switchChannel(type, index, channel, enable, true));
}
int32_t KSetOutputDAC(int32_t type, int32_t index, int32_t channel, int32_t enable) {
    QUORIN_GUARD(switchChannel(type, index, channel, enable, true));
}
int32_t AdcGetOutDac(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getOutput(type, index, channel, on));
}
int32_t KGetOutputDAC(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getOutput(type, index, channel, on));
}

// The counting exports differ only in the value passed as `what`, so each is made from one line.
#define QUORIN_COUNT(name, what)                                                                             \
    int32_t name(int32_t type, int32_t index, int32_t* out) {                                                \
        QUORIN_GUARD(count(type, index, out, what));                                                         \
    }
QUORIN_COUNT(AdcGetNumberInput, Count::Inputs)
QUORIN_COUNT(KGetNumberInputADC, Count::Inputs)
QUORIN_COUNT(AdcGetNumberOutDac, Count::Outputs)
QUORIN_COUNT(KGetNumberOutputDAC, Count::Outputs)
QUORIN_COUNT(AdcGetQuantityChannelAdc, Count::AdcChannels)
QUORIN_COUNT(KGetQuantityChannelADC, Count::AdcChannels)
QUORIN_COUNT(AdcGetQuantityChannelDac, Count::DacChannels)
QUORIN_COUNT(KGetQuantityChannelDAC, Count::DacChannels)
int32_t KGetQuantityChannelVirtual(int32_t type, int32_t index, int32_t* out) {
    QUORIN_GUARD(virtualCount(type, index, out));
}

#define QUORIN_FORMAT(name, what, dac)                                                                       \
    int32_t name(int32_t type, int32_t index, int32_t* out) {                                                \
        QUORIN_GUARD(format(type, index, out, what, dac));                                                   \
    }
QUORIN_FORMAT(AdcGetAdcBits, Format::Bits, false)
QUORIN_FORMAT(KGetBitsADC, Format::Bits, false)
QUORIN_FORMAT(AdcGetDacBits, Format::Bits, true)
QUORIN_FORMAT(KGetBitsDAC, Format::Bits, true)
QUORIN_FORMAT(AdcGetAdcWords, Format::Words, false)
QUORIN_FORMAT(KGetWordsADC, Format::Words, false)
QUORIN_FORMAT(AdcGetDacWords, Format::Words, true)
QUORIN_FORMAT(KGetWordsDAC, Format::Words, true)

int32_t AdcGetDigitalResolutionAdc(int32_t type, int32_t index, double* v) {
    QUORIN_GUARD(resolution(type, index, v, false));
}
int32_t KGetDigitalResolutionADC(int32_t type, int32_t index, double* v) {
    QUORIN_GUARD(resolution(type, index, v, false));
}
int32_t AdcGetDigitalResolutionDac(int32_t type, int32_t index, double* v) {
    QUORIN_GUARD(resolution(type, index, v, true));
}
int32_t KGetDigitalResolutionDAC(int32_t type, int32_t index, double* v) {
    QUORIN_GUARD(resolution(type, index, v, true));
}
int32_t KGetDigitalResolChanADC(int32_t type, int32_t index, int32_t channel, double* v) {
    QUORIN_GUARD(channelResolution(type, index, channel, v, false));
}
int32_t KGetDigitalResolChanDAC(int32_t type, int32_t index, int32_t channel, double* v) {
    QUORIN_GUARD(channelResolution(type, index, channel, v, true));
}
int32_t AdcGetModa(int32_t type, int32_t index, int32_t* mode) {
    QUORIN_GUARD(getMode(type, index, mode));
}
int32_t KGetModaADC(int32_t type, int32_t index, int32_t* mode) {
    QUORIN_GUARD(getMode(type, index, mode));
}
int32_t AdcModa(int32_t type, int32_t index, int32_t mode) {
    QUORIN_GUARD(setMode(type, index, mode));
}
int32_t KSetModaADC(int32_t type, int32_t index, int32_t mode) {
    QUORIN_GUARD(setMode(type, index, mode));
}

// Names that do not say a side act on the ADC side. For the start this makes no difference on the
// types that write a record, since both fields are set there.
#define QUORIN_EXT_SET(name, what, dac)                                                                      \
    int32_t name(int32_t type, int32_t index, int32_t enable) {                                              \
        QUORIN_GUARD(setExternal(type, index, enable, what, dac));                                           \
    }
QUORIN_EXT_SET(AdcEnaExtFreq, Ext::Freq, false)
QUORIN_EXT_SET(KSetEnableExtFreq, Ext::Freq, false)
QUORIN_EXT_SET(KSetEnableExtFreqADC, Ext::Freq, false)
QUORIN_EXT_SET(KSetEnableExtFreqDAC, Ext::Freq, true)
QUORIN_EXT_SET(AdcEnaExtStart, Ext::Start, false)
QUORIN_EXT_SET(KSetEnableExtStart, Ext::Start, false)
QUORIN_EXT_SET(KSetEnableExtStartADC, Ext::Start, false)
QUORIN_EXT_SET(KSetEnableExtStartDAC, Ext::Start, true)
int32_t AdcGetEnaExtFreq(int32_t type, int32_t index, int16_t* enable) {
    QUORIN_GUARD(getExternal(type, index, enable, Ext::Freq));
}
int32_t AdcGetEnaExtStart(int32_t type, int32_t index, int16_t* enable) {
    QUORIN_GUARD(getExternal(type, index, enable, Ext::Start));
}
// `dac` is a constant in each use, so every generated export takes one of the two readers.
#define QUORIN_EXT_GET(name, what, dac)                                                                      \
    int32_t name(int32_t type, int32_t index, int32_t* enable) {                                             \
        QUORIN_GUARD(dac ? getExternalDac(type, index, enable, what)                                         \
                         : getExternalWide(type, index, enable, what));                                      \
    }
QUORIN_EXT_GET(KGetEnableExtFreq, Ext::Freq, false)
QUORIN_EXT_GET(KGetEnableExtFreqADC, Ext::Freq, false)
QUORIN_EXT_GET(KGetEnableExtFreqDAC, Ext::Freq, true)
QUORIN_EXT_GET(KGetEnableExtStart, Ext::Start, false)
QUORIN_EXT_GET(KGetEnableExtStartADC, Ext::Start, false)
QUORIN_EXT_GET(KGetEnableExtStartDAC, Ext::Start, true)
int32_t AdcEnaCycleSample(int32_t type, int32_t index, int32_t enable) {
    QUORIN_GUARD(setCycle(type, index, enable, false));
}
int32_t KSetCycleSampleADC(int32_t type, int32_t index, int32_t enable) {
    QUORIN_GUARD(setCycle(type, index, enable, false));
}
int32_t AdcEnaCycleSampleDac(int32_t type, int32_t index, int32_t enable) {
    QUORIN_GUARD(setCycle(type, index, enable, true));
}
int32_t KSetCycleSampleDAC(int32_t type, int32_t index, int32_t enable) {
    QUORIN_GUARD(setCycle(type, index, enable, true));
}
int32_t AdcGetExtFreq(int32_t type, int32_t index, double* hz) {
    QUORIN_GUARD(clock(type, index, hz, false));
}
int32_t KGetExtFreqADC(int32_t type, int32_t index, double* hz) {
    QUORIN_GUARD(clock(type, index, hz, false));
}
int32_t AdcGetExtFreqDac(int32_t type, int32_t index, double* hz) {
    QUORIN_GUARD(clock(type, index, hz, true));
}
int32_t KGetExtFreqDAC(int32_t type, int32_t index, double* hz) {
    QUORIN_GUARD(clock(type, index, hz, true));
}
// Both names reach the same request, although only one of them mentions the DAC; the record is
// sent with side 0.
int32_t AdcSetExtCycle(int32_t type, int32_t index, int32_t value) {
    QUORIN_GUARD(extCycle(type, index, value));
}
int32_t KSetExtCycleDAC(int32_t type, int32_t index, int32_t value) {
    QUORIN_GUARD(extCycle(type, index, value));
}

int32_t AdcSetAtt(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained) {
    QUORIN_GUARD(setAtten(type, index, channel, wanted, obtained));
}
int32_t KSetAttenDAC(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained) {
    QUORIN_GUARD(setAtten(type, index, channel, wanted, obtained));
}
int32_t AdcGetAtt(int32_t type, int32_t index, int32_t channel, double* factor) {
    QUORIN_GUARD(getAtten(type, index, channel, factor));
}
int32_t KGetAttenDAC(int32_t type, int32_t index, int32_t channel, double* factor) {
    QUORIN_GUARD(getAtten(type, index, channel, factor));
}
int32_t KGetAttenExDAC(int32_t type, int32_t index, int32_t channel, double* factor, double* second) {
    QUORIN_GUARD(getAttenEx(type, index, channel, factor, second));
}
// The argument order matters here: the obtained value stands between the wanted factor and the
// second value, which is passed by value and not returned.
int32_t KSetAttenExDAC(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained,
                       double second) {
    QUORIN_GUARD(setAttenEx(type, index, channel, wanted, obtained, second));
}
// Takes the device's raw code and no factor, and gives no obtained value back; use the getter to
// learn the result.
int32_t AdcAtten(int32_t type, int32_t index, int32_t channel, int32_t code) {
    QUORIN_GUARD(rawAtten(type, index, channel, code));
}

// Calls for a type share one stored position across both names, so a walk begun with one can be
// continued with the other.
int32_t AdcGetListAmplify(int32_t type, int32_t index, int32_t next, double* f) {
    QUORIN_GUARD(listGain(type, index, next, f, false));
}
int32_t KGetListAmplifyADC(int32_t type, int32_t index, int32_t next, double* f) {
    QUORIN_GUARD(listGain(type, index, next, f, false));
}
int32_t AdcGetListPreAmplify(int32_t type, int32_t index, int32_t next, double* f) {
    QUORIN_GUARD(listGain(type, index, next, f, true));
}
int32_t KGetListPreAmplifyADC(int32_t type, int32_t index, int32_t next, double* f) {
    QUORIN_GUARD(listGain(type, index, next, f, true));
}
int32_t AdcSetNextAmplify(int32_t type, int32_t index, int32_t channel, int32_t direction, double* f) {
    QUORIN_GUARD(stepGain(type, index, channel, direction, f, false));
}
int32_t KSetNextAmplifyADC(int32_t type, int32_t index, int32_t channel, int32_t direction, double* f) {
    QUORIN_GUARD(stepGain(type, index, channel, direction, f, false));
}
int32_t AdcSetNextPreAmplify(int32_t type, int32_t index, int32_t channel, int32_t direction, double* f) {
    QUORIN_GUARD(stepGain(type, index, channel, direction, f, true));
}
int32_t KSetNextPreAmplifyADC(int32_t type, int32_t index, int32_t channel, int32_t direction, double* f) {
    QUORIN_GUARD(stepGain(type, index, channel, direction, f, true));
}
int32_t AdcSetAmplify(int32_t type, int32_t index, int32_t channel, double wanted, double* f) {
    QUORIN_GUARD(setGain(type, index, channel, wanted, f, false));
}
int32_t KSetAmplifyADC(int32_t type, int32_t index, int32_t channel, double wanted, double* f) {
    QUORIN_GUARD(setGain(type, index, channel, wanted, f, false));
}
int32_t AdcSetPreAmplify(int32_t type, int32_t index, int32_t channel, double wanted, double* f) {
    QUORIN_GUARD(setGain(type, index, channel, wanted, f, true));
}
int32_t KSetPreAmplifyADC(int32_t type, int32_t index, int32_t channel, double wanted, double* f) {
    QUORIN_GUARD(setGain(type, index, channel, wanted, f, true));
}
int32_t AdcGetAmplify(int32_t type, int32_t index, int32_t channel, double* f) {
    QUORIN_GUARD(getGain(type, index, channel, f));
}
int32_t KGetAmplifyADC(int32_t type, int32_t index, int32_t channel, double* f) {
    QUORIN_GUARD(getGain(type, index, channel, f));
}
int32_t AdcGetPreAmplify(int32_t type, int32_t index, int32_t channel, double* f) {
    QUORIN_GUARD(getPreAmp(type, index, channel, f));
}
int32_t KGetPreAmplifyADC(int32_t type, int32_t index, int32_t channel, double* f) {
    QUORIN_GUARD(getPreAmp(type, index, channel, f));
}

int32_t AdcFindHCP(int32_t type, int32_t index, int32_t* found) {
    QUORIN_GUARD(findIcp(type, index, found));
}
int32_t KFindHCPADC(int32_t type, int32_t index, int32_t* found) {
    QUORIN_GUARD(findIcp(type, index, found));
}
int32_t AdcGetHCP(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getIcp(type, index, channel, on));
}
int32_t KGetHCPADC(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getIcp(type, index, channel, on));
}
int32_t AdcSetHCP(int32_t type, int32_t index, int32_t channel, int32_t on) {
    QUORIN_GUARD(setIcp(type, index, channel, on));
}
int32_t KSetHCPADC(int32_t type, int32_t index, int32_t channel, int32_t on) {
    QUORIN_GUARD(setIcp(type, index, channel, on));
}
int32_t KFindChargeADC(int32_t type, int32_t index, int32_t* found) {
    QUORIN_GUARD(findCharge(type, index, found));
}
int32_t KGetChargeADC(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getCharge(type, index, channel, on));
}
int32_t KSetChargeADC(int32_t type, int32_t index, int32_t channel, int32_t on) {
    QUORIN_GUARD(setCharge(type, index, channel, on));
}
int32_t AdcGetInputDiff(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getDiff(type, index, channel, on));
}
int32_t KGetInputDiffADC(int32_t type, int32_t index, int32_t channel, int32_t* on) {
    QUORIN_GUARD(getDiff(type, index, channel, on));
}
int32_t AdcSetInputDiff(int32_t type, int32_t index, int32_t channel, int32_t on) {
    QUORIN_GUARD(setDiff(type, index, channel, on));
}
int32_t KSetInputDiffADC(int32_t type, int32_t index, int32_t channel, int32_t on) {
    QUORIN_GUARD(setDiff(type, index, channel, on));
}
int32_t KGetInputModeADC(int32_t type, int32_t index, int32_t channel, int32_t* mode, int32_t* flag) {
    QUORIN_GUARD(getInputMode(type, index, channel, mode, flag));
}

} // extern "C"
