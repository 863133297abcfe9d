// A family's traits as one row: the defaults MakeDefaultInfo gives to a
// record of any family, and how families B to E differ in their other
// operations (family A's are code of its own). A value that depends on the
// device is a pair: the first where the row's condition holds, else the
// second. Private to the description library.
#pragma once

#include <span>

#include "common.h"

namespace varnik::knet::detail {

enum class Condition {
    None,         // always the first
    ManyChannels, // more than four ADC channels
    ModeSet,      // a non-zero ModaADC
    FourPairs,    // four channels in use: the four-pair mode
    Model,        // the model number is the row's pickModel
};
enum class ModeTake { Word, LowByte, Keep };
enum class DacZeroTest { None, Description, Record };

struct PairU {
    uint32_t when;
    uint32_t otherwise;
};
struct PairD {
    double when;
    double otherwise;
};

// Default names by what the record says when the name is chosen: a ModaADC
// of 0 first, then the ICP option, else the plain one.
struct Names {
    const char* modeZero;
    const char* icp;
    const char* plain;
};
constexpr Names same(const char* name) {
    return {name, name, name};
}
struct PairNames {
    Names when;
    Names otherwise;
};

// The code and factor of each attenuator entry a default sets.
struct AttenDefault {
    uint16_t code;
    double factor;
};

// One model's DSP buffer size and ceiling; a ceiling of 0 leaves the
// record's as it is.
struct ModelBuffer {
    uint32_t model;
    uint32_t size;
    uint32_t max;
};

// Reads what the identification text tells about the firmware.
using FirmwareReader = void (*)(DescriptionState& state, _ADC_INFO_EXT& record, const uint8_t* description);

// The ADC sample path: the row's own, or (where the row says so) the one
// the block's ADC type selects.
struct SampleFormat {
    uint16_t bitsADC, wordsADC;
    uint32_t calibration;
    uint32_t featureBits;
    uint16_t digPort; // QuantityChannelDigPort
    PairD maxFreqDAC;
    uint32_t bufferDSP; // the DSP buffer's size and ceiling both; 0 = as the row says
    FirmwareReader readFirmware;
};

inline constexpr uint16_t kIcpOption = 0x02; // OptionFlags
inline constexpr double kFineAtten = 0.9999847412109375;
inline constexpr uint32_t kDacStep32 = 958220626; // record +1656 of a 32-bit DAC

// How the other operations of families B to E differ.
struct RowOperations {
    // ApplyDeviceConfig
    bool applySampleFormat;
    bool channelDiff;
    uint32_t applyGainEntries;
    bool applyGainFactors;
    DacZeroTest dacZero;
    uint32_t inputCountBits, outputCountBits;
    uint32_t attenTake;
    bool attenFactorOne;
    uint32_t attenExClear;
    uint32_t statusBytes;
    bool extendedStatus; // +1518, +1520, +1522 and +914
    ModeTake modeTake;
    bool packetLimits;
    uint16_t sizeADCMin, sizeADCMax, sizeDACMin, sizeDACMax;
    // BuildConfigCommand
    uint32_t sendGainEntries;
    uint32_t sendAtten;
    bool sendDigitalInput;
    // AcceptNewInfo
    bool masksOnlyBelow32;
    bool testCharge;
    bool testDiff;
    bool countInputsOver32;
    bool outDacBit0;
    bool modeLowAlways;
    uint16_t packetsDACMax;
    bool dacSizeByBit0;
    bool bufferFromRateDAC;
    uint32_t acceptGains, acceptPreamps, acceptAtten, acceptAttenExClear;
};

struct FamilyRow {
    char letter;
    uint32_t firstModel, lastModel;
    const char* driverText;
    uint32_t serialModulo; // a serial above 16 bits is kept as its remainder; 0 = its low 16 bits
    uint16_t adcLimit;     // QuantityChannelADC: the device's count if 1..limit, else adcFallback
    uint16_t adcFallback;
    uint16_t dacLimit;
    bool setsFirstInput;
    bool firstInputFromBlock; // the block's first input when it is below the reported inputs, else 0
    uint16_t inUseLimit;      // channels in use from the first input on; 0 = no limit
    Condition nameBy;
    PairNames defaultName;
    const char* widePortCode; // at positions 4 to 6 of the model name: widePort digital lines
    uint16_t widePort;
    uint32_t amplifyEntries;                    // defaults: code 0, factor 1.0
    uint32_t preampEntries;                     // defaults: PRUS 0, PreAmplify 1.0
    std::span<const char* const> highGainNames; // models whose channels in use default to:
    uint16_t highGainCode;
    double highGainFactor;
    bool clearStartTime;
    uint32_t attenEntries;
    uint16_t attenOption; // OptionFlags bit of an attenuator; 0 = the defaults by revision alone
    AttenDefault attenFine, attenCoarse, attenWithout; // revision above 2, else; no attenuator
    Condition pick;
    uint32_t pickModel;
    bool modeFromDescription;
    PairU mode, rate, rateDac;
    PairD freqADC, maxFreqADC, freqDAC, extFreqDAC, extOporFreqDAC, baseFreqADC;
    uint32_t ring;
    SampleFormat format;
    bool format32ByBlock; // a block with a 32-bit ADC type selects format32
    SampleFormat format32;
    uint16_t bitsDAC, wordsDAC;
    bool dacByBlock; // a block with a 32-bit DAC type gives 32 bits in two words
    double resolutionADC, resolutionDAC;
    uint32_t adcResolutionTable, dacResolutionTable; // entries kept zero past the channels; 0 = none
    bool pairsOnOdd; // in the four-pair mode the block's odd entries are the pairs'
    PairU sizePacketADC, sizePacketDAC, packetsADC, packetsDAC, interruptADC, interruptDAC, bufferDSP;
    uint16_t maxPacketsADC, maxPacketsDAC;
    uint32_t maxBufferDSP, maxBufferDSPRevision2; // 0: no revision-2 value
    std::span<const ModelBuffer> modelBuffers;    // in place of bufferDSP and maxBufferDSP
    uint32_t maxInterruptDAC;
    // What the other operations of families B to E do (family A has code of its own).
    RowOperations ops;
};

// QuantityChannelADC from the first usable input on (where the row has one).
inline uint32_t channelsInUse(const FamilyRow& f, const _ADC_INFO_EXT& r) {
    const uint32_t first = f.setsFirstInput ? firstUsableInput(r) : 0;
    return r.QuantityChannelADC > first ? r.QuantityChannelADC - first : 0;
}

inline bool holds(const FamilyRow& f, Condition c, const _ADC_INFO_EXT& r) {
    switch (c) {
    case Condition::ManyChannels:
        return r.QuantityChannelADC > 4;
    case Condition::ModeSet:
        return r.ModaADC != 0;
    case Condition::FourPairs:
        return channelsInUse(f, r) == 4;
    case Condition::Model:
        return r.ModelNumber == f.pickModel;
    case Condition::None:
        break;
    }
    return true;
}
inline uint32_t pickU(const FamilyRow& f, const _ADC_INFO_EXT& r, PairU p) {
    return holds(f, f.pick, r) ? p.when : p.otherwise;
}
inline double pickD(const FamilyRow& f, const _ADC_INFO_EXT& r, PairD p) {
    return holds(f, f.pick, r) ? p.when : p.otherwise;
}

// MakeDefaultInfo over a family's row.
int32_t makeDefaultInfoByRow(const FamilyRow& f, DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d);

} // namespace varnik::knet::detail
