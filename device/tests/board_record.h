// Test helpers over a simulated board's stored record: read it, write a
// field, and run a table of cases that each set the board up, call an
// export and check what the board holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "varnik/quorin/adc_info.h"
#include "varnik/sim/drivers.h"

namespace varnik::quorin::boardtest {

inline _ADC_INFO_EXT boardRecord(int32_t type, uint32_t position = 0) {
    _ADC_INFO_EXT r{};
    varnik::sim::SimControl::getRecordBytes(type, position, 0, &r, sizeof r);
    return r;
}
template <typename T> void pokeRecord(int32_t type, std::size_t offset, T value) {
    varnik::sim::SimControl::setRecordBytes(type, 0, offset, &value, sizeof value);
}

struct BoardCase {
    const char* what;
    std::function<void()> before; // sets the board up; may be empty
    std::function<int32_t()> call;
    int32_t status;
    std::function<bool(const _ADC_INFO_EXT&)> after; // what the board holds then
};

inline void runBoardCases(int32_t type, const std::vector<BoardCase>& cases) {
    for (const auto& c : cases) {
        if (c.before) c.before();
        EXPECT_EQ(c.call(), c.status) << c.what;
        EXPECT_TRUE(c.after(boardRecord(type))) << c.what;
    }
}

} // namespace varnik::quorin::boardtest
