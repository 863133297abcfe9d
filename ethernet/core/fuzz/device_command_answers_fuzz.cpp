// Fuzz target of the device commands' copy-back from the device's answer:
// byte 0 picks the command, bytes 1-2 the caller's capacity, bytes 3-8 the
// mode words at +904, +906 and +908, bytes 9-12 the exchange's status; the
// rest is the answer block (zero-padded to 512 bytes). Whatever the answer
// says, nothing may be written past the caller's capacity in its buffer, nor
// past the first 504 bytes of the record outside the fields the commands own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "varnik/knet/device_commands.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/adc_info.h"

namespace knet = varnik::knet;

namespace {

constexpr uint32_t kBufferSize = 8192;
constexpr uint8_t kCanary = 0x5A;

template <typename T> T take(const uint8_t* data, std::size_t size, std::size_t at) {
    T v{};
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* buffer = static_cast<uint8_t*>(varnik::os::allocLow(kBufferSize));
    if (!buffer || size < 1) return 0;
    const auto command = static_cast<knet::DeviceCommand>(data[0] % 11);
    const uint32_t capacity = take<uint16_t>(data, size, 1) % 5000;
    uint8_t answer[512] = {};
    if (size > 13) std::memcpy(answer, data + 13, size - 13 < sizeof answer ? size - 13 : sizeof answer);

    _ADC_INFO_EXT record{};
    std::memset(&record, kCanary, sizeof record);
    record.CommandBlock = varnik::os::lowAddress(buffer);
    record.CommandBlockSize = capacity;
    auto* r = reinterpret_cast<uint8_t*>(&record);
    for (std::size_t at : {std::size_t(904), std::size_t(906), std::size_t(908)}) {
        const uint16_t w = take<uint16_t>(data, size, 3 + (at - 904));
        std::memcpy(r + at, &w, 2);
    }
    std::memset(buffer, kCanary, kBufferSize);
    knet::testing::answerDeviceCommand(command, &record, answer, take<int32_t>(data, size, 9));

    for (uint32_t i = capacity; i < kBufferSize; ++i)
        if (buffer[i] != kCanary) std::abort();
    // Bytes 504 .. 847 of the record belong to no command.
    for (std::size_t i = 504; i < 848; ++i)
        if (r[i] != kCanary) std::abort();
    // A read says it delivered no more than fitted.
    const uint32_t fits = command == knet::DeviceCommand::ReadUT ? 504 : capacity < 504 ? capacity : 504;
    const bool read = command == knet::DeviceCommand::ReadUART ||
                      command == knet::DeviceCommand::ReadFromUART || command == knet::DeviceCommand::ReadUT;
    if (read && record.CommandBlockSize > fits) std::abort();
    return 0;
}
