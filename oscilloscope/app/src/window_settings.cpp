// The settings file Quillmar.cfg in the configuration folder: read at
// start-up against the live panel's limits (the reset defaults when it is
// missing or cannot be used), applied to the panel state, and collected and
// written by the exit sequence.
#include "main_window.h"

#include <filesystem>

#include "control_values.h"
#include "varnik/os/log.h"
#include "varnik/os/pathlib.h"

using varnik::com::Variant;

namespace quillmar {

std::filesystem::path CKOscillographDlg::SettingsFile() const {
    return std::filesystem::path(m_ConfigFolder) / kSettingsFileName;
}

PanelLimits CKOscillographDlg::LivePanelLimits() const {
    PanelLimits p;
    p.range = [this](int id) -> std::optional<IndicatorLimits> {
        if (!m_Controls.count(id)) return std::nullopt;
        return LimitsOf(id);
    };
    p.entries = [this](int id) -> std::optional<int> {
        if (!m_Controls.count(id) || !m_Panel.HasEntries(id)) return std::nullopt;
        return m_Panel.EntryCount(id);
    };
    return p;
}

bool CKOscillographDlg::LoadSettings() {
    CGlobalSaves g;
    if (!LoadSettingsFile(SettingsFile(), g, LivePanelLimits())) return false;
    ApplySettings(g);
    return true;
}

void CKOscillographDlg::ApplySettings(const CGlobalSaves& g) {
    const int32_t runState = m_Data.runState;
    m_Data = g.data;
    m_Data.spectrum = 0;
    // The stored run state is not used: the start-up starts acquisition.
    m_Data.runState = runState;
    m_MeasureCopy = g.rows;
    m_State.m_MeasureRows = g.rows;
    m_State.m_nTableMode = g.tableMode;
    m_Spectrum.Restore(g.spectrum);
    m_Colors = g.colours;
    m_Record = g.record;
    // The flags as the time-base rules give them for the stored time base;
    // selecting its entry then sets the controls that depend on them.
    m_State.m_bRollMode = quillmar::IsRollTimebase(m_Data.timeBase);
    m_State.m_bFastTimebase = quillmar::IsFastTimebase(m_Data.timeBase);
}

void CKOscillographDlg::ResetSettings() {
    m_Data.ResetSettings();
    for (int r = 0; r < 5; ++r)
        m_State.m_MeasureRows[std::size_t(r)] = MeasureRow::Default(r);
    m_MeasureCopy = m_State.m_MeasureRows;
    m_State.m_nTableMode = kTableMeasure;
    m_Record.baseName = "osc_signal_";
    std::string dir = ControlFolder("DirResult");
    if (dir.empty()) dir = varnik::os::queryDir(varnik::os::StdDir::Result);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    m_Record.resultDir = dir;
    m_Record.filePath = dir + "osc_signal.dtu";
}

CGlobalSaves CKOscillographDlg::CollectSettings() const {
    CGlobalSaves g;
    g.data = m_Data;
    g.data.version = kSettingsVersion;
    g.data.spectrum = m_Spectrum.Shown() ? 1 : 0;
    g.data.runState = m_State.m_nRunState;
    for (int c = 1; c <= 2; ++c)
        g.data.volts[c] = m_State.m_VoltScales[std::size_t(c)].ValueAt(m_nVoltsEntry[c]);
    g.rows = m_MeasureCopy;
    g.tableMode = m_State.m_nTableMode;
    g.spectrum = m_Spectrum.Collect();
    g.colours = m_Colors;
    g.record = m_Record;
    return g;
}

void CKOscillographDlg::SaveSettings() {
    if (m_ConfigFolder.empty()) return;
    CGlobalSaves g = CollectSettings();
    CheckSettings(g, LivePanelLimits());
    // The configuration folder of a fresh installation may not exist yet.
    std::error_code ec;
    std::filesystem::create_directories(m_ConfigFolder, ec);
    std::string why;
    if (!SaveSettingsFile(SettingsFile(), g, &why)) {
        // Nothing is shown at exit; the failure is kept in the logs.
        varnik::os::eventLog(varnik::os::Severity::Warning, "Quillmar", "settings not saved: " + why);
        varnik::os::debugOut("Quillmar: settings not saved: " + why);
    }
}

} // namespace quillmar
