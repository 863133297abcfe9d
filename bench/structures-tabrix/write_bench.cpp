// Ring writes with 4000 claimed slots against memcpy of the same bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "goal.h"
#include "logger_slots.h"
#include "tabrix/tabrix.h"
#include "varnik/os/hold.h"
#include "varnik/os/shm.h"

using namespace tabrix::slots;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Elapsed seconds for the same number of bytes on each side, not rates, so main divides copy by
// client to get the ratio of throughputs.
struct Result {
    double client, copy;
};

Result Run(CTabrix& client, LoggerBufferSlot* slot, uint32_t size, int rounds) {
    // 64-bit words keep the header aligned, and the extra word rounds up: 1024 bytes take 129
    // words, 1032 bytes.
    std::vector<uint64_t> words(size / 8 + 1);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    h->size = size;
    h->type = 0x7777;
    h->device_id = 99;
    h->seconds = 3600 * 10;
    if (client.writeStructureToBuff(h) != int32_t(size)) std::fprintf(stderr, "write failed\n");
    // Moving the read position up to the write position empties the ring, so the timed loop starts
    // with all its space free.
    StoreRelease(slot->read_pos, LoadAcquire(slot->write_pos));
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        client.writeStructureToBuff(h);
        // The service's part: take what was written.
        StoreRelease(slot->read_pos, LoadAcquire(slot->write_pos));
    }
    double clientTime = Seconds(Clock::now() - t0);
    // The extra size bytes let a copy that starts just below kRingSize run past it in one piece,
    // with no split at the wrap.
    std::vector<uint8_t> ring(kRingSize + size);
    uint32_t pos = 0;
    t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(ring.data() + pos, h, size);
        pos = (pos + size) % kRingSize;
        // Makes the compiler assume the ring's bytes are read here, so it cannot drop copies whose
        // result is never used.
        asm volatile("" : : "r"(ring.data()) : "memory");
    }
    return {clientTime, Seconds(Clock::now() - t0)};
}

} // namespace

int main() {
    // Held until main returns, like the mapping, since this process plays the service for its own
    // client.
    auto hold = varnik::os::Hold::tryAcquire(kServiceHoldName);
    std::error_code ec;
    varnik::os::ShmOptions o;
    o.fileBacked = true;
    auto mapping =
        varnik::os::SharedMemory::open(kMappingName, kMappingSize, varnik::os::OpenMode::CreateOrOpen, ec, o);
    if (!hold || !mapping) {
        std::fprintf(stderr, "tabrix_write: cannot stand in for the service\n");
        return 1;
    }
    CTabrix client(false);
    // Claim 3998 other streams first, so the measured streams sit in the last two slots.
    std::vector<uint64_t> words(8);
    auto* other = reinterpret_cast<KytHeader*>(words.data());
    other->size = 64;
    for (uint32_t i = 0; i < kSlotCount - 2; ++i) {
        // A different type per pass makes each header a stream of its own, from 1000 up.
        other->type = 1000 + i;
        client.registerNewStructureBuff(other);
    }
    varnik::bench::Goals goals("tabrix_write");
    uint32_t slot = kSlotCount - 2;
    for (auto [size, need, rounds] : {std::tuple{16384u, 0.5, 200000}, std::tuple{1024u, 0.1, 2000000}}) {
        Result r = Run(client, SlotAt(mapping->data(), slot++), size, rounds);
        // Both loops move equal bytes, so the time ratio is the throughput ratio: 1 s of memcpy
        // against 2 s of client gives 0.5.
        double ratio = r.copy / r.client;
        std::printf("tabrix_write %5u-byte structures: client %.1f MB/s, memcpy %.1f MB/s\n", size,
                    size * double(rounds) / r.client / 1e6, size * double(rounds) / r.copy / 1e6);
        goals.check("memcpy of " + std::to_string(size) + "-byte structures (throughput)", ratio,
                    varnik::bench::Better::Higher, need);
    }
    return goals.status();
}
