// Family A command blocks and the settings that travel in them or in the
// record: raw commands, label, network and time-synchronisation settings,
// vibration control, calibration writes, model name, built-in generator.
#include <algorithm>
#include <cmath>

#include "famA.h"
#include "family.h"

namespace varnik::quorin {

namespace {

using namespace fam;

// Operations here either carry a command block to the device and back, or read the device record,
// change a few fields in a local copy and send that copy out. Block operations mostly go through
// lockedExchange; the network settings take the lock themselves, because USB and Ethernet follow
// different paths under it. Calibration and generator changes hold the lock from the first read to
// the final write, so the copy they send is based on the state they read. Results are status codes
// with zero for success, and kStep1 or kEthernet is or-ed in to mark where a failure arose.
Family& F() {
    return famA();
}
// Any converter wider than 16 bits takes the 24-bit way. This one test picks the calibration
// layout and decides whether network settings can travel over Ethernet.
bool is24(const Rec* r) {
    return r->BitsADC > 16;
}

// One block exchange under the family's command lock.
int32_t lockedExchange(int32_t slot, CommandBlockData& b, bool flagNet = false) {
    FamilyLock lock(F(), slot);
    return exchangeBlock(F(), slot, b, flagNet);
}

// A calibration record: request 0x222080 over USB; over Ethernet the 24-bit
// writes go to the library's SetResolution and the 16-bit ones are refused.
int32_t writeCalibration(int32_t slot, Rec* r, bool bits24) {
    // A handle means the device is on the USB driver. A request that fails gives kFailed; one that
    // goes through leaves its result in the record's ErrorCode. Callers already hold the family
    // lock.
    if (auto* h = F().handle(slot)) {
        if (!driverRequest(h, kReqCalibration, r, 2048)) return kFailed;
        return int32_t(r->ErrorCode);
    }
    if (!bits24) return kFailed;
    int32_t st =
        conn::call(*F().transport(), conn::Op::SetResolution, slot, intptr_t(0), static_cast<void*>(r));
    // The Ethernet mark is added to failures only, so success stays exactly zero for callers that
    // test st != 0.
    return st != 0 ? (st | kEthernet) : 0;
}

// Drops the fraction towards zero and clamps first, because casting an out-of-range double to
// int32_t is undefined. So -2.7 gives -2, 3e9 gives 2147483647 and NaN gives 0.
int32_t trunc32(double v) {
    if (std::isnan(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
// The offset in codes of a calibration entry whose old ratio may be 0.
int32_t offsetCodes(double offset, double scale, float old) {
    // Dividing by the old ratio turns the offset into codes: offset 5, scale 2 and old ratio 0.5
    // give 20. A zero ratio gives 0 instead of a division by zero.
    return old == 0.0f ? 0 : trunc32(offset * scale / double(old));
}

// Limits to plus or minus 2147483640, eight short of the negative int32 limit, so 3e9 gives
// 0x7FFFFFF8. NaN fails both comparisons and reaches the last line, where it becomes 0.
int32_t saturated(double v) {
    if (v > 2147483640.0) return int32_t(0x7FFFFFF8);
    if (v < -2147483640.0) return int32_t(0x80000008u);
    return std::isnan(v) ? 0 : int32_t(std::trunc(v));
}

} // namespace

int32_t FamA_SendCommand(int32_t slot, const void* block, int32_t* size) {
    return sendCommand(F(), slot, const_cast<void*>(block), size);
}
int32_t FamA_ReceiveCommand(int32_t slot, void* block, int32_t* size) {
    return receiveCommand(F(), slot, block, size);
}

int32_t FamA_ProcessCommand(int32_t slot, void* block) {
    if (badSlot(slot)) return kBadIndex;
    if (!block) return kBadIndex;
    CommandBlockData b;
    // The exchange works on a local copy, so the caller's memory needs no particular alignment,
    // but it must hold 512 bytes for reading and writing.
    std::memcpy(&b, block, 512);
    int32_t st = exchangeBlock(F(), slot, b, false);
    // The caller gets the result twice: in full as the return value, and its low 16 bits in the
    // block. The block is copied back after a failed exchange too.
    b.status = uint16_t(st);
    std::memcpy(block, &b, 512);
    return st;
}

int32_t FamA_SetDeviceLabel(int32_t slot, const char16_t* text) {
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData b;
    // A label that labelBlock turns down gives its status back at once, and nothing is sent.
    const int32_t st = labelBlock(text, b);
    return st != 0 ? st : lockedExchange(slot, b);
}

int32_t FamA_GetDeviceLabel(int32_t slot, char16_t* out, int32_t capacity) {
    // The text is emptied before any check, so a failed call leaves an empty string rather than
    // old contents. The later checks ask for room for 32 characters.
    if (out && capacity > 0) out[0] = 0;
    if (badSlot(slot)) return kBadIndex;
    if (!out || capacity < 32) return kHeld;
    CommandBlockData b = makeCommand(command::kReadLabel, 32);
    int32_t st = lockedExchange(slot, b);
    if (st != 0) return st;
    return labelText(b, out, capacity);
}

int32_t FamA_ReadSettingsEthernet(int32_t slot, uint8_t* address, uint16_t* port, uint8_t* mask,
                                  uint8_t* gateway, uint8_t* mac, uint8_t* option1, uint8_t* option2,
                                  uint16_t* word1, uint16_t* word2) {
    const NetOut out{address, port, mask, gateway, mac, option1, option2, word1, word2};
    // All the pointers are needed. The test comes before zero(), so an incomplete set is left
    // untouched, while a bad slot or a failed read returns with cleared outputs.
    if (!out.complete()) return kBadIndex;
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    if (F().handle(slot)) return readNetUsb(F(), slot, out);
    Record r;
    // Over Ethernet the record is read first only to learn the converter width: a device of 16
    // bits or less is refused before any command goes out.
    if (F().getData(slot, r.bytes) != 0 || !is24(r.get())) return kFailed | kEthernet;
    CommandBlockData b = makeCommand(command::kReadNetwork, 44);
    uint32_t cap = 512;
    int32_t st = blockCall(F(), slot, conn::Op::ProcessCommand, &b, cap);
    if (st != 0) return st | kEthernet;
    // A reply counts only if it repeats the command's code with status zero. Otherwise nothing is
    // unpacked and the outputs keep their zeros.
    if (b.code != command::kReadNetwork || b.status != 0) return kOverflow | kEthernet;
    netFromBlock(b, out);
    return 0;
}

int32_t FamA_SaveSettingsEthernet(int32_t slot, const uint8_t* address, const uint16_t* port,
                                  const uint8_t* mask, const uint8_t* gateway, const uint8_t* mac,
                                  const uint8_t* option1, const uint8_t* option2, uint16_t word1,
                                  uint16_t word2) {
    if (badSlot(slot)) return kBadIndex;
    const NetIn in{address, port, mask, gateway, mac, option1, option2, word1, word2};
    if (!in.complete()) return kBadIndex;
    // The port is read through its pointer, so this check has to follow complete(). It also runs
    // before the lock, so a refused port never reaches the device.
    if (!portAccepted(*port)) return kHeld;
    FamilyLock lock(F(), slot);
    if (F().handle(slot)) return saveNetUsb(F(), slot, in);
    Record r;
    if (F().getData(slot, r.bytes) != 0 || !is24(r.get())) return kFailed | kEthernet;
    CommandBlockData b = makeCommand(command::kSaveNetwork, 44);
    netToBlock(b, in);
    uint32_t cap = 512;
    int32_t st = blockCall(F(), slot, conn::Op::ProcessCommand, &b, cap);
    if (st != 0) return st | kEthernet;
    if (b.code != command::kSaveNetwork || b.status != 0) return kOverflow | kEthernet;
    return 0;
}

int32_t FamA_ReadSettingsPTP(int32_t slot, uint8_t* first, uint8_t* second, uint8_t* value1, uint8_t* value2,
                             uint8_t* value3) {
    const PtpOut out{first, second, value1, value2, value3};
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData b = makeCommand(command::kReadTimeSync, 252);
    int32_t st = lockedExchange(slot, b);
    if (st != 0) return st;
    // The payload is taken as time settings only when it starts with the four tag bytes; any other
    // reply leaves the outputs cleared.
    if (std::memcmp(b.payload, kPtpTag, 4) != 0) return kOverflow;
    out.fill(b);
    return 0;
}

int32_t FamA_SaveSettingsPTP(int32_t slot, bool first, bool second, uint8_t value1, uint8_t value2,
                             uint8_t value3) {
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData b = ptpSaveBlock(first, second, value1, value2, value3);
    return lockedExchange(slot, b);
}

int32_t FamA_SetVibrationControlParams(int32_t slot, int32_t input, int32_t mode, const void* data, int32_t n,
                                       double level, double value) {
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st;
    // Virtual channels are not accepted: with 18 channels of which 2 are virtual, inputs 0 to 15
    // pass. The limit of 31 also bounds the index into the per-channel tables whatever counts the
    // record holds.
    if (input < 0 || input >= int32_t(r->QuantityChannelADC) - int32_t(r->QuantityChannelVirtual) ||
        input > 31)
        return kHeld;
    // The input's own ratio is preferred, and zero means it has none. The common resolution then
    // stands in, rounded through float to the precision of the table entries.
    double ratio = r->DigitalResolChanADC[input];
    if (ratio == 0) ratio = double(float(r->DigitalResolADC));
    if (ratio == 0) return kHeld; // no resolution to convert the level with: nothing is sent
    // The level is divided by 1000, multiplied by the gain and divided by the ratio: level 500,
    // gain 10 and ratio 0.25 give 0.5 * 10 / 0.25 = 20 codes.
    const int32_t codes = trunc32(level / 1000.0 * r->Amplify[input] / ratio);
    CommandBlockData b = makeCommand(command::kVibrationParams, 16);
    const uint32_t in = uint32_t(input);
    const uint32_t modeWord = uint32_t(mode);
    const float v = float(value);
    // The fixed part is four 32-bit words in this order: input, level in codes, mode, value as a
    // float. They make up the 16 bytes given as the block's length.
    std::memcpy(b.payload + 0, &in, 4);
    std::memcpy(b.payload + 4, &codes, 4);
    std::memcpy(b.payload + 8, &modeWord, 4);
    std::memcpy(b.payload + 12, &v, 4);
    // Extra data follows the fixed part, and the length grows with it: 100 bytes make 116. The
    // limit of 488 keeps the copy inside the payload. With null data or a size outside 1 to 488,
    // the command goes out with its fixed part alone.
    if (data && n > 0 && n <= 488) {
        std::memcpy(b.payload + 16, data, size_t(n));
        b.length = 16 + uint32_t(n);
    }
    return lockedExchange(slot, b);
}

int32_t FamA_GetVibrationControlDiagnostics(int32_t slot, void* data, int32_t* size) {
    if (badSlot(slot)) return kBadIndex;
    if (!size) return kHeld;
    CommandBlockData b = makeCommand(command::kVibrationDiagnostics, 0);
    int32_t st = lockedExchange(slot, b);
    if (st != 0) return st;
    // The cap keeps the unsigned length from turning negative in int32_t, which the comparison
    // with the caller's size relies on.
    const int32_t length = int32_t(std::min<uint32_t>(b.length, 0x7FFFFFFF));
    // Null data is a size query: the exchange has already run, but only the length is handed back.
    if (!data) {
        *size = length;
        return 0;
    }
    // A negative size also ends here, since length is never negative; the conversion of *size to
    // size_t in the copy therefore cannot wrap.
    if (*size < length) {
        *size = length;
        return kLockRefused; // the caller's buffer is too small: its needed size comes back
    }
    // A reply longer than the block carries at most its payload.
    std::memcpy(data, b.payload, std::min<std::size_t>({size_t(length), sizeof b.payload, size_t(*size)}));
    *size = length;
    return 0;
}

int32_t FamA_SetCalibrDataADC(int32_t slot, int32_t n, double ratio, double offset) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 15) return kHeld;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    // The fixed range was checked before the read; the device's real channel count is known only
    // now.
    if (n >= r->QuantityChannelADC) return kHeld;
    const bool bits24 = is24(r.get());
    if (bits24) {
        // The offset has to be worked out before entry 0 receives the new ratio, because for input
        // 0 the old ratio sits in that same entry. In this layout entry 0 carries the values,
        // Channel names the input and TypeADC 2 marks an ADC entry.
        r->CalibrOffsetADC[0] = offsetCodes(offset, r->Amplify[n], r->DigitalResolChanADC[n]);
        r->Channel = uint32_t(n);
        r->TypeADC = 2;
        r->DigitalResolChanADC[0] = float(ratio);
    } else {
        // The 16-bit layout sends the whole ratio table with entry n changed in place. The offset
        // plays no part in it.
        r->TypeADC = 0;
        r->DigitalResolChanADC[n] = float(ratio);
    }
    return writeCalibration(slot, r.get(), bits24);
}

namespace {
// Serves both the plain and the differential call. TypeADC tells the device which table is meant:
// 1 for 16-bit outputs, 3 for 24-bit outputs and 4 for the differential entry.
int32_t setCalibrDac(int32_t slot, int32_t n, double ratio, double offset, bool differential) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 1) return kHeld;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    if (n >= r->QuantityChannelDAC) return kHeld;
    const bool bits24 = is24(r.get());
    if (differential) {
        if (!bits24) return kFailed;
        // With one output, n can only be 0 and k is 1. With two outputs k is 2 or 4, which the
        // next check turns away before anything is written.
        const int32_t k = (n + 1) * r->QuantityChannelDAC;
        // Only a device with one DAC output has the differential entry, at index 1.
        if (k >= 2) return int32_t(r->ErrorCode);
        r->CalibrOffsetDAC[0] = offsetCodes(offset, 1.0, r->DigitalResolChanDAC[k]);
        r->TypeADC = 4;
        r->ChannelDAC = uint32_t(n);
        r->DigitalResolChanDAC[0] = float(ratio);
    } else if (bits24) {
        // As with the inputs, the old ratio is used before entry 0 is overwritten, since for
        // output 0 they are the same element. Outputs have no gain here, so the scale is 1.
        r->CalibrOffsetDAC[0] = offsetCodes(offset, 1.0, r->DigitalResolChanDAC[n]);
        r->ChannelDAC = uint32_t(n);
        r->TypeADC = 3;
        r->DigitalResolChanDAC[0] = float(ratio);
    } else {
        r->TypeADC = 1;
        r->DigitalResolChanDAC[n] = float(ratio);
    }
    return writeCalibration(slot, r.get(), bits24);
}
} // namespace

int32_t FamA_SetCalibrDataDAC(int32_t slot, int32_t n, double ratio, double offset) {
    return setCalibrDac(slot, n, ratio, offset, false);
}
int32_t FamA_SetCalibrDataDiffDAC(int32_t slot, int32_t n, double ratio, double offset) {
    return setCalibrDac(slot, n, ratio, offset, true);
}

int32_t FamA_SetDefaultCalibrData(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    // Both counts come from the device, so they are clamped to the table sizes used below; a
    // virtual count above the total gives 0 inputs and an empty loop.
    const int inputs = std::clamp(int(r->QuantityChannelADC) - int(r->QuantityChannelVirtual), 0, 16);
    const int outputs = std::clamp(int(r->QuantityChannelDAC), 0, 2);
    if (is24(r.get())) {
        // Holds the latest failure. Later successes do not clear it, so a non-zero result means at
        // least one write failed even though the others were still tried.
        int32_t recorded = 0;
        constexpr double kSteps[3] = {0, 10.0, 100.0};
        for (int i = 0; i < inputs; ++i) {
            for (int j = 0; j < 3; ++j) {
                r->KodAmplify[i] = uint16_t(j);
                r->Channel = uint32_t(i);
                // Each input is written once per gain code 0 to 2. Code 0 takes the device's own
                // resolution, so the first element of kSteps is never used; codes 1 and 2 take 10
                // and 100.
                r->DigitalResolChanADC[0] = float(j == 0 ? r->DigitalResolADC : kSteps[j]);
                r->CalibrOffsetADC[0] = 0;
                r->TypeADC = 2;
                int32_t w = writeCalibration(slot, r.get(), true);
                if (w != 0) {
                    recorded = w;
                    // Leaves only the remaining gain codes of this input; the next input is still
                    // written.
                    break;
                }
            }
        }
        // Selectors 3 and 4 are the plain and differential output entries, as in setCalibrDac. A
        // failure skips the remaining outputs of that selector only.
        for (int16_t selector : {int16_t(3), int16_t(4)}) {
            for (int o = 0; o < outputs; ++o) {
                r->Atten[o] = 0;
                r->DigitalResolChanDAC[0] = float(r->DigitalResolDAC);
                r->Channel = 0;
                r->CalibrOffsetDAC[0] = 0;
                r->ChannelDAC = uint32_t(o);
                r->TypeADC = selector;
                int32_t w = writeCalibration(slot, r.get(), true);
                if (w != 0) {
                    recorded = w;
                    break;
                }
            }
        }
        return recorded;
    }
    auto* h = F().handle(slot);
    for (int i = 0; i < inputs; ++i)
        r->DigitalResolChanADC[i] = float(r->DigitalResolADC);
    // The 16-bit layout takes a whole table per request, so every ratio is filled in first. Inputs
    // go before outputs, and a failed input request returns before the output table is sent.
    r->TypeADC = 0;
    if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    for (int o = 0; o < outputs; ++o)
        r->DigitalResolChanDAC[o] = float(r->DigitalResolDAC);
    r->TypeADC = 1;
    if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    return 0;
}

int32_t FamA_GetNameDevice(int32_t slot, char* out, int32_t capacity) {
    // A default name is put in place first, so the caller has a name even when the slot is bad or
    // the record cannot be read.
    copyName(out, capacity, "MA3X");
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st;
    // A name stored in the device wins over one worked out from the record.
    if (copyStoredName(r.get(), out, capacity)) return 0;
    // Exactly four physical inputs selects the first name of each pair. For example, a non-zero
    // low byte in ModaADC with option bit 0x2 set gives MA3W for four inputs and MA3X for any
    // other count.
    const bool four = int(r->QuantityChannelADC) - int(r->QuantityChannelVirtual) == 4;
    const char* name;
    if ((r->ModaADC & 0xFF) == 0)
        name = four ? "MA6W" : "MA6X";
    else if (r->OptionFlags & 0x2)
        name = four ? "MA3W" : "MA3X";
    else
        name = four ? "MA3J" : "MA3Y";
    copyName(out, capacity, name);
    return 0;
}

int32_t FamA_SetSineBuiltinGenerator(int32_t slot, int32_t on, double frequency, double amplitude,
                                     double offset) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = FamA_GetInfoUnlocked(slot, r.get());
    if (st != 0) return st;
    if (!(r->GeneratorCaps & 0x2)) return kNotSupported;
    // Bits the device does not list in its capabilities are dropped before the sine bit changes:
    // state 0x5 with capabilities 0x3 gives 0x1, and switching on makes it 0x3.
    uint16_t control = uint16_t(r->GeneratorState & r->GeneratorCaps);
    control = on ? uint16_t(control | 0x2) : uint16_t(control & ~0x2);
    double ratio = r->DigitalResolChanDAC[0];
    if (ratio == 0) ratio = double(float(r->DigitalResolDAC));
    // The factor is the square root of two, the ratio of a sine's peak to its RMS value. Amplitude
    // 1 with ratio 0.5 gives 2.83, cut to 2 codes; zero or negative amplitudes give 0.
    const int32_t amplitudeCodes = amplitude <= 0 ? 0 : saturated(amplitude * 1.41421356237 / ratio);
    const int32_t hz = saturated(frequency);
    // This local hides the helper function of the same name for the rest of the method. Unlike the
    // amplitude, the offset keeps its sign.
    const int32_t offsetCodes = saturated(offset / ratio);
    // When all four values already match the record, the device is left alone. The comparison uses
    // codes, so a change smaller than one code counts as no change.
    if (control == r->GeneratorState && hz == r->SineFrequency && amplitudeCodes == r->SineAmplitude &&
        offsetCodes == r->SineOffset)
        return 0;
    r->GeneratorState = control;
    r->SineFrequency = hz;
    r->SineAmplitude = amplitudeCodes;
    r->SineOffset = offsetCodes;
    return FamA_ApplyInfo(slot, r.get());
}

} // namespace varnik::quorin
