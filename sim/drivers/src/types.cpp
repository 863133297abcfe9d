// The rows of the simulated types and the look-ups over them.
#include "types.h"

#include <cstddef>

#include "varnik/quorin/driver_classes.h"

namespace varnik::sim::drivers {
namespace {

// Both arrays share N, so a code list and a factor list of different lengths do not compile. Gains
// keeps bare pointers, so pass only arrays of static storage, like those below.
template <std::size_t N> constexpr Gains gains(const uint16_t (&c)[N], const double (&f)[N]) {
    return {c, f, int(N)};
}
constexpr uint16_t kCodes0[] = {48, 49, 50, 51, 52};
constexpr double kFactors0[] = {0.5, 1, 2, 4, 8};
constexpr uint16_t kCodes1[] = {1, 17, 33, 65};
// Shared by two code lists: the factor 100 is code 33 in kCodes1 and code 2 in kCodesDecades.
constexpr double kDecades[] = {1, 10, 100, 1000};
constexpr uint16_t kCodes2[] = {1, 17, 145, 161, 289, 305, 433, 449, 577};
constexpr double kFactors2[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr uint16_t kCodes4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr double kFactors4[] = {1.0,   1.189, 1.413, 1.679, 1.995, 2.371, 2.818, 3.35,
                                3.981, 4.732, 5.623, 6.683, 7.943, 9.44,  11.22, 13.335};
constexpr uint16_t kCodes5[] = {1};
constexpr double kUnity[] = {1.0};
// Codes and factors pair by position: code 17 stands sixth, as does the factor 10. The list has
// gaps, and a code in one, such as 5, takes gainFactor's fallback of 1.
constexpr uint16_t kCodes6[] = {0, 1, 2, 3, 4, 17, 18, 19, 20, 33, 34, 35, 36, 65, 66, 67, 68};
constexpr double kFactors6[] = {0.5, 1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000};
constexpr uint16_t kCodes7[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr double kFactors7[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr uint16_t kCodes8[] = {4092, 2048, 1024, 512, 256, 128};
constexpr double kFactors8[] = {1, 2, 4, 8, 16, 32};
constexpr uint16_t kCodesDecades[] = {0, 1, 2, 3};
constexpr uint16_t kCodes15[] = {0, 1, 2};
constexpr double kFactors15[] = {1, 10, 100};
// With kUnity this gives 1 for code 0, and the fallback gives 1 for the rest, so the code makes no
// difference to such a board.
constexpr uint16_t kCodesZero[] = {0};
constexpr Gains kGains0 = gains(kCodes0, kFactors0), kGains1 = gains(kCodes1, kDecades),
                kGains2 = gains(kCodes2, kFactors2), kGains4 = gains(kCodes4, kFactors4),
                kGains5 = gains(kCodes5, kUnity), kGains6 = gains(kCodes6, kFactors6),
                kGains7 = gains(kCodes7, kFactors7), kGains8 = gains(kCodes8, kFactors8),
                kGainsDecades = gains(kCodesDecades, kDecades), kGains15 = gains(kCodes15, kFactors15),
                kGainsUnity = gains(kCodesZero, kUnity);

// The oscilloscope's inputs: a 1 kHz square from -0.9 V to +0.7 V, which
// the reset trigger level (3 divisions of 0.2 V above channel 1's zero)
// meets on its rising edges, and a 2 kHz sine of 0.4 V peak.
constexpr ChannelDefaults kScope[2] = {{1000, signal::kSquare, 800, -100, 50, 0},
                                       {2000, signal::kSine, 400, 0, 50, 0}};

// The look-ups return the first row that matches, so a type number must appear once. A row that
// ends before the signal field takes kTones; type 13 alone names its own, kScope. Types 10 and
// 4106 differ in the number only.
constexpr SimType kTypes[] = {
    {0, true, 1176, 0x40008, "LQ34", 16, 12, kGains0, false},
    {1, true, 1176, 0x40009, "LU89", 16, 12, kGains1, false},
    {2, true, 1176, 0x40006, "LN38", 2, 12, kGains2, false},
    {3, true, 1176, 0x40007, "LN39", 2, 12, kGains2, false},
    {4, true, 1176, 0x40006, "LR4", 8, 12, kGains4, false},
    {5, true, 1176, 0x40007, "LT9", 1, 12, kGains5, false},
    {6, false, 1176, 0x40007, "MA3X", 8, 14, kGains6, false},
    {7, true, 1176, 0x40006, "LM7", 3, 12, kGains7, false},
    {8, true, 1176, 0x40006, "LM8", 32, 12, kGains8, false},
    {9, false, 1176, 0x4000B, "ME3P", 2, 16, kGainsDecades, false},
    {10, false, 1176, 0x4000B, "KytMG4", 16, 16, kGainsUnity, false},
    {4106, false, 1176, 0x4000B, "KytMG4", 16, 16, kGainsUnity, false},
    {11, false, 1176, 0x40005, "MU11", 3, 16, kGainsUnity, false},
    {12, false, 2048, 0x4000B, "KytMH6", 1, 24, kGainsDecades, false},
    {13, false, 1176, 0x4000B, "KytMQ4", 2, 8, kGainsDecades, true, kScope},
    {14, false, 2048, 0x4000B, "KytMA8", 16, 24, kGainsDecades, false},
    {15, false, 2048, 0x4000B, "KytME2", 2, 16, kGains15, false},
    {16, false, 2048, 0x4000B, "KytMC6", 16, 24, kGainsUnity, false},
    {17, false, 2048, 0x4000B, "KytMD7", 4, 24, kGainsUnity, false},
    {18, false, 2048, 0x4000B, "KytMF7", 4, 24, kGainsUnity, false},
    {19, false, 2048, 0x4000B, "KytMB9", 32, 24, kGainsUnity, false},
};

} // namespace

double gainFactor(const SimType& t, uint16_t code) {
    for (int i = 0; i < t.gains.count; ++i)
        if (t.gains.codes[i] == code) return t.gains.factors[i];
    return 1.0;
}

const SimType* simTypeOf(int32_t type) {
    // Bound by reference because the address of t is returned: it must be the row in kTypes, which
    // lives as long as the program, not a loop copy.
    for (const auto& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

const SimType* simTypeOfClass(std::string_view cls) {
    for (const auto& t : kTypes)
        if (quorin::interfaceClassOf(t.type) == cls) return &t;
    return nullptr;
}

std::span<const SimType> simTypes() {
    // A view of the table itself. Its index is a row position, not a type number: counted from 0,
    // row 11 holds type 4106 and row 12 holds type 11.
    return kTypes;
}

} // namespace varnik::sim::drivers
