// The rows of the channel, format, clock, attenuation, gain and input
// conditioning exports, one per type row (by its tag), and the list arithmetic.
#include "channels.h"

#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "core.h"

namespace varnik::quorin::chans {
namespace {

// Gain lists.
constexpr uint16_t kCodes0[] = {48, 49, 50, 51, 52};
// Codes and factors are parallel arrays joined by position, so both must keep the same order: code
// 48 stands for 0.5 and code 52 for 8.
constexpr double kFactors0[] = {0.5, 1, 2, 4, 8};
constexpr uint16_t kCodes1[] = {1, 17, 33, 65};
constexpr double kDecades[] = {1, 10, 100, 1000};
constexpr uint16_t kCodes2[] = {1, 17, 145, 161, 289, 305, 433, 449, 577};
constexpr double kFactors2[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr uint16_t kCodes4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Steps of 1.5 dB, rounded as the device's documentation lists them.
constexpr double kFactors4[] = {1.0,   1.189, 1.413, 1.679, 1.995, 2.371, 2.818, 3.35,
                                3.981, 4.732, 5.623, 6.683, 7.943, 9.44,  11.22, 13.335};
constexpr uint16_t kCodes5[] = {1};
constexpr double kUnity[] = {1.0};
constexpr uint16_t kCodes6[] = {0, 1, 2, 3, 4, 17, 18, 19, 20, 33, 34, 35, 36, 65, 66, 67, 68};
// The codes have gaps, so a position can't be used as a code here: position 5 holds code 17 and
// factor 10.
constexpr double kFactors6[] = {0.5, 1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000};
constexpr uint16_t kCodes7[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr double kFactors7[] = {1, 2, 4, 8, 16, 32, 64, 128};
// Type 8's code for factor 1 is 4092, not 4095; its codes fall along the list.
constexpr uint16_t kCodes8[] = {4092, 2048, 1024, 512, 256, 128};
constexpr double kFactors8[] = {1, 2, 4, 8, 16, 32};
constexpr uint16_t kCodesDecades[] = {0, 1, 2, 3};
constexpr uint16_t kCodesZero[] = {0};

// N is deduced from both arrays, so a code list and a factor list of different lengths do not
// compile. The result refers to the arrays rather than holding their elements, so they must
// outlive it, as the constants at namespace scope do.
template <std::size_t N>
constexpr GainList list(const uint16_t (&codes)[N], const double (&factors)[N], bool falling = false) {
    return {codes, factors, int32_t(N), falling};
}
constexpr GainList kGains0 = list(kCodes0, kFactors0);
constexpr GainList kGains1 = list(kCodes1, kDecades);
constexpr GainList kGains2 = list(kCodes2, kFactors2);
constexpr GainList kGains4 = list(kCodes4, kFactors4);
constexpr GainList kGains5 = list(kCodes5, kUnity);
constexpr GainList kGains6 = list(kCodes6, kFactors6);
constexpr GainList kGains7 = list(kCodes7, kFactors7);
// The falling flag turns round the comparison in positionOf. Without it a search for code 256
// would stop at position 0, since 4092 is already at or above 256.
constexpr GainList kGains8 = list(kCodes8, kFactors8, true);
constexpr GainList kGainsDecades = list(kCodesDecades, kDecades);
// Takes the first three of the four shared entries, factors 1, 10 and 100, which is why the size
// is written out instead of going through list(). Code 3 lies past this list's end and factorAt
// clamps it to 100.
constexpr GainList kGains15 = {kCodesDecades, kDecades, 3, false};
constexpr GainList kGainsUnity = list(kCodesZero, kUnity);
// With size 0 neither lookup touches the null pointers: positionOf returns 0 and factorAt returns
// 1.0.
constexpr GainList kNoGains = {nullptr, nullptr, 0, false};

// The preamplifier list of the two-device boards; falling codes, the first factor 4096/4095.
constexpr uint16_t kPreCodes[] = {4095, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4};
// Each factor is 4096 divided by the code at the same position: 4096 / 2048 is 2 and 4096 / 4 is
// 1024. A code added to one array needs its quotient in the other.
constexpr double kPreFactors[] = {4096.0 / 4095.0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
constexpr GainList kPreAmp = list(kPreCodes, kPreFactors, true);

constexpr ClockRule kNoClock{Clock::None, 0, false, false};
constexpr ClockRule fixedClock(double hz) {
    return {Clock::Fixed, hz, false, false};
}
constexpr ClockRule rule(double hz, bool zeroKeeps = false) {
    return {Clock::Rule, hz, zeroKeeps, false};
}
constexpr ClockRule kBase{Clock::Base, 0, false, false};
constexpr ClockRule kBackEndClock{Clock::BackEnd, 0, true, false};

// The columns that most rows share, changed per row below.
constexpr ChannelRow base(const char* tag) {
    // The empty braces initialize every column, so a column that neither this function nor a row
    // sets has a defined value and not an arbitrary one.
    ChannelRow r{};
    r.tag = tag;
    r.numberAdcFailure = 0x800;
    r.numberDacFailure = 0x800;
    r.gainReadFailure = 0x800;
    r.clockReadFailure = 0x800;
    // With -1 no mode is accepted; a row that takes modes sets its highest one, as FamD does with
    // 3.
    r.maxMode = -1;
    r.gains = kNoGains;
    r.gainFrom = GainFrom::List;
    r.pickScale = 1.0;
    r.stepFlag = 0x4000;
    r.preAmp = PreAmp::Unity;
    r.attenLow = 16;
    r.attenHigh = 65520;
    r.clockAdc = kNoClock;
    r.clockDac = kNoClock;
    return r;
}

// The two-device boards (0-3).
constexpr ChannelRow twoDevice(const char* tag, int32_t adc, GainList gains, ClockRule adcClock,
                               ClockRule dacClock) {
    ChannelRow r = base(tag);
    r.adcChannels = adc;
    r.dacChannels = 1;
    r.channelBeforeRead = true;
    r.numberAdcFailure = 0x1800;
    r.numberDacFailure = 0x1800;
    r.gains = gains;
    r.stepFlag = 0x2000;
    r.preAmp = PreAmp::List;
    r.preAmpChannels = 8;
    r.atten = Atten::Twelve;
    r.extFreq = r.extStart = ExtSwitch::Request;
    r.cycle = Cycle::Request;
    r.cycleDac = true;
    r.clockAdc = adcClock;
    r.clockDac = dacClock;
    r.extCycle = true;
    return r;
}
// The one-device older boards (4, 5, 7, 8).
constexpr ChannelRow older(const char* tag, int32_t adc, int32_t dac, GainList gains, ClockRule adcClock,
                           ClockRule dacClock) {
    ChannelRow r = base(tag);
    r.adcChannels = adc;
    r.dacChannels = dac;
    r.channelBeforeRead = true;
    r.gains = gains;
    r.stepFlag = 0x2000;
    r.preAmp = PreAmp::ReadOnly;
    r.preAmpChannels = 8;
    r.atten = Atten::Fixed;
    r.cycle = Cycle::Request;
    r.cycleDac = true;
    r.clockAdc = adcClock;
    r.clockDac = dacClock;
    r.extCycle = true;
    return r;
}
// The newer boards (6, 9, 11).
constexpr ChannelRow newer(const char* tag, int32_t adc, int32_t dac, GainList gains, int32_t preAmpChannels,
                           ClockRule adcClock, ClockRule dacClock, int32_t icpChannels) {
    ChannelRow r = base(tag);
    r.adcChannels = adc;
    r.dacChannels = dac;
    r.gains = gains;
    r.preAmpChannels = preAmpChannels;
    r.cycle = Cycle::DriverLock;
    // Derived from the channel count, so a board with no DAC channels, such as Usb11, gets false
    // without a separate argument.
    r.cycleDac = dac != 0;
    r.clockAdc = adcClock;
    r.clockDac = dacClock;
    r.icp = Icp::DriverLock;
    r.icpChannels = icpChannels;
    return r;
}
// The record families (10, 4106, 12-19).
constexpr ChannelRow family(const char* tag, int32_t adc, int32_t dac, GainList gains, GainFrom from,
                            int32_t preAmpChannels) {
    ChannelRow r = base(tag);
    r.adcChannels = adc;
    r.dacChannels = dac;
    r.lockedSwitch = true;
    r.gains = gains;
    r.gainFrom = from;
    r.preAmpChannels = preAmpChannels;
    r.cycle = Cycle::Record;
    r.cycleDac = dac != 0;
    r.clockAdc = kBase;
    // A family with no DAC channels keeps the no-clock rule, so FamH and Osc get a base clock on
    // the ADC side only.
    r.clockDac = dac != 0 ? kBase : kNoClock;
    return r;
}

// The lambda runs once, during compilation, so the finished table is constant data and lookups
// need no initialization order or lock.
constexpr std::array kRows = [] {
    // The size must equal the number of add() calls, where the loop over FamD and FamF counts
    // twice. Change it together with the rows.
    std::array<ChannelRow, 21> rows{};
    std::size_t n = 0;
    // Copies the row, so r can be reused for the next one. One row too many would index past the
    // array, which a constant expression does not allow, so that stops the build as well.
    auto add = [&](ChannelRow r) { rows[n++] = r; };

    // Each assignment to r below replaces the whole row, so changes made for one board do not
    // carry over to the next. Adjustments must stand between the helper call and add(r).
    ChannelRow r = twoDevice("Usb0", 8, kGains0, rule(8e6, true), rule(8e6, true));
    r.gainReadFailure = 0x1800;
    r.clockReadFailure = 0x1800;
    add(r);
    r = twoDevice("Usb1", 8, kGains1, rule(8e6, true), rule(8e6, true));
    r.icp = Icp::Requests;
    r.icpChannels = 8;
    add(r);
    add(twoDevice("Usb2", 2, kGains2, rule(2e6), rule(8e6)));
    add(twoDevice("Usb3", 2, kGains2, rule(2e6), rule(8e6)));

    r = older("Usb4", 8, 1, kGains4, fixedClock(0), fixedClock(0));
    r.numberDacFailure = 0x1800;
    add(r);
    add(older("Usb5", 1, 1, kGains5, kBackEndClock, kBackEndClock));
    r = older("Usb7", 3, 2, kGains7, fixedClock(15'625), fixedClock(500'000));
    r.numberDacFailure = 0x1800;
    add(r);
    r = older("Usb8", 32, 1, kGains8, fixedClock(8e6), fixedClock(8e6));
    r.numberDacFailure = 0x1800;
    add(r);

    r = newer("Usb6", 8, 1, kGains6, 8, rule(8e6), rule(8e6), 8);
    r.atten = Atten::Twelve;
    r.icpBackEndRead = true;
    add(r);
    r = newer("Usb9", 2, 2, kGainsDecades, 2, rule(8e6), rule(8e6), 2);
    r.atten = Atten::Fraction;
    r.attenLow = 1;
    r.attenHigh = 65535;
    add(r);
    add(newer("Usb11", 3, 0, kGainsUnity, 3, rule(50e6), kNoClock, 3));

    r = family("FamG", 16, 2, kGainsUnity, GainFrom::Unity, 16);
    r.atten = Atten::Fixed;
    // Replaces the base clock that family() put in both columns.
    r.clockAdc = r.clockDac = {Clock::ReadThenFixed, 96e6, false, false};
    r.diff = true;
    add(r);
    r = family("FamH", 1, 0, kGainsDecades, GainFrom::BackEnd, 1);
    r.shorten = Shorten::RevisionAbove1;
    r.pickScale = 1.25;
    r.setFlag = 0x4000;
    r.resolChannelsAdc = 1;
    r.modeLowByte = true;
    r.clockAdc = rule(80e6);
    r.icp = Icp::Record;
    r.icpChannels = 1;
    add(r);
    r = family("Osc", 2, 0, kGainsDecades, GainFrom::List, 2);
    // Changes this row's own copy of the base rule; kBase and the other families keep recalc as it
    // was.
    r.clockAdc.recalc = true;
    r.icp = Icp::Record;
    r.icpChannels = 2;
    add(r);
    r = family("FamA", 16, 2, kGainsDecades, GainFrom::AmplifyWide, 8);
    r.shorten = Shorten::BitsAbove16;
    r.rereadAfterWrite = true;
    r.resolChannelsAdc = 16;
    r.resolChannelsDac = 2;
    r.modeLowByte = true;
    r.atten = Atten::FamilyA;
    r.extFreq = r.extStart = ExtSwitch::Off;
    r.clockAdc.recalc = r.clockDac.recalc = true;
    r.icp = Icp::Record;
    r.icpChannels = 16;
    r.charge = true;
    r.virtualChannels = true;
    r.zeroModify = true;
    add(r);
    r = family("FamE", 2, 1, kGains15, GainFrom::Amplify, 2);
    r.pickScale = 1.25;
    r.setFlag = 0x4000;
    r.rereadAfterWrite = true;
    r.resolChannelsAdc = 2;
    r.resolChannelsDac = 1;
    r.modeLowByte = true;
    r.atten = Atten::Steps;
    r.extFreq = r.extStart = ExtSwitch::Off;
    r.icp = Icp::BackEnd;
    r.icpChannels = 2;
    r.zeroModify = true;
    add(r);
    r = family("FamC", 16, 2, kGainsUnity, GainFrom::Unity, 16);
    r.resolChannelsAdc = 16;
    r.resolChannelsDac = 2;
    r.modeLowByte = true;
    r.maxMode = 1;
    r.atten = Atten::Fraction;
    r.attenLow = 256; // what the back-end stores at least and at most
    r.attenHigh = 65280;
    r.extFreq = r.extStart = ExtSwitch::Record;
    r.icp = Icp::BackEnd;
    r.icpChannels = 16;
    r.diff = true;
    add(r);
    // Families D and F differ only in the modes AdcModa takes: 0 to 3 on D, none on F.
    for (const auto& [tag, maxMode] : {std::pair{"FamD", 3}, std::pair{"FamF", -1}}) {
        // The row is built afresh on each pass, so the second tag takes nothing from the first but
        // the shared settings written here.
        r = family(tag, 4, 4, kGainsUnity, GainFrom::Unity, 4);
        r.resolChannelsAdc = r.resolChannelsDac = 4;
        r.modeLowByte = true;
        r.maxMode = maxMode;
        r.atten = Atten::Fraction;
        r.extFreq = r.extStart = ExtSwitch::Record;
        r.sharedClock = true;
        add(r);
    }
    r = family("FamB", 32, 1, kGainsUnity, GainFrom::Unity, 32);
    r.preAmp = PreAmp::Refused;
    r.resolChannelsAdc = 32;
    r.resolChannelsDac = 1;
    r.modeLowByte = true;
    r.maxMode = 1;
    r.atten = Atten::Fraction;
    r.extFreq = r.extStart = ExtSwitch::Record;
    r.icp = Icp::Record;
    r.icpChannels = 32;
    add(r);

    r = base("Kds");
    r.adcChannels = r.dacChannels = -1; // any channel, bit n modulo 32
    r.preAmp = PreAmp::None;
    r.atten = Atten::Guest;
    r.icp = Icp::Guest;
    add(r);
    if (n != rows.size()) throw "every channel row is filled"; // not a constant: the build stops
    return rows;
}();

} // namespace

// Goes from type code to traits and from there to the row with the same tag, compared by text and
// not by pointer. The result is null both for a type without traits and for a tag without a row,
// so callers must check it. The row has static storage and is never freed.
const ChannelRow* channelRowOf(int32_t type) {
    const TypeTraits* t = traitsOf(type);
    if (!t) return nullptr;
    for (const ChannelRow& r : kRows)
        if (std::string_view(r.tag) == t->tag) return &r;
    return nullptr;
}

// Both list accessors return references to constants with static storage, so a caller may keep
// them.
const GainList& preAmpList() {
    return kPreAmp;
}
const GainList& unityList() {
    return kGainsUnity;
}

// Finds the first position whose code is at or beyond the given one in the list's direction, so a
// code between two entries takes the later one: 10 in kCodes6 gives position 5 (code 17), and 3000
// in the falling kCodes8 gives position 1 (code 2048). A code beyond the last entry gives the
// list's size, which is not a valid index; factorAt accepts it, direct indexing must not.
int32_t positionOf(const GainList& list, uint32_t code) {
    for (int32_t i = 0; i < list.size; ++i)
        if (list.falling ? list.codes[i] <= code : list.codes[i] >= code) return i;
    return list.size;
}

double factorAt(const GainList& list, int32_t position) {
    // This must come before the clamping, which would turn any position into -1 for an empty list.
    if (list.size == 0) return 1.0;
    if (position < 0) position = 0;
    // Brings positionOf's past-the-end result back to the last entry: code 600 in kCodes2 gives
    // position 9, clamped to 8, factor 256.
    if (position >= list.size) position = list.size - 1;
    return list.factors[position];
}

// Turns a wanted fraction of full scale into a code from 4 to 4095, rounding down: 0.5 gives 2048,
// and the lower limit 0.001 gives 4.096, cut to 4. The limits are applied before the cast, because
// converting a NaN or an out-of-range double to an integer is undefined.
int32_t twelveBitCode(double wanted) {
    if (!(wanted >= 0.001)) wanted = 0.001; // NaN too
    if (wanted > 1.0) wanted = 1.0;
    int32_t steps = int32_t(wanted * 4096.0);
    // Full scale comes out as 4096, one more than twelve bits hold, so it becomes 4095.
    return steps >= 4096 ? 4095 : steps;
}

// Returns a step index from 0 to 2, not a factor. The steps are tried in order and the first whose
// three-quarter mark is reached wins, with the mark itself included. A value below both marks gets
// 2, and so does NaN, since its comparisons are false.
int32_t attenStep(double wanted) {
    for (int32_t i = 0; i < 2; ++i)
        if (wanted >= 0.75 * kAttenSteps[i]) return i;
    return 2;
}

} // namespace varnik::quorin::chans
