// The descriptions of families B to E: one set of operations over a row of
// traits per family (family_row.h). Each row says how its family differs
// (channel counts, defaults, which fields its layout carries, the limits it
// puts on a caller's record). A value that depends on the device is a pair:
// the first where the row's condition holds (family B: more than four ADC
// channels; family E: a non-zero ModaADC), else the second.
#include <regex>

#include "family_row.h"

namespace varnik::knet::detail {

namespace {

// Family B's firmware: older timing below v4.2 (and in v5.0, v5.1), a
// calibration read below v4.6, in v5 and below v6.5.
void readFirmwareVersion(DescriptionState& state, _ADC_INFO_EXT&, const uint8_t* d) {
    // Compiled once, on the first call. The text must begin with Kyt, and the version must follow
    // white space as "v", one digit, a dot and more digits: "KytMB6 v4.10" gives major 4 and minor
    // 10. A two-digit major such as v10.2 does not match.
    static const std::regex kVersion(R"(^Kyt.+\s+v(\d)\.(\d+))");
    const std::string text = versionText(d);
    std::smatch m;
    // Without a match the state stays as it was, with neither the timing bit nor the calibration
    // length changed.
    if (!std::regex_search(text, m, kVersion)) return;
    const uint32_t major = uint32_t(m[1].str()[0] - '0');
    uint64_t minor = 0;
    // The cap is applied after every digit, so the 64-bit product cannot overflow however many
    // digits the text holds. An overlong minor stays at the cap and simply compares as a very high
    // number.
    for (char ch : m[2].str())
        minor = std::min<uint64_t>(minor * 10 + uint64_t(ch - '0'), 0xFFFFFFFFu);
    // The minor is compared as a number and not as text, so v4.10 counts as newer than v4.2.
    // Traced through both tests: v5.1 gets old timing and calibration, v4.3 gets calibration
    // alone, and v6.5 gets neither.
    if (major < 4 || ((major == 4 || major == 5) && minor < 2))
        state.featureBits |= feature::kOldStreamTiming;
    // The length has to equal kCalibrationB, because applyCalibrationB refuses a block of any
    // other size.
    if (major < 4 || (major == 4 && minor < 6) || major == 5 || (major == 6 && minor < 5))
        state.calibrationLength = 256;
}

// The rows' fields in the order of FamilyRow: identity and channel counts;
// names; gains and attenuators; modes and rates; the sample format; the
// resolutions; packets and buffers; then ApplyDeviceConfig,
// BuildConfigCommand and AcceptNewInfo.
// clang-format off
const FamilyRow kRows[] = {
    {'B', 19, 19, "Driver LAN for KytMB6 version 5.1.0 Aug 29 2024", 0, 32, 32, 1, false, false, 0,
     Condition::ManyChannels, {same("KytMB9"), same("KytMB9")}, "B6D", 14,
     16, 16, {}, 0, 0.0, true, 0, 0, {0xFFFF, kFineAtten}, {0, 1.0}, {0, 0.0},
     Condition::ManyChannels, 0, false, {1, 1}, {1, 1}, {1, 1},
     {1'000, 1'000}, {2'500, 2'500}, {10'000, 10'000}, {10'000, 10'000}, {10'000, 10'000},
     {14'880'000, 14'880'000}, 1'441'440,
     {32, 2, 0, 0, 8, {10'000, 10'000}, 0, readFirmwareVersion}, false, {}, 16, 1, false,
     5.122274160385132e-10, 1.1641532182693481e-9, 32, 4, false,
     {480, 240}, {500, 500}, {2, 1}, {2, 2}, {960, 240}, {1'000, 1'000}, {32, 16}, 64, 2, 0x200000, 0, {}, 1'024,
     {false, true, 16, true, DacZeroTest::Description, 32, 1, 4, true, 0, 6, true, ModeTake::Word,
     true, 2, 504, 2, 512,
     16, 4, true,
     true, false, false, true, true, true, 2, true, false, 32, 0, 1, 0}},
    {'C', 16, 16, "Driver LAN for KytMC6 version 5.1.0 Aug 29 2024", 0, 16, 16, 2, true, false, 0,
     Condition::None, {same("KytMC6"), same("KytMC6")}, nullptr, 8,
     16, 16, {}, 0, 0.0, false, 2, 0, {0xFFFF, kFineAtten}, {0, 1.0}, {0, 0.0},
     Condition::None, 0, false, {1, 1}, {1, 1}, {1, 1},
     {8'000, 8'000}, {8'000, 8'000}, {200'000, 200'000}, {200'000, 200'000}, {200'000, 200'000},
     {14'880'000, 14'880'000}, 2'882'880,
     {32, 2, 0, 3, 8, {200'000, 200'000}, 0, nullptr}, false, {}, 16, 1, false,
     5.122274160385132e-10, 7.62939453125e-5, 16, 4, false,
     {480, 480}, {500, 500}, {1, 1}, {40, 40}, {480, 480}, {20'000, 20'000}, {320'000, 320'000}, 64, 64,
     0x200000, 0, {}, 0x8000,
     {true, true, 16, true, DacZeroTest::Record, 16, 2, 2, true, 2, 4, false, ModeTake::LowByte,
     true, 2, 504, 1, 512,
     16, 2, false,
     false, true, true, false, false, false, 64, false, false, 16, 16, 2, 2}},
    {'D', 17, 17, "Driver LAN for KytMD7 version 5.1.0 Aug 29 2024", 0, 4, 4, 4, true, false, 0,
     Condition::None, {same("KytMD7"), same("KytMD7")}, nullptr, 8,
     4, 4, {}, 0, 0.0, false, 4, 0, {0xFFFF, kFineAtten}, {0, 1.0}, {0, 0.0},
     Condition::None, 0, false, {1, 1}, {2, 2}, {2, 2},
     {50'000, 50'000}, {100'000, 100'000}, {50'000, 50'000}, {12'288'000, 12'288'000}, {12'288'000, 12'288'000},
     {12'288'000, 12'288'000}, 9'437'184,
     {32, 2, 0, 3, 8, {100'000, 100'000}, 0, nullptr}, false, {}, 32, 2, false,
     4.6566128730773926e-9, 1.1920928955078125e-6, 16, 4, false,
     {480, 480}, {480, 480}, {32, 32}, {32, 32}, {15'360, 15'360}, {15'360, 15'360}, {0x3C000, 0x3C000}, 64, 64,
     0x100000, 4'000'000, {}, 0x8000,
     {true, true, 16, true, DacZeroTest::Record, 4, 4, 4, true, 4, 4, false, ModeTake::LowByte,
     true, 2, 504, 2, 512,
     4, 4, false,
     false, true, true, false, false, false, 64, false, false, 4, 4, 4, 4}},
    {'E', 15, 15, "Driver LAN for ME3P, ME6P version 5.1.0 Aug 29 2024", 0, 2, 2, 1, true, false, 0,
     Condition::ModeSet, {same("ME3P"), same("ME6P")}, nullptr, 8,
     2, 2, {}, 0, 0.0, false, 1, 0, {0xFFFF, kFineAtten}, {0, 1.0}, {0, 0.0},
     Condition::ModeSet, 0, true, {0, 0}, {10, 4}, {5, 2},
     {25'000, 250'000}, {500'000, 1'000'000}, {200'000, 500'000}, {200'000, 500'000}, {200'000, 500'000},
     {500'000, 1'000'000}, 4'194'304,
     {16, 1, 72, 3, 8, {1'000'000, 1'000'000}, 0, nullptr}, false, {}, 16, 1, false,
     0.00031890869140625, 0.00030517578125, 0, 0, false,
     {500, 500}, {500, 500}, {20, 50}, {40, 50}, {10'000, 25'000}, {20'000, 25'000}, {400'000, 1'000'000}, 64, 64,
     0x200000, 0, {}, 0x8000,
     {true, false, 2, false, DacZeroTest::None, 2, 1, 1, false, 1, 4, false, ModeTake::Keep,
     false, 0, 0, 0, 0,
     2, 1, false,
     false, true, false, false, false, false, 64, false, true, 2, 2, 1, 1}},
};
// clang-format on

template <char L> const FamilyRow& row() {
    // The letter is fixed at compile time but the search runs on each call. Rows are found by
    // letter, so their order in kRows does not matter.
    for (const FamilyRow& r : kRows)
        if (r.letter == L) return r;
    // Reaching this point is undefined behaviour, so a letter may be used as a template argument
    // only if kRows has a row for it. B, C, D and E, instantiated below, each have one.
    __builtin_unreachable();
}

// Binds the letter to its row, which gives a plain function without a row parameter that fits the
// slot in FamilyDescription.
template <char L> int32_t makeDefaultInfo(DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d) {
    return makeDefaultInfoByRow(row<L>(), state, r, d);
}

// Takes the settings that the device reports in block d into the record, then works out the
// channel counts and interrupt sizes from them. The record must already hold its defaults: the DAC
// channel count, the packet counts and the fallback masks are read from r and not from the block.
// The reports argument is not used.
template <char L>
void applyDeviceConfig(DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d, const DeviceReports*) {
    const FamilyRow& f = row<L>();
    if (f.ops.applySampleFormat) {
        r.BitsDAC = f.bitsDAC;
        r.WordsDAC = f.wordsDAC;
        state.calibrationLength = f.format.calibration;
    }
    // A zero mask from the device means that the record keeps the mask it already had. The DAC
    // mask below follows the same rule.
    const uint32_t deviceChannel = get<uint32_t>(d, block::kChannel);
    if (deviceChannel != 0) r.Channel = deviceChannel;
    r.HCPChannel = get<uint32_t>(d, block::kHCPChannel);
    r.ChannelExtra = get<uint32_t>(d, block::kChannelExtra);
    if (f.ops.channelDiff) r.ChannelDiff = get<uint32_t>(d, blockBE::kChannelDiff);
    r.ChargeChannel = 0;
    // Only the gain codes come from the device. Where the row asks for it, the factors go back to
    // 1.0. applyCalibrationE picks Amplify by these codes, so for family E they must be in place
    // before it runs.
    for (uint32_t i = 0; i < f.ops.applyGainEntries; ++i) {
        r.KodAmplify[i] = get<uint16_t>(d, blockBE::kKodAmplify + 2 * i);
        r.PRUS[i] = 0;
        if (f.ops.applyGainFactors) r.Amplify[i] = r.PreAmplify[i] = 1.0;
    }
    const uint32_t deviceDac = get<uint32_t>(d, block::kChannelDAC);
    if (deviceDac != 0) r.ChannelDAC = deviceDac;
    // A device without DAC channels must end up with an empty DAC mask, even if the lines above
    // kept or loaded a non-zero one. The row chooses whose channel count decides: the one in the
    // block or the one already in the record. With DacZeroTest::None the mask stands.
    if ((f.ops.dacZero == DacZeroTest::Description && get<uint16_t>(d, block::kQuantityChannelDAC) == 0) ||
        (f.ops.dacZero == DacZeroTest::Record && r.QuantityChannelDAC == 0))
        r.ChannelDAC = 0;
    // Both counts come from the final masks, so they must stay below every change to Channel and
    // ChannelDAC.
    r.NumberInput = static_cast<uint16_t>(countBits(r.Channel, f.ops.inputCountBits));
    r.NumberOutDAC = static_cast<uint16_t>(countBits(r.ChannelDAC, f.ops.outputCountBits));

    for (uint32_t i = 0; i < f.ops.attenTake; ++i) {
        r.Atten[i] = get<uint16_t>(d, block::kAtten + 2 * i);
        if (f.ops.attenFactorOne) r.AttenFactorDAC[i] = 1.0;
    }
    for (uint32_t i = 0; i < f.ops.attenExClear; ++i)
        r.AttenEx[i] = 0;

    const uint16_t options = get<uint16_t>(d, blockBE::kOptionBits);
    // Each flag is stored as exactly 0 or 1. buildConfigCommand packs the same four flags back
    // into the same option bits.
    r.EnaExtStart = (options & optionBit::kExtStart) ? 1 : 0;
    r.EnaExtStartDAC = (options & optionBit::kExtStartDAC) ? 1 : 0;
    r.EnaExtFreq = (options & optionBit::kExtFreq) ? 1 : 0;
    r.EnaExtFreqDAC = (options & optionBit::kExtFreqDAC) ? 1 : 0;

    // setAt addresses the record by byte offset, so these writes depend on the exact layout of
    // _ADC_INFO_EXT. Moving or resizing a member ahead of them would send the values into other
    // fields without a compile error.
    setAt<uint64_t>(r, 1488, get<uint64_t>(d, blockBE::kStartTime));
    setAt<uint64_t>(r, 1496, get<uint64_t>(d, blockBE::kTime1496));
    setAt<uint64_t>(r, 1504, get<uint64_t>(d, blockBE::kTime1504));
    // The status bytes start at offset 1512, so at most six fit before the word at 1518.
    for (uint32_t i = 0; i < f.ops.statusBytes; ++i)
        setAt<uint8_t>(r, 1512 + i, d[blockBE::kStatusBytes + i]);
    if (f.ops.extendedStatus) {
        setAt<uint16_t>(r, 1518, get<uint16_t>(d, blockBE::kWord1518));
        setAt<uint16_t>(r, 1520, get<uint16_t>(d, blockBE::kWord1520));
        setAt<uint16_t>(r, 1522, get<uint16_t>(d, blockBE::kWord1520 + 2));
        r.Reserved914 = get<uint16_t>(d, blockBE::kWord914);
    }
    setAt<uint32_t>(r, 1524, get<uint32_t>(d, blockBE::kWord1524));
    setAt<uint32_t>(r, 1528, get<uint32_t>(d, blockBE::kWord1524 + 4));
    setAt<uint8_t>(r, 1608, d[blockBE::kByte1608]);
    setAt<uint32_t>(r, 1612, get<uint32_t>(d, blockBE::kWord1612));

    const uint16_t mode = get<uint16_t>(d, block::kModaADC);
    // Word replaces the whole mode. LowByte keeps the record's high byte: 0x1200 in the record and
    // 0x0034 from the device give 0x1234. Keep matches neither branch and leaves the mode alone.
    if (f.ops.modeTake == ModeTake::Word)
        r.ModaADC = mode;
    else if (f.ops.modeTake == ModeTake::LowByte)
        r.ModaADC = static_cast<uint16_t>((r.ModaADC & 0xFF00) | (mode & 0xFF));
    r.Rate = get<uint16_t>(d, block::kRate);
    r.RateDAC = get<uint16_t>(d, block::kRateDAC);

    r.ParamDSP = 0;
    r.CommandBlock = 0;
    for (uint32_t i = 0; i < 3; ++i)
        r.TestCode[i] = get<uint16_t>(d, block::kTestCode + 2 * i);
    takeVersionText(r, d);
    r.DigitalInput = get<uint32_t>(d, block::kDigitalInput);
    r.DigitalOutput = get<uint32_t>(d, block::kDigitalOutput);
    r.DigitalOutEnable = get<uint32_t>(d, block::kDigitalOutEnable);

    const uint16_t sizeAdc = get<uint16_t>(d, block::kSizePacketADC);
    const uint16_t sizeDac = get<uint16_t>(d, block::kSizePacketDAC);
    // With packetLimits set, the device's sizes are held within the row's range; otherwise they
    // are taken as sent. This must come before the interrupt sizes, which multiply the stored
    // results.
    r.SizePacketADC = f.ops.packetLimits ? clampU16(sizeAdc, f.ops.sizeADCMin, f.ops.sizeADCMax) : sizeAdc;
    r.SizePacketDAC = f.ops.packetLimits ? clampU16(sizeDac, f.ops.sizeDACMin, f.ops.sizeDACMax) : sizeDac;
    r.SizeBufferDSPDAC = get<uint32_t>(d, block::kSizeBufferDSPDAC);
    // The cast makes the multiplication unsigned. Two 16-bit values would otherwise be promoted to
    // int, which a product such as 65535 * 65535 overflows. A size of 504 with 64 packets gives
    // 32256.
    r.InterruptADC = uint32_t(r.SizePacketADC) * r.QuantityPacketsADC;
    r.InterruptDAC = uint32_t(r.SizePacketDAC) * r.QuantityPacketsDAC;
}

// Writes the record into the command block b, which must have room for kConfigBlockSize bytes. It
// is the counterpart of applyDeviceConfig and uses the same block offsets. Gain and attenuation go
// out as codes only; the factors in Amplify and AttenFactorDAC stay on the host.
template <char L>
void buildConfigCommand(const DescriptionState&, const _ADC_INFO_EXT& r, uint8_t* b, uint16_t first,
                        uint16_t second) {
    const FamilyRow& f = row<L>();
    // Payload fields that a family does not fill are sent as zero and not as leftovers from the
    // buffer's last use. Bytes ahead of the payload are not cleared and keep the caller's content
    // unless a line below writes them.
    std::memset(b + block::kPayload, 0, kConfigBlockSize - block::kPayload);
    put<uint16_t>(b, block::kCode, kSetConfiguration);
    put<uint16_t>(b, block::kStatus, 0);
    put<uint16_t>(b, block::kFirstArg, first);
    put<uint16_t>(b, block::kSecondArg, second);
    put<uint16_t>(b, block::kOptions, r.OptionFlags);

    const uint32_t n = r.QuantityChannelADC;
    const uint32_t firstInput = f.setsFirstInput ? firstUsableInput(r) : 0;
    // The comparison keeps the unsigned subtraction from wrapping. With 4 channels and a first
    // input of 1, 3 remain; with a first input of 4 or more, 0 remain.
    const uint32_t used = n > firstInput ? n - firstInput : 0;
    put<uint32_t>(b, block::kChannel, cut(r.Channel, n));
    put<uint32_t>(b, blockBE::kChannelDiff, cut(r.ChannelDiff, n));
    put<uint32_t>(b, block::kHCPChannel, cut(r.HCPChannel, used));
    put<uint32_t>(b, block::kChannelExtra, cut(r.ChannelExtra, n));
    for (uint32_t j = 0; j < f.ops.sendGainEntries; ++j) {
        put<uint16_t>(b, blockBE::kKodAmplify + 2 * j, r.KodAmplify[j]);
        put<uint16_t>(b, blockBE::kPRUS + 2 * j, r.PRUS[j]);
    }
    put<uint32_t>(b, block::kChannelDAC, r.ChannelDAC);
    put<uint16_t>(b, block::kNumberInput, r.NumberInput);
    put<uint16_t>(b, block::kNumberOutDAC, r.NumberOutDAC);
    for (uint32_t i = 0; i < f.ops.sendAtten; ++i)
        put<uint16_t>(b, block::kAtten + 2 * i, r.Atten[i]);

    uint16_t options = 0;
    if (r.EnaExtStart) options |= optionBit::kExtStart;
    if (r.EnaExtStartDAC) options |= optionBit::kExtStartDAC;
    if (r.EnaExtFreq) options |= optionBit::kExtFreq;
    if (r.EnaExtFreqDAC) options |= optionBit::kExtFreqDAC;
    // This bit has the opposite sense to the others: it is set when ExtCycle is zero.
    if (r.ExtCycle == 0) options |= optionBit::kNoExtCycle;
    if (r.StartTime != 0) options |= optionBit::kStartTime;
    put<uint16_t>(b, blockBE::kOptionBits, options);
    put<uint32_t>(b, blockBE::kStartTime, static_cast<uint32_t>(r.StartTime));
    put<uint32_t>(b, blockBE::kStartTime + 4, 0);

    // The high byte of the mode is not sent. It lives only in the record, which is why the
    // low-byte updates elsewhere take care to preserve it.
    put<uint16_t>(b, block::kModaADC, static_cast<uint16_t>(r.ModaADC & 0xFF));
    put<uint16_t>(b, block::kRate, static_cast<uint16_t>(r.Rate));
    put<uint16_t>(b, block::kRateDAC, static_cast<uint16_t>(r.RateDAC));
    put<uint16_t>(b, block::kSizePacketADC, r.SizePacketADC);
    put<uint16_t>(b, block::kSizePacketDAC, r.SizePacketDAC);
    put<uint32_t>(b, block::kSizeBufferDSPDAC, r.SizeBufferDSPDAC);
    // Families that do not send the digital input still write the field, as zero.
    put<uint32_t>(b, block::kDigitalInput, f.ops.sendDigitalInput ? r.DigitalInput : 0);
    put<uint32_t>(b, block::kDigitalOutput, r.DigitalOutput);
    put<uint32_t>(b, block::kDigitalOutEnable, r.DigitalOutEnable);
}

// Checks the caller's record and moves its settings into the device's record r. The mask checks
// all come before the first write, so a refused request leaves r unchanged. Past them nothing is
// refused: sizes and counts out of range are adjusted, and 0 is returned. Limits such as channel
// counts and words per sample are read from r, never from the caller's record.
template <char L> int32_t acceptNewInfo(_ADC_INFO_EXT& r, const _ADC_INFO_EXT& in) {
    const FamilyRow& f = row<L>();
    const uint32_t n = r.QuantityChannelADC;
    // A 32-bit mask cannot have a bit outside 32 channels, so rows with masksOnlyBelow32 run the
    // width tests only up to 31 channels.
    const bool widthTests = !f.ops.masksOnlyBelow32 || n <= 31;
    // At least one input within the device's channel count must be selected, and this holds even
    // when the width tests are skipped.
    if (cut(in.Channel, n) == 0) return accept::kBadAdcMask;
    if (widthTests) {
        if (!below(in.Channel, n) || !below(in.HCPChannel, n)) return accept::kBadAdcMask;
        if (f.ops.testCharge && !below(in.ChargeChannel, n)) return accept::kBadAdcMask;
        if (f.ops.testDiff && !below(in.ChannelDiff, n)) return accept::kBadAdcMask;
    }
    if (!below(in.ChannelDAC, r.QuantityChannelDAC)) return accept::kBadDacMask;

    r.Channel = in.Channel;
    r.ChannelDAC = in.ChannelDAC;
    r.HCPChannel = in.HCPChannel;
    r.ChannelExtra = in.ChannelExtra;
    r.ChargeChannel = in.ChargeChannel;
    if (f.ops.channelDiff) r.ChannelDiff = in.ChannelDiff;
    r.NumberInput = static_cast<uint16_t>(countBits(r.Channel, f.ops.countInputsOver32 ? 32 : n));
    // With outDacBit0 only the first output counts, so a mask of 3 gives 1 and a mask of 2 gives
    // 0. Otherwise the selected outputs are counted.
    r.NumberOutDAC = static_cast<uint16_t>(f.ops.outDacBit0 ? (r.ChannelDAC & 1)
                                                            : countBits(r.ChannelDAC, r.QuantityChannelDAC));

    r.EnaExtStart = in.EnaExtStart;
    r.EnaExtFreq = in.EnaExtFreq;
    r.EnaExtStartDAC = in.EnaExtStartDAC;
    r.EnaExtFreqDAC = in.EnaExtFreqDAC;
    r.CycleADC = in.CycleADC;
    r.CycleDAC = in.CycleDAC;
    r.ExtCycle = in.ExtCycle;
    r.StartTime = in.StartTime;
    // Always cleared; the caller's value is not taken over.
    r.MasterSynchr = 0;
    // The record's high byte survives. Without modeLowAlways the caller's mode is ignored and the
    // whole field stays as it was.
    if (f.ops.modeLowAlways) r.ModaADC = static_cast<uint16_t>((r.ModaADC & 0xFF00) | (in.ModaADC & 0xFF));
    r.Rate = in.Rate;
    r.RateDAC = in.RateDAC;

    // A packet count of 0 becomes 1, so the interrupt sizes below are never zero merely because
    // the caller left the count empty.
    r.QuantityPacketsADC = clampU16(in.QuantityPacketsADC, 1, 64);
    r.QuantityPacketsDAC = clampU16(in.QuantityPacketsDAC, 1, f.ops.packetsDACMax);
    // A packet must hold at least one sample from each selected channel. This needs NumberInput
    // and NumberOutDAC as recomputed above, not the caller's numbers.
    const uint32_t leastAdc = uint32_t(r.NumberInput) * r.WordsADC;
    const uint32_t leastDac =
        f.ops.dacSizeByBit0 ? ((r.ChannelDAC & 1) ? r.WordsDAC : 0u) : uint32_t(r.NumberOutDAC) * r.WordsDAC;
    // The minimum is applied first and the upper limit last, so the limit wins. With 4 inputs of 2
    // words, a request of 2 becomes 8 and a request of 1000 becomes 504. The lower bound of 0 lets
    // a DAC packet size of 0 stand when no output is selected.
    r.SizePacketADC = clampU16(std::max<uint32_t>(in.SizePacketADC, leastAdc), 0, 504);
    r.SizePacketDAC = clampU16(std::max<uint32_t>(in.SizePacketDAC, leastDac), 0, 512);
    r.InterruptADC = uint32_t(r.SizePacketADC) * r.QuantityPacketsADC;
    r.InterruptDAC = uint32_t(r.QuantityPacketsDAC) * r.SizePacketDAC;

    uint32_t buffer = in.SizeBufferDSPDAC;
    // For these rates the buffer size follows from the rate and replaces the caller's. The
    // division drops its remainder before doubling: a rate of 20 gives 100000, a rate of 3 gives
    // 666666. The lower bound also keeps a rate of 0 out of the division.
    if (f.ops.bufferFromRateDAC && r.RateDAC >= 2 && r.RateDAC <= 20) buffer = 2 * (1'000'000u / r.RateDAC);
    // Raised to at least 128, then cut to the device's maximum. The maximum is applied last, so it
    // holds even if it is below 128.
    r.SizeBufferDSPDAC = std::min(std::max<uint32_t>(buffer, 128), r.MaxSizeBufferDSPDAC);

    r.DigitalOutput = in.DigitalOutput;
    r.DigitalOutEnable = in.DigitalOutEnable;
    r.FreqADC = in.FreqADC;
    r.FreqDAC = in.FreqDAC;
    r.MaxFreqDAC = in.MaxFreqDAC;
    r.ExtOporFreq = in.ExtOporFreq;
    r.ExtOporFreqDAC = in.ExtOporFreqDAC;
    r.BaseFreqADC = in.BaseFreqADC;
    r.ExtFreqDAC = in.ExtFreqDAC;
    r.MaxFreqADC = in.MaxFreqADC;
    r.GeneratorState = in.GeneratorState;
    r.SineFrequency = in.SineFrequency;
    r.SineAmplitude = in.SineAmplitude;
    r.SineOffset = in.SineOffset;
    r.DacMuxMode = in.DacMuxMode;
    // Copied by byte offset on both sides, so it relies on the record layout in the same way as
    // the setAt calls in applyDeviceConfig.
    setAt<uint16_t>(r, 1554, at<uint16_t>(in, 1554));
    r.DacMuxWaitRequest = in.DacMuxWaitRequest;
    r.ChannelStatusFilter = in.ChannelStatusFilter;
    r.ExternalStopButton = in.ExternalStopButton;
    // A code and its factor are taken over together, so the pair in the record always comes from
    // the same request. Entries past the row's count keep their earlier values.
    for (uint32_t i = 0; i < f.ops.acceptGains; ++i) {
        r.KodAmplify[i] = in.KodAmplify[i];
        r.Amplify[i] = in.Amplify[i];
    }
    for (uint32_t i = 0; i < f.ops.acceptPreamps; ++i) {
        r.PRUS[i] = in.PRUS[i];
        r.PreAmplify[i] = in.PreAmplify[i];
    }
    for (uint32_t i = 0; i < f.ops.acceptAtten; ++i) {
        r.Atten[i] = in.Atten[i];
        r.AttenFactorDAC[i] = in.AttenFactorDAC[i];
    }
    for (uint32_t i = 0; i < f.ops.acceptAttenExClear; ++i)
        r.AttenEx[i] = 0;
    return 0;
}

// Family B: float[32] per-channel resolutions, then u32[32] offsets.
constexpr uint32_t kCalibrationB = 256;

// Returns false and leaves the record untouched if the block is missing or not exactly 256 bytes
// long. All 32 entries are filled, whatever the device's channel count.
bool applyCalibrationB(_ADC_INFO_EXT& r, const uint8_t* c, std::size_t length) {
    if (!c || length != kCalibrationB) return false;
    for (uint32_t ch = 0; ch < 32; ++ch) {
        const float v = floatAt(c, 4 * ch);
        // A zero, negative or NaN entry fails the comparison, and the channel falls back to the
        // common resolution.
        r.DigitalResolChanADC[ch] = v > 0 ? v : float(r.DigitalResolADC);
        // The offsets start after the 32 floats, at byte 128, and are read as signed. Channel 5
        // has its resolution at byte 20 and its offset at byte 148.
        r.CalibrOffsetADC[ch] = get<int32_t>(c, 128 + 4 * ch);
    }
    return true;
}

// Family E: float[2][3] (resolution, factors of codes 1 and 2), u32[2][3]
// offsets, float[3] (DAC resolution, attenuation factors of codes 1 and 2),
// u32[3] DAC offsets by attenuation code.
constexpr uint32_t kCalibrationE = 72;

// Applies the entries selected by the gain and attenuation codes already in the record, so it must
// run again after a code changes. A missing block or a wrong length returns false before anything
// is written.
bool applyCalibrationE(_ADC_INFO_EXT& r, const uint8_t* block, std::size_t length) {
    if (!block || length != kCalibrationE) return false;
    uint8_t c[kCalibrationE];
    // The block belongs to the caller and is const, so the replacement of a blank table below is
    // done on a local copy.
    std::memcpy(c, block, sizeof c);
    const uint32_t head = get<uint32_t>(c, 0);
    // A first word of all zeros or all ones marks the table as blank, and then nothing else in it
    // is used.
    if (head == 0 || head == 0xFFFFFFFFu) {
        std::memset(c, 0, sizeof c);
        const uint32_t rowValues[3] = {1, 10, 100};
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (uint32_t k = 0; k < 3; ++k)
                put<uint32_t>(c, 12 * ch + 4 * k, rowValues[k]);
        put<uint32_t>(c, 48, 1);
    }
    // The table has rows for two channels only, so a larger channel count must not index past
    // them.
    const uint32_t channels = std::min<uint32_t>(r.QuantityChannelADC, 2);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const float res = floatAt(c, 12 * ch);
        // The value now in the record is passed along to the check and stays in place if the new
        // one is refused.
        if (plausibleFloat(res, r.DigitalResolChanADC[ch])) r.DigitalResolChanADC[ch] = res;
        // Each table row has three entries, so the code must not exceed 2. For channel 1 a code of
        // 3 would read its offset from byte 48, which holds the DAC resolution. The corrected code
        // is stored in the record as well.
        if (r.KodAmplify[ch] > 2) r.KodAmplify[ch] = 2;
        const uint16_t code = r.KodAmplify[ch];
        // Slot 0 of a row holds the resolution and not a factor, so code 0 has a fixed factor of
        // 1.0.
        if (code == 0)
            r.Amplify[ch] = 1.0;
        else {
            const float f = floatAt(c, 12 * ch + 4 * code);
            if (plausibleDouble(f, r.Amplify[ch])) r.Amplify[ch] = double(f);
        }
        // The offset is chosen by the same code as the factor. Channel 1 with code 2 takes its
        // factor from byte 20 and its offset from byte 44.
        r.CalibrOffsetADC[ch] = get<int32_t>(c, 24 + 12 * ch + 4 * code);
    }
    r.PreAmplify[0] = r.PreAmplify[1] = 1.0;
    const float dacRes = floatAt(c, 48);
    if (plausibleFloat(dacRes, r.DigitalResolChanDAC[0])) r.DigitalResolChanDAC[0] = dacRes;
    // From revision 3 on, the attenuation code, its factor and the DAC offset are left as they
    // are; only the DAC resolution above is applied.
    if (r.Revision < 3) {
        if (r.Atten[0] > 2) r.Atten[0] = 2;
        const uint16_t code = r.Atten[0];
        if (code == 0)
            r.AttenFactorDAC[0] = 1.0;
        else {
            const float f = floatAt(c, 48 + 4 * code);
            if (plausibleDouble(f, r.AttenFactorDAC[0])) r.AttenFactorDAC[0] = double(f);
        }
        // With the code held to 2, the last possible read starts at byte 68 and ends exactly at
        // the table's 72 bytes.
        r.CalibrOffsetDAC[0] = get<int32_t>(c, 60 + 4 * code);
    }
    return true;
}

} // namespace

// Stands outside the unnamed namespace so that it has external linkage, and ahead of kFamilyB,
// which takes its address.
bool compareB(const uint8_t* saved, const uint8_t* fresh);

// The initialisers are positional, so their order must follow the members of FamilyDescription.
// The calibration function and its length belong together: the function accepts exactly that many
// bytes.
const FamilyDescription kFamilyB = {
    'B',
    makeDefaultInfo<'B'>,
    applyDeviceConfig<'B'>,
    buildConfigCommand<'B'>,
    acceptNewInfo<'B'>,
    applyCalibrationB,
    kCalibrationB,
    compareB,
};
// This family has no calibration table and no comparison, so the null pointers must be tested
// before a call through them.
const FamilyDescription kFamilyC = {
    'C',
    makeDefaultInfo<'C'>,
    applyDeviceConfig<'C'>,
    buildConfigCommand<'C'>,
    acceptNewInfo<'C'>,
    nullptr,
    0,
    nullptr,
};
const FamilyDescription kFamilyD = {
    'D',
    makeDefaultInfo<'D'>,
    applyDeviceConfig<'D'>,
    buildConfigCommand<'D'>,
    acceptNewInfo<'D'>,
    nullptr,
    0,
    nullptr,
};
// Has a calibration function but no comparison function, so the presence of one must not be taken
// to imply the other.
const FamilyDescription kFamilyE = {
    'E',
    makeDefaultInfo<'E'>,
    applyDeviceConfig<'E'>,
    buildConfigCommand<'E'>,
    acceptNewInfo<'E'>,
    applyCalibrationE,
    kCalibrationE,
    nullptr,
};

} // namespace varnik::knet::detail
