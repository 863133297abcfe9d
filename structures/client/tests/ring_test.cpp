// The stream rings, with this test process (or the real stand-in) as the service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "impl.h"
#include "logger_slots.h"
#include "tabrix/tabrix.h"
#include "varnik/os/hold.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "venmor/KytHeader.h"

using namespace tabrix::slots;

namespace {

struct Structure {
    explicit Structure(uint32_t size, uint32_t type = 5, uint64_t seconds = 7200 * 100 + 10,
                       uint64_t device = 1)
        : words((size + 7) / 8, 0) {
        h()->size = size;
        h()->type = type;
        h()->device_id = device;
        h()->module_id = 2;
        h()->process_id = 3;
        h()->channel_id = 4;
        h()->seconds = seconds;
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        for (uint32_t i = 40; i < size; ++i)
            b[i] = uint8_t(i * 7);
    }
    KytHeader* h() { return reinterpret_cast<KytHeader*>(words.data()); }
    const uint8_t* bytes() { return reinterpret_cast<const uint8_t*>(words.data()); }
    std::vector<uint64_t> words;
};

// Stands where the service stands: holds the running mark and owns the mapping.
class Service {
public:
    Service() {
        hold = varnik::os::Hold::tryAcquire(kServiceHoldName);
        std::error_code ec;
        varnik::os::ShmOptions o;
        o.fileBacked = true;
        mapping = varnik::os::SharedMemory::open(kMappingName, kMappingSize,
                                                 varnik::os::OpenMode::CreateOrOpen, ec, o);
    }
    LoggerBufferSlot* slot(uint32_t i) { return SlotAt(mapping->data(), i); }
    // Takes everything written so far out of a ring.
    void drain(uint32_t i) { StoreRelease(slot(i)->read_pos, LoadAcquire(slot(i)->write_pos)); }
    std::unique_ptr<varnik::os::Hold> hold;
    std::unique_ptr<varnik::os::SharedMemory> mapping;
};

int MappingsOfTheRings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.find("TabrelServiceBuffers") != std::string::npos) ++n;
    return n;
}

class Rings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.hold);
        ASSERT_TRUE(service.mapping);
    }
    Service service;
};

TEST_F(Rings, OneSlotPerStreamHourAndSize) {
    CTabrix client(false);
    Structure a(100), b(100, 5, 7200 * 100 + 3000), c(100, 5, 7200 * 100 + 3600), d(104);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(client.writeStructureToBuff(b.h()), 100);
    EXPECT_EQ(client.findStructureBuff(a.h()), 0);
    EXPECT_EQ(client.findStructureBuff(b.h()), 0);
    EXPECT_EQ(client.writeStructureToBuff(c.h()), 100);
    EXPECT_EQ(client.findStructureBuff(c.h()), 1);
    EXPECT_EQ(client.writeStructureToBuff(d.h()), 104);
    EXPECT_EQ(client.findStructureBuff(d.h()), 2);
    LoggerBufferSlot* s = service.slot(1);
    EXPECT_EQ(s->type, 5u);
    EXPECT_EQ(s->size, 100u);
    EXPECT_EQ(s->hour_start, 7200u * 100 + 3600);
    EXPECT_EQ(s->device_id, 1u);
    EXPECT_EQ(s->module_id, 2u);
    EXPECT_EQ(s->process_id, 3);
    EXPECT_EQ(s->channel_id, 4);
    EXPECT_EQ(s->keep_alive, kKeepAlive);
    EXPECT_EQ(s->write_pos, 100u);
    EXPECT_EQ(std::memcmp(service.slot(0)->ring + 100, b.bytes(), 100), 0);
    // A slot freed by the service under the client's cache is not reused.
    std::memset(service.slot(0), 0, 40);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(client.findStructureBuff(a.h()), 0);
    EXPECT_EQ(service.slot(0)->write_pos, 100u);
}

// What the service does once a slot's keep-alive count has run out while its
// writer was paused, done just as the writer holds the slot for its next
// write: the slot is not freed under the write, so the structure lands in
// the stream's own slot; once the write is done the slot can go.
namespace idle {
Service* service = nullptr;
bool freedUnderTheWrite = false;
void FreeWhatTheServiceWould(void*, uint32_t slot) {
    LoggerBufferSlot* s = service->slot(slot);
    service->drain(slot);
    StoreRelaxed(s->keep_alive, 0); // the 30 counts ran out during the pause
    std::error_code ec;
    auto mutex = varnik::os::NamedMutex::open(kMutexName, ec);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->lock(varnik::os::kInfinite), varnik::os::WaitResult::Acquired);
    freedUnderTheWrite = TryFreeIdle(*s, [](uint32_t pid) { return varnik::os::isProcessAlive(int(pid)); });
    mutex->unlock();
}
} // namespace idle

TEST_F(Rings, AnIdleSlotIsNeverFreedUnderAWrite) {
    CTabrix client(false);
    Structure a(100), b(100, 6);
    ASSERT_EQ(client.writeStructureToBuff(a.h()), 100);
    idle::service = &service;
    tabrix::testing::slotHeldForWrite = idle::FreeWhatTheServiceWould;
    const int32_t written = client.writeStructureToBuff(a.h());
    tabrix::testing::slotHeldForWrite = nullptr;
    EXPECT_EQ(written, 100);
    EXPECT_FALSE(idle::freedUnderTheWrite);
    LoggerBufferSlot* s = service.slot(0);
    EXPECT_EQ(client.findStructureBuff(a.h()), 0);
    EXPECT_EQ(s->write_pos, 200u);
    EXPECT_EQ(std::memcmp(s->ring + 100, a.bytes(), 100), 0);
    EXPECT_EQ(s->claimed, 0u); // the writer's mark is gone with the write
    // Idle and drained after the write, it is freed, and the stream's next
    // write claims a slot anew.
    service.drain(0);
    StoreRelaxed(s->keep_alive, 0);
    EXPECT_TRUE(TryFreeIdle(*s, [](uint32_t) { return true; }));
    EXPECT_TRUE(IsFree(*s));
    EXPECT_EQ(client.writeStructureToBuff(b.h()), 100);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(client.findStructureBuff(b.h()), 0);
    EXPECT_EQ(client.findStructureBuff(a.h()), 1);
}

// The mark of a writer that died in a write neither keeps the slot from
// being freed nor keeps the stream's next writer out.
TEST_F(Rings, AMarkLeftByADeadWriterHoldsNothing) {
    CTabrix client(false);
    Structure a(100);
    ASSERT_EQ(client.writeStructureToBuff(a.h()), 100);
    LoggerBufferSlot* s = service.slot(0);
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    StoreRelaxed(s->claimed, uint32_t(dead));
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(s->write_pos, 200u);
    StoreRelaxed(s->claimed, uint32_t(dead));
    service.drain(0);
    StoreRelaxed(s->keep_alive, 0);
    auto alive = [](uint32_t pid) { return varnik::os::isProcessAlive(int(pid)); };
    EXPECT_TRUE(TryFreeIdle(*s, alive));
    // A live writer's mark keeps the slot.
    ASSERT_EQ(client.writeStructureToBuff(a.h()), 100);
    service.drain(0);
    StoreRelaxed(s->claimed, uint32_t(getpid()));
    StoreRelaxed(s->keep_alive, 0);
    EXPECT_FALSE(TryFreeIdle(*s, alive));
    EXPECT_EQ(client.findStructureBuff(a.h()), 0);
    StoreRelaxed(s->claimed, 0);
}

TEST_F(Rings, FullRingDropsUntilTheServiceReads) {
    CTabrix client(false);
    Structure big(40000);
    EXPECT_EQ(client.writeStructureToBuff(big.h()), 40000);
    EXPECT_EQ(client.writeStructureToBuff(big.h()), 0);
    EXPECT_EQ(client.getMinBuffWriteSize(), 65535 - 40000);
    service.drain(0);
    EXPECT_EQ(client.writeStructureToBuff(big.h()), 40000);
    EXPECT_EQ(service.slot(0)->write_pos, 80000u % kRingSize);
}

TEST_F(Rings, CopyWrapsAtTheRingsEnd) {
    CTabrix client(false);
    Structure a(100);
    ASSERT_EQ(client.registerNewStructureBuff(a.h()), 0);
    service.slot(0)->write_pos = 65530;
    service.slot(0)->read_pos = 65530;
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(std::memcmp(service.slot(0)->ring + 65530, a.bytes(), 6), 0);
    EXPECT_EQ(std::memcmp(service.slot(0)->ring, a.bytes() + 6, 94), 0);
    EXPECT_EQ(service.slot(0)->write_pos, 94u);
    // A write position of 65,536 counts as 0.
    service.slot(0)->write_pos = 65536;
    service.slot(0)->read_pos = 0;
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(service.slot(0)->write_pos, 100u);
}

TEST_F(Rings, NoFreeSlot) {
    for (uint32_t i = 0; i < kSlotCount; ++i)
        service.slot(i)->type = 99;
    CTabrix client(false);
    Structure a(100);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), -1);
    EXPECT_EQ(client.registerNewStructureBuff(a.h()), -1);
}

TEST_F(Rings, ReaderOnlyAttachesAfterMoreThanAHundredFailedWrites) {
    int base = MappingsOfTheRings(); // the service's own mapping
    CTabrix reader(true);
    EXPECT_EQ(MappingsOfTheRings(), base);
    Structure a(100);
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(reader.writeStructureToBuff(a.h()), -1) << i;
    EXPECT_EQ(reader.writeStructureToBuff(a.h()), 100);
    EXPECT_EQ(reader.getMinBuffWriteSize(), 65435);
}

TEST_F(Rings, ClientsOfAProcessShareOneViewAndTheLastUnmapsIt) {
    int base = MappingsOfTheRings(); // the service's own mapping
    {
        CTabrix a(false), b(false);
        EXPECT_EQ(MappingsOfTheRings(), base + 1);
        CTabrix moved(std::move(a));
        EXPECT_EQ(MappingsOfTheRings(), base + 1);
    }
    EXPECT_EQ(MappingsOfTheRings(), base);
    CTabrix c(false);
    EXPECT_EQ(MappingsOfTheRings(), base + 1);
    Structure s(100);
    EXPECT_EQ(c.writeStructureToBuff(s.h()), 100);
}

TEST_F(Rings, AKilledClaimHolderBlocksNoLaterClaim) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::error_code ec;
        auto m = varnik::os::NamedMutex::open(kMutexName, ec);
        if (!m || m->lock() != varnik::os::WaitResult::Acquired) _exit(1);
        pause();
        _exit(0);
    }
    // Wait until the child holds the mutex, then kill it there.
    std::error_code ec;
    auto m = varnik::os::NamedMutex::open(kMutexName, ec);
    ASSERT_TRUE(m);
    for (int i = 0; i < 200; ++i) {
        auto r = m->lock(0);
        if (r == varnik::os::WaitResult::Timeout) break;
        m->unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    CTabrix client(false);
    Structure a(100);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
}

TEST(RingsWithoutService, NoViewAndNoWrites) {
    CTabrix client(false);
    Structure a(100);
    EXPECT_EQ(client.writeStructureToBuff(a.h()), -1);
    EXPECT_EQ(client.findStructureBuff(a.h()), -1);
    EXPECT_EQ(client.registerNewStructureBuff(a.h()), -1);
    EXPECT_EQ(client.getMinBuffWriteSize(), 0);
}

// The real stand-in: killed, its mapping is no longer taken; restarted after
// its last user has gone, it starts empty.
TEST(RingsWithStandIn, KilledServiceAndRestart) {
    const char* bin = std::getenv("VARNIK_BIN");
    ASSERT_NE(bin, nullptr);
    std::string folder = ::testing::TempDir() + "/rings-signal-" + std::to_string(getpid());
    auto start = [&] {
        std::error_code ec;
        auto child = varnik::os::spawn(
            {std::string(bin) + "/logger-service", "--signal", folder, "--period-ms", "5000"}, ec);
        EXPECT_FALSE(ec);
        // Ready once a client gets a view (the service holds the claim mutex until
        // its mapping is reset).
        for (int i = 0; i < 500 && CTabrix(false).getMinBuffWriteSize() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return child;
    };
    auto service = start();
    Structure a(100);
    {
        CTabrix client(false);
        EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
        varnik::os::signalChild(service, SIGKILL);
        varnik::os::waitChild(service);
        varnik::os::closeChild(service);
        for (int i = 0; i < 500 && varnik::os::Hold::isHeld(kServiceHoldName); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CTabrix late(false); // shares the view this process already holds
        EXPECT_EQ(late.writeStructureToBuff(a.h()), 100);
    }
    {
        CTabrix fresh(false);
        EXPECT_EQ(fresh.writeStructureToBuff(a.h()), -1);
    }
    service = start();
    {
        CTabrix client(false);
        EXPECT_EQ(client.findStructureBuff(a.h()), -1); // the mapping was reset
        EXPECT_EQ(client.writeStructureToBuff(a.h()), 100);
        EXPECT_EQ(client.findStructureBuff(a.h()), 0);
    }
    varnik::os::terminateChild(service);
}

// ---- the stand-in killed while clients write ----

constexpr uint64_t kHour = 1735686000; // 2024-12-31 23:00:00 UTC

// A valid structure of stream `device` carrying its sequence number.
std::vector<uint64_t> Numbered(uint64_t device, uint32_t sequence, uint32_t size) {
    std::vector<uint64_t> words((size + 7) / 8, 0);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    ktOpenStructure(h, 5, size);
    h->device_id = device;
    h->module_id = 2;
    h->process_id = 3;
    h->channel_id = 4;
    h->seconds = kHour + 10;
    h->ticks = sequence;
    auto* b = reinterpret_cast<uint8_t*>(words.data());
    for (uint32_t i = 40; i + 8 < size; ++i)
        b[i] = uint8_t(sequence + i);
    ktCloseStructure(h);
    return words;
}

std::string StreamFile(const std::string& folder, uint64_t device) {
    char name[64];
    std::snprintf(name, sizeof name, "{5-%llx-2-3-4}.klbd", static_cast<unsigned long long>(device));
    return folder + "/2024/12/31/23/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sequence numbers of a file that must hold nothing but whole structures.
std::vector<uint32_t> Sequences(const std::string& path, bool& whole) {
    std::vector<uint8_t> data = ReadFile(path);
    std::vector<uint32_t> out;
    size_t at = 0;
    while (at + 48 <= data.size()) {
        // Structures follow one another at any alignment: the header is copied out.
        if (ktIsStructureValidN(reinterpret_cast<const KytHeader*>(data.data() + at), data.size() - at) != 0)
            break;
        KytHeader h;
        std::memcpy(&h, data.data() + at, sizeof h);
        out.push_back(h.ticks);
        at += h.size;
    }
    whole = at == data.size();
    return out;
}

struct StandIn {
    varnik::os::Child child;
    explicit StandIn(const std::string& folder, int passPauseMs = 0, int keepAliveMs = 1000) {
        const char* bin = std::getenv("VARNIK_BIN");
        varnik::os::SpawnOptions opt;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn({std::string(bin ? bin : ".") + "/logger-service", "--signal", folder,
                                   "--period-ms", "3", "--pass-pause-ms", std::to_string(passPauseMs),
                                   "--keep-alive-ms", std::to_string(keepAliveMs)},
                                  ec, opt);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(varnik::os::readLine(child, 10000), "logger-service: ready");
    }
    ~StandIn() { varnik::os::terminateChild(child); }
    void kill9() {
        varnik::os::signalChild(child, SIGKILL);
        varnik::os::waitChild(child);
        varnik::os::closeChild(child);
    }
    int stop() {
        varnik::os::signalChild(child, SIGTERM);
        // A sanitizer build of the service beside a full suite can take seconds to end.
        int status = varnik::os::waitChild(child, 30000);
        varnik::os::closeChild(child);
        return status;
    }
};

// With a keep-alive count of a few milliseconds, the service frees the
// slots of streams that pause, while their writers come back to them: one
// writer waits each time until its slot is gone, another writes in bursts
// with pauses about as long as the keep-alive. Every structure a writer was
// told was accepted reaches its file, once and in order.
TEST(RingsWithStandIn, WritersThatPausePastTheKeepAliveLoseNothing) {
    std::string folder = ::testing::TempDir() + "/rings-idle-" + std::to_string(getpid());
    auto service = std::make_unique<StandIn>(folder, 0, 2); // 30 counts in about 60 ms
    std::vector<uint32_t> accepted[2];
    std::thread bursts([&] {
        CTabrix client(false);
        std::mt19937 random(7);
        for (uint32_t n = 0; n < 400;) {
            auto s = Numbered(301, n, 500);
            if (client.writeStructureToBuff(reinterpret_cast<KytHeader*>(s.data())) == 500)
                accepted[1].push_back(n++);
            if (n % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 60));
        }
    });
    CTabrix client(false);
    int freed = 0;
    for (uint32_t n = 0; n < 12; ++n) {
        auto s = Numbered(300, n, 400);
        auto* h = reinterpret_cast<KytHeader*>(s.data());
        ASSERT_EQ(client.writeStructureToBuff(h), 400);
        accepted[0].push_back(n);
        // The pause: until the service has freed the stream's slot.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (client.findStructureBuff(h) >= 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (client.findStructureBuff(h) < 0) ++freed;
    }
    bursts.join();
    EXPECT_EQ(freed, 12);
    EXPECT_EQ(service->stop(), 0);
    for (int k = 0; k < 2; ++k) {
        bool whole = false;
        std::vector<uint32_t> stored = Sequences(StreamFile(folder, 300 + k), whole);
        EXPECT_TRUE(whole) << "stream " << k;
        EXPECT_TRUE(stored == accepted[k])
            << "stream " << k << ": " << stored.size() << " stored of " << accepted[k].size();
    }
    std::filesystem::remove_all(folder);
}

// Writers keep writing while the service is killed at random moments and
// started again: every structure a writer was told was accepted is in its
// file exactly once and in order, and every file holds whole structures only.
// Half the runs of the service pause inside each pass, so kills also land
// between its appends and between the read positions it moves.
TEST(RingsWithStandIn, RandomKillsLoseNothingAndStoreNothingTwice) {
    std::string folder = ::testing::TempDir() + "/rings-kills-" + std::to_string(getpid());
    auto service = std::make_unique<StandIn>(folder);
    constexpr int kWriters = 4;
    std::atomic<bool> stop{false};
    std::vector<std::vector<uint32_t>> accepted(kWriters);
    std::vector<std::atomic<size_t>> counts(kWriters);
    std::vector<std::thread> writers;
    for (int k = 0; k < kWriters; ++k)
        writers.emplace_back([&, k] {
            CTabrix client(false); // attached while the service runs; the view outlives its kills
            const uint32_t size = 1000 + 700 * uint32_t(k);
            for (uint32_t n = 0; !stop;) {
                auto s = Numbered(100 + k, n, size);
                long r = client.writeStructureToBuff(reinterpret_cast<KytHeader*>(s.data()));
                if (r == long(size)) {
                    accepted[k].push_back(n++);
                    counts[k] = accepted[k].size();
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200)); // ring full: the same again
                }
            }
        });
    std::mt19937 random(std::random_device{}());
    // At least twelve kills, and on until every writer has had more than a
    // hundred structures accepted (a slow build needs more rounds for that).
    // The writers' vectors grow under their threads: only the counts they
    // publish are read here.
    size_t fewest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int round = 0; round < 12 || (fewest <= 100 && std::chrono::steady_clock::now() < deadline);
         ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 120));
        service->kill9();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        service = std::make_unique<StandIn>(folder, round % 2 ? 2 : 0);
        size_t least = SIZE_MAX;
        for (auto& c : counts)
            least = std::min(least, c.load());
        fewest = least;
    }
    stop = true;
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(service->stop(), 0); // a stopped service drains what is left
    for (int k = 0; k < kWriters; ++k) {
        bool whole = false;
        std::vector<uint32_t> stored = Sequences(StreamFile(folder, 100 + k), whole);
        EXPECT_TRUE(whole) << "stream " << k << " ends in a cut structure";
        EXPECT_GT(accepted[k].size(), 100u) << "stream " << k;
        EXPECT_EQ(stored.size(), accepted[k].size()) << "stream " << k;
        EXPECT_TRUE(stored == accepted[k]) << "stream " << k << ": structures lost, doubled or out of order";
    }
    std::filesystem::remove_all(folder);
}

// A file that ends in part of a structure (its writer killed mid-append) is
// cut back to its last whole structure before anything is appended to it.
TEST(RingsWithStandIn, ACutTailIsCutBackBeforeTheNextAppend) {
    std::string folder = ::testing::TempDir() + "/rings-tail-" + std::to_string(getpid());
    std::string path = StreamFile(folder, 200);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        for (uint32_t n : {0u, 1u}) {
            auto s = Numbered(200, n, 300);
            out.write(reinterpret_cast<const char*>(s.data()), 300);
        }
        auto cut = Numbered(200, 2, 300);
        out.write(reinterpret_cast<const char*>(cut.data()), 130);
    }
    {
        StandIn service(folder);
        CTabrix client(false);
        auto s = Numbered(200, 3, 300);
        EXPECT_EQ(client.writeStructureToBuff(reinterpret_cast<KytHeader*>(s.data())), 300);
        EXPECT_EQ(service.stop(), 0);
    }
    bool whole = false;
    EXPECT_EQ(Sequences(path, whole), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_TRUE(whole);
    std::filesystem::remove_all(folder);
}

} // namespace
