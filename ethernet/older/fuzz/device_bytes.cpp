// What a family F device sends that the driver interprets: a configuration
// reply (taken into the record, then the device's defaults for a first
// connection and for a reconnect) when the first byte is even, else a run of
// ADC block numbers with the packet size and ring size the input names,
// followed into a small ring.
#include <cstring>
#include <vector>

#include "internal.h"

using namespace varnik::knetf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool config = (data[0] & 1) == 0;
    ++data;
    --size;
    if (config) {
        uint8_t block[512] = {};
        std::memcpy(block, data, size < 512 ? size : 512);
        _ADC_INFO_EXT record{};
        applyReply(record, block);
        applyDefaults(record, block, true);
        applyDefaults(record, block, false);
        uint8_t command[512];
        buildConfig(record, command, 0, 0);
        return 0;
    }
    if (size < 4) return 0;
    const uint32_t packet = rd<uint16_t>(data) % 600;
    const uint32_t ringSize = rd<uint16_t>(data, 2) % 5000;
    data += 4;
    size -= 4;
    std::vector<uint16_t> ring(ringSize ? ringSize : 1);
    AdcTrack track;
    track.position = ringSize ? uint32_t(size) % ringSize : 0;
    uint16_t jumps = 0;
    uint8_t frame[1024] = {};
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint64_t number = rd<uint64_t>(data, uint32_t(at));
        if (!takeAdcBlock(track, frame, number, packet, ring.data(), ringSize, at & 8, &jumps)) continue;
    }
    return 0;
}
