// The type-20 operations: the read-change-send sequences over the device's
// record, the calibration, TEDS and stored-memory operations, and the
// operations table of the type-20 row, through which the exports reach them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core.h"
#include "guest.h"

namespace varnik::quorin {

using kds::Guest;
using kds::KdsEnsureGuest;
using kds::operationLog;
using kds::party::get;
using kds::party::put;

namespace {
// The size of a whole record, the form PutInfo sends. A function that changes one field therefore
// reads all 2048 bytes into a local buffer, edits them there and sends the whole buffer back;
// after a shorter read the tail sent would be whatever the stack held.
constexpr uint32_t kRecord = 2048;
constexpr int32_t kNoGuest = 1; // the guest could not be made: as a loop that does not run

Guest* guest() {
    return KdsEnsureGuest();
}
uint32_t dev(int32_t slot) {
    return uint32_t(slot); // a negative slot is out of range for the guest too
}
} // namespace

// Asks for the record with the extended flag set and logs a failure before passing its code on. It
// takes no operation mutex, which lets KdsPutInfoExt call it while holding that mutex.
int32_t KdsGetDataExt(int32_t slot, void* buffer, uint32_t size) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    int32_t r = g->ReadInfo(dev(slot), true, buffer, size);
    if (r != 0) operationLog("KdsGetDataExt").Print("get view err {}\n", r);
    return r;
}

// Merges the settable fields of a caller's record into the device's current one and sends the
// result only if something differs. The caller's buffer is read up to byte 1100 (the field at 1096
// is four bytes wide), so the 1176-byte form that getInfo fills is long enough here.
int32_t KdsPutInfoExt(int32_t slot, const void* record) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    if (!record) return kBadIndex;
    // Held from the read to the send: without it, two threads could read the same record and the
    // later send would undo the earlier one's change. operationMutex takes the device number
    // modulo kDevices, so an out-of-range slot still picks a mutex inside the array: -1 becomes
    // 4294967295 and locks number 33.
    std::lock_guard l(g->operationMutex(dev(slot)));
    alignas(8) uint8_t cur[kRecord];
    int32_t r = KdsGetDataExt(slot, cur, kRecord);
    if (r != 0) return r;
    const auto* in = static_cast<const uint8_t*>(record);
    operationLog("KdsPutInfoExt")
        .Print("PUTINFO CALLED start {}:{}->{}:{} channel {:#x}:{:#x}->{:#x}:{:#x} hcp {:#x}->{:#x} amp "
               "{},{}->{},{}\n",
               get<int16_t>(cur, 10), get<uint32_t>(cur, 1048), get<int16_t>(in, 10), get<uint32_t>(in, 1048),
               get<uint32_t>(cur, 12), get<uint32_t>(cur, 1060), get<uint32_t>(in, 12),
               get<uint32_t>(in, 1060), get<uint32_t>(cur, 16), get<uint32_t>(in, 16), get<uint16_t>(cur, 28),
               get<uint16_t>(cur, 30), get<uint16_t>(in, 28), get<uint16_t>(in, 30));
    // Only the settable fields are taken; running flags and the rest are the device's.
    static constexpr std::pair<std::size_t, std::size_t> kFields[] = {{12, 4}, {1060, 4}, {16, 4},  {28, 2},
                                                                      {30, 2}, {752, 4},  {1096, 4}};
    bool changed = false;
    // The differing fields are laid over the record just read, so every other byte goes back as
    // the device gave it. If only the four bytes at 752 differ, the record sent is the current one
    // with a new ADC rate index; if no field differs, nothing is sent and the result is 0.
    for (auto [offset, width] : kFields)
        if (std::memcmp(cur + offset, in + offset, width) != 0) {
            std::memcpy(cur + offset, in + offset, width);
            changed = true;
        }
    return changed ? g->PutInfo(dev(slot), cur).code : 0;
}

namespace {
// One bit of a mask of the record, set or cleared, and the record sent when it changed.
int32_t setMaskBit(int32_t slot, std::size_t offset, int32_t on, int32_t channel) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    // The mutex is not recursive, so a function holding it must not call another that locks it,
    // such as KdsPutInfoExt. That is one reason the record goes out through Guest::PutInfo below;
    // the other is that KdsPutInfoExt would drop the charge mask at 1632, which is not among its
    // settable fields.
    std::lock_guard l(g->operationMutex(dev(slot)));
    alignas(8) uint8_t rec[kRecord];
    int32_t r = g->ReadInfo(dev(slot), true, rec, kRecord);
    if (r != 0) return r;
    const uint32_t mask = get<uint32_t>(rec, offset);
    // The shift count is reduced modulo 32, because shifting a 32-bit value by 32 or more is
    // undefined. With mask 0b0101 and channel 1, switching on gives 0b0111; switching channel 2
    // off gives 0b0001.
    const uint32_t bit = 1u << (uint32_t(channel) & 31u);
    const uint32_t next = on ? (mask | bit) : (mask & ~bit);
    // A bit that already has the wanted value costs no send; the call still succeeds with 0.
    if (next == mask) return 0;
    put<uint32_t>(rec, offset, next);
    return g->PutInfo(dev(slot), rec).code;
}
} // namespace

// The mask at 12 has one bit per ADC channel. The argument order here is slot, on, channel, while
// the operations table takes slot, channel, on; the lambdas in kdsOperations swap them.
int32_t KdsSetInput(int32_t slot, int32_t on, int32_t channel) {
    operationLog("KdsSetInput").Print("CHANNEL_ADC {} {}\n", channel, on);
    return setMaskBit(slot, 12, on, channel);
}
int32_t KdsSetOutput(int32_t slot, int32_t on, int32_t channel) {
    operationLog("KdsSetOutput").Print("CHANNEL_DAC {} {}\n", channel, on);
    return setMaskBit(slot, 1060, on, channel);
}
int32_t KdsSetIcp(int32_t slot, int32_t on, int32_t channel) {
    operationLog("KdsSetIcp").Print("CHANNEL {} {}\n", channel, on);
    return setMaskBit(slot, 16, on, channel);
}
// The charge mask at 1632 is changed only through this path in these operations, since
// KdsPutInfoExt ignores that field of the caller's record.
int32_t KdsSetCharge(int32_t slot, int32_t on, int32_t channel) {
    operationLog("KdsSetCharge").Print("charge[{}] = {}\n", channel, on);
    return setMaskBit(slot, 1632, on, channel);
}

// Replaces a whole channel mask at once, where KdsSetInput and KdsSetOutput change a single bit of
// it. Selector 0 is the ADC mask at 12 and 1 the DAC mask at 1060; note that the mask comes before
// the slot in the arguments.
int32_t KdsSetChannelMask(uint32_t mask, int32_t slot, int32_t selector) {
    if (selector < 0 || selector > 2) return kHeld;
    operationLog("KdsSetChannelMask").Print("CHANNEL_{}={:#x}\n", selector == 0 ? "ADC" : "DAC", mask);
    Guest* g = guest();
    if (!g) return kNoGuest;
    std::lock_guard l(g->operationMutex(dev(slot)));
    alignas(8) uint8_t rec[kRecord];
    int32_t r = g->ReadInfo(dev(slot), true, rec, kRecord);
    // Selector 2 stops here: it reads the record and returns the result of that read, and the mask
    // is not applied.
    if (r != 0 || selector == 2) return r;
    const std::size_t offset = selector == 0 ? 12 : 1060;
    if (get<uint32_t>(rec, offset) == mask) return 0;
    put<uint32_t>(rec, offset, mask);
    return g->PutInfo(dev(slot), rec).code;
}

namespace {
// Where one stream's rate lives: the record offset of its rate index, the offset of the resulting
// frequency as a double, and the function that picks the model's rate list the index points into.
struct RateSide {
    std::size_t index, frequency;
    const std::vector<float>& (*rates)(const kds::model::profile&);
};
// Indexed by selector, 0 for ADC and 1 for DAC. The index offsets 752 and 1096 must stay the same
// as those in the field list of KdsPutInfoExt, which lets a caller's record change the same
// indices.
const RateSide kRateSides[2] = {
    {752, 728, [](const kds::model::profile& s) -> const std::vector<float>& { return s.adcRates; }},
    {1096, 1072, [](const kds::model::profile& s) -> const std::vector<float>& { return s.dacRates; }},
};

// Stores a rate index, sends the record and reads back the frequency the device took.
int32_t applyRate(Guest& g, int32_t slot, uint8_t* rec, const RateSide& side, uint32_t index, double* freq) {
    // The caller must hold the slot's operation mutex and pass a complete, freshly read record,
    // because all of it is sent. The buffer is then overwritten by the second read.
    put<uint32_t>(rec, side.index, index);
    int32_t r = g.PutInfo(dev(slot), rec).code;
    if (r != 0) return r;
    // The record is read again because only the index was written; the frequency field in the
    // buffer is still the one from before the change. If this read fails, its error is returned
    // although the new index has already been accepted.
    r = g.ReadInfo(dev(slot), true, rec, kRecord);
    if (r != 0) return r;
    if (freq) *freq = get<double>(rec, side.frequency);
    return 0;
}
} // namespace

// Moves the rate by one entry of the model's list, whatever the size of `direction`; only its sign
// counts. At either end of the list, or with direction 0, nothing is sent and the result is 0.
int32_t KdsSetNextFreq(int32_t slot, int32_t selector, int32_t direction, double* freq) {
    if (selector < 0 || selector > 1) return kHeld;
    Guest* g = guest();
    if (!g) return kNoGuest;
    std::lock_guard l(g->operationMutex(dev(slot)));
    alignas(8) uint8_t rec[kRecord];
    int32_t r = g->ReadInfo(dev(slot), true, rec, kRecord);
    if (r != 0) return r;
    kds::model::profile spec;
    r = g->LoadProfile(dev(slot), &spec);
    if (r != 0) return r;
    const RateSide& side = kRateSides[selector];
    const std::size_t count = side.rates(spec).size();
    const uint32_t index = get<uint32_t>(rec, side.index);
    // With the nql list of 200000, 100000, 50000 and 25000 Hz and index 1, direction 1 gives index
    // 0 (200000 Hz) and direction -1 gives index 2 (50000 Hz). The minimum with the list's length
    // handles a stored index beyond the list: from 9, a step up lands on entry 3, the last one.
    uint32_t next = index;
    // The list runs fastest first: a step up is a faster rate, a lower index.
    if (direction > 0 && index > 0) next = std::min<uint32_t>(index, uint32_t(count)) - 1;
    if (direction < 0 && index + 1 < count) next = index + 1;
    if (next == index) return 0;
    return applyRate(*g, slot, rec, side, next, freq);
}

// Sets a rate by its frequency, which must be an entry of the model's list; there is no rounding
// to the nearest one. `freq` is cleared first, so it reads 0 after a failure in any step before
// the new frequency is read. Selector 0 means ADC and any other value DAC.
int32_t KdsSetFreq(int32_t slot, int32_t selector, double frequency, double* freq) {
    if (freq) *freq = 0;
    Guest* g = guest();
    if (!g) return kNoGuest;
    std::lock_guard l(g->operationMutex(dev(slot)));
    kds::model::profile spec;
    int32_t r = g->LoadProfile(dev(slot), &spec);
    if (r != 0) return r;
    const RateSide& side = kRateSides[selector == 0 ? 0 : 1];
    // A reference into the local `spec`, so `spec` must outlive both it and the iterator found in
    // it.
    const std::vector<float>& rates = side.rates(spec);
    // The list holds floats, so the request is narrowed before comparing. Neighbouring floats near
    // 100000 are about 0.008 apart, far more than the 1e-9 tolerance, so the match is in effect
    // exact: 100000.0 is found and 100001.0 gives kHeld.
    const float wanted = float(frequency);
    auto it =
        std::find_if(rates.begin(), rates.end(), [&](float e) { return std::fabs(e - wanted) <= 1e-9; });
    if (it == rates.end()) return kHeld;
    alignas(8) uint8_t rec[kRecord];
    r = g->ReadInfo(dev(slot), true, rec, kRecord);
    if (r != 0) return r;
    const uint32_t index = uint32_t(it - rates.begin());
    // When the device already has this index, the frequency comes from the record in hand and
    // nothing is sent.
    if (get<uint32_t>(rec, side.index) == index) {
        if (freq) *freq = get<double>(rec, side.frequency);
        return 0;
    }
    return applyRate(*g, slot, rec, side, index, freq);
}

namespace {
// The key of one calibration entry: stream 0 is ADC, 1 is DAC. The gain is the gain's value from
// the model's list, not its position there.
struct CalibrationChoice {
    uint32_t stream, channel;
    float gain;
};
// The stream, channel and gain a calibration selector names, or an error.
int32_t chooseCalibration(Guest& g, int32_t slot, int32_t selector, int32_t channel, int32_t other,
                          CalibrationChoice* c) {
    // Checked before the conversion to unsigned, so that a negative channel costs no request to
    // the device.
    if (channel < 0) return kHeld;
    alignas(8) uint8_t rec[kRecord];
    int32_t r = g.ReadInfo(dev(slot), true, rec, kRecord);
    if (r != 0) return r;
    kds::model::profile spec;
    r = g.LoadProfile(dev(slot), &spec);
    if (r != 0) return r;
    const uint32_t ch = uint32_t(channel);
    // Flag 6 means that each DAC channel owns two neighbouring calibration channels. Selector 1
    // then names the even one and selector 2 the odd one, so DAC channel 1 has entries 2 and 3.
    // Without the flag, selector 1 uses the channel number as it is and selector 2 is refused.
    const bool pairs = spec.flag(6);
    switch (selector) {
    case 0: {
        // The record gives the device's ADC channel count at 832. The limit of 32 also bounds the
        // table of 16-bit gain codes, which starts at 28: channel 31 is read at byte 90.
        if (ch >= get<uint16_t>(rec, 832) || ch >= 32) return kHeld;
        // The channel's current gain decides which entry is meant. With the pqf gains 1, 10 and
        // 100, a code of 2 selects the entry for gain 100; a code of 3 has no gain in the list and
        // gives kFailed.
        const uint16_t code = get<uint16_t>(rec, 28 + 2 * std::size_t(ch));
        if (code >= spec.gains.size()) return kFailed;
        *c = {0, ch, spec.gains[code]};
        return 0;
    }
    case 1:
        if (ch >= get<uint16_t>(rec, 834)) return kHeld;
        *c = {1, pairs ? ch * 2 : ch, 1.0f};
        return 0;
    case 2:
        if (!pairs || ch >= get<uint16_t>(rec, 834)) return kHeld;
        *c = {1, ch * 2 + 1, 1.0f};
        return 0;
    default:
        // The caller supplies the code for an unknown selector: reading answers kNotSupported and
        // writing kHeld.
        return other;
    }
}
} // namespace

// Both outputs are cleared first and filled only on success, so every error leaves 0 in them.
// Either pointer may be null when the caller wants just one value.
int32_t KdsGetCalibrData(int32_t slot, int32_t selector, int32_t channel, double* ratio, double* third) {
    if (ratio) *ratio = 0;
    if (third) *third = 0;
    Guest* g = guest();
    if (!g) return kNoGuest;
    CalibrationChoice c{};
    int32_t r = chooseCalibration(*g, slot, selector, channel, kNotSupported, &c);
    if (r != 0) return r;
    float rt = 1.0f, th = 0.0f;
    r = g->GetCalibration(dev(slot), c.stream, c.channel, c.gain, &rt, &th).code;
    if (r == 0) {
        if (ratio) *ratio = rt;
        if (third) *third = th;
    }
    return r;
}

// Writes the entry that KdsGetCalibrData would read for the same selector and channel. For an ADC
// channel this is the entry of the gain set at the moment of the call, so the gain must be chosen
// before calibrating. The values are stored as floats.
int32_t KdsSetCalibrData(int32_t slot, int32_t selector, double ratio, int32_t channel, double third) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    CalibrationChoice c{};
    int32_t r = chooseCalibration(*g, slot, selector, channel, kHeld, &c);
    if (r != 0) return r;
    return g->SetCalibration(dev(slot), c.stream, c.channel, c.gain, float(ratio), float(third)).code;
}

int32_t KdsSetDefaultCalibration(int32_t slot) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    int32_t r = g->Command(dev(slot), 11).code;
    operationLog("KdsSetDefaultCalibration").Print("set default calibration ({}) result {}\n", slot, r);
    return r;
}

namespace {
// A TEDS request: the record says whether the device has TEDS, the last kept answer holds its 8 bytes.
int32_t tedsRequest(int32_t slot, int32_t channel, uint32_t code, bool rangeChecked, uint8_t* bytes) {
    alignas(8) uint8_t rec[kRecord];
    int32_t r = KdsGetDataExt(slot, rec, kRecord);
    if (r != 0) return r;
    // The channel is checked against the ADC channel count only when the caller asks for it:
    // opening does, reading does not.
    if (rangeChecked && (channel < 0 || channel >= get<uint16_t>(rec, 832))) return kHeld;
    // The same bit of the word at 8 that findTEDS reports through capability<0x100>. Without it
    // the request is not sent at all.
    if ((get<uint16_t>(rec, 8) & 0x100) == 0) return kLockRefused;
    // The guest pointer is used without a check here, so both callers test it before they call
    // this function.
    kds::Result res = guest()->TedsCommand(dev(slot), code, uint32_t(channel));
    r = res.code;
    if (r == 0) {
        // The 8 bytes start at 16 in the packet, hence the minimum of 24. A successful request
        // with no such answer is turned into -1, so `bytes` is written only when the result is 0.
        if (res.packets.empty() || res.packets.back().size() < 24)
            r = -1;
        else
            std::memcpy(bytes, res.packets.back().data() + 16, 8);
    }
    return r;
}
} // namespace

int32_t KdsOpenTeds(int32_t slot, int32_t channel, uint8_t* out) {
    if (!guest()) return kNoGuest;
    uint8_t bytes[8] = {};
    int32_t r = tedsRequest(slot, channel, 26, true, bytes);
    operationLog("KdsOpenTeds").Print("open teds {} err {}\n", channel, r);
    if (r == 0 && out) std::memcpy(out, bytes, 8);
    return r;
}

// `length` is the buffer's capacity on entry and the number of bytes written on return.
int32_t KdsReadTeds(int32_t slot, int32_t channel, void* buffer, int32_t* length) {
    if (!guest()) return kNoGuest;
    if (!buffer || !length) return kBadIndex;
    uint8_t bytes[8] = {};
    int32_t r = tedsRequest(slot, channel, 27, false, bytes);
    operationLog("KdsReadTeds").Print("read teds {} err {}\n", channel, r);
    if (r != 0) {
        *length = 0;
        return r;
    }
    // At most the 8 bytes held are copied: a capacity of 20 returns 8, 4 returns 4, and a negative
    // one returns 0.
    const int32_t n = std::clamp<int32_t>(*length, 0, 8);
    std::memcpy(buffer, bytes, std::size_t(n));
    *length = n;
    return 0;
}

int32_t KdsCloseTeds(int32_t slot) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    int32_t r = g->Command(dev(slot), 28).code;
    operationLog("KdsCloseTeds").Print("close teds err {}\n", r);
    return r;
}

namespace {
// The two stored copies of a memory name: ":#3" is /user/0 and /user/1, ":#4" /user/2 and /user/3.
bool copiesOf(const char* name, const char** first, const char** second) {
    // An unknown name leaves both outputs unset, so a caller must not use them after a false
    // result.
    if (std::strcmp(name, ":#3") == 0) {
        *first = "/user/0";
        *second = "/user/1";
        return true;
    }
    if (std::strcmp(name, ":#4") == 0) {
        *first = "/user/2";
        *second = "/user/3";
        return true;
    }
    return false;
}
} // namespace

// Writes the same content to both copies, first one first, so that readFile has a second copy to
// turn to. The second is written only if the first succeeded. Null data stores an empty entry,
// which reads back as length 0.
int32_t KdsSaveFile(int32_t slot, const char* name, const void* data, uint32_t length) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    if (!name) return 2;
    if (!data) length = 0;
    // The length has to fit in the 16-bit prefix, and 0xFFFF is kept out because KdsReadFile takes
    // that value as a sign to try the other copy. The largest content is thus 65534 bytes.
    if (length > 0xFFFE) return 2;
    const char *first, *second;
    if (!copiesOf(name, &first, &second)) return 3;
    // The stored form is a two-byte length followed by the content: 5 bytes of data make a 7-byte
    // write. KdsReadFile depends on this layout.
    std::vector<uint8_t> content(2 + std::size_t(length));
    put<uint16_t>(content.data(), 0, uint16_t(length));
    if (length) std::memcpy(content.data() + 2, data, length);
    int32_t r = g->WriteFileBytes(dev(slot), first, uint32_t(content.size()), content.data());
    if (r == 0) r = g->WriteFileBytes(dev(slot), second, uint32_t(content.size()), content.data());
    return r < 0 ? kFailed : r;
}

// One stored copy: true when the read is done, false when the other copy should be tried.
struct KdsReadContext {
    int32_t result = 0;
    int32_t device = 0;
    void* buffer = nullptr;
    uint32_t length = 0; // capacity in, bytes read out
};
// Reads the length prefix first and then exactly that many bytes from offset 2. The outcome goes
// into `c.result`, and the return value says only whether to stop; true can go with an error code.
// The caller must have made sure that the guest exists.
bool KdsReadFile(KdsReadContext& c, const char* name) {
    Guest* g = guest();
    uint16_t stored = 0;
    int32_t r = g->ReadFileBytes(dev(c.device), 0, 2, &stored, name);
    if (r < 0) {
        c.result = kFailed;
        return false;
    }
    c.result = r;
    // A positive code ends the whole read with that code, while a negative one above sends the
    // caller to the other copy.
    if (r != 0) return true;
    if (stored == 0) {
        c.length = 0;
        return true;
    }
    if (stored == 0xFFFF) {
        c.result = 3;
        return false;
    }
    // Content larger than the caller's buffer stops the read with 3 before anything is written to
    // the buffer. The other copy is not tried.
    if (stored > c.length) {
        c.result = 3;
        return true;
    }
    r = g->ReadFileBytes(dev(c.device), 2, stored, c.buffer, name);
    c.result = r < 0 ? kFailed : r;
    // Unlike the prefix read, any failure here, positive or negative, lets the other copy be
    // tried.
    if (r != 0) return false;
    c.length = stored;
    return true;
}

namespace {
int32_t readFile(int32_t slot, const char* name, void* buffer, uint32_t* length) {
    if (!guest()) return kNoGuest;
    if (!name) return 0;
    if (!buffer || !length || *length < 1 || *length > 65536) return 2;
    const char *first, *second;
    if (!copiesOf(name, &first, &second)) return 3;
    KdsReadContext c{0, slot, buffer, *length};
    // When the first copy asks for a second try, its result is replaced, so the code returned is
    // that of the second copy.
    if (!KdsReadFile(c, first)) {
        c.length = *length;
        KdsReadFile(c, second);
    }
    // The caller's length changes only on success; after an error it still holds the capacity
    // passed in.
    if (c.result == 0) *length = c.length;
    return c.result;
}

// Record fields the exports read: the record through the guest, then the field.
template <typename Out, typename Get> int32_t fromRecord(int32_t slot, Out* out, Get field) {
    if (out) *out = Out{};
    alignas(8) uint8_t rec[kRecord];
    int32_t r = KdsGetDataExt(slot, rec, kRecord);
    if (r == 0 && out) *out = Out(field(rec));
    return r;
}
// The offset and stored type are template arguments and the output type follows from the pointer,
// so each instance fits a plain entry of the operations table. field<796, uint16_t, int32_t> reads
// two bytes and widens them.
template <std::size_t Offset, typename T, typename Out> int32_t field(int32_t slot, Out* out) {
    return fromRecord(slot, out, [](const uint8_t* rec) { return get<T>(rec, Offset); });
}
template <std::size_t Offset> int32_t maskBit(int32_t slot, int32_t channel, int32_t* on) {
    return fromRecord(slot, on, [channel](const uint8_t* rec) {
        return int32_t((get<uint32_t>(rec, Offset) >> (uint32_t(channel) & 31u)) & 1u);
    });
}
template <uint16_t Bit> int32_t capability(int32_t slot, int32_t* found) {
    return fromRecord(slot, found,
                      [](const uint8_t* rec) { return int32_t((get<uint16_t>(rec, 8) & Bit) != 0); });
}

// Looks up the model's rate list, not the device's current setting. For nql, entry 1 is 100000 Hz
// and entry 4 is past the end of four rates, giving kHeld.
template <int32_t Selector> int32_t listFreq(int32_t slot, int32_t entry, double* freq) {
    if (freq) *freq = 0;
    Guest* g = guest();
    if (!g) return kNoGuest;
    kds::model::profile spec;
    int32_t r = g->LoadProfile(dev(slot), &spec);
    if (r != 0) return r;
    const std::vector<float>& rates = kRateSides[Selector].rates(spec);
    if (entry < 0 || std::size_t(entry) >= rates.size()) return kHeld;
    if (freq) *freq = rates[std::size_t(entry)];
    return 0;
}

int32_t inputMode(int32_t slot, int32_t channel, int32_t* mode, bool set, int32_t value, int32_t flag) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    if (mode) *mode = 0;
    kds::model::profile spec;
    int32_t r = g->LoadProfile(dev(slot), &spec);
    if (r != 0) return r;
    if (channel < 0 || uint32_t(channel) >= spec.adcChannels) return kHeld;
    if (set) {
        if (value < 0 || value > 3) return kNotSupported;
        // The mode, 0 to 3, goes into bits 2 and 3 and the flag's lowest bit into bit 1: mode 3
        // with flag 1 is sent as 14, mode 1 with flag 0 as 4.
        return g->SetInputMode(dev(slot), uint32_t(channel), uint32_t(value * 4 + 2 * (flag & 1))).code;
    }
    kds::Result res = g->GetInputMode(dev(slot), uint32_t(channel));
    // The answer may hold several packets, so each is matched by its channel at 16; the last match
    // wins. With no match, `mode` keeps the 0 set above.
    if (res.code == 0 && mode)
        for (const kds::party::Bytes& p : res.packets)
            if (p.size() >= 24 && get<uint32_t>(p.data(), 16) == uint32_t(channel)) *mode = p[20];
    return res.code;
}

int32_t setAtt(int32_t slot, int32_t channel, double wanted, double* obtained) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    float previous = 0;
    kds::Result res = g->SetAtten(dev(slot), uint32_t(channel), float(wanted), &previous);
    // The value the device took can differ from the one asked for, so it is read from the last
    // answer, and only if that answer names this channel. Otherwise `obtained` is left as it was.
    if (res.code == 0 && obtained && !res.packets.empty()) {
        const kds::party::Bytes& p = res.packets.back();
        if (p.size() >= 24 && get<uint32_t>(p.data(), 16) == uint32_t(channel))
            *obtained = get<float>(p.data(), 20);
    }
    return res.code;
}

int32_t getAtt(int32_t slot, int32_t channel, double* factor) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    float value = 0;
    int32_t r = g->GetAtten(dev(slot), uint32_t(channel), &value).code;
    if (r == 0 && factor) *factor = value;
    return r;
}

int32_t readSettingsEthernet(int32_t slot, uint8_t* address, uint16_t* port, uint8_t* mask, uint8_t* gateway,
                             uint8_t* mac, uint8_t* option1, uint8_t* option2, uint16_t* word1, uint16_t*) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    kds::Result res = g->ReadSettingsEthernet(dev(slot));
    if (res.code != 0) return res.code;
    // The last network entry (address, port, mask, gateway); an answer without one writes nothing.
    if (res.packets.empty() || res.packets.back().size() < 36) return -1;
    const uint8_t* p = res.packets.back().data();
    const auto octets = [p](uint8_t* out, std::size_t at) {
        if (out) put<uint32_t>(out, 0, __builtin_bswap32(get<uint32_t>(p, at))); // network order
    };
    octets(address, 20);
    if (port) *port = __builtin_bswap16(uint16_t(get<uint32_t>(p, 24)));
    octets(mask, 28);
    octets(gateway, 32);
    // The server keeps no hardware address or options: the values its devices report.
    if (mac) std::memset(mac, 0, 6);
    if (option1) *option1 = 1;
    if (option2) *option2 = 100;
    if (word1) *word1 = 0;
    return 0;
}

int32_t saveSettingsEthernet(int32_t slot, const uint8_t* address, const uint16_t* port, const uint8_t* mask,
                             const uint8_t* gateway, const uint8_t*, const uint8_t* option1, const uint8_t*,
                             uint16_t, uint16_t) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    // The reverse of `octets` in readSettingsEthernet: four octets in network order become one
    // number, and a null pointer becomes 0. Whether an address was given is passed on separately,
    // since 0 alone could not show it.
    const auto number = [](const uint8_t* octets) {
        return octets ? __builtin_bswap32(get<uint32_t>(octets, 0)) : 0u;
    };
    const uint32_t hostPort = port ? __builtin_bswap16(*port) : 0;
    return g
        ->SaveSettingsEthernet(dev(slot), option1 && *option1, number(address), hostPort, number(mask),
                               number(gateway), address != nullptr)
        .code;
}

int32_t nameDevice(int32_t slot, char* name, int32_t size) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    std::string text;
    int32_t r = g->GetNameVersion(dev(slot), &text, nullptr).code;
    if (r == 0 && name && size > 0) {
        // One byte is kept for the terminator, so a long name is cut: \"abcdef\" with size 4 gives
        // \"abc\". With a null buffer or a size below 1 nothing is written, and the result still
        // tells whether the request succeeded.
        std::size_t n = std::min<std::size_t>(text.size(), std::size_t(size - 1));
        std::memcpy(name, text.data(), n);
        name[n] = 0;
    }
    return r;
}

int32_t serialNumber(int32_t slot, int32_t* serial) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    uint64_t s = 0;
    int32_t r = g->GetSerialNumber(dev(slot), nullptr, &s).code;
    // Only the low 32 bits of the 64-bit serial fit the table's type: 0x100000005 is returned as
    // 5.
    if (r == 0 && serial) *serial = int32_t(uint32_t(s));
    return r;
}

// A device of the server is connected through it while the guest answers
// the slot's readiness request, whatever state the device reports.
int32_t typeConnection(int32_t slot, int32_t* kind) {
    Guest* g = guest();
    uint32_t state = 0;
    if (!g || g->GetReady(dev(slot), &state).code != 0) return kNotSupported;
    if (kind) *kind = 3;
    return 0;
}

int32_t mapBuffer(int32_t slot, int32_t side, int16_t** ring, int32_t* size) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    void* address = nullptr;
    uint32_t n = 0;
    int32_t r = g->GetBuffer(dev(slot), uint32_t(side), &address, &n).code;
    // The pointer type is fixed by the operations table; models with format 1 keep 32-bit samples
    // in the same buffer, so callers must go by the sample format. On failure the outputs become
    // null and 0.
    if (ring) *ring = static_cast<int16_t*>(r == 0 ? address : nullptr);
    if (size) *size = r == 0 ? int32_t(n) : 0;
    return r;
}

int32_t runCode(int32_t slot, uint32_t code) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    return g->Command(dev(slot), code).code;
}
} // namespace

// The frame's entries of the guest: open and close counting, start and stop.
int32_t KdsGuestCommand(int32_t slot, int32_t code) {
    return runCode(slot, uint32_t(code));
}
int32_t KdsGuestStreamCommand(int32_t slot, int32_t code, int32_t stream) {
    Guest* g = guest();
    if (!g) return kNoGuest;
    return g->StreamCommand(dev(slot), uint32_t(code), uint32_t(stream)).code;
}

// The operations of the type-20 row.
Operations& kdsOperations() {
    // Built on the first call, once even when several threads arrive together, as the language
    // guarantees for a static local. The object is never deleted, so it stays usable while other
    // static objects are destroyed at exit.
    static Operations* ops = [] {
        auto* o = new Operations;
        o->getData = [](int32_t s, void* r) { return KdsGetDataExt(s, r, kRecord); };
        // The shorter form of the same record: its first 1176 bytes end before the charge mask at
        // 1632, which therefore needs getData.
        o->getInfo = [](int32_t s, void* r) { return KdsGetDataExt(s, r, 1176); };
        o->putInfo = [](int32_t s, void* r) { return KdsPutInfoExt(s, r); };
        o->getNameDevice = nameDevice;
        o->getSerialNumber = serialNumber;
        o->getTypeConnection = typeConnection;
        o->mapSharedBuffer = mapBuffer;
        o->setDefaultInfo = [](int32_t s) { return runCode(s, 20); };
        o->getFreqADC = field<728, double, double>;
        o->getFreqDAC = field<1072, double, double>;
        o->getListFreqADC = listFreq<0>;
        o->getListFreqDAC = listFreq<1>;
        o->setNextFreqADC = [](int32_t s, int32_t step, double* f) { return KdsSetNextFreq(s, 0, step, f); };
        o->setNextFreqDAC = [](int32_t s, int32_t step, double* f) { return KdsSetNextFreq(s, 1, step, f); };
        o->setFreqADC = [](int32_t s, double want, double* f) { return KdsSetFreq(s, 0, want, f); };
        o->setFreqDAC = [](int32_t s, double want, double* f) { return KdsSetFreq(s, 1, want, f); };
        o->setChannelADC = [](int32_t s, uint32_t m) { return KdsSetChannelMask(m, s, 0); };
        o->setChannelDAC = [](int32_t s, uint32_t m) { return KdsSetChannelMask(m, s, 1); };
        o->getInputADC = maskBit<12>;
        o->setInputADC = [](int32_t s, int32_t ch, int32_t on) { return KdsSetInput(s, on, ch); };
        o->getOutputDAC = maskBit<1060>;
        o->setOutputDAC = [](int32_t s, int32_t ch, int32_t on) { return KdsSetOutput(s, on, ch); };
        // The ICP supply is a property of the model, so this asks the profile's flag 1, whereas
        // the charge and TEDS queries test bits of the device's own record.
        o->findHCPADC = [](int32_t s, int32_t* found) {
            if (found) *found = 0;
            Guest* g = guest();
            if (!g) return kNoGuest;
            kds::model::profile spec;
            int32_t r = g->LoadProfile(dev(s), &spec);
            if (r == 0 && found) *found = spec.flag(1) ? 1 : 0;
            return r;
        };
        o->getHCPADC = maskBit<16>;
        o->setHCPADC = [](int32_t s, int32_t ch, int32_t on) { return KdsSetIcp(s, on, ch); };
        o->findChargeADC = capability<0x800>;
        o->getChargeADC = maskBit<1632>;
        o->setChargeADC = [](int32_t s, int32_t ch, int32_t on) { return KdsSetCharge(s, on, ch); };
        o->getInputModeADC = [](int32_t s, int32_t ch, int32_t* mode, int32_t* flag) {
            if (flag) *flag = 0;
            return inputMode(s, ch, mode, false, 0, 0);
        };
        o->setInputModeADC = [](int32_t s, int32_t ch, int32_t mode, int32_t flag) {
            return inputMode(s, ch, nullptr, true, mode, flag);
        };
        o->getCalibrDataADC = [](int32_t s, int32_t ch, double* a, double* b) {
            return KdsGetCalibrData(s, 0, ch, a, b);
        };
        o->getCalibrDataDAC = [](int32_t s, int32_t ch, double* a, double* b) {
            return KdsGetCalibrData(s, 1, ch, a, b);
        };
        o->getCalibrDataDiffDAC = [](int32_t s, int32_t ch, double* a, double* b) {
            return KdsGetCalibrData(s, 2, ch, a, b);
        };
        o->setCalibrDataADC = [](int32_t s, int32_t ch, double a, double b) {
            // The argument order changes here: the table passes channel, a, b and KdsSetCalibrData
            // expects a, channel, b. Because int32_t and double convert silently, a mix-up would
            // still compile.
            return KdsSetCalibrData(s, 0, a, ch, b);
        };
        o->setCalibrDataDAC = [](int32_t s, int32_t ch, double a, double b) {
            return KdsSetCalibrData(s, 1, a, ch, b);
        };
        o->setCalibrDataDiffDAC = [](int32_t s, int32_t ch, double a, double b) {
            return KdsSetCalibrData(s, 2, a, ch, b);
        };
        o->setDefaultCalibrData = KdsSetDefaultCalibration;
        o->findTEDS = capability<0x100>;
        o->openTEDS = [](int32_t s, int32_t ch, uint32_t* identity) {
            return KdsOpenTeds(s, ch, reinterpret_cast<uint8_t*>(identity)); // two words
        };
        o->readTEDS = KdsReadTeds;
        o->closeTEDS = KdsCloseTeds;
        o->saveFile = KdsSaveFile;
        o->readFile = readFile;
        o->readSettingsEthernet = readSettingsEthernet;
        o->saveSettingsEthernet = saveSettingsEthernet;
        o->setAttenFactorDAC = setAtt;
        o->getAttenDAC = getAtt;
        o->getBitsADC = field<796, uint16_t, int32_t>;
        o->getBitsDAC = field<798, uint16_t, int32_t>;
        o->getWordsADC = field<800, uint16_t, int32_t>;
        o->getWordsDAC = field<802, uint16_t, int32_t>;
        o->getDigitalResolutionADC = field<808, double, double>;
        o->getDigitalResolutionDAC = field<816, double, double>;
        o->getQuantityChannelADC = field<832, uint16_t, int32_t>;
        o->getQuantityChannelDAC = field<834, uint16_t, int32_t>;
        o->getDeviceCapabilities = field<8, uint16_t, int32_t>;
        return o;
    }();
    return *ops;
}

} // namespace varnik::quorin
