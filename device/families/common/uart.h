// The UARTs of families B, C and D: the unbuffered read, write and
// configuration through 512-byte command blocks (773 read, 772 write, at most
// 504 bytes each) or the family's Ethernet library, and the buffered use in
// which one worker thread per slot and direction polls the device and keeps
// a 4096-byte ring. Which process buffers a UART is marked by a hold in the
// runtime directory ("Varnik.Driver.FamC.ReadUART.<slot>" and the like) that
// its process keeps while buffering and that dies with it, so a crashed
// process never leaves its UART taken.
#pragma once

#include <cstdint>

#include "core.h"

namespace varnik::quorin::fam::uart {

inline constexpr uint32_t kRing = 4096;
inline constexpr int32_t kChunk = 500;    // what a worker moves per exchange
inline constexpr int32_t kBlockMax = 504; // the payload of one command block
inline constexpr uint32_t kReqConfigUart = 0x22209C;
inline constexpr int32_t kWriterBusy = 0xC8;

// A family's UART: its back-end, the marker names and whether the replies
// are checked (family B: a reply for another code is refused with 0x900,
// and the written count is the device's).
struct Rules {
    Family& (*family)();
    const char* tag; // "FamC", "FamD", "FamB"
    bool checkReply;
};

int32_t read(const Rules& u, int32_t slot, void* buffer, int32_t* length);
int32_t write(const Rules& u, int32_t slot, const void* data, int32_t* length);
// The configuration record: +904 = 1, +906 the format (low 4 bits, then bits
// 0x10/0x20/0x40 for flag bits 0/1/2), +908 the speed; under the family's lock.
int32_t configure(const Rules& u, int32_t slot, uint32_t speed, int32_t format, int32_t flags);

// Buffered use, for the exports of the device interface.
int32_t startReading(const Rules& u, int32_t slot);
int32_t startWriting(const Rules& u, int32_t slot);
int32_t stopReading(const Rules& u, int32_t slot); // 0, 0x100, 0x200 when the worker outlives 600 ms
int32_t stopWriting(const Rules& u, int32_t slot);
int32_t readBuffered(const Rules& u, int32_t slot, void* buffer, int32_t* length);
int32_t writeBuffered(const Rules& u, int32_t slot, const void* data, int32_t* length);
// Ends both workers of the slot before its last USB close takes the command
// lock they exchange under: up to `waitMs` for a worker inside an exchange.
void endWorkers(const Rules& u, int32_t slot, int32_t waitMs);
// *free := 1 when no process buffers the slot's UART and the device has one.
int32_t find(const Rules& u, int32_t slot, int32_t* free);

// What a direction of a slot holds now (for the tests).
struct Snapshot {
    bool active; // a ring exists
    uint32_t readPos, writePos, count;
};
Snapshot snapshot(const Rules& u, int32_t slot, bool writing);
// The ring arithmetic of the reading worker: n received bytes join the ring,
// and an overflow drops the oldest so that the newest 4096 stay.
void receive(uint8_t* ring, uint32_t& writePos, uint32_t& readPos, uint32_t& count, const uint8_t* bytes,
             uint32_t n);

} // namespace varnik::quorin::fam::uart
