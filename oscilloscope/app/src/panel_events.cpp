// The front panel's events: the table of controls and their handlers, the
// way an event reaches its handler, the operations that act as the user
// does (a button pressed, an entry selected, an indicator set, an
// automation parameter applied), and the handlers themselves.
#include "main_window.h"

#include <algorithm>
#include <iterator>

#include "control_values.h"
#include "varnik/translation.h"

using varnik::com::Variant;

namespace quillmar {

// Ties each control id to the member function that handles it. An event enters at OnControlEvent,
// EventValue turns it into one number and records it in m_Panel, and the row found here names the
// handler that gets that number. PressButton, SelectEntry and SetIndicator feed the same path, so
// a change made by the program has the effects of one made by the user. Handlers store the value
// in m_Data, then update the screen and the engine, and several set m_bReconfigure.
std::span<const PanelEvent> PanelEvents() {
    using D = CKOscillographDlg;
    using A = ParamAction;
    // Static, so the returned span and the pointers from FindPanelEvent stay valid. One handler
    // serves several controls and tells them apart by the row's channel: 0 for the math trace, 1
    // and 2 for the inputs, -1 where no channel applies. Rows that stop after the handler keep the
    // defaults of the other members.
    static const PanelEvent kRows[] = {
        // Buttons.
        {ctl::kShowMath, &D::OnChannelSwitch, 0, 10, false, A::Press},
        {ctl::kShow1, &D::OnChannelSwitch, 1, 1, true, A::Press},
        {ctl::kShow2, &D::OnChannelSwitch, 2, 1, true, A::Press},
        {ctl::kInvert1, &D::OnInvert, 1, 5, true, A::Press},
        {ctl::kInvert2, &D::OnInvert, 2, 5, true, A::Press},
        {ctl::kStart, &D::OnStartStop},
        {ctl::kCompact, &D::OnCompactView, -1, 30, false, A::Press},
        {ctl::kMeasure, &D::OnMeasureButton},
        {ctl::kView, &D::OnViewButton},
        {ctl::kSpectrum, &D::OnSpectrumButton, -1, 50, false, A::Press},
        {ctl::kRecord, &D::OnRecordButton},
        {ctl::kExit, &D::OnExitButton},
        // Indicators.
        {ctl::kPositionMath, &D::OnChannelPosition, 0, 11, false, A::Indicate},
        {ctl::kPosition1, &D::OnChannelPosition, 1, 6, true, A::Indicate},
        {ctl::kPosition2, &D::OnChannelPosition, 2, 6, true, A::Indicate},
        {ctl::kDelayPosition, &D::OnDelayPosition, -1, 20, false, A::Indicate},
        {ctl::kTriggerLevel, &D::OnTriggerLevel, -1, 22, false, A::Indicate},
        // Regulators.
        {ctl::kProbe1, &D::OnProbe, 1, 4, true, A::Select},
        {ctl::kProbe2, &D::OnProbe, 2, 4, true, A::Select},
        {ctl::kVoltsPerDiv1, &D::OnVoltsPerDiv, 1, 2, true, A::SelectVolts},
        {ctl::kVoltsPerDiv2, &D::OnVoltsPerDiv, 2, 2, true, A::SelectVolts},
        {ctl::kCoupling1, &D::OnCoupling, 1, 3, true, A::Select},
        {ctl::kCoupling2, &D::OnCoupling, 2, 3, true, A::Select},
        {ctl::kTimeBase, &D::OnTimeBase, -1, 21, false, A::SelectTimeBase},
        {ctl::kMath, &D::OnMath, -1, 12, false, A::Select},
        {ctl::kTriggerSource, &D::OnTriggerSource, -1, 23, false, A::Select},
        {ctl::kTriggerEdge, &D::OnTriggerEdge, -1, 24, false, A::Select},
        {ctl::kTriggerMode, &D::OnTriggerMode, -1, 25, false, A::Select},
        {ctl::kInterpolation, &D::OnInterpolation, -1, 26, false, A::Select},
        {ctl::kAfterglow, &D::OnAfterglow, -1, 27, false, A::Select},
        {ctl::kAcquisitionMode, &D::OnAcquisitionMode, -1, 28, false, A::Select},
        {ctl::kAverages, &D::OnAverages, -1, 29, false, A::Select},
    };
    return kRows;
}

// Returns null for a control without a row, such as kAcquisitionLabel; callers must test for it.
const PanelEvent* FindPanelEvent(int id) {
    const auto rows = PanelEvents();
    const auto i = std::find_if(rows.begin(), rows.end(), [id](const PanelEvent& r) { return r.id == id; });
    return i == rows.end() ? nullptr : &*i;
}

// --- how an event reaches its handler ---

std::optional<double> CKOscillographDlg::EventValue(const PanelItem& item, const std::string& name,
                                                    std::span<Variant> args) {
    // The control's own property takes precedence over the value recorded in m_Panel, and the
    // result is written back so the two agree. An event name that doesn't belong to the kind of
    // control gives no value, and no handler runs.
    const int id = item.id;
    CHostedCtrl* c = Control(id);
    if (item.kind == ItemKind::Button) {
        if (name != "Click") return std::nullopt;
        // The recorded state serves when there is no hosted control or it returns an empty
        // variant. PressButton records the new state beforehand for this reason.
        bool down = m_Panel.indicatorValue(id) != 0;
        if (c) {
            const Variant v = c->Get("Down");
            if (v.type() != varnik::com::VarType::Empty) down = integer(v) != 0;
        }
        m_Panel.SetValue(id, down);
        return down;
    }
    if (name != "Modify") return std::nullopt;
    if (item.kind == ItemKind::Indicator) {
        // Starts from the event's argument, or 0 without one, and replaces it only if the
        // control's Value is a floating-point variant. Any other type leaves the argument in
        // force.
        double v = args.empty() ? 0 : dbl(args[0]);
        if (c) {
            const Variant r = c->Get("Value");
            if (r.type() == varnik::com::VarType::R8 || r.type() == varnik::com::VarType::R4) v = dbl(r);
        }
        m_Panel.SetValue(id, v);
        return v;
    }
    // A regulator: its ItemIndex.
    int index = m_Panel.regulatorIndex(id);
    if (c) {
        const Variant r = c->Get("ItemIndex");
        if (r.type() != varnik::com::VarType::Empty) index = integer(r);
    }
    m_Panel.SetIndex(id, index);
    return index;
}

void CKOscillographDlg::OnControlEvent(int id, const std::string& name, std::span<Variant> args) {
    if (m_bExited) return;
    // Counted before any filtering, because SelectEntry compares this number to learn whether a
    // control raised an event by itself. Moving it below the returns would make SelectEntry miss
    // events that are ignored here.
    ++m_nControlEvents;
    const PanelItem* item = FindItem(id);
    if (!item) return;
    const std::optional<double> value = EventValue(*item, name, args);
    if (!value) return;
    // A panel item without a row still has its value recorded by EventValue; only the handler call
    // is left out.
    if (const PanelEvent* row = FindPanelEvent(id)) (this->*row->handler)(*row, *value);
}

// Sets the control and the panel first, since EventValue reads the state from them and not from
// the arguments. The span has length 0 and only needs a valid address.
void CKOscillographDlg::PressButton(int id, bool down) {
    if (CHostedCtrl* c = Control(id)) c->Put("Down", num(down));
    m_Panel.SetValue(id, down);
    Variant none;
    OnControlEvent(id, "Click", std::span<Variant>(&none, 0));
}

// A regulator that takes the new index fires its own change event, which
// runs the handlers; only a regulator that did not (none, or one without
// its events) has them run here, so they run once either way.
void CKOscillographDlg::SelectEntry(int id, int index) {
    // Written before the control is touched, so handlers started by the Put below already find the
    // new index in the panel.
    m_Panel.SetIndex(id, index);
    const uint64_t before = m_nControlEvents;
    if (CHostedCtrl* c = Control(id)) c->Put("ItemIndex", num(index));
    // An event raised by the Put records the index the control reported. This second write makes
    // the requested index the one that stays.
    m_Panel.SetIndex(id, index);
    // If the counter went from 7 to 8, the control raised its own event and the handlers have run.
    // If it is still 7, the event is raised by hand below.
    if (m_nControlEvents != before) return;
    Variant v = text(m_Panel.regulatorText(id));
    OnControlEvent(id, "Modify", std::span<Variant>(&v, 1));
}

// Filters out indexes the list doesn't have, negative ones included, which SelectEntry itself
// doesn't check. With 5 entries only 0 to 4 pass.
void CKOscillographDlg::SelectIfListed(int id, int f) {
    if (m_Panel.HasEntries(id) && f >= 0 && f < m_Panel.EntryCount(id)) SelectEntry(id, f);
}

// Raises Modify itself in every case, without the counter test of SelectEntry. The panel needs no
// write here, because EventValue records the value, preferring the one the control reports.
void CKOscillographDlg::SetIndicator(int id, double value) {
    if (CHostedCtrl* c = Control(id)) c->Call("SetIndValue", {Variant(value)});
    Variant v(value);
    OnControlEvent(id, "Modify", std::span<Variant>(&v, 1));
}

void CKOscillographDlg::OnParameterMessage() {
    if (m_bExited) return;
    m_Automation.OnParameterMessage(*this);
}

void CKOscillographDlg::ApplyParameter(int number, std::optional<double> value) {
    m_Automation.ApplyParameter(number, value, *this);
}

// --- buttons ---

void CKOscillographDlg::OnChannelSwitch(const PanelEvent& row, double value) {
    const int k = row.channel;
    const bool down = value != 0;
    m_Data.shown[k] = down;
    if (COrvennactrl1* screen = m_Screen.Control()) screen->Call("SetChannelVisible", {num(k), num(down)});
    // The math trace, channel 0, is left out: only the input channels have their legend field
    // switched here.
    if (k > 0) m_Screen.SetTextFieldVisible(kLegendField[k], down);
    m_Screen.Refresh();
    // The rest of the channel's controls follow its switch, so a hidden channel's settings can't
    // be operated.
    for (int i : ChannelColumn(k))
        EnableControl(i, down);
}

void CKOscillographDlg::OnInvert(const PanelEvent& row, double value) {
    const int ch = row.channel;
    const bool down = value != 0;
    m_Data.inverted[ch] = down;
    // trigSource counts from 0 and channels from 1, so source 0 is channel 1. The trigger level
    // marker is moved only when the channel that changed is the one triggering.
    if (m_Data.trigSource + 1 == ch) MoveSynchLevel();
    m_State.SetChannelFactor(ch, down);
    m_State.ClearDisplayAndPrevious();
    m_Screen.ResetAfterGlow();
}

void CKOscillographDlg::OnStartStop(const PanelEvent& row, double value) {
    OscState& s = m_State;
    if (CHostedCtrl* c = Control(row.id)) c->Put("Caption", text("ПУСК"));
    if (value == 0) {
        // The run state is recorded even with no device open; only the engine calls depend on the
        // device.
        s.m_nRunState = 0;
        if (s.m_bDeviceOpen) m_pEngine->Stop();
        return;
    }
    s.m_nRunState = 1;
    if (!s.m_bDeviceOpen) return;
    // Restart reports success as 0, while ConfigureAndStart reports it as true, so the two tests
    // read in opposite directions.
    if (m_pEngine->Restart() != 0) {
        m_pEngine->ReportDeviceError(kCannotStart, true);
    } else if (m_pEngine->ConfigureAndStart()) {
        s.ClearDisplayAndPrevious();
        // The full configuration has just been applied, so requests still pending from earlier
        // setting changes are dropped.
        s.m_bReconfigure = s.m_bGeometryChanged = false;
    } else {
        m_pEngine->ReportDeviceError(kCannotConnect, true);
    }
}

void CKOscillographDlg::OnCompactView(const PanelEvent& row, double value) {
    if (CHostedCtrl* c = Control(row.id)) c->Put("Caption", text("РАЗВЕРНУТЬ"));
    SwitchLayout(value != 0);
}

void CKOscillographDlg::OnMeasureButton(const PanelEvent&, double value) {
    // Only the press opens the dialog; the click that releases the button does nothing.
    if (value != 0) OpenMeasureDialog();
}

void CKOscillographDlg::OnViewButton(const PanelEvent& row, double value) {
    if (value == 0) return;
    OpenColourSheet();
    // Releases the button with a plain Put instead of PressButton, so no second Click is raised
    // from here.
    if (CHostedCtrl* c = Control(row.id)) c->Put("Down", num(0));
}

void CKOscillographDlg::OnSpectrumButton(const PanelEvent&, double value) {
    ShowSpectrumWindow(value != 0);
}

void CKOscillographDlg::OnRecordButton(const PanelEvent& row, double value) {
    if (value == 0) return;
    // Acquisition is stopped through the start button, so its picture, the run state and the
    // engine change together. The press after recording starts it again, whether or not it was
    // running before.
    PressButton(ctl::kStart, false);
    RecordSignal();
    if (CHostedCtrl* c = Control(row.id)) c->Put("Down", num(0));
    PressButton(ctl::kStart, true);
    // Must follow the press of kStart, because a successful start in OnStartStop clears this flag.
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnExitButton(const PanelEvent&, double) {
    // Deferred so that the button's own event has returned before OnCancel starts closing the
    // window that holds it.
    CallAfter([this] { OnCancel(); });
}

// --- indicators ---

void CKOscillographDlg::OnChannelPosition(const PanelEvent& row, double v) {
    const int k = row.channel;
    m_Data.pos[k] = float(v);
    // Both forms are kept: m_Data holds the indicator's value as set, and this one the converted
    // position that the screen control receives.
    m_dChannelPos[k] = ToScreen(v);
    if (COrvennactrl1* screen = m_Screen.Control())
        screen->Call("SetChannelPos", {num(k), Variant(ToScreen(v))});
    // The level marker depends on the position of the triggering channel, so moving that channel
    // moves the marker too. Position 0, the math trace, can't be a trigger source here.
    if (k > 0 && m_Data.trigSource + 1 == k) MoveSynchLevel();
    ShowPositionMessage(k);
    m_Screen.ResetAfterGlow();
    m_Screen.Refresh();
}

void CKOscillographDlg::OnDelayPosition(const PanelEvent&, double v) {
    // Stored before ApplyDelay and ShowDelayLegend, which take no argument and so can learn the
    // new delay only from shared state.
    m_Data.delay = float(v);
    m_dDelayPos = ToScreen(v);
    if (COrvennactrl1* screen = m_Screen.Control()) screen->Put("DelayPos", Variant(m_dDelayPos));
    m_pEngine->ApplyDelay();
    ShowDelayLegend();
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnTriggerLevel(const PanelEvent&, double v) {
    m_Data.level = float(v);
    MoveSynchLevel();
    ShowTriggerLegend();
    m_pEngine->ApplyTriggerLevel();
    m_State.m_bReconfigure = true;
}

// --- regulators ---

void CKOscillographDlg::OnProbe(const PanelEvent& row, double value) {
    const int ch = row.channel, index = int(value);
    m_Data.probe[ch] = index;
    const IndicatorLimits r = ProbeRange(index);
    // The order matters: the new range first, then the list filled from the scale, then an entry
    // selected in that list.
    m_State.m_VoltScales[std::size_t(ch)].SetRange(float(r.min), float(r.max));
    FillVoltScale(ch);
    // Keeps the entry's index, not its voltage. Selecting it runs OnVoltsPerDiv, which reads the
    // value at that index from the new scale and passes the range to the engine, so this handler
    // needn't do either.
    SelectEntry(ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2, m_nVoltsEntry[ch]);
    m_Screen.ResetAfterGlow();
}

void CKOscillographDlg::OnVoltsPerDiv(const PanelEvent& row, double value) {
    const int ch = row.channel, index = int(value);
    // Remembered so that OnProbe can select the same entry again after it has refilled the list.
    m_nVoltsEntry[ch] = index;
    m_Data.volts[ch] = m_State.m_VoltScales[std::size_t(ch)].ValueAt(index);
    m_pEngine->ApplyRange(ch);
    m_State.m_bReconfigure = true;
    ShowChannelLegend(ch);
    ShowTriggerLegend();
    m_Screen.Refresh();
}

void CKOscillographDlg::OnCoupling(const PanelEvent& row, double value) {
    const int ch = row.channel;
    m_Data.coupling[ch] = int(value);
    m_pEngine->ApplyCoupling(ch);
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnTimeBase(const PanelEvent&, double value) {
    OscState& s = m_State;
    // Comes first, because the fast time base test below reads it and the engine and legend calls
    // are given no value of their own.
    m_Data.timeBase = s.m_TimeBaseScale.ValueAt(int(value));
    m_pEngine->UpdateRollMode();
    m_pEngine->ApplySweepDuration();
    s.m_bReconfigure = s.m_bGeometryChanged = true;
    ShowMathLegend();
    ShowDelayLegend();
    m_pEngine->ApplyDelay();
    m_Screen.Refresh();
    if (quillmar::IsFastTimebase(m_Data.timeBase)) {
        // Also when the flag is already set: the settings restore it before the entry is selected.
        for (int i : {ctl::kAcquisitionMode, ctl::kAverages, ctl::kAcquisitionLabel, ctl::kAveragesLabel})
            EnableControl(i, false);
        // Remembers that the controls were disabled, so that they are enabled again only on
        // leaving the fast range. Moving from one slower time base to another leaves them alone.
        s.m_bFastTimebase = true;
    } else if (s.m_bFastTimebase) {
        EnableControl(ctl::kAcquisitionMode, true);
        EnableControl(ctl::kAcquisitionLabel, true);
        // Averages come back only in acquisition mode 0, the same condition OnAcquisitionMode
        // applies.
        if (m_Data.acqMode == 0) {
            EnableControl(ctl::kAverages, true);
            EnableControl(ctl::kAveragesLabel, true);
        }
        s.m_bFastTimebase = false;
    }
}

void CKOscillographDlg::OnMath(const PanelEvent&, double value) {
    // Only records the choice: no engine call, redraw or reconfigure request is made from here.
    m_Data.math = int(value);
}

void CKOscillographDlg::OnTriggerSource(const PanelEvent&, double value) {
    const int index = int(value);
    m_Data.trigSource = index;
    if (COrvennactrl1* screen = m_Screen.Control()) {
        // The level marker takes the colour of its source channel. The + 1 turns the source index
        // into a channel number, so index 0 asks for the colour of channel 1.
        const Variant col = screen->Call("GetChannelColor", {num(index + 1)});
        screen->Put("ClrSynchLevel", col);
    }
    MoveSynchLevel();
    ShowTriggerLegend();
    m_Screen.Refresh();
    m_pEngine->ApplyTriggerSource();
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnTriggerEdge(const PanelEvent&, double value) {
    m_Data.trigEdge = int(value);
    m_pEngine->ApplyTriggerEdge();
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnTriggerMode(const PanelEvent&, double value) {
    m_Data.trigMode = int(value);
    m_pEngine->ApplyTriggerMode();
    m_State.m_bReconfigure = true;
}

void CKOscillographDlg::OnAcquisitionMode(const PanelEvent&, double value) {
    const int index = int(value);
    m_Data.acqMode = index;
    // Both conditions are needed: the mode can also change while a fast time base is set, for
    // instance when settings are applied, and averages must then stay disabled.
    const bool on = index == 0 && !quillmar::IsFastTimebase(m_Data.timeBase);
    EnableControl(ctl::kAverages, on);
    EnableControl(ctl::kAveragesLabel, on);
    m_pEngine->ApplyAcquisitionMode();
    m_State.m_bReconfigure = m_State.m_bGeometryChanged = true;
}

void CKOscillographDlg::OnAverages(const PanelEvent&, double value) {
    m_pEngine->ApplyAverages();
    m_Data.averages = int16_t(value);
    m_State.m_bReconfigure = m_State.m_bGeometryChanged = true;
}

void CKOscillographDlg::OnAfterglow(const PanelEvent&, double value) {
    const int index = int(value);
    m_Data.afterglow = index;
    const Afterglow a = AfterglowFor(index);
    // The graph count is kept in the state as well as sent to the screen control, so it is set
    // even when there is no control.
    m_State.m_nAfterglow = a.graphs;
    if (COrvennactrl1* screen = m_Screen.Control()) {
        screen->Put("AFTERGLOWSTYLE", num(a.style));
        screen->Put("AfterGlowGraphs", num(a.graphs));
    }
    m_Screen.Refresh();
}

void CKOscillographDlg::OnInterpolation(const PanelEvent&, double value) {
    const int index = int(value);
    m_Data.interpolation = index;
    m_pEngine->RecomputeGeometry();
    // Any index but 0 becomes style 1, so the screen control only learns whether interpolation is
    // on. The loop covers the math trace and both inputs, while the exact index stays in m_Data.
    if (COrvennactrl1* screen = m_Screen.Control())
        for (int k = 0; k < 3; ++k)
            screen->Call("SetChannelStyle", {num(k), num(index != 0)});
    m_Screen.ResetAfterGlow();
}

} // namespace quillmar
