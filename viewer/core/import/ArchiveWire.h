// The network archive protocol: the messages a client sends, the answers a
// server gives, and the 328-byte record that carries a signal description.
//
// Every message starts with its total length and its type, 32-bit
// little-endian; floating values are IEEE 754 little-endian, addresses the
// four bytes in text order. The structs below pin every size and offset;
// EncodeRecord and DecodeRecord convert between a SignalDescription and the
// record's bytes without reading past the record or past a text area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/SignalDescription.h"

namespace archive::wire {

// Client to server.
inline constexpr uint32_t kProbe = 0;
inline constexpr uint32_t kChannelListRequest = 0x20BBBB02;
inline constexpr uint32_t kDataRequest = 0x30BBBB03;
inline constexpr uint32_t kProxyEnvelope = 0x50BBBB05;
// Server to client.
inline constexpr uint32_t kChannelListAnswer = 0x20AAAA02;
inline constexpr uint32_t kSignalHeaderAnswer = 0x30AAAA03;
inline constexpr uint32_t kDataBlockAnswer = 0x40AAAA04;

inline constexpr uint16_t kServerPort = 1802;
inline constexpr std::size_t kHeaderLineArea = 200;
inline constexpr std::size_t kConvertTextArea = 40;

// Sample flags of the record.
inline constexpr uint32_t kFlagSizeMask = 0xFF;
inline constexpr uint32_t kFlagFloat = 1u << 8;
inline constexpr uint32_t kFlagMean = 1u << 9;
inline constexpr uint32_t kFlagRms = 1u << 10;
inline constexpr uint32_t kFlagMax = 1u << 11;
inline constexpr uint32_t kFlagMin = 1u << 12;

#pragma pack(push, 1)
struct WireSignalRecord {
    char headerLine[kHeaderLineArea];
    uint32_t startTimeLow;
    uint32_t startTimeHigh;
    double duration;
    double frequency;
    double scale;
    double dcOffset;
    float gain;
    float lsbWeight;
    float highPassCutoff;
    float maxLevel;
    float sensitivity;
    float amplifierGain;
    float dbThreshold;
    float responseCorrection;
    char convertText[kConvertTextArea];
    uint32_t flags;
    uint32_t zero;
    double averagingTime;
};

struct MessageHeader {
    uint32_t length;
    uint32_t type;
};

struct ProbeMessage {
    uint32_t length;
    uint32_t type;
    uint32_t zero;
};

struct ChannelListRequest {
    uint32_t length;
    uint32_t type;
    uint32_t sourceIndex;
};

struct DataRequest {
    uint32_t length;
    uint32_t type;
    uint32_t word0; // 0
    int32_t word1;  // -1
    uint32_t word2; // 0
    uint32_t reserved;
    WireSignalRecord record;
};

struct ProxyEnvelope {
    uint32_t length; // 16 + the inner message
    uint32_t type;
    uint32_t zero;
    uint32_t target; // the server's address
};

struct ChannelListAnswer {
    uint32_t length;
    uint32_t type;
    uint32_t sourceIndex;
    int32_t count;
    // count records follow
};

struct SignalHeaderAnswer {
    uint32_t length;
    uint32_t type;
    uint8_t unused[8];
    int64_t count;
    WireSignalRecord record;
};

struct DataBlockAnswer {
    uint32_t length;
    uint32_t type;
    uint8_t unused[4];
    uint16_t count;
    uint8_t unused2[2];
    // count floats follow
};
#pragma pack(pop)

static_assert(sizeof(WireSignalRecord) == 328);
static_assert(offsetof(WireSignalRecord, headerLine) == 0);
static_assert(offsetof(WireSignalRecord, startTimeLow) == 200);
static_assert(offsetof(WireSignalRecord, startTimeHigh) == 204);
static_assert(offsetof(WireSignalRecord, duration) == 208);
static_assert(offsetof(WireSignalRecord, frequency) == 216);
static_assert(offsetof(WireSignalRecord, scale) == 224);
static_assert(offsetof(WireSignalRecord, dcOffset) == 232);
static_assert(offsetof(WireSignalRecord, gain) == 240);
static_assert(offsetof(WireSignalRecord, lsbWeight) == 244);
static_assert(offsetof(WireSignalRecord, highPassCutoff) == 248);
static_assert(offsetof(WireSignalRecord, maxLevel) == 252);
static_assert(offsetof(WireSignalRecord, sensitivity) == 256);
static_assert(offsetof(WireSignalRecord, amplifierGain) == 260);
static_assert(offsetof(WireSignalRecord, dbThreshold) == 264);
static_assert(offsetof(WireSignalRecord, responseCorrection) == 268);
static_assert(offsetof(WireSignalRecord, convertText) == 272);
static_assert(offsetof(WireSignalRecord, flags) == 312);
static_assert(offsetof(WireSignalRecord, zero) == 316);
static_assert(offsetof(WireSignalRecord, averagingTime) == 320);
static_assert(sizeof(ProbeMessage) == 12);
static_assert(sizeof(ChannelListRequest) == 12);
static_assert(sizeof(DataRequest) == 352);
static_assert(offsetof(DataRequest, record) == 24);
static_assert(sizeof(ProxyEnvelope) == 16);
static_assert(sizeof(ChannelListAnswer) == 16);
static_assert(sizeof(SignalHeaderAnswer) == 352);
static_assert(offsetof(SignalHeaderAnswer, count) == 16);
static_assert(offsetof(SignalHeaderAnswer, record) == 24);
static_assert(sizeof(DataBlockAnswer) == 16);
static_assert(offsetof(DataBlockAnswer, count) == 12);

// The flags word of a description: sample size, floating point, averaging.
uint32_t FormatFlags(const SignalDescription& d);
// The format text a flags word stands for ("f" arrives as "f2").
std::string FormatFromFlags(uint32_t flags);

// 328 bytes at out.
void EncodeRecord(const SignalDescription& d, void* out);
// A description built from the constructor values and the 328 bytes at in;
// a text area without a terminating zero gives its whole area.
SignalDescription DecodeRecord(const void* in);

} // namespace archive::wire
