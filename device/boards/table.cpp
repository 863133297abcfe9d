// The constant table of each direct-board type and its back-end functions
// `Usb<code>_<Operation>`, which the type's row of the device interface
// reaches through its operations. A type offers exactly the operations its
// list below names.
#include "boards.h"

namespace varnik::quorin::direct {
namespace {

// The gain and preamp tables pair a device code with its factor, as {code, factor}. A code need
// not equal its row's position: here code 48 gives 0.5 and code 49 gives 1. kDef0 therefore names
// code 49, the second row, to begin at a factor of 1.
constexpr Table kGain0[] = {{48, 0.5}, {49, 1}, {50, 2}, {51, 4}, {52, 8}};
constexpr Table kGain1[] = {{1, 1}, {17, 10}, {33, 100}, {65, 1000}};
// Shared by types 2 and 3. The factor doubles from row to row, 1 up to 256, while the codes climb
// in uneven steps (1, 17, 145, 161), so a code has to come from the table and not from arithmetic
// on the factor.
constexpr Table kGain23[] = {{1, 1},    {17, 2},   {145, 4},   {161, 8},  {289, 16},
                             {305, 32}, {433, 64}, {449, 128}, {577, 256}};
// Each step is 1.5 dB, a ratio of about 1.189, rounded to three decimals. Code 15 is therefore
// 22.5 dB, which is the listed 13.335.
constexpr Table kGain4[] = {{0, 1.0},    {1, 1.189}, {2, 1.413},  {3, 1.679},  {4, 1.995},  {5, 2.371},
                            {6, 2.818},  {7, 3.35},  {8, 3.981},  {9, 4.732},  {10, 5.623}, {11, 6.683},
                            {12, 7.943}, {13, 9.44}, {14, 11.22}, {15, 13.335}};
constexpr Table kGain5[] = {{1, 1.0}};
// The factors rise through the whole table, but the codes have gaps: after 4 (factor 8) comes 17
// (factor 10), after 20 comes 33, and after 36 comes 65. A code such as 5 has no row.
constexpr Table kGain6[] = {{0, 0.5},  {1, 1},     {2, 2},     {3, 4},     {4, 8},    {17, 10},
                            {18, 20},  {19, 40},   {20, 80},   {33, 100},  {34, 200}, {35, 400},
                            {36, 800}, {65, 1000}, {66, 2000}, {67, 4000}, {68, 8000}};
// The factor is 2 to the power of the code, so code 7 gives 128.
constexpr Table kGain7[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}, {7, 128}};
// The one gain table whose codes fall as the factor rises, which is why the type 8 row passes true
// for descending. From the second row on, the factor is 4096 / code, as in 4096 / 128 = 32. The
// first row is listed as exactly 1, although 4096 / 4092 is slightly more.
constexpr Table kGain8[] = {{4092, 1}, {2048, 2}, {1024, 4}, {512, 8}, {256, 16}, {128, 32}};
// The factor is 10 to the power of the code, so code 3 gives 1000.
constexpr Table kGain9[] = {{0, 1}, {1, 10}, {2, 100}, {3, 1000}};
constexpr Table kGain11[] = {{0, 1.0}};
// The factor is 4096 / code throughout: 4096 / 2048 = 2 and 4096 / 4 = 1024. The largest code is
// 4095, so the smallest factor is 4096 / 4095, just above 1. kDef0 to kDef3 start from that first
// pair and must carry the same code and factor.
constexpr Table kPre03[] = {{4095, 4096.0 / 4095.0},
                            {2048, 2},
                            {1024, 4},
                            {512, 8},
                            {256, 16},
                            {128, 32},
                            {64, 64},
                            {32, 128},
                            {16, 256},
                            {8, 512},
                            {4, 1024}};
// Code 4095 counts as exactly 1.0 here, unlike in kPre03. The defaults of types 4, 7 and 8 pair
// 4095 with 1.0 for this reason, so the two tables cannot be swapped without changing those
// defaults too.
constexpr Table kPre478[] = {{4095, 1.0}};
constexpr Table kPre5[] = {{1, 1.0}};
// Rates for type 9 in falling order, each half of the one before. The first entry of each list
// equals the matching maximum in the type 9 row: 50000 and 500000 here, 200000 and 1000000 for the
// DAC lists. A changed maximum needs the same change here.
constexpr double kNext9Adc[] = {50000, 25'000}, kNext9AdcFast[] = {500000, 250'000};
constexpr double kNext9Dac[] = {200000, 100000, 50000, 25'000}, kNext9DacFast[] = {1000000, 500000, 250'000};

constexpr std::size_t kAttenZero[2][2] = {{674, 679}, {688, 711}};
constexpr std::size_t kAttenZeroTwo[2][2] = {{676, 679}, {696, 711}};
constexpr std::size_t kAttenZeroAll[2][2] = {{672, 711}, {672, 711}};

// enableDac, channelDac, numberOutDac, cycleDac, moda, gain channels and code, PRUS code and factor,
// attenuation channels, code, factor, cleared bytes, FreqADC, BaseFreqADC, ExtOporFreq, Rate,
// FreqDAC, ExtFreqDAC, RateDAC, maxima, interrupt sizes (ADC, ADC on revision 5, DAC)
constexpr double kPre = 4096.0 / 4095.0, kAtt = 4095.0 / 4096.0;
// The values are positional and follow the column list above, so a field added or moved in
// OlderDefaults shifts every later value in each of these constants. Rate and FreqADC must agree
// with the clock and prescaler of the type's row: 8000000 / (5 * 64) = 25000. The DAC columns are
// zero because the DAC starts disabled.
constexpr OlderDefaults kDef0 = {
    0,        0,         0,         0,  3, 8, 49, 4095,     kPre, 1,   0x7FF0, kAtt, {{674, 679}, {688, 711}},
    25'000.0, 8000000.0, 8000000.0, 64, 0, 0, 0,  25'000.0, 0,    640, 640,    0};
// Differs from kDef0 in the gain code, where 1 is the factor 1 of kGain1, and in the ADC interrupt
// size for revision 5, which is 1280 instead of 640. In the other older defaults the two ADC sizes
// are equal.
constexpr OlderDefaults kDef1 = {
    0,        0,         0,         0,  3, 8, 1, 4095,     kPre, 1,   0x7FF0, kAtt, {{674, 679}, {688, 711}},
    25'000.0, 8000000.0, 8000000.0, 64, 0, 0, 0, 25'000.0, 0,    640, 1280,   0};
// The prescaler of type 2 is 2, so Rate 8 gives 2000000 / (2 * 8) = 125000, half of the 250000
// maximum.
constexpr OlderDefaults kDef2 = {0,
                                 0,
                                 0,
                                 0,
                                 1,
                                 2,
                                 1,
                                 4095,
                                 kPre,
                                 1,
                                 0x7FF0,
                                 kAtt,
                                 {{674, 679}, {688, 711}},
                                 125'000.0,
                                 2000000.0,
                                 2000000.0,
                                 8,
                                 0,
                                 0,
                                 0,
                                 250'000.0,
                                 0,
                                 1960,
                                 1960,
                                 0};
// Same clock and prescaler as type 2, but Rate 4 gives 2000000 / (2 * 4) = 250000, so this type
// starts at its maximum ADC frequency.
constexpr OlderDefaults kDef3 = {0,
                                 0,
                                 0,
                                 0,
                                 1,
                                 2,
                                 1,
                                 4095,
                                 kPre,
                                 1,
                                 0x7FF0,
                                 kAtt,
                                 {{674, 679}, {688, 711}},
                                 250'000.0,
                                 2000000.0,
                                 2000000.0,
                                 4,
                                 0,
                                 0,
                                 0,
                                 250'000.0,
                                 0,
                                 1920,
                                 1920,
                                 0};
// Type 4 takes its rate in hertz and not as a divider, so Rate and FreqADC hold the same 25000, as
// do the two DAC values. The base frequencies are zero, as are the clocks in its row, because
// nothing is divided.
constexpr OlderDefaults kDef4 = {
    1,        1, 1, 1,      0,        8, 0,      4095,    1.0,     1,   1,   1.0, {{674, 679}, {688, 711}},
    25'000.0, 0, 0, 25'000, 25'000.0, 0, 25'000, 48000.0, 48000.0, 768, 768, 768};
// Both sides run from the same clock with the same divider: 32000000 / 32 = 1000000. The
// one-channel gain and the preamp both use code 1, the sole code in kGain5 and kPre5.
constexpr OlderDefaults kDef5 = {1,
                                 1,
                                 1,
                                 1,
                                 0,
                                 1,
                                 1,
                                 1,
                                 1.0,
                                 1,
                                 1,
                                 1.0,
                                 {{674, 679}, {688, 711}},
                                 1000000.0,
                                 32000000.0,
                                 32000000.0,
                                 32,
                                 1000000.0,
                                 32000000.0,
                                 32,
                                 4000000.0,
                                 4000000.0,
                                 3840,
                                 3840,
                                 3840};
// The two sides have separate clocks: 15625 / 625 = 25 for the ADC and 500000 / 4000 = 125 for the
// DAC. The interrupt sizes 50 and 250 keep the same ratio of 1 to 5. With two attenuation channels
// the cleared ranges begin at 676 and 696, which is 2 and 8 bytes later than in the one-channel
// types.
constexpr OlderDefaults kDef7 = {
    1,    1,     1, 1,   0,     3,        0,    4095,  1.0,   2,  1,  1.0, {{676, 679}, {696, 711}},
    25.0, 15625, 0, 625, 125.0, 500000.0, 4000, 125.0, 625.0, 50, 50, 250};
// Both sides give 8000000 / 160 = 50000. Gain code 4092 is the first row of kGain8, with factor 1,
// and is repeated for 32 channels.
constexpr OlderDefaults kDef8 = {1,
                                 1,
                                 1,
                                 1,
                                 0,
                                 32,
                                 4092,
                                 4095,
                                 1.0,
                                 1,
                                 1,
                                 1.0,
                                 {{674, 679}, {688, 711}},
                                 50000.0,
                                 8000000.0,
                                 0,
                                 160,
                                 50000.0,
                                 8000000.0,
                                 160,
                                 200000.0,
                                 200000.0,
                                 3840,
                                 3840,
                                 3840};

// channel, numberInput, dac, keepSelector, gain channels and code, PRUS code, attenuation channels,
// code, factor, cleared bytes, BaseFreqADC, Rate, FreqADC and MaxFreqADC by ModaADC, DAC rates
constexpr NewerDefaults kDef6 = {1,
                                 1,
                                 true,
                                 false,
                                 8,
                                 1,
                                 4095,
                                 1,
                                 0x7FF0,
                                 kAtt,
                                 {{674, 679}, {688, 711}},
                                 8000000.0,
                                 64,
                                 {25'000.0, 25'000.0},
                                 {25'000.0, 25'000.0},
                                 true,
                                 {320, 320},
                                 {25'000.0, 25'000.0},
                                 {100000.0, 100000.0}};
// Channel mask 3 selects two inputs, so the second value must be 2. Pairs hold the normal mode
// first and the fast mode second, where the clock counts ten times: 8000000 / 320 = 25000 and
// 80000000 / 320 = 250000. The DAC has one divider for each mode: 8000000 / 40 = 200000 and
// 80000000 / 160 = 500000.
constexpr NewerDefaults kDef9 = {3,
                                 2,
                                 true,
                                 false,
                                 2,
                                 0,
                                 0,
                                 2,
                                 0xFFFF,
                                 1.0,
                                 {{676, 679}, {696, 711}},
                                 8000000.0,
                                 320,
                                 {25'000.0, 250'000.0},
                                 {50000.0, 500000.0},
                                 true,
                                 {40, 160},
                                 {200000.0, 500000.0},
                                 {200000.0, 1000000.0}};
// This type has no DAC, so its DAC flags are false and its DAC rates zero. With no attenuation
// channels, both cleared ranges cover the full span from 672 to 711. The ADC starts at its
// maximum, 50000000 / 500 = 100000, the same in both modes.
constexpr NewerDefaults kDef11 = {1,
                                  1,
                                  false,
                                  true,
                                  3,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0.0,
                                  {{672, 711}, {672, 711}},
                                  50000000.0,
                                  500,
                                  {100000.0, 100000.0},
                                  {100000.0, 100000.0},
                                  false,
                                  {0, 0},
                                  {0, 0},
                                  {0, 0}};

using G = Generation;
using C = Completion;
using A = AttenKind;
using I = ImageFormat;

// The rows: the older boards with two sub-devices, the single-slot older boards, the newer devices.
BoardType older2(int32_t code, const char* image, const char* revisionImage, uint32_t maskMax,
                 int32_t channels, int32_t attenMax, double adcClock, double prescaler, bool extZero,
                 double maxAdc, double maxDac, bool goesOn, std::span<const Table> gains, uint32_t mark,
                 int32_t typeInterrupt, double typeRate, double adcScale, const OlderDefaults* d) {
    // Empty braces give each field not assigned below its default value, so fields that matter
    // only to other kinds of board, such as maskMin or the next-rate lists, can be left out here.
    BoardType t{};
    t.code = code;
    t.generation = G::Older;
    t.maxIndex = 7;
    t.halves = true;
    t.image = I::Section;
    t.defaultImage = image;
    t.revisionImage = revisionImage;
    t.maskMax = maskMax;
    // These are highest valid indexes, not counts: 8 channels give 7. The mask limit is passed
    // separately and must match, 255 for 8 channels and 3 for 2.
    t.inputMax = t.amplifyMax = channels - 1;
    t.gainChannels = channels;
    t.dacMaskMax = 1;
    t.attenMax = attenMax;
    t.adcClock = adcClock;
    t.dacClock = 8000000.0;
    t.prescaler = prescaler;
    t.externalClock = true;
    t.extZeroFallsBack = extZero;
    t.maxFreqAdc = maxAdc;
    t.maxFreqDac = maxDac;
    t.rateArgument = RateArgument::Divider;
    // A divider starts at 1, which keeps zero out of the division, and ends at 65535, the largest
    // 16-bit value.
    t.rateMin = 1;
    t.rateMax = 65535;
    t.completion = C::Mode;
    t.getInfoGoesOn = goesOn;
    t.gains = gains;
    t.preamps = kPre03;
    t.preampChannels = 8;
    t.atten = A::TwelveBit;
    t.attenChannels = 1;
    t.rateMark = mark;
    // Types 0, 2 and 3 pass real values here and also have a SetTypeADC function below. Type 1 has
    // no such function and passes zero for both. The rate repeats the FreqADC of the type's
    // defaults, such as 125000 for type 2.
    t.typeInterrupt = typeInterrupt;
    t.typeRate = typeRate;
    // Derived from the image name so that the two cannot disagree. Only type 1 passes a second
    // image, and it is also the only type with GetBoardRevision in its operation list.
    t.readsRevision = revisionImage != nullptr;
    t.adcFullScale = adcScale;
    t.dacFullScale = 10.0;
    t.hasDac = true;
    // Only the address is stored. The defaults must be objects that live as long as the program,
    // as the kDef constants do, and the same holds for the arrays behind the spans.
    t.older = d;
    return t;
}

// Single-slot older boards differ more from one another than the paired ones, so clocks, rate
// unit, completion and both full scales are arguments. Their operation lists have no SetAttenDAC
// and no SetPreAmplifyADC, although the rows still carry a preamp table and an attenuation channel
// count that fit their defaults.
BoardType older1(int32_t code, const char* image, uint32_t maskMax, bool anyMask, int32_t channels,
                 uint32_t dacMask, double adcClock, double dacClock, bool external, double maxAdc,
                 double maxDac, RateArgument arg, C completion, bool dacFollows, std::span<const Table> gains,
                 bool descending, std::span<const Table> preamps, int attenChannels, double adcScale,
                 double dacScale, const OlderDefaults* d) {
    BoardType t{};
    t.code = code;
    t.generation = G::Older;
    t.maxIndex = 4;
    t.image = I::Block;
    t.defaultImage = image;
    t.maskMax = maskMax;
    t.anyMask = anyMask;
    t.inputMax = t.amplifyMax = channels - 1;
    t.gainChannels = channels;
    t.dacMaskMax = dacMask;
    // As a highest index, -1 leaves no valid attenuation channel, in line with the None kind
    // below.
    t.attenMax = -1;
    t.adcClock = adcClock;
    t.dacClock = dacClock;
    t.prescaler = 1;
    t.externalClock = external;
    t.maxFreqAdc = maxAdc;
    t.maxFreqDac = maxDac;
    t.rateArgument = arg;
    // The limits follow the unit of the argument. Type 4 takes hertz, from 8000 to 48000, and the
    // rest take a divider from 1 to 65535. Setting the wrong unit in a row would therefore also
    // apply the wrong limits.
    t.rateMin = arg == RateArgument::Hertz ? 8000 : 1;
    t.rateMax = arg == RateArgument::Hertz ? 48000 : 65535;
    t.completion = completion;
    // True for types 4, 5 and 8, whose two sides have equal clocks. Type 7 passes false, since its
    // clocks are 15625 and 500000 and one divider would give different frequencies.
    t.rateDacFollows = dacFollows;
    t.gains = gains;
    t.gainsDescending = descending;
    // One argument sets both flags, so a new type with a falling code table also gets a common
    // gain. Only type 8 does so now; a type that needs just one of the two needs a separate
    // argument.
    t.commonGain = descending;
    t.preamps = preamps;
    t.preampChannels = 8;
    t.atten = A::None;
    t.attenChannels = attenChannels;
    t.adcFullScale = adcScale;
    t.dacFullScale = dacScale;
    t.hasDac = true;
    t.older = d;
    return t;
}

// Newer devices have no image, and their limits come in pairs for normal and fast mode. A type
// without a distinct fast mode repeats the normal limits, as types 6 and 11 do. The next-rate
// lists are optional and stay empty except for type 9.
BoardType newer(int32_t code, int32_t maxIndex, uint32_t maskMax, int32_t channels, int32_t attenMax,
                double clock, double prescaler, bool tenfold, double maxAdc, double maxDac, double maxAdcFast,
                double maxDacFast, std::span<const Table> gains, A atten, bool dac, bool readsDevice,
                uint16_t prus, const NewerDefaults* d, std::span<const double> nextAdc = {},
                std::span<const double> nextAdcFast = {}, std::span<const double> nextDac = {},
                std::span<const double> nextDacFast = {}) {
    BoardType t{};
    t.code = code;
    t.generation = G::Newer;
    t.maxIndex = maxIndex;
    t.image = I::None;
    // Unlike the older builders, which leave maskMin at its default, this sets the lowest accepted
    // mask to 1, so an empty channel selection lies outside the range.
    t.maskMin = 1;
    t.maskMax = maskMax;
    t.inputMax = t.amplifyMax = channels - 1;
    t.gainChannels = channels;
    t.dacMaskMax = dac ? 1 : 0;
    t.attenMax = attenMax;
    // Both sides share one clock, but the defaults of type 6 show that the prescaler belongs to
    // the ADC alone: 8000000 / (5 * 64) = 25000 for the ADC and 8000000 / 320 = 25000 for the DAC.
    t.adcClock = t.dacClock = clock;
    t.prescaler = prescaler;
    t.externalClock = true;
    t.extZeroFallsBack = true;
    t.tenfold = tenfold;
    t.maxFreqAdc = maxAdc;
    t.maxFreqDac = maxDac;
    t.maxFreqAdcFast = maxAdcFast;
    t.maxFreqDacFast = maxDacFast;
    t.rateMin = 1;
    t.rateMax = 65535;
    t.gains = gains;
    // No preamp table, and no newer type lists SetPreAmplifyADC. The single PRUS code is kept in
    // newerPrus instead and matches the one in the defaults: 4095 for type 6 and 0 for types 9 and
    // 11.
    t.preamps = {};
    t.atten = atten;
    // The count follows from the kind: two for Fraction (type 9), one for TwelveBit (type 6), none
    // otherwise (type 11). It has to equal the attenuation channel count in the type's defaults,
    // and attenMax has to be one less.
    t.attenChannels = atten == A::Fraction ? 2 : atten == A::TwelveBit ? 1 : 0;
    t.hasDac = dac;
    t.readsDevice = readsDevice;
    t.newerPrus = prus;
    t.newer = d;
    // Index 0 is normal mode and index 1 fast mode, the same order as the pairs in NewerDefaults.
    t.nextAdc[0] = nextAdc;
    t.nextAdc[1] = nextAdcFast;
    t.nextDac[0] = nextDac;
    t.nextDac[1] = nextDacFast;
    return t;
}

// The table is built on the first call, and the language makes that initialisation run once even
// with several threads. It is held by pointer and not deleted, so the addresses handed out by
// boardType stay valid until the process ends, including while static objects are destroyed.
const std::vector<BoardType>& rows() {
    static const std::vector<BoardType>* v = [] {
        // The arguments are positional, with long runs of numbers and flags, so a swapped pair may
        // still compile. Check each row against its builder's parameter list. Row order has no
        // meaning because lookup goes by code, but codes must be unique, since the first match
        // wins.
        auto* r = new std::vector<BoardType>{
            older2(0, "dsp-type0.txt", nullptr, 255, 8, 0, 8000000.0, 5, false, 25'000, 200000, true, kGain0,
                   kStep3, 640, 25'000.0, 10.14, &kDef0),
            older2(1, "dsp-type1.txt", "dsp-type1-hcp.txt", 255, 8, 1, 8000000.0, 5, false, 25'000, 200000,
                   true, kGain1, kStep2, 0, 0, 10.14, &kDef1),
            older2(2, "dsp-type2.txt", nullptr, 3, 2, 0, 2000000.0, 2, true, 250'000, 500000, false, kGain23,
                   kStep2, 1920, 125'000.0, 2.03265, &kDef2),
            older2(3, "dsp-type3.txt", nullptr, 3, 2, 0, 2000000.0, 2, true, 250'000, 500000, false, kGain23,
                   kStep2, 1920, 250'000.0, 2.03265, &kDef3),
            older1(4, "dsp-type4.txt", 255, false, 8, 1, 0, 0, false, 48000, 48000, RateArgument::Hertz,
                   C::Hertz, true, kGain4, false, kPre478, 1, 2.284, 2.543, &kDef4),
            older1(5, "dsp-type5.txt", 1, false, 1, 1, 32000000.0, 32000000.0, true, 4000000, 4000000,
                   RateArgument::Divider, C::Clock, true, kGain5, false, kPre5, 1, 2.0, 2.5, &kDef5),
            newer(6, 4, 255, 8, 0, 8000000.0, 5, false, 25'000, 100000, 25'000, 100000, kGain6, A::TwelveBit,
                  true, false, 4095, &kDef6),
            older1(7, "dsp-type7.txt", 7, false, 3, 3, 15625, 500000, false, 125, 625, RateArgument::Divider,
                   C::Fixed, false, kGain7, false, kPre478, 2, 5.0, 2.9955, &kDef7),
            older1(8, "dsp-type8.txt", 0xFFFFFFFF, true, 32, 1, 8000000.0, 8000000.0, false, 200000, 200000,
                   RateArgument::Divider, C::PerChannel, true, kGain8, true, kPre478, 1, 5.0, 5.0, &kDef8),
            newer(9, 136, 3, 2, 1, 8000000.0, 1, true, 50000, 200000, 500000, 1000000, kGain9, A::Fraction,
                  true, true, 0, &kDef9, kNext9Adc, kNext9AdcFast, kNext9Dac, kNext9DacFast),
            newer(11, 4, 7, 3, -1, 50000000.0, 1, false, 100000, 0, 100000, 0, kGain11, A::None, false, true,
                  0, &kDef11),
        };
        return r;
    }();
    return *v;
}

} // namespace

// Returns a pointer into the shared table, which the caller must not delete, or null for a code
// without a row. Codes are not contiguous: 10 has no row, so the search compares codes and does
// not use them as indexes.
const BoardType* boardType(int32_t code) {
    for (const auto& t : rows())
        if (t.code == code) return &t;
    return nullptr;
}

} // namespace varnik::quorin::direct

// ---- the back-end functions ----

using namespace varnik::quorin;
using namespace varnik::quorin::direct;

// Dereferences the lookup without a null test, so each code used with the macros below must have a
// row in the table. Add the row before adding an operation list for a new type.
#define T(c) (*boardType(c))
// Each OP_ macro defines one function at global scope that looks up its type's row and forwards to
// a shared routine. The code is pasted into the name, so it must be a plain number:
// OP_GetDigitalResolutionADC(4) defines Usb4_GetDigitalResolutionADC. Where one routine serves
// both sides, the final flag is false for the ADC and true for the DAC.
#define OP_GetDigitalResolutionADC(c)                                                                        \
    int32_t Usb##c##_GetDigitalResolutionADC(int32_t i, double* o) {                                         \
        return getDigitalResolution(T(c), i, o, false);                                                      \
    }
#define OP_GetDigitalResolutionDAC(c)                                                                        \
    int32_t Usb##c##_GetDigitalResolutionDAC(int32_t i, double* o) {                                         \
        return getDigitalResolution(T(c), i, o, true);                                                       \
    }
#define OP_SetRateADC(c)                                                                                     \
    int32_t Usb##c##_SetRateADC(int32_t i, uint32_t v) {                                                     \
        return setRate(T(c), i, v, false);                                                                   \
    }
#define OP_SetRateDAC(c)                                                                                     \
    int32_t Usb##c##_SetRateDAC(int32_t i, uint32_t v) {                                                     \
        return setRate(T(c), i, v, true);                                                                    \
    }
#define OP_SetFreqADC(c)                                                                                     \
    int32_t Usb##c##_SetFreqADC(int32_t i, double f, double* o) {                                            \
        return setFreq(T(c), i, f, o, false);                                                                \
    }
#define OP_SetFreqDAC(c)                                                                                     \
    int32_t Usb##c##_SetFreqDAC(int32_t i, double f, double* o) {                                            \
        return setFreq(T(c), i, f, o, true);                                                                 \
    }
#define OP_SetInterruptADC(c)                                                                                \
    int32_t Usb##c##_SetInterruptADC(int32_t i, int32_t s) {                                                 \
        return setInterrupt(T(c), i, s, false);                                                              \
    }
#define OP_SetInterruptDAC(c)                                                                                \
    int32_t Usb##c##_SetInterruptDAC(int32_t i, int32_t s) {                                                 \
        return setInterrupt(T(c), i, s, true);                                                               \
    }
#define OP_SetChannelADC(c)                                                                                  \
    int32_t Usb##c##_SetChannelADC(int32_t i, uint32_t m) {                                                  \
        return setChannel(T(c), i, m, false);                                                                \
    }
#define OP_SetChannelDAC(c)                                                                                  \
    int32_t Usb##c##_SetChannelDAC(int32_t i, uint32_t m) {                                                  \
        return setChannel(T(c), i, m, true);                                                                 \
    }
#define OP_GetInputADC(c)                                                                                    \
    int32_t Usb##c##_GetInputADC(int32_t i, int32_t ch, int32_t* o) {                                        \
        return getInput(T(c), i, ch, o);                                                                     \
    }
#define OP_SetAmplifyADC(c)                                                                                  \
    int32_t Usb##c##_SetAmplifyADC(int32_t i, int32_t ch, int32_t k) {                                       \
        return setAmplify(T(c), i, ch, k);                                                                   \
    }
#define OP_SetPreAmplifyADC(c)                                                                               \
    int32_t Usb##c##_SetPreAmplifyADC(int32_t i, int32_t ch, int32_t k) {                                    \
        return setPreAmplify(T(c), i, ch, k);                                                                \
    }
#define OP_SetAttenDAC(c)                                                                                    \
    int32_t Usb##c##_SetAttenDAC(int32_t i, int32_t ch, int32_t k) {                                         \
        return setAtten(T(c), i, ch, k);                                                                     \
    }
#define OP_GetInfo(c)                                                                                        \
    int32_t Usb##c##_GetInfo(int32_t i, void* r) {                                                           \
        return getInfo(T(c), i, r);                                                                          \
    }
#define OP_PutInfo(c)                                                                                        \
    int32_t Usb##c##_PutInfo(int32_t i, void* r) {                                                           \
        return putInfo(T(c), i, r);                                                                          \
    }
#define OP_ApplyInfo(c)                                                                                      \
    int32_t Usb##c##_ApplyInfo(int32_t i, void* r) {                                                         \
        return applyInfo(T(c), i, r);                                                                        \
    }
#define OP_GetData(c)                                                                                        \
    int32_t Usb##c##_GetData(int32_t i, void* r) {                                                           \
        return getData(T(c), i, r);                                                                          \
    }
// Loading and unloading share dspMemory, and the final flag gives the direction: true here, false
// in UnLoadDSP. Swapping the flags would still compile.
#define OP_LoadDSP(c)                                                                                        \
    int32_t Usb##c##_LoadDSP(int32_t i, void* w, int32_t n, int32_t a) {                                     \
        return dspMemory(T(c), i, w, n, a, true);                                                            \
    }
#define OP_UnLoadDSP(c)                                                                                      \
    int32_t Usb##c##_UnLoadDSP(int32_t i, void* w, int32_t n, int32_t a) {                                   \
        return dspMemory(T(c), i, w, n, a, false);                                                           \
    }
#define OP_StopDSP(c)                                                                                        \
    int32_t Usb##c##_StopDSP(int32_t i) {                                                                    \
        return stopDsp(T(c), i);                                                                             \
    }
#define OP_GetBoardRevision(c)                                                                               \
    int32_t Usb##c##_GetBoardRevision(int32_t i, int32_t* o) {                                               \
        return getBoardRevision(T(c), i, o);                                                                 \
    }
#define OP_GetExtFreq(c)                                                                                     \
    int32_t Usb##c##_GetExtFreq(int32_t i, double* o) {                                                      \
        return getExtFreq(T(c), i, o);                                                                       \
    }
#define OP_InitDSP(c)                                                                                        \
    int32_t Usb##c##_InitDSP(int32_t i, const char* f) {                                                     \
        return initDsp(T(c), i, f);                                                                          \
    }
#define OP_StopADC(c)                                                                                        \
    int32_t Usb##c##_StopADC(int32_t i) {                                                                    \
        return stopSide(T(c), i, false);                                                                     \
    }
#define OP_StopDAC(c)                                                                                        \
    int32_t Usb##c##_StopDAC(int32_t i) {                                                                    \
        return stopSide(T(c), i, true);                                                                      \
    }
#define OP_Close(c)                                                                                          \
    int32_t Usb##c##_Close(int32_t i) {                                                                      \
        return closeSlot(T(c), i);                                                                           \
    }
#define OP_SetNextFreqADC(c)                                                                                 \
    int32_t Usb##c##_SetNextFreqADC(int32_t i, int32_t s, double* o) {                                       \
        return setNextFreq(T(c), i, s, o, false);                                                            \
    }
#define OP_SetNextFreqDAC(c)                                                                                 \
    int32_t Usb##c##_SetNextFreqDAC(int32_t i, int32_t s, double* o) {                                       \
        return setNextFreq(T(c), i, s, o, true);                                                             \
    }

// The entry of the operations table each function fills.
#define ENTRY_GetDigitalResolutionADC getDigitalResolutionADC
#define ENTRY_GetDigitalResolutionDAC getDigitalResolutionDAC
#define ENTRY_SetRateADC setRateADC
#define ENTRY_SetRateDAC setRateDAC
#define ENTRY_SetFreqADC setFreqADC
#define ENTRY_SetFreqDAC setFreqDAC
#define ENTRY_SetInterruptADC setInterruptADC
#define ENTRY_SetInterruptDAC setInterruptDAC
#define ENTRY_SetChannelADC setChannelADC
#define ENTRY_SetChannelDAC setChannelDAC
#define ENTRY_GetInputADC getInputADC
#define ENTRY_SetAmplifyADC setAmplifyADC
#define ENTRY_SetPreAmplifyADC setPreAmplifyADC
#define ENTRY_SetAttenDAC setAttenDAC
#define ENTRY_GetInfo getInfo
#define ENTRY_PutInfo putInfo
#define ENTRY_ApplyInfo applyInfo
#define ENTRY_GetData getData
#define ENTRY_LoadDSP loadDSP
#define ENTRY_UnLoadDSP unloadDSP
#define ENTRY_StopDSP stopDSP
#define ENTRY_GetBoardRevision getBoardRevision
// The field name is not always the operation name with a small first letter: this one gains an ADC
// suffix, and UnLoadDSP maps to unloadDSP. That is why the mapping is spelled out for each
// operation.
#define ENTRY_GetExtFreq getExtFreqADC
#define ENTRY_InitDSP initDSP
#define ENTRY_StopADC stopADC
#define ENTRY_StopDAC stopDAC
#define ENTRY_Close close
#define ENTRY_SetNextFreqADC setNextFreqADC
#define ENTRY_SetNextFreqDAC setNextFreqDAC

// DEFINE and ASSIGN are the two macros passed as X to the lists below, so one list yields both the
// functions and their pointers. For example, X(1, GetBoardRevision) becomes the definition of
// Usb1_GetBoardRevision under DEFINE, and b.getBoardRevision = &Usb1_GetBoardRevision; under
// ASSIGN.
#define DEFINE(c, Op) OP_##Op(c)
// Needs a Board named b in scope and brings its own semicolon. An operation without an ENTRY_
// macro leaves an unknown member name, so the omission shows up when compiling.
#define ASSIGN(c, Op) b.ENTRY_##Op = &Usb##c##_##Op;

// The operations of each back-end.
#define COMMON(c, X)                                                                                         \
    X(c, GetDigitalResolutionADC)                                                                            \
    X(c, SetRateADC)                                                                                         \
    X(c, SetChannelADC) X(c, GetInputADC) X(c, SetAmplifyADC) X(c, GetInfo) X(c, PutInfo) X(c, InitDSP)
// Kept apart from COMMON because type 11 has no DAC and must not offer these.
#define DAC_TWINS(c, X) X(c, GetDigitalResolutionDAC) X(c, SetRateDAC) X(c, SetChannelDAC)
// Used by the older types only; the lists of types 6, 9 and 11 leave it out.
#define INTERRUPTS(c, X) X(c, SetInterruptADC) X(c, SetInterruptDAC)
// The full set for types 0 to 3. The other older types, 4, 5, 7 and 8, take just the three groups,
// without SetFreq, preamp, attenuation or DSP memory operations.
#define OLDER_BOARD(c, X)                                                                                    \
    COMMON(c, X)                                                                                             \
    DAC_TWINS(c, X)                                                                                          \
    INTERRUPTS(c, X)                                                                                         \
    X(c, SetFreqADC)                                                                                         \
    X(c, SetFreqDAC)                                                                                         \
    X(c, SetPreAmplifyADC) X(c, SetAttenDAC) X(c, GetData) X(c, LoadDSP) X(c, UnLoadDSP) X(c, StopDSP)
#define OPS0(X) OLDER_BOARD(0, X)
#define OPS1(X) OLDER_BOARD(1, X) X(1, GetBoardRevision)
#define OPS2(X) OLDER_BOARD(2, X)
#define OPS3(X) OLDER_BOARD(3, X)
#define OPS4(X) COMMON(4, X) DAC_TWINS(4, X) INTERRUPTS(4, X)
#define OPS5(X) COMMON(5, X) DAC_TWINS(5, X) INTERRUPTS(5, X) X(5, GetExtFreq)
#define OPS6(X)                                                                                              \
    COMMON(6, X)                                                                                             \
    DAC_TWINS(6, X) X(6, SetAttenDAC) X(6, GetData) X(6, ApplyInfo) X(6, StopADC) X(6, StopDAC) X(6, Close)
#define OPS7(X) COMMON(7, X) DAC_TWINS(7, X) INTERRUPTS(7, X)
#define OPS8(X) COMMON(8, X) DAC_TWINS(8, X) INTERRUPTS(8, X)
// The only list with SetNextFreqADC and SetNextFreqDAC, matching the only row that supplies
// next-rate lists. Giving these to another type means adding lists to its row as well.
#define OPS9(X)                                                                                              \
    COMMON(9, X)                                                                                             \
    DAC_TWINS(9, X)                                                                                          \
    X(9, SetAttenDAC)                                                                                        \
    X(9, GetData)                                                                                            \
    X(9, ApplyInfo) X(9, StopADC) X(9, StopDAC) X(9, Close) X(9, SetNextFreqADC) X(9, SetNextFreqDAC)
// An ADC-only device: no DAC group, no SetAttenDAC and no StopDAC, in line with hasDac being false
// in its row. Unlike types 6 and 9, it has no Close operation either.
#define OPS11(X) COMMON(11, X) X(11, GetData) X(11, ApplyInfo) X(11, StopADC)

// clang-format off
OPS0(DEFINE) OPS1(DEFINE) OPS2(DEFINE) OPS3(DEFINE) OPS4(DEFINE) OPS5(DEFINE)
OPS6(DEFINE) OPS7(DEFINE) OPS8(DEFINE) OPS9(DEFINE) OPS11(DEFINE)
    // clang-format on

    // SetTypeADC of types 0, 2 and 3: the reset's first step after a load.
    int32_t Usb0_SetTypeADC(int32_t i) {
    // SetTypeADC is in none of the operation lists, so fillBoardOperations sets no pointer to it
    // and these three functions have to be called by name.
    return setTypeAdc(T(0), i);
}
int32_t Usb2_SetTypeADC(int32_t i) {
    return setTypeAdc(T(2), i);
}
int32_t Usb3_SetTypeADC(int32_t i) {
    return setTypeAdc(T(3), i);
}

namespace varnik::quorin::direct {

// Sets only the pointers named in the type's list and leaves the rest of b as it was. The caller
// must therefore pass a Board whose entries are already in their empty state, or operations of an
// earlier type would remain. The lists expand at compile time, so each code needs its own case.
void fillBoardOperations(int32_t code, Board& b) {
    switch (code) { // one list per back-end
    case 0:
        // No semicolon is needed before break, because each ASSIGN in the list ends with its own.
        OPS0(ASSIGN) break;
    case 1:
        OPS1(ASSIGN) break;
    case 2:
        OPS2(ASSIGN) break;
    case 3:
        OPS3(ASSIGN) break;
    case 4:
        OPS4(ASSIGN) break;
    case 5:
        OPS5(ASSIGN) break;
    case 6:
        OPS6(ASSIGN) break;
    case 7:
        OPS7(ASSIGN) break;
    case 8:
        OPS8(ASSIGN) break;
    case 9:
        OPS9(ASSIGN) break;
    case 11:
        OPS11(ASSIGN) break;
    // A code without a list, such as 10, leaves b untouched and reports nothing, so a caller that
    // needs to know must check the code itself, for instance through boardType.
    default:
        break;
    }
}

} // namespace varnik::quorin::direct
