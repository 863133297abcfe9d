// Messages between the processes that share one device family: the host, which
// owns every device link of the family, and its guests, which reach the devices
// over the family's socket. The same layout is used inside the host process for
// its own callers. Every message is {u32 size, u32 type, u32 device, u32
// reserved, body}, little-endian; the low byte of the type word is the message
// type, the next byte the direction. A reader checks the size of each message
// against its type before it looks at the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnik::knet {

inline constexpr uint32_t kDevices = 138;
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kRecordSize = 2048;
inline constexpr uint32_t kDescriptionSize = 32;
inline constexpr uint32_t kCommandBlockSize = 512;
inline constexpr uint32_t kLongCommandBlockSize = 1024;
inline constexpr uint32_t kMaxToHost = 2064;   // the largest request: a header and a record
inline constexpr uint32_t kMaxFromHost = 2096; // the largest message from the host: the information message

// Marks this protocol in the hello: a guest refuses a host that speaks another
// one (this protocol sends a guest's first open and last close to the host).
inline constexpr uint32_t kProtocolWord = 0x4B4E0203;

inline constexpr uint8_t kDirectionFromHost = 1;
inline constexpr uint8_t kDirectionToHost = 2;

struct MessageHeader {
    uint32_t size;
    uint32_t type;
    uint32_t device;
    uint32_t reserved;
};
static_assert(sizeof(MessageHeader) == kHeaderSize);
static_assert(offsetof(MessageHeader, size) == 0);
static_assert(offsetof(MessageHeader, type) == 4);
static_assert(offsetof(MessageHeader, device) == 8);
static_assert(offsetof(MessageHeader, reserved) == 12);

// An IPv4 socket address as it travels: family, port in network order, address
// in network order, 8 zero bytes.
struct WireAddress {
    uint16_t family;
    uint16_t portBE;
    uint32_t addressBE;
    uint8_t zero[8];
};
static_assert(sizeof(WireAddress) == 16);
static_assert(offsetof(WireAddress, portBE) == 2);
static_assert(offsetof(WireAddress, addressBE) == 4);

namespace msg {
// From the host.
inline constexpr uint8_t kHello = 1;
inline constexpr uint8_t kState = 2;
inline constexpr uint8_t kInfo = 3;
inline constexpr uint8_t kEvent6 = 6;
inline constexpr uint8_t kEvent7 = 7;
inline constexpr uint8_t kEvent8 = 8;
inline constexpr uint8_t kEvent9 = 9;
inline constexpr uint8_t kDeviceError = 10;
inline constexpr uint8_t kEvent11 = 11;
inline constexpr uint8_t kAdcProgress = 12;
inline constexpr uint8_t kDacProgress = 13;
inline constexpr uint8_t kCommandReply = 29;
// Requests to the host (their replies carry the same type).
inline constexpr uint8_t kOpen = 16;
inline constexpr uint8_t kClose = 17;
inline constexpr uint8_t kPutData = 18;
inline constexpr uint8_t kGetInfo = 19;
inline constexpr uint8_t kPutInfo = 20;
inline constexpr uint8_t kLockCommands = 21;
inline constexpr uint8_t kUnlockCommands = 22;
inline constexpr uint8_t kStart = 23;
inline constexpr uint8_t kStop = 24;
inline constexpr uint8_t kGetDigInput = 25;
inline constexpr uint8_t kSetDigOutput = 26;
inline constexpr uint8_t kSetDigOutEnable = 27;
inline constexpr uint8_t kSendCommand = 28;
inline constexpr uint8_t kProcessCommand = 30;
inline constexpr uint8_t kSetDefaultInfo = 31;
inline constexpr uint8_t kGetDacMux = 32;
inline constexpr uint8_t kGetResolution = 33;
inline constexpr uint8_t kSetResolution = 34;
inline constexpr uint8_t kSaveResolution = 35;
inline constexpr uint8_t kGetData = 36;
inline constexpr uint8_t kBind = 37;
inline constexpr uint8_t kCancelOpen = 128;
} // namespace msg

// Bodies that carry more than a status word.
struct OpenBody {
    WireAddress remote;
    uint32_t connectTimeout;
    uint32_t commandTimeout;
};
static_assert(sizeof(OpenBody) == 24 && offsetof(OpenBody, connectTimeout) == 16);
struct BindBody {
    WireAddress remote;
    WireAddress local;
    uint32_t connectTimeout;
    uint32_t commandTimeout;
};
static_assert(sizeof(BindBody) == 40 && offsetof(BindBody, connectTimeout) == 32);
struct StateBody {
    uint32_t state;
    WireAddress address;
};
static_assert(sizeof(StateBody) == 20 && offsetof(StateBody, address) == 4);
struct DigitalBody {
    uint32_t status;
    uint32_t outputEnable;
    uint32_t inputs;
    uint32_t outputs;
};
static_assert(sizeof(DigitalBody) == 16);
struct ProgressBody {
    uint32_t a[2];
    uint32_t b[2];
    uint32_t position;
    uint8_t further[12];
};
static_assert(sizeof(ProgressBody) == 32 && offsetof(ProgressBody, position) == 16);

// Size of a request of this type, 0 for a type that is never sent to the host.
constexpr uint32_t requestSize(uint8_t type) {
    switch (type) {
    case msg::kOpen:
        return 40;
    case msg::kPutData:
    case msg::kPutInfo:
    case msg::kSetResolution:
        return 2064;
    case msg::kStart:
    case msg::kStop:
    case msg::kSetDigOutput:
    case msg::kSetDigOutEnable:
        return 20;
    case msg::kSendCommand:
    case msg::kProcessCommand:
        return 528;
    case msg::kBind:
        return 56;
    case msg::kClose:
    case msg::kGetInfo:
    case msg::kLockCommands:
    case msg::kUnlockCommands:
    case msg::kGetDigInput:
    case msg::kSetDefaultInfo:
    case msg::kGetDacMux:
    case msg::kGetResolution:
    case msg::kSaveResolution:
    case msg::kGetData:
    case msg::kCancelOpen:
        return 16;
    default:
        return 0;
    }
}

// Smallest size of a message of this type from the host; 0 for a type a guest
// does not know (such messages are ignored).
constexpr uint32_t replyMinSize(uint8_t type) {
    switch (type) {
    case msg::kHello:
        return 20;
    case msg::kState:
        return 36;
    case msg::kInfo:
        return 2096;
    case msg::kEvent6:
        return 16;
    case msg::kEvent7:
    case msg::kEvent11:
        return 24;
    case msg::kEvent8:
    case msg::kEvent9:
        return 32;
    case msg::kDeviceError:
        return 20;
    case msg::kAdcProgress:
    case msg::kDacProgress:
        return 48;
    case msg::kGetDigInput:
    case msg::kSetDigOutput:
    case msg::kSetDigOutEnable:
        return 32;
    case msg::kCommandReply:
        return 16 + kCommandBlockSize;
    case msg::kGetDacMux:
        return 2068;
    case msg::kOpen:
    case msg::kClose:
    case msg::kPutData:
    case msg::kGetInfo:
    case msg::kPutInfo:
    case msg::kLockCommands:
    case msg::kUnlockCommands:
    case msg::kStart:
    case msg::kStop:
    case msg::kSendCommand:
    case msg::kProcessCommand:
    case msg::kSetDefaultInfo:
    case msg::kGetResolution:
    case msg::kSetResolution:
    case msg::kSaveResolution:
    case msg::kGetData:
    case msg::kBind:
        return 20;
    default:
        return 0;
    }
}

inline uint8_t messageType(const uint8_t* m) {
    return static_cast<uint8_t>(m[4]);
}
inline uint8_t messageDirection(const uint8_t* m) {
    return static_cast<uint8_t>(m[5]);
}
inline void setDirection(uint8_t* m, uint8_t direction) {
    m[5] = direction;
}
inline uint32_t messageSize(const uint8_t* m) {
    uint32_t v;
    std::memcpy(&v, m, 4);
    return v;
}
inline uint32_t messageDevice(const uint8_t* m) {
    uint32_t v;
    std::memcpy(&v, m + 8, 4);
    return v;
}

// A command block's length in a reply: 1024 bytes for code 282 with more than
// 504 payload bytes, else 512.
inline uint32_t commandReplyLength(const uint8_t* block) {
    uint16_t code;
    uint32_t length;
    std::memcpy(&code, block, 2);
    std::memcpy(&length, block + 4, 4);
    return (code == 282 && length > 504) ? kLongCommandBlockSize : kCommandBlockSize;
}

} // namespace varnik::knet
