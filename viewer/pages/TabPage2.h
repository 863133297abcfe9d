// The table page: the second tab page of the result view, a child dialog
// (template 103) that shows the document as a table. Two grids (the text
// lines at the top, item 1043, and the data below, item 1042), three scroll
// bars (1014 for the text lines, 1004 for the data rows, 1005 for the data
// columns), the formula line (a notifying rich edit made at run time as
// child 1010, with the captions "<X>" and "=" before it) and a hidden
// in-place cell editor (1013). The page keeps no document data: the view
// fills the grids and reads the edit and selection state kept here. The
// page turns the user's scrolling, wheel, drag selection, double clicks,
// edits and popup commands into messages to the view (wParam and lParam 0)
// and colours the formula line's tokens as they are typed.
#pragma once

#include "HostedControls.h"
#include "NotifyingEdits.h"

#include "varnik/com/variant.h"
#include "varnik/ui/commctrl.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/wnd.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CWnd;
struct DialogTemplate;
namespace varnik::ui {
class WindowMessageEvent;
}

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
    // The drag selection's timer, running for the page's whole life.
    static constexpr UINT kSelectionTimer = 1124;
    static constexpr UINT kSelectionTimerMs = 100;
    // Characters the cell editor takes.
    static constexpr int kEditLimit = 99;

    explicit CTabPage2(CWnd* view);
    ~CTabPage2() override;

    // Builds the page as a child of the tab control with its grids, scroll
    // bars, editor and formula line. A grid that cannot be created leaves
    // its place with the reason (ControlMessage()); the page still opens.
    bool Create(wxWindow* parentTab);

    // Fills the formula syntax's name tables: "X", "Y1" .. "Y199", "#"
    // (201 operands) and the nine function names.
    virtual void InitFormulaNames();
    // Colours the formula line's tokens (text colour only), keeping the
    // user's selection.
    virtual void HighlightFormula();
    // Writes the text of the columns submenu's item `command` ("<#>",
    // "<X>", "<Y5>") over the formula line's selection.
    virtual void InsertColumnToken(UINT command);
    // A command of either popup menu.
    void OnCommand(UINT command);

    // Shows popup `menuId` (134 or 135) at a point of the page and answers
    // the chosen command (0: none). The page's own shows the menu; a test
    // puts a stand-in.
    std::function<UINT(int menuId, CPoint client)> choosePopupCommand;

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

    // Menu 134 (the data grid's popup) and 135 (the formula line's; the
    // view rewrites the first submenu of its popup with the columns).
    CMenu m_gridMenu;
    CMenu m_formulaMenu;

    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT id) override;
    void OnDestroyWindow() override;

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void tell(UINT message);
    void onChildMessage(varnik::ui::WindowMessageEvent& e);
    void onDataGridEvent(varnik::com::DispId id, std::span<varnik::com::Variant> args);
    void onTextGridEvent(varnik::com::DispId id);
    void onBarScroll(CScrollBar& bar, UINT code, int thumb, UINT message);
    void onWheel(int direction);
    void onDragTick();
    void startCellEdit();
    void startTextLineEdit();
    void endEdit();
    void hideEditor();
    void showGridPopup();
    void showFormulaPopup();
    UINT choosePopup(int menuId, CPoint client);
    // The cursor in the page's coordinates.
    CPoint cursorOnPage() const;
    // The top-left corner of a grid's cells in the page's coordinates.
    CPoint gridOrigin(const CMshflexgrid1& grid) const;
    bool dataGridHasFocus() const;

    CWnd* view_;
    std::u16string controlMessage_;
    MenuTemplate gridMenuShape_;
    MenuTemplate formulaMenuShape_;
    std::vector<std::string> operandNames_; // the operand table for the colouring
    bool editOpen_ = false;                 // the editor is shown for an edit
    bool highlighting_ = false;             // colouring the formula line now
};
