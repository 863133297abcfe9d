// Throughput of data records through the first protocol's exchange block:
// a forked program process writes 200,000-float records as UnitWrite does
// (the data token, the values, the state, the result event); the starter's
// data thread copies each into its queue and frees the token, and the
// starter reads each into its own buffer (the copy Read makes). The
// reference is socat with its default options moving the same bytes from a
// Unix socket to a pipe, in the same run. Goal: at least half of socat's rate.
//   bench_unit_stream [--records N]
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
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
#include "unit2/unit2.h"
#include "unit_block.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

using namespace varnik::unit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRecord = kMaxValues * sizeof(float);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// MB/s through the block, or a negative value when it failed.
double throughBlock(int records) {
    const std::string name = varnik::unit2::newBlockName().value_or("0");
    std::error_code ec;
    auto shm =
        varnik::os::SharedMemory::open(name, sizeof(UnitExchangeBlock), varnik::os::OpenMode::CreateNew, ec);
    auto event = varnik::os::NamedEvent::open("EventResult_" + name, false, false, ec);
    auto stop = varnik::os::NamedEvent::create(true, false);
    if (!shm || !event || !stop) return -1;
    auto& b = *static_cast<UnitExchangeBlock*>(shm->data());
    setFlag(b, Flag::DataFree, true);
    const pid_t program = fork();
    if (program == 0) {
        std::error_code e;
        auto own = varnik::os::SharedMemory::open(name, 0, varnik::os::OpenMode::OpenExisting, e);
        auto ev = varnik::os::NamedEvent::open("EventResult_" + name, false, false, e);
        if (!own || !ev) _exit(2);
        auto& pb = *static_cast<UnitExchangeBlock*>(own->data());
        std::vector<float> values(kMaxValues, 0.5f);
        for (int i = 0; i < records; ++i) {
            if (!takeToken(pb, Flag::DataFree, 10000)) _exit(3);
            pb.dataCount = static_cast<int32_t>(kMaxValues);
            std::memcpy(pb.dataValues, values.data(), kRecord);
            pb.dataParam = i;
            storeWord(pb.dataState, kDataReady);
            ev->set();
        }
        _exit(0);
    }
    std::mutex m;
    std::condition_variable cv;
    std::deque<UnitRecord> queue;
    std::thread data([&] {
        varnik::os::NamedEvent* events[] = {stop.get(), event.get()};
        while (varnik::os::NamedEvent::waitAny(events) == 1) {
            std::lock_guard g(m);
            if (auto r = readRecord(b)) {
                if (queue.size() >= 500) queue.pop_front();
                queue.push_back(std::move(*r));
                cv.notify_one();
            }
            storeWord(b.dataState, 0);
            setFlag(b, Flag::DataFree, true);
        }
    });
    const auto t0 = Clock::now();
    std::vector<float> out(kMaxValues);
    int read = 0;
    while (read < records) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return !queue.empty(); })) break;
        const UnitRecord& r = queue.front();
        if (r.param == read && r.values.size() == kMaxValues) {
            std::memcpy(out.data(), r.values.data(), kRecord);
            ++read;
        }
        queue.pop_front();
    }
    const double s = seconds(Clock::now() - t0);
    stop->set();
    data.join();
    int status = 0;
    waitpid(program, &status, 0);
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
        std::fprintf(stderr, "bench_unit_stream: a transfer failed (block %.1f, socat %.1f)\n", block, socat);
        return 1;
    }
    std::printf("exchange block: %d records of %u bytes, %.1f MB/s\n", records, kRecord, block);
    std::printf("socat over a Unix socket: %.1f MB/s\n", socat);
    varnik::bench::Goals goals("unit 200,000-float records");
    goals.check("socat, Unix socket", block / socat, varnik::bench::Better::Higher, 0.5);
    return goals.status();
}
