// The XY page: a tab page of the result view, a child dialog (template 143)
// whose XY plotter (item 1050) fills the page and shows one document column
// over another. The view sets the plotter's titles, formats and point count
// and hands the two value arrays to SetXYData, which passes them on.
#pragma once

#include "HostedControls.h"

#include "varnik/ui/dialog.h"

#include <string>

class CWnd;
struct DialogTemplate;

const DialogTemplate& XYPageTemplate143();

class CTabPage5 : public CDialog {
public:
    static constexpr int kPlotterItem = 1050;

    explicit CTabPage5(CWnd* view);
    ~CTabPage5() override;

    // Builds the page and the plotter with its opening settings; a plotter
    // that cannot be created leaves the page with the reason.
    bool Create(wxWindow* parentTab);

    // Hands `n` X and Y values to the plotter when its point count is above
    // 0: the points (43), then the drawing (55). Nothing for a null array,
    // and nothing when the plotter would read more than the `n` values given.
    // The arrays stay the caller's.
    void SetXYData(const float* x, const float* y, int n);

    const std::u16string& ControlMessage() const { return controlMessage_; }
    wxWindow* ViewWindow() const;

    CPlotterxyctrl1 m_plotter;

    void OnSize(UINT type, int cx, int cy) override;

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    CWnd* view_;
    std::u16string controlMessage_;
};
