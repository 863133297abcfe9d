// The device server's pipe protocol: length-prefixed little-endian packets
// (`kds::party::TPacket`), the packets the guest sends, built byte for byte,
// and the framing reader that cuts the server's byte stream into packets
// inside one fixed 8192-byte buffer. Nothing here touches a socket: the guest
// and the device-server stand-in both build on it, and so do the tests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "models.h"

namespace varnik::quorin::kds::party {

static_assert(std::endian::native == std::endian::little, "the wire and the record are little-endian");

// The server's pipe; a socket file of the runtime directory here.
inline constexpr const char* kPipeName = "\\\\.\\pipe\\kds_host.1";
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kMaxPacket = 8192;
inline constexpr uint32_t kProtocolVersion = 0x20201125;
inline constexpr uint32_t kMaxQueued = 0xA00000; // bytes waiting in the pipe's write queue
inline constexpr uint32_t kFileChunk = 1024;
inline constexpr uint32_t kRecordSize = 2048;

enum Type : uint32_t {
    kHandshake = 1,
    kAnnounce = 2,
    kResult = 3,
    kDescription = 0x10001,
    kRunState = 0x10002,
    kPosition = 0x10003,
    kNetAnswer = 0x10004,
    kParameters = 0x10006,
    kTedsAnswer = 0x10007,
    kCalibration = 0x10008,
    kStatus = 0x1000A,
    kControl = 0x20001,
    kStream = 0x20002,
    kNetRead = 0x20003,
    kNetWrite = 0x20004,
    kPutInfo = 0x20006,
    kTedsOpen = 0x20007, // 20 bytes open, 16 bytes close
    kTedsRead = 0x20008,
    kSetCalibration = 0x20009,
    kAttenuation = 0x2000A,
    kInputMode = 0x2000B, // 24 bytes set, 20 bytes get
    kDefaultCalibration = 0x2000C,
    kUser1 = 0x30001,
    kUser2 = 0x30002,
    kUser3 = 0x30003,
    kUser4 = 0x30004,
    kFileRead = 0x30005,
    kFileWrite = 0x30006,
    kFileData = 0x30007,
};

enum Stream : uint32_t { kAdc = 0, kDac = 1 };

// Parameter item kinds (u16 length, u16 kind, then the kind's fields).
enum Kind : uint32_t {
    kItemAdcChannel = 1,
    kItemGain = 2,
    kItemIcp = 3,
    kItemAdcRate = 4,
    kItemDacRate = 5,
    kItemDacChannel = 6,
    kItemCharge = 7,
};

template <typename T> inline T get(const void* p, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof v);
    return v;
}
template <typename T> inline void put(void* p, std::size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(p) + offset, &v, sizeof v);
}

// One packet image under construction: the header first, the length word
// set as fields are appended.
class TPacket {
public:
    TPacket(uint32_t type, uint32_t device, uint32_t sequence = 0) : bytes_(kHeaderSize, 0) {
        put<uint32_t>(bytes_.data(), 4, type);
        put<uint32_t>(bytes_.data(), 8, sequence);
        put<uint32_t>(bytes_.data(), 12, device);
        setLength();
    }
    TPacket& u32(uint32_t v) { return raw(&v, 4); }
    TPacket& f32(float v) { return raw(&v, 4); }
    TPacket& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return setLength();
    }
    TPacket& zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return setLength();
    }
    TPacket& pad4() { return zeros((4 - bytes_.size() % 4) % 4); }
    // A parameter item: kind × 0x10000 + length, then its fields.
    TPacket& item(uint32_t kind, uint32_t a) { return u32(kind * 0x10000 + 8).u32(a); }
    TPacket& item(uint32_t kind, uint32_t channel, uint32_t a) {
        return u32(kind * 0x10000 + 12).u32(channel).u32(a);
    }
    TPacket& itemF(uint32_t kind, uint32_t channel, float a) {
        return u32(kind * 0x10000 + 12).u32(channel).f32(a);
    }
    TPacket& itemF(uint32_t kind, float a) { return u32(kind * 0x10000 + 8).f32(a); }
    std::vector<uint8_t> take() { return std::move(bytes_); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    TPacket& setLength() {
        put<uint32_t>(bytes_.data(), 0, uint32_t(bytes_.size()));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

using Bytes = std::vector<uint8_t>;
inline uint32_t lengthOf(const uint8_t* p) {
    return get<uint32_t>(p, 0);
}
inline uint32_t typeOf(const uint8_t* p) {
    return get<uint32_t>(p, 4);
}
inline uint32_t sequenceOf(const uint8_t* p) {
    return get<uint32_t>(p, 8);
}
inline uint32_t deviceOf(const uint8_t* p) {
    return get<uint32_t>(p, 12);
}
inline void setSequence(Bytes& packet, uint32_t sequence) {
    put<uint32_t>(packet.data(), 8, sequence);
}

// The packets the guest sends. Sequence numbers are set when they are sent.
Bytes handshakePacket();
Bytes controlPacket(uint32_t device);                             // 0x20001
Bytes streamPacket(uint32_t device, uint32_t stream, bool start); // 0x20002
Bytes netReadPacket(uint32_t device);                             // 0x20003
Bytes netWritePacket(uint32_t device, bool flag, uint32_t address, uint32_t port, uint32_t third,
                     uint32_t fourth); // 0x20004, address and port in host order
Bytes putInfoPacket(uint32_t device, const uint8_t* record, const model::profile& spec, uint32_t capabilities,
                    float adcFrequency, float dacFrequency);          // 0x20006
Bytes defaultInfoPacket(uint32_t device, const model::profile& spec); // 0x20006
Bytes tedsOpenPacket(uint32_t device, uint32_t channel);              // 0x20007, 20 bytes
Bytes tedsClosePacket(uint32_t device);                               // 0x20007, 16 bytes
Bytes tedsReadPacket(uint32_t device, uint32_t channel);              // 0x20008
Bytes setCalibrationPacket(uint32_t device, uint32_t stream, uint32_t channel, float gain, float ratio,
                           float third);                                          // 0x20009
Bytes attenuationPacket(uint32_t device, uint32_t channel, float value);          // 0x2000A
Bytes setInputModePacket(uint32_t device, uint32_t channel, uint32_t mode);       // 0x2000B, 24 bytes
Bytes getInputModePacket(uint32_t device, uint32_t channel);                      // 0x2000B, 20 bytes
Bytes defaultCalibrationPacket(uint32_t device);                                  // 0x2000C
Bytes user1Packet(uint32_t device, uint32_t first, const void* data, uint32_t n); // 0x30001, 1 <= n <= 4095
Bytes user2Packet(uint32_t device, uint32_t first, uint32_t second);              // 0x30002
Bytes user3Packet(uint32_t device, uint32_t argument);                            // 0x30003
Bytes user4Packet(uint32_t device, uint32_t first, uint32_t second);              // 0x30004
Bytes fileReadPacket(uint32_t device, std::string_view name, uint32_t offset, uint32_t count); // 0x30005
// A file write: one 0x30006 packet, then 0x30007 chunks of at most 1024 bytes.
std::vector<Bytes> fileWritePackets(uint32_t device, std::string_view name, uint32_t offset, const void* data,
                                    uint32_t size);

// The shortest packet of each type the server sends that the guest reads; 0
// for a type the guest ignores.
uint32_t minimumLength(uint32_t type);

// The framing reader over one fixed buffer. The socket reads into tail();
// consume() then hands every whole packet to the sink in order and keeps a
// partial one at the buffer's start. A declared length above 8192 or below
// the 16-byte header is a protocol error: the stream cannot be trusted after
// it, and consume() returns false without handing on anything further.
class Framer {
public:
    uint8_t* tail() { return buffer_ + held_; }
    std::size_t tailSize() const { return sizeof buffer_ - held_; }
    std::size_t held() const { return held_; }
    void reset() { held_ = 0; }
    template <typename Sink> bool consume(std::size_t n, Sink&& sink) {
        held_ += n;
        std::size_t p = 0;
        bool ok = true;
        while (held_ - p >= kHeaderSize) {
            uint32_t length = lengthOf(buffer_ + p);
            if (length > kMaxPacket || length < kHeaderSize) {
                ok = false;
                break;
            }
            if (length > held_ - p) break;
            sink(static_cast<const uint8_t*>(buffer_ + p), length);
            p += length;
        }
        if (!ok) {
            held_ = 0;
            return false;
        }
        if (p != 0) {
            std::memmove(buffer_, buffer_ + p, held_ - p);
            held_ -= p;
        }
        return true;
    }

private:
    alignas(8) uint8_t buffer_[kMaxPacket];
    std::size_t held_ = 0;
};

} // namespace varnik::quorin::kds::party
