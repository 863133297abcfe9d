// Family A's description. Its devices have 1 to 16 ADC inputs of which at
// most eight from the first usable input on are in use; a device whose four
// usable inputs are pairs (the four-pair mode) reports its masks and gain
// codes over eight inputs, the pairs on the odd ones. 32-bit devices carry a
// calibration block of 272 bytes.
#include <regex>

#include "family_row.h"

namespace varnik::knet::detail {

namespace {

// 128 bytes of resolutions and factors, 128 of offsets, 8 of DAC resolutions and 8 of DAC offsets.
constexpr uint32_t kCalibrationBytes = 272;
constexpr uint16_t kAttenuatorOption = 0x04; // OptionFlags

uint16_t firstInput(const _ADC_INFO_EXT& r) {
    return firstUsableInput(r);
}
// QuantityChannelADC minus the first usable input, never below 0.
uint32_t inUse(const _ADC_INFO_EXT& r) {
    return r.QuantityChannelADC > firstInput(r) ? uint32_t(r.QuantityChannelADC - firstInput(r)) : 0;
}
// Worked out afresh from the counts, so it follows a change of QuantityChannelADC or of the first
// input: six channels with the first usable input at 2 are four pairs.
bool fourPairs(const _ADC_INFO_EXT& r) {
    return inUse(r) == 4;
}
bool is32(const uint8_t* d, uint32_t offset) {
    return d[offset] == 1;
}

// The identification text of a 32-bit device of the kinds Q: line letter and build.
void readFirmwareLine(DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d) {
    // Matches a text such as "Kyt NQJ v7.a18.", giving a as the line and 18 as the build. The
    // build digits may be absent, but a dot must follow. Being static, the expression is compiled
    // once.
    static const std::regex kLine(R"(^Kyt NQ[FJY]\s+v7\.([^ ])(\d*?)\.)");
    const std::string text = versionText(d);
    std::smatch m;
    if (!std::regex_search(text, m, kLine)) return;
    const char c = m[1].str()[0];
    // The line is read as a hex digit, so a gives 10 and F gives 15; any other character leaves 0.
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
        digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
        digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        digit = uint32_t(c - 'A' + 10);
    // Saturates at 0xFFFFFFFF, so a long run of digits cannot wrap the 64-bit number. No digits
    // give 0, and then neither rule below applies.
    uint64_t number = 0;
    for (char ch : m[2].str())
        number = std::min<uint64_t>(number * 10 + uint64_t(ch - '0'), 0xFFFFFFFFu);
    // With this bit set, buildConfigCommand skips the gain codes and PRUS, which then go out as 0.
    if (digit < 10 && number > 0) state.featureBits |= feature::kGainsAsZero;
    // A lettered line from build 18 on has its ADC ceiling replaced, whether the row gave 500,000
    // or 50,000; build 17 keeps the row's value.
    if (digit >= 10 && number > 17) r.MaxFreqADC = 100'000;
    state.featureBits |= feature::kFirmwareKnown;
}

// Models whose channels in use default to gain code 2, factor 100.
constexpr const char* kHighGainModels[] = {"KytMA3Y", "KytMA3J", "Kyt NXY"};

// Models 1 and 2 have DSP buffers of their own; model 0 keeps the record's
// ceiling. A 32-bit device's format sets both to 2,000,000.
constexpr ModelBuffer kModelBuffers[] = {
    {0, 100'000, 0}, {1, 0x4000, 0x4000}, {2, 0x40000, 0x40000}, {3, 100'000, 0x80000}, {4, 100'000, 0x80000},
};

// Family A's defaults: model 2 is the fast one (mode 0, the higher rates);
// the block's ADC type selects the 16- or the 32-bit sample path, and the
// block's DAC type the DAC's. Four channels in use are the four pairs, and
// name the device apart.
const FamilyRow kRowA = {
    .letter = 'A',
    .firstModel = 0,
    .lastModel = 4,
    .driverText = "Driver LAN for KytMA3X version 5.1.0 Aug 29 2024",
    .serialModulo = 10'000,
    .adcLimit = 16,
    .adcFallback = 8,
    .dacLimit = 2,
    .setsFirstInput = true,
    .firstInputFromBlock = true,
    .inUseLimit = 8,
    .nameBy = Condition::FourPairs,
    .defaultName = {{"KytMA6W", "KytMA3W", "KytMA3J"}, {"KytMA6X", "KytMA3X", "KytMA3Y"}},
    .widePortCode = nullptr,
    .widePort = 0,
    .amplifyEntries = 16,
    .preampEntries = 8,
    .highGainNames = kHighGainModels,
    .highGainCode = 2,
    .highGainFactor = 100.0,
    .clearStartTime = false,
    .attenEntries = 2,
    .attenOption = kAttenuatorOption,
    .attenFine = {0xFFFF, kFineAtten},
    .attenCoarse = {0xFF00, 0.99609375},
    .attenWithout = {0xFFFF, 1.0},
    .pick = Condition::Model,
    .pickModel = 2,
    .modeFromDescription = false,
    .mode = {0, 2},
    .rate = {320, 160},
    .rateDac = {320, 1'600},
    .freqADC = {250'000, 25'000},
    .maxFreqADC = {500'000, 50'000},
    .freqDAC = {250'000, 50'000},
    .extFreqDAC = {250'000, 50'000},
    .extOporFreqDAC = {250'000, 50'000},
    .baseFreqADC = {500'000, 500'000},
    .ring = 5'160'960,
    .format = {.bitsADC = 16,
               .wordsADC = 1,
               .calibration = 0,
               .featureBits = feature::kAdc16 | feature::kFamilyA,
               .digPort = 8,
               .maxFreqDAC = {500'000, 200'000},
               .bufferDSP = 0,
               .readFirmware = nullptr},
    .format32ByBlock = true,
    .format32 = {.bitsADC = 32,
                 .wordsADC = 2,
                 .calibration = kCalibrationBytes,
                 .featureBits = feature::kAdc32 | feature::kFamilyA,
                 .digPort = 0,
                 .maxFreqDAC = {500'000, 100'000},
                 .bufferDSP = 2'000'000,
                 .readFirmware = readFirmwareLine},
    .bitsDAC = 16,
    .wordsDAC = 1,
    .dacByBlock = true,
    .resolutionADC = 0.00029583740234375,
    .resolutionDAC = 0.000308990478515625,
    .adcResolutionTable = 32,
    .dacResolutionTable = 4,
    .pairsOnOdd = true,
    .sizePacketADC = {504, 504},
    .sizePacketDAC = {512, 512},
    .packetsADC = {16, 16},
    .packetsDAC = {8, 8},
    .interruptADC = {8'064, 8'064},
    .interruptDAC = {4'096, 4'096},
    .bufferDSP = {100'000, 100'000},
    .maxPacketsADC = 64,
    .maxPacketsDAC = 64,
    .maxBufferDSP = 0x80000,
    .maxBufferDSPRevision2 = 0,
    .modelBuffers = kModelBuffers,
    .maxInterruptDAC = 0x8000,
    .ops = {},
};

int32_t makeDefaultInfo(DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d) {
    return makeDefaultInfoByRow(kRowA, state, r, d);
}

// Lays what the device reports over a record that makeDefaultInfo has filled. The channel counts
// and BitsADC are taken from the record, not from the block, and decide which layout is read, so
// the defaults must come first. The callbacks in reports are optional and run before this returns,
// while the fields set after them still have their earlier values.
void applyDeviceConfig(DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d,
                       const DeviceReports* reports) {
    const bool dac32 = is32(d, block::kTypeDataDAC);
    r.BitsDAC = dac32 ? 32 : 16;
    r.WordsDAC = dac32 ? 2 : 1;
    state.calibrationLength = dac32 ? kCalibrationBytes : 0;

    const bool pairs = fourPairs(r);
    const uint32_t deviceChannel = get<uint32_t>(d, block::kChannel);
    if (pairs) {
        // A mask of 0 keeps the record's channels. Otherwise the odd bits move down: 0xAA becomes
        // 0x0F and 0x08 becomes 0x02.
        if (deviceChannel != 0) r.Channel = packOdd(deviceChannel);
        r.HCPChannel = packOdd(get<uint32_t>(d, block::kHCPChannel));
        r.ChannelExtra = packOdd(get<uint32_t>(d, block::kChannelExtra));
        r.ChargeChannel = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            // Takes the odd one of each two codes: i = 0 reads byte 2 (code 1) and i = 3 reads
            // byte 14 (code 7). Entries 8 to 31 stay as they were.
            r.KodAmplify[i] = get<uint16_t>(d, blockA::kKodAmplify + 2 + 4 * i);
            r.PRUS[i] = 0;
        }
    } else {
        if (deviceChannel != 0) r.Channel = deviceChannel;
        r.HCPChannel = get<uint32_t>(d, block::kHCPChannel);
        r.ChargeChannel = get<uint32_t>(d, blockA::kChargeChannel);
        r.ChannelExtra = get<uint32_t>(d, block::kChannelExtra);
        for (uint32_t i = 0; i < 32; ++i) {
            r.KodAmplify[i] = get<uint16_t>(d, blockA::kKodAmplify + 2 * i);
            r.PRUS[i] = 0;
        }
    }
    const uint32_t deviceDac = get<uint32_t>(d, block::kChannelDAC);
    if (deviceDac != 0) r.ChannelDAC = deviceDac;
    // Counted from the masks now in the record, since either may have been kept when the device
    // gave 0; 0x0F gives 4 inputs.
    r.NumberInput = static_cast<uint16_t>(countBits(r.Channel, 16));
    r.NumberOutDAC = static_cast<uint16_t>(countBits(r.ChannelDAC, 2));

    for (uint32_t i = 0; i < 4; ++i)
        r.Atten[i] = get<uint16_t>(d, block::kAtten + 2 * i);
    // BitsADC comes from the defaults. The flag bytes read here later serve acceptNewInfo as
    // limits for DacOutputValues; with 16-bit samples both are cleared.
    if (r.BitsADC > 16) {
        for (uint32_t i = 0; i < 4; ++i) {
            r.AttenEx[i] = 0;
            r.DacOutputFlags[i] = d[blockA::kDacOutputFlags + i];
            r.DacOutputValues[i] = d[blockA::kDacOutputValues + i];
        }
        r.AttenEx[0] = get<uint16_t>(d, blockA::kAttenEx);
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            r.AttenEx[i] = 0;
            r.DacOutputFlags[i] = 0;
            r.DacOutputValues[i] = 0;
        }
    }

    const uint16_t options = get<uint16_t>(d, blockA::kOptionBits);
    r.EnaExtStart = (options & optionBit::kExtStart) ? 1 : 0;
    r.EnaExtStartDAC = (options & optionBit::kExtStartDAC) ? 1 : 0;
    r.EnaExtFreq = (options & optionBit::kExtFreq) ? 1 : 0;
    r.EnaExtFreqDAC = (options & optionBit::kExtFreqDAC) ? 1 : 0;

    setAt<uint64_t>(r, 1488, get<uint32_t>(d, blockA::kStartTime));
    // Widened before the multiplication, as an int32_t times 100 could overflow 32 bits.
    setAt<int64_t>(r, 1496, int64_t(get<int32_t>(d, blockA::kTime1496)) * 100);
    setAt<uint64_t>(r, 1504, get<uint64_t>(d, blockA::kTime1504));
    setAt<uint8_t>(r, 1512, d[blockA::kStatusBytes]);
    setAt<uint8_t>(r, 1513, d[blockA::kStatusBytes + 1]);
    setAt<uint8_t>(r, 1514, d[blockA::kStatusBytes2]);
    setAt<uint8_t>(r, 1515, d[blockA::kStatusBytes2 + 1]);
    setAt<uint8_t>(r, 1608, d[blockA::kStatusBytes2 + 2]);
    setAt<uint32_t>(r, 1524, get<uint32_t>(d, blockA::kWord1524));
    setAt<uint32_t>(r, 1528, get<uint32_t>(d, blockA::kWord1524 + 4));
    r.GeneratorCaps = get<uint16_t>(d, blockA::kGenerator);
    r.GeneratorState = get<uint16_t>(d, blockA::kGenerator + 2);
    r.SineFrequency = get<int32_t>(d, blockA::kGenerator + 4);
    r.SineAmplitude = get<int32_t>(d, blockA::kGenerator + 8);
    r.SineOffset = get<int32_t>(d, blockA::kGenerator + 12);
    r.DacMuxCaps = 0;
    r.DacMuxWait = 0;
    setAt<uint32_t>(r, 1556, 0);
    setAt<uint32_t>(r, 1568, 0);
    r.DacMuxWaitRequest = 0;
    setAt<uint32_t>(r, 1612, get<uint32_t>(d, blockA::kWord1612));

    // Bits 0 and 1 each raise their own counter, which wraps after 65,535, while the callback gets
    // the whole word. A word of 3 raises both.
    const uint32_t errors = get<uint32_t>(d, blockA::kDeviceErrors);
    if (errors != 0) {
        if (errors & 1) r.DeviceEventCounters[0] = static_cast<uint16_t>(r.DeviceEventCounters[0] + 1);
        if (errors & 2) r.DeviceEventCounters[1] = static_cast<uint16_t>(r.DeviceEventCounters[1] + 1);
        if (reports && reports->deviceError) reports->deviceError(reports->context, errors);
    }
    const uint32_t overloadValue = get<uint32_t>(d, blockA::kOverloadValue);
    const uint32_t overloadMask = get<uint32_t>(d, blockA::kOverloadMask);
    // Both words must be nonzero for a report. In the four-pair mode the mask is renumbered to the
    // record's channels, so device bit 3 is reported as bit 1.
    if (reports && reports->overload && overloadValue != 0 && overloadMask != 0)
        reports->overload(reports->context, pairs ? packOdd(overloadMask) : overloadMask, overloadValue);

    r.ChannelStatusFilter = get<uint32_t>(d, blockA::kChannelStatusFilter);
    r.ExternalStopButton = get<uint32_t>(d, blockA::kExternalStopButton);
    const uint32_t model = get<uint32_t>(d, block::kModelNumber);
    // Model 2 stays in mode 0 whatever the block says. Only the low byte is replaced: 0x0102 with
    // a reported mode of 1 becomes 0x0101.
    const uint16_t mode = model == 2 ? 0 : uint16_t(get<uint16_t>(d, block::kModaADC) & 0xFF);
    r.ModaADC = static_cast<uint16_t>((r.ModaADC & 0xFF00) | mode);
    r.Rate = get<uint16_t>(d, block::kRate);
    r.RateDAC = get<uint16_t>(d, block::kRateDAC);
    // Models 0 to 2 keep the size the record already has.
    if (model >= 3) r.SizeBufferDSPDAC = get<uint32_t>(d, block::kSizeBufferDSPDAC);

    r.ParamDSP = 0;
    r.CommandBlock = 0;
    for (uint32_t i = 0; i < 3; ++i)
        r.TestCode[i] = get<uint16_t>(d, block::kTestCode + 2 * i);
    takeVersionText(r, d);

    r.CycleDAC = get<uint16_t>(d, blockA::kCycleDAC);
    r.ExtCycle = get<uint16_t>(d, blockA::kExtCycle);
    r.DigitalInput = get<uint32_t>(d, block::kDigitalInput);
    r.DigitalOutput = get<uint32_t>(d, block::kDigitalOutput);
    r.DigitalOutEnable = get<uint32_t>(d, block::kDigitalOutEnable);
    r.SizePacketADC = get<uint16_t>(d, block::kSizePacketADC);
}

// Turns the record back into the device's layout, undoing the packing applyDeviceConfig did. The
// block needs kConfigBlockSize bytes. The payload must be cleared first, because fields skipped
// below, such as the gains under kGainsAsZero, have to go out as 0.
void buildConfigCommand(const DescriptionState& state, const _ADC_INFO_EXT& r, uint8_t* b, uint16_t first,
                        uint16_t second) {
    std::memset(b + block::kPayload, 0, kConfigBlockSize - block::kPayload);
    put<uint16_t>(b, block::kCode, kSetConfiguration);
    put<uint16_t>(b, block::kStatus, 0);
    put<uint16_t>(b, block::kFirstArg, first);
    put<uint16_t>(b, block::kSecondArg, second);
    put<uint16_t>(b, block::kOptions, r.OptionFlags);

    const uint32_t n = r.QuantityChannelADC;
    const uint32_t used = inUse(r);
    const bool pairs = used == 4;
    if (pairs) {
        // spreadOdd reverses packOdd, so 0x0F goes out as 0xAA. The Channel and ChannelExtra masks
        // run over the full count n, the HCPChannel mask only over the channels in use.
        put<uint32_t>(b, block::kChannel, spreadOdd(r.Channel, n));
        put<uint32_t>(b, block::kHCPChannel, spreadOdd(r.HCPChannel, used));
        put<uint32_t>(b, block::kChannelExtra, spreadOdd(r.ChannelExtra, n));
        put<uint32_t>(b, blockA::kChargeChannel, 0);
    } else {
        put<uint32_t>(b, block::kChannel, cut(r.Channel, n));
        put<uint32_t>(b, block::kHCPChannel, cut(r.HCPChannel, used));
        put<uint32_t>(b, blockA::kChargeChannel, cut(r.ChargeChannel, used));
        put<uint32_t>(b, block::kChannelExtra, cut(r.ChannelExtra, n));
    }
    if (!(state.featureBits & feature::kGainsAsZero)) {
        for (uint32_t j = 0; j < used && j < 32; ++j) {
            if (pairs) {
                // Each code is written to both entries of its pair: j = 1 fills bytes 4 and 6, and
                // byte 6 is the one applyDeviceConfig reads back.
                put<uint16_t>(b, blockA::kKodAmplify + 4 * j, r.KodAmplify[j]);
                put<uint16_t>(b, blockA::kKodAmplify + 4 * j + 2, r.KodAmplify[j]);
                put<uint16_t>(b, blockA::kPRUS + 4 * j, r.PRUS[j]);
                put<uint16_t>(b, blockA::kPRUS + 4 * j + 2, r.PRUS[j]);
            } else {
                put<uint16_t>(b, blockA::kKodAmplify + 2 * j, r.KodAmplify[j]);
                put<uint16_t>(b, blockA::kPRUS + 2 * j, r.PRUS[j]);
            }
        }
    }
    put<uint32_t>(b, block::kChannelDAC, r.ChannelDAC);
    put<uint16_t>(b, block::kNumberInput, r.NumberInput);
    put<uint16_t>(b, block::kNumberOutDAC, r.NumberOutDAC);
    for (uint32_t i = 0; i < 4; ++i)
        put<uint16_t>(b, block::kAtten + 2 * i, r.Atten[i]);
    if (r.BitsADC > 16) {
        put<uint16_t>(b, blockA::kAttenEx, r.AttenEx[0]);
        // A value whose flag is 0 goes out as 0 from the clearing above.
        for (uint32_t i = 0; i < 4; ++i)
            if (r.DacOutputFlags[i] != 0) b[blockA::kDacOutputValues + i] = r.DacOutputValues[i];
    }
    uint16_t options = 0;
    if (r.EnaExtStart) options |= optionBit::kExtStart;
    if (r.EnaExtStartDAC) options |= optionBit::kExtStartDAC;
    if (r.EnaExtFreq) options |= optionBit::kExtFreq;
    if (r.EnaExtFreqDAC) options |= optionBit::kExtFreqDAC;
    // This bit says the opposite of its field, so it is set when ExtCycle is 0.
    if (r.ExtCycle == 0) options |= optionBit::kNoExtCycle;
    if (r.StartTime != 0) options |= optionBit::kStartTime;
    put<uint16_t>(b, blockA::kOptionBits, options);
    put<uint32_t>(b, blockA::kStartTime, static_cast<uint32_t>(r.StartTime));

    const uint8_t mode = static_cast<uint8_t>(r.ModaADC & 0xFF);
    put<uint16_t>(b, block::kModaADC, mode);
    // A mode other than 0 fixes the rate at 160, whatever the record holds; in mode 0 r.Rate goes
    // out, cut to 16 bits.
    put<uint16_t>(b, block::kRate, mode != 0 ? uint16_t(160) : static_cast<uint16_t>(r.Rate));
    put<uint16_t>(b, block::kRateDAC, static_cast<uint16_t>(r.RateDAC));
    put<uint16_t>(b, block::kSizePacketADC, r.SizePacketADC);
    put<uint16_t>(b, block::kSizePacketDAC, r.SizePacketDAC);
    put<uint32_t>(b, block::kSizeBufferDSPDAC, r.SizeBufferDSPDAC);
    put<uint32_t>(b, blockA::kReserved212, 0);
    put<uint32_t>(b, block::kDigitalInput, 0);
    put<uint32_t>(b, block::kDigitalOutput, r.DigitalOutput);
    put<uint32_t>(b, block::kDigitalOutEnable, r.DigitalOutEnable);
    put<uint16_t>(b, blockA::kGenerator + 2, r.GeneratorState);
    put<int32_t>(b, blockA::kGenerator + 4, r.SineFrequency);
    put<int32_t>(b, blockA::kGenerator + 8, r.SineAmplitude);
    put<int32_t>(b, blockA::kGenerator + 12, r.SineOffset);
    put<uint16_t>(b, blockA::kDacMuxMode, r.DacMuxMode);
    put<uint16_t>(b, blockA::kWord1554, at<uint16_t>(r, 1554));
    put<uint16_t>(b, blockA::kDacMuxWaitRequest, r.DacMuxWaitRequest);
    put<uint32_t>(b, blockA::kChannelStatusFilter, r.ChannelStatusFilter);
    put<uint32_t>(b, blockA::kExternalStopButton, r.ExternalStopButton);
}

// Takes a caller's settings into the record. The mask checks come before the first write, so a
// refusal leaves r as it was. The channel counts and sample widths stay as they are, and the
// numbers of selected channels and the interrupt sizes are computed here and not taken from in.
// Returns 0 when accepted.
int32_t acceptNewInfo(_ADC_INFO_EXT& r, const _ADC_INFO_EXT& in) {
    const uint32_t n = r.QuantityChannelADC;
    const uint32_t m = inUse(r);
    // At least one channel in use must be selected. With n = 10 and m = 8, 0x300 fails because its
    // low eight bits are empty, 0x301 passes, and 0x401 fails because bit 10 lies beyond n.
    if (cut(in.Channel, m) == 0 || !below(in.Channel, n) || !below(in.HCPChannel, m) ||
        !below(in.ChargeChannel, m))
        return accept::kBadAdcMask;
    // An empty DAC mask is allowed; with two DACs 0 to 3 pass and 4 is refused.
    if (!below(in.ChannelDAC, r.QuantityChannelDAC)) return accept::kBadDacMask;

    r.Channel = in.Channel;
    r.ChannelDAC = in.ChannelDAC;
    r.HCPChannel = in.HCPChannel;
    r.ChannelExtra = in.ChannelExtra;
    r.ChargeChannel = in.ChargeChannel;
    r.NumberInput = static_cast<uint16_t>(countBits(r.Channel, n));
    r.NumberOutDAC = static_cast<uint16_t>(countBits(r.ChannelDAC, r.QuantityChannelDAC));

    r.EnaExtStart = in.EnaExtStart;
    r.EnaExtFreq = in.EnaExtFreq;
    r.EnaExtStartDAC = in.EnaExtStartDAC;
    r.EnaExtFreqDAC = in.EnaExtFreqDAC;
    r.CycleADC = in.CycleADC;
    r.CycleDAC = in.CycleDAC;
    r.ExtCycle = in.ExtCycle;
    r.StartTime = in.StartTime;
    r.MasterSynchr = 0;
    // The mode changes only between nonzero modes: 2 may become 1, but a record in mode 0 stays
    // there and a requested 0 is ignored.
    if ((r.ModaADC & 0xFF) != 0 && (in.ModaADC & 0xFF) != 0)
        r.ModaADC = static_cast<uint16_t>((r.ModaADC & 0xFF00) | (in.ModaADC & 0xFF));
    r.Rate = in.Rate;
    r.RateDAC = in.RateDAC;

    r.QuantityPacketsADC = clampU16(in.QuantityPacketsADC, 1, 64);
    r.QuantityPacketsDAC = clampU16(in.QuantityPacketsDAC, 1, 64);
    // A packet must hold one sample of every selected channel: eight inputs of two words need 16
    // words, so a smaller request is raised to 16. The selected numbers must therefore be set
    // before this.
    const uint32_t leastAdc = uint32_t(r.NumberInput) * r.WordsADC;
    const uint32_t leastDac = uint32_t(r.NumberOutDAC) * r.WordsDAC;
    r.SizePacketADC = clampU16(std::max<uint32_t>(in.SizePacketADC, leastAdc), 0, 504);
    r.SizePacketDAC = clampU16(std::max<uint32_t>(in.SizePacketDAC, leastDac), 0, 512);
    // Computed after the clamping so that it matches the sizes kept, for example 504 * 16 = 8,064.
    r.InterruptADC = uint32_t(r.SizePacketADC) * r.QuantityPacketsADC;
    r.InterruptDAC = uint32_t(r.QuantityPacketsDAC) * r.SizePacketDAC;

    // The first case that applies decides. With 32-bit samples a RateDAC of 320 gives 250,000, the
    // row's FreqDAC for that rate, and a fifth of it is 50,000. With 16-bit samples models 0 to 2
    // keep their size.
    if ((r.DacMuxCaps & 1) && (r.DacMuxMode & 1))
        r.SizeBufferDSPDAC = 2'000'000;
    else if (r.BitsADC > 16) {
        // A caller's RateDAC of 0 keeps the previous value.
        if (r.RateDAC != 0) r.SizeBufferDSPDAC = (80'000'000u / r.RateDAC) / 5;
    } else if (r.ModelNumber >= 3)
        r.SizeBufferDSPDAC = 100'000;

    r.DigitalOutput = in.DigitalOutput;
    r.DigitalOutEnable = in.DigitalOutEnable;
    r.FreqADC = in.FreqADC;
    r.FreqDAC = in.FreqDAC;
    r.MaxFreqDAC = in.MaxFreqDAC;
    r.ExtOporFreq = in.ExtOporFreq;
    r.ExtOporFreqDAC = in.ExtOporFreqDAC;
    r.BaseFreqADC = in.BaseFreqADC;
    r.ExtFreqDAC = in.ExtFreqDAC;
    r.GeneratorState = in.GeneratorState;
    r.SineFrequency = in.SineFrequency;
    r.SineAmplitude = in.SineAmplitude;
    r.SineOffset = in.SineOffset;
    r.DacMuxMode = in.DacMuxMode;
    setAt<uint16_t>(r, 1554, at<uint16_t>(in, 1554));
    r.DacMuxWaitRequest = in.DacMuxWaitRequest;
    r.ChannelStatusFilter = in.ChannelStatusFilter;
    r.ExternalStopButton = in.ExternalStopButton;
    for (uint32_t i = 0; i < 16; ++i) {
        r.KodAmplify[i] = in.KodAmplify[i];
        r.Amplify[i] = in.Amplify[i];
    }
    for (uint32_t i = 0; i < 8; ++i) {
        r.PRUS[i] = in.PRUS[i];
        r.PreAmplify[i] = in.PreAmplify[i];
    }
    for (uint32_t i = 0; i < 2; ++i) {
        r.Atten[i] = in.Atten[i];
        r.AttenFactorDAC[i] = in.AttenFactorDAC[i];
    }

    if (r.BitsADC <= 16) {
        r.AttenEx[0] = r.AttenEx[1] = 0;
        r.DacOutputValues[0] = r.DacOutputValues[1] = 0;
    } else {
        for (uint32_t i = 0; i < 2; ++i) {
            r.AttenEx[i] = in.AttenEx[i];
            // Flag and value are signed bytes, and the flag is the largest magnitude allowed: a
            // limit of 10 turns 0xEC (-20) into 0xF6 (-10). A limit of 0 or below forces 0.
            const int limit = int8_t(r.DacOutputFlags[i]);
            const int v = int8_t(in.DacOutputValues[i]);
            const int kept = limit > 0 ? std::clamp(v, -limit, limit) : 0;
            r.DacOutputValues[i] = static_cast<uint8_t>(int8_t(kept));
        }
    }
    return 0;
}

// The calibration block: float[8][4] per channel (resolution, factors of
// codes 1 to 3), u32[8][4] of offsets, two DAC resolutions and two DAC offsets.
constexpr uint32_t kCalFactors = 0;
// Each channel has 16 bytes, so row 7 with code 3 sits at 128 + 112 + 12 = 252, the last word
// before the DAC resolutions.
constexpr uint32_t kCalOffsets = 128;
constexpr uint32_t kCalDacResolution = 256;
constexpr uint32_t kCalDacOffset = 264;

// Gives a block that changes no resolution or factor. The row values are stored as integers; read
// back as floats they have an exponent of 0 (1000 is 0x3E8), so the plausibility tests refuse them
// and the record keeps its own. The offsets are 0 and do take effect.
void neutralBlock(uint8_t* c) {
    std::memset(c, 0, kCalibrationBytes);
    const uint32_t row[4] = {1, 10, 100, 1000};
    for (uint32_t ch = 0; ch < 8; ++ch)
        for (uint32_t k = 0; k < 4; ++k)
            put<uint32_t>(c, kCalFactors + 16 * ch + 4 * k, row[k]);
    put<uint32_t>(c, kCalDacResolution, 1);
    put<uint32_t>(c, kCalDacResolution + 4, 1);
}

// Merges the calibration block into the record; a resolution or factor that fails its plausibility
// test leaves the present one. The record's gain codes choose the factor and offset columns, so
// they must be set before this. A null block or a length other than 272 returns false with nothing
// changed.
bool applyCalibration(_ADC_INFO_EXT& r, const uint8_t* block, std::size_t length) {
    if (!block || length != kCalibrationBytes) return false;
    uint8_t c[kCalibrationBytes];
    std::memcpy(c, block, sizeof c);
    // The first word is row 0's resolution; all zero or all one bits there make the whole block
    // count as unusable. The replacement is made in the local copy, so the caller's block stays
    // untouched.
    const uint32_t head = get<uint32_t>(c, 0);
    if (head == 0 || head == 0xFFFFFFFFu) neutralBlock(c);

    // Puts the count back within the limits the defaults use, 16 in all and eight in use, before
    // inUse is taken: 16 channels with first input 2 become 10.
    if (r.QuantityChannelADC > 16) r.QuantityChannelADC = 8;
    if (r.QuantityChannelADC > firstInput(r) + 8)
        r.QuantityChannelADC = static_cast<uint16_t>(firstInput(r) + 8);
    const uint32_t used = inUse(r);
    const bool pairs = used == 4;
    for (uint32_t ch = 0; ch < used && ch < 16; ++ch) {
        // Pairs have their rows at the odd positions, so channels 0 to 3 use rows 1, 3, 5 and 7.
        const uint32_t row = pairs ? 2 * ch + 1 : ch;
        if (row >= 8) continue;
        const float res = floatAt(c, kCalFactors + 16 * row);
        if (plausibleFloat(res, r.DigitalResolChanADC[ch])) r.DigitalResolChanADC[ch] = res;
        // A row has four columns, so a higher code would read into the next row.
        if (r.KodAmplify[ch] > 3) r.KodAmplify[ch] = 3;
        const uint16_t code = r.KodAmplify[ch];
        // Column 0 holds the resolution and no factor, so code 0 always means factor 1.
        if (code == 0)
            r.Amplify[ch] = 1.0;
        else {
            const float f = floatAt(c, kCalFactors + 16 * row + 4 * code);
            // Tested against the factor already in the record: with 100 there, 99.5 is taken,
            // while 1.0 is refused and 100 stays.
            if (plausibleDouble(f, r.Amplify[ch])) r.Amplify[ch] = double(f);
        }
        r.CalibrOffsetADC[ch] = get<int32_t>(c, kCalOffsets + 16 * row + 4 * code);
    }
    const float dacRes = floatAt(c, kCalDacResolution);
    // Channels past those in use, up to the channel count, take the first DAC's resolution and
    // factor 1. With ten channels and first input 2 these are channels 8 and 9.
    for (uint32_t ch = used; ch < r.QuantityChannelADC && ch < 32; ++ch) {
        if (plausibleFloat(dacRes, r.DigitalResolChanDAC[0])) r.DigitalResolChanADC[ch] = dacRes;
        r.KodAmplify[ch] = 0;
        r.Amplify[ch] = 1.0;
        r.CalibrOffsetADC[ch] = 0;
    }
    // Entries past the channel count go back to the overall resolution and factor 1, so no earlier
    // gain or offset stays in the first 16.
    for (uint32_t ch = std::max<uint32_t>(used, r.QuantityChannelADC); ch < 16; ++ch) {
        r.DigitalResolChanADC[ch] = float(r.DigitalResolADC);
        r.KodAmplify[ch] = 0;
        r.Amplify[ch] = 1.0;
        r.CalibrOffsetADC[ch] = 0;
    }
    for (uint32_t i = 0; i < 8; ++i)
        r.PreAmplify[i] = 1.0;
    if (plausibleFloat(dacRes, r.DigitalResolChanDAC[0])) r.DigitalResolChanDAC[0] = dacRes;
    r.CalibrOffsetDAC[0] = get<int32_t>(c, kCalDacOffset);
    const float dacRes1 = floatAt(c, kCalDacResolution + 4);
    if (plausibleFloat(dacRes1, r.DigitalResolChanDAC[0])) r.DigitalResolChanDAC[1] = dacRes1;
    r.CalibrOffsetDAC[1] = get<int32_t>(c, kCalDacOffset + 4);
    return true;
}

} // namespace

// This is the row familyDescription returns for 'A'. The initialisers are positional and must keep
// the order of FamilyDescription's members; kCalibrationBytes is the one length applyCalibration
// accepts. The extern declaration in common.h gives this const object external linkage.
const FamilyDescription kFamilyA = {
    'A',           makeDefaultInfo,  applyDeviceConfig, buildConfigCommand,
    acceptNewInfo, applyCalibration, kCalibrationBytes, nullptr,
};

} // namespace varnik::knet::detail
