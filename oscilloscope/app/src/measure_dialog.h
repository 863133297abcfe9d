// The measurement dialog, CMeasureDlg (dialog 104, "Измерения"): the table's
// mode (measurements, or read-outs at the X or the Y markers, chosen by two
// toggle buttons) and each of the five rows' source and kind in that mode.
// Its working selections are kept per mode, so switching modes back and
// forth loses nothing; OK hands them to the rows, Cancel restores the mode
// it opened with. Both tell the main window that the dialog closed. The
// selection rules (MeasureSelections) need no window and are tested alone.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "quillmar/state.h"

class wxDialog;
class wxWindow;

namespace quillmar {

class CHostedCtrl;

struct MeasureSelections {
    int mode = kTableMeasure, modeAtOpening = kTableMeasure;
    // [mode - 1][row]
    std::array<std::array<int, 5>, 3> source{}, kind{};

    // Takes the rows and the table mode; mode 0 opens as the measurement mode.
    void Load(const std::array<MeasureRow, 5>& rows, int tableMode);
    // 1189 pressed: mode 2; 1190 pressed: mode 3; releasing the pressed one: mode 1.
    void PressX(bool down);
    void PressY(bool down);
    void Select(int row, bool isKind, int index);
    void Cancel() { mode = modeAtOpening; }
    void Store(std::array<MeasureRow, 5>& rows) const;
};

// Control ids of the dialog.
namespace mdlg {
inline constexpr int kSourceCaption = 1131, kKindCaption = 1132, kFirstRowLabel = 1133;
inline constexpr int kFirstSource = 1138; // row r: source 1138 + 2r, kind 1139 + 2r
inline constexpr int kXMarkers = 1189, kYMarkers = 1190, kSet = 1191, kCancel = 1192;
} // namespace mdlg

class CMeasureDlg {
public:
    // `onClosed` runs after OK and after Cancel (the main window's message 1077).
    CMeasureDlg(wxWindow* parent, std::function<void()> onClosed);
    ~CMeasureDlg();

    // Shows the dialog modally over the rows and the mode; IDOK, IDCANCEL, or
    // -1 when the dialog could not be created. `drive`, when given, runs
    // inside the modal loop once the dialog is up (tests press its controls).
    int DoModal(const std::array<MeasureRow, 5>& rows, int tableMode,
                std::function<void(CMeasureDlg&)> drive = nullptr);
    const MeasureSelections& Selections() const { return m_Sel; }
    bool IsOpen() const { return !m_bEnded; }

    // As the controls' events: a button's Down set and its Click, a
    // regulator's entry selected and its Modify.
    void Press(int id, bool down);
    void SelectEntry(int id, int index);
    bool IsDown(int id) const;
    int EntryCount(int id) const;
    int SelectedEntry(int id) const;
    void End(int result);

private:
    bool Build();
    void FillRows();
    void OnEvent(int id, bool click);

    wxWindow* m_pParent;
    std::function<void()> m_OnClosed;
    wxDialog* m_pDialog = nullptr;
    std::map<int, std::unique_ptr<CHostedCtrl>> m_Controls;
    MeasureSelections m_Sel;
    int m_nResult = 0;
    bool m_bEnded = true; // the current showing has ended (once: OK and Cancel both close it)
};

} // namespace quillmar
