// MakeDefaultInfo of every family, over the family's row: the record's
// defaults step by step, each step reading the block and the row and what the
// steps before it left in the record.
#include "family_row.h"

namespace varnik::knet::detail {

namespace {

// An out-of-range count takes the fallback and is not clamped: with limit 16 and fallback 8, both
// 0 and 20 give 8.
uint16_t inRange(uint16_t reported, uint16_t limit, uint16_t fallback) {
    return (reported >= 1 && reported <= limit) ? reported : fallback;
}

bool sameName(const char (&field)[16], const char* name) {
    return std::strncmp(field, name, sizeof field) == 0;
}

// Sets r.Revision, which setName and the attenuator choice read later. The state keeps the full
// serial number, while SerialNumberDSP has room for 16 bits.
void setIdentity(const FamilyRow& f, DescriptionState& state, _ADC_INFO_EXT& r, const uint8_t* d,
                 uint32_t model) {
    const uint32_t serial = get<uint32_t>(d, block::kSerialNumber);
    state.serialNumber = serial;
    takeVersionText(r, d);
    copyText(r.DriverVersion, sizeof r.DriverVersion, f.driverText);
    r.DeviceIdentity = 0x4000B;
    r.SerialNumberLong = serial;
    // With a serialModulo of 10,000 a serial of 65,535 is kept whole and 123,456 becomes 3,456; a
    // modulo of 0 just drops the high bits.
    r.SerialNumberDSP =
        static_cast<uint16_t>((f.serialModulo && serial > 0xFFFF) ? serial % f.serialModulo : serial);
    r.ModelNumber = static_cast<uint16_t>(model);
    r.Revision = descriptionRevision(d);
}

void setChannelCounts(const FamilyRow& f, _ADC_INFO_EXT& r, const uint8_t* d) {
    const uint16_t reportedAdc = get<uint16_t>(d, block::kQuantityChannelADC);
    r.QuantityChannelADC = inRange(reportedAdc, f.adcLimit, f.adcFallback);
    r.QuantityChannelDAC = inRange(get<uint16_t>(d, block::kQuantityChannelDAC), f.dacLimit, f.dacLimit);
    if (f.setsFirstInput) {
        uint16_t first = 0;
        if (f.firstInputFromBlock) {
            const uint16_t reported = get<uint16_t>(d, blockA::kFirstInput);
            // Compared with the count as reported, before any fallback or limit; 0 or a number not
            // below that count leaves the first input at 0.
            if (reported >= 1 && reported < reportedAdc) first = reported;
        }
        setFirstUsableInput(r, first);
    }
    // Keeps at most inUseLimit inputs from the first usable one on: 16 inputs with first input 2
    // and limit 8 become 10.
    if (f.inUseLimit && r.QuantityChannelADC > firstUsableInput(r) + f.inUseLimit)
        r.QuantityChannelADC = static_cast<uint16_t>(firstUsableInput(r) + f.inUseLimit);
}

// The default name depends on the mode and options the record has before
// the steps after it set them.
void setName(const FamilyRow& f, const SampleFormat& format, _ADC_INFO_EXT& r, const uint8_t* d) {
    const char* name = reportedModelName(d, r.Revision);
    if (!name) {
        const Names& names = holds(f, f.nameBy, r) ? f.defaultName.when : f.defaultName.otherwise;
        name = r.ModaADC == 0 ? names.modeZero : (r.OptionFlags & kIcpOption) ? names.icp : names.plain;
    }
    copyText(r.NameDevice, sizeof r.NameDevice, name);
    r.QuantityChannelDigPort = format.digPort;
    // copyText has zeroed the rest of the field, so characters 4 to 6 can be compared even when
    // the name is shorter.
    if (f.widePortCode && std::strncmp(r.NameDevice + 4, f.widePortCode, 3) == 0)
        r.QuantityChannelDigPort = f.widePort;
}

void setChannels(const FamilyRow& f, _ADC_INFO_EXT& r, const uint8_t* d) {
    r.EnableADC = get<uint16_t>(d, block::kEnableADC);
    r.EnableDAC = get<uint16_t>(d, block::kEnableDAC);
    r.OptionFlags = get<uint16_t>(d, block::kOptions);
    r.TypeConnection = 3;
    const uint32_t channels = channelsInUse(f, r);
    r.NumberInput = static_cast<uint16_t>(channels);
    // Every channel in use starts selected, so eight give 0xFF.
    r.Channel = lowBits(channels);
    r.HCPChannel = 0;
    r.ChargeChannel = 0;
    r.ChannelExtra = 0;
    // With EnableDAC at 0 both DAC fields keep what the record had.
    if (r.EnableDAC != 0) {
        r.NumberOutDAC = 1;
        r.ChannelDAC = 1;
    }
}

// Reads NameDevice and OptionFlags, so it must follow setName and setChannels. For one of family
// A's high-gain names with eight channels in use, entries 0 to 7 get code 2 and factor 100,
// entries 8 to 15 code 0 and factor 1, and entries 16 to 31 factor 0.
void setGainsAndAttenuators(const FamilyRow& f, _ADC_INFO_EXT& r) {
    bool highGain = false;
    for (const char* m : f.highGainNames)
        highGain = highGain || sameName(r.NameDevice, m);
    const uint32_t channels = channelsInUse(f, r);
    for (uint32_t i = 0; i < 32; ++i) {
        const bool set = i < f.amplifyEntries;
        const bool high = set && highGain && i < channels;
        r.KodAmplify[i] = high ? f.highGainCode : 0;
        r.Amplify[i] = high ? f.highGainFactor : set ? 1.0 : 0.0;
        r.PRUS[i] = 0;
        r.PreAmplify[i] = i < f.preampEntries ? 1.0 : 0.0;
    }
    if (f.clearStartTime) r.StartTime = 0;

    const bool attenuator = f.attenOption == 0 || (r.OptionFlags & f.attenOption) != 0;
    // An attenOption of 0 counts as an attenuator that is always there. Revisions above 2 take the
    // fine pair, the others the coarse one, which for family A is 0xFF00 with 65,280 / 65,536 =
    // 0.99609375.
    const AttenDefault& atten = !attenuator ? f.attenWithout : r.Revision > 2 ? f.attenFine : f.attenCoarse;
    for (uint32_t i = 0; i < 4; ++i) {
        const bool set = i < f.attenEntries;
        r.Atten[i] = set ? atten.code : 0;
        r.AttenFactorDAC[i] = set ? atten.factor : 0.0;
        r.AttenEx[i] = 0;
    }
    r.DacOutputValues[0] = 0;
    r.DacOutputValues[1] = 0;
    r.EnaExtStart = 0;
    r.CycleADC = 1;
    r.CycleDAC = 1;
    r.ExtCycle = 1;
}

void setRates(const FamilyRow& f, const SampleFormat& format, _ADC_INFO_EXT& r) {
    // The mode is stored before the picks below, which are handed the record as it stands. Family
    // A's model 2 gets mode 0 and Rate 320, its other models mode 2 and Rate 160.
    if (!f.modeFromDescription) r.ModaADC = static_cast<uint16_t>(pickU(f, r, f.mode));
    r.Rate = pickU(f, r, f.rate);
    r.RateDAC = pickU(f, r, f.rateDac);
    r.FreqADC = pickD(f, r, f.freqADC);
    r.MaxFreqADC = pickD(f, r, f.maxFreqADC);
    r.FreqDAC = pickD(f, r, f.freqDAC);
    r.ExtFreqDAC = pickD(f, r, f.extFreqDAC);
    r.MaxFreqDAC = pickD(f, r, format.maxFreqDAC);
    r.ExtOporFreqDAC = pickD(f, r, f.extOporFreqDAC);
    r.BaseFreqADC = r.ExtOporFreq = pickD(f, r, f.baseFreqADC);

    r.BufferADCServer = r.BufferDACServer = r.BufferADC = r.BufferDAC = 0;
    r.PointerADC = r.PointerDAC = r.Reserved792 = 0;
    r.SizeBufferADC = r.SizeBufferDAC = f.ring;
}

void setSampleFormat(const FamilyRow& f, const SampleFormat& format, DescriptionState& state,
                     _ADC_INFO_EXT& r, const uint8_t* d) {
    r.BitsADC = format.bitsADC;
    r.WordsADC = format.wordsADC;
    const bool dac32 = f.dacByBlock && d[block::kTypeDataDAC] == 1;
    r.BitsDAC = dac32 ? 32 : f.bitsDAC;
    r.WordsDAC = dac32 ? 2 : f.wordsDAC;
    state.calibrationLength = format.calibration;
    state.featureBits |= format.featureBits;
    // Must run after setRates, because family A's readFirmwareLine may replace MaxFreqADC; it also
    // adds its own feature bits to those of the format.
    if (format.readFirmware) format.readFirmware(state, r, d);
    setAt<uint32_t>(r, 1656, r.BitsDAC > 16 ? kDacStep32 : 0u);
}

// The per-channel values are checked against the resolution the record now
// has: the device's own when it gives one, else the default (the device's 0
// would zero every channel's resolution).
void setResolutions(const FamilyRow& f, _ADC_INFO_EXT& r, const uint8_t* d) {
    const float givenAdc = floatAt(d, block::kResolutionADC);
    const float givenDac = floatAt(d, block::kResolutionDAC);
    r.DigitalResolADC = givenAdc != 0 ? double(givenAdc) : f.resolutionADC;
    r.DigitalResolDAC = givenDac != 0 ? double(givenDac) : f.resolutionDAC;
    const float resAdc = float(r.DigitalResolADC);
    const float resDac = float(r.DigitalResolDAC);
    const bool pairs = f.pairsOnOdd && channelsInUse(f, r) == 4;
    // A table length of 0 in the row limits the writing to the channels present; a fixed length
    // also zeroes the entries past them.
    const uint32_t adcEntries =
        f.adcResolutionTable ? f.adcResolutionTable : std::min<uint32_t>(r.QuantityChannelADC, 32);
    for (uint32_t c = 0; c < adcEntries; ++c) {
        // In the four-pair mode a channel's value stands at the odd entry: channel 0 reads entry 1
        // and channel 3 reads entry 7.
        const uint32_t entry = pairs ? 2 * c + 1 : c;
        if (c < r.QuantityChannelADC && entry < 32) {
            const float v = floatAt(d, block::kChannelResolutionADC + 4 * entry);
            r.DigitalResolChanADC[c] = plausibleFloat(v, resAdc) ? v : resAdc;
        } else {
            r.DigitalResolChanADC[c] = 0.0f;
        }
    }
    const uint32_t dacEntries =
        f.dacResolutionTable ? f.dacResolutionTable : std::min<uint32_t>(r.QuantityChannelDAC, 4);
    for (uint32_t c = 0; c < dacEntries; ++c) {
        const float v = floatAt(d, block::kChannelResolutionDAC + 4 * c);
        r.DigitalResolChanDAC[c] = c < r.QuantityChannelDAC ? (plausibleFloat(v, resDac) ? v : resDac) : 0.0f;
    }
}

void setPacketsAndBuffers(const FamilyRow& f, const SampleFormat& format, _ADC_INFO_EXT& r) {
    r.MaxSizePacketADC = 504;
    r.MaxSizePacketDAC = 512;
    r.MaxQuantityPacketsADC = f.maxPacketsADC;
    r.MaxQuantityPacketsDAC = f.maxPacketsDAC;
    r.SizePacketADC = static_cast<uint16_t>(pickU(f, r, f.sizePacketADC));
    r.SizePacketDAC = static_cast<uint16_t>(pickU(f, r, f.sizePacketDAC));
    r.QuantityPacketsADC = static_cast<uint16_t>(pickU(f, r, f.packetsADC));
    r.QuantityPacketsDAC = static_cast<uint16_t>(pickU(f, r, f.packetsDAC));
    r.InterruptADC = pickU(f, r, f.interruptADC);
    r.InterruptDAC = pickU(f, r, f.interruptDAC);
    // 0x7E00 is 504 * 64, the largest ADC packet times family A's largest packet count.
    r.MaxInterruptADC = 0x7E00;
    r.MaxInterruptDAC = f.maxInterruptDAC;

    // The row's size is the weakest choice: an entry for the model replaces it, and a size in the
    // format replaces both. Family A's model 1 gets 0x4000 with 16-bit samples but 2,000,000 with
    // 32-bit ones.
    uint32_t size = pickU(f, r, f.bufferDSP);
    uint32_t max = (f.maxBufferDSPRevision2 && r.Revision == 2) ? f.maxBufferDSPRevision2 : f.maxBufferDSP;
    for (const ModelBuffer& m : f.modelBuffers)
        if (m.model == r.ModelNumber) {
            size = m.size;
            max = m.max;
        }
    if (format.bufferDSP) size = max = format.bufferDSP;
    r.SizeBufferDSPDAC = size;
    // A ceiling of 0 leaves the record's own value, as for family A's model 0 with 16-bit samples.
    if (max) r.MaxSizeBufferDSPDAC = max;
}

} // namespace

// Fills the record in an order the steps rely on: identity gives the revision, counts and mode
// feed the name, name and options choose the gains, and the sample format follows the rates
// because it may replace one of them. A refused model returns a nonzero number before anything in
// the state or the record is written.
int32_t makeDefaultInfoByRow(const FamilyRow& f, DescriptionState& state, _ADC_INFO_EXT& r,
                             const uint8_t* d) {
    const uint32_t model = get<uint32_t>(d, block::kModelNumber);
    if (model < f.firstModel || model > f.lastModel) return otherModel(model);
    const SampleFormat& format = (f.format32ByBlock && d[block::kTypeDataADC] == 1) ? f.format32 : f.format;

    setIdentity(f, state, r, d, model);
    setChannelCounts(f, r, d);
    if (f.modeFromDescription) r.ModaADC = get<uint16_t>(d, block::kModaADC);
    setName(f, format, r, d);
    setChannels(f, r, d);
    setGainsAndAttenuators(f, r);
    setRates(f, format, r);
    setSampleFormat(f, format, state, r, d);
    setResolutions(f, r, d);
    setPacketsAndBuffers(f, format, r);
    clearEndOfDefaults(r);
    return 0;
}

} // namespace varnik::knet::detail
