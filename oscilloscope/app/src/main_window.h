// The oscilloscope's main window, CKOscillographDlg: the screen and the
// five-column front panel of hosted controls built from template 102, the
// two panel layouts with their layout managers, the window's messages
// (Enter, Escape and the close box, the minimum size, the background, the
// notifications of its secondary windows), the front-panel events (one
// handler per control, in the table of panel_events.h), and the start-up and
// exit sequences around the engine of oscilloscope/core. The engine reaches
// the window through one adapter per port: the panel (panel_port.h), the
// screen (screen_port.h), the error sink and the timers (program_ports.h) and
// the automation server (automation_server.h). Its member functions are kept
// in one file per role: main_window.cpp (controls, start-up, exit, layouts,
// window messages), panel_events.cpp, window_screen.cpp (legends and the
// changes made on the screen), window_colours.cpp, window_measure.cpp (the
// measurement table and readings), window_record.cpp and window_settings.cpp.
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

#include "automation_server.h"
#include "colour_sheet.h"
#include "devsel_dialog.h"
#include "hosted_ctrl.h"
#include "measure_dialog.h"
#include "panel_events.h"
#include "panel_port.h"
#include "panel_table.h"
#include "program_ports.h"
#include "quillmar/engine.h"
#include "quillmar/readout.h"
#include "screen_port.h"
#include "settings_archive.h"
#include "spectrum_keeper.h"
#include "varnik/com/variant.h"
#include "varnik/ui/dialog.h"

class wxPanel;
class CHelpLauncher;

namespace quillmar {
class CSpectrDlg;
}

namespace quillmar {

class CKOscillographDlg : public wxFrame, private ParameterTarget {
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

    // The front panel as the engine reads it.
    std::string regulatorText(int control) const { return m_Panel.regulatorText(control); }
    int regulatorIndex(int control) const { return m_Panel.regulatorIndex(control); }
    double indicatorValue(int control) const { return m_Panel.indicatorValue(control); }
    bool channelShown(int k) const { return m_Panel.channelShown(k); }
    bool channelInverted(int ch) const { return m_Panel.channelInverted(ch); }

    // The spectrum window behind "СПЕКТР": created at the first show.
    void ShowSpectrumWindow(bool show);
    void UpdateSpectrumScales() { m_Spectrum.UpdateScales(); }
    CSpectrDlg* SpectrumWindow() override { return m_Spectrum.Window(); }
    bool SpectrumShown() const { return m_Spectrum.Shown(); }
    // Control events handled so far (for tests: a selection runs its handlers once).
    uint64_t ControlEvents() const { return m_nControlEvents; }

    // Front-panel events, as the controls fire them: a button's Click, a
    // regulator's Modify (its ItemIndex read), an indicator's Modify(value).
    void OnControlEvent(int id, const std::string& name, std::span<varnik::com::Variant> args);
    void OnParametersChanged();
    // Sets a button's Down state (as the program does) and runs its event.
    void PressButton(int id, bool down) override;
    // Selects a regulator's entry and runs its event.
    void SelectEntry(int id, int index);
    // Gives an indicator a value and runs its event.
    void SetIndicator(int id, double value) override;

    // The panel layout: 1 normal, 0 compact.
    int ViewMode() const { return m_nViewMode; }
    Box ControlRect(int id) const;
    bool ControlShown(int id) const;
    bool ControlEnabled(int id) const;
    void LoadMeasureRows() override;
    void SaveMeasureRows() override;
    // The measurement table's fields on the screen: sources (with their
    // channel's colour), kinds, values.
    void ShowRowSources();
    void ShowRowKinds();
    void ShowRowValues();
    // The text a screen field was last given.
    std::string FieldText(int field) const { return m_Screen.FieldText(field); }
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
    const CSpectrSaves& SpectrumSaves() const { return m_Spectrum.Saves(); }
    // Automation mode: message 1176 (a parameter is queued at the server
    // control) and the parameter's action, as if the user had operated the
    // control the number names.
    void OnParameterMessage();
    void ApplyParameter(int number, std::optional<double> value);
    CMeasureDlg& MeasureDialog() override { return *m_pMeasureDlg; }
    // Never shown by the program; its list is filled at the enumeration.
    CDevSelDlg& DeviceSelection() { return *m_pDevSelDlg; }
    int OnMeasureClosed();
    int OnSpectrumClosed();
    void ShowAbout();

    OscState& State() override { return m_State; }
    OscEngine& Engine() { return *m_pEngine; }
    COscData& Data() { return m_Data; }
    COscColor& Colours() { return m_Colors; }
    CHostedCtrl* Control(int id);
    double SynchLevelMarker() const { return m_dSynchLevel; }
    int ExitCount() const { return m_nExitRuns; }
    static const char* kAboutFormat;

private:
    friend std::span<const PanelEvent> PanelEvents();

    // ParameterTarget.
    bool HasControl(int id) override { return Control(id) != nullptr; }
    void SelectIfListed(int id, int index) override;

    void CreateControls();
    void InitialiseControl(CHostedCtrl& c, const PanelItem& it);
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
    void EnableRollControls(bool enable);
    void ReleaseStartButton();
    std::string VoltText(int ch, double v) const;
    std::string TimeText(double t) const;
    std::string ControlFolder(const char* name);
    void Message(const std::string& text) { m_Errors.Message(text); }
    void OnTimer(int id);
    void OnPaint(wxPaintEvent& e);
    void OnSize(wxSizeEvent& e);
    void OnClose(wxCloseEvent& e);
    void OnCharHook(wxKeyEvent& e);
    void OnCancel();
    // The help command (57670).
    void OnHelp();
    CursorInputs CursorsOf(int row, int mode) const;
    void OpenMeasureDialog();
    void ShowMeasurement(int row, std::optional<double> value);

    // The front panel's handlers, one per control or pair of channel controls.
    void OnChannelSwitch(const PanelEvent& row, double down);
    void OnInvert(const PanelEvent& row, double down);
    void OnStartStop(const PanelEvent& row, double down);
    void OnCompactView(const PanelEvent& row, double down);
    void OnMeasureButton(const PanelEvent& row, double down);
    void OnViewButton(const PanelEvent& row, double down);
    void OnSpectrumButton(const PanelEvent& row, double down);
    void OnRecordButton(const PanelEvent& row, double down);
    void OnExitButton(const PanelEvent& row, double down);
    void OnChannelPosition(const PanelEvent& row, double value);
    void OnDelayPosition(const PanelEvent& row, double value);
    void OnTriggerLevel(const PanelEvent& row, double value);
    void OnProbe(const PanelEvent& row, double index);
    void OnVoltsPerDiv(const PanelEvent& row, double index);
    void OnCoupling(const PanelEvent& row, double index);
    void OnTimeBase(const PanelEvent& row, double index);
    void OnMath(const PanelEvent& row, double index);
    void OnTriggerSource(const PanelEvent& row, double index);
    void OnTriggerEdge(const PanelEvent& row, double index);
    void OnTriggerMode(const PanelEvent& row, double index);
    void OnAcquisitionMode(const PanelEvent& row, double index);
    void OnAverages(const PanelEvent& row, double index);
    void OnAfterglow(const PanelEvent& row, double index);
    void OnInterpolation(const PanelEvent& row, double index);
    // The value an event carries, read back from its control (a button's
    // Down, an indicator's Value, a regulator's ItemIndex); none when the
    // event is not the one the control's kind acts on.
    std::optional<double> EventValue(const PanelItem& item, const std::string& name,
                                     std::span<varnik::com::Variant> args);

    Options m_Options;
    wxPanel* m_pPanel = nullptr;
    std::map<int, std::unique_ptr<CHostedCtrl>> m_Controls;
    CDDurnel m_Durnel;
    OscState m_State;
    COscData m_Data;
    COscColor m_Colors;
    // The engine's ports.
    PanelPort m_Panel{m_Data};
    TimerPort m_Host;
    SpectrumKeeper m_Spectrum;
    ScreenPort m_Screen;
    MessagePort m_Errors;
    AutomationServer m_Automation{m_State};
    std::unique_ptr<OscEngine> m_pEngine;
    std::map<int, bool> m_Disabled;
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
    CWriteSignalSaves m_Record;
    std::string m_ConfigFolder, m_ResultFolder;
    void* m_hLibrary = nullptr;
    std::unique_ptr<CHelpLauncher> m_pHelp;
    std::unique_ptr<CMeasureDlg> m_pMeasureDlg;
    std::unique_ptr<CKOscPropSheet> m_pColourSheet;
    std::unique_ptr<CDevSelDlg> m_pDevSelDlg;
};

} // namespace quillmar
