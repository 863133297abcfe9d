// Firmware identification and the firmware pack of family A. The pack is the
// family's newer device firmware images, one after another, unpacked once per
// process from a Zstandard frame built into the library; a compiled table
// says which image belongs to which device kind, line letter and build. Given
// a device's configuration block, FindFirmwareUpdate decides whether one of the
// images must be uploaded; it neither sends nor changes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnik::knet {

struct FirmwareImage {
    const char* kind; // device kind as the identification text begins, e.g. "Kyt NQJ"; "" ends the table
    uint32_t major;
    char letter;
    uint32_t newestBuild;
    uint32_t dateLimit; // yymmdd
    uint32_t size;
    uint32_t offset; // in the unpacked pack
    uint32_t checksum;
};

struct FirmwareTable {
    const FirmwareImage* rows = nullptr; // ended by a row with an empty kind
    uint32_t crcStart = 0;
};

// The table and register start value built with the pack (family A only).
extern const FirmwareImage kFirmwareImages[];
extern const uint32_t kFirmwareCrcStart;
extern const uint32_t kFirmwarePackSize;

// Reflected CRC-32 (polynomial 0xEDB88320), register starting at `start`,
// result inverted.
uint32_t FirmwareCrc32(std::span<const uint8_t> data, uint32_t start);

// The image to upload for the device the 512-byte block describes, within
// `pack`, or nullptr; *size is written only when an image is returned.
const uint8_t* FindFirmwareUpdate(const uint8_t* description, uint32_t* size, std::span<const uint8_t> pack,
                                  const FirmwareTable& table);
// The same against the pack and table this process published (none: nullptr).
const uint8_t* FindFirmwareUpdate(const uint8_t* description, uint32_t* size);

// The name the unpacked pack's mapping carries in /proc/PID/maps ("/memfd:NAME").
inline constexpr const char* kPackMappingName = "knet-firmware-pack";

// Largest unpacked size a frame may claim.
inline constexpr uint64_t kMaxFirmwarePack = 64u << 20;

// Unpacks a frame into a private mapping of exactly the size its header
// states. Empty on any failure: no content size, a size of 0 or above
// kMaxFirmwarePack, a damaged frame, or a length other than the size.
struct UnpackedPack {
    uint8_t* data = nullptr;
    std::size_t size = 0;
};
UnpackedPack UnpackFirmwarePack(std::span<const uint8_t> frame);
void ReleaseUnpackedPack(UnpackedPack& pack);

// The pack and table this process publishes; set once, read by FindFirmwareUpdate.
void PublishFirmwarePack(const UnpackedPack& pack, const FirmwareTable& table);
std::span<const uint8_t> PublishedFirmwarePack();

// Unpacks the frame built into the library and publishes it with the built
// table. Run once per process, when it first tries to become host; defined
// only in the family A library.
void LoadFirmwarePack();

} // namespace varnik::knet
