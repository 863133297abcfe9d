// Two processes change one type-0 board at once: the older boards take no
// lock, so each setter reads the record, changes its field and sends it; the
// board applies only the fields each request names, and the last value of
// each setter survives the other's writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

struct Setter {
    varnik::os::Child child;
    Setter(const char* op, int32_t index, double seconds) {
        std::vector<std::string> argv{std::string(std::getenv("VARNIK_TESTS")) + "/board_setter", op,
                                      std::to_string(index), std::to_string(seconds)};
        varnik::os::SpawnOptions opt;
        opt.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        child = varnik::os::spawn(argv, ec, opt);
        EXPECT_FALSE(ec) << ec.message();
    }
    ~Setter() { varnik::os::closeChild(child); }
    std::string line() { return varnik::os::readLine(child, 20000).value_or(""); }
    // The last value accepted, after the helper ends; no change of its was lost.
    uint32_t finish(uint32_t* accepted) {
        unsigned last = 0, n = 0, lost = 0;
        std::string l = line();
        EXPECT_EQ(std::sscanf(l.c_str(), "last %u accepted %u lost %u", &last, &n, &lost), 3) << l;
        EXPECT_EQ(lost, 0u) << l;
        EXPECT_EQ(varnik::os::waitChild(child), 0);
        *accepted = n;
        return last;
    }
};

class BoardProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(AdcOpen(0, 0), 0);
        ASSERT_EQ(AdcOpen(0, 1), 0);
        ASSERT_EQ(AdcSetTypeDac(0, 1), 0);
    }
};

TEST_F(BoardProcesses, InterleavedSettersOfTwoProcessesLoseNothing) {
    struct Case {
        const char* rateOp;
        int32_t rateIndex;
        std::size_t rateField;
    } cases[] = {
        {"rate-dac", 1, 1096}, // both read-modify-writes on one sub-device's record
        {"rate-adc", 0, 752},  // the ADC rate of one sub-device, the attenuation of the other
    };
    for (auto c : cases) {
        Setter rate(c.rateOp, c.rateIndex, 1.5);
        Setter atten("atten", 1, 1.5);
        EXPECT_EQ(rate.line(), "ready");
        EXPECT_EQ(atten.line(), "ready");
        uint32_t rates = 0, attens = 0;
        uint32_t lastRate = rate.finish(&rates), lastAtten = atten.finish(&attens);
        EXPECT_GT(rates, 100u);
        EXPECT_GT(attens, 100u);
        _ADC_INFO r0{}, r1{};
        ASSERT_EQ(AdcGetData(0, c.rateIndex, &r0), 0);
        ASSERT_EQ(AdcGetData(0, 1, &r1), 0);
        uint32_t rateNow;
        std::memcpy(&rateNow, reinterpret_cast<uint8_t*>(&r0) + c.rateField, 4);
        EXPECT_EQ(rateNow, lastRate) << c.rateOp;
        EXPECT_EQ(r1.Atten[0], lastAtten) << c.rateOp;
    }
}

} // namespace
