// The measurement table: its copy kept between the dialog's runs, the
// measurement dialog behind "ИЗМЕРЕНИЯ", and its five rows on the screen
// (sources in their channel's colour, kinds, and the values or marker
// read-outs of the table's mode).
#include "main_window.h"

#include "control_values.h"

namespace quillmar {

// The opposite of SaveMeasureRows: the kept copy overwrites the rows in m_State, so changes not
// saved there are lost.
void CKOscillographDlg::LoadMeasureRows() {
    m_State.m_MeasureRows = m_MeasureCopy;
}

// Takes over the rows in m_State as the kept copy and brings the screen in line with them. The
// table mode must be set before the call, as the marker lines and all three redraws depend on it.
void CKOscillographDlg::SaveMeasureRows() {
    m_MeasureCopy = m_State.m_MeasureRows;
    if (COrvennactrl1* screen = m_Screen.Control()) {
        // Each pair of marker lines is visible only in its own table mode, so in any other mode
        // both are hidden.
        screen->Put("VisibleMarkerX", num(m_State.m_nTableMode == kTableXMarkers));
        screen->Put("VisibleMarkerY", num(m_State.m_nTableMode == kTableYMarkers));
    }
    ShowRowSources();
    ShowRowKinds();
    ShowRowValues();
}

void CKOscillographDlg::OpenMeasureDialog() {
    LoadMeasureRows();
    const int r =
        m_pMeasureDlg->DoModal(m_State.m_MeasureRows, m_State.m_nTableMode, m_Options.driveMeasureDialog);
    if (r == -1) {
        Message("Не удалось создать диалог. Перезапустите программу и попробуйте снова.");
        return;
    }
    // Cancelling leaves rows and mode as they were, because the dialog's selections are stored
    // only below.
    if (r != IDOK) return;
    m_pMeasureDlg->Selections().Store(m_State.m_MeasureRows);
    m_State.m_nTableMode = m_pMeasureDlg->Selections().mode;
    SaveMeasureRows();
}

int CKOscillographDlg::OnMeasureClosed() {
    // Releases the button that opened the dialog, which would otherwise stay pressed.
    if (CHostedCtrl* c = Control(ctl::kMeasure)) c->Put("Down", num(0));
    return 0;
}

// Gathers what the marker read-outs need for one row. The source counts from 0 while scales and
// display data have the channels from 1, so source 0 uses index 1. Nothing is range-checked here;
// ShowMeasurement tests row, mode and source first. The display member points into m_State and is
// not a copy.
CursorInputs CKOscillographDlg::CursorsOf(int row, int mode) const {
    CursorInputs c;
    const int ch = m_State.m_MeasureRows[std::size_t(row)].SourceIn(mode) + 1;
    c.x1 = m_Data.markerX1, c.x2 = m_Data.markerX2, c.y1 = m_Data.markerY1, c.y2 = m_Data.markerY2;
    c.delay = m_Data.delay;
    c.timeBase = m_Data.timeBase;
    c.voltsPerDiv = m_State.m_VoltScales[std::size_t(ch)].ValueAt(m_nVoltsEntry[ch]);
    c.markerX1Pos = ToScreen(m_Data.markerX1);
    c.markerX2Pos = ToScreen(m_Data.markerX2);
    c.display = &m_State.g_Display[std::size_t(ch)];
    c.pointsShown = m_State.m_nPointsShown;
    c.triggerOffset = m_State.m_nTriggerOffset;
    return c;
}

void CKOscillographDlg::ShowMeasurement(int row, std::optional<double> value) {
    if (row < 0 || row > 4) return;
    const int mode = m_State.m_nTableMode;
    // The blank is what gets shown when mode or source is out of range, so that an old read-out
    // does not stay on the screen.
    std::string t = " ";
    if (mode >= kTableMeasure && mode <= kTableYMarkers) {
        const MeasureRow& r = m_State.m_MeasureRows[std::size_t(row)];
        const int source = r.SourceIn(mode), kind = r.KindIn(mode);
        if (source >= 0 && source < kSourceCount) {
            const int ch = source + 1;
            ReadoutScales scales{m_State.m_TimeBaseScale, m_State.m_VoltScales[std::size_t(ch)],
                                 m_State.m_FrequencyScale, m_State.m_PhaseScale};
            const CursorInputs c = CursorsOf(row, mode);
            // Only the measuring mode uses `value`. The two marker modes work from the cursor
            // inputs, so their rows get a read-out even when no value is passed.
            if (mode == kTableMeasure)
                t = MeasurementText(kind, value, c.voltsPerDiv, c.timeBase, scales);
            else if (mode == kTableXMarkers)
                t = XCursorText(kind, c, scales);
            else
                t = YCursorText(kind, c, scales);
        }
    }
    // A row owns three fields in sequence: source at 3 * row, kind at +1, value at +2. Row 4 ends
    // at field 14, just below the legends, which start at 15.
    m_Screen.SetTextFieldText(3 * row + 2, ShownText(t));
}

void CKOscillographDlg::ShowRowSources() {
    const int mode = m_State.m_nTableMode;
    for (int r = 0; r < 5; ++r) {
        std::string t = " ";
        if (mode >= kTableMeasure && mode <= kTableYMarkers) {
            const int source = m_State.m_MeasureRows[std::size_t(r)].SourceIn(mode);
            if (source >= 0 && source < kSourceCount) {
                t = TranslateText(SourceList()[std::size_t(source)]);
                // The whole row, kind and value included, takes the colour of its source. Source 0
                // uses colour 1, as colour 0 belongs to math.
                for (int f = 0; f < 3; ++f)
                    m_Screen.SetTextFieldTxtColor(3 * r + f, m_Colors.channel[source + 1]);
            }
        }
        m_Screen.SetTextFieldText(3 * r, t);
    }
}

void CKOscillographDlg::ShowRowKinds() {
    const int mode = m_State.m_nTableMode;
    const std::vector<std::string>& kinds = KindList(mode);
    for (int r = 0; r < 5; ++r) {
        std::string t = " ";
        // A mode without a list of kinds blanks the field in all five rows, which clears the texts
        // of the mode before.
        if (!kinds.empty()) {
            const int kind = m_State.m_MeasureRows[std::size_t(r)].KindIn(mode);
            if (kind >= 0 && kind < int(kinds.size())) t = TranslateText(kinds[std::size_t(kind)]);
        }
        m_Screen.SetTextFieldText(3 * r + 1, t);
    }
}

void CKOscillographDlg::ShowRowValues() {
    for (int r = 0; r < 5; ++r) {
        // The try block stands inside the loop, so a row that cannot be measured does not keep the
        // following ones from being shown.
        try {
            m_pEngine->MeasurementValue(r);
        } catch (const ArrayError&) {
            // No sweep to measure yet: the row shows no value.
            ShowMeasurement(r, std::nullopt);
        }
    }
}

} // namespace quillmar
