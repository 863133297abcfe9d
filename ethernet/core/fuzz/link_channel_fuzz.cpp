// Fuzz target of a device link channel's reader: the greeting (a u32 length
// and its body) and the 1024-byte blocks after it, handed to the data hook in
// whole deliveries. The first input byte picks the channel's maximum blocks
// (1 or 64) and its blocks per delivery; the second the size of the pieces
// the bytes arrive in, as a socket would hand them over. The channel has no
// socket: closing it only runs the reader's own bookkeeping.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tcp_link.h"

namespace knet = varnik::knet;

namespace {

uint32_t delivered = 0;

void onBlocks(knet::LinkChannel& ch, const uint8_t*, uint32_t count) {
    if (count != ch.blocksPerDelivery || ch.fill < count * knet::kBlockSize) std::abort();
    delivered += count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static std::vector<uint8_t> receive(64 * knet::kBlockSize);
    knet::LinkChannel ch;
    ch.name = "fuzz";
    ch.maxBlocks = (data[0] & 1) ? 64 : 1;
    ch.blocksPerDelivery = 1 + (data[0] >> 1) % ch.maxBlocks;
    ch.receive = receive.data();
    ch.dataHook = (data[0] & 0x80) ? nullptr : onBlocks;
    ch.state = knet::channel::kGreetingLength;
    const uint32_t piece = 1 + data[1] * 7u;
    delivered = 0;
    size_t at = 2;
    while (at < size && ch.state != knet::channel::kIdle) {
        uint8_t* room = nullptr;
        uint32_t free = 0;
        knet::ChannelBuffer(ch, &room, &free);
        if (!room || free == 0) break;
        uint32_t n = static_cast<uint32_t>(size - at);
        if (n > piece) n = piece;
        if (n > free) n = free;
        std::memcpy(room, data + at, n);
        at += n;
        knet::ChannelArrived(ch, n);
        if (ch.state == knet::channel::kReady && ch.fill > ch.maxBlocks * knet::kBlockSize) std::abort();
    }
    knet::CloseChannel(ch);
    if (ch.state != knet::channel::kIdle || ch.greetingBody) std::abort();
    return 0;
}
