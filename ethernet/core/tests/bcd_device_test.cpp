// The device library's quartz, UART and family B exports over Ethernet, end
// to end: the family's library opens device 3 on a netdev-sim child (as a
// program's KnetOpen would), the device library attaches to it with KOpen,
// and each K* export's command is seen arriving at the device and its answer
// coming back to the caller.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_child.h"
#include "varnik/quorin/quorin.h"

namespace {

using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;

constexpr int32_t kIndex = 3; // no simulated USB device there: the slot goes to the Ethernet library

using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using CloseFn = int32_t (*)(uint32_t, uint32_t);

struct Family {
    int32_t type;
    char letter;
};
void PrintTo(const Family& f, std::ostream* os) {
    *os << f.type;
}

class OverEthernet : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        const Family f = GetParam();
        port_ = freePort();
        sim_ = std::make_unique<Sim>(f.letter, port_);
        const char* dir = std::getenv("VARNIK_LIB");
        // The same file the device library loads, so both share its devices.
        library_ = dlopen((std::string(dir ? dir : ".") + "/libKnet" + f.letter + ".so").c_str(), RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto open = reinterpret_cast<OpenFn>(dlsym(library_, (std::string("KnetOpen_") + f.letter).c_str()));
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(open(kIndex, 3000, 3000, "127.0.0.1", port_), 0);
        ASSERT_EQ(KOpen(f.type, kIndex), 0);
    }
    void TearDown() override {
        const Family f = GetParam();
        KClose(f.type, kIndex);
        if (library_)
            if (auto close = reinterpret_cast<CloseFn>(
                    dlsym(library_, (std::string("KnetClose_") + f.letter).c_str())))
                close(kIndex, 0);
    }
    // The n-th line netdev-sim printed that begins with prefix, once there.
    std::string line(const std::string& prefix, std::size_t n = 1) {
        waitFor([&] { return sim_->count(prefix) >= n; });
        std::size_t seen = 0;
        for (const std::string& l : sim_->lines())
            if (l.rfind(prefix, 0) == 0 && ++seen == n) return l;
        return {};
    }
    uint16_t port_ = 0;
    std::unique_ptr<Sim> sim_;
    void* library_ = nullptr;
};

std::string typeName(const ::testing::TestParamInfo<Family>& info) {
    return "type" + std::to_string(info.param.type);
}

TEST_P(OverEthernet, QuartzStartTrimTimeAndStop) {
    const int32_t t = GetParam().type;
    EXPECT_EQ(KStartSynhrQuartz(t, kIndex), 0);
    EXPECT_EQ(line("quartz-"), "quartz-start");
    EXPECT_EQ(KTrimmingQuartz(t, kIndex, -5), 0);
    EXPECT_EQ(line("quartz-", 2), "quartz-trim 1 5");
    EXPECT_EQ(KTrimmingQuartz(t, kIndex, 300), 0);
    EXPECT_EQ(line("quartz-", 3), "quartz-trim 0 300");

    uint8_t out[64] = {}; // the quartz time record, which the export zeroes whole
    ASSERT_EQ(KGetSynhrTimeQuartz(t, kIndex, out), 0);
    uint64_t frequency, before, after, span;
    std::memcpy(&frequency, out, 8);
    std::memcpy(&before, out + 8, 8);
    std::memcpy(&after, out + 16, 8);
    std::memcpy(&span, out + 24, 8);
    EXPECT_EQ(frequency, 1'000'000'000u);
    EXPECT_GT(after, before);
    EXPECT_EQ(span, after - before);
    int32_t running, trim;
    std::memcpy(&running, out + 32, 4);
    std::memcpy(&trim, out + 36, 4);
    EXPECT_EQ(running, 1) << "the device's own counters";
    EXPECT_EQ(trim, 300);

    // No stop command exists on the wire: the stop is refused, not faked.
    EXPECT_EQ(KStopSynhrQuartz(t, kIndex), 0x100800);
    EXPECT_EQ(sim_->syncedCount("quartz-"), 3u);
}

TEST_P(OverEthernet, UartConfigurationAndDirectReadAndWrite) {
    const int32_t t = GetParam().type;
    EXPECT_EQ(KSetConfigUART(t, kIndex, 115200, 5, 3), 0);
    EXPECT_EQ(line("uart-config"), "uart-config 5 49664 1 1 1 0");

    std::vector<uint8_t> data(600);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    int32_t n = 600;
    ASSERT_EQ(KWriteUART(t, kIndex, data.data(), &n), 0);
    EXPECT_EQ(n, 504);
    std::vector<uint8_t> got(600, 0xEE);
    n = 600;
    ASSERT_EQ(KReadUART(t, kIndex, got.data(), &n), 0);
    ASSERT_EQ(n, 504);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 504));
    EXPECT_EQ(got[504], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Families, OverEthernet,
                         ::testing::Values(Family{16, 'C'}, Family{17, 'D'}, Family{19, 'B'}), typeName);

class FamilyBOverEthernet : public OverEthernet {};

TEST_P(FamilyBOverEthernet, ServiceValuesComeBackScaled) {
    float v[5] = {};
    ASSERT_EQ(KReadUT(19, kIndex, v, v + 1, v + 2, v + 3, v + 4), 0);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 3.0f);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    EXPECT_FLOAT_EQ(v[4], -25.0f);
}

TEST_P(FamilyBOverEthernet, SwitchThenReadFrom) {
    std::vector<uint8_t> data(30);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(100 + i);
    int32_t n = 30;
    ASSERT_EQ(KWriteUART(19, kIndex, data.data(), &n), 0);
    EXPECT_EQ(KSwitchUART(19, kIndex, 2, 5), 0);
    EXPECT_EQ(line("uart-switch"), "uart-switch 2 5");
    std::vector<uint8_t> got(100, 0xEE);
    n = 100;
    ASSERT_EQ(KReadFromUART(19, kIndex, got.data(), &n), 0);
    ASSERT_EQ(n, 30);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 30));
    EXPECT_EQ(got[30], 0xEE);
}

TEST_P(FamilyBOverEthernet, RecorderResetAndGateReachTheDevice) {
    EXPECT_EQ(KSetRegistratorMode(19, kIndex), 0);
    EXPECT_EQ(line("registrator"), "registrator 0");
    EXPECT_EQ(KResetAM(19, kIndex), 0);
    EXPECT_EQ(line("reset"), "reset 0");
    EXPECT_EQ(KAsynchrGate(19, kIndex, 1), 0);
    EXPECT_EQ(line("gate"), "gate 1");
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyBOverEthernet, ::testing::Values(Family{19, 'B'}), typeName);

} // namespace
