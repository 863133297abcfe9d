// Device views, the server's notices that keep them current, and the shared
// sample buffers of the slots.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "guest.h"
#include "varnik/os/shm.h"

namespace varnik::quorin::kds {

using party::get;
using party::put;

namespace {
// For floats from about 0.016 upward, neighbouring values lie further apart than this, so a
// difference below it amounts to equality there.
constexpr double kSame = 1e-9;

// The first match wins. `otherwise` lets the caller choose the result for an unlisted value: the
// constructor passes 0, onRate passes the index already in the record.
uint32_t indexOf(const std::vector<float>& list, double value, uint32_t otherwise) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::fabs(double(list[i]) - value) < kSame) return uint32_t(i);
    return otherwise;
}
// Returns whether the word changed, which is how the item handlers tell a real change from a
// repeated notice: mask 1 with bit 1 switched on gives 3 and true, the same call again gives
// false. `bit` must be below 32, since a wider shift is undefined.
bool setBit(uint8_t* record, std::size_t offset, uint32_t bit, bool on) {
    uint32_t mask = get<uint32_t>(record, offset);
    uint32_t next = on ? (mask | (1u << bit)) : (mask & ~(1u << bit));
    put<uint32_t>(record, offset, next);
    return next != mask;
}
// Drops the whole mask rather than one channel's bit, and reports a change just when some bit was
// set.
bool clearMask(uint8_t* record, std::size_t offset) {
    bool changed = get<uint32_t>(record, offset) != 0;
    put<uint32_t>(record, offset, 0u);
    return changed;
}
void putText(uint8_t* record, std::size_t offset, std::size_t size, const std::string& text) {
    // Zeroing first removes the tail of a longer old text, and copying at most size - 1 bytes
    // leaves a terminating NUL. `size` must be at least 1, or the subtraction wraps.
    std::memset(record + offset, 0, size);
    std::memcpy(record + offset, text.data(), std::min(text.size(), size - 1));
}
// A NUL-terminated text of a field, never read past the packet's end.
std::string fieldText(const uint8_t* p, uint32_t length, uint32_t offset, uint32_t field, uint32_t used) {
    // This test must come first: with the offset past the end, `length - offset` below would wrap
    // to a huge bound.
    if (offset >= length) return {};
    // The search stops at the field's end or the packet's, whichever is nearer: a 32-byte field at
    // offset 32 of a 40-byte packet is searched for 8 bytes.
    std::size_t n = strnlen(reinterpret_cast<const char*>(p + offset), std::min(field, length - offset));
    return std::string(reinterpret_cast<const char*>(p + offset), std::min<std::size_t>(n, used));
}
} // namespace

DeviceView::DeviceView(uint32_t device, uint32_t modelId)
    : device(device), spec(model::profile::ForModel(modelId)) {
    const double adcRes = spec.adcResolution(), dacRes = spec.dacResolution();
    // One entry per pair of ADC channel and gain, so 4 channels with 4 gains give 16.
    // onCalibration replaces entries but adds none, so the list must be complete here.
    for (uint32_t c = 0; c < spec.adcChannels; ++c)
        for (float g : spec.gains)
            calibration.push_back({0, c, g, float(adcRes), 0.0f});
    // With flag 6 set there are two entries per DAC channel, numbered straight on: 2 channels give
    // entries 0 to 3.
    const uint32_t dacEntries = spec.dacChannels * (spec.flag(6) ? 2 : 1);
    for (uint32_t c = 0; c < dacEntries; ++c)
        calibration.push_back({1, c, 1.0f, float(dacRes), 0.0f});
    atten.assign(spec.dacChannels, 1.0f);

    uint8_t* r = record;
    put<uint16_t>(r, 0, uint16_t(device));
    put<uint16_t>(r, 4, 1);
    put<uint16_t>(r, 6, 1);
    // The mask of enabled ADC channels starts with channel 0 alone, and the word at 24 starts at 1
    // to match. onAdcChannel updates the two together.
    put<uint32_t>(r, 12, 1);
    put<uint16_t>(r, 24, 1);
    put<uint16_t>(r, 26, 1);
    put<uint16_t>(r, 92, 2);
    // Gain factors of channels 0 and 1, in the array that onGain writes at 96 + 8 * channel.
    put<double>(r, 96, 1.0);
    put<double>(r, 104, 1.0);
    put<uint32_t>(r, 672, 0xFFFFFFFFu);
    // Attenuations of channels 0 and 1, equal to the 1.0 that `atten` starts with; onAttenuation
    // writes both places.
    put<double>(r, 680, 1.0);
    put<double>(r, 688, 1.0);
    put<double>(r, 728, spec.defaultAdcRate);
    // Pairs with the rate at 728; onRate moves the two together. A default that the model's list
    // lacks gives index 0.
    put<uint32_t>(r, 752, indexOf(spec.adcRates, spec.defaultAdcRate, 0));
    put<uint32_t>(r, 776, spec.adcBufferSize);
    put<uint32_t>(r, 780, spec.dacBufferSize);
    put<uint16_t>(r, 796, spec.adc32() ? 32 : 16);
    put<uint16_t>(r, 798, spec.dac32() ? 32 : 16);
    put<uint16_t>(r, 800, spec.adc32() ? 2 : 1);
    put<uint16_t>(r, 802, spec.dac32() ? 2 : 1);
    put<double>(r, 808, adcRes);
    put<double>(r, 816, dacRes);
    // front() of an empty vector is undefined, so a model without listed ADC rates gets 0.0.
    put<double>(r, 824, spec.adcRates.empty() ? 0.0 : spec.adcRates.front());
    put<uint16_t>(r, 832, uint16_t(spec.adcChannels));
    put<uint16_t>(r, 834, uint16_t(spec.dacChannels));
    put<uint16_t>(r, 884, 1);
    put<uint32_t>(r, 904, 0x56781234u);
    // Bit 14 (0x4000) is clear in this start value; onStatus switches that bit and keeps the
    // others.
    put<uint32_t>(r, 908, 0x7B9ABCu);
    put<uint16_t>(r, 912, 20);
    putText(r, 916, 32, "UNKNOWN VERSION");
    putText(r, 948, 16, "UNKNOWN");
    put<uint32_t>(r, 1060, 1);
    put<double>(r, 1072, spec.defaultDacRate);
    put<double>(r, 1088, spec.dacRates.empty() ? 0.0 : spec.dacRates.front());
    put<uint32_t>(r, 1096, indexOf(spec.dacRates, spec.defaultDacRate, 0));
    // The 32 ADC ratios fill 1172 to 1299 and the 4 DAC ratios follow at 1300. Both start at the
    // resolution, like the ratios in the calibration list.
    for (int c = 0; c < 32; ++c)
        put<float>(r, 1172 + 4 * std::size_t(c), float(adcRes));
    for (int c = 0; c < 4; ++c)
        put<float>(r, 1300 + 4 * std::size_t(c), float(dacRes));
}

// Stream and channel must match exactly, the gain within kSame. The pointer leads into the
// `calibration` vector, so it must not be kept across a change of the vector's size.
CalibrationEntry* DeviceView::findCalibration(uint32_t stream, uint32_t channel, float gain) {
    for (CalibrationEntry& e : calibration)
        if (e.stream == stream && e.channel == channel && std::fabs(double(e.gain) - double(gain)) <= kSame)
            return &e;
    return nullptr;
}

// The counter has 16 bits and goes from 65535 back to 0, so a reader can test it for a difference
// but not for order.
void DeviceView::bumpModify() {
    put<uint16_t>(record, 884, uint16_t(get<uint16_t>(record, 884) + 1));
}

// Returns a shared owner, so a view in use outlives its removal or replacement by announce.
std::shared_ptr<DeviceView> Views::find(uint32_t device) const {
    auto it = map_.find(device);
    return it == map_.end() ? nullptr : it->second;
}

// Creates, refreshes, replaces or removes a device's view. It copies 48 bytes of the packet, so
// the length has to be checked beforehand, as apply does against the type's minimum.
void Views::announce(const uint8_t* p) {
    const uint32_t device = party::deviceOf(p);
    if (device >= kDevices) return;
    const uint32_t modelId = get<uint32_t>(p, 16);
    // The value 255 takes the device's view away; for a device without a view the erase does
    // nothing.
    if (get<uint32_t>(p, 32) == 255) {
        map_.erase(device);
        return;
    }
    auto it = map_.find(device);
    // The same model announced again keeps the view with its record and calibration, and just the
    // stored announcement is renewed.
    if (it != map_.end() && it->second->modelId() == modelId) {
        std::memcpy(it->second->announcement.data(), p, 48);
        return;
    }
    // Another model means other channels, gains and rates, so the view is built anew instead of
    // adjusted. Holders of the old pointer keep the old view.
    auto view = std::make_shared<DeviceView>(device, modelId);
    std::memcpy(view->announcement.data(), p, 48);
    map_[device] = std::move(view);
}

namespace {

// The notices' effects on a view: one function per notice type and per
// parameter item, each given a packet whose length passed the type's minimum.
void onDescription(DeviceView& v, const uint8_t* p, uint32_t length) {
    uint8_t* r = v.record;
    v.name = fieldText(p, length, 16, 16, 15);
    v.version = fieldText(p, length, 32, 32, 31);
    // The three values at 64, 68 and 70 end at byte 72, so a shorter packet cannot hold them and
    // gets fixed values instead.
    if (length < 72) {
        v.capabilities = 0;
        v.further[0] = 1;
        v.further[1] = 0;
    } else {
        v.capabilities = get<uint32_t>(p, 64);
        v.further[0] = get<uint16_t>(p, 68);
        v.further[1] = get<uint16_t>(p, 70);
    }
    if (v.name.size() < 16) putText(r, 948, 16, v.name);
    if (v.version.size() < 32) putText(r, 916, 32, v.version);
    // The record takes the low 16 bits; onIcp and onCharge test the full word kept in the view.
    put<uint16_t>(r, 8, uint16_t(v.capabilities));
}

// The running flag is 16 bits wide at 10 for stream 0 and 32 bits wide at 1048 for stream 1. Only
// the value 1 counts as running, and a repeated state leaves the modify counter alone.
void onRunState(DeviceView& v, const uint8_t* p, uint32_t) {
    uint8_t* r = v.record;
    const uint32_t stream = get<uint32_t>(p, 16);
    const bool running = get<uint32_t>(p, 20) == 1;
    bool changed = false;
    if (stream == 0) {
        changed = get<uint16_t>(r, 10) != uint16_t(running);
        put<uint16_t>(r, 10, uint16_t(running));
    } else if (stream == 1) {
        changed = get<uint32_t>(r, 1048) != uint32_t(running);
        put<uint32_t>(r, 1048, uint32_t(running));
    }
    if (changed) v.bumpModify();
}

void onPosition(DeviceView& v, const uint8_t* p, uint32_t) {
    const uint32_t stream = get<uint32_t>(p, 16);
    // Keeps the index into `perStream` to 0 or 1. A position does not raise the modify counter,
    // unlike a changed run state.
    if (stream > 1) return;
    put<uint32_t>(v.record, stream == 0 ? 784 : 788, get<uint32_t>(p, 20));
    v.perStream[stream] = get<uint32_t>(p, 24);
}

// One parameter item of channel `ch` (its value word `on`); true when the record changed.
struct Item {
    const uint8_t* at;
    // In a rate item this word holds the bits of the rate, so onRate ignores `ch` and reads the
    // packet through `at`.
    uint32_t ch;
    bool on;
    bool adcChannel; // the channel is one of the device's ADC channels
};

bool onAdcChannel(DeviceView& v, const Item& i) {
    if (!i.adcChannel || !setBit(v.record, 12, i.ch, i.on)) return false;
    // Mask 3, channels 0 and 1 together, gives 2; every other mask gives 1, mask 7 included.
    put<uint16_t>(v.record, 24, get<uint32_t>(v.record, 12) == 3 ? 2 : 1);
    return true;
}

// The gain whose factor is within a factor of two of the value; a new code
// takes the calibration of that gain unless the model keeps its own.
bool onGain(DeviceView& v, const Item& i) {
    if (!i.adcChannel) return false;
    uint8_t* r = v.record;
    const float value = get<float>(i.at, 8);
    for (std::size_t k = 0; k < v.spec.gains.size(); ++k) {
        const float g = v.spec.gains[k];
        // Both bounds are strict and the first fitting gain wins: gain 10 takes values above 5 and
        // below 20. A NaN fails both comparisons and so selects nothing.
        if (!(g * 0.5f < value && value < g * 2.0f)) continue;
        if (get<uint16_t>(r, 28 + 2 * i.ch) == k) return false;
        put<uint16_t>(r, 28 + 2 * i.ch, uint16_t(k));
        if (CalibrationEntry* e = v.findCalibration(0, i.ch, g)) {
            put<double>(r, 96 + 8 * i.ch, g);
            // Flag 7 holds back the ratio and the `third` value; the gain factor above is written
            // either way.
            if (!v.spec.flag(7)) {
                put<float>(r, 1172 + 4 * i.ch, e->ratio);
                put<float>(r, 1336 + 4 * i.ch, e->third);
            }
        }
        return true;
    }
    return false;
}

bool onIcp(DeviceView& v, const Item& i) {
    if (!i.adcChannel) return false;
    // Without capability bit 0x2 the whole mask is cleared, whichever ADC channel the item names.
    // The bits come from onDescription, so a description has to arrive before a channel can be
    // switched on.
    return (v.capabilities & 0x2) ? setBit(v.record, 16, i.ch, i.on) : clearMask(v.record, 16);
}

bool onCharge(DeviceView& v, const Item& i) {
    if (!i.adcChannel) return false;
    return (v.capabilities & 0x800) ? setBit(v.record, 1632, i.ch, i.on) : clearMask(v.record, 1632);
}

bool onDacChannel(DeviceView& v, const Item& i) {
    // The limit of 32 keeps the shift in setBit defined, whatever channel count the model has.
    if (i.ch >= v.spec.dacChannels || i.ch >= 32 || !setBit(v.record, 1060, i.ch, i.on)) return false;
    put<uint16_t>(v.record, 26, get<uint32_t>(v.record, 1060) == 1 ? 1 : 0);
    return true;
}

// A rate item: the rate and its index in the model's list (the old index when the rate is not listed).
bool onRate(DeviceView& v, const Item& i, bool adc) {
    uint8_t* r = v.record;
    const double f = get<float>(i.at, 4);
    const std::size_t freqAt = adc ? 728 : 1072, indexAt = adc ? 752 : 1096;
    // Written as !(f > 0) so that a NaN is refused along with zero and negative rates. An
    // unchanged rate reports no change.
    if (!(f > 0) || std::fabs(f - get<double>(r, freqAt)) < kSame) return false;
    put<double>(r, freqAt, f);
    put<uint32_t>(r, indexAt, indexOf(adc ? v.spec.adcRates : v.spec.dacRates, f, get<uint32_t>(r, indexAt)));
    return true;
}

struct ItemRow {
    uint32_t kind;
    uint32_t minimum; // the item's shortest length
    bool (*apply)(DeviceView& v, const Item& i);
};
// The 12-byte items carry a channel at 4 and a value at 8, the 8-byte ones a rate at 4. The
// lambdas supply the `adc` flag, which the two-argument function pointer has no place for.
const ItemRow kItems[] = {
    {party::kItemAdcChannel, 12, onAdcChannel},
    {party::kItemGain, 12, onGain},
    {party::kItemIcp, 12, onIcp},
    {party::kItemCharge, 12, onCharge},
    {party::kItemDacChannel, 12, onDacChannel},
    {party::kItemAdcRate, 8, [](DeviceView& v, const Item& i) { return onRate(v, i, true); }},
    {party::kItemDacRate, 8, [](DeviceView& v, const Item& i) { return onRate(v, i, false); }},
};
const ItemRow* itemRow(uint32_t kind) {
    for (const ItemRow& row : kItems)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The items in turn until one's length leaves the packet; one change mark for all.
void onParameters(DeviceView& v, const uint8_t* p, uint32_t length) {
    bool changed = false;
    for (uint32_t off = 16; off + 4 <= length;) {
        const uint32_t itemLength = get<uint16_t>(p, off);
        const uint32_t kind = get<uint16_t>(p, off + 2);
        // An item length below 4 would not pass its own header, and 0 would loop forever. `length
        // - off` cannot wrap, because the loop condition keeps `off` below `length`.
        if (itemLength < 4 || itemLength > length - off) break;
        const uint8_t* at = p + off;
        const ItemRow* row = itemRow(kind);
        // An unknown kind or a short item is stepped over by its own length, so the items after it
        // still count.
        if (row && itemLength >= row->minimum) {
            const uint32_t ch = get<uint32_t>(at, 4);
            const bool on = row->minimum >= 12 && get<uint32_t>(at, 8) != 0; // never past a rate item
            // `|=` runs the handler even when a change is already noted; a short-circuiting ||
            // would skip the later items.
            changed |= row->apply(v, {at, ch, on, ch < v.spec.adcChannels && ch < 32});
        }
        off += itemLength;
    }
    if (changed) v.bumpModify();
}

// Calibration entries the view keeps replace its own; the record takes one
// of the gain in use of an ADC channel, or of a DAC channel.
void onCalibration(DeviceView& v, const uint8_t* p, uint32_t length) {
    uint8_t* r = v.record;
    const bool noCopy = v.spec.flag(7);
    // Entries are 20 bytes and a remainder is ignored: 60 bytes give (60 - 16) / 20 = 2. The
    // length must be at least 16, or the subtraction wraps.
    const uint32_t count = (length - 16) / 20;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 16 + 20 * std::size_t(i);
        CalibrationEntry in{get<uint32_t>(e, 0), get<uint32_t>(e, 4), get<float>(e, 8), get<float>(e, 12),
                            get<float>(e, 16)};
        CalibrationEntry* mine = v.findCalibration(in.stream, in.channel, in.gain);
        if (!mine) continue;
        *mine = in;
        if (in.stream == 0 && in.channel < 32) {
            const uint16_t code = get<uint16_t>(r, 28 + 2 * std::size_t(std::min<uint32_t>(in.channel, 31)));
            // An entry for a gain not in use stays in the list alone; onGain copies it to the
            // record once that gain is chosen.
            if (code < v.spec.gains.size() && std::fabs(double(v.spec.gains[code]) - in.gain) <= kSame) {
                put<double>(r, 96 + 8 * std::size_t(in.channel), in.gain);
                if (!noCopy) {
                    put<float>(r, 1172 + 4 * std::size_t(in.channel), in.ratio);
                    put<float>(r, 1336 + 4 * std::size_t(in.channel), in.third);
                }
            }
        } else if (in.stream == 1 && in.channel < 4 && !noCopy) {
            put<float>(r, 1300 + 4 * std::size_t(in.channel), in.ratio);
            put<float>(r, 1464 + 4 * std::size_t(in.channel), in.third);
        }
        // Counts once per accepted entry, so a notice with three known entries raises the counter
        // by 3, where onParameters raises it once per notice.
        v.bumpModify();
    }
}

void onStatus(DeviceView& v, const uint8_t* p, uint32_t) {
    uint32_t word = get<uint32_t>(v.record, 908);
    word = (get<uint32_t>(p, 16) & (1u << 30)) ? (word | 0x4000u) : (word & ~0x4000u);
    put<uint32_t>(v.record, 908, word);
}

void onAttenuation(DeviceView& v, const uint8_t* p, uint32_t) {
    const uint32_t ch = get<uint32_t>(p, 16);
    const float value = get<float>(p, 20);
    // `atten` has one element per DAC channel, so this bounds the write below; the record takes
    // the first four channels.
    if (ch >= v.atten.size()) return;
    v.atten[ch] = value;
    if (ch < 4) put<double>(v.record, 680 + 8 * std::size_t(ch), value);
}

struct NoticeRow {
    uint32_t type;
    void (*apply)(DeviceView& v, const uint8_t* p, uint32_t length);
};
const NoticeRow kNotices[] = {
    {party::kDescription, onDescription}, {party::kRunState, onRunState},
    {party::kPosition, onPosition},       {party::kParameters, onParameters},
    {party::kCalibration, onCalibration}, {party::kStatus, onStatus},
    {party::kAttenuation, onAttenuation},
};

} // namespace

// The entry point for a notice: it checks the length once, so the handlers may read their fixed
// fields unchecked. An announcement goes ahead of the lookup because it may create the view; other
// notices for a device without a view are dropped.
void Views::apply(const uint8_t* p, uint32_t length) {
    const uint32_t type = party::typeOf(p);
    const uint32_t minimum = party::minimumLength(type);
    if (minimum == 0 || length < minimum) return;
    if (type == party::kAnnounce) return announce(p);
    std::shared_ptr<DeviceView> view = find(party::deviceOf(p));
    if (!view) return;
    for (const NoticeRow& row : kNotices)
        if (row.type == type) return row.apply(*view, p, length);
}

SharedBuffer::SharedBuffer() = default;
SharedBuffer::~SharedBuffer() {
    Close();
}

// Stream "adc", model "m" and device 0 with an empty prefix give "kds_adc.m.0". The name must
// agree with that of the buffer's creator, since Open maps existing memory only.
std::string SharedBuffer::MakeName(std::string_view prefix, std::string_view stream,
                                   std::string_view modelName, uint32_t device) {
    return fmt::format("{}kds_{}.{}.{}", prefix, stream, modelName, device);
}

bool SharedBuffer::Open(uint32_t device, uint32_t size, std::string_view stream, std::string_view modelName) {
    // A further open just adds a reference; its size and names are not compared with the first
    // ones.
    if (mapped()) {
        refs_.fetch_add(1);
        return true;
    }
    size_ = size;
    Log log(fmt::format("buf<{}>", size));
    log.Print("open\n");
    std::error_code ec;
    os::ShmOptions options;
    options.below4G = true; // the record keeps the address in 32 bits
    // The machine-wide "Global\" name is tried first, then the same name without the prefix.
    mapping_ = os::SharedMemory::open(MakeName("Global\\", stream, modelName, device), 0,
                                      os::OpenMode::OpenExisting, ec, options);
    if (!mapping_)
        mapping_ = os::SharedMemory::open(MakeName("", stream, modelName, device), 0,
                                          os::OpenMode::OpenExisting, ec, options);
    if (!mapping_) {
        log.Print("error {}\n", ec.value());
        size_ = 0;
        return false;
    }
    // A buffer smaller than the model's would let readers run past its end.
    if (mapping_->size() < size) {
        log.Print("error {}\n", EINVAL);
        mapping_.reset();
        size_ = 0;
        return false;
    }
    address_ = mapping_->data();
    refs_.store(1);
    return true;
}

void SharedBuffer::Close() {
    // Logged before the fields are reset, while `size_` still holds the buffer's size. Close drops
    // the mapping whatever the reference count is.
    if (mapped()) Log(fmt::format("buf<{}>", size_)).Print("destroy\n");
    mapping_.reset();
    refs_.store(0);
    address_ = nullptr;
    size_ = 0;
}

int32_t SharedBuffer::release() {
    if (!mapped() || refs_.load() <= 0) return -1;
    // fetch_sub returns the old count, so subtracting 1 gives what is left: 2 becomes 1, and 1
    // becomes 0, which unmaps. A call with nothing to release returns -1.
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) Close();
    return left;
}

bool Slot::MapStream(uint32_t stream, std::string_view modelName, uint32_t device, uint32_t size) {
    if (stream == 0) return adc.Open(device, size, "adc", modelName);
    if (stream == 1) return dac.Open(device, size, "dac", modelName);
    return false;
}

uint32_t Slot::StreamInfo(uint32_t stream, uint8_t* record, uint32_t* size) {
    SharedBuffer* b = buffer(stream);
    if (!b) return 0;
    // The cast to 32 bits keeps the whole address because Open asks for a mapping below 4 GiB.
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(b->address()));
    put<uint32_t>(record, stream == 0 ? 760 : 764, address);
    put<uint32_t>(record, stream == 0 ? 776 : 780, b->size());
    if (size) *size = b->size();
    return address;
}

void Slot::ReleaseBuffers() {
    // Gives back the references one by one; the last release closes the buffer and so ends the
    // loop.
    for (SharedBuffer* b : {&adc, &dac})
        while (b->mapped() && b->references() > 0)
            b->release();
}

} // namespace varnik::quorin::kds
