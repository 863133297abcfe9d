// The per-type rows of the channel, format, clock, attenuation, gain and
// input-conditioning exports: which channel numbers a type accepts, how a
// getter reports a failed read, the gain and preamplifier lists with the
// rules that choose and report a position, the attenuation coding, the
// external clock, start and cycle paths and the clocks of each side. The
// exports in exports_channels.cpp read these rows; a type differs from
// another only by its row.
#pragma once

#include <cstdint>

namespace varnik::quorin::chans {

// A list of codes and their factors, position i of one belonging to position i of the other.
struct GainList {
    const uint16_t* codes;
    const double* factors;
    int32_t size;
    bool falling; // codes fall along the list: a code's position is the first at or below it
};

// How a gain is reported after a read.
enum class GainFrom : uint8_t {
    List,        // the factor at the code's position
    Amplify,     // Amplify[channel] of the record (15)
    AmplifyWide, // Amplify[channel] when BitsADC is above 16, else the list (14)
    BackEnd,     // the back-end's own reader (12)
    Unity,       // 1.0 after the read and the checks (10, 4106, 11, 16-19)
};
// What shortens a gain list to its first three entries.
enum class Shorten : uint8_t { None, RevisionAbove1, BitsAbove16 };

// The preamplifier of a type.
enum class PreAmp : uint8_t {
    None,     // 0xFF00 (20)
    List,     // the shared list of the two-device boards (0-3)
    ReadOnly, // 1.0 after a read; code 0 read gives 0x300 (4, 5, 7, 8)
    Unity,    // 1.0 after the index and channel checks
    Refused,  // 0x200 after the index check (19)
};

// The attenuation of the DAC outputs.
enum class Atten : uint8_t {
    None,     // 0xFF00 (11, 12, 13)
    Twelve,   // twelve-bit code through the back-end (0-3, 6)
    Fixed,    // no attenuator: 1.0 after the checks (4, 5, 7, 8, 10, 4106)
    Fraction, // sixteen-bit fraction written by the back-end after a read (9, 16-19)
    FamilyA,  // the back-end's two-value setter (14)
    Steps,    // sixteen-bit fraction above revision 2, else three steps (15)
    Guest,    // the device-server guest (20)
};

// The external clock and start setters.
enum class ExtSwitch : uint8_t {
    None,    // 0xFF00
    Request, // one driver request with the half's record (0-3)
    Off,     // the device has none: 0 is stored, another value refused (14, 15)
    Record,  // read, store, write under the command lock (16-19)
};

// The cycle-sampling setters.
enum class Cycle : uint8_t {
    None,
    Request,    // driver request 0x222038 (0-5, 7, 8)
    DriverLock, // the driver's lock, request read, the board's write (6, 9, 11)
    Record,     // command lock, read, the family's write (10, 4106, 12-19)
};

// The clock of one side.
enum class Clock : uint8_t {
    None,    // 0xFF00
    Fixed,   // `hz` without a read (4, 7, 8)
    Rule,    // ExtOporFreq when EnaExtFreq is set, else `hz`; a read first
    BackEnd, // the board's own reader (5)
    Base,    // the record's BaseFreqADC / ExtFreqDAC, after the back-end's recalculation where it has one
    ReadThenFixed, // `hz` after a family read (10, 4106)
};
struct ClockRule {
    Clock kind;
    double hz;
    bool zeroKeeps; // an ExtOporFreq of 0 is still reported (0, 1, 5); else the fixed clock
    bool recalc;    // the back-end recalculates the record's clocks first (13, 14)
};

// The ICP supply of a type.
enum class Icp : uint8_t {
    None,
    Requests,   // per-channel driver requests (1)
    DriverLock, // the driver's lock around a request read and the board's write (6, 9, 11)
    Record,     // command lock, read, the family's write (12, 13, 14, 19)
    BackEnd,    // the back-end's own switch (15, 16)
    Guest,      // the device-server guest (20)
};

struct ChannelRow {
    const char* tag;          // the type row's tag whose channels these are
    int32_t adcChannels;      // single-channel operations accept 0..adcChannels-1
    int32_t dacChannels;      // 0: no DAC, the DAC exports answer 0xFF00
    bool channelBeforeRead;   // the single-channel switch checks the channel before the read
    bool lockedSwitch;        // the single-channel switch holds the command lock across its steps
    int32_t numberAdcFailure; // what a failed request read gives in the ADC in-use count
    int32_t numberDacFailure; // the same for the DAC in-use count (0x1800 on 0-3, 4, 7, 8)
    int32_t gainReadFailure;  // the same in the gain reader (0x1800 on 0)
    int32_t clockReadFailure; // the same in the clock readers (0x1800 on 0)
    int32_t resolChannelsAdc; // per-channel resolution: the channel range, 0 for the device-wide value
    int32_t resolChannelsDac;
    bool modeLowByte; // the mode getter gives the low 8 bits
    int32_t maxMode;  // AdcModa accepts 0..maxMode; -1 refuses the type
    GainList gains;   // empty for a type without gain exports
    Shorten shorten;
    GainFrom gainFrom;
    double pickScale;      // the setter compares factor x pickScale with the wanted factor
    int32_t stepFlag;      // added to a failed write of the stepper
    int32_t setFlag;       // added to a failed write of the setter (12, 15: 0x4000)
    bool rereadAfterWrite; // 14, 15: the record is read again after a gain write
    PreAmp preAmp;
    int32_t preAmpChannels; // the preamplifier's channel range
    Atten atten;
    int32_t attenLow, attenHigh; // the clamp of a written sixteen-bit fraction
    ExtSwitch extFreq, extStart;
    bool sharedClock; // the two clock setters write both sides (17, 18)
    Cycle cycle;
    bool cycleDac; // the DAC side has a cycle setter
    ClockRule clockAdc, clockDac;
    bool extCycle; // request 0x22207C (0-5, 7, 8)
    Icp icp;
    int32_t icpChannels;
    bool icpBackEndRead;  // the ICP option and state come through the board's own read (6)
    bool charge;          // charge-amplifier inputs and virtual channels (14)
    bool virtualChannels; // QuantityChannelVirtual is the device's (14)
    bool zeroModify;      // the record writes of these exports carry ModifyCode 0 (14, 15)
    bool diff;            // differential pairs (10, 4106, 16)
};

// The row of a type code, null for a type without one.
const ChannelRow* channelRowOf(int32_t type);

// The row's place in the table, 0..31.

// The preamplifier list of the two-device boards, and the single factor 1.0 of the others.
const GainList& preAmpList();
const GainList& unityList();

// The position of a code in a list: the first entry at or above it (at or
// below on a falling list), or size when none is.
int32_t positionOf(const GainList& list, uint32_t code);
// The factor a position reports: past the list, the last entry.
double factorAt(const GainList& list, int32_t position);

// The twelve-bit attenuation coding: code / 4096 held as (code ^ 0x800) << 4.
inline uint16_t twelveBitWord(int32_t code) {
    return uint16_t(((uint32_t(code) ^ 0x800u) << 4) & 0xFFFFu);
}
inline double twelveBitFactor(uint16_t word) {
    return double(((uint32_t(word) >> 4) ^ 0x800u) & 0xFFFu) / 4096.0;
}
// The code of a wanted factor: clamped to 0.001..1.0, times 4096, truncated, 4095 at most.
int32_t twelveBitCode(double wanted);
// Type 15 at revision 2 or less: the first step whose factor x 0.75 the wanted factor reaches.
int32_t attenStep(double wanted);
inline constexpr double kAttenSteps[3] = {1.0, 0.1, 0.01};

} // namespace varnik::quorin::chans
