// The command channel's data transfers and the block paths no back-end
// offers, the calls of the families' network libraries, calibration reads
// and writes, sensor memories (TEDS), master and quartz synchronisation and
// the times of the record: see network.h. What differs between families is
// a row of kRows; the entries below read their family's row and never a
// type code.
#include "network.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dispatch.h"
#include "family.h"
#include "guest.h"
#include "shared.h"
#include "varnik/os/lowmem.h"

namespace varnik::quorin {

Operations& kdsOperations(); // the device-server guest's (device/server)

namespace {

using namespace fam;

// How a family reads one channel's ADC or DAC calibration.
enum class CalibRead {
    None,
    Record,     // scale by the gain rule, offset in single or double precision (ADC of E; A above 16 bits)
    ScaleOnly,  // scale by the gain rule, offset 0 (ADC of C, D, F)
    Resolution, // the channel's resolution, offset 0 (DAC of C, D, F)
    ResolutionFamA,  // the resolution, and above 16 bits the offset in counts times it (DAC of A)
    AttenuatedFamE,  // the attenuation factor unless the output has no attenuator (DAC of E)
    DriverRequest,   // the driver's calibration request on channel 0 (family H)
    CalibrationTable // the device's table through command 19 (family B)
};
// How a family writes one channel's calibration inline (types whose back-end has no writer).
enum class CalibWrite { None, ScaleInRecord, OffsetInCounts, CalibrationTable };
// The master flag rule.
enum class Master {
    None,
    ClearOnly, // the device can only follow: a set flag is cleared, a request to lead refused
    Follow     // the flag follows the request
};
// How KProcessCommand runs.
enum class Process {
    BackEnd,
    Exchange,   // one exchange of the block, request 0x2220C8 or the library's ProcessCommand, under the lock
    SendReceive // two requests on one buffer, under the lock
};
// How command blocks travel where the back-end has no entry.
enum class Blocks {
    BackEnd,
    DriverOrTransport, // requests 0x2220C0 / 0x2220C4, else the family's library (with the owner check)
    ByReference        // the exchange record carries the caller's block: 0x22204C / 0x222054
};

struct Row {
    int32_t type; // the family's first type code
    // network library calls
    bool knet;       // Open, Close, GetReady, GetReadyExt
    bool knetExtras; // Bind, Subscribe, CancelOpen
    bool knetScan;
    // command channel
    Blocks blocks;
    Process process;
    uint32_t dataRecord; // bytes of the exchange record of a data transfer; 0: no data transfers
    uint32_t sendData;   // its request; 0: the type sends no data
    uint32_t receiveData;
    // calibration
    CalibRead adc, dac;
    int32_t adcLast, dacLast;          // channel limits of the reads
    bool adcBelowCount, dacBelowCount; // also below QuantityChannelADC / QuantityChannelDAC
    bool adcOffsetAbove16;             // the offset only when BitsADC is above 16
    CalibWrite write;
    int32_t writeAdcLast, writeDacLast;
    bool diffDac;           // the differential DAC entry after the outputs
    bool reloadStore;       // KReadCalibrData and KSaveCalibrData by driver request
    bool libraryResolution; // without a driver handle, the library's GetResolution / SaveResolution
    bool defaultsSteps;     // KSetDefaultCalibrData as three gain steps of channel 0
    int32_t defaultsBadIndex;
    // sensor memories
    bool teds;
    bool tedsPairs; // a device with exactly 4 inputs addresses input c as 2c + 1
    // synchronisation and time
    Master master;
    bool times;           // GPS and start time reads
    bool startTimeInline; // the start time written through the record here
    bool ptpStore;        // the PTP store as a command block here
};

constexpr CalibRead N = CalibRead::None;
// clang-format off
constexpr Row kRows[] = {
    // type knet  extra scan  blocks                      process           data  send      receive
    //   adc                     dac                        adcL dacL <adc  <dac  >16   write                      wA  wD  diff  reload lib   steps bad
    //   teds  pairs master            times startT ptp
    {10, false, false, false, Blocks::BackEnd,           Process::BackEnd, 1176, 0x222048, 0x222050,
         N,                      N,                         0,  0, false, false, false, CalibWrite::None,           0,  0, false, false, false, false, 0,
         false, false, Master::None,      false, false, false},
    {12, false, false, false, Blocks::BackEnd,           Process::SendReceive,  2048, 0,        0x222048,
         CalibRead::DriverRequest, N,                       0,  0, false, false, false, CalibWrite::OffsetInCounts, 0,  0, false, true,  false, true,  0x1100,
         false, false, Master::None,      false, false, false},
    {13, false, false, false, Blocks::DriverOrTransport, Process::BackEnd, 1176, 0,        0x222050,
         N,                      N,                         0,  0, false, false, false, CalibWrite::None,           0,  0, false, false, false, false, 0,
         false, false, Master::None,      false, false, false},
    {14, true,  true,  true,  Blocks::BackEnd,           Process::Exchange, 2048, 0x222048, 0x222050,
         CalibRead::Record,      CalibRead::ResolutionFamA, 15, 1, true,  true,  true,  CalibWrite::None,           0,  0, true,  true,  true,  false, 0,
         true,  true,  Master::ClearOnly, true,  true,  false},
    {15, true,  true,  false, Blocks::BackEnd,           Process::BackEnd, 2048, 0x222048, 0x222050,
         CalibRead::Record,      CalibRead::AttenuatedFamE, 1,  0, false, false, false, CalibWrite::None,           0,  0, false, true,  false, false, 0,
         true,  false, Master::ClearOnly, true,  true,  false},
    {16, true,  true,  false, Blocks::BackEnd,           Process::BackEnd, 2048, 0x222048, 0x222050,
         CalibRead::ScaleOnly,   CalibRead::Resolution,     15, 1, false, false, false, CalibWrite::ScaleInRecord,  15, 1, false, true,  false, false, 0,
         false, false, Master::Follow,    true,  false, false},
    {17, true,  true,  false, Blocks::BackEnd,           Process::BackEnd, 2048, 0x222048, 0x222050,
         CalibRead::ScaleOnly,   CalibRead::Resolution,     3,  3, false, false, false, CalibWrite::ScaleInRecord,  3,  3, false, true,  false, false, 0,
         false, false, Master::Follow,    true,  false, false},
    {18, true,  false, false, Blocks::ByReference,       Process::BackEnd, 2048, 0x222048, 0x222050,
         CalibRead::ScaleOnly,   CalibRead::Resolution,     3,  3, false, false, false, CalibWrite::None,           0,  0, false, true,  false, false, 0,
         false, false, Master::Follow,    false, false, false},
    {19, true,  true,  true,  Blocks::BackEnd,           Process::Exchange, 2048, 0x222048, 0x222050,
         CalibRead::CalibrationTable, CalibRead::CalibrationTable, 31, 0, false, false, false, CalibWrite::CalibrationTable, 31, 0, false, true, false, false, 0,
         false, false, Master::Follow,    true,  false, true},
};
// clang-format on

const Row* rowOf(int32_t type) {
    for (const Row& r : kRows)
        if (r.type == type) return &r;
    return nullptr;
}
const Row& row(Family& f) {
    return *rowOf(f.type);
}

bool slotOk(const Family& f, int32_t slot) {
    return slot >= 0 && slot <= f.maxSlot;
}

// ---- the network library calls: passed through, the library's status as it is ----

template <Family& (*F)()> const conn::Internal::Dll& library() {
    return *F().transport();
}
template <Family& (*F)()>
int32_t netOpen(int32_t slot, uint32_t connectTimeout, uint32_t commandTimeout, const char* address,
                uint32_t port) {
    return conn::call(library<F>(), conn::Op::Open, uint32_t(slot), connectTimeout, commandTimeout, address,
                      port);
}
template <Family& (*F)()>
int32_t netBind(int32_t slot, const char* remote, uint32_t port, const char* local) {
    return conn::call(library<F>(), conn::Op::Bind, uint32_t(slot), remote, port, local);
}
template <Family& (*F)()> int32_t netClose(int32_t slot, uint32_t limit) {
    return conn::call(library<F>(), conn::Op::Close, uint32_t(slot), limit);
}
template <Family& (*F)()> int32_t netGetReady(int32_t slot) {
    return conn::call(library<F>(), conn::Op::GetReady, uint32_t(slot));
}
template <Family& (*F)()> int32_t netGetReadyExt(int32_t slot, char* address, uint32_t* port) {
    return conn::call(library<F>(), conn::Op::GetReadyExt, uint32_t(slot), address, port);
}
template <Family& (*F)()> int32_t netScan(intptr_t first, intptr_t second) {
    return conn::call(library<F>(), conn::Op::Scan, first, second);
}
template <Family& (*F)()> int32_t netSubscribe(uint32_t flags, KnetNotifyCallback callback, uintptr_t value) {
    return conn::call(library<F>(), conn::Op::Subscribe, flags, callback, value);
}
template <Family& (*F)()> int32_t netCancelOpen(int32_t slot) {
    return conn::call(library<F>(), conn::Op::CancelOpen, uint32_t(slot));
}

// ---- the command channel ----

// A buffer below 4 GiB for a block or data that a driver record points to.
class LowBuffer {
public:
    explicit LowBuffer(std::size_t size) : size_(size ? size : 1), p_(os::allocLow(size_)) {
        if (p_) std::memset(p_, 0, size_);
    }
    ~LowBuffer() {
        if (p_) os::freeLow(p_, size_);
    }
    LowBuffer(const LowBuffer&) = delete;
    LowBuffer& operator=(const LowBuffer&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(p_); }
    uint32_t address() const { return os::lowAddress(p_); }

private:
    std::size_t size_;
    void* p_;
};

// The owner check of the families with shared hold words: another process's
// hold refuses; otherwise this process's own word, for the record's ModaADC.
bool ownerAllows(Family& f, int32_t slot, uint16_t* mark) {
    *mark = 0;
    if (!f.holds) return true;
    HoldWords* h = f.holds();
    if (h->heldByOther(slot, 1)) return false;
    *mark = uint16_t(uint16_t(h->own(slot)) << 8);
    return true;
}

// A data transfer through the driver handle: the caller's bytes travel in a
// low buffer named by the exchange record; what the driver reports is cut
// to the caller's size.
int32_t dataTransfer(Family& f, int32_t slot, void* data, int32_t* size, bool send) {
    const Row& r = row(f);
    const uint32_t request = send ? r.sendData : r.receiveData;
    if (request == 0) return kNotSupported;
    if (!data || !size || *size < 0) return kBadIndex;
    if (!slotOk(f, slot)) return kBadIndex;
    const uint32_t capacity = uint32_t(*size);
    *size = 0;
    uint16_t mark;
    if (!ownerAllows(f, slot, &mark)) return kFailed;
    auto* h = f.handle(slot);
    if (!h) return kFailed;
    LowBuffer buffer(capacity);
    if (!buffer.data()) return kFailed;
    if (send) std::memcpy(buffer.data(), data, capacity);
    Record rec;
    rec->CommandBlock = buffer.address();
    rec->CommandBlockSize = capacity;
    if (f.holds) rec->ModaADC = uint16_t((rec->ModaADC & 0xFF) | mark);
    if (!driverRequest(h, request, rec.bytes, r.dataRecord)) return kFailed;
    if (rec->ErrorCode != 0) return int32_t(rec->ErrorCode);
    const uint32_t n = rec->CommandBlockSize < capacity ? rec->CommandBlockSize : capacity;
    if (!send) std::memcpy(data, buffer.data(), n);
    *size = int32_t(n);
    return 0;
}
template <Family& (*F)()> int32_t sendDataDAC(int32_t slot, const void* data, int32_t* size) {
    return dataTransfer(F(), slot, const_cast<void*>(data), size, true);
}
template <Family& (*F)()> int32_t receiveDataADC(int32_t slot, void* data, int32_t* size) {
    return dataTransfer(F(), slot, data, size, false);
}

// The block checks of every block export: 0x100 with the size untouched,
// then the size 0 and the slot check.
int32_t blockChecks(const Family& f, int32_t slot, const void* block, int32_t* size, int32_t* capacity) {
    if (!block || !size || *size < 512) return kBadIndex;
    *capacity = *size;
    *size = 0;
    return slotOk(f, slot) ? 0 : kBadIndex;
}

// A block sent or received by request 0x2220C0 / 0x2220C4, else through the
// family's library with its flag; the owner check first.
int32_t blockByRequest(Family& f, int32_t slot, void* block, int32_t* size, bool send) {
    int32_t capacity;
    if (int32_t st = blockChecks(f, slot, block, size, &capacity)) return st;
    uint16_t mark;
    if (!ownerAllows(f, slot, &mark)) return kFailed;
    if (auto* h = f.handle(slot)) {
        alignas(8) uint8_t buf[512];
        std::memcpy(buf, block, 512);
        if (!driverRequest(h, send ? req::kSendBlock : req::kReceiveBlock, buf, 512)) return kFailed;
        if (!send) std::memcpy(block, buf, 512);
        *size = 512;
        return 0;
    }
    uint32_t cap = uint32_t(capacity);
    const int32_t st =
        blockCall(f, slot, send ? conn::Op::SendCommand : conn::Op::ReceiveCommand, block, cap);
    if (st != 0) return st | f.flag;
    *size = int32_t(cap);
    return 0;
}

// A block by reference: the exchange record names the caller's block (in a
// low copy) and its capacity; the driver answers with ErrorCode and the size.
int32_t blockByReference(Family& f, int32_t slot, void* block, int32_t* size, bool send) {
    if (!block || !size) return kBadIndex;
    const int32_t capacity = *size;
    *size = 0;
    if (!slotOk(f, slot)) return kBadIndex;
    if (capacity < 0) return kBadIndex;
    auto* h = f.handle(slot);
    if (!h) {
        uint32_t cap = uint32_t(capacity);
        const int32_t st =
            blockCall(f, slot, send ? conn::Op::SendCommand : conn::Op::ReceiveCommand, block, cap);
        if (st != 0) return st | f.flag;
        *size = int32_t(cap);
        return 0;
    }
    LowBuffer buffer{std::size_t(capacity)};
    if (!buffer.data()) return kFailed;
    std::memcpy(buffer.data(), block, uint32_t(capacity));
    Record rec;
    rec->CommandBlock = buffer.address();
    rec->CommandBlockSize = uint32_t(capacity);
    if (!driverRequest(h, send ? 0x22204C : 0x222054, rec.bytes, 2048)) return kFailed;
    if (rec->ErrorCode != 0) return int32_t(rec->ErrorCode);
    const uint32_t n =
        rec->CommandBlockSize < uint32_t(capacity) ? rec->CommandBlockSize : uint32_t(capacity);
    if (!send) std::memcpy(block, buffer.data(), n);
    *size = int32_t(n);
    return 0;
}

template <Family& (*F)(), bool Send> int32_t blockEntry(int32_t slot, void* block, int32_t* size) {
    Family& f = F();
    return row(f).blocks == Blocks::ByReference ? blockByReference(f, slot, block, size, Send)
                                                : blockByRequest(f, slot, block, size, Send);
}

// KProcessCommand as one exchange: the reply in the caller's block, whatever
// its code and status, under the command lock.
template <Family& (*F)()> int32_t processExchange(int32_t slot, void* block, int32_t* size) {
    Family& f = F();
    int32_t capacity;
    if (int32_t st = blockChecks(f, slot, block, size, &capacity)) return st;
    FamilyLock lock(f, slot);
    if (auto* h = f.handle(slot)) {
        alignas(8) uint8_t buf[512];
        std::memcpy(buf, block, 512);
        if (!driverRequest(h, req::kProcessBlock, buf, 512)) return kFailed;
        std::memcpy(block, buf, 512);
        *size = 512;
        return 0;
    }
    uint32_t cap = uint32_t(capacity);
    const int32_t st = blockCall(f, slot, conn::Op::ProcessCommand, block, cap);
    if (st != 0) return st | f.flag;
    *size = int32_t(cap);
    return 0;
}

// KProcessCommand as two requests on one buffer, under the command lock.
template <Family& (*F)()> int32_t processBySendReceive(int32_t slot, void* block, int32_t* size) {
    Family& f = F();
    int32_t capacity;
    if (int32_t st = blockChecks(f, slot, block, size, &capacity)) return st;
    FamilyLock lock(f, slot);
    auto* h = f.handle(slot);
    alignas(8) uint8_t buf[512];
    std::memcpy(buf, block, 512);
    if (!h || !driverRequest(h, req::kSendBlock, buf, 512) || !driverRequest(h, req::kReceiveBlock, buf, 512))
        return kFailed;
    std::memcpy(block, buf, 512);
    *size = 512;
    return 0;
}

// ---- calibration ----

inline constexpr double kFailedReading = 1.234567e-5; // what a family-B ADC read answers when it fails

void setPair(double* scale, double* offset, double s, double o) {
    *scale = s;
    *offset = o;
}

double gainScale(const Rec* r, int32_t ch) {
    return r->KodAmplify[ch] == 0 ? double(r->DigitalResolChanADC[ch]) : r->Amplify[ch];
}
double recordOffset(const Rec* r, int32_t ch) {
    if (r->Amplify[ch] == 0) return double(float(r->CalibrOffsetADC[ch]) * r->DigitalResolChanADC[ch]);
    return double(r->DigitalResolChanADC[ch]) / r->Amplify[ch] * double(r->CalibrOffsetADC[ch]);
}

// The device's calibration table (command 19) under the family's lock,
// through request 0x2220C8 only.
int32_t readTable(Family& f, int32_t slot, bool dac, CommandBlockData& b) {
    b = makeCommand(command::kReadCalibration, dac ? 66 : 64);
    auto* h = f.handle(slot);
    if (!h || !driverRequest(h, req::kProcessBlock, &b, 512)) return kFailed;
    return b.code == command::kReadCalibration ? 0 : kOverflow;
}
float tableScale(const CommandBlockData& b, std::size_t at) {
    float v;
    std::memcpy(&v, b.payload + at, 4);
    return v;
}
int32_t tableCounts(const CommandBlockData& b, std::size_t at) {
    int32_t v;
    std::memcpy(&v, b.payload + at, 4);
    return v;
}
// Payload positions of the table: ADC scales, ADC offsets, the DAC scale and offset.
constexpr std::size_t kAdcScales = 0, kAdcOffsets = 128, kDacScale = 256, kDacOffset = 260;

int32_t tableRead(Family& f, int32_t slot, int32_t ch, bool dac, double* scale, double* offset) {
    FamilyLock lock(f, slot);
    CommandBlockData b;
    const int32_t st = readTable(f, slot, dac, b);
    if (st == kFailed && !dac) {
        setPair(scale, offset, kFailedReading, kFailedReading);
        return st;
    }
    if (st != 0) return st;
    if (b.status != 0) return b.status;
    const float s = tableScale(b, dac ? kDacScale : kAdcScales + 4 * std::size_t(ch));
    const int32_t counts = tableCounts(b, dac ? kDacOffset : kAdcOffsets + 4 * std::size_t(ch));
    setPair(scale, offset, double(s), double(counts) * double(s));
    return 0;
}

// The driver's calibration request of family H on channel 0.
int32_t requestRead(Family& f, int32_t slot, double* scale, double* offset) {
    FamilyLock lock(f, slot);
    auto* h = f.handle(slot);
    Record r;
    if (!h || !driverRequest(h, req::kGetData, r.bytes, 2048)) return kRecordRead;
    const float kept = r->DigitalResolChanADC[0];
    r->Channel = 0;
    r->TypeADC = 0;
    if (!driverRequest(h, 0x222064, r.bytes, 2048)) return kFailed;
    if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
    double o = double(r->CalibrOffsetADC[0]) * double(kept);
    if (r->Amplify[0] != 0) o /= r->Amplify[0];
    setPair(scale, offset, double(r->DigitalResolChanADC[0]), o);
    return 0;
}

int32_t calibrationRead(Family& f, int32_t slot, int32_t ch, bool dac, double* scale, double* offset) {
    const Row& w = row(f);
    const CalibRead rule = dac ? w.dac : w.adc;
    if (!scale || !offset) return kBadIndex;
    if (rule != CalibRead::CalibrationTable) setPair(scale, offset, 0, 0);
    if (!slotOk(f, slot)) return kBadIndex;
    if (ch < 0 || ch > (dac ? w.dacLast : w.adcLast)) {
        if (rule == CalibRead::CalibrationTable) setPair(scale, offset, 0, 0);
        return kHeld;
    }
    if (rule == CalibRead::CalibrationTable) {
        setPair(scale, offset, 0, 0);
        return tableRead(f, slot, ch, dac, scale, offset);
    }
    if (rule == CalibRead::DriverRequest) return requestRead(f, slot, scale, offset);
    Record r;
    if (int32_t st = f.getData(slot, r.bytes)) return st;
    if ((dac ? w.dacBelowCount : w.adcBelowCount) &&
        ch >= int32_t(dac ? r->QuantityChannelDAC : r->QuantityChannelADC))
        return kHeld;
    const bool above16 = r->BitsADC > 16;
    switch (rule) {
    case CalibRead::Record:
        if (w.adcOffsetAbove16 && !above16)
            setPair(scale, offset, double(r->DigitalResolChanADC[ch]), 0);
        else
            setPair(scale, offset, gainScale(r.get(), ch), recordOffset(r.get(), ch));
        break;
    case CalibRead::ScaleOnly:
        setPair(scale, offset, gainScale(r.get(), ch), 0);
        break;
    case CalibRead::Resolution:
        setPair(scale, offset, double(r->DigitalResolChanDAC[ch]), 0);
        break;
    case CalibRead::ResolutionFamA: {
        const double s = double(r->DigitalResolChanDAC[ch]);
        setPair(scale, offset, s, above16 ? double(r->CalibrOffsetDAC[ch]) * s : 0);
        break;
    }
    case CalibRead::AttenuatedFamE: {
        const double factor = r->AttenFactorDAC[ch];
        const double s =
            (r->Atten[ch] == 0 || r->Revision >= 3) ? double(r->DigitalResolChanDAC[ch]) : factor;
        setPair(scale, offset, s,
                double(r->DigitalResolChanDAC[ch]) * factor * double(r->CalibrOffsetDAC[ch]));
        break;
    }
    default:
        break;
    }
    return 0;
}
template <Family& (*F)(), bool Dac>
int32_t getCalibration(int32_t slot, int32_t ch, double* scale, double* offset) {
    return calibrationRead(F(), slot, ch, Dac, scale, offset);
}

// The differential DAC entry of a device with one output: the slot after the outputs.
template <Family& (*F)()>
int32_t getCalibrationDiff(int32_t slot, int32_t ch, double* scale, double* offset) {
    Family& f = F();
    if (!scale || !offset) return kBadIndex;
    setPair(scale, offset, 0, 0);
    if (!slotOk(f, slot)) return kBadIndex;
    if (ch < 0 || ch > 1) return kHeld;
    Record r;
    if (int32_t st = f.getData(slot, r.bytes)) return st;
    if (r->BitsADC <= 16) return kFailed;
    const int32_t entry = (ch + 1) * int32_t(r->QuantityChannelDAC);
    if (ch >= int32_t(r->QuantityChannelDAC) || entry >= 2) return kFailed;
    const double s = double(r->DigitalResolChanDAC[entry]);
    setPair(scale, offset, s, double(r->CalibrOffsetDAC[entry]) * s);
    return 0;
}

// Writes into the device's table: read (19), change one entry, write (20).
int32_t tableWrite(Family& f, int32_t slot, int32_t ch, bool dac, double scale, double offset) {
    if (scale == 0 || !std::isfinite(scale) || !std::isfinite(offset)) return kHeld;
    const double counts = std::trunc(offset / scale);
    if (!(counts >= double(std::numeric_limits<int32_t>::min()) &&
          counts <= double(std::numeric_limits<int32_t>::max())))
        return kHeld;
    FamilyLock lock(f, slot);
    if (!f.handle(slot)) return kOverflow;
    CommandBlockData b;
    if (int32_t st = readTable(f, slot, dac, b)) return st;
    const float s = float(scale);
    const int32_t c = int32_t(counts);
    std::memcpy(b.payload + (dac ? kDacScale : kAdcScales + 4 * std::size_t(ch)), &s, 4);
    std::memcpy(b.payload + (dac ? kDacOffset : kAdcOffsets + 4 * std::size_t(ch)), &c, 4);
    b.code = command::kWriteCalibration;
    b.status = 0;
    if (!driverRequest(f.handle(slot), req::kProcessBlock, &b, 512)) return kFailed;
    return b.code == command::kWriteCalibration ? 0 : kOverflow;
}

// The record's calibration fields, then request 0x222080.
int32_t recordWrite(Family& f, int32_t slot, int32_t ch, bool dac, double scale, double offset) {
    const Row& w = row(f);
    FamilyLock lock(f, slot);
    Record r;
    if (w.write == CalibWrite::OffsetInCounts) {
        auto* h = f.handle(slot);
        if (!h || !driverRequest(h, req::kGetData, r.bytes, 2048)) return kRecordRead;
        const double resolution = double(r->DigitalResolChanADC[0]);
        const double counts = resolution == 0 ? 0 : std::trunc(offset * r->Amplify[0] / resolution);
        r->CalibrOffsetADC[0] = (counts >= -2147483648.0 && counts <= 2147483647.0) ? int32_t(counts) : 0;
        r->TypeADC = 0;
        r->Channel = 0;
        r->DigitalResolChanADC[0] = float(scale);
    } else {
        if (!f.handle(slot)) return kFailed;
        if (int32_t st = f.getData(slot, r.bytes)) return st | kStep1;
        r->TypeADC = dac ? 1 : 0;
        if (dac)
            r->DigitalResolChanDAC[ch] = float(scale);
        else
            r->DigitalResolChanADC[ch] = float(scale);
    }
    auto* h = f.handle(slot);
    if (!h || !driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    return int32_t(r->ErrorCode);
}

template <Family& (*F)(), bool Dac>
int32_t setCalibration(int32_t slot, int32_t ch, double scale, double offset) {
    Family& f = F();
    const Row& w = row(f);
    if (!slotOk(f, slot)) return kBadIndex;
    if (ch < 0 || ch > (Dac ? w.writeDacLast : w.writeAdcLast)) return kHeld;
    return w.write == CalibWrite::CalibrationTable ? tableWrite(f, slot, ch, Dac, scale, offset)
                                                   : recordWrite(f, slot, ch, Dac, scale, offset);
}

// Reload (0x222084) or store (0x222088) of the device's calibration.
template <Family& (*F)(), bool Store> int32_t reloadOrStore(int32_t slot) {
    Family& f = F();
    const Row& w = row(f);
    if (!slotOk(f, slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    if (w.libraryResolution)
        if (int32_t st = f.getData(slot, r.bytes)) return st;
    if (auto* h = f.handle(slot)) {
        if (!driverRequest(h, Store ? 0x222088 : 0x222084, r.bytes, 2048)) return kFailed;
        return int32_t(r->ErrorCode);
    }
    if (!w.libraryResolution) return kFailed;
    if (Store && r->BitsADC <= 16) return kFailed;
    const conn::Op op = Store ? conn::Op::SaveResolution : conn::Op::GetResolution;
    if (!hasEntry(f, op)) return kMissing | kEthernet;
    return flagged(conn::call(*f.transport(), op, slot, intptr_t(0), static_cast<void*>(r.bytes)), kEthernet);
}

// The defaults of channel 0 at its three gain steps.
template <Family& (*F)()> int32_t defaultsSteps(int32_t slot) {
    Family& f = F();
    if (!slotOk(f, slot)) return row(f).defaultsBadIndex;
    FamilyLock lock(f, slot);
    auto* h = f.handle(slot);
    Record r;
    if (!h || !driverRequest(h, req::kGetData, r.bytes, 2048)) return kRecordRead;
    if (r->QuantityChannelADC == 0) return 0;
    const double base = r->DigitalResolADC;
    const double resolution[] = {base, 10.0, 100.0};
    for (uint16_t step = 0; step < 3; ++step) {
        r->KodAmplify[0] = step;
        r->Channel = 0;
        r->DigitalResolChanADC[0] = float(resolution[step]);
        r->CalibrOffsetADC[0] = 0;
        r->TypeADC = 0;
        if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    }
    return 0;
}

// ---- sensor memories ----

// One exchange under exclusive use of kind 1: send, receive, end of the use.
int32_t tedsExchange(Family& f, int32_t slot, CommandBlockData& b) {
    if (int32_t st = exclusiveOpen(f, slot, 1)) return st;
    int32_t size = 512;
    int32_t st = f.sendCommand(slot, &b, &size);
    if (st != 0) {
        st |= kStep1;
    } else {
        size = 512;
        st = f.receiveCommand(slot, &b, &size);
        if (st != 0) st |= kStep2;
    }
    exclusiveClose(f, slot, 1);
    return st;
}
constexpr uint16_t kTedsOpen = 4, kTedsRead = 5, kTedsClose = 7;
CommandBlockData tedsBlock(uint16_t command, int32_t channel) {
    const bool close = command == kTedsClose;
    CommandBlockData b = makeCommand(command, close ? 0 : 2);
    const uint16_t ch = uint16_t(channel);
    if (!close) std::memcpy(b.payload, &ch, 2);
    return b;
}
constexpr uint16_t kTedsOption = 0x100;

template <Family& (*F)()> int32_t findTEDS(int32_t slot, int32_t* found) {
    if (!found) return kBadIndex;
    *found = 0;
    Record r;
    const int32_t st = readRecord(F(), slot, r);
    if (st == 0 && (r->OptionFlags & kTedsOption)) *found = 1;
    return st;
}
template <Family& (*F)()> int32_t openTEDS(int32_t slot, int32_t channel, uint32_t* identity) {
    Family& f = F();
    if (!slotOk(f, slot)) return kBadIndex;
    Record r;
    if (int32_t st = f.getData(slot, r.bytes)) return st;
    if (channel < 0 || channel >= int32_t(r->QuantityChannelADC)) return kHeld;
    if (!(r->OptionFlags & kTedsOption)) return kLockRefused;
    const int32_t sent = row(f).tedsPairs && r->QuantityChannelADC == 4 ? 2 * channel + 1 : channel;
    CommandBlockData b = tedsBlock(kTedsOpen, sent);
    if (int32_t st = tedsExchange(f, slot, b)) return st;
    if (b.status == 0 && identity) std::memcpy(identity, b.payload, 8);
    return b.status;
}
template <Family& (*F)()> int32_t readTEDS(int32_t slot, int32_t channel, void* buffer, int32_t* length) {
    Family& f = F();
    if (!length) return kBadIndex;
    int32_t capacity = *length;
    *length = 0;
    if (!slotOk(f, slot)) return kBadIndex;
    Record r;
    if (f.getData(slot, r.bytes) != 0 || !(r->OptionFlags & kTedsOption)) return kLockRefused;
    if (capacity <= 0) return 0;
    if (!buffer) return kBadIndex;
    if (capacity > 8) capacity = 8;
    CommandBlockData b = tedsBlock(kTedsRead, channel);
    if (int32_t st = tedsExchange(f, slot, b)) return st;
    const int32_t count = b.length < uint32_t(capacity) ? int32_t(b.length) : capacity;
    if (b.status == 0) std::memcpy(buffer, b.payload, std::size_t(count));
    *length = count;
    return b.status;
}
template <Family& (*F)()> int32_t closeTEDS(int32_t slot) {
    Family& f = F();
    if (!slotOk(f, slot)) return kBadIndex;
    CommandBlockData b = tedsBlock(kTedsClose, 0);
    if (int32_t st = tedsExchange(f, slot, b)) return st;
    return b.status; // a close the device refused is not reported as done
}

// ---- synchronisation and time ----

template <Family& (*F)()> int32_t setMaster(int32_t slot, int32_t master) {
    Family& f = F();
    const bool clearOnly = row(f).master == Master::ClearOnly;
    const int32_t st = readChangeApply(f, slot, f.applyInfo, [&](Rec* r) -> int32_t {
        const bool want = clearOnly ? false : master != 0;
        if ((r->MasterSynchr != 0) == want) return clearOnly && master != 0 ? kNotSupported : 0;
        r->MasterSynchr = want ? 1 : 0;
        return kApply;
    });
    // The device that only follows clears its flag first, then refuses to lead.
    return st == 0 && clearOnly && master != 0 ? kNotSupported : st;
}
template <Family& (*F)()> int32_t getMaster(int32_t slot, int32_t* master) {
    if (!master) return kBadIndex;
    *master = 0;
    Record r;
    const int32_t st = readRecord(F(), slot, r);
    if (st == 0) *master = r->MasterSynchr;
    return st;
}

void putFileTime(uint32_t* halves, uint64_t seconds) {
    const uint64_t t = fileTimeOf(seconds);
    halves[0] = uint32_t(t);
    halves[1] = uint32_t(t >> 32);
}
template <Family& (*F)()> int32_t getGPSTime(int32_t slot, uint32_t* halves) {
    Family& f = F();
    if (!halves) return kBadIndex;
    halves[0] = halves[1] = 0;
    if (!slotOk(f, slot)) return kBadIndex;
    Record r;
    if (int32_t st = f.getInfo(slot, r.bytes)) return st;
    if (int32_t st = f.getData(slot, r.bytes)) return st;
    putFileTime(halves, r->GPSTime);
    return 0;
}
template <Family& (*F)()> int32_t getStartTime(int32_t slot, uint32_t* halves) {
    if (!halves) return kBadIndex;
    halves[0] = halves[1] = 0;
    Record r;
    if (int32_t st = readRecord(F(), slot, r)) return st;
    putFileTime(halves, r->StartTime);
    return 0;
}
template <Family& (*F)()> int32_t setStartTime(int32_t slot, uint32_t low, uint32_t high) {
    Family& f = F();
    return shared::setStartTime(f, slot, low, high, f.applyInfo);
}

// The PTP store as a block of its own, its result a 16-bit status.
template <Family& (*F)()>
int32_t savePtp(int32_t slot, uint8_t first, uint8_t second, uint8_t value1, uint8_t value2, uint8_t value3) {
    Family& f = F();
    if (!slotOk(f, slot)) return kBadIndex;
    CommandBlockData b = ptpSaveBlock(first, second, value1, value2, value3);
    FamilyLock lock(f, slot);
    const int32_t st = exchangeBlock(f, slot, b, false);
    b.status = uint16_t(st);
    return int32_t(b.status);
}

// ---- the fill ----

template <typename E> void setIfEmpty(E& entry, E value) {
    if (!entry) entry = value;
}

template <Family& (*F)()> void fill(Family& f) {
    const Row* r = rowOf(f.type);
    if (!r) return;
    if (r->knet) {
        setIfEmpty(f.netOpen, netOpen<F>);
        setIfEmpty(f.netClose, netClose<F>);
        setIfEmpty(f.netGetReady, netGetReady<F>);
        setIfEmpty(f.netGetReadyExt, netGetReadyExt<F>);
    }
    if (r->knetExtras) {
        setIfEmpty(f.netBind, netBind<F>);
        setIfEmpty(f.netSubscribe, netSubscribe<F>);
        setIfEmpty(f.netCancelOpen, netCancelOpen<F>);
    }
    if (r->knetScan) setIfEmpty(f.netScan, netScan<F>);
    if (r->blocks != Blocks::BackEnd) {
        setIfEmpty(f.sendCommand, blockEntry<F, true>);
        setIfEmpty(f.receiveCommand, blockEntry<F, false>);
    }
    if (r->process == Process::SendReceive) setIfEmpty(f.processCommand, processBySendReceive<F>);
    // The export's exchange replaces the back-end's, which answers the reply's status.
    if (r->process == Process::Exchange) {
        if (!f.exchangeCommand) f.exchangeCommand = f.processCommand;
        f.processCommand = processExchange<F>;
    }
    if (r->dataRecord && r->sendData) setIfEmpty(f.sendDataDAC, sendDataDAC<F>);
    if (r->dataRecord && r->receiveData) setIfEmpty(f.receiveDataADC, receiveDataADC<F>);
    if (r->adc != CalibRead::None) setIfEmpty(f.getCalibrDataADC, getCalibration<F, false>);
    if (r->dac != CalibRead::None) setIfEmpty(f.getCalibrDataDAC, getCalibration<F, true>);
    if (r->diffDac) setIfEmpty(f.getCalibrDataDiffDAC, getCalibrationDiff<F>);
    if (r->write != CalibWrite::None) {
        setIfEmpty(f.setCalibrDataADC, setCalibration<F, false>);
        if (r->write != CalibWrite::OffsetInCounts) setIfEmpty(f.setCalibrDataDAC, setCalibration<F, true>);
    }
    if (r->reloadStore) {
        setIfEmpty(f.readCalibrData, reloadOrStore<F, false>);
        setIfEmpty(f.saveCalibrData, reloadOrStore<F, true>);
    }
    if (r->defaultsSteps) setIfEmpty(f.setDefaultCalibrData, defaultsSteps<F>);
    if (r->teds) {
        setIfEmpty(f.findTEDS, findTEDS<F>);
        setIfEmpty(f.openTEDS, openTEDS<F>);
        setIfEmpty(f.readTEDS, readTEDS<F>);
        setIfEmpty(f.closeTEDS, closeTEDS<F>);
    }
    if (r->master != Master::None) {
        setIfEmpty(f.setMasterSynchr, setMaster<F>);
        setIfEmpty(f.getMasterSynchr, getMaster<F>);
    }
    if (r->times) {
        setIfEmpty(f.getGPSTime, getGPSTime<F>);
        setIfEmpty(f.getStartTime, getStartTime<F>);
    }
    if (r->startTimeInline) setIfEmpty(f.setStartTime, setStartTime<F>);
    if (r->ptpStore) setIfEmpty(f.saveSettingsPTP, savePtp<F>);
}

// ---- the device-server guest ----

// Readiness of a guest slot: 1 ("not ready") when the request fails.
int32_t guestReady(int32_t slot) {
    kds::Guest* g = kds::KdsEnsureGuest();
    if (!g) return 1;
    uint32_t state = 1;
    const kds::Result r = g->GetReady(uint32_t(slot), &state);
    return r.code == kOk ? int32_t(state) : 1;
}

} // namespace

uint64_t fileTimeOf(uint64_t seconds) {
    return seconds == 0 ? 0 : (seconds + shared::kFileTimeTo1970) * 10'000'000ull;
}
bool secondsOf(uint64_t fileTime, uint64_t* seconds) {
    *seconds = 0;
    if (fileTime == 0) return true;
    const uint64_t since1601 = fileTime / 10'000'000ull;
    if (since1601 < shared::kFileTimeTo1970) return false;
    *seconds = since1601 - shared::kFileTimeTo1970;
    return true;
}

void fillNetworkOperations(Family& f) {
    struct Filler {
        int32_t type;
        void (*fill)(Family&);
    };
    static constexpr Filler kFillers[] = {
        {10, fill<famG>}, {12, fill<famH>}, {13, fill<famOsc>}, {14, fill<famA>}, {15, fill<famE>},
        {16, fill<famC>}, {17, fill<famD>}, {18, fill<famF>},   {19, fill<famB>},
    };
    for (const Filler& x : kFillers)
        if (x.type == f.type) x.fill(f);
}

Operations& guestWithNetwork() {
    static Operations* o = [] {
        Operations* ops = &kdsOperations();
        setIfEmpty(
            ops->netGetReady, +[](int32_t slot) { return guestReady(slot); });
        setIfEmpty(
            ops->netGetReadyExt, +[](int32_t slot, char*, uint32_t* out) {
                const int32_t ready = guestReady(slot);
                if (ready == 0 && out) *out = 0;
                return ready;
            });
        // The server keeps the calibration it was given: the store answers its readiness.
        setIfEmpty(
            ops->saveCalibrData, +[](int32_t slot) { return guestReady(slot); });
        return ops;
    }();
    return *o;
}

} // namespace varnik::quorin
