// The colour settings sheet, CKOscPropSheet ("Свойства"): page "Цвета
// дисплея" (the screen's channel, marker, delay, background and grid
// colours) and page "Цвета оболочки" (the panel's button, label, indicator
// and regulator colours, and those of disabled controls). Each colour has a
// swatch button; a click opens the colour dialog (sixteen custom colours
// kept for the process) and marks the colour changed, a cancelled dialog
// unmarks it. The sheet works on its own copy: only OK hands the changed
// colours to the main window, which applies them in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "panel_table.h"

class wxDialog;
class wxWindow;
class wxChoice;

namespace quillmar {

class CHostedCtrl;

// Page 1's colours: 0 math, 1 channel 1, 2 channel 2, 3 X markers, 4 Y
// markers, 5 delay marker, 6 background, 7 grid. Page 2's: 0 head buttons
// face, 1 text, 2 pressed; 3 labels text, 4 background; 5 indicators text,
// 6 background; 7 regulators text, 8 background; 9 function buttons face,
// 10 text, 11 pressed; 12 text and 13 background of disabled controls.
struct ColourSheetModel {
    std::array<uint32_t, 8> display{};
    std::array<bool, 8> displayChanged{};
    std::array<uint32_t, 14> shell{};
    std::array<bool, 14> shellChanged{};
    int channel = 1; // entry of list 1231: " Матем", "1", "2"
    int marker = 0; // entry of list 1232: "Вертикальные" (X markers), "Горизонтальные" (Y markers)

    void Load(const COscColor& c);
    // The colour a swatch stands for: page 1 (false) or 2 (true) and the index; false for an unknown swatch.
    bool SwatchColour(int swatch, bool& page2, int& index) const;
};

class CKOscPropSheet {
public:
    explicit CKOscPropSheet(wxWindow* parent);
    ~CKOscPropSheet();

    // Runs the sheet modally over a copy of the colours: IDOK or IDCANCEL.
    // `drive`, when given, runs inside the modal loop once the sheet is up.
    int DoModal(const COscColor& colours, std::function<void(CKOscPropSheet&)> drive = nullptr);
    const ColourSheetModel& Model() const { return m_Model; }

    // What a click on a swatch does when the colour dialog answers `chosen`
    // (nothing: cancelled).
    void Picked(int swatch, std::optional<uint32_t> chosen);
    void SelectChannel(int entry);
    void SelectMarker(int entry);
    uint32_t SwatchFace(int swatch) const;
    void End(int result);

private:
    bool Build();
    void Paint(int swatch);
    void OnSwatch(int swatch);

    wxWindow* m_pParent;
    wxDialog* m_pDialog = nullptr;
    wxChoice *m_pChannels = nullptr, *m_pMarkers = nullptr;
    std::map<int, std::unique_ptr<CHostedCtrl>> m_Swatches;
    ColourSheetModel m_Model;
    int m_nResult = 0;
    bool m_bEnded = true;
};

// The system's colour dialog, fully opened, with the process's sixteen
// custom colours: the chosen colour, or nothing when cancelled.
std::optional<uint32_t> PickColor(wxWindow* parent, uint32_t initial);

} // namespace quillmar
