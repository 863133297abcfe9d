// Fuzz target of the ADC ring's block handler: the blocks a device sends,
// with their block numbers and 32-bit status bits, go into a small ring. The
// input is {u8 family and sample width, u8 feature bits, u16 packet words,
// u8 expected block number (low byte), u8 published}, then deliveries: u8
// blocks in it (1 to 64), that many 1024-byte blocks (a short last one is
// padded with zeros). The ring is a few blocks long so that every wrap is
// taken; no loop runs and no process listens, so messages go nowhere. After
// each delivery the positions must lie inside the ring.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tcp_link.h"
#include "varnik/quorin/adc_info.h"

namespace knet = varnik::knet;

namespace {

constexpr uint32_t kRingWords = 4099; // odd, and not a multiple of any packet

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static knet::IpcHost host; // never the host: nothing is broadcast
    static std::vector<uint16_t> ring(kRingWords);
    static std::vector<uint8_t> blocks(64 * knet::kBlockSize);
    knet::DeviceContext device;
    device.host = &host;
    knet::LinkContext c;
    c.device = &device;
    c.host = &host;
    c.channels[1].owner = &c;
    c.channels[2].owner = &c;
    const knet::FamilyTraits* family = knet::familyTraits((data[0] & 1) ? 'B' : 'A');
    knet::globals().constants = family->constants;
    c.description.featureBits = data[1];
    c.adcMapping.view = ring.data();
    c.adcMapping.samples = kRingWords;
    _ADC_INFO_EXT& r = knet::record(c);
    r.Start = 1;
    r.WordsADC = (data[0] & 2) ? 2 : 1;
    r.SizePacketADC = static_cast<uint16_t>((data[2] | (data[3] << 8)) % 600);
    auto& s = c.stream;
    s.capturedChannel = r.Channel;
    s.capturedPacket = r.SizePacketADC;
    s.adcRate = (data[0] & 4) ? 0 : 1'000'000;
    s.expectedBlock = data[4];
    s.ppsPosition = s.criticalPosition = kRingWords;
    varnik::quorin::setFlagWord64(&r, data[5] & 1 ? data[4] : 0);
    size_t at = 6;
    while (at < size) {
        const uint32_t count = 1 + data[at++] % 64;
        const size_t bytes = std::min<size_t>(size - at, size_t(count) * knet::kBlockSize);
        std::memset(blocks.data(), 0, size_t(count) * knet::kBlockSize);
        std::memcpy(blocks.data(), data + at, bytes);
        at += bytes;
        knet::AdcBlocksReceived(c.channels[1], blocks.data(), count);
        if (s.adcPosition >= kRingWords || r.PointerADC >= kRingWords) std::abort();
        if (s.ppsPosition > kRingWords + 1 || s.criticalPosition > kRingWords) std::abort();
    }
    c.adcMapping.view = nullptr;
    return 0;
}
