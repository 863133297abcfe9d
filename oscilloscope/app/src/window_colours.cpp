// The window's colours: each control's colours by its kind and enabled
// state, the screen's colours, and the colour sheet behind "ВИД" with what
// its OK applies.
#include "main_window.h"

#include "control_values.h"

using varnik::com::Variant;

namespace quillmar {

void CKOscillographDlg::ApplyColours() {
    // Puts each control through EnableControl with the state it already has, which picks the
    // enabled or disabled colours. An id not yet in m_Disabled is entered as false, that is, as
    // enabled.
    for (int kind = 0; kind < 5; ++kind)
        for (int id : ControlList(ColourKind(kind)))
            EnableControl(id, !m_Disabled[id]);
    COrvennactrl1* screen = m_Screen.Control();
    if (!screen) return;
    screen->Put("ClrBgr", Variant(m_Colors.background));
    screen->Put("ClrText", Variant(m_Colors.text));
    screen->Put("ClrGrid", Variant(m_Colors.grid));
    screen->Put("ClrMarkerX", Variant(m_Colors.markerX));
    screen->Put("ClrMarkerY", Variant(m_Colors.markerY));
    screen->Put("ClrDelay", Variant(m_Colors.delay));
}

// Records the state first, then finds the control's kind from the lists. A control in none of them
// gets its state recorded, but neither its colours nor its window change. With no hosted window,
// nothing is recorded either.
void CKOscillographDlg::EnableControl(int id, bool enable) {
    CHostedCtrl* c = Control(id);
    if (!c || !c->Window()) return;
    m_Disabled[id] = !enable;
    int kind = -1;
    for (int k = 0; k < 5 && kind < 0; ++k)
        for (int i : ControlList(ColourKind(k)))
            if (i == id) kind = k;
    if (kind < 0) return;
    const KindColours& col = enable ? m_Colors.on[std::size_t(kind)] : m_Colors.off[std::size_t(kind)];
    // Labels name their two colours differently from the other kinds; a wrong name here would miss
    // the property.
    if (kind == kLabels) {
        c->Put("ClrDig", Variant(col.text));
        c->Put("ClrFon", Variant(col.face));
    } else {
        c->Put("ClrText", Variant(col.text));
        c->Put("ClrBgr", Variant(col.face));
        if (kind == kHeadButtons || kind == kFuncButtons) c->Put("ClrPressed", Variant(col.pressed));
    }
    c->Window()->Enable(enable);
}

// Looks up with find, since operator[] would insert an entry and cannot be used in a const method.
// An id never recorded counts as enabled.
bool CKOscillographDlg::ControlEnabled(int id) const {
    auto i = m_Disabled.find(id);
    return i == m_Disabled.end() || !i->second;
}

// Colours only those controls of the kind whose present state equals `enabled`, so the enabled and
// the disabled colours can be changed separately. Property 0 is the text, 1 the background and 2
// the pressed colour.
void CKOscillographDlg::SetListColour(ColourKind kind, int property, uint32_t colour, bool enabled) {
    static const char* const kButton[3] = {"ClrText", "ClrBgr", "ClrPressed"};
    static const char* const kLabel[3] = {"ClrDig", "ClrFon", nullptr};
    const char* name = kind == kLabels ? kLabel[property] : kButton[property];
    // Only the two button kinds have a pressed colour. Thanks to this test SetDisabledBackground
    // can ask for property 2 on every kind.
    if (!name || (property == 2 && kind != kHeadButtons && kind != kFuncButtons)) return;
    for (int id : ControlList(kind)) {
        CHostedCtrl* c = Control(id);
        if (c && c->Window() && ControlEnabled(id) == enabled) c->Put(name, Variant(colour));
    }
}

void CKOscillographDlg::SetDisabledText(uint32_t colour) {
    for (int k = 0; k < 5; ++k)
        SetListColour(ColourKind(k), 0, colour, false);
}

void CKOscillographDlg::SetDisabledBackground(uint32_t colour) {
    for (int k = 0; k < 5; ++k) {
        SetListColour(ColourKind(k), 1, colour, false);
        SetListColour(ColourKind(k), 2, colour, false);
    }
}

void CKOscillographDlg::OpenColourSheet() {
    if (!m_pColourSheet) m_pColourSheet = std::make_unique<CKOscPropSheet>(this);
    // The model belongs to the sheet, so it is applied before the sheet is released below. Any
    // result but OK changes nothing.
    if (m_pColourSheet->DoModal(m_Colors, m_Options.driveColourSheet) == IDOK)
        ApplyColourSheet(m_pColourSheet->Model());
    m_pColourSheet.reset();
}

void CKOscillographDlg::ApplyColourSheet(const ColourSheetModel& m) {
    COrvennactrl1* sc = m_Screen.Control();
    // Callers assign to m_Colors inside the argument, which is evaluated before the call. The new
    // colour is therefore kept for the settings even when there is no screen to show it.
    auto screen = [sc](const char* name, uint32_t c) {
        if (sc) sc->Put(name, Variant(c));
    };
    // 1. Grid and background.
    if (m.displayChanged[7]) screen("ClrGrid", m_Colors.grid = m.display[7]);
    if (m.displayChanged[6]) screen("ClrBgr", m_Colors.background = m.display[6]);
    // 2. The channels, and what shows their colours.
    for (int k = 0; k < 3; ++k) {
        if (!m.displayChanged[std::size_t(k)]) continue;
        // Stored before the redraws below, because they take the channel colours from m_Colors;
        // ShowRowSources, for one, would otherwise paint the old colour.
        m_Colors.channel[k] = m.display[std::size_t(k)];
        if (sc) {
            sc->Call("SetChannelColor", {num(k), Variant(m_Colors.channel[k])});
            // The trigger source counts from 0 and the screen's colours have math at 0, so source
            // 0 takes colour 1. The level colour is read back after SetChannelColor and thus
            // follows when the changed channel is the trigger source.
            const int source = m_Data.trigSource + 1;
            sc->Put("ClrSynchLevel", sc->Call("GetChannelColor", {num(source)}));
        }
        ShowTriggerLegend();
        ShowRowSources();
        ShowRowKinds();
        ShowRowValues();
        m_Screen.SetTextFieldTxtColor(kLegendField[k], m_Colors.channel[k]);
        // Index 0 is math, 1 and 2 are the channels, in the order of kLegendField.
        if (k == 0)
            ShowMathLegend();
        else
            ShowChannelLegend(k);
    }
    // 3. The markers.
    if (m.displayChanged[3]) screen("ClrMarkerX", m_Colors.markerX = m.display[3]);
    if (m.displayChanged[4]) screen("ClrMarkerY", m_Colors.markerY = m.display[4]);
    if (m.displayChanged[5]) screen("ClrDelay", m_Colors.delay = m.display[5]);
    // 4. The enabled controls of each kind.
    struct Step {
        int index;
        ColourKind kind;
        int property;
    };
    static constexpr Step kSteps[] = {{0, kHeadButtons, 1},  {1, kHeadButtons, 0}, {2, kHeadButtons, 2},
                                      {10, kFuncButtons, 0}, {9, kFuncButtons, 1}, {11, kFuncButtons, 2},
                                      {3, kLabels, 0},       {4, kLabels, 1},      {5, kIndicators, 0},
                                      {6, kIndicators, 1},   {7, kRegulators, 0},  {8, kRegulators, 1}};
    // Each step ties a sheet entry to a kind and a property: entry 9 is the function buttons'
    // background, entry 10 their text. The colour goes to the controls enabled now and into
    // m_Colors.on, from which EnableControl colours those enabled later.
    for (const Step& st : kSteps) {
        if (!m.shellChanged[std::size_t(st.index)]) continue;
        const uint32_t c = m.shell[std::size_t(st.index)];
        SetListColour(st.kind, st.property, c, true);
        KindColours& k = m_Colors.on[std::size_t(st.kind)];
        (st.property == 0 ? k.text : st.property == 1 ? k.face : k.pressed) = c;
    }
    // 5., 6. Disabled controls.
    if (m.shellChanged[12]) {
        SetDisabledText(m.shell[12]);
        for (auto& k : m_Colors.off)
            k.text = m.shell[12];
    }
    // One colour serves as background and pressed colour of everything disabled. The stored sets
    // must follow the controls, or the next EnableControl would bring the old colour back; the
    // pressed colour is stored for the button kinds alone.
    if (m.shellChanged[13]) {
        SetDisabledBackground(m.shell[13]);
        for (int k = 0; k < 5; ++k) {
            m_Colors.off[std::size_t(k)].face = m.shell[13];
            if (k == kHeadButtons || k == kFuncButtons) m_Colors.off[std::size_t(k)].pressed = m.shell[13];
        }
    }
}

} // namespace quillmar
