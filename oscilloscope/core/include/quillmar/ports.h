// The narrow interfaces through which the oscilloscope's engine reaches the
// program around it: the front panel it reads, the screen it feeds, the
// automation results it sends and the place its device errors are shown. The
// program binds them to its controls; tests and tools bind them to plain
// objects, so the engine runs without a window. Texts handed out are the
// Russian source texts; the program shows them through the translation helper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar {

// Control numbers of the main window's front panel. The engine reads the
// regulators and indicators; the program handles the events of all of them.
namespace ctl {
// Regulators.
inline constexpr int kVoltsPerDiv1 = 1102, kVoltsPerDiv2 = 1103, kTimeBase = 1104, kMath = 1105,
                     kTriggerSource = 1106, kTriggerMode = 1107, kProbe1 = 1044, kProbe2 = 1050,
                     kCoupling1 = 1093, kCoupling2 = 1094, kTriggerEdge = 1074, kAcquisitionMode = 1153,
                     kAverages = 1155, kAfterglow = 1160, kInterpolation = 1167;
// Indicators, in divisions.
inline constexpr int kTriggerLevel = 1040, kDelayPosition = 1054, kPositionMath = 1051, kPosition1 = 1039,
                     kPosition2 = 1045;
// Buttons: the channel switches and inversions, and the command row.
inline constexpr int kShowMath = 1036, kShow1 = 1034, kShow2 = 1035, kInvert1 = 1042, kInvert2 = 1048,
                     kStart = 1099, kMeasure = 1100, kRecord = 1158, kSpectrum = 1182, kView = 1223,
                     kCompact = 1127, kExit = 1110;
// Controls that are only enabled and disabled: the roll-mode group and the
// fast-time-base group.
inline constexpr int kDelayLabel = 1062, kAfterglowLabel = 1156, kAcquisitionLabel = 1154,
                     kAveragesLabel = 1078;
} // namespace ctl

// The front panel: the regulators' selected entries and the indicators' values.
class PanelValues {
public:
    virtual ~PanelValues() = default;
    // Text of the selected entry of a regulator (its Value).
    virtual std::string regulatorText(int control) const = 0;
    // Index of the selected entry of a regulator (its ItemIndex).
    virtual int regulatorIndex(int control) const = 0;
    // Value of an indicator, in divisions.
    virtual double indicatorValue(int control) const = 0;
    // Channel k (0 math, 1, 2) is switched on.
    virtual bool channelShown(int k) const = 0;
    // Channel 1 or 2 is inverted.
    virtual bool channelInverted(int ch) const = 0;
};

// The members of the oscilloscope screen the loop calls.
class ScreenSink {
public:
    virtual ~ScreenSink() = default;
    virtual void PutPointsChannel(int channel, const double* points) = 0;
    virtual void PutPointsChannelCyc(int channel, const double* ring, int start, int count) = 0;
    virtual void Refresh() = 0;
    virtual void ResetAfterGlow() = 0;
    virtual double DelayPos() const = 0;
    virtual void SetNumPoints(int n) = 0;
    virtual void SetIndFirstVisible(int i) = 0;
    virtual void SetNumPointsVisible(int n) = 0;
    virtual void SetAfterGlowGraphs(int n) = 0;
    virtual void SetVisibleDelay(bool visible) = 0;
    virtual void SetTextFieldVisible(int field, bool visible) = 0;
    // The text fields the legends, the measurement rows and the messages use.
    virtual void SetNumFields(int /*n*/) {}
    virtual void SetTextFieldX(int /*field*/, double /*x*/) {}
    virtual void SetTextFieldY(int /*field*/, double /*y*/) {}
    virtual void SetTextFieldTxtColor(int /*field*/, uint32_t /*colour*/) {}
    virtual void SetTextFieldText(int /*field*/, const std::string& /*text*/) {}
    virtual void SetTextFieldAlign(int /*field*/, int /*align*/) {}
    virtual double RightBorder() const { return 0; }
    virtual double TopBorder() const { return 0; }
    virtual double BottomBorder() const { return 0; }
    // A message of the engine (a Russian source text) in the screen's message
    // field, hidden again by the message timer.
    virtual void ShowScreenMessage(const std::string& /*text*/) {}
    // One measurement row's value (no value: unavailable), for its read-out.
    virtual void ShowMeasurement(int /*row*/, std::optional<double> /*value*/) {}
    // The spectrum of channel 1 or 2, when the spectrum window is shown.
    virtual bool SpectrumShown() const { return false; }
    virtual int SpectrumWindowCode() const { return 0; }
    virtual void PutSpectrum(int /*channel*/, const float* /*values*/, int /*count*/) {}
};

// The automation server's results: 0 channel samples, 2 a device error, 3 the measurements.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void WriteResult_32f(int number, float value) = 0;
    virtual void WriteResult_32f_arr(int number, int count, const float* values) = 0;
};

// A device error outside automation: a message box with an error icon.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void ShowError(const std::string& text) = 0;
};

} // namespace quillmar
