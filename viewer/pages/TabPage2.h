// The table page: the second tab page of the result view, a child dialog
// (template 103) that shows the document as a table. Two grids (the text
// lines at the top, item 1043, and the data below, item 1042), three scroll
// bars (1014 for the text lines, 1004 for the data rows, 1005 for the data
// columns), the formula line (a notifying rich edit made at run time as
// child 1010, with the captions "<X>" and "=" before it) and a hidden
// in-place cell editor (1013). The page keeps no document data: the view
// fills the grids and reads the edit and selection state kept here.
#pragma once

#include "HostedControls.h"
#include "NotifyingEdits.h"

#include "varnik/ui/commctrl.h"
#include "varnik/ui/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CWnd;
struct DialogTemplate;

const DialogTemplate& TablePageTemplate103();

class CTabPage2 : public CDialog {
public:
    static constexpr int kTextGridItem = 1043;
    static constexpr int kTextScrollItem = 1014;
    static constexpr int kEqualsItem = 1017;
    static constexpr int kFormulaItem = 1010;
    static constexpr int kDataGridItem = 1042;
    static constexpr int kRowScrollItem = 1004;
    static constexpr int kColumnScrollItem = 1005;
    static constexpr int kCellEditorItem = 1013;
    // Room of the formula syntax's name tables.
    static constexpr int kOperandNameRoom = 1000;
    static constexpr int kFunctionNameRoom = 200;

    explicit CTabPage2(CWnd* view);
    ~CTabPage2() override;

    // Builds the page as a child of the tab control with its grids, scroll
    // bars, editor and formula line. A grid that cannot be created leaves
    // its place with the reason (ControlMessage()); the page still opens.
    bool Create(wxWindow* parentTab);

    // Fills the formula syntax's name tables: "X", "Y1" .. "Y199", "#"
    // (201 operands) and the nine function names.
    virtual void InitFormulaNames();

    const std::u16string& ControlMessage() const { return controlMessage_; }
    wxWindow* ViewWindow() const;

    CMshflexgrid1 m_textGrid;
    CMshflexgrid1 m_dataGrid;
    CScrollBar m_textScroll;       // 1014
    CScrollBar m_rowScroll;        // 1004
    CScrollBar m_columnScroll;     // 1005
    CMyEdit m_cellEditor;          // 1013
    CMyRichEditCtrl m_formulaLine; // 1010

    std::vector<std::u16string> m_operandNames; // room for 1000
    int m_operandCount = 0;
    std::vector<std::u16string> m_functionNames; // room for 200
    int m_functionCount = 0;
    std::u16string m_editText;
    std::u16string m_commentText;
    std::u16string m_headerText;
    float m_editValue = 0;
    int32_t m_editTarget = 0; // 1 data grid, 2 text-line grid
    int32_t m_editColumn = 0;
    int32_t m_editRow = 0;
    uint8_t m_bSelecting = 0;
    int32_t m_anchorColumn = 0;
    int32_t m_anchorRow = 0;
    int32_t m_selEndColumn = 0;
    int32_t m_selEndRow = 0;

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
