// A device's configuration block (the first 512 bytes), a table row's numbers
// (16 bytes: offset, size, build, register start) and a pack (the rest)
// through the firmware identification, with the built table and with a row
// made from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "varnik/knet/config_block.h"
#include "varnik/knet/firmware.h"
#include "varnik/os/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::knet;
    uint8_t description[kConfigBlockSize] = {};
    std::memcpy(description, data, size < sizeof description ? size : sizeof description);
    uint8_t numbers[16] = {};
    if (size > sizeof description)
        std::memcpy(numbers, data + sizeof description, std::min<size_t>(size - sizeof description, 16));
    const size_t used = sizeof description + sizeof numbers;
    const std::span<const uint8_t> pack =
        size > used ? std::span<const uint8_t>(data + used, size - used) : std::span<const uint8_t>();
    uint32_t imageSize = 0;
    FindFirmwareUpdate(description, &imageSize, pack, FirmwareTable{kFirmwareImages, kFirmwareCrcStart});

    const std::string kind(reinterpret_cast<const char*>(description + block::kVersionText), 7);
    const char letter = char(description[block::kVersionText + 11]);
    const FirmwareImage rows[] = {
        {kind.c_str(), 7, letter, varnik::os::loadLE<uint32_t>(numbers + 8), 999999,
         varnik::os::loadLE<uint32_t>(numbers + 4), varnik::os::loadLE<uint32_t>(numbers), 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
    };
    const uint8_t* image = FindFirmwareUpdate(
        description, &imageSize, pack, FirmwareTable{rows, varnik::os::loadLE<uint32_t>(numbers + 12)});
    if (image && (image < pack.data() || image + imageSize > pack.data() + pack.size())) __builtin_trap();
    return 0;
}
