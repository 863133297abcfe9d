// The spectrogram page: the third tab page of the result view, a child
// dialog (template 104) with the spectrogram control (item 1010), its colour
// scale (1012) to the right, the grey-scale check box (1023), the four slice
// export buttons (1019 X slice, 1020 Y slice, 1021 X average, 1022 Y average)
// and a hidden standard-directories control (child 100) that names the
// folder the exports start in. The view hands the spectrogram control its
// file; the page reads the control.
#pragma once

#include "HostedControls.h"

#include "varnik/ui/dialog.h"

#include <string>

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

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    CWnd* view_;
    // The spectrogram's window as the linked X axes know it.
    const void* linkedWindow_ = nullptr;
    std::u16string controlMessage_;
};
