// The signal record's conversions. The host is little-endian (bytes.h
// asserts it), so the packed structs are the wire bytes.
#include "import/ArchiveWire.h"

#include <cstring>

#include "varnik/os/bytes.h"

namespace archive::wire {

uint32_t FormatFlags(const SignalDescription& d) {
    // The size digit is the format's second character; a shorter format
    // sends no size, so a bare "f" arrives as "f2".
    const unsigned char digit = d.format.size() >= 2 ? static_cast<unsigned char>(d.format[1]) : 0;
    // The mask keeps the low four bits of the character code: '2' is 0x32, times 16 is 0x320,
    // masked 0x20. Without it the rest would set the float and mean bits.
    uint32_t flags = (static_cast<uint32_t>(digit) * 16u) & kFlagSizeMask;
    // Other first letters are not sent, so "x2" and "i2" both give 0x20 and come back as "i2".
    if (!d.format.empty() && (d.format[0] == 'f' || d.format[0] == 'F')) flags |= kFlagFloat;
    if (d.averageMean) flags |= kFlagMean;
    if (d.averageRms) flags |= kFlagRms;
    if (d.averageMax) flags |= kFlagMax;
    if (d.averageMin) flags |= kFlagMin;
    return flags;
}

std::string FormatFromFlags(uint32_t flags) {
    const bool floating = flags & kFlagFloat;
    // Rounds up to whole units of 16: 0x20 gives 47 / 16 = 2, and 0x21 gives 3.
    uint32_t n = ((flags & kFlagSizeMask) + 15u) / 16u;
    if (floating && n == 0) n = 2;
    std::string f = floating ? "f" : "i";
    // Size 0 or 1 adds no digit, so flags 0x10 give plain "i".
    if (n > 1) f += std::to_string(n);
    return f;
}

namespace {

// Size must be at least 1, or size - 1 wraps around. Longer text is cut so that the last byte
// stays zero: a 200-byte area holds 199 bytes of text.
void putText(char* area, std::size_t size, const std::string& text) {
    std::memset(area, 0, size);
    std::memcpy(area, text.data(), std::min(text.size(), size - 1));
}

std::string getText(const char* area, std::size_t size) {
    return std::string(area, strnlen(area, size));
}

} // namespace

// Paths, channel and id texts, DATE and START texts and the microseconds have no place in the
// record and are not sent.
void EncodeRecord(const SignalDescription& d, void* out) {
    WireSignalRecord r;
    // Also sets the field named zero, which nothing below assigns.
    std::memset(&r, 0, sizeof r);
    putText(r.headerLine, sizeof r.headerLine, d.headerLine);
    const uint64_t start = static_cast<uint64_t>(d.startTime);
    r.startTimeLow = static_cast<uint32_t>(start);
    r.startTimeHigh = static_cast<uint32_t>(start >> 32);
    r.duration = d.duration;
    r.frequency = d.frequency;
    r.scale = d.scale;
    r.dcOffset = d.dcOffset;
    r.gain = d.gain;
    r.lsbWeight = d.lsbWeight;
    r.highPassCutoff = d.highPassCutoff;
    r.maxLevel = d.maxLevel;
    r.sensitivity = d.sensitivity;
    r.amplifierGain = d.amplifierGain;
    r.dbThreshold = d.dbThreshold;
    r.responseCorrection = d.responseCorrection;
    putText(r.convertText, sizeof r.convertText, d.convertText);
    r.flags = FormatFlags(d);
    r.averagingTime = d.averagingTime;
    // A byte copy, so out needs no particular alignment.
    std::memcpy(out, &r, sizeof r);
}

// Fields the record does not carry keep their constructor values.
SignalDescription DecodeRecord(const void* in) {
    WireSignalRecord r;
    std::memcpy(&r, in, sizeof r);
    SignalDescription d;
    d.headerLine = getText(r.headerLine, sizeof r.headerLine);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Halves of 0xFFFFFFFF each give -1, one second before 1970.
    d.startTime = static_cast<int64_t>((static_cast<uint64_t>(r.startTimeHigh) << 32) | r.startTimeLow);
    d.duration = r.duration;
    d.frequency = r.frequency;
    d.scale = r.scale;
    d.dcOffset = r.dcOffset;
    d.gain = r.gain;
    d.lsbWeight = r.lsbWeight;
    d.highPassCutoff = r.highPassCutoff;
    d.maxLevel = r.maxLevel;
    d.sensitivity = r.sensitivity;
    d.amplifierGain = r.amplifierGain;
    d.dbThreshold = r.dbThreshold;
    d.responseCorrection = r.responseCorrection;
    d.convertText = getText(r.convertText, sizeof r.convertText);
    d.format = FormatFromFlags(r.flags);
    d.averageMean = r.flags & kFlagMean;
    d.averageRms = r.flags & kFlagRms;
    d.averageMax = r.flags & kFlagMax;
    d.averageMin = r.flags & kFlagMin;
    d.averagingTime = r.averagingTime;
    return d;
}

} // namespace archive::wire
