// logger-service: creates the mapping of 4000 stream rings and the claim
// mutex, takes whole structures out of every claimed ring (moving only the
// read position), appends them to SIGNAL/YYYY/MM/DD/HH/{stream}.klbd by each
// structure's UTC time, counts the keep-alive words down once a second and
// frees an idle slot with an empty ring.
//
//   logger-service [--signal DIR] [--compressed DIR] [--period-ms N] [--once]
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "logger_slots.h"
#include "venmor/KytHeader.h"
#include "varnik/os/hold.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

using namespace tabrix::slots;

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

std::string Folder(std::string f) {
    if (!f.empty() && f.back() != '/') f.push_back('/');
    return f;
}

std::string HourFile(const std::string& root, const KytHeader& h) {
    time_t t = static_cast<time_t>(h.seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char dir[64], name[96];
    std::snprintf(dir, sizeof dir, "%04d/%02d/%02d/%02d/", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
    std::snprintf(name, sizeof name, "{%x-%llx-%x-%hx-%hx}.klbd", h.type, static_cast<unsigned long long>(h.device_id),
                  h.module_id, h.process_id, h.channel_id);
    return root + dir + name;
}

class Service {
public:
    Service(uint8_t* view, varnik::os::NamedMutex* mutex, std::string root) : view_(view), mutex_(mutex), root_(std::move(root)) {}

    // Takes every whole structure out of every claimed ring; returns how many.
    size_t Drain() {
        std::map<std::string, std::vector<uint8_t>> out;
        size_t taken = 0;
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            LoggerBufferSlot* s = SlotAt(view_, i);
            if (LoadAcquire(s->type) == 0) continue;
            uint32_t w = RingPosition(LoadAcquire(s->write_pos));
            uint32_t r = RingPosition(LoadRelaxed(s->read_pos));
            while (RingUsed(w, r) >= 8) {
                uint32_t used = RingUsed(w, r);
                uint32_t size = 0;
                Copy(s, r, reinterpret_cast<uint8_t*>(&size), 4);
                if (size < 48 || size > used || size > kKytStructureMaxSize) {
                    r = w; // not a structure boundary: the rest of the ring is dropped
                    break;
                }
                Copy(s, r, scratch_, size);
                r = (r + size) % kRingSize;
                auto* h = reinterpret_cast<const KytHeader*>(scratch_);
                if (ktIsStructureValidN(h, size) != 0) continue;
                auto& bytes = out[HourFile(root_, *h)];
                bytes.insert(bytes.end(), scratch_, scratch_ + size);
                ++taken;
            }
            StoreRelease(s->read_pos, r);
        }
        for (auto& [path, bytes] : out) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            std::FILE* f = std::fopen(path.c_str(), "ab");
            if (!f) {
                std::cerr << "logger-service: cannot append to " << path << "\n";
                continue;
            }
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return taken;
    }

    // Once a second: counts keep-alive words down and frees idle, empty slots.
    void KeepAlive() {
        bool locked = false;
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            LoggerBufferSlot* s = SlotAt(view_, i);
            if (IsFree(*s)) continue;
            uint32_t k = LoadRelaxed(s->keep_alive);
            if (k > 0) {
                StoreRelaxed(s->keep_alive, k - 1);
                continue;
            }
            if (RingUsed(LoadAcquire(s->write_pos), LoadRelaxed(s->read_pos)) != 0) continue;
            if (!locked) {
                auto r = mutex_->lock(varnik::os::kInfinite);
                if (r != varnik::os::WaitResult::Acquired && r != varnik::os::WaitResult::Abandoned) return;
                locked = true;
            }
            if (LoadRelaxed(s->keep_alive) != 0) continue; // written again meanwhile
            Free(s);
        }
        if (locked) mutex_->unlock();
    }

    static void Free(LoggerBufferSlot* s) {
        StoreRelease(s->type, 0);
        std::memset(reinterpret_cast<uint8_t*>(s) + 4, 0, 36);
        StoreRelaxed(s->write_pos, 0);
        StoreRelaxed(s->read_pos, 0);
    }

private:
    static void Copy(LoggerBufferSlot* s, uint32_t from, uint8_t* out, uint32_t n) {
        uint32_t first = std::min(n, kRingSize - from);
        std::memcpy(out, s->ring + from, first);
        if (n > first) std::memcpy(out + first, s->ring, n - first);
    }

    uint8_t* view_;
    varnik::os::NamedMutex* mutex_;
    std::string root_;
    alignas(8) uint8_t scratch_[kRingSize];
};

int Usage() {
    std::cerr << "usage: logger-service [--signal DIR] [--compressed DIR] [--period-ms N] [--once]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string signal = varnik::os::queryDir(varnik::os::StdDir::Signal);
    std::string compressed = varnik::os::queryDir(varnik::os::StdDir::Compressed);
    int periodMs = 100;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--signal" && i + 1 < argc) signal = argv[++i];
        else if (a == "--compressed" && i + 1 < argc) compressed = argv[++i];
        else if (a == "--period-ms" && i + 1 < argc) periodMs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--once") once = true;
        else return Usage();
    }
    if (signal.empty()) {
        std::cerr << "logger-service: no signal folder\n";
        return 1;
    }
    std::error_code ec;
    auto mutex = varnik::os::NamedMutex::open(kMutexName, ec);
    if (!mutex) {
        std::cerr << "logger-service: cannot open the claim mutex: " << ec.message() << "\n";
        return 1;
    }
    // Clients test the hold and open the mapping under the claim mutex; holding it
    // from before the hold until the mapping is reset, the service is never seen
    // running with a mapping that is missing or not yet reset.
    auto locked = mutex->lock(varnik::os::kInfinite);
    const bool mutexHeld =
        locked == varnik::os::WaitResult::Acquired || locked == varnik::os::WaitResult::Abandoned;
    auto hold = varnik::os::Hold::tryAcquire(kServiceHoldName);
    if (!hold) {
        if (mutexHeld) mutex->unlock();
        std::cerr << "logger-service: another logger service is running\n";
        return 1;
    }
    varnik::os::ShmOptions options;
    options.fileBacked = true;
    auto mapping = varnik::os::SharedMemory::open(kMappingName, kMappingSize, varnik::os::OpenMode::CreateOrOpen, ec,
                                                  options);
    if (!mapping) {
        if (mutexHeld) mutex->unlock();
        std::cerr << "logger-service: cannot create the stream buffers: " << ec.message() << "\n";
        return 1;
    }
    auto* view = static_cast<uint8_t*>(mapping->data());
    if (!mapping->created()) {
        // Left by a service that died: no live holder owned it, so it starts empty.
        for (uint32_t i = 0; i < kSlotCount; ++i) Service::Free(SlotAt(view, i));
    }
    if (mutexHeld) mutex->unlock();
    Service service(view, mutex.get(), Folder(signal));
    if (once) {
        service.Drain();
        return 0;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::cout << "logger-service: ready" << std::endl;
    auto lastTick = std::chrono::steady_clock::now();
    while (!g_stop) {
        service.Drain();
        auto now = std::chrono::steady_clock::now();
        if (now - lastTick >= std::chrono::seconds(1)) {
            lastTick += std::chrono::seconds(1);
            service.KeepAlive();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    }
    service.Drain();
    return 0;
}
