// The stream rings, with this test process (or the real stand-in) as the service.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "logger_slots.h"
#include "tabrix/tabrix.h"
#include "varnik/os/hold.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

using namespace tabrix::slots;

namespace {

struct Structure {
    explicit Structure(uint32_t size, uint32_t type = 5, uint64_t seconds = 7200 * 100 + 10, uint64_t device = 1)
        : words((size + 7) / 8, 0) {
        h()->size = size;
        h()->type = type;
        h()->device_id = device;
        h()->module_id = 2;
        h()->process_id = 3;
        h()->channel_id = 4;
        h()->seconds = seconds;
        auto* b = reinterpret_cast<uint8_t*>(words.data());
        for (uint32_t i = 40; i < size; ++i) b[i] = uint8_t(i * 7);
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
        mapping = varnik::os::SharedMemory::open(kMappingName, kMappingSize, varnik::os::OpenMode::CreateOrOpen, ec, o);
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
    for (uint32_t i = 0; i < kSlotCount; ++i) service.slot(i)->type = 99;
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
    for (int i = 0; i < 101; ++i) ASSERT_EQ(reader.writeStructureToBuff(a.h()), -1) << i;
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

// The real stand-in: killed, its mapping is no longer taken; restarted, it starts empty.
TEST(RingsWithStandIn, KilledServiceAndRestart) {
    const char* bin = std::getenv("VARNIK_BIN");
    ASSERT_NE(bin, nullptr);
    std::string folder = ::testing::TempDir() + "/rings-signal-" + std::to_string(getpid());
    auto start = [&] {
        std::error_code ec;
        auto child = varnik::os::spawn({std::string(bin) + "/logger-service", "--signal", folder, "--period-ms", "5000"}, ec);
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
        kill(service.pid, SIGKILL);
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

} // namespace
