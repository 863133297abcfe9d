// Families A, E and F between processes: the exclusive hold of kind 1 lives
// in the device's record, so a second process is refused and its open undone,
// its setters leave the hold alone, and a holder killed outright leaves no
// hold behind; the command lock of A and E makes another process's setter
// wait; a label set by one process is read by another.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/adc_info.h"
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
    void send(const char* command) { varnik::os::writeInput(child, std::string(command) + "\n"); }
    std::string answer(int32_t timeoutMs = 10000) {
        return varnik::os::readLine(child, timeoutMs).value_or("none");
    }
    std::string ask(const char* command) {
        send(command);
        return answer();
    }
};

uint16_t moda(int32_t type) {
    _ADC_INFO_EXT r{};
    EXPECT_EQ(KGetDataExt(type, 0, &r), 0);
    return r.ModaADC;
}

class FamilyProcesses : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
};

TEST_P(FamilyProcesses, TheHoldIsRefusedToAnotherProcessAndGoesWithAKilledHolder) {
    const int32_t type = GetParam();
    ASSERT_EQ(KOpen(type, 0), 0);
    Holder first(type), second(type);
    EXPECT_EQ(first.ask("x1open"), "0");
    EXPECT_EQ(second.ask("x1open"), "512");
    // The refused open was undone: with no USB open left, a close goes to the (absent) library.
    EXPECT_EQ(second.ask("close"), std::to_string(0xFF01));
    EXPECT_EQ(second.ask("open"), "0");
    EXPECT_EQ(second.ask("set"), "0");
    EXPECT_EQ(moda(type) & 0x100, 0x100);
    EXPECT_EQ(second.ask("close"), "0");
    _ADC_INFO_EXT before{};
    ASSERT_EQ(KGetDataExt(type, 0, &before), 0);
    varnik::os::signalChild(first.child, SIGKILL);
    EXPECT_EQ(varnik::os::waitChild(first.child, 5000), 128 + SIGKILL);
    _ADC_INFO_EXT after{};
    ASSERT_EQ(KGetDataExt(type, 0, &after), 0);
    EXPECT_EQ(after.ModaADC & 0x100, 0);
    EXPECT_EQ(after.ModifyCode, uint16_t(before.ModifyCode + 1));
    EXPECT_EQ(second.ask("x1open"), "0");
    EXPECT_EQ(second.ask("x1close"), "0");
    EXPECT_EQ(moda(type) & 0x100, 0);
    KClose(type, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, FamilyProcesses, ::testing::Values(14, 15, 18));

class FamilyLocks : public FamilyProcesses {};

TEST_P(FamilyLocks, AnotherProcessesSetterWaitsForTheCommandLock) {
    const int32_t type = GetParam();
    Holder first(type), second(type);
    EXPECT_EQ(first.ask("open"), "0");
    EXPECT_EQ(second.ask("open"), "0");
    EXPECT_EQ(first.ask("lock"), "0");
    second.send("set");
    EXPECT_EQ(second.answer(300), "none"); // still waiting
    EXPECT_EQ(first.ask("unlock"), "0");
    EXPECT_EQ(second.answer(), "0");
}

INSTANTIATE_TEST_SUITE_P(Types, FamilyLocks, ::testing::Values(14, 15));

TEST(FamilyLabels, ALabelSetByOneProcessIsReadByAnother) {
    varnik::os::driver::registerProvider(varnik_driver_provider());
    ASSERT_EQ(KOpen(14, 0), 0);
    {
        Holder other(14);
        EXPECT_EQ(other.ask("open"), "0");
        EXPECT_EQ(other.ask("label"), "0");
    }
    char16_t text[40] = {};
    EXPECT_EQ(KGetDeviceLabel(14, 0, text, 40), 0);
    EXPECT_EQ(std::u16string(text), u"Стенд 2");
    KClose(14, 0);
}

} // namespace
