#include "automation_server.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "control_values.h"
#include "fft_frame.h"
#include "measure_dialog.h"
#include "panel_events.h"
#include "panel_table.h"

using varnik::com::Variant;

namespace quillmar {

// The parameters that act on something other than one panel control.
struct AutomationServer::Special {
    int number;
    void (AutomationServer::*apply)(ParameterTarget&);
};

const AutomationServer::Special AutomationServer::kSpecials[] = {
    {0, &AutomationServer::ChooseChannel},     {41, &AutomationServer::ChooseField},
    {42, &AutomationServer::MeasureSelection}, {43, &AutomationServer::MeasureSelection},
    {44, &AutomationServer::MeasureMode},      {45, &AutomationServer::MeasureDialogEnd},
    {51, &AutomationServer::SpectrumChannel},  {52, &AutomationServer::SpectrumWindowCode},
    {255, &AutomationServer::StartStop},
};

AutomationServer::AutomationServer(const OscState& state)
    : m_State(state), m_pParam(std::make_unique<varnik::unit2::Unit2Record>(true)) {}

AutomationServer::~AutomationServer() = default;

bool AutomationServer::Activate() {
    const Variant r = m_Ganrel.Call("Activate");
    return r.type() != varnik::com::VarType::Empty && integer(r) == 0;
}

void AutomationServer::DisActivate() {
    m_Ganrel.Call("DisActivate");
}

// A write into a result channel the client has not emptied waits up to a
// second on this thread. A client that stopped reading (or died) would so
// take two seconds of every 100 ms tick and starve the window of the idle
// time in which its close request runs: after a failed write (busy, or the
// client found gone) the results are held back for a while instead.
bool AutomationServer::ResultsHeld() const {
    return std::chrono::steady_clock::now() < m_ResultsHeldUntil;
}

void AutomationServer::NoteResultAnswer(const Variant& r) {
    if (r.type() == varnik::com::VarType::Empty || integer(r) != varnik::unit2::kOk)
        m_ResultsHeldUntil = std::chrono::steady_clock::now() + kResultHold;
}

void AutomationServer::WriteResult_32f(int number, float value) {
    if (!m_State.m_bAutomation || ResultsHeld()) return;
    NoteResultAnswer(m_Ganrel.Call("WriteResult_32f", {Variant(int32_t(number)), Variant(value)}));
}

void AutomationServer::WriteResult_32f_arr(int number, int count, const float* values) {
    if (!m_State.m_bAutomation || ResultsHeld() || count < 0 || (!values && count > 0)) return;
    NoteResultAnswer(m_Ganrel.Call("WriteResult_32f_arr", {Variant(int32_t(number)), Variant(uint32_t(count)),
                                                           Variant(static_cast<const void*>(values))}));
}

void AutomationServer::OnParameterMessage(ParameterTarget& target) {
    uint32_t size = 0;
    const Variant r1 = m_Ganrel.Call("GetSizeCurParam", {Variant(static_cast<void*>(&size))});
    if (r1.type() == varnik::com::VarType::Empty || integer(r1) != 0) return;
    if (m_pParam->Reserve(size) != 0) return;
    const Variant r2 = m_Ganrel.Call("GetParam", {Variant(static_cast<void*>(m_pParam.get()))});
    if (r2.type() == varnik::com::VarType::Empty || integer(r2) != 0) return;
    const varnik::unit2::Unit2Record& p = *m_pParam;
    std::optional<double> value;
    if (p.data && p.count > 0) {
        if (p.kind == 3 && p.size >= 4)
            value = double(*static_cast<const int32_t*>(p.data));
        else if (p.kind == 4 && p.size >= 4)
            value = double(*static_cast<const float*>(p.data));
        else if (p.kind == 5 && p.size >= 8)
            value = *static_cast<const double*>(p.data);
    }
    ApplyParameter(p.number, value, target);
}

void AutomationServer::ApplyParameter(int number, std::optional<double> value, ParameterTarget& target) {
    // Any other kind of value keeps the previous one. A value with no
    // integer or float form (NaN, infinities, beyond the int32 range) does
    // nothing at all, and is not kept for the next text parameter either.
    if (value) {
        const double x = *value;
        if (!std::isfinite(x) || x <= double(INT32_MIN) - 1.0 || x >= double(INT32_MAX) + 1.0) return;
        m_dParamValue = x;
    }
    m_nNumber = number;
    m_nWhole = int(std::trunc(m_dParamValue));
    m_fValue = float(m_dParamValue);
    const auto* special = std::find_if(std::begin(kSpecials), std::end(kSpecials),
                                       [number](const Special& s) { return s.number == number; });
    if (special != std::end(kSpecials)) return (this->*special->apply)(target);
    const int f = m_nWhole, ch = m_nParamChannel;
    for (const PanelEvent& row : PanelEvents()) {
        if (row.parameter != number || (row.perChannel && row.channel != ch)) continue;
        switch (row.action) {
        case ParamAction::Press:
            target.PressButton(row.id, f != 0);
            break;
        case ParamAction::Select:
            target.SelectIfListed(row.id, f);
            break;
        case ParamAction::SelectVolts:
            target.SelectIfListed(row.id,
                                  target.State().m_VoltScales[std::size_t(ch)].IndexOfValue(m_fValue));
            break;
        case ParamAction::SelectTimeBase:
            target.SelectIfListed(row.id, target.State().m_TimeBaseScale.IndexOfValue(m_fValue));
            break;
        case ParamAction::Indicate:
            target.SetIndicator(row.id, m_fValue);
            break;
        }
    }
}

void AutomationServer::ChooseChannel(ParameterTarget&) {
    if (m_nWhole == 1 || m_nWhole == 2) m_nParamChannel = m_nWhole;
}

void AutomationServer::ChooseField(ParameterTarget&) {
    if (m_nWhole >= 0 && m_nWhole <= 4) m_nParamField = m_nWhole;
}

// 42 the source, 43 the kind of the chosen measurement row: in the dialog
// when it is open, else in the table of the current mode.
void AutomationServer::MeasureSelection(ParameterTarget& t) {
    const int f = m_nWhole;
    if (f < 0) return;
    const bool isKind = m_nNumber == 43;
    CMeasureDlg& dlg = t.MeasureDialog();
    const int mode = t.State().m_nTableMode;
    if (dlg.IsOpen()) {
        dlg.SelectEntry(mdlg::kFirstSource + 2 * m_nParamField + (isKind ? 1 : 0), f);
    } else if (mode >= kTableMeasure && mode <= kTableYMarkers) {
        const int count = isKind ? kKindCount[std::size_t(mode)] : kSourceCount;
        if (f >= count) return;
        t.LoadMeasureRows();
        MeasureRow& r = t.State().m_MeasureRows[std::size_t(m_nParamField)];
        (isKind ? r.KindIn(mode) : r.SourceIn(mode)) = f;
        t.SaveMeasureRows();
    }
}

// The table's mode: 1 measurements, 2 X markers, 3 Y markers.
void AutomationServer::MeasureMode(ParameterTarget& t) {
    const int f = m_nWhole;
    CMeasureDlg& dlg = t.MeasureDialog();
    if (dlg.IsOpen()) {
        if (f == 1) {
            dlg.Press(mdlg::kXMarkers, false);
            dlg.Press(mdlg::kYMarkers, false);
        } else if (f == 2) {
            dlg.Press(mdlg::kXMarkers, true);
        } else if (f == 3) {
            dlg.Press(mdlg::kYMarkers, true);
        }
    } else if (f >= 1 && f <= 3) {
        t.LoadMeasureRows();
        t.State().m_nTableMode = f;
        t.SaveMeasureRows();
    }
}

// The open dialog ended: 1 with its choices set, 0 cancelled.
void AutomationServer::MeasureDialogEnd(ParameterTarget& t) {
    const int f = m_nWhole;
    CMeasureDlg& dlg = t.MeasureDialog();
    if (dlg.IsOpen() && (f == 0 || f == 1)) dlg.Press(f == 1 ? mdlg::kSet : mdlg::kCancel, true);
}

// Explicit for the client: 0 releases the start/stop button (stop), any
// other value presses it (start); then its event runs.
void AutomationServer::StartStop(ParameterTarget& t) {
    if (t.HasControl(ctl::kStart)) t.PressButton(ctl::kStart, m_nWhole != 0 || m_dParamValue != 0);
}

void AutomationServer::SpectrumChannel(ParameterTarget& t) {
    const int ch = m_nParamChannel;
    if (CSpectrDlg* s = t.SpectrumWindow(); s && (ch == 1 || ch == 2)) s->PressChannel(ch, m_nWhole != 0);
}

void AutomationServer::SpectrumWindowCode(ParameterTarget& t) {
    const int f = m_nWhole;
    if (CSpectrDlg* s = t.SpectrumWindow(); s && f >= 0 && f < int(WindowNames().size()))
        s->SelectWindowCode(f);
}

} // namespace quillmar
