// Family B back-end (type 19): slow multi-channel recorders with up to 32
// ADC inputs at one of six fixed rates (2,500 Hz down to 50 Hz), one DAC
// output, a UART, a quartz clock and a few measured service values, on their
// USB driver or the family's Ethernet library. The command lock is the
// family's named mutex on both paths; the record, command-block and digital
// operations are the shared ones of family A's kind with family B's tables.
// The calibration table lives apart in the device: a record read over USB
// fetches it (command 19) when the record does not carry one. Slots 0..136.
#include <algorithm>
#include <bit>

#include "family.h"
#include "family_row.h"
#include "shared.h"
#include "uart.h"

namespace varnik::quorin {

namespace {

using namespace fam;

// Fills family B's row with shared helpers and with local functions where this device needs its
// own steps. Record changes go through recalc, which derives the frequencies, and apply, which
// fits the record to the device's current one and sends it. Commands are built with makeCommand
// and sent under the family lock. A null driver handle selects the Ethernet path throughout. In
// fillFamBOperations the shared fillers run before the local assignments that may replace their
// entries, so that order must be kept.
constexpr uint32_t kIdentity = 0x4000B;
// Ordered from fastest to slowest and indexed by the record's Rate, so limiting an index to
// kLastRate picks 50 Hz.
constexpr double kRates[] = {2500.0, 1000.0, 500.0, 250.0, 100.0, 50.0};
constexpr uint32_t kLastRate = std::size(kRates) - 1;
constexpr double kDacClock = 10'000.0;
constexpr double kClock1 = shared::kRecorderClock1;
constexpr int kInputs = 32, kOutputs = 1;
constexpr uint32_t kReqRegistrator = 0x2220B0, kReqResetAM = 0x2220B4, kReqService = 0x2220B8;
constexpr uint16_t kSwitchUart = 775, kReadFromUart = 776, kAsynchrGate = 777;
constexpr uint16_t kGetActuator = 1537, kSetActuator = 1538;

Family& F() {
    return famB();
}
const uart::Rules kUart{famB, "FamB", true};
const OpenRules kOpen{kIdentity, true, false, nullptr};

int32_t lockedExchange(int32_t slot, CommandBlockData& b) {
    FamilyLock lock(F(), slot);
    return exchangeBlock(F(), slot, b, false);
}

// The record, with the device's calibration table when the record carries none.
int32_t getData(int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(p);
    auto* h = F().handle(slot);
    if (!h) {
        // A library without this entry is reported as kMissing, apart from a call that was made
        // and failed.
        if (!hasEntry(F(), conn::Op::GetData)) return kMissing | kEthernet;
        const int32_t st = conn::call(*F().transport(), conn::Op::GetData, slot, intptr_t(0), p);
        return st != 0 ? (st | kEthernet) : 0;
    }
    if (!driverRequest(h, req::kGetData, p, 2048)) return kFailed;
    // The resolution is narrowed to float because the table holds floats; compared as a double, an
    // equal value could look different.
    const float resolution = float(r->DigitalResolADC);
    // Entry 0 decides for the whole table. Zero or the plain resolution means the record carries
    // no calibration and the table is fetched; any other value is kept as it is.
    if (r->DigitalResolChanADC[0] != 0.0f && r->DigitalResolChanADC[0] != resolution) return 0;
    // Under the command lock (recursive), so the block cannot interleave with another process's exchange.
    FamilyLock lock(F(), slot);
    CommandBlockData b = makeCommand(command::kReadCalibration, 66);
    // The fetch counts only if the request went through and the reply repeats the command's code.
    const bool got = driverRequest(h, req::kProcessBlock, &b, 512) && b.code == command::kReadCalibration;
    for (int i = 0; i < kInputs; ++i) {
        float ratio = 0;
        int32_t offset = 0;
        if (got) {
            // The payload holds 32 float ratios followed by 32 integer offsets from byte 128.
            // Input 3, for example, has its ratio at byte 12 and its offset at byte 140.
            std::memcpy(&ratio, b.payload + 4 * i, 4);
            std::memcpy(&offset, b.payload + 128 + 4 * i, 4);
        }
        // A zero, negative or NaN ratio fails the test and is replaced by the plain resolution, so
        // later divisions by the ratio do not meet an empty entry.
        r->DigitalResolChanADC[i] = ratio > 0 ? ratio : resolution;
        r->CalibrOffsetADC[i] = got ? offset : 0;
    }
    return 0; // a failed fetch leaves the default ratios, not an error
}

int32_t recalc(Rec* r) {
    // Must come before the table lookup, which would otherwise read past the six rates.
    if (r->Rate > kLastRate) r->Rate = kLastRate;
    r->FreqADC = kRates[r->Rate];
    r->ExtFreqDAC = r->MaxFreqDAC = kDacClock;
    // RateDAC divides the 10,000 Hz clock: 4 gives 2,500 Hz. Zero counts as no division.
    double d = r->RateDAC != 0 ? kDacClock / double(r->RateDAC) : kDacClock;
    r->ExtFreqDAC = d;
    // A master puts its own rate into the reference field. Otherwise an enabled external reference
    // above 1 Hz replaces the computed rate and the divider returns to 1: with a reference of
    // 8,000, FreqDAC, ExtFreqDAC and MaxFreqDAC all become 8,000.
    if (r->MasterSynchr != 0) {
        r->ExtOporFreqDAC = d;
    } else if (r->EnaExtFreqDAC != 0 && r->ExtOporFreqDAC > 1.0) {
        r->ExtFreqDAC = r->MaxFreqDAC = d = r->ExtOporFreqDAC;
        r->RateDAC = 1;
    }
    r->FreqDAC = d;
    return 0;
}

int32_t apply(int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(p);
    Record cur;
    // The device's present record is read first, because recorderLines and neutral both work from
    // it. A failure here carries kStep1, which sets it apart from a failed write.
    int32_t st = getData(slot, cur.bytes);
    if (st != 0) return st | kStep1;
    // Only the low byte counts, and it is limited to 0 or 1: 0x0103 becomes 3 and then 1.
    r->ModaADC &= 0x00FF;
    if (r->ModaADC > 1) r->ModaADC = 1;
    // The input count follows from the channel mask: 0x0000000F gives 4. An empty mask still
    // counts as one input.
    r->NumberInput = uint16_t(std::max(1, std::popcount(r->Channel)));
    // Set before recalc, so the DAC rate comes out as the full clock unless an external reference
    // takes over.
    r->RateDAC = 1;
    shared::recorderLines(r, cur.get(), kDacClock);
    recalc(r);
    const uint16_t g = uint16_t(r->NumberInput * r->WordsADC);
    // The packet is cut to a whole number of input sets. With 3 inputs of 2 words, g is 6, and a
    // maximum of 256 gives 42 * 6 = 252. A zero g would divide by zero, so the size then stays as
    // it was.
    if (g != 0 && r->MaxSizePacketADC > g) r->SizePacketADC = uint16_t(g * (r->MaxSizePacketADC / g));
    neutral(r, cur.get(), kInputs, kOutputs, false);
    return exchange(F(), slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

// The limits that the shared row operations apply to this family. The masks must agree with the
// counts: 32 inputs fill all 32 bits, and one output leaves only bit 0.
constexpr FamilyRow kRecord{
    .family = famB,
    .apply = apply,
    .recalc = recalc,
    .derived = [](Rec* r, const Rec* device) { neutral(r, device, kInputs, kOutputs, false); },
    .adcMaskFirst = 1,
    .adcMaskLast = 0xFFFFFFFFu,
    .inputsCheck = InputsCheck::FirstAlways,
    .dacMaskLast = 1,
    .inputs = kInputs,
    .outputs = kOutputs,
    .lastGainCode = -1};

int32_t setRateIndex(int32_t slot, uint32_t index) {
    return rowSetter(kRecord, slot, [&](Rec* r) {
        // An index past the table picks the slowest rate, so 9 acts as 5 and gives 50 Hz. recalc
        // then brings FreqADC into line before the record is applied.
        r->Rate = std::min(index, kLastRate);
        recalc(r);
        return kApply;
    });
}

const DefaultsRow kDefaults{kRecord, [](Rec* r, uint8_t* bytes) {
                                if (r->QuantityChannelADC < 1 || r->QuantityChannelADC > 32)
                                    r->QuantityChannelADC = 32;
                                const uint16_t q = r->QuantityChannelADC;
                                // Shifting a 32-bit value by 32 is undefined, so the full mask is
                                // a case of its own. Five inputs give 0x1F.
                                r->Channel = q >= 32 ? 0xFFFFFFFFu : (1u << q) - 1;
                                r->NumberInput = q;
                                for (int i = 0; i < 32; ++i)
                                    r->Amplify[i] = 1.0;
                                std::memset(bytes + 674, 0, 6);
                                std::memset(bytes + 688, 0, 24);
                                r->AttenFactorDAC[0] = 1.0;
                                r->Atten[0] = 0;
                                r->ModaADC = 1;
                                // Index 0 is 2,500 Hz. Both rate fields have to be set before
                                // recalc, which derives the frequencies from them.
                                r->Rate = 0;
                                r->RateDAC = 1;
                                recalc(r);
                                r->ExtOporFreq = kClock1;
                                r->ExtOporFreqDAC = kDacClock;
                                shared::recorderPackets(r);
                            }};

int32_t setDefaultCalibration(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    auto* h = F().handle(slot);
    if (!h) return kFailed; // nothing goes out over Ethernet
    CommandBlockData b = makeCommand(command::kWriteCalibration, 66);
    const float adc = float(r->DigitalResolADC), dac = float(r->DigitalResolDAC);
    // Each input gets the plain resolution as its ratio, in the same places getData reads them
    // from; the output's ratio goes to byte 256.
    for (int i = 0; i < kInputs; ++i)
        std::memcpy(b.payload + 4 * i, &adc, 4);
    std::memcpy(b.payload + 256, &dac, 4);
    // The driver answers in the buffer it is given, so the first request uses a copy and keeps b
    // intact for the second. Its result is not looked at; the second request, with length 64,
    // decides the outcome.
    CommandBlockData first = b;
    driverRequest(h, req::kProcessBlock, &first, 512);
    b.length = 64;
    if (!driverRequest(h, req::kProcessBlock, &b, 512)) return kFailed;
    return b.code == command::kWriteCalibration ? 0 : kOverflow;
}

int32_t readUT(int32_t slot, float* u1, float* u2, float* u3, float* u4, float* t) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    const int32_t st =
        exchange(F(), slot, kReqService, conn::Op::ReadUT, r.bytes, Answer::ErrorCode, Answer::Zero);
    if (st != 0) return st;
    uint16_t u[4];
    int16_t s;
    float scale, signedScale;
    // The reply lies at the start of the record buffer: four unsigned 16-bit readings, a signed
    // one at byte 8, and the two scales at bytes 12 and 16. Copying by bytes avoids alignment
    // trouble.
    std::memcpy(u, r.bytes, 8);
    std::memcpy(&s, r.bytes + 8, 2);
    std::memcpy(&scale, r.bytes + 12, 4);
    std::memcpy(&signedScale, r.bytes + 16, 4);
    float* outs[] = {u1, u2, u3, u4};
    // Callers may pass null for values they do not want. A raw reading of 2000 with scale 0.5
    // comes out as 1000. On failure none of the outputs is written.
    for (int i = 0; i < 4; ++i)
        if (outs[i]) *outs[i] = float(u[i]) * scale;
    if (t) *t = float(s) * signedScale;
    return 0;
}

int32_t recorderRequest(int32_t slot, uint32_t code, conn::Op op) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    // The record only serves as the buffer for the exchange; what comes back in it is dropped and
    // the status alone is returned.
    Record r;
    return exchange(F(), slot, code, op, r.bytes, Answer::ErrorCode, Answer::Zero);
}

int32_t processCommand(int32_t slot, void* block, int32_t* size) {
    if (size && *size < 512) return kBadIndex;
    if (badSlot(slot) || !block) return kBadIndex;
    CommandBlockData b;
    std::memcpy(&b, block, 512);
    const int32_t st = exchangeBlock(F(), slot, b, false);
    // The block goes back to the caller whether or not the exchange succeeded, so read the return
    // value before trusting its contents.
    std::memcpy(block, &b, 512);
    return st;
}

int32_t actuator(int32_t slot, uint16_t code, int32_t value, int32_t* out) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData b = makeCommand(code, 2);
    const uint32_t v = uint32_t(value); // the state is a 32-bit word at offset 8
    std::memcpy(b.payload, &v, 4);
    const int32_t st = lockedExchange(slot, b);
    // For these commands an overflow status is reported to the caller as an unsupported operation.
    if (st == kOverflow) return kNotSupported;
    // The state is handed out only after success; otherwise the caller keeps the 0 stored at
    // entry. Setting passes null here and drops the reply.
    if (st == 0 && out) {
        uint32_t state;
        std::memcpy(&state, b.payload, 4);
        *out = int32_t(state);
    }
    return st;
}

int32_t readFromUart(int32_t slot, void* buffer, int32_t* length) {
    if (!length) return kBadIndex;
    // The requested size is saved before *length is cleared, so every failure reports zero bytes.
    // Negative requests become 0 and large ones stop at the block's limit.
    const int32_t want = std::clamp(*length, 0, uart::kBlockMax);
    *length = 0;
    if (badSlot(slot)) return kBadIndex;
    // A null buffer is accepted only when no bytes are asked for.
    if (want > 0 && !buffer) return kBadIndex;
    CommandBlockData b = makeCommand(kReadFromUart, uint32_t(want));
    const int32_t st = lockedExchange(slot, b);
    if (st != 0) return st;
    const int32_t got =
        int32_t(std::min<uint32_t>(b.length, uint32_t(want))); // never past the caller's buffer
    if (got > 0) std::memcpy(buffer, b.payload, size_t(got));
    *length = got;
    return 0;
}

int32_t readPtp(int32_t slot, uint8_t* first, uint8_t* second, uint8_t* value1, uint8_t* value2,
                uint8_t* value3) {
    const PtpOut out{first, second, value1, value2, value3};
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData b = makeCommand(command::kReadTimeSync, 252);
    const int32_t st = lockedExchange(slot, b);
    if (st != 0) return st;
    // Without the tag at its start the reply is not unpacked, and the outputs stay as zero() left
    // them.
    if (std::memcmp(b.payload, kPtpTag, 4) != 0) return kOverflow;
    out.fill(b);
    return 0;
}

// The network settings: the record's requests over USB, commands 21 and 22 over Ethernet.
int32_t netByCommand(int32_t slot, CommandBlockData& b) {
    // Callers hold the family lock around this call. A failed call keeps its own status, while a
    // reply with a non-zero status becomes kOverflow. Checking the reply's code is left to the
    // callers, as each expects its own.
    uint32_t cap = 512;
    const int32_t st = blockCall(F(), slot, conn::Op::ProcessCommand, &b, cap);
    if (st != 0) return st | kEthernet;
    return b.status != 0 ? (kOverflow | kEthernet) : 0;
}
int32_t readNet(int32_t slot, const NetOut& out) {
    // Comes before zero(), so outputs are cleared only when the whole set is present.
    if (!out.complete()) return kBadIndex;
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    if (F().handle(slot)) return readNetUsb(F(), slot, out);
    CommandBlockData b = makeCommand(command::kReadNetwork, 44);
    const int32_t st = netByCommand(slot, b);
    if (st != 0) return st;
    if (b.code != command::kReadNetwork) return kOverflow | kEthernet;
    netFromBlock(b, out);
    return 0;
}
int32_t saveNet(int32_t slot, const NetIn& in) {
    if (badSlot(slot)) return kBadIndex;
    if (!in.complete()) return kBadIndex;
    // Reads through the port pointer, so it relies on the completeness check before it.
    if (!portAccepted(*in.port)) return kHeld;
    FamilyLock lock(F(), slot);
    if (F().handle(slot)) return saveNetUsb(F(), slot, in);
    CommandBlockData b = makeCommand(command::kSaveNetwork, 44);
    netToBlock(b, in);
    const int32_t st = netByCommand(slot, b);
    if (st != 0) return st;
    return b.code != command::kSaveNetwork ? (kOverflow | kEthernet) : 0;
}

} // namespace

void fillFamBOperations(Family& f) {
    fillCommonEntries<famB, kOpen>(f);
    // Placed after the common entries so that the version which also fetches the calibration table
    // is the one the row keeps.
    f.getData = getData;
    fillRecordEntries<kRecord, unitGains<kRecord>>(f);
    f.getInfo = rowGetInfo<kRecord>;
    f.applyInfo = apply;
    f.initDSP = rowReset<kDefaults>;
    f.setRateADC = setRateIndex;
    f.setAttenDAC = rowSetAttenWord<kRecord>;
    f.readSettingsEthernet = [](int32_t s, uint8_t* a, uint16_t* p, uint8_t* m, uint8_t* g, uint8_t* mac,
                                uint8_t* o1, uint8_t* o2, uint16_t* w1, uint16_t* w2) {
        return readNet(s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.saveSettingsEthernet = [](int32_t s, const uint8_t* a, const uint16_t* p, const uint8_t* m,
                                const uint8_t* g, const uint8_t* mac, const uint8_t* o1, const uint8_t* o2,
                                uint16_t w1, uint16_t w2) {
        return saveNet(s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.readSettingsPTP = readPtp;
    f.setDefaultCalibrData = setDefaultCalibration;
    f.setStartTime = [](int32_t s, uint32_t low, uint32_t high) {
        return shared::setStartTime(famB(), s, low, high, apply);
    };
    fillCommandEntries<famB>(f);
    // Has to follow fillCommandEntries, so that this version with its size check stays in the row.
    f.processCommand = processCommand;
    f.readUT = readUT;
    f.setRegistratorMode = [](int32_t s) {
        return recorderRequest(s, kReqRegistrator, conn::Op::SetRegistratorMode);
    };
    f.resetAM = [](int32_t s) { return recorderRequest(s, kReqResetAM, conn::Op::ResetAM); };
    f.switchUART = [](int32_t s, int32_t first, int32_t second) {
        if (badSlot(s)) return kBadIndex;
        CommandBlockData b = makeCommand(kSwitchUart, 4);
        // The two arguments travel as 16-bit words side by side in 4 bytes; higher bits are cut
        // off, so 65537 is sent as 1.
        const uint16_t v[2] = {uint16_t(first), uint16_t(second)};
        std::memcpy(b.payload, v, 4);
        return lockedExchange(s, b);
    };
    f.readFromUART = readFromUart;
    f.asynchrGate = [](int32_t s, int32_t value) {
        if (badSlot(s)) return kBadIndex;
        CommandBlockData b = makeCommand(kAsynchrGate, 2);
        const uint16_t v = uint16_t(value);
        std::memcpy(b.payload, &v, 2);
        return lockedExchange(s, b);
    };
    // Reading sends 0 as the state word and returns the device's answer; setting sends the state
    // and returns the status alone.
    f.getActuator = [](int32_t s, int32_t* state) { return actuator(s, kGetActuator, 0, state); };
    f.setActuator = [](int32_t s, int32_t state) { return actuator(s, kSetActuator, state, nullptr); };
    shared::fillUartEntries<kUart, apply>(f);
}

} // namespace varnik::quorin
