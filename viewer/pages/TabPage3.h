// The spectrogram page: the third tab page of the result view, a child
// dialog (template 104) with the spectrogram control (item 1010), its colour
// scale (1012) to the right, the grey-scale check box (1023), the four slice
// export buttons (1019 X slice, 1020 Y slice, 1021 X average, 1022 Y average)
// and a hidden standard-directories control (child 100) that names the
// folder the exports start in. The view hands the spectrogram control its
// file; the page reads the control.
//
// The colour scale drives the spectrogram's palette range: turning its wheel
// hands its range to the spectrogram; releasing it after a drag does so too,
// lets the spectrogram take the visible rows' range when the scale's
// automatic colours are on, and copies the spectrogram's range back. The
// grey-scale box switches both controls. Each export button writes its cut
// through the save dialog into a ".dtu" file the viewer opens again.
#pragma once

#include "HostedControls.h"

#include "slices/SliceExport.h"

#include "varnik/com/variant.h"
#include "varnik/ui/dialog.h"

#include <functional>
#include <span>
#include <string>

class CFileDialog;
class CWnd;
class wxCheckBox;
struct DialogTemplate;

const DialogTemplate& SpectrogramPageTemplate104();

class CTabPage3 : public CDialog {
public:
    static constexpr int kSpectrogramItem = 1010;
    static constexpr int kColourScaleItem = 1012;
    static constexpr int kGreyScaleItem = 1023;
    static constexpr int kSliceXItem = 1019;
    static constexpr int kSliceYItem = 1020;
    static constexpr int kAverageXItem = 1021;
    static constexpr int kAverageYItem = 1022;
    static constexpr int kDirectoriesChild = 100;

    explicit CTabPage3(CWnd* view);
    ~CTabPage3() override;

    // Builds the page with its controls; a control that cannot be created
    // leaves its place with the reason (ControlMessage()); the page opens.
    bool Create(wxWindow* parentTab);
    // Takes the spectrogram control's window out of the linked X axes, then
    // destroys the page.
    void DestroyWindow();

    const std::u16string& ControlMessage() const { return controlMessage_; }
    wxWindow* ViewWindow() const;

    CCindralctrl1 m_spectrogram;
    CWendractrl1 m_colourScale;
    CDDurnel m_directories;
    wxCheckBox* m_greyScale = nullptr; // 1023, owned by the page's window

    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroyWindow() override;

    // The colour scale's events: its wheel turned, its button released.
    void OnColourScaleWheel();
    void OnColourScaleMouseUp();
    // The grey-scale box changed: both controls follow its state.
    void OnGreyScale();
    // An export button: nothing for an empty image; else the save dialog
    // (starting in the results folder) and the file written to the name
    // chosen, ".dtu" appended unless it ends so. Cancel writes nothing; a
    // file that cannot be written leaves the old one and shows nothing.
    void OnExport(SliceKind kind);

    // Called for the spectrogram's MouseDown, MouseUp and MouseWheel events
    // with their arguments: where the linked X axes plug in.
    std::function<void(varnik::com::DispId, std::span<varnik::com::Variant>)> onSpectrogramEvent;
    // Answers the save dialog in place of the user when set: it sees the
    // dialog as it would be shown, sets the chosen name in m_ofn.lpstrFile
    // and returns IDOK or IDCANCEL.
    std::function<int(CFileDialog&)> saveDialogAnswer;

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void onSpectrogramControlEvent(varnik::com::DispId id, std::span<varnik::com::Variant> args);
    void onColourScaleEvent(varnik::com::DispId id);
    // The scale's range onto the spectrogram's palette.
    void takeColourScaleRange();

    CWnd* view_;
    // The spectrogram's window as the linked X axes know it.
    const void* linkedWindow_ = nullptr;
    std::u16string controlMessage_;
};
