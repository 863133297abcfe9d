// The owner check of the command channel between processes: while another
// process holds a device of the oscilloscope family or of family G
// exclusively, this process's data transfers (and the oscilloscope's block
// transfers) are refused before anything reaches the device; once the hold
// ends they go through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;

struct Holder {
    varnik::os::Child child;
    explicit Holder(int32_t type) {
        std::vector<std::string> argv{std::string(std::getenv("VARNIK_TESTS")) + "/family_holder",
                                      std::to_string(type)};
        varnik::os::SpawnOptions opt;
        opt.input = varnik::os::StreamMode::Pipe;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn(argv, ec, opt);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Holder() {
        varnik::os::writeInput(child, "quit\n");
        varnik::os::waitChild(child, 5000);
        varnik::os::closeChild(child);
    }
    std::string ask(const char* command) {
        varnik::os::writeInput(child, std::string(command) + "\n");
        return varnik::os::readLine(child, 10000).value_or("none");
    }
};

class OwnerCheck : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

TEST_P(OwnerCheck, AnotherProcesssHoldRefusesTransfersBeforeTheyReachTheDevice) {
    const int32_t type = GetParam();
    ASSERT_EQ(KOpen(type, 0), 0);
    Holder holder(type);
    ASSERT_EQ(holder.ask("x1open"), "0");
    const uint64_t before = SimControl::requestCount(type, 0);
    alignas(8) uint8_t block[512] = {};
    int32_t size = 512;
    EXPECT_EQ(KReceiveDataADC(type, 0, block, &size), 0x800);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(SimControl::requestCount(type, 0), before); // refused before the request
    if (type == 13) {
        size = 512;
        EXPECT_EQ(KSendCommand(type, 0, block, &size), 0x800);
        size = 512;
        EXPECT_EQ(KReceiveCommand(type, 0, block, &size), 0x800);
        EXPECT_EQ(SimControl::requestCount(type, 0), before);
    }
    ASSERT_EQ(holder.ask("x1close"), "0");
    size = 512;
    EXPECT_EQ(KReceiveDataADC(type, 0, block, &size), 0);
    size = 512;
    EXPECT_EQ(KSendCommand(type, 0, block, &size), 0);
    KClose(type, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, OwnerCheck, ::testing::Values(13, 10));

} // namespace
