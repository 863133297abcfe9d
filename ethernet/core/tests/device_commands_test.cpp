// What the device commands of families B, C and D copy back from a device's
// answer, without a device: a failed exchange hands the caller nothing of the
// block (only its status), and a length the device claims never goes past
// the caller's capacity or the command block's payload.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "varnik/knet/device_commands.h"
#include "varnik/os/lowmem.h"

namespace {

using varnik::knet::DeviceCommand;
using varnik::knet::testing::answerDeviceCommand;

constexpr std::size_t kRecord = 2048;
constexpr std::size_t kStatusAt = 880, kBufferAt = 892, kCapacityAt = 896, kModeAt = 904, kWord906 = 906;
constexpr std::size_t kCountersFrom = 848, kCountersTo = 880; // the time read's own counter readings
constexpr uint32_t kBufferSize = 1024;
constexpr uint32_t kPayloadMax = 504;

struct Row {
    const char* name;
    DeviceCommand command;
    bool capacityZeroOnFailure; // the reads say that nothing came
    bool copiesOverRecord;      // the service values go over the record itself
};
constexpr Row kRows[] = {
    {"ConfigSynhrQuartz", DeviceCommand::ConfigSynhrQuartz, false, false},
    {"GetSynhrTimeQuartz", DeviceCommand::GetSynhrTimeQuartz, false, false},
    {"ConfigUART", DeviceCommand::ConfigUART, false, false},
    {"ReadUART", DeviceCommand::ReadUART, true, false},
    {"WriteUART", DeviceCommand::WriteUART, false, false},
    {"SwitchUART", DeviceCommand::SwitchUART, false, false},
    {"ReadFromUART", DeviceCommand::ReadFromUART, true, false},
    {"SetRegistratorMode", DeviceCommand::SetRegistratorMode, false, false},
    {"ResetAM", DeviceCommand::ResetAM, false, false},
    {"ReadUT", DeviceCommand::ReadUT, true, true},
    {"AsynchrGate", DeviceCommand::AsynchrGate, false, false},
};

class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        buffer_ = static_cast<uint8_t*>(varnik::os::allocLow(kBufferSize));
        ASSERT_NE(buffer_, nullptr);
    }
    void TearDown() override { varnik::os::freeLow(buffer_, kBufferSize); }

    // A record whose every byte is 0xAB but the fields the commands read: the
    // buffer, its capacity, and mode words that make every command send.
    std::vector<uint8_t> record(uint32_t capacity) {
        std::vector<uint8_t> r(kRecord, 0xAB);
        const uint32_t address = varnik::os::lowAddress(buffer_);
        std::memcpy(r.data() + kBufferAt, &address, 4);
        std::memcpy(r.data() + kCapacityAt, &capacity, 4);
        const uint16_t one = 1;
        std::memcpy(r.data() + kModeAt, &one, 2);
        std::memcpy(r.data() + kWord906, &one, 2);
        std::memset(buffer_, 0xCD, kBufferSize);
        return r;
    }
    // An answer of the given length whose payload bytes are all 0x5A.
    static std::vector<uint8_t> answer(uint32_t length) {
        std::vector<uint8_t> a(512, 0x5A);
        std::memcpy(a.data() + 4, &length, 4);
        return a;
    }
    static uint32_t capacityOf(const std::vector<uint8_t>& r) {
        uint32_t v;
        std::memcpy(&v, r.data() + kCapacityAt, 4);
        return v;
    }

    uint8_t* buffer_ = nullptr;
};

TEST_F(DeviceCommands, AFailedExchangeCopiesNothingAndAnswersItsStatus) {
    for (const Row& row : kRows) {
        for (const int32_t failure : {2048, 0x80202}) {
            SCOPED_TRACE(::testing::Message() << row.name << " " << failure);
            std::vector<uint8_t> r = record(100);
            const std::vector<uint8_t> before = r;
            EXPECT_EQ(answerDeviceCommand(row.command, r.data(), answer(0xFFFFFFFFu).data(), failure),
                      failure);
            EXPECT_EQ(capacityOf(r), row.capacityZeroOnFailure ? 0u : 100u);
            for (std::size_t i = 0; i < kRecord; ++i) {
                if (i >= kStatusAt && i < kStatusAt + 4) continue;     // set to 0 first by every command
                if (i >= kCapacityAt && i < kCapacityAt + 4) continue; // checked above
                if (row.command == DeviceCommand::GetSynhrTimeQuartz && i >= kCountersFrom && i < kCountersTo)
                    continue;
                ASSERT_EQ(r[i], before[i]) << "record byte " << i;
            }
            for (uint32_t i = 0; i < kBufferSize; ++i)
                ASSERT_EQ(buffer_[i], 0xCD) << "buffer byte " << i;
        }
    }
}

TEST_F(DeviceCommands, ALengthFromTheDeviceStaysWithinTheCapacityAndTheBlock) {
    struct Size {
        uint32_t capacity, claimed, expected;
    };
    const Size sizes[] = {{100, 0xFFFFFFFFu, 100}, {1000, 600, kPayloadMax}, {100, 40, 40}, {0, 20, 0}};
    for (const Row& row : kRows) {
        if (row.command == DeviceCommand::ConfigSynhrQuartz || row.command == DeviceCommand::ConfigUART ||
            row.command == DeviceCommand::GetSynhrTimeQuartz)
            continue; // they report no length
        for (const Size& z : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << row.name << " capacity " << z.capacity << " claimed " << z.claimed);
            std::vector<uint8_t> r = record(z.capacity);
            EXPECT_EQ(answerDeviceCommand(row.command, r.data(), answer(z.claimed).data(), 0), 0);
            if (row.copiesOverRecord) {
                // The record has room for a whole payload whatever the capacity.
                const uint32_t n = std::min(z.claimed, kPayloadMax);
                EXPECT_EQ(capacityOf(r), n);
                EXPECT_EQ(r[n - 1], 0x5A);
                EXPECT_EQ(r[n], n >= kStatusAt ? r[n] : 0xAB);
                continue;
            }
            EXPECT_EQ(capacityOf(r), z.expected);
            for (uint32_t i = z.expected; i < kBufferSize; ++i)
                ASSERT_EQ(buffer_[i], 0xCD) << "buffer byte " << i << " past what the caller could take";
        }
    }
}

} // namespace
