// The oscilloscope's live acquisition state in one object: the table of
// device slots and the opened device with its ring bookkeeping, the channel
// model, the sweep geometry, the sample buffers of every stage (raw sweeps,
// interpolated sweeps, displayed channels, previous copies, spectrum inputs,
// automation results), the state flags and the timers. Everything runs on the
// user-interface thread; nothing here is shared with another thread.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillmar/value_scale.h"
#include "varnik/quorin/adc_info.h"

namespace quillmar {

inline constexpr int kDeviceType = 13;
inline constexpr int kDeviceSlots = 30;
inline constexpr int kRingRequest = 0x100000;
inline constexpr int kCycle = 126;

// Timers of the main window: id and period in ms.
inline constexpr int kTimerData = 1, kTimerDataMs = 100;
inline constexpr int kTimerMessage = 3, kTimerMessageMs = 3000;
inline constexpr int kTimerReconfigure = 4, kTimerReconfigureMs = 100;

// An index outside a sample array: abandons the rest of a tick's processing.
struct ArrayError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

using Sweep = std::vector<double>;

// Checked element access of a sample array.
inline double& At(Sweep& s, long i) {
    if (i < 0 || i >= long(s.size())) throw ArrayError("sample index outside the array");
    return s[std::size_t(i)];
}
inline double At(const Sweep& s, long i) {
    if (i < 0 || i >= long(s.size())) throw ArrayError("sample index outside the array");
    return s[std::size_t(i)];
}

// One device slot; the same record holds the opened device.
struct CDeviceInfo {
    int m_nType = -1;
    int m_nNumber = -1;
    uint32_t m_dwSerial = 0xFFFFFFFFu;
    int16_t* m_pRing = nullptr;
    int m_nRingSize = 0;
    int m_nReadPos = 0;
    int m_nRollPos = 0;
    _ADC_INFO m_Info{};
    _ADC_INFO* m_pInfo = &m_Info;

    CDeviceInfo() = default;
    // Copies the first six fields only: the record stays where it is.
    CDeviceInfo(const CDeviceInfo& o) { *this = o; }
    CDeviceInfo& operator=(const CDeviceInfo& o) {
        m_nType = o.m_nType;
        m_nNumber = o.m_nNumber;
        m_dwSerial = o.m_dwSerial;
        m_pRing = o.m_pRing;
        m_nRingSize = o.m_nRingSize;
        m_nReadPos = o.m_nReadPos;
        m_pInfo = &m_Info;
        return *this;
    }
};

// Modes of the measurement table: no read-outs, automatic measurements, read-outs
// at the X markers, read-outs at the Y markers.
enum TableMode { kTableNone = 0, kTableMeasure = 1, kTableXMarkers = 2, kTableYMarkers = 3 };
// Entries of each mode's kind list (the last one, "Нет", shows no value).
inline constexpr std::array<int, 4> kKindCount{0, 17, 8, 4};
inline constexpr int kSourceCount = 2;

// One row of the measurement table: for each of the modes 1, 2, 3 its source
// (0 channel 1, 1 channel 2) and its kind in that mode's list.
struct MeasureRow {
    std::array<int32_t, 3> source{};
    std::array<int32_t, 3> kind{};
    int32_t& SourceIn(int mode) { return source[std::size_t(mode - 1)]; }
    int32_t& KindIn(int mode) { return kind[std::size_t(mode - 1)]; }
    int32_t SourceIn(int mode) const { return source[std::size_t(mode - 1)]; }
    int32_t KindIn(int mode) const { return kind[std::size_t(mode - 1)]; }
    // Row r's defaults: source 0, kind r of each mode cut to that mode's list.
    static MeasureRow Default(int r);
    // A row measuring `kind` of `source` in the measurement mode.
    static MeasureRow Measuring(int source, int kind) {
        MeasureRow row;
        row.source[0] = source;
        row.kind[0] = kind;
        return row;
    }
    bool operator==(const MeasureRow&) const = default;
};

struct OscState {
    OscState();

    // Devices.
    std::vector<CDeviceInfo> m_Devices;
    std::vector<std::string> m_SerialTexts;
    CDeviceInfo m_Device;
    bool m_bDeviceOpen = false;
    int m_nRunState = 0;

    // Flags.
    bool m_bRollMode = false;
    bool m_bReconfigure = false;
    bool m_bGeometryChanged = false;
    bool m_bFastTimebase = false;
    bool m_bNewData = false;
    bool m_bRedrawPending = false;
    bool m_bAutomation = false;
    bool m_bShowWindow = true;
    int m_nSweepSlots = 1;
    int g_nCurrentSlot = 0;

    // Geometry.
    int m_nKeepPerCycle = 126;
    int m_nBlockSize = 4096;
    int m_nSweepPoints = 4096;
    int m_nMinSweepPoints = 2000;
    int m_nInterp = 1;
    int m_nSweepLength = 4096;
    int m_nPointsShown = 4096;
    int m_nTriggerOffset = 0;
    int m_nDisplayStart = 0;
    int m_nAfterglow = 10;

    // Channels: 0 math, 1 and 2 the device's.
    std::array<double, 3> g_ChannelFactor{1.0, 1.0 / 65536.0, 1.0 / 65536.0};

    // Sample buffers.
    std::array<std::vector<Sweep>, 3> g_RawSweeps;
    std::array<std::vector<Sweep>, 3> g_Sweeps;
    std::array<Sweep, 3> g_Display;
    std::array<Sweep, 3> g_Previous;
    std::array<std::vector<float>, 3> g_SpectrumInputs;
    std::vector<float> g_Results;
    std::vector<float> g_ChannelResults;

    // Regulator scales: time base, volts per division (1 and 2 serve the channels), frequency, phase.
    CValueScale m_TimeBaseScale;
    std::array<CValueScale, 3> m_VoltScales;
    CValueScale m_FrequencyScale;
    CValueScale m_PhaseScale;
    std::array<MeasureRow, 5> m_MeasureRows;
    // The measurement table's mode (TableMode); only kTableMeasure measures.
    int m_nTableMode = kTableMeasure;

    // The geometry defaults of a program start.
    void SetGeometryDefaults();
    // 1 / 2^16 for channels 1 and 2, negated when inverted; 1 for the math channel.
    void SetChannelFactor(int k, bool inverted);

    void ResizeDisplay(int n);
    void ResizeSpectrumInputs(int n);
    void ResizeRawSweeps(int points);
    void ResizeSweeps(int slots, int length);
    void FreeBuffers();
    void ClearDisplay();
    void ClearDisplayAndPrevious();
    void ResizeChannelResults(int n);
};

// Result 0 must fit the 200000-byte result area the program declares: at
// most this many samples per channel, so above it every k-th shown point is
// sent, k = ceil(shown / kMaxResultPointsPerChannel).
inline constexpr int kMaxResultPointsPerChannel = 25000;
inline int ChannelResultStep(int shown) {
    return shown > kMaxResultPointsPerChannel
               ? (shown + kMaxResultPointsPerChannel - 1) / kMaxResultPointsPerChannel
               : 1;
}
// The samples per channel of result 0 for `shown` points: ceil(shown / k).
inline int ChannelResultPoints(int shown) {
    const int k = ChannelResultStep(shown);
    return shown > 0 ? (shown + k - 1) / k : 0;
}

// Floats a spectrum input holds for n sweep points: ceil(n x 0.5 + 0.3).
int SpectrumInputSize(int n);

// The scales the front panel sets up: volts 2 mV .. 5 V, time base 10 ns .. 50 s.
void SetDefaultScales(OscState& s);

} // namespace quillmar
