// The oscilloscope's main window, CKOscillographDlg: the screen and the
// five-column front panel of hosted controls built from template 102, the
// wrappers that reach each kind of control, the two panel layouts with
// their layout managers, the window's messages (Enter, Escape and the close
// box, the minimum size, the background, the notifications of its secondary
// windows), the front-panel events, and the start-up and exit sequences
// around the engine of oscilloscope/core, which it serves as panel, screen,
// error sink and timer host.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "colour_sheet.h"
#include "devsel_dialog.h"
#include "measure_dialog.h"
#include "panel_table.h"
#include "quillmar/engine.h"
#include "quillmar/readout.h"
#include "settings_archive.h"
#include "unit2/unit2.h"
#include "varnik/com/variant.h"
#include "varnik/ui/container.h"
#include "varnik/ui/dialog.h"

class wxPanel;
class CHelpLauncher;

namespace quillmar {
class CSpectrDlg;
}

namespace quillmar {

// One hosted control of the window, created by its class's ProgID and
// reached by member name through its type library.
class CHostedCtrl {
public:
    virtual ~CHostedCtrl() = default;
    bool Create(const char* progId, wxWindow* parent, const Box& rect, int id,
                varnik::ui::ControlHost::EventHandler onEvent);
    varnik::com::Variant Get(const char* member) const;
    void Put(const char* member, varnik::com::Variant v);
    varnik::com::Variant Call(const char* member, std::vector<varnik::com::Variant> args = {});
    wxWindow* Window() const { return m_host ? m_host->window() : nullptr; }
    int Id() const { return m_nID; }

private:
    std::unique_ptr<varnik::ui::ControlHost> m_host;
    int m_nID = 0;
};

// Creates a hosted control of a template kind (registering its class from
// the install directory when the settings store does not know it yet).
bool CreateHostedControl(CHostedCtrl& c, ItemKind kind, wxWindow* parent, const Box& rect, int id,
                         varnik::ui::ControlHost::EventHandler onEvent);

class COrvennactrl1 : public CHostedCtrl {};
class CIbrelctrl1 : public CHostedCtrl {};
class CPalvinctrl1 : public CHostedCtrl {};
class CTressikctrl1 : public CHostedCtrl {};
class COrsketctrl1 : public CHostedCtrl {};
class CBelvar : public CHostedCtrl {};
class CDGanrel : public CHostedCtrl {};
class CDDurnel : public CHostedCtrl {};

// Moves and stretches listed controls with their parent's client area.
class CCtrlResize {
public:
    void SetParent(wxWindow* parent) { m_pParent = parent; }
    int AddControl(int id, int flags, const Box& rect = {});
    int Capture();
    void Resize();
    void ShowAll(bool show);
    void RedrawAll();
    Box RectOf(int id) const;

private:
    struct CControlInfo {
        int m_nID;
        int m_nFlags;
        Box m_rc;
        wxWindow* m_pWnd = nullptr;
    };
    wxWindow* m_pParent = nullptr;
    std::vector<CControlInfo> m_Controls;
    Box m_rcInitial;
};

class CKOscillographDlg : public wxFrame,
                          public PanelValues,
                          public ScreenSink,
                          public ErrorSink,
                          public ResultSink,
                          public ProgramHost {
public:
    struct Options {
        std::vector<std::string> args; // the command line after the program name
        // Where message boxes go; empty: a modal box, or the standard error
        // stream when VARNIK_NONINTERACTIVE is set.
        std::function<void(const std::string&)> messageSink;
        // Runs inside the measurement dialog's modal loop once it is up
        // (tests press its controls); empty: the user does.
        std::function<void(CMeasureDlg&)> driveMeasureDialog;
        // The record's save dialog: the chosen full path, empty when
        // cancelled (given the initial folder, the proposed name and the
        // filter); empty function: wx's file dialog.
        std::function<std::string(const std::string& folder, const std::string& proposed,
                                  const std::string& filter)>
            chooseRecordFile;
        // Runs inside the colour sheet's modal loop once it is up.
        std::function<void(CKOscPropSheet&)> driveColourSheet;
        // Runs once the About box is up (the real dialog); it ends the dialog.
        std::function<void(CDialog&)> driveAbout;
    };
    explicit CKOscillographDlg(Options options);
    ~CKOscillographDlg() override;

    // The start-up sequence; false when the window closed at once.
    bool OnInitDialog();
    // Runs once, whichever path comes first.
    void ExitSequence();
    bool Exited() const { return m_bExited; }

    // PanelValues.
    std::string regulatorText(int control) const override;
    int regulatorIndex(int control) const override;
    double indicatorValue(int control) const override;
    bool channelShown(int k) const override;
    bool channelInverted(int ch) const override;
    // ScreenSink.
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
    void ShowMeasurement(int row, std::optional<double> value) override;
    void ShowScreenMessage(const std::string& text) override;
    bool SpectrumShown() const override { return m_bSpectrumShown; }
    int SpectrumWindowCode() const override;
    void PutSpectrum(int channel, const float* values, int count) override;
    // ErrorSink.
    void ShowError(const std::string& text) override;
    // ResultSink: the results go to the client through the server control.
    void WriteResult_32f(int number, float value) override;
    void WriteResult_32f_arr(int number, int count, const float* values) override;
    // ProgramHost.
    void StartTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    void ReleaseStartButton() override;
    void EnableRollControls(bool enable) override;
    void GeometryChanged() override { UpdateSpectrumScales(); }

    // The spectrum window behind "СПЕКТР": created at the first show.
    void ShowSpectrumWindow(bool show);
    void UpdateSpectrumScales();
    CSpectrDlg* SpectrumWindow() { return m_pSpectrum; }
    // Control events handled so far (for tests: a selection runs its handlers once).
    uint64_t ControlEvents() const { return m_nControlEvents; }

    // Front-panel events, as the controls fire them: a button's Click, a
    // regulator's Modify (its ItemIndex read), an indicator's Modify(value).
    void OnControlEvent(int id, const std::string& name, std::span<varnik::com::Variant> args);
    void OnParametersChanged();
    // Sets a button's Down state (as the program does) and runs its event.
    void PressButton(int id, bool down);
    // Selects a regulator's entry and runs its event.
    void SelectEntry(int id, int index);
    // Gives an indicator a value and runs its event.
    void SetIndicator(int id, double value);

    // The panel layout: 1 normal, 0 compact.
    int ViewMode() const { return m_nViewMode; }
    Box ControlRect(int id) const;
    bool ControlShown(int id) const;
    bool ControlEnabled(int id) const;
    void LoadMeasureRows();
    void SaveMeasureRows();
    // The measurement table's fields on the screen: sources (with their
    // channel's colour), kinds, values.
    void ShowRowSources();
    void ShowRowKinds();
    void ShowRowValues();
    // The text a screen field was last given.
    std::string FieldText(int field) const;
    bool IsFastTimebase() const { return quillmar::IsFastTimebase(m_Data.timeBase); }
    bool IsRollTimebase() const { return quillmar::IsRollTimebase(m_Data.timeBase); }
    // The settings file: read at start-up (the reset defaults when it cannot
    // be used), written by the exit sequence.
    bool LoadSettings();
    void ApplySettings(const CGlobalSaves& g);
    void ResetSettings();
    void SaveSettings();
    CGlobalSaves CollectSettings() const;
    PanelLimits LivePanelLimits() const;
    std::filesystem::path SettingsFile() const;
    const CWriteSignalSaves& Record() const { return m_Record; }
    // The colour sheet behind "ВИД", and what its OK applies, in order.
    void OpenColourSheet();
    void ApplyColourSheet(const ColourSheetModel& m);
    // The colour operations by kind and enabled state: one property (0
    // text, 1 face or background, 2 pressed) of the controls of a list whose
    // enabled state is `enabled`; and the two operations on every disabled control.
    void SetListColour(ColourKind kind, int property, uint32_t colour, bool enabled);
    void SetDisabledText(uint32_t colour);
    void SetDisabledBackground(uint32_t colour);
    // The action of "ЗАПИСЬ": the shown channels into a numbered .dtu record.
    void RecordSignal();
    const CSpectrSaves& SpectrumSaves() const { return m_SpectrumSaves; }
    // Automation mode: message 1176 (a parameter is queued at the server
    // control) and the parameter's action, as if the user had operated the
    // control the number names.
    void OnParameterMessage();
    void ApplyParameter(int number, std::optional<double> value);
    CMeasureDlg& MeasureDialog() { return *m_pMeasureDlg; }
    // Never shown by the program; its list is filled at the enumeration.
    CDevSelDlg& DeviceSelection() { return *m_pDevSelDlg; }
    int OnMeasureClosed();
    int OnSpectrumClosed();
    void ShowAbout();

    OscState& State() { return m_State; }
    OscEngine& Engine() { return *m_pEngine; }
    COscData& Data() { return m_Data; }
    COscColor& Colours() { return m_Colors; }
    CHostedCtrl* Control(int id);
    double SynchLevelMarker() const { return m_dSynchLevel; }
    int ExitCount() const { return m_nExitRuns; }
    static const char* kAboutFormat;

private:
    void CreateControls();
    void SetupPanel();
    void RestorePanel();
    void ApplyColours();
    void EnableControl(int id, bool enable);
    void MoveSynchLevel();
    void SwitchLayout(bool compact);
    void ArrangeCompact();
    void FillVoltScale(int ch);
    void ShowChannelLegend(int ch);
    void ShowTriggerLegend();
    void ShowDelayLegend();
    void ShowMathLegend();
    void ShowPositionMessage(int k);
    void TriggerColumn(bool on);
    std::string VoltText(int ch, double v) const;
    std::string TimeText(double t) const;
    void Message(const std::string& text);
    template <typename T> void PutRecord(std::size_t offset, T value);
    void OnTimerEvent(wxTimerEvent& e);
    void OnPaint(wxPaintEvent& e);
    void OnSize(wxSizeEvent& e);
    void OnClose(wxCloseEvent& e);
    void OnCharHook(wxKeyEvent& e);
    void OnCancel();
    // The help command (57670).
    void OnHelp();

    Options m_Options;
    wxPanel* m_pPanel = nullptr;
    std::map<int, std::unique_ptr<CHostedCtrl>> m_Controls;
    COrvennactrl1* m_pScreen = nullptr;
    CDGanrel m_Ganrel;
    CDDurnel m_Durnel;
    OscState m_State;
    COscData m_Data;
    COscColor m_Colors;
    std::unique_ptr<OscEngine> m_pEngine;
    std::map<int, int> m_Index;                      // regulators' selected entries
    std::map<int, std::vector<std::string>> m_Lists; // regulators' entries
    std::map<int, double> m_Value;                   // indicators' values
    std::map<int, bool> m_Disabled;
    std::map<int, std::unique_ptr<wxTimer>> m_Timers;
    CCtrlResize m_NormalLayout, m_CompactLayout;
    int m_nViewMode = 1;
    bool m_bCompactPending = false;
    bool m_bRedrawn = false;
    bool m_bCompactArranged = false;
    bool m_bExited = false;
    uint64_t m_nControlEvents = 0; // control events handled, to tell whether a control fired its own
    int m_nExitRuns = 0;
    double m_dSynchLevel = 0, m_dDelayPos = 0.5, m_dChannelPos[3]{}, m_dMarkers[4]{};
    int m_nVoltsEntry[3]{};
    std::array<MeasureRow, 5> m_MeasureCopy{};
    CSpectrSaves m_SpectrumSaves;
    bool m_bSpectrumSavesPresent = false;
    CWriteSignalSaves m_Record;
    std::string m_ConfigFolder, m_ResultFolder;
    void* m_hLibrary = nullptr;
    bool m_bSpectrumShown = false;
    std::unique_ptr<CHelpLauncher> m_pHelp;
    std::unique_ptr<CMeasureDlg> m_pMeasureDlg;
    std::unique_ptr<CKOscPropSheet> m_pColourSheet;
    std::unique_ptr<CDevSelDlg> m_pDevSelDlg;
    CSpectrDlg* m_pSpectrum = nullptr; // a top-level window of its own
    std::map<int, std::string> m_FieldTexts;
    std::unique_ptr<varnik::unit2::Unit2Record> m_pParam;
    double m_dParamValue = 0;
    int m_nParamChannel = 0, m_nParamField = 0;
    void SelectIfListed(int id, int f);
    bool ResultsHeld() const;
    void NoteResultAnswer(const varnik::com::Variant& r);
    static constexpr std::chrono::seconds kResultHold{2};
    std::chrono::steady_clock::time_point m_ResultsHeldUntil{};
    CursorInputs CursorsOf(int row, int mode) const;
    void OpenMeasureDialog();
};

} // namespace quillmar
