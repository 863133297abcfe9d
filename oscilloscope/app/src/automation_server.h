// The oscilloscope as an automation server (started with "-u BLOCK"): the
// server control that reaches the client, the parameters the client sends,
// which act as the panel controls they name (parameter 0 chooses the channel
// the per-channel ones act on; 41 the measurement row), and the results it
// sends back (0 the channel samples, 2 a device error, 3 the measurements).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosted_ctrl.h"
#include "quillmar/ports.h"
#include "quillmar/state.h"
#include "unit2/unit2.h"

namespace quillmar {

class CMeasureDlg;
class CSpectrDlg;

// What the parameters operate: the panel's controls, as a user does, the
// measurement table and its dialog, and the spectrum window.
class ParameterTarget {
public:
    virtual ~ParameterTarget() = default;
    virtual bool HasControl(int id) = 0;
    virtual void PressButton(int id, bool down) = 0;
    // Selects a regulator's entry when the regulator has it.
    virtual void SelectIfListed(int id, int index) = 0;
    virtual void SetIndicator(int id, double value) = 0;
    virtual OscState& State() = 0;
    virtual CMeasureDlg& MeasureDialog() = 0;
    virtual void LoadMeasureRows() = 0;
    virtual void SaveMeasureRows() = 0;
    virtual CSpectrDlg* SpectrumWindow() = 0;
};

class AutomationServer final : public ResultSink {
public:
    explicit AutomationServer(const OscState& state);
    ~AutomationServer() override;

    // The server control, created with the window's other controls.
    CDGanrel& Control() { return m_Ganrel; }
    // Connects to the client's block named on the command line; true when
    // the window now serves a client.
    bool Activate();
    void DisActivate();

    // Message 1176: a parameter is queued at the server control.
    void OnParameterMessage(ParameterTarget& target);
    // A parameter's action (no value: the parameter carried none of a number).
    void ApplyParameter(int number, std::optional<double> value, ParameterTarget& target);

    void WriteResult_32f(int number, float value) override;
    void WriteResult_32f_arr(int number, int count, const float* values) override;

private:
    struct Special;
    static const Special kSpecials[];
    void ChooseChannel(ParameterTarget&);
    void ChooseField(ParameterTarget&);
    void MeasureSelection(ParameterTarget&);
    void MeasureMode(ParameterTarget&);
    void MeasureDialogEnd(ParameterTarget&);
    void StartStop(ParameterTarget&);
    void SpectrumChannel(ParameterTarget&);
    void SpectrumWindowCode(ParameterTarget&);
    bool ResultsHeld() const;
    void NoteResultAnswer(const varnik::com::Variant& r);

    const OscState& m_State;
    CDGanrel m_Ganrel;
    std::unique_ptr<varnik::unit2::Unit2Record> m_pParam;
    // The value of the last parameter that carried a number, kept for the
    // parameters that carry none; its whole part and its float.
    double m_dParamValue = 0;
    int m_nWhole = 0;
    float m_fValue = 0;
    int m_nNumber = 0;
    int m_nParamChannel = 0, m_nParamField = 0;
    static constexpr std::chrono::seconds kResultHold{2};
    std::chrono::steady_clock::time_point m_ResultsHeldUntil{};
};

} // namespace quillmar
