// The 1176-byte request record of the direct boards, read and written by
// offset: the driver's wire format is little-endian with fixed offsets, so
// every field goes through memcpy at its offset and no structure is laid over
// the bytes. The offsets are the record header's, checked against it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin::direct {

namespace off {
inline constexpr std::size_t SubDevice = 0, Selector = 2, EnableADC = 4, EnableDAC = 6, Capabilities = 8,
                             Start = 10, Channel = 12, HCPChannel = 16, Channel20 = 20, NumberInput = 24,
                             NumberOutDAC = 26, KodAmplify = 28, Amplify = 96, PRUS = 352, PreAmplify = 416,
                             Atten = 672, AttenFactor = 680, EnaExtStart = 712, EnaExtFreq = 714,
                             Cycle716 = 716, ModaADC = 720, FreqADC = 728, BaseFreqADC = 736,
                             ExtOporFreq = 744, Rate = 752, InterruptADC = 756, PointerADC = 784,
                             PointerDAC = 788, Word792 = 792, BitsADC = 796, BitsDAC = 798,
                             DigitalResolutionADC = 808, DigitalResolutionDAC = 816, MaxFreqADC = 824,
                             ErrorCode = 880, ModifyCode = 884, DspAddress = 888, DspBuffer = 892,
                             DspCount = 896, RequestArg = 900, InterruptDAC = 1044, StartDAC = 1048,
                             MaxInterruptADC = 1052, MaxInterruptDAC = 1056, ChannelDAC = 1060,
                             Cycle1064 = 1064, Cycle1068 = 1068, FreqDAC = 1072, ExtFreqDAC = 1080,
                             MaxFreqDAC = 1088, RateDAC = 1096, DigitalInput = 1100, DigitalOutput = 1104,
                             Overflow = 1108, IdentityCode = 1112;
} // namespace off
static_assert(off::Selector == offsetof(_ADC_INFO, TypeADC));
static_assert(off::Capabilities == offsetof(_ADC_INFO, OptionFlags));
static_assert(off::Rate == offsetof(_ADC_INFO, Rate));
static_assert(off::DigitalResolutionADC == offsetof(_ADC_INFO, DigitalResolADC));
static_assert(off::DspAddress == offsetof(_ADC_INFO, ParamDSP));
static_assert(off::DspBuffer == offsetof(_ADC_INFO, CommandBlock));
static_assert(off::DspCount == offsetof(_ADC_INFO, CommandBlockSize));
static_assert(off::RequestArg == offsetof(_ADC_INFO, ChannelRequest));
static_assert(off::RateDAC == offsetof(_ADC_INFO, RateDAC));
static_assert(off::IdentityCode == offsetof(_ADC_INFO, DeviceIdentity));
static_assert(off::Cycle1068 == offsetof(_ADC_INFO, ExtCycle));

inline constexpr uint32_t kRecordSize = 1176;

// A view of a record's bytes (the caller's or a local one).
class Rec {
public:
    explicit Rec(void* bytes) : p_(static_cast<uint8_t*>(bytes)) {}
    uint8_t* bytes() const { return p_; }
    template <typename T> T get(std::size_t offset, std::size_t i = 0) const {
        T v;
        std::memcpy(&v, p_ + offset + i * sizeof(T), sizeof v);
        return v;
    }
    template <typename T> void set(std::size_t offset, T v, std::size_t i = 0) {
        std::memcpy(p_ + offset + i * sizeof(T), &v, sizeof v);
    }
    uint16_t u16(std::size_t o, std::size_t i = 0) const { return get<uint16_t>(o, i); }
    uint32_t u32(std::size_t o, std::size_t i = 0) const { return get<uint32_t>(o, i); }
    double f64(std::size_t o, std::size_t i = 0) const { return get<double>(o, i); }
    void zero(std::size_t from, std::size_t to) { std::memset(p_ + from, 0, to - from + 1); } // inclusive

private:
    uint8_t* p_;
};

// A zeroed local record, with the sub-device of a two-sub-device board.
struct Local {
    alignas(8) uint8_t bytes[kRecordSize] = {};
    Rec rec() { return Rec(bytes); }
};

} // namespace varnik::quorin::direct
