// Throughput of results through the exchange block: a forked server writes
// 800,000-byte structure records into the result channel, the client's
// receive thread queues them and the client reads each into its own record
// (the copies ReadResult makes). The reference is socat with its default
// options moving the same bytes from a Unix socket to a pipe, in the same
// run. Goal: at least half of socat's rate.
//   bench_unit2_stream [--records N]
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "goal.h"
#include "socat_stream.h"
#include "unit2/unit2_block.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

using namespace varnik::unit2;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRecord = 800000;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// MB/s through the block, or a negative value when it failed.
double throughBlock(int records) {
    const std::string name = newBlockName().value_or("0");
    int32_t code = 0;
    auto client = Unit2Block::create(name, 0, kRecord, code);
    if (!client) return -1;
    const pid_t server = fork();
    if (server == 0) {
        auto block = Unit2Block::open(name, code);
        if (!block) _exit(2);
        std::vector<uint8_t> payload(kRecord, 0x5A);
        const Unit2Block::Piece p{payload.data(), kRecord};
        for (int i = 0; i < records; ++i) {
            payload[0] = static_cast<uint8_t>(i);
            while (block->write(Kind::Str, i, 1, {&p, 1}) == kChannelBusy) {
            }
        }
        _exit(0);
    }
    Unit2Queue queue(500, 375, "", "");
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    Unit2Receiver receiver(*client, queue, [&] {
        std::lock_guard g(m);
        ++arrived;
        cv.notify_one();
    });
    const auto t0 = Clock::now();
    Unit2Record r(true);
    int read = 0;
    while (read < records) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived > 0; })) break;
        --arrived;
        lock.unlock();
        if (queue.take(&r) == kOk && r.size == kRecord && r.number == read) ++read;
    }
    const double s = seconds(Clock::now() - t0);
    int status = 0;
    waitpid(server, &status, 0);
    if (read < records) return -1;
    return records * double{kRecord} / s / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    int records = 500;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--records")
            std::from_chars(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), records);
    if (records < 1) records = 1;
    const double block = throughBlock(records);
    const double socat = varnik::bench::throughSocat(records, kRecord);
    if (block <= 0 || socat <= 0) {
        std::fprintf(stderr, "bench_unit2_stream: a transfer failed (block %.1f, socat %.1f)\n", block,
                     socat);
        return 1;
    }
    std::printf("exchange block: %d records of %u bytes, %.1f MB/s\n", records, kRecord, block);
    std::printf("socat over a Unix socket: %.1f MB/s\n", socat);
    varnik::bench::Goals goals("unit2 800 KB results");
    goals.check("socat, Unix socket", block / socat, varnik::bench::Better::Higher, 0.5);
    return goals.status();
}
