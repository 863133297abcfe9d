// The entries of ports.h, filled into the rows of the families and boards,
// and the getter exports that clear their outputs before they dispatch, so
// that a type without the operation leaves 0 there too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dispatch.h"
#include "family.h"
#include "ports.h"
#include "varnik/quorin/quorin.h"

namespace varnik::quorin {

namespace {

constexpr uint32_t kReqDigInput = 0x222034;
constexpr uint32_t kReqDefaultInfo = 0x222100;
// kOptionStopButton and kOptionAtten are the same bit of OptionFlags. Which one it means depends
// on the device: hasButton also asks for more than 16 ADC bits, and the findSoftAtten entry asks
// for revision 3 or later.
constexpr uint16_t kOptionPortModes = 0x80, kOptionPwm = 0x40, kOptionStopButton = 0x4, kOptionAtten = 0x4;
constexpr int32_t kNoModes = 0xFF; // a device without port modes; not a status of the table
constexpr uint16_t kRegulatorBlock = 5;
constexpr int32_t kRegulatorMax = 504;
// Indexed by the kind 0 to 3. The codes are not consecutive, because 0x563 belongs to
// kStroboscope, so a code cannot be computed by adding the kind to the first one.
constexpr uint16_t kIndicationCodes[4] = {0x560, 0x561, 0x562, 0x564};
constexpr uint16_t kStroboscope = 0x563;
constexpr uint16_t kTensoWrite = 1392, kTensoRead = 1393, kTensoSave = 1394;
constexpr uint16_t kFilterSet = 1408, kFilterRead = 1409;
constexpr int32_t kTensoChannels = 8; // the block carries eight channels' words
constexpr int32_t kDacMuxMode = 53;
// Statuses of the multiplexer's wait functions, which tell a wait already in force from a request
// still pending and from one the device did not take over.
constexpr int32_t kMuxMissing = 0x601, kMuxWaitInForce = 0x602, kMuxPending = 0x603, kMuxNotTaken = 0x604,
                  kMuxStillPending = 0x605;
// Turns the peak value of a sine into its effective value in getSine.
constexpr double kSqrt2 = 1.41421356237;
// Must stay negative: change and generator take a result of 0 or more as the final answer and skip
// the write.
constexpr int32_t kApply = -1; // a change that asks for the record to be written

using Rec = _ADC_INFO_EXT;
// A zeroed buffer viewed as the device record. It is larger than a single use needs, but the
// recordSize of a family that is passed along with it must not exceed 2048. The alignment of 8
// lets the record's double fields be read in place.
struct Buf {
    alignas(8) uint8_t bytes[2048];
    Buf() { std::memset(bytes, 0, sizeof bytes); }
    Rec* operator->() { return reinterpret_cast<Rec*>(bytes); }
    Rec* get() { return reinterpret_cast<Rec*>(bytes); }
};

// The first channel's own resolution wins; the common one is used when that is 0.
double dacResolution(const Rec* r) {
    return r->DigitalResolChanDAC[0] != 0 ? double(r->DigitalResolChanDAC[0]) : r->DigitalResolDAC;
}
// Virtual channels are counted in QuantityChannelADC, so 10 channels with 2 virtual ones leave 8
// real inputs. The signed arithmetic lets a record with more virtual channels than channels give a
// negative number, which makes tensoChannel refuse the channel instead of accepting a huge count.
int32_t physicalInputs(const Rec* r) {
    return int32_t(r->QuantityChannelADC) - int32_t(r->QuantityChannelVirtual);
}
// Copies the bytes because the offset need not suit a direct 16-bit read. The offset is not
// checked, so the caller has to keep it inside the payload.
uint16_t u16At(const CommandBlockData& b, std::size_t at) {
    uint16_t v;
    std::memcpy(&v, b.payload + at, 2);
    return v;
}
// Counterpart of u16At. It leaves the block's length alone, so makeCommand must already have been
// given a length that covers the offset.
void putU16(CommandBlockData& b, std::size_t at, uint16_t v) {
    std::memcpy(b.payload + at, &v, 2);
}

// The operations of one family, written once for all of them. The family is a template argument,
// so the static functions fit the plain function pointers of an operations row and still reach the
// right family through F(). They take a family slot, not a type and index.
template <Family& (*F)()> struct Port {
    // One copy per family, set by fillPortOperations before the entries are used.
    static inline PortRules rules;

    // maxSlot is itself a valid slot.
    static bool bad(int32_t s) { return s < 0 || s > F().maxSlot; }

    // The record without the lock; `get` picks the answer.
    template <typename T, typename Get> static int32_t read(int32_t s, T* out, Get get) {
        // Cleared before the first check, so a bad slot or a failed read leaves 0 behind and not
        // an old value.
        if (out) *out = T{};
        if (bad(s)) return kBadIndex;
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // The conversion to T also turns a yes or no answer into 1 or 0, as the findSoftAtten
        // entry needs.
        if (out) *out = T(get(r.get()));
        return 0;
    }
    // Under the command lock: read (failure + 0x1000), change, and unless the
    // change answers a code of its own (>= 0), apply (failure + 0x2000).
    template <typename Change> static int32_t change(int32_t s, Change c) {
        if (bad(s)) return kBadIndex;
        // Held from the read to the write. Without it, a change made by another lock holder in
        // between would be overwritten by the older record.
        FamilyLock lock(F(), s);
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        // The flag tells which half failed: a status of 0x900 comes back as 0x1900 from the read
        // and as 0x2900 from the write.
        if (st != 0) return st | kStep1;
        // The record is written back whole, so for these families a modify code that came with the
        // read is removed before the change sees it.
        if (rules.clearsModify) r->ModifyCode = 0;
        const int32_t own = c(r.get());
        if (own >= 0) return own;
        st = F().applyInfo(s, r.bytes);
        return st != 0 ? (st | kStep2) : 0;
    }
    // One command block through the family's exchange, the caller holding the lock.
    static int32_t exchange(int32_t s, CommandBlockData& b) {
        // The family hands out its exchange function at run time, and a null one means that it
        // cannot exchange blocks.
        auto* exchange = F().commandExchange();
        if (!exchange) return kNotSupported;
        // The size goes by pointer, so the exchange may alter it; the local copy is then dropped
        // and callers look at the block's own length.
        int32_t size = int32_t(sizeof b);
        return exchange(s, &b, &size);
    }
    // For operations that need a single block. setTenso and defaultTenso take the lock themselves
    // and call exchange, so that their read and write stay together.
    static int32_t lockedExchange(int32_t s, CommandBlockData& b) {
        FamilyLock lock(F(), s);
        return exchange(s, b);
    }

    // ---- packets ----
    template <uint16_t Rec::*Field> static int32_t getField(int32_t s, int32_t* out) {
        // The field is a template argument, so each record field gets a function of its own that
        // fits an operations row.
        return read(s, out, [](Rec* r) { return r->*Field; });
    }
    template <uint16_t Rec::*Field> static int32_t setPacket(int32_t s, int32_t value) {
        if (bad(s)) return kBadIndex;
        // In the 16-bit field 65536 would turn into 0 and -1 into 65535, so both are refused
        // before the device is touched.
        if (value < 0 || value > 0xFFFF) return kHeld; // never cut to 16 bits
        return change(s, [&](Rec* r) {
            r->*Field = uint16_t(value);
            return kApply;
        });
    }
    template <Interrupt W> static int32_t interrupt(int32_t s, int32_t* out) {
        // Lets a family without DAC packets answer a packet size with its interrupt size.
        return interruptAnswer(F(), W, s, out);
    }

    // ---- digital port ----
    static int32_t getDigInput(int32_t s, uint32_t* out) {
        if (bad(s)) return kBadIndex;
        // A bad slot is answered before the output is touched; from here on a failure leaves 0
        // there.
        if (out) *out = 0;
        HoldWords* holds = F().holds ? F().holds() : nullptr;
        // A slot held by another owner is refused at once, without waiting for the command lock.
        if (holds && holds->heldByOther(s, 1)) return kFailed;
        FamilyLock lock(F(), s);
        Buf r;
        // The owner's mark travels in the high byte of ModaADC, with the low byte 0: mark 0x12 is
        // sent as 0x1200.
        if (holds) r->ModaADC = uint16_t(uint16_t(holds->ownerMark(s)) << 8);
        int32_t st;
        // A direct driver handle is preferred, then the family's transport; with neither the
        // answer is kFailed. On the driver path a delivered request is not yet a success, since
        // the device's own status is in ErrorCode.
        if (auto* h = F().handle(s))
            st = driverRequest(h, kReqDigInput, r.bytes, F().recordSize) ? int32_t(r->ErrorCode) : kFailed;
        else if (F().transport)
            st = flagged(conn::call(*F().transport(), conn::Op::GetDigInput, s, intptr_t(0),
                                    static_cast<void*>(r.bytes)),
                         F().flag);
        else
            st = kFailed;
        if (st == 0 && out) *out = r->DigitalInput;
        return st;
    }
    template <bool Enable> static int32_t setWordIfChanged(int32_t s, uint32_t word) {
        if (bad(s)) return kBadIndex;
        // The comparison and the write need the same lock, or the word could change between them.
        FamilyLock lock(F(), s);
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // An equal word is a success without a write.
        if ((Enable ? r->DigitalOutEnable : r->DigitalOutput) == word) return 0;
        // The family's setter is called while this function still holds the lock, so a setter
        // placed in the row has to work under it.
        auto write = Enable ? F().setDigOutEnable : F().setDigOutput;
        return write ? write(s, word) : kNotSupported;
    }
    static int32_t getDigitalMode(int32_t s, int32_t* mode) {
        if (bad(s)) return kBadIndex;
        if (mode) *mode = 0;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        // Such a device tells no more than whether it has port modes. A failed read is answered
        // with kNoModes too, and the mode stays 0.
        if (rules.digitalMode == PortRules::Mode::FlagOnly)
            return st != 0 || !(r->OptionFlags & kOptionPortModes) ? kNoModes : 0;
        if (st != 0) return st;
        if (!(r->OptionFlags & kOptionPortModes)) return kNoModes;
        // The mode is packed into the low byte. With 0x40 set, the five lowest bits give a number
        // n and the mode is 4n + 2: 0x43 gives 3 * 4 + 2 = 14. This bit is tested first, so 0xC3
        // gives 14 as well. With 0x80 alone the mode is 1, otherwise 0.
        const uint8_t low = uint8_t(r->ModaADC & 0xFF);
        int32_t m = 0;
        if (low & 0x40)
            m = int32_t(low & 0x1F) * 4 + 2;
        else if (low & 0x80)
            m = 1;
        if (mode) *mode = m;
        return 0;
    }

    // ---- PWM ----
    static int32_t regulatorPWM(int32_t s, const void* data, int32_t* length) {
        if (!length) return kBadIndex;
        // The unsigned comparison also catches negative lengths, as -1 becomes 4294967295.
        if (uint32_t(*length) > uint32_t(kRegulatorMax)) return kHeld;
        const int32_t n = *length;
        // No data is fine as long as the length is 0; the block then goes out empty.
        if (n > 0 && !data) return kBadIndex;
        HoldWords* holds = F().holds ? F().holds() : nullptr;
        if (holds && holds->heldByOther(s, 1)) return kFailed;
        FamilyLock lock(F(), s);
        int32_t st = kFailed; // nothing is sent without a driver handle
        if (auto* h = F().handle(s)) {
            // The limit tested above also keeps the copy below from running past kRegulatorMax
            // bytes of payload.
            CommandBlockData b = makeCommand(kRegulatorBlock, uint32_t(n));
            if (n > 0) std::memcpy(b.payload, data, std::size_t(n));
            // Two things can fail: the request itself, which gives kFailed, and the command, whose
            // status the device leaves in the block.
            st = driverRequest(h, req::kProcessBlock, &b, sizeof b) ? int32_t(b.status) : kFailed;
        }
        // The lock is given up before the caller's memory is written. The length reported is the
        // one asked for, even when st is a failure.
        lock.release();
        *length = n;
        return st;
    }

    // ---- family A's indications and options ----
    static int32_t getIndication(int32_t s, int32_t kind, int32_t* on) {
        if (on) *on = 0;
        // The kind is checked first because it indexes kIndicationCodes.
        if (kind < 0 || kind > 3) return kNotSupported;
        if (bad(s)) return kBadIndex;
        CommandBlockData b = makeCommand(kIndicationCodes[kind], 2);
        // A read sends the value 2 under the same code with which setIndication sends 0 or 1. The
        // answer arrives in the same block.
        putU16(b, 0, 2);
        const int32_t st = lockedExchange(s, b);
        if (st != 0) return st;
        // A reply shorter than two bytes does not hold the word read below.
        if (b.length < 2) return kOverflow;
        if (on && u16At(b, 0) != 0) *on = 1;
        return 0;
    }
    static int32_t setIndication(int32_t s, int32_t kind, int32_t on) {
        if (kind < 0 || kind > 3) return kNotSupported;
        if (bad(s)) return kBadIndex;
        CommandBlockData b = makeCommand(kIndicationCodes[kind], 2);
        // Any non-zero value is sent as 1.
        putU16(b, 0, on ? 1 : 0);
        return lockedExchange(s, b);
    }
    static int32_t setStroboscope(int32_t s, int32_t first, int32_t second) {
        if (bad(s) || first < 0 || second < 0) return kBadIndex;
        // Two 32-bit numbers, the first at offset 0 and the second at 4, which makes the 8 bytes.
        CommandBlockData b = makeCommand(kStroboscope, 8);
        std::memcpy(b.payload, &first, 4);
        std::memcpy(b.payload + 4, &second, 4);
        return lockedExchange(s, b);
    }
    // The option bit alone is not enough, since on other devices the same bit stands for the
    // attenuation.
    static bool hasButton(const Rec* r) { return r->BitsADC > 16 && (r->OptionFlags & kOptionStopButton); }
    static int32_t getFilter(int32_t s, int32_t* value) {
        if (value) *value = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // A device of 16 bits or fewer has no such filter, whatever its record holds in the field.
        if (r->BitsADC <= 16) return kNotSupported;
        if (value) *value = int32_t(r->ChannelStatusFilter);
        return 0;
    }
    static int32_t setFilter(int32_t s, int32_t value) {
        if (bad(s)) return kBadIndex;
        // Not built on change, so a failed read or write comes back without a step flag.
        FamilyLock lock(F(), s);
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (r->BitsADC <= 16) return kNotSupported;
        r->ChannelStatusFilter = uint32_t(value);
        return F().applyInfo(s, r.bytes);
    }
    static int32_t getButton(int32_t s, int32_t* on) {
        if (on) *on = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!hasButton(r.get())) return kNotSupported;
        if (on) *on = int32_t(r->ExternalStopButton & 1);
        return 0;
    }
    static int32_t setButton(int32_t s, int32_t on) {
        if (bad(s)) return kBadIndex;
        // Just 0 and 1 are let through, because the final check compares the bit read back with
        // this very value; a 2 could never match.
        if (uint32_t(on) > 1) return kHeld;
        FamilyLock lock(F(), s);
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!hasButton(r.get())) return kNotSupported;
        const uint32_t old = r->ExternalStopButton;
        // Touches bit 0 alone and keeps the others: 6 becomes 7 when switched on, and 7 becomes 6
        // when switched off.
        const uint32_t now = on ? (old | 1u) : (old & ~1u);
        // With nothing to change, neither the write nor the check that follows it is made.
        if (now == old) return 0;
        r->ExternalStopButton = now;
        if ((st = F().applyInfo(s, r.bytes)) != 0) return st;
        // A write that returns 0 does not prove that the device took the bit. It is read into a
        // fresh buffer, and a device that ignored the change is answered with kNotSupported.
        Buf back;
        if ((st = F().getData(s, back.bytes)) != 0) return st;
        return int32_t(back->ExternalStopButton & 1) == on ? 0 : kNotSupported;
    }

    // ---- label ----
    static int32_t setLabel(int32_t s, const char16_t* text) {
        if (bad(s)) return kBadIndex;
        CommandBlockData b;
        // The text is turned into a block before the lock is taken, so a text that labelBlock
        // refuses never reaches the device.
        const int32_t st = fam::labelBlock(text, b);
        return st != 0 ? st : lockedExchange(s, b);
    }
    static int32_t getLabel(int32_t s, char16_t* out, int32_t capacity) {
        // Leaves an empty string on failure, provided the buffer has room for the terminator.
        if (out && capacity > 0) out[0] = 0;
        if (bad(s)) return kBadIndex;
        // The room is asked for in advance, so a capacity under 32 is refused however short the
        // stored label is.
        if (!out || capacity < 32) return kHeld;
        CommandBlockData b = makeCommand(command::kReadLabel, 32);
        const int32_t st = lockedExchange(s, b);
        return st != 0 ? st : fam::labelText(b, out, capacity);
    }

    // ---- DSP DAC buffer, capabilities, soft attenuation ----
    static int32_t setSizeBufferDSPDAC(int32_t s, uint32_t size) {
        return change(s, [&](Rec* r) {
            // An unsuitable size is moved into range, not refused. With a minimum of 128 and a
            // device maximum of 1024, 10 becomes 128 and 5000 becomes 1024. The maximum is applied
            // last and so wins if it is below the minimum.
            r->SizeBufferDSPDAC = std::min(std::max(size, rules.dspMinimum), r->MaxSizeBufferDSPDAC);
            return kApply;
        });
    }

    // ---- built-in generator ----
    // Under the lock: the record of GetInfoUnlocked, written only when `c` changed it.
    template <typename Change> static int32_t generator(int32_t s, Change c) {
        if (bad(s)) return kBadIndex;
        FamilyLock lock(F(), s);
        Buf r;
        // The lock is already held here, so the family's unlocked read is preferred; getData
        // serves families that have none.
        auto readInfo = F().getInfoUnlocked ? F().getInfoUnlocked : F().getData;
        int32_t st = readInfo(s, r.bytes);
        if (st != 0) return st;
        const int32_t own = c(r.get());
        // An answer of 0 or more ends here without a write: 0 when nothing had to change,
        // kNotSupported when the capability is missing.
        if (own >= 0) return own;
        return F().applyInfo(s, r.bytes);
    }
    template <uint16_t Bit> static int32_t setGeneratorBit(int32_t s, int32_t on) {
        return generator(s, [&](Rec* r) {
            if (!(r->GeneratorCaps & Bit)) return kNotSupported;
            // State bits without a matching capability are dropped on the way. With capabilities 5
            // and state 1, switching bit 4 on gives 5.
            uint16_t state = uint16_t(r->GeneratorState & r->GeneratorCaps);
            state = on ? uint16_t(state | Bit) : uint16_t(state & ~Bit);
            // Compared with the state as read, before masking. With capabilities 1 and state 3,
            // switching bit 1 on gives 1, which differs from 3 and is therefore written.
            if (state == r->GeneratorState) return 0;
            r->GeneratorState = state;
            return kApply;
        });
    }
    static int32_t getEnableGenerator(int32_t s, int32_t* on) {
        if (on) *on = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // The capability bit and the state bit have the same position, here bit 0.
        if (!(r->GeneratorCaps & 1)) return kNotSupported;
        if (on) *on = r->GeneratorState & 1;
        return 0;
    }
    static int32_t get1PPS(int32_t s, int32_t* on) {
        if (on) *on = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // The read can return 0 while the record itself reports an error, so ErrorCode and
        // Overflow are looked at before the capabilities are believed.
        if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
        if (r->Overflow != 0) return kOverflow;
        if (!(r->GeneratorCaps & 4)) return kNotSupported;
        // The mask is 4, so the state is shifted by two places to give 0 or 1.
        if (on) *on = (r->GeneratorState >> 2) & 1;
        return 0;
    }
    static int32_t getSine(int32_t s, int32_t* on, double* frequency, double* amplitude, double* offset) {
        if (on) *on = 0;
        if (frequency) *frequency = 0;
        if (amplitude) *amplitude = 0;
        if (offset) *offset = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!(r->GeneratorCaps & 2)) return kNotSupported;
        // Needed for the amplitude and the offset; the frequency is passed on as stored.
        const double res = dacResolution(r.get());
        if (on) *on = (r->GeneratorState >> 1) & 1;
        if (frequency) *frequency = r->SineFrequency;
        // The stored amplitude times the resolution is the peak, and dividing by the root of 2
        // gives the effective value: 1000 * 0.001 / 1.41421 is about 0.707. The offset is a
        // constant level and is just scaled.
        if (amplitude) *amplitude = double(r->SineAmplitude) * res / kSqrt2;
        if (offset) *offset = double(r->SineOffset) * res;
        return 0;
    }

    // ---- DAC multiplexer ----
    // The record is read before the mode is looked at: a device that does not
    // answer says so whatever the mode asked.
    static int32_t checkMux(int32_t s, int32_t mode) {
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // Mode 0, which setMuxMode takes as switching the multiplexer off, is not something to
        // check for and is answered with kNotSupported.
        if (mode != kDacMuxMode) return kNotSupported;
        return (r->DacMuxCaps & 1) ? 0 : kNotSupported;
    }
    static int32_t setMuxMode(int32_t s, int32_t mode) {
        // Unlike checkMux, a wrong mode is refused before the slot is checked or the device is
        // read.
        if (mode != kDacMuxMode && mode != 0) return kNotSupported;
        if (bad(s)) return kBadIndex;
        FamilyLock lock(F(), s);
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!(r->DacMuxCaps & 1)) return kNotSupported;
        // The record holds 1 or 0 where callers use kDacMuxMode or 0; getMuxMode translates back.
        const uint16_t now = mode == kDacMuxMode ? 1 : 0;
        if (r->DacMuxMode == now) return 0;
        r->DacMuxMode = now;
        return F().applyInfo(s, r.bytes);
    }
    static int32_t getMuxMode(int32_t s, int32_t* mode) {
        if (mode) *mode = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!(r->DacMuxCaps & 1)) return kNotSupported;
        // A stored value other than 1 reads as 0.
        if (mode) *mode = r->DacMuxMode == 1 ? kDacMuxMode : 0;
        return 0;
    }
    static int32_t getMuxWait(int32_t s, int32_t* wait) {
        if (wait) *wait = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // The wait functions report a missing multiplexer with their own code, where the mode
        // functions answer kNotSupported.
        if (!(r->DacMuxCaps & 1)) return kMuxMissing;
        if (wait) *wait = r->DacMuxWait;
        return 0;
    }
    // Writes the request and reads the record back: its error, ErrorCode, or 0x900 for Overflow.
    static int32_t writeAndReadBack(int32_t s, Buf& r) {
        // The caller holds the lock. The request and the answer share the buffer, so after a
        // return of 0 the record holds what the device now reports and no longer what was asked.
        int32_t st = F().applyInfo(s, r.bytes);
        if (st != 0) return st;
        if ((st = F().getData(s, r.bytes)) != 0) return st;
        if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
        return r->Overflow != 0 ? kOverflow : 0;
    }
    static int32_t setMuxWait(int32_t s, int32_t wait) {
        if (bad(s)) return kBadIndex;
        // A wait of 0 in the record means that none is in force, so 0 cannot be requested.
        if (wait == 0) return kHeld;
        FamilyLock lock(F(), s);
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // Having the multiplexer is not enough; its mode must have been switched on with
        // setMuxMode first.
        if (!(r->DacMuxCaps & 1) || r->DacMuxMode != 1) return kMuxMissing;
        // One wait at a time: the present one has to be taken back with resetMuxWait before
        // another is set.
        if (r->DacMuxWait != 0) return kMuxWaitInForce;
        if (r->DacMuxWaitRequest != 0) return kMuxPending;
        r->DacMuxWaitRequest = uint16_t(wait);
        if ((st = writeAndReadBack(s, r)) != 0) return st;
        // From here r is the device's answer. Success needs both signs: the wait has appeared in
        // DacMuxWait, and the request field has gone back to 0.
        if (r->DacMuxWait != uint16_t(wait)) return kMuxNotTaken;
        return r->DacMuxWaitRequest != 0 ? kMuxStillPending : 0;
    }
    static int32_t resetMuxWait(int32_t s, int32_t wait) {
        if (bad(s)) return kBadIndex;
        if (wait == 0) return kHeld;
        FamilyLock lock(F(), s);
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        if (!(r->DacMuxCaps & 1)) return kMuxMissing;
        // The caller has to name the wait that is in force, so one caller cannot take back a
        // different wait by mistake.
        if (r->DacMuxWait != uint16_t(wait)) return kMuxWaitInForce;
        if (r->DacMuxWaitRequest != 0) return kMuxPending;
        // The reset sends the same value again. What sets it apart from the request in setMuxWait
        // is the ModifyCode of 0xFFFF written with it.
        r->DacMuxWaitRequest = uint16_t(wait);
        r->ModifyCode = 0xFFFF;
        if ((st = writeAndReadBack(s, r)) != 0) return st;
        // The reverse of the check in setMuxWait: here the wait has to be gone.
        if (r->DacMuxWait != 0) return kMuxNotTaken;
        return r->DacMuxWaitRequest != 0 ? kMuxStillPending : 0;
    }
    static int32_t getMuxData(int32_t s, int32_t selector, int32_t* value) {
        if (value) *value = 0;
        if (bad(s)) return kBadIndex;
        // This value is fetched through the transport alone, with no path over a driver handle.
        if (!F().transport) return kMissing;
        return conn::call(*F().transport(), conn::Op::GetDataDACMUX, s, intptr_t(0), selector, value);
    }

    // ---- default settings ----
    static int32_t setDefaultInfo(int32_t s) {
        if (bad(s)) return kBadIndex;
        // The request carries no record, so its delivery is the one result there is.
        if (auto* h = F().handle(s)) return driverRequest(h, kReqDefaultInfo, nullptr, 0) ? 0 : kFailed;
        // The transport path is open just to families whose rules allow it; for others a missing
        // handle is a failure.
        if (!rules.defaultByLibrary || !F().transport) return kFailed;
        return flagged(conn::call(*F().transport(), conn::Op::SetDefaultInfo, s, intptr_t(0)), F().flag);
    }

    // ---- tenso settings and DAC filter ----
    static int32_t tensoChannel(int32_t s, int32_t channel) {
        // Reads the record to learn how many inputs the device really has. This is done outside
        // the command lock, so setTenso and getTenso call it before they take theirs.
        Buf r;
        const int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // Two limits apply: with 4 inputs channel 4 is refused, and with 16 inputs channel 8 is
        // refused, as the block has no words for it.
        if (channel < 0 || channel >= physicalInputs(r.get()) || channel >= kTensoChannels) return kHeld;
        return 0;
    }
    static int32_t getTenso(int32_t s, int32_t channel, int32_t* value, int32_t* first, int32_t* second) {
        for (int32_t* o : {value, first, second})
            if (o) *o = 0;
        if (bad(s)) return kBadIndex;
        int32_t st = tensoChannel(s, channel);
        if (st != 0) return st;
        // The block is 32 bytes: eight 16-bit values from offset 0, then from offset 16 eight
        // words that each pack two byte settings.
        CommandBlockData b = makeCommand(kTensoRead, 32);
        if ((st = lockedExchange(s, b)) != 0) return st;
        // Channel 3 has its value at offset 6 and its pair of bytes at offset 22.
        const uint16_t word = u16At(b, 16 + 2 * std::size_t(channel));
        if (value) *value = u16At(b, 2 * std::size_t(channel));
        if (first) *first = word & 0xFF;
        if (second) *second = word >> 8;
        return 0;
    }
    static int32_t setTenso(int32_t s, int32_t channel, int32_t value, int32_t first, int32_t second) {
        if (bad(s)) return kBadIndex;
        // The two settings share one word, so a larger first would spill into second. The unsigned
        // comparison refuses negative values too.
        if (uint32_t(first) > 255 || uint32_t(second) > 255) return kBadIndex;
        int32_t st = tensoChannel(s, channel);
        if (st != 0) return st;
        FamilyLock lock(F(), s);
        CommandBlockData b = makeCommand(kTensoRead, 32);
        // The write replaces the settings of all eight channels, so the present block is read
        // first and the seven others are carried over. The lock covers both exchanges, or a change
        // made in between would be lost.
        if ((st = exchange(s, b)) != 0) return st;
        CommandBlockData w = makeCommand(kTensoWrite, 32);
        std::memcpy(w.payload, b.payload, 32);
        putU16(w, 2 * std::size_t(channel), uint16_t(value));
        // The first setting is the low byte and the second the high one: 0x12 and 0x34 are stored
        // as 0x3412.
        putU16(w, 16 + 2 * std::size_t(channel), uint16_t(first | (second << 8)));
        return exchange(s, w);
    }
    static int32_t saveTenso(int32_t s) {
        if (bad(s)) return kBadIndex;
        // A command without payload; the settings themselves are not sent again.
        CommandBlockData b = makeCommand(kTensoSave, 0);
        return lockedExchange(s, b);
    }
    static int32_t defaultTenso(int32_t s) {
        if (bad(s)) return kBadIndex;
        FamilyLock lock(F(), s);
        CommandBlockData b = makeCommand(kTensoRead, 32);
        int32_t st = exchange(s, b);
        // The read goes first, so a device that cannot answer it is not written to.
        if (st != 0) return st;
        CommandBlockData w = makeCommand(kTensoWrite, 32);
        for (std::size_t c = 0; c < std::size_t(kTensoChannels); ++c)
            putU16(w, 16 + 2 * c, 0x7F7F);
        return exchange(s, w);
    }
    static int32_t getFilterDAC(int32_t s, int32_t* on) {
        if (on) *on = 0;
        if (bad(s)) return kBadIndex;
        Buf r;
        int32_t st = F().getData(s, r.bytes);
        if (st != 0) return st;
        // Tested before the command is tried, so a device of 16 bits or fewer is not asked.
        if (r->BitsADC <= 16) return kNotSupported;
        CommandBlockData b = makeCommand(kFilterRead, 0);
        st = lockedExchange(s, b);
        // For this command an overflow status is taken to mean that the device does not know it.
        if (st == kOverflow) return kNotSupported;
        if (st != 0) return st;
        // A reply too short for the word leaves 0 and still counts as success, where getIndication
        // would answer kOverflow.
        if (on && b.length > 1 && u16At(b, 0) != 0) *on = 1;
        return 0;
    }
    static int32_t setFilterDAC(int32_t s, int32_t on) {
        if (bad(s)) return kBadIndex;
        CommandBlockData b = makeCommand(kFilterSet, 2);
        putU16(b, 0, on ? 1 : 0);
        const int32_t st = lockedExchange(s, b);
        // The same translation as in getFilterDAC; other failures pass through unchanged.
        return st == kOverflow ? kNotSupported : st;
    }
};

} // namespace

// Picks the entry of the row that answers the question and calls it. Shared by the families,
// through Port::interrupt, and by the boards, through boardPacketSize.
int32_t interruptAnswer(const Operations& ops, Interrupt which, int32_t slot, int32_t* out) {
    // Stays null when the row has no such entry, which is then answered in one place below.
    int32_t (*entry)(int32_t, int32_t*) = nullptr;
    switch (which) {
    case Interrupt::SizeADC:
        entry = ops.getInterruptADC;
        break;
    case Interrupt::SizeDAC:
        entry = ops.getInterruptDAC;
        break;
    case Interrupt::MaxADC:
        entry = ops.getMaxInterruptADC;
        break;
    case Interrupt::MaxDAC:
        entry = ops.getMaxInterruptDAC;
        break;
    }
    if (!entry) {
        if (out) *out = 0;
        return kNotSupported;
    }
    return entry(slot, out);
}

// Turns a type and index into the slot that the row's entries take. The type has to be a known one
// with an operations row, as neither pointer is tested.
int32_t boardPacketSize(int32_t type, Interrupt which, int32_t index, int32_t* out) {
    const TypeTraits* t = traitsOf(type);
    return interruptAnswer(*t->ops, which, t->slotBase + index, out);
}

// For boards whose quantity is fixed at 1: the index is checked, but the device is not asked. The
// type must be known.
int32_t boardQuantityOne(int32_t type, int32_t index, int32_t* out) {
    if (out) *out = 0;
    if (!indexOk(*traitsOf(type), index)) return kBadIndex;
    if (out) *out = 1;
    return 0;
}

// The board's counterpart of the getDeviceCapabilities entry below, reading through boardRead
// because boards have no Family. The type must be known.
int32_t boardCapabilities(int32_t type, int32_t index, int32_t* out) {
    if (out) *out = 0;
    const TypeTraits& t = *traitsOf(type);
    if (!indexOk(t, index)) return kBadIndex;
    RequestRecord rr(t, index);
    const int32_t st = boardRead(t, index, rr);
    if (st != 0) return st;
    if (out) *out = rr.rec()->OptionFlags;
    return 0;
}

int32_t boardSoftAtten(int32_t type, int32_t index, int32_t* out) {
    if (out) *out = 0;
    const TypeTraits& t = *traitsOf(type);
    if (!indexOk(t, index)) return kBadIndex;
    RequestRecord rr(t, index);
    // Uses the older read request directly, unlike boardCapabilities, which leaves the choice to
    // boardRead.
    const int32_t st = boardRequest(t, index, req::kOldGetData, 0, rr);
    // The exact failure is dropped, so the positive answer 2 below keeps its own meaning.
    if (st != 0) return kFailed;
    if (rr.rec()->TypeADC == 0) return 2; // the half works as an ADC
    if (out) *out = (rr.rec()->OptionFlags & kOptionAtten) ? 1 : 0;
    return 0;
}

int32_t KdsGetDataExt(int32_t slot, void* buffer, uint32_t size); // the device-server guest's record read

// The bit is taken as it stands, without the revision test of the family entry.
int32_t guestSoftAtten(int32_t slot, int32_t* found) {
    if (found) *found = 0;
    Buf r;
    const int32_t st = KdsGetDataExt(slot, r.bytes, sizeof r.bytes);
    if (st != 0) return st;
    if (found) *found = (r->OptionFlags & kOptionAtten) ? 1 : 0;
    return 0;
}

// Fills the entries that the rules switch on and leaves the others as the family set them. Call it
// after the family's own entries are in place, because several branches look at those to decide
// whether to fill, replace or keep.
template <Family& (*F)()> void fillPortOperations(Family& f, const PortRules& rules) {
    using P = Port<F>;
    using I = Interrupt;
    // The static functions have no other way to see the rules, so they are stored before an entry
    // can be called.
    P::rules = rules;
    // Packets.
    f.getSizePacketADC = P::template getField<&Rec::SizePacketADC>;
    f.getMaxSizePacketADC = P::template getField<&Rec::MaxSizePacketADC>;
    f.getQuantityPacketsADC = P::template getField<&Rec::QuantityPacketsADC>;
    f.getMaxQuantityPacketsADC = P::template getField<&Rec::MaxQuantityPacketsADC>;
    if (rules.packetDAC) {
        f.getSizePacketDAC = P::template getField<&Rec::SizePacketDAC>;
        f.getMaxSizePacketDAC = P::template getField<&Rec::MaxSizePacketDAC>;
        f.getQuantityPacketsDAC = P::template getField<&Rec::QuantityPacketsDAC>;
        f.getMaxQuantityPacketsDAC = P::template getField<&Rec::MaxQuantityPacketsDAC>;
    } else {
        // Without DAC packets the interrupt size stands in for the packet size, but just where the
        // family has that entry. The DAC packet quantities are left untouched.
        if (f.getInterruptDAC) f.getSizePacketDAC = P::template interrupt<I::SizeDAC>;
        if (f.getMaxInterruptDAC) f.getMaxSizePacketDAC = P::template interrupt<I::MaxDAC>;
    }
    // Setters are switched on one by one, since a family may let a value be read that it does not
    // let be changed.
    if (rules.setSizeADC) f.setSizePacketADC = P::template setPacket<&Rec::SizePacketADC>;
    if (rules.setSizeDAC) f.setSizePacketDAC = P::template setPacket<&Rec::SizePacketDAC>;
    if (rules.setQuantityADC) f.setQuantityPacketsADC = P::template setPacket<&Rec::QuantityPacketsADC>;
    if (rules.setQuantityDAC) f.setQuantityPacketsDAC = P::template setPacket<&Rec::QuantityPacketsDAC>;
    // Digital port.
    if (rules.digitalPort) {
        f.getDigInput = P::getDigInput;
        // A getter that the family brought along is kept; the record read is the fallback.
        if (!f.getDigOutput)
            f.getDigOutput = [](int32_t s, uint32_t* o) {
                return P::read(s, o, [](Rec* r) { return r->DigitalOutput; });
            };
        if (!f.getDigOutEnable)
            f.getDigOutEnable = [](int32_t s, uint32_t* o) {
                return P::read(s, o, [](Rec* r) { return r->DigitalOutEnable; });
            };
        // A whole word is written only when it changes.
        if (!f.setDigOutputIfChanged || f.setDigOutputIfChanged == f.setDigOutput)
            f.setDigOutputIfChanged = P::template setWordIfChanged<false>;
        // An entry equal to the plain setter would write each time, so it is replaced as if it
        // were empty. A different function is the family's own version and stays.
        if (!f.setDigOutEnableIfChanged || f.setDigOutEnableIfChanged == f.setDigOutEnable)
            f.setDigOutEnableIfChanged = P::template setWordIfChanged<true>;
        if (!f.getQuantityChannelDigPort)
            f.getQuantityChannelDigPort = [](int32_t s, int32_t* o) {
                return P::read(s, o, [](Rec* r) { return r->QuantityChannelDigPort; });
            };
    }
    if (rules.digitalMode != PortRules::Mode::None) f.getDigitalMode = P::getDigitalMode;
    // PWM.
    if (rules.pwm) {
        f.findPWM = [](int32_t s, int32_t* o) {
            return P::read(s, o, [](Rec* r) { return (r->OptionFlags & kOptionPwm) ? 1 : 0; });
        };
        f.regulatorPWM = P::regulatorPWM;
    }
    // Family A's indications, options and extras.
    if (rules.optionsA) {
        f.getDeviceIndication = P::getIndication;
        f.setDeviceIndication = P::setIndication;
        // Highlight is kind 0 and error is kind 1. Kinds 2 and 3 are reached through the general
        // pair above.
        f.getHighlightDevice = [](int32_t s, int32_t* on) { return P::getIndication(s, 0, on); };
        f.setHighlightDevice = [](int32_t s, int32_t on) { return P::setIndication(s, 0, on); };
        f.getErrorIndication = [](int32_t s, int32_t* on) { return P::getIndication(s, 1, on); };
        f.setErrorIndication = [](int32_t s, int32_t on) { return P::setIndication(s, 1, on); };
        f.setStroboscope = P::setStroboscope;
        f.getChannelStatusFilter = P::getFilter;
        f.setChannelStatusFilter = P::setFilter;
        f.getExternalStopButton = P::getButton;
        f.setExternalStopButton = P::setButton;
        // The template argument is the bit in GeneratorCaps and GeneratorState: 1 enables the
        // generator and 4 is the 1PPS output. Bit 2, the sine, is just read, by getSine.
        f.setEnableBuiltinGenerator = P::template setGeneratorBit<1>;
        f.set1PPSBuiltinGenerator = P::template setGeneratorBit<4>;
        f.getEnableBuiltinGenerator = P::getEnableGenerator;
        f.get1PPSBuiltinGenerator = P::get1PPS;
        f.getSineBuiltinGenerator = P::getSine;
        f.checkModeDACMUX = P::checkMux;
        f.setModeDACMUX = P::setMuxMode;
        f.getModeDACMUX = P::getMuxMode;
        f.getWaitDACMUX = P::getMuxWait;
        f.setWaitDACMUX = P::setMuxWait;
        f.resetWaitDACMUX = P::resetMuxWait;
        f.getDataDACMUX = P::getMuxData;
        f.getSettingsTenso = P::getTenso;
        f.setSettingsTenso = P::setTenso;
        f.saveSettingsTenso = P::saveTenso;
        f.setDefaultSettingsTenso = P::defaultTenso;
        f.getLPFDAC = P::getFilterDAC;
        f.setLPFDAC = P::setFilterDAC;
    }
    if (rules.label) {
        f.setDeviceLabel = P::setLabel;
        f.getDeviceLabel = P::getLabel;
    }
    // The minimum doubles as the switch: 0 means that the family has no such buffer, and other
    // values are the lower limit in setSizeBufferDSPDAC.
    if (rules.dspMinimum != 0) {
        f.getMaxSizeBufferDSPDAC = [](int32_t s, int32_t* o) {
            return P::read(s, o, [](Rec* r) { return r->MaxSizeBufferDSPDAC; });
        };
        f.getSizeBufferDSPDAC = [](int32_t s, int32_t* o) {
            return P::read(s, o, [](Rec* r) { return r->SizeBufferDSPDAC; });
        };
        f.setSizeBufferDSPDAC = P::setSizeBufferDSPDAC;
    }
    if (rules.capabilities)
        f.getDeviceCapabilities = [](int32_t s, int32_t* o) {
            return P::read(s, o, [](Rec* r) { return r->OptionFlags; });
        };
    if (rules.softAtten)
        f.findSoftAtten = [](int32_t s, int32_t* o) {
            // Before revision 3 the bit is not taken as a sign of the attenuation, and the answer
            // is 0 with a status of 0.
            return P::read(s, o, [](Rec* r) { return r->Revision >= 3 && (r->OptionFlags & kOptionAtten); });
        };
    if (rules.defaultInfo) f.setDefaultInfo = P::setDefaultInfo;
}

// The template body is in this source file, so a family that calls it from another one needs its
// line here; without it the program does not link.
template void fillPortOperations<famOsc>(Family&, const PortRules&);
template void fillPortOperations<famG>(Family&, const PortRules&);
template void fillPortOperations<famH>(Family&, const PortRules&);
template void fillPortOperations<famA>(Family&, const PortRules&);
template void fillPortOperations<famE>(Family&, const PortRules&);
template void fillPortOperations<famC>(Family&, const PortRules&);
template void fillPortOperations<famD>(Family&, const PortRules&);
template void fillPortOperations<famF>(Family&, const PortRules&);
template void fillPortOperations<famB>(Family&, const PortRules&);

} // namespace varnik::quorin

using namespace varnik::quorin;

namespace {
// A known type clears the outputs before it answers, whether it has the
// operation or not; an unknown code touches nothing.
template <typename... T> void zero(int32_t type, T*... out) {
    // Outputs are tested one by one, so a caller may pass null for those it does not want.
    if (!traitsOf(type)) return;
    ((out ? void(*out = T{}) : void()), ...);
}
} // namespace

extern "C" {

// Getters whose outputs are cleared before the type is looked at.
int32_t KGetDeviceIndication(int32_t type, int32_t index, int32_t kind, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getDeviceIndication>(type, index, kind, on);
}
int32_t KGetHighlightDevice(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getHighlightDevice>(type, index, on);
}
int32_t KGetErrorIndication(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getErrorIndication>(type, index, on);
}
int32_t KGetChannelStatusFilter(int32_t type, int32_t index, int32_t* value) {
    zero(type, value);
    return dispatch<&Operations::getChannelStatusFilter>(type, index, value);
}
int32_t KGetExternalStopButton(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getExternalStopButton>(type, index, on);
}
int32_t KGetMaxSizeBufferDSPDAC(int32_t type, int32_t index, int32_t* size) {
    zero(type, size);
    return dispatch<&Operations::getMaxSizeBufferDSPDAC>(type, index, size);
}
int32_t KGetSizeBufferDSPDAC(int32_t type, int32_t index, int32_t* size) {
    zero(type, size);
    return dispatch<&Operations::getSizeBufferDSPDAC>(type, index, size);
}
int32_t KGetDeviceCapabilities(int32_t type, int32_t index, int32_t* caps) {
    zero(type, caps);
    return dispatch<&Operations::getDeviceCapabilities>(type, index, caps);
}
int32_t KFindSoftAtten(int32_t type, int32_t index, int32_t* found) {
    zero(type, found);
    return dispatch<&Operations::findSoftAtten>(type, index, found);
}
int32_t KGetDeviceLabel(int32_t type, int32_t index, char16_t* label, int32_t capacity) {
    // Not done through zero, which knows nothing of the capacity and would write into a buffer of
    // size 0.
    if (traitsOf(type) && label && capacity > 0) label[0] = 0;
    return dispatch<&Operations::getDeviceLabel>(type, index, label, capacity);
}
int32_t KGetEnableBuiltinGenerator(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getEnableBuiltinGenerator>(type, index, on);
}
int32_t KGetSineBuiltinGenerator(int32_t type, int32_t index, int32_t* on, double* frequency,
                                 double* amplitude, double* offset) {
    // The outputs differ in type; each is cleared with the zero of its own type.
    zero(type, on, frequency, amplitude, offset);
    return dispatch<&Operations::getSineBuiltinGenerator>(type, index, on, frequency, amplitude, offset);
}
int32_t KGet1PPSBuiltinGenerator(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::get1PPSBuiltinGenerator>(type, index, on);
}
int32_t KGetActuator(int32_t type, int32_t index, int32_t* state) {
    zero(type, state);
    // fillPortOperations sets no getActuator, so this entry has to come from the row itself.
    return dispatch<&Operations::getActuator>(type, index, state);
}
int32_t KGetModeDACMUX(int32_t type, int32_t index, int32_t* mode) {
    zero(type, mode);
    return dispatch<&Operations::getModeDACMUX>(type, index, mode);
}
int32_t KGetWaitDACMUX(int32_t type, int32_t index, int32_t* wait) {
    zero(type, wait);
    return dispatch<&Operations::getWaitDACMUX>(type, index, wait);
}
int32_t KGetDataDACMUX(int32_t type, int32_t index, int32_t selector, int32_t* value) {
    zero(type, value);
    return dispatch<&Operations::getDataDACMUX>(type, index, selector, value);
}
int32_t KGetSettingsTenso(int32_t type, int32_t index, int32_t channel, int32_t* value, int32_t* firstByte,
                          int32_t* secondByte) {
    zero(type, value, firstByte, secondByte);
    return dispatch<&Operations::getSettingsTenso>(type, index, channel, value, firstByte, secondByte);
}
int32_t KGetLPFDAC(int32_t type, int32_t index, int32_t* on) {
    zero(type, on);
    return dispatch<&Operations::getLPFDAC>(type, index, on);
}
int32_t KReadFile(int32_t type, int32_t index, const char* name, void* buffer, uint32_t* length) {
    const TypeTraits* t = traitsOf(type);
    // Worked out before the dispatch, because for a served type the caller's length has to reach
    // the operation untouched.
    const bool served = t && t->ops && t->ops->readFile;
    // Unlike the getters above, a refusal leaves no length behind even for a
    // code that names no type: a caller may take it as bytes read.
    if (!served && length) *length = 0;
    // Asked of served types alone, so a type without the operation gets the refusal of dispatch
    // even when the name is null.
    if (served && !name) return 2; // a bad argument, as the transfer service answers it
    return dispatch<&Operations::readFile>(type, index, name, buffer, length);
}

} // extern "C"
