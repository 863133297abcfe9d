// Device file transfer: the small files a device of families A to G keeps in
// its own storage, and its memory targets ":#3", ":#4" and ":#5", moved in
// 512-byte command blocks over whatever transport the family uses. A caller
// hands in a transfer table of the device type; the transfer holds the
// table's lock from its first block to its last, checks every reply before
// it trusts a length from it, compresses and checks what goes to a memory
// target (an 8-byte image header, LZ4, CRC-16/MODBUS), and hands what it
// reads to a callback through a 64 KiB delivery buffer that reports the
// position and the rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace varnik::quorin {

// The operations of one device type, as the file exports fill them.
struct TransferTable {
    int32_t (*lock)(int32_t slot) = nullptr;
    int32_t (*unlock)(int32_t slot) = nullptr;
    int32_t (*getData)(int32_t slot, void* record) = nullptr; // 1176 or 2048 bytes
    int32_t (*sendCommand)(int32_t slot, void* block, int32_t* size) = nullptr;
    int32_t (*receiveCommand)(int32_t slot, void* block, int32_t* size) = nullptr;
    int32_t (*processCommand)(int32_t slot, void* block, int32_t* size) = nullptr; // optional
    uint8_t memoryTargets = 0; // the ":#3", ":#4", ":#5" names are served
    uint8_t rawEntries = 0;    // listing entries as the device sends them; else bytes 12-13 cleared
};

// Results besides 0 and the transport's own errors.
namespace files {
inline constexpr int32_t kBadArgument = 2;
inline constexpr int32_t kNoTarget = 3; // also a ":" name where it is not served, a failed check
inline constexpr int32_t kNoStore = 5;
inline constexpr uint32_t kMaxFile = 65536;
inline constexpr uint32_t kMaxMemoryData = 16384;
inline constexpr uint32_t kMaxImage = 33784; // stored bytes of a memory-target image
inline constexpr uint32_t kPart = 264;       // image bytes per memory-target part
inline constexpr uint32_t kEntry = 24;       // bytes of one listing entry

// A file name of the device's storage: at most 12 characters, at most 8
// counted characters before an optional single dot and 3 after it, not
// starting with the dot (counted: letters, digits, " !#$%&'()-@^_`{}~").
bool validName(std::string_view name);
// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
uint16_t crc16(const uint8_t* data, std::size_t n);
// The image of data for a memory target: header and LZ4 block, or plain
// when the block would not fit in half the input.
std::vector<uint8_t> buildImage(const uint8_t* data, uint32_t n);
// Checks an image read from a device (`n` bytes) and unpacks it into out
// (capacity bytes); 0 with *length set, or 3.
int32_t openImage(const uint8_t* image, std::size_t n, uint8_t* out, uint32_t capacity, uint32_t* length);
} // namespace files

int32_t DevFile_SaveFile(const TransferTable& t, int32_t slot, const char* name, const void* data,
                         uint32_t length);
int32_t DevFile_ReadFile(const TransferTable& t, int32_t slot, const char* name, void* buffer,
                         uint32_t* length);
int32_t DevFile_ReadFileEx(const TransferTable& t, int32_t slot, const char* name, uint32_t offset,
                           uint32_t length, KReadFileCallback callback, void* user);

} // namespace varnik::quorin
