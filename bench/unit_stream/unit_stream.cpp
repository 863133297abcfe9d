// Throughput of data records through the first protocol's exchange block:
// a forked program process writes 200,000-float records as UnitWrite does
// (the data token, the values, the state, the result event); the starter's
// data thread takes each into the control's record queue and frees the
// token, and the starter reads each into its own buffer as Read does. The
// reference, in the same run, is a plain copy through the same shared
// memory: the other process copies each record into the block, this one
// copies it out, a futex word each way and nothing else. Goal: at least half
// of the plain copy's rate. socat moving the same bytes from a Unix socket to
// a pipe is printed beside them. Each side's figure is the best of five
// rounds taken in turn.
//   bench_unit_stream [--records N]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/futex.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "goal.h"
#include "record_queue.h"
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
    RecordQueue queue(500);
    std::mutex m;
    std::condition_variable cv;
    uint32_t queued = 0; // records taken so far, under m
    std::thread data([&] {
        varnik::os::NamedEvent* events[] = {stop.get(), event.get()};
        while (varnik::os::NamedEvent::waitAny(events) == 1) {
            if (queue.take(b) == RecordQueue::Taken::Queued) {
                std::lock_guard g(m);
                ++queued;
                cv.notify_one();
            }
            storeWord(b.dataState, 0);
            setFlag(b, Flag::DataFree, true);
        }
    });
    const auto t0 = Clock::now();
    std::vector<float> out(kMaxValues);
    int read = 0;
    uint32_t seen = 0;
    while (read < records) {
        const RecordQueue::Front f =
            queue.read(out.data(), [&](const RecordQueue::Front& r) { return r.param == read; });
        if (f.present && f.param == read && f.size == int32_t(kMaxValues)) {
            ++read;
            continue;
        }
        if (f.present) break; // a record out of order: the transfer failed
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return queued != seen; })) break;
        seen = queued;
    }
    const double s = seconds(Clock::now() - t0);
    stop->set();
    data.join();
    int status = 0;
    waitpid(program, &status, 0);
    if (read < records) return -1;
    return records * double{kRecord} / s / 1e6;
}

long futex(uint32_t* word, int op, uint32_t value) {
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

// The plain copy through the same shared memory: the other process copies a
// record into the block's values and sets a word; this one copies it out and
// clears the word. MB/s, or a negative value when it failed.
double plainCopy(int records) {
    std::error_code ec;
    auto shm = varnik::os::SharedMemory::open("Local\\bench_unit_plain." + std::to_string(getpid()),
                                              sizeof(UnitExchangeBlock), varnik::os::OpenMode::CreateNew, ec);
    if (!shm) return -1;
    auto& b = *static_cast<UnitExchangeBlock*>(shm->data());
    uint32_t* full = &b.dataState; // 0: the block is free, 1: it holds a record
    std::atomic_ref<uint32_t> word(*full);
    word.store(0);
    const pid_t writer = fork();
    if (writer == 0) {
        std::vector<float> values(kMaxValues, 0.5f);
        for (int i = 0; i < records; ++i) {
            while (word.load(std::memory_order_acquire) != 0)
                futex(full, FUTEX_WAIT, 1);
            std::memcpy(b.dataValues, values.data(), kRecord);
            b.dataParam = i;
            word.store(1, std::memory_order_release);
            futex(full, FUTEX_WAKE, 1);
        }
        _exit(0);
    }
    std::vector<float> out(kMaxValues);
    const auto t0 = Clock::now();
    int read = 0;
    for (; read < records; ++read) {
        while (word.load(std::memory_order_acquire) != 1)
            futex(full, FUTEX_WAIT, 0);
        std::memcpy(out.data(), b.dataValues, kRecord);
        if (b.dataParam != read) break;
        word.store(0, std::memory_order_release);
        futex(full, FUTEX_WAKE, 1);
    }
    const double s = seconds(Clock::now() - t0);
    if (read < records) kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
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
    // The best of five rounds of each, taken in turn, as the machine is shared.
    double block = 0, plain = 0;
    for (int round = 0; round < 5; ++round) {
        const double b = throughBlock(records), p = plainCopy(records);
        if (b <= 0 || p <= 0) {
            block = std::min(block, b);
            plain = std::min(plain, p);
            break;
        }
        block = std::max(block, b);
        plain = std::max(plain, p);
    }
    const double socat = varnik::bench::throughSocat(records, kRecord);
    if (block <= 0 || plain <= 0 || socat <= 0) {
        std::fprintf(stderr, "bench_unit_stream: a transfer failed (block %.1f, plain %.1f, socat %.1f)\n",
                     block, plain, socat);
        return 1;
    }
    std::printf("exchange block: %d records of %u bytes, %.1f MB/s (best of five)\n", records, kRecord,
                block);
    std::printf("plain copy through the same shared memory: %.1f MB/s\n", plain);
    std::printf("socat over a Unix socket: %.1f MB/s\n", socat);
    varnik::bench::Goals goals("unit 200,000-float records");
    goals.check("plain copy, same shared memory", block / plain, varnik::bench::Better::Higher, 0.5);
    return goals.status();
}
