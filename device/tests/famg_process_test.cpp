// Family G's holds between real processes: a qdev holds a slot while this
// process checks what the device library answers, and a holder killed with
// SIGKILL leaves nothing that blocks the next hold.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

// `qdev hold TYPE INDEX --kind K` beside the test, until it is killed.
struct Holder {
    varnik::os::Child child;
    Holder(int32_t type, int kind) {
        const char* bin = std::getenv("VARNIK_BIN");
        std::vector<std::string> argv{std::string(bin ? bin : ".") + "/qdev",
                                      "hold",
                                      std::to_string(type),
                                      "0",
                                      "--kind",
                                      std::to_string(kind)};
        varnik::os::SpawnOptions opt;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn(argv, ec, opt);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Holder() {
        kill();
        varnik::os::closeChild(child);
    }
    std::string line() { return varnik::os::readLine(child, 10000).value_or(""); }
    void kill() {
        if (child.pid <= 0) return;
        varnik::os::signalChild(child, SIGKILL);
        varnik::os::waitChild(child);
        child.pid = 0;
    }
};

class FamilyGProcesses : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

TEST_F(FamilyGProcesses, AKindTwoHoldRefusesTheOpenUntilItsHolderDies) {
    Holder holder(10, 2);
    ASSERT_EQ(holder.line(), "held 0x0");
    uint64_t before = SimControl::requestCount(10, 0);
    EXPECT_EQ(KOpen(10, 0), 0x800);
    EXPECT_EQ(KExclusive1Open(10, 0), 0x800);
    EXPECT_EQ(KSetChannelADC(10, 0, 3), 0x800 | 0x1000);
    EXPECT_EQ(SimControl::requestCount(10, 0), before); // refused without a request
    EXPECT_EQ(famG().slots[0].count, 0);
    holder.kill();
    EXPECT_EQ(KOpen(10, 0), 0); // the dead holder's word is cleared by this hold test
    EXPECT_EQ(KExclusive2Open(10, 0), 0);
    uint16_t moda = 0;
    SimControl::getRecordBytes(10, 0, 720, &moda, 2);
    EXPECT_EQ(moda & 0xFF00, 0x200);
    EXPECT_EQ(KExclusive2Close(10, 0), 0);
}

TEST_F(FamilyGProcesses, AKindOneHoldStopsTheSettersButNotTheRawRead) {
    Holder holder(4106, 1);
    ASSERT_EQ(holder.line(), "held 0x0");
    ASSERT_EQ(KOpen(4106, 0), 0);
    _ADC_INFO rec{};
    EXPECT_EQ(KGetData(4106, 0, &rec), 0);
    EXPECT_EQ(rec.ModaADC & 0xFF00, 0x100);
    EXPECT_EQ(KGetInfo(4106, 0, &rec), 0x800);
    EXPECT_EQ(KStartPWM(4106, 0, 1, 0, 0), 0x800);
    EXPECT_EQ(KStopADC(4106, 0), 0x800);
}

} // namespace
