// Converter presence of a type-20 device against kds-sim, the device-server
// stand-in: a ready slot answers 1 for the ADC and the DAC alike, through
// both names; its interrupt sizes are not served and leave 0.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"

namespace os = varnik::os;

namespace {

TEST(RatesGuest, AReadySlotHasBothConverters) {
    std::vector<std::string> argv{std::string(std::getenv("VARNIK_BIN")) + "/kds-sim", "--model", "nwf_q7",
                                  "--dev", "2"};
    os::SpawnOptions o;
    o.output = os::StreamMode::Pipe;
    std::error_code ec;
    os::Child sim = os::spawn(argv, ec, o);
    ASSERT_GT(sim.pid, 0) << ec.message();
    bool up = false;
    while (auto line = os::readLine(sim, 5000))
        if ((up = line->rfind("listening", 0) == 0)) break;
    ASSERT_TRUE(up);
    // The guest connects on its first call; wait for the slot to answer.
    int32_t adc = -1, status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && (status = AdcGetEnableAdc(20, 2, &adc)) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(adc, 1);
    int32_t dac = -1;
    EXPECT_EQ(KGetEnableDAC(20, 2, &dac), 0);
    EXPECT_EQ(dac, 1);
    int32_t size = -1;
    EXPECT_EQ(KGetInterruptADC(20, 2, &size), 0xFF00);
    EXPECT_EQ(size, 0);
    os::signalChild(sim, SIGTERM);
    os::terminateChild(sim, 2000);
}

} // namespace
