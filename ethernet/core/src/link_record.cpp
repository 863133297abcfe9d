// The device record the host keeps for every process: its change counter,
// sending it to every client (never while it describes no device yet), the
// change log of a put info, and the two reports family A's configuration
// replies raise (device error bits, channel bits).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tcp_link.h"

namespace varnik::knet {

namespace {

constexpr std::size_t kLogBuffer = 1024;

struct Field {
    const char* name;
    uint64_t (*value)(const _ADC_INFO_EXT&);
    bool wide; // printed with the 64-bit format
};

// The value as a C varargs call would pass it: signed fields promoted to int
// and then printed as unsigned.
template <typename T> uint64_t asPrinted(T v) {
    // A 16-bit -2 becomes 0xfffffffe, just as %x would show it.
    if constexpr (std::is_signed_v<T>)
        return static_cast<unsigned>(static_cast<int>(v));
    else
        return static_cast<uint64_t>(v);
}

uint64_t frequencyBits(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

#define KNET_FIELD(name)                                                                                     \
    {                                                                                                        \
#name, [](const _ADC_INFO_EXT& r) { return asPrinted(r.name); }, false                               \
    }
// Log entries come out in this order, and a scalar field that is not listed here never counts as a
// change.
const Field kFields[] = {
    KNET_FIELD(Channel),
    KNET_FIELD(HCPChannel),
    KNET_FIELD(ChargeChannel),
    KNET_FIELD(ChannelDiff),
    KNET_FIELD(EnaExtFreq),
    KNET_FIELD(EnaExtFreqDAC),
    KNET_FIELD(EnaExtStart),
    {"ExtOporFreq", [](const _ADC_INFO_EXT& r) { return frequencyBits(r.ExtOporFreq); }, true},
    KNET_FIELD(DigitalOutEnable),
    KNET_FIELD(DigitalOutput),
    KNET_FIELD(ChannelDAC),
    KNET_FIELD(ModaADC),
    KNET_FIELD(Rate),
    KNET_FIELD(RateDAC),
    KNET_FIELD(Start),
    KNET_FIELD(StartDAC),
    KNET_FIELD(SizePacketADC),
    KNET_FIELD(SizePacketDAC),
    KNET_FIELD(QuantityPacketsADC),
    KNET_FIELD(QuantityPacketsDAC),
    {"StartTime", [](const _ADC_INFO_EXT& r) { return r.StartTime; }, true},
};
#undef KNET_FIELD

bool emptyRecord(const _ADC_INFO_EXT& r) {
    return r.Channel == 0 && r.QuantityChannelADC == 0 && r.BitsADC == 0;
}

// Appends to the text, never past the buffer.
void append(char* out, std::size_t size, std::size_t& used, const char* name, uint64_t a, uint64_t b,
            bool wide) {
    // Keeps used at size - 1 at most. snprintf returns the length it wanted, so with 1020 of 1024
    // bytes used, a 10-character entry writes 3 and used is capped at 1023; further entries are
    // then skipped.
    if (used + 1 >= size) return;
    const int n =
        wide ? std::snprintf(out + used, size - used, " %s:0x%llx->0x%llx", name,
                             static_cast<unsigned long long>(a), static_cast<unsigned long long>(b))
             : std::snprintf(out + used, size - used, " %s:0x%x->0x%x", name, unsigned(a), unsigned(b));
    if (n < 0) return;
    used = std::min(size - 1, used + std::size_t(n));
}

} // namespace

// Wraps from 65535 to 0, so a reader can only test the code for a difference, not for a greater
// value.
void ModifyCode(_ADC_INFO_EXT& r) {
    r.ModifyCode = static_cast<uint16_t>(r.ModifyCode + 1u);
}

void SendRecordToClients(LinkContext& c) {
    if (emptyRecord(record(c))) return;
    uint8_t* tail = c.device->description;
    // Bytes outside the three 4-byte values at 16, 20 and 24 go out as zeros.
    std::memset(tail, 0, kDescriptionSize);
    std::memcpy(tail + 16, &c.description.serialNumber, 4);
    std::memcpy(tail + 20, &c.description.calibrationLength, 4);
    std::memcpy(tail + 24, &c.description.featureBits, 4);
    broadcastInfo(*c.device);
}

// The result tells whether anything differs, even when the text was cut short. A size of 0 returns
// false without comparing; otherwise out is always terminated.
bool FormatPutInfoChanges(const _ADC_INFO_EXT& old, const _ADC_INFO_EXT& fresh, char* out, std::size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    std::size_t used = 0;
    bool any = false;
    for (const Field& f : kFields) {
        const uint64_t a = f.value(old), b = f.value(fresh);
        if (a == b) continue;
        any = true;
        append(out, size, used, f.name, a, b, f.wide);
    }
    // The longest name, KodAmplify[15], takes 15 bytes with its terminator.
    char name[16];
    for (const char* array : {"KodAmplify", "PRUS"}) {
        const bool kod = array[0] == 'K';
        for (int i = 0; i < 16; ++i) {
            const uint16_t a = kod ? old.KodAmplify[i] : old.PRUS[i];
            const uint16_t b = kod ? fresh.KodAmplify[i] : fresh.PRUS[i];
            if (a == b) continue;
            any = true;
            std::snprintf(name, sizeof name, "%s[%d]", array, i);
            append(out, size, used, name, a, b, false);
        }
    }
    return any;
}

// Compares against the current record, so it must be called before the new values are stored
// there. Each entry starts with a space, which separates the text from the guest number.
void LogPutInfo(LinkContext& c, uint32_t requester, const _ADC_INFO_EXT& fresh) {
    char text[kLogBuffer];
    if (!FormatPutInfoChanges(record(c), fresh, text, sizeof text)) return;
    DebugPrint("[%d/%u] %s by guest %u%s\n", int(c.number), unsigned(serialOf(c)), "putinfo",
               unsigned(requester), text);
}

// The context is the LinkContext that ApplyStoredConfig puts into DeviceReports; another pointer
// type would break the cast.
void ReportDeviceError(void* context, uint32_t bits) {
    LinkContext& c = *static_cast<LinkContext*>(context);
    DebugPrint("[%d/%d] DEVICE ERROR 0x%x\n", int(c.number), int(serialOf(c)), unsigned(bits));
    broadcastToAll(*c.device, msg::kDeviceError, &bits, sizeof bits);
}

void ReportChannelBits(void* context, uint32_t bits, uint32_t value) {
    LinkContext& c = *static_cast<LinkContext*>(context);
    const uint32_t body[2] = {bits, value};
    broadcastToAll(*c.device, msg::kEvent11, body, sizeof body);
}

// Reads c.configBlock, so the caller copies the reply there first. The reports object is a local,
// and its pointer is valid only during the call; a family without deviceReports gets null.
void ApplyStoredConfig(LinkContext& c) {
    DeviceReports reports{ReportDeviceError, ReportChannelBits, &c};
    c.family->ApplyDeviceConfig(c.description, record(c), c.configBlock,
                                linkFamily().deviceReports ? &reports : nullptr);
}

// Does nothing unless a calibration is held and the family supplies the function, so callers need
// not check either.
void ApplyCalibrationIfAny(LinkContext& c) {
    if (c.haveCalibration && c.family->ApplyCalibration)
        c.family->ApplyCalibration(record(c), c.calibration.data(), c.calibration.size());
}

} // namespace varnik::knet
