// The oscilloscope's engine: finds the type-13 devices, opens one for
// exclusive use with a sample ring of its own, writes the front panel into
// the device record, configures, starts, stops and closes it, and on every
// tick of its timers copies, splits and scales the two channels, interpolates,
// trigger-aligns and averages, forms the math channel, computes the
// measurements and spectra and feeds the screen. The program calls Tick from
// its window timers; tests call it after moving the simulated board on.
// Nothing here touches a window: the program is reached through ports.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "quillmar/ports.h"
#include "quillmar/state.h"

namespace quillmar {

// The program's timers and the start/stop button, as the engine drives them.
class ProgramHost {
public:
    virtual ~ProgramHost() = default;
    virtual void StartTimer(int /*id*/, int /*periodMs*/) {}
    virtual void KillTimer(int /*id*/) {}
    // Sets the start/stop button released, as its handler would be run.
    virtual void ReleaseStartButton() {}
    // Roll mode disables the delay and afterglow controls and the trigger column.
    virtual void EnableRollControls(bool /*enable*/) {}
    // The sweep geometry was recomputed (the spectrum window's frequency axis follows it).
    virtual void GeometryChanged() {}
};

// The block geometry a device record grants, checked before it is trusted:
// false for a divider below 1 or with a block of both channels larger than
// the ring, samples kept per cycle outside 1..126, or a sweep duration that
// is not a positive number.
struct RecordGeometry {
    int divider = 0, keep = 0;
    float duration = 0;
};
bool ReadRecordGeometry(const _ADC_INFO& record, int ringSize, RecordGeometry& out);

// The shown part and the interpolation of a sweep of `points` raw points:
// T the time of ten divisions, D the granted sweep duration. No value when
// the interpolated sweep would exceed kMaxSweepLength points.
inline constexpr int kMaxSweepLength = 1 << 22;
struct SweepGeometry {
    int interp = 1, length = 1, shown = 1, offset = 0;
};
std::optional<SweepGeometry> ComputeSweepGeometry(int points, float T, float D, int kind,
                                                  int minPoints = 2000);

// Device error codes and their texts (Russian source texts).
enum DeviceError { kNoError = 0, kCannotConnect = 1, kNoData = 2, kCannotStart = 3, kNotFound = 4 };
const char* DeviceErrorText(int code);

class OscEngine {
public:
    OscEngine(OscState& state, PanelValues& panel, ScreenSink& screen, ResultSink* results = nullptr,
              ErrorSink* errors = nullptr, ProgramHost* host = nullptr);

    // Device discovery and control.
    int EnumerateDevices();
    bool OpenDevice();
    void ApplyPanel();
    void ApplyRange(int ch);
    void ApplyCoupling(int ch);
    void ApplySweepDuration();
    void ApplyDelay();
    void ApplyTriggerLevel();
    void ApplyTriggerEdge();
    void ApplyTriggerSource();
    void ApplyTriggerMode();
    void ApplyAcquisitionMode();
    void ApplyAverages();
    bool ConfigureAndStart();
    int Restart();
    int Stop();
    void Close();
    // The stopping variant releases the start button and stops acquisition first.
    void ReportDeviceError(int code, bool stopFirst);

    // The loop.
    void Tick(int timerId);
    bool RecomputeGeometry();
    void RecomputeTriggerOffset();
    int FindDisplayStart() const;
    void ComputeMathChannel();
    void FeedScreen();
    void SwitchRollMode(bool roll);
    void UpdateRollMode();
    void UpdateSpectra();
    // Colours of channels 0, 1, 2 and of the legends.
    void PrepareTextFields(const uint32_t channelColours[3], uint32_t legendColour);
    static constexpr int kMessageField = 20;
    std::optional<double> MeasurementValue(int row);

    // The time step between the points a measurement walks: the sample
    // interval over the interpolation factor.
    double MeasureStep() const;
    // Shown when no whole sweep arrived for kSweepPatienceNs and for twice
    // the time a block takes at the device's rate.
    static constexpr const char* kSweepLateText = "Развёртка не поступает от устройства";
    static constexpr int64_t kSweepPatienceNs = 2'000'000'000;
    // The sample interval the last configuration derived, in seconds.
    double SampleInterval() const { return m_dInterval; }
    // Times the reader was lapped by the writer and resynchronised.
    uint64_t Overruns() const { return m_nOverruns; }
    // Abandoned ticks by the kind of fault.
    const std::map<std::string, uint64_t>& Faults() const { return m_Faults; }
    // Samples the device writes per second into its ring, both channels.
    double RingRate() const;
    // Monotonic nanoseconds; tests replace it to move time on.
    std::function<int64_t()> clock;
    // Values kept at the last stop for the signal recording.
    float m_fStopVolts[2] = {0, 0};
    float m_fStopTimeBase = 0;

private:
    template <typename T> void PutField(std::size_t offset, T value);
    float TextValue(const CValueScale& scale, int control) const;
    float TimeBaseValue() const;
    double TriggerLevel() const;
    void CopyBlock(int ch, int c);
    void CopyPartial(int frames);
    void ResetPending();
    void WatchSweeps(int64_t now, bool arrived);
    void DataTick();
    void ProcessChain();
    void ReconfigureTick();
    void Fault(const std::string& kind, const std::string& what);
    uint32_t Resynchronise(uint32_t writePos);

    OscState& s;
    PanelValues& panel;
    ScreenSink& screen;
    ResultSink* results;
    ErrorSink* errors;
    ProgramHost* host;
    ProgramHost noHost;
    double m_dInterval = 0;
    bool m_bOpened = false; // our own KOpen of the device is outstanding
    uint64_t m_nOverruns = 0;
    int64_t m_nLastPoll = 0;
    bool m_bPolled = false;
    uint32_t m_nLastWrite = 0;
    // The block being gathered outside roll mode: a block may be nearly the
    // ring's size, so it is copied as it arrives, tick by tick, and becomes
    // the current sweep slot when whole.
    Sweep m_Pending[3];
    int m_nPendingFrames = 0, m_nPendingIndex = 0, m_nPendingCycle = 0;
    int64_t m_nLastSweep = 0; // when the last whole block arrived (or the run started)
    int64_t m_nLastWatch = 0; // the tick that last looked
    bool m_bSweepLate = false;
    std::map<std::string, uint64_t> m_Faults;
};

} // namespace quillmar
