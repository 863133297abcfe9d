// Device discovery and control of the engine: every call goes to the device
// library on the caller's thread; a failure stops the operation at its step.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "quillmar/engine.h"
#include "varnik/os/clock.h"
#include "varnik/quorin/quorin.h"

namespace quillmar {

// ReportDeviceError shows this text to the user. A code outside the list still gets a text, so the
// result is never null.
const char* DeviceErrorText(int code) {
    switch (code) {
    case kNoError:
        return "Нет ошибок";
    case kCannotConnect:
        return "Невозможно подключиться к устройству";
    case kNoData:
        return "Невозможно получить данные от устройства";
    case kCannotStart:
        return "Невозможно запустить устройство";
    case kNotFound:
        return "Устройство не найдено";
    default:
        return "Неизвестная ошибка";
    }
}

// A null host is replaced by noHost, so later code calls host without a check. The result and
// error sinks may stay null and are tested before use.
OscEngine::OscEngine(OscState& state, PanelValues& p, ScreenSink& sc, ResultSink* r, ErrorSink* e,
                     ProgramHost* h)
    : s(state), panel(p), screen(sc), results(r), errors(e), host(h ? h : &noHost) {
    // Counter ticks over the frequency are seconds, scaled here to nanoseconds: 25,000,000 ticks
    // at 10,000,000 per second give 2.5e9. The product is formed in double, where a large counter
    // cannot overflow.
    clock = [] {
        return int64_t(double(varnik::os::perfCounter()) * 1e9 / double(varnik::os::perfFrequency()));
    };
}

// Writes into the record by byte offset; T sets the width, so callers name it explicitly. A write
// past the end is dropped silently. The device sees nothing until ConfigureAndStart sends the
// record.
template <typename T> void OscEngine::PutField(std::size_t offset, T value) {
    // The offsets are plain numbers tied to this layout; a record of another size stops the build
    // instead of shifting the fields.
    static_assert(sizeof(_ADC_INFO) == 1176);
    if (offset + sizeof(T) > sizeof(_ADC_INFO)) return;
    std::memcpy(reinterpret_cast<uint8_t*>(s.m_Device.m_pInfo) + offset, &value, sizeof(T));
}

// Probes each slot by opening and closing it, then makes the first one that opened the current
// device. Returns its slot number, or -1 when none opened.
int OscEngine::EnumerateDevices() {
    s.m_Devices.assign(std::size_t(kDeviceSlots), CDeviceInfo());
    s.m_SerialTexts.clear();
    for (int j = 0; j < kDeviceSlots; ++j) {
        CDeviceInfo& d = s.m_Devices[std::size_t(j)];
        if (KOpen(kDeviceType, j) != 0) {
            d.m_nType = -1;
            continue;
        }
        d.m_nType = kDeviceType;
        d.m_nNumber = j;
        int32_t serial = -1;
        KGetSerialNumberDSP(kDeviceType, j, &serial);
        d.m_dwSerial = uint32_t(serial);
        KClose(kDeviceType, j);
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(d.m_dwSerial));
        // Slots that did not open add no text, so an index here is not a slot number: with slots 0
        // and 2 present, text 1 belongs to slot 2.
        s.m_SerialTexts.emplace_back(text);
    }
    if (s.m_SerialTexts.empty()) return -1;
    for (int j = 0; j < kDeviceSlots; ++j) {
        if (s.m_Devices[std::size_t(j)].m_nType != kDeviceType) continue;
        s.m_Device = s.m_Devices[std::size_t(j)];
        s.m_Device.m_nReadPos = 0;
        s.m_Device.m_nRollPos = 0;
        return j;
    }
    return -1;
}

// Each failure undoes what was done before it, so a slot is never left held
// (and other processes locked out) by an open that did not complete.
bool OscEngine::OpenDevice() {
    CDeviceInfo& d = s.m_Device;
    const int t = d.m_nType, n = d.m_nNumber;
    // A failure here does not end the method. The flag records whether KClose is owed, and the
    // exclusive open below decides.
    m_bOpened = KOpen(t, n) == 0;
    // Releases in the reverse order of acquisition; the two flags tell how far the opening got.
    auto undo = [&](bool exclusive, bool mapped) {
        if (mapped) KRemBufferADC(t, n, &d.m_pRing);
        d.m_pRing = nullptr;
        if (exclusive) KExclusive2Close(t, n);
        if (m_bOpened) KClose(t, n);
        m_bOpened = false;
    };
    if (KExclusive2Open(t, n) != 0) {
        undo(false, false);
        ReportDeviceError(kCannotConnect, false);
        return false;
    }
    // This is the size asked for; the size granted by KGetBufferADC replaces it below, and all
    // ring arithmetic uses that one.
    d.m_nRingSize = kRingRequest;
    if (KSetBufferSizeADC(t, n, uint32_t(kRingRequest)) != 0) {
        undo(true, false);
        return false;
    }
    int16_t* ring = nullptr;
    int32_t size = 0;
    if (KGetBufferADC(t, n, &ring, &size) != 0 || !ring || size <= 0) {
        undo(true, ring != nullptr);
        ReportDeviceError(kCannotConnect, false);
        return false;
    }
    d.m_pRing = ring;
    d.m_nRingSize = size;
    uint32_t pos = 0;
    if (KGetData(t, n, d.m_pInfo) != 0 || KGetPointerADC(t, n, &pos) != 0) {
        undo(true, true);
        ReportDeviceError(kCannotConnect, false);
        return false;
    }
    // Reading starts where the writer stands, so older ring contents are not taken for new data.
    d.m_nReadPos = int(pos % uint32_t(size));
    s.m_bDeviceOpen = true;
    return true;
}

float OscEngine::TextValue(const CValueScale& scale, int control) const {
    return scale.ValueOfText(panel.regulatorText(control));
}

float OscEngine::TimeBaseValue() const {
    return s.m_TimeBaseScale.ValueAt(panel.regulatorIndex(ctl::kTimeBase));
}

// The range is ten times the volts-per-division value, and a tenth of that with the probe
// regulator at index 1: 2 V gives 20, or 2 with the probe.
void OscEngine::ApplyRange(int ch) {
    if (ch != 1 && ch != 2) return;
    const int vpd = ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2;
    const int probe = ch == 1 ? ctl::kProbe1 : ctl::kProbe2;
    float range = TextValue(s.m_VoltScales[std::size_t(ch)], vpd) * 10.0f;
    if (panel.regulatorIndex(probe) == 1) range /= 10.0f;
    PutField<float>(ch == 1 ? 60 : 64, range);
}

void OscEngine::ApplyCoupling(int ch) {
    if (ch != 1 && ch != 2) return;
    PutField<uint16_t>(ch == 1 ? 352 : 354,
                       uint16_t(panel.regulatorIndex(ch == 1 ? ctl::kCoupling1 : ctl::kCoupling2)));
}

// Records 15 % more than the ten time-base steps that RecomputeGeometry shows, leaving points on
// both sides of the window. A time base of 0.001 asks for 0.0115 and shows 0.01.
void OscEngine::ApplySweepDuration() {
    PutField<float>(372, float(double(TextValue(s.m_TimeBaseScale, ctl::kTimeBase)) * 1.15 * 10.0));
}

void OscEngine::ApplyDelay() {
    PutField<float>(384, float(double(TextValue(s.m_TimeBaseScale, ctl::kTimeBase)) *
                               panel.indicatorValue(ctl::kDelayPosition)));
}

// Maps -5..5 onto a signed 16-bit code: 2.5 gives 16384, -2.5 gives 0xC000. The ends are cut
// first, since 5 would give 32768 and wrap to the lowest code. The int32_t step is needed because
// a negative double has no defined conversion to uint16_t.
void OscEngine::ApplyTriggerLevel() {
    const double l = panel.indicatorValue(ctl::kTriggerLevel);
    uint16_t code;
    if (l >= 5)
        code = 0x7FFF;
    else if (l <= -5)
        code = 0x8000;
    else
        code = uint16_t(int32_t(std::trunc(std::pow(2.0, 16) * l / 10.0)));
    PutField<uint16_t>(376, code);
}

void OscEngine::ApplyTriggerEdge() {
    PutField<uint16_t>(378, uint16_t(panel.regulatorIndex(ctl::kTriggerEdge)));
}
void OscEngine::ApplyTriggerSource() {
    PutField<uint16_t>(380, uint16_t(panel.regulatorIndex(ctl::kTriggerSource) + 1));
}
void OscEngine::ApplyTriggerMode() {
    PutField<uint16_t>(382, uint16_t(panel.regulatorIndex(ctl::kTriggerMode)));
}
void OscEngine::ApplyAcquisitionMode() {
    PutField<uint16_t>(392, uint16_t(panel.regulatorIndex(ctl::kAcquisitionMode)));
}
// The count is a power of two starting at 4: index 0 gives 4, index 1 gives 8.
void OscEngine::ApplyAverages() {
    PutField<uint16_t>(396, uint16_t(std::trunc(std::pow(2.0, panel.regulatorIndex(ctl::kAverages) + 2))));
}

// Each setting has its own bytes in the record, so the order of these calls is free.
void OscEngine::ApplyPanel() {
    ApplyRange(1);
    ApplyRange(2);
    ApplyCoupling(1);
    ApplyCoupling(2);
    ApplySweepDuration();
    ApplyTriggerLevel();
    ApplyTriggerEdge();
    ApplyTriggerSource();
    ApplyTriggerMode();
    ApplyDelay();
    ApplyAcquisitionMode();
    ApplyAverages();
}

bool ReadRecordGeometry(const _ADC_INFO& record, int ringSize, RecordGeometry& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    int32_t divider;
    uint16_t keep;
    float duration;
    std::memcpy(&divider, bytes + 388, 4);
    std::memcpy(&keep, bytes + 394, 2);
    std::memcpy(&duration, bytes + 372, 4);
    // A block holds divider * kCycle frames of two values and must fit the ring. The product is
    // 64-bit so that a huge divider cannot overflow past the test.
    if (divider < 1 || int64_t(divider) * 2 * kCycle > int64_t(ringSize)) return false;
    if (keep < 1 || keep > kCycle) return false;
    // Written as a negation so that NaN is refused too.
    if (!(duration > 0) || !std::isfinite(duration)) return false;
    out = {divider, keep, duration};
    return true;
}

// Stops the device, sends the record, reads it back, derives the sizes and starts again. When no
// run is on, it succeeds without touching the device.
bool OscEngine::ConfigureAndStart() {
    screen.ResetAfterGlow();
    if (s.m_nRunState != 1) return true;
    const int t = s.m_Device.m_nType, n = s.m_Device.m_nNumber;
    if (KStopADC(t, n) != 0) return false;
    if (KPutInfo(t, n, s.m_Device.m_pInfo) != 0) return false;
    if (KGetInfo(t, n, s.m_Device.m_pInfo) != 0) return false;
    if (s.m_bGeometryChanged) {
        // The record comes from the device: a geometry it cannot have fails
        // the configuration rather than sizing the buffers by it.
        RecordGeometry rg;
        if (!ReadRecordGeometry(*s.m_Device.m_pInfo, s.m_Device.m_nRingSize, rg)) return false;
        s.m_nKeepPerCycle = rg.keep;
        // With divider 10 and keep 100, a sweep has 1000 points, gathered from a block of 10 *
        // kCycle frames.
        s.m_nSweepPoints = rg.divider * rg.keep;
        m_dInterval = double(rg.duration / float(s.m_nSweepPoints));
        s.m_nBlockSize = rg.divider * kCycle;
        s.m_nSweepSlots = m_dInterval < 2.5e-8 ? 10 : 1;
        // Works from the point and slot counts set just above. On failure the changed flag stays
        // set, so the next configuration derives them again.
        if (!RecomputeGeometry()) return false;
        s.m_bGeometryChanged = false;
    }
    s.m_Device.m_nRollPos = 0;
    s.m_Device.m_nReadPos = 0;
    s.g_nCurrentSlot = 0;
    RecomputeTriggerOffset();
    // Otherwise the first poll would count the time before the start as writing time and report an
    // overrun.
    m_bPolled = false;
    ResetPending();
    m_nLastSweep = 0;
    return KStartADC(t, n) == 0;
}

int OscEngine::Restart() {
    host->StartTimer(kTimerReconfigure, kTimerReconfigureMs);
    const int t = s.m_Device.m_nType, n = s.m_Device.m_nNumber;
    // Stopped first: a block written between the position's read and the
    // stop would put every later block off from where the reader expects it.
    KStopADC(t, n);
    uint32_t pos = 0;
    const int r = KGetPointerADC(t, n, &pos);
    if (r != 0) return r;
    s.m_Device.m_nReadPos = s.m_Device.m_nRingSize > 0 ? int(pos % uint32_t(s.m_Device.m_nRingSize)) : 0;
    m_bPolled = false;
    ResetPending();
    m_nLastSweep = 0;
    return KStartADC(t, n);
}

// Keeps the scales in force at the stop. The run state is left to the caller.
int OscEngine::Stop() {
    m_fStopVolts[0] = s.m_VoltScales[1].ValueAt(panel.regulatorIndex(ctl::kVoltsPerDiv1));
    m_fStopVolts[1] = s.m_VoltScales[2].ValueAt(panel.regulatorIndex(ctl::kVoltsPerDiv2));
    m_fStopTimeBase = TimeBaseValue();
    host->KillTimer(kTimerReconfigure);
    return KStopADC(s.m_Device.m_nType, s.m_Device.m_nNumber);
}

// Each release has its own condition, cleared afterwards, so a second call does nothing.
void OscEngine::Close() {
    const int t = s.m_Device.m_nType, n = s.m_Device.m_nNumber;
    if (s.m_Device.m_pRing) KRemBufferADC(t, n, &s.m_Device.m_pRing);
    s.m_Device.m_pRing = nullptr;
    if (s.m_bDeviceOpen) KExclusive2Close(t, n);
    if (m_bOpened) KClose(t, n);
    m_bOpened = false;
    s.m_bDeviceOpen = false;
}

// Under automation the code goes out as a number in result 2 and no text is shown, even if there
// is no result sink.
void OscEngine::ReportDeviceError(int code, bool stopFirst) {
    if (stopFirst) {
        host->ReleaseStartButton();
        if (s.m_nRunState == 1) {
            s.m_nRunState = 0;
            Stop();
        }
    }
    if (s.m_bAutomation) {
        if (results) results->WriteResult_32f(2, float(code));
    } else if (errors) {
        errors->ShowError(DeviceErrorText(code));
    }
}

} // namespace quillmar
