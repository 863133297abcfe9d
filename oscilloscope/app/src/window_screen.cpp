// What the window shows on the screen control besides the traces: the
// legends of the channels, the time base, the trigger and the delay, the
// position messages, the trigger-level marker, the controls roll mode and
// the trigger column switch, and the changes the user makes on the screen
// itself (channel positions, the trigger marker, the delay and the measuring
// markers dragged), which act as their indicators do.
#include "main_window.h"

#include "control_values.h"
#include "varnik/translation.h"

using varnik::com::Variant;

namespace quillmar {

// Index 0 is the math trace and 1 and 2 are the channels. Any other index gives "?" instead of
// reading past the scales.
std::string CKOscillographDlg::VoltText(int ch, double v) const {
    if (ch < 0 || ch > 2) return "?";
    return const_cast<CValueScale&>(m_State.m_VoltScales[std::size_t(ch)]).FormatWithUnit(v);
}

std::string CKOscillographDlg::TimeText(double t) const {
    return const_cast<CValueScale&>(m_State.m_TimeBaseScale).FormatWithUnit(t);
}

// Only channels 1 and 2 belong here: any other value would read the regulator of channel 2. The
// text is set for a hidden channel too, so it is already right when the field becomes visible.
void CKOscillographDlg::ShowChannelLegend(int ch) {
    const int id = ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2;
    m_Screen.SetTextFieldText(kLegendField[ch], TranslateText("К") + std::to_string(ch) + " " +
                                                    ShownText(m_Panel.regulatorText(id)));
    m_Screen.SetTextFieldVisible(kLegendField[ch], m_Data.shown[ch] != 0);
}

void CKOscillographDlg::ShowMathLegend() {
    m_Screen.SetTextFieldText(kLegendField[0],
                              TranslateText("Гор") + " " + ShownText(m_Panel.regulatorText(ctl::kTimeBase)));
}

// trigSource counts from 0 while the scales and positions keep index 0 for math, hence the + 1.
// The level is held in divisions, so 1.5 divisions at 0.5 V per division is shown as 0.75 V.
void CKOscillographDlg::ShowTriggerLegend() {
    const int ch = m_Data.trigSource + 1;
    const double vpd = m_State.m_VoltScales[std::size_t(ch)].ValueAt(m_nVoltsEntry[ch]);
    m_Screen.SetTextFieldText(kTriggerField, TranslateText("Триг") + " " + TranslateText("К") +
                                                 std::to_string(ch) + " " +
                                                 ShownText(VoltText(ch, m_Data.level * vpd)));
}

// The delay is also held in divisions: 2 divisions at a time base of 0.001 s are shown as 2 ms.
void CKOscillographDlg::ShowDelayLegend() {
    m_Screen.SetTextFieldText(kDelayField, TranslateText("Поз") + " " +
                                               ShownText(TimeText(m_Data.delay * m_Data.timeBase)));
}

void CKOscillographDlg::ShowPositionMessage(int k) {
    const std::string name = k == 0 ? TranslateText("Мат.") : std::to_string(k);
    m_Screen.ShowMessageText(name + " " + TranslateText("верт.поз.") + " " + FormatFixed(m_Data.pos[k], 2) +
                             " " + TranslateText("дел"));
}

void CKOscillographDlg::TriggerColumn(bool on) {
    if (COrvennactrl1* screen = m_Screen.Control()) screen->Put("VisibleSynchLevel", num(on));
    m_Screen.SetTextFieldVisible(kTriggerField, on);
    m_Screen.Refresh();
    // The qualified name picks the free function that lists the control ids; unqualified, the name
    // would find this method, which hides it.
    for (int id : quillmar::TriggerColumn())
        EnableControl(id, on);
}

// The position is kept in m_dSynchLevel as well as sent to the screen, because OnParametersChanged
// takes a difference between the two for a drag by the user.
void CKOscillographDlg::MoveSynchLevel() {
    const int s = m_Data.trigSource + 1;
    m_dSynchLevel = TriggerMarker(m_Data.pos[s], m_Data.level, m_Data.inverted[s] != 0);
    if (COrvennactrl1* screen = m_Screen.Control()) screen->Put("SynchLevelPos", Variant(m_dSynchLevel));
}

void CKOscillographDlg::ReleaseStartButton() {
    if (CHostedCtrl* c = Control(ctl::kStart)) c->Put("Down", num(0));
}

// False hides the delay mark and disables the delay, afterglow and trigger controls; true brings
// them all back.
void CKOscillographDlg::EnableRollControls(bool enable) {
    if (COrvennactrl1* screen = m_Screen.Control()) screen->Put("VisibleDelay", num(enable));
    EnableControl(ctl::kDelayPosition, enable);
    EnableControl(ctl::kDelayLabel, enable);
    EnableControl(ctl::kAfterglow, enable);
    EnableControl(ctl::kAfterglowLabel, enable);
    TriggerColumn(enable);
}

// Finds what the user dragged by comparing each position on the screen with the copy kept from the
// last update. Code that moves something on the screen must therefore update its copy too, or the
// move is handled here as a drag.
void CKOscillographDlg::OnParametersChanged() {
    COrvennactrl1* screen = m_Screen.Control();
    if (!screen || m_bExited) return;
    OscState& s = m_State;
    // Passes a value through the indicator and returns what the indicator then holds, which may
    // differ from the value asked for. Without the control, or if it returns no floating-point
    // value, the requested value stands.
    auto indicator = [this](int id, double v) {
        CHostedCtrl* c = Control(id);
        double r = v;
        if (c) {
            c->Call("SetIndValue", {Variant(v)});
            const Variant back = c->Get("Value");
            if (back.type() == varnik::com::VarType::R8 || back.type() == varnik::com::VarType::R4)
                r = dbl(back);
        }
        m_Panel.SetValue(id, r);
        return r;
    };
    static const int kPosIds[3] = {ctl::kPositionMath, ctl::kPosition1, ctl::kPosition2};
    for (int k = 0; k < 3; ++k) {
        const double p = dbl(screen->Call("GetChannelPos", {num(k)}));
        if (p == m_dChannelPos[k]) continue;
        const double v = indicator(kPosIds[k], ToDivisions(p));
        m_Data.pos[k] = float(v);
        // The trigger marker moves with its channel before it is read below, so moving the channel
        // leaves the level unchanged.
        if (k > 0 && m_Data.trigSource + 1 == k) MoveSynchLevel();
        // The trace is put where the indicator's value lies, not where it was dropped, so the two
        // agree.
        m_dChannelPos[k] = ToScreen(v);
        screen->Call("SetChannelPos", {num(k), Variant(m_dChannelPos[k])});
        ShowPositionMessage(k);
        m_Screen.ResetAfterGlow();
    }
    const double marker = dbl(screen->Get("SynchLevelPos"));
    if (marker != m_dSynchLevel) {
        const int src = m_Data.trigSource + 1;
        const double C = m_Data.pos[src], M = ToDivisions(marker);
        // The level is the marker's distance from the channel's position, with the sign turned for
        // an inverted channel: position 1 and marker 2.5 give 1.5, or -1.5 when inverted.
        const double L = indicator(ctl::kTriggerLevel, m_Data.inverted[src] ? -(M - C) : M - C);
        m_Data.level = float(L);
        // Needs the new level in m_Data; it puts the marker at the accepted level and renews the
        // copy, so the next call sees no change.
        MoveSynchLevel();
        ShowTriggerLegend();
        m_pEngine->ApplyTriggerLevel();
        s.m_bReconfigure = true;
    }
    const double delay = m_Screen.DelayPos();
    if (delay != m_dDelayPos) {
        const double v = indicator(ctl::kDelayPosition, ToDivisions(delay));
        m_dDelayPos = ToScreen(v);
        screen->Put("DelayPos", Variant(m_dDelayPos));
        m_Data.delay = float(v);
        m_pEngine->ApplyDelay();
        s.m_bReconfigure = true;
        ShowDelayLegend();
    }
    static const char* const kMarkers[4] = {"MarkerX1Pos", "MarkerX2Pos", "MarkerY1Pos", "MarkerY2Pos"};
    double m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = dbl(screen->Get(kMarkers[i]));
    // Measuring markers pass through no indicator: their positions are taken as they are, and
    // nothing is written back to the screen.
    if (m[0] != m_dMarkers[0] || m[1] != m_dMarkers[1]) {
        m_Data.markerX1 = float(ToDivisions(m[0]));
        m_Data.markerX2 = float(ToDivisions(m[1]));
        m_dMarkers[0] = m[0];
        m_dMarkers[1] = m[1];
        if (s.m_nRunState == 0) s.m_bNewData = true;
    }
    if (m[2] != m_dMarkers[2] || m[3] != m_dMarkers[3]) {
        m_Data.markerY1 = float(ToDivisions(m[2]));
        m_Data.markerY2 = float(ToDivisions(m[3]));
        m_dMarkers[2] = m[2];
        m_dMarkers[3] = m[3];
        if (s.m_nRunState == 1) s.m_bNewData = true;
    }
}

} // namespace quillmar
