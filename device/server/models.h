// The device server's models: the fixed 32-bit ids agreed between the device
// server and the device library, and each model's description (buffer sizes,
// sample formats, channels, rate and gain lists, flags). One table serves
// both sides: the guest builds its device views from it and kds-sim sizes
// its shared buffers and paces its samples by it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::quorin::kds::model {

inline constexpr uint32_t kNql = 0x4B530001;
inline constexpr uint32_t kNwfQ7 = 0x4B530002;
inline constexpr uint32_t kMe6pQ7 = 0x4B530003;
inline constexpr uint32_t kPqf = 0x4B530004;
inline constexpr uint32_t kPwf = 0x4B530005;

// A model's description. Rates are in Hz, fastest first; flag n of the
// description is flags[n - 1]: 1 ICP supply, 6 DAC channels calibrated in
// pairs, 7 calibration values are not copied into the record.
struct profile {
    uint32_t model_id = 0;
    std::string name = "unknown";
    uint32_t adcBufferSize = 10'000'000;
    uint32_t dacBufferSize = 10'000'000;
    uint32_t adcFormat = 0; // 1: 32-bit samples, else 16-bit
    uint32_t dacFormat = 0;
    uint32_t adcChannels = 2;
    uint32_t dacChannels = 1;
    std::vector<float> adcRates{100.0f};
    std::vector<float> dacRates{100.0f};
    float defaultAdcRate = 100.0f;
    float defaultDacRate = 100.0f;
    float adcFullScale = 10.0f;
    float dacFullScale = 10.0f;
    std::vector<float> gains{1.0f, 10.0f, 100.0f};
    std::array<uint8_t, 7> flags{};

    bool flag(int n) const { return n >= 1 && n <= 7 && flags[size_t(n - 1)] != 0; }
    bool adc32() const { return adcFormat == 1; }
    bool dac32() const { return dacFormat == 1; }
    // Volts per sample step of a stream.
    double adcResolution() const { return adcFullScale * (adc32() ? 0x1p-31 : 0x1p-15); }
    double dacResolution() const { return dacFullScale * (dac32() ? 0x1p-31 : 0x1p-15); }

    void Assign(const profile& other) { *this = other; }

    static profile ForModel(uint32_t id) {
        profile s;
        s.model_id = id;
        const auto fast = [&s](std::vector<float> gains, std::array<int, 5> flags) {
            s.adcFormat = s.dacFormat = 1;
            s.adcRates = s.dacRates = {200'000.0f, 100'000.0f, 50'000.0f, 25'000.0f};
            s.defaultAdcRate = s.defaultDacRate = 100'000.0f;
            s.adcFullScale = 15.0f;
            s.gains = std::move(gains);
            for (int f : flags)
                if (f) s.flags[size_t(f - 1)] = 1;
        };
        switch (id) {
        case kNql:
            s.name = "nql";
            fast({1.0f, 30.0f}, {1, 2, 4, 5, 6});
            break;
        case kPqf:
            s.name = "pqf";
            fast({1.0f, 10.0f, 100.0f}, {1, 2, 4, 5, 6});
            break;
        case kPwf:
            s.name = "pwf";
            fast({1.0f, 10.0f, 100.0f}, {1, 2, 4, 6, 0});
            break;
        case kNwfQ7:
        case kMe6pQ7:
            s.name = id == kNwfQ7 ? "nwf_q7" : "me6p_q7";
            s.adcBufferSize = s.dacBufferSize = 50'000'000;
            s.adcRates = {2'000'000.0f, 1'000'000.0f, 500'000.0f};
            s.dacRates = {2'000'000.0f, 1'000'000.0f};
            s.defaultAdcRate = s.defaultDacRate = 1'000'000.0f;
            s.flags[0] = s.flags[3] = 1;
            break;
        default:
            break;
        }
        return s;
    }
};

// The ids of the models by their keys, for the device server's command line.
struct Known {
    const char* key;
    uint32_t id;
};
inline constexpr Known kModels[] = {
    {"nql", kNql}, {"nwf_q7", kNwfQ7}, {"me6p_q7", kMe6pQ7}, {"pqf", kPqf}, {"pwf", kPwf},
};
inline bool idOf(std::string_view key, uint32_t* id) {
    for (const Known& k : kModels)
        if (key == k.key) return *id = k.id, true;
    return false;
}

} // namespace varnik::quorin::kds::model
