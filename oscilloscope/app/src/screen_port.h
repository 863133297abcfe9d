// The oscilloscope screen as the engine feeds it: the members of the hosted
// screen control the loop calls, the text fields with what each was last
// given, the messages in the message field (hidden again by the message
// timer), and the spectrum window, when it is shown. The read-out of a
// measurement row is composed by the window from its measurement table.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "hosted_ctrl.h"
#include "quillmar/engine.h"
#include "quillmar/ports.h"

namespace quillmar {

class SpectrumKeeper;

// The screen's text fields the window fills besides the engine's: the
// legends of math, channel 1 and channel 2, of the trigger and of the delay.
inline constexpr int kLegendField[3] = {17, 15, 16};
inline constexpr int kTriggerField = 18, kDelayField = 19;

class ScreenPort final : public ScreenSink {
public:
    using MeasurementShown = std::function<void(int row, std::optional<double> value)>;
    ScreenPort(ProgramHost& host, SpectrumKeeper& spectrum, MeasurementShown measurement)
        : m_Host(host), m_Spectrum(spectrum), m_Measurement(std::move(measurement)) {}

    // The screen control, once it is created (none: every member does nothing).
    void SetControl(COrvennactrl1* screen) { m_pScreen = screen; }
    COrvennactrl1* Control() const { return m_pScreen; }

    void PutPointsChannel(int channel, const double* points) override;
    void PutPointsChannelCyc(int channel, const double* ring, int start, int count) override;
    void Refresh() override;
    void ResetAfterGlow() override;
    double DelayPos() const override;
    void SetNumPoints(int n) override;
    void SetIndFirstVisible(int i) override;
    void SetNumPointsVisible(int n) override;
    void SetAfterGlowGraphs(int n) override;
    void SetVisibleDelay(bool visible) override;
    void SetTextFieldVisible(int field, bool visible) override;
    void SetNumFields(int n) override;
    void SetTextFieldX(int field, double x) override;
    void SetTextFieldY(int field, double y) override;
    void SetTextFieldTxtColor(int field, uint32_t colour) override;
    void SetTextFieldText(int field, const std::string& text) override;
    void SetTextFieldAlign(int field, int align) override;
    double RightBorder() const override { return 0.3; }
    double TopBorder() const override { return 0.1; }
    double BottomBorder() const override { return 0.2; }
    void ShowScreenMessage(const std::string& text) override;
    void ShowMeasurement(int row, std::optional<double> value) override;
    bool SpectrumShown() const override;
    int SpectrumWindowCode() const override;
    void PutSpectrum(int channel, const float* values, int count) override;

    // A message already in the user's language in the message field.
    void ShowMessageText(const std::string& shown);
    // The text a field was last given.
    std::string FieldText(int field) const;

private:
    ProgramHost& m_Host;
    SpectrumKeeper& m_Spectrum;
    MeasurementShown m_Measurement;
    COrvennactrl1* m_pScreen = nullptr;
    std::map<int, std::string> m_FieldTexts;
};

} // namespace quillmar
