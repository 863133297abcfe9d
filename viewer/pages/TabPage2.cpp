#include "TabPage2.h"

#include "PageControls.h"

#include "varnik/ui/resource.h"

#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

namespace {

constexpr int kStaticItem = -1;
constexpr int kBar = 17; // width of a scroll bar, pixels

} // namespace

const DialogTemplate& TablePageTemplate103() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 103;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        const std::string grid(CMshflexgrid1::kClassId);
        d.items = {
            {CTabPage2::kTextGridItem, grid, u"", 0, 0, 455, 44, 0},
            {CTabPage2::kTextScrollItem, "SCROLLBAR", u"", 455, 0, 11, 44, 0},
            {kStaticItem, "STATIC", u"<X>", 13, 44, 27, 12, 0},
            {CTabPage2::kEqualsItem, "STATIC", u"=", 40, 44, 13, 12, 0},
            {CTabPage2::kDataGridItem, grid, u"", 0, 56, 455, 231, 0},
            {CTabPage2::kRowScrollItem, "SCROLLBAR", u"", 455, 56, 11, 231, 0},
            {CTabPage2::kColumnScrollItem, "SCROLLBAR", u"", 1, 287, 452, 11, 0},
        };
        return d;
    }();
    return t;
}

CTabPage2::CTabPage2(CWnd* view) : CDialog(TablePageTemplate103(), nullptr), view_(view) {}

CTabPage2::~CTabPage2() = default;

bool CTabPage2::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage2::ViewWindow() const {
    return PageViewWindow(view_);
}

void CTabPage2::InitFormulaNames() {
    m_functionNames.assign(kFunctionNameRoom, std::u16string());
    const char16_t* functions[] = {u"ln", u"lg", u"exp", u"sqr", u"sqrt", u"sin", u"cos", u"min", u"max"};
    m_functionCount = 0;
    for (const char16_t* f : functions)
        m_functionNames[m_functionCount++] = f;

    // "X", "Y1" .. "Y200", then "#" over the last: the table ends with the
    // name of column 199 followed by "#".
    m_operandNames.assign(kOperandNameRoom, std::u16string());
    m_operandNames[0] = u"X";
    for (int i = 1; i <= 200; ++i) {
        const std::string name = "Y" + std::to_string(i);
        m_operandNames[i] = std::u16string(name.begin(), name.end());
    }
    m_operandNames[200] = u"#";
    m_operandCount = 201;
}

bool CTabPage2::OnInitDialog() {
    CDialog::OnInitDialog();
    wxWindow* page = window();
    CreatePageControl(*this, m_textGrid, kTextGridItem, controlMessage_);
    CreatePageControl(*this, m_dataGrid, kDataGridItem, controlMessage_);
    m_textScroll.Create(page, ItemRect(kTextScrollItem), kTextScrollItem, SBS_VERT);
    m_rowScroll.Create(page, ItemRect(kRowScrollItem), kRowScrollItem, SBS_VERT);
    m_columnScroll.Create(page, ItemRect(kColumnScrollItem), kColumnScrollItem, SBS_HORZ);
    m_cellEditor.Create(page, CRect(0, 0, 0, 0), kCellEditorItem);
    if (m_cellEditor.wxtext()) m_cellEditor.wxtext()->Show(false);
    m_formulaLine.Create(page, CRect(80, 70, 180, 90), kFormulaItem);

    InitFormulaNames();
    m_bSelecting = 0;
    m_dataGrid.SetMember47(0);
    m_anchorColumn = m_anchorRow = m_selEndColumn = m_selEndRow = 0;
    m_rowScroll.SetScrollPos(0);
    m_columnScroll.SetScrollPos(0);
    return true;
}

void CTabPage2::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!PageTakesSize(*this, type)) return;
    if (m_cellEditor.wxtext()) m_cellEditor.wxtext()->Show(false);
    auto rect = [](int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); };
    PlaceWindow(m_rowScroll.wxbar(), rect(cx - kBar, 90, kBar, cy - 110));
    PlaceWindow(m_columnScroll.wxbar(), rect(2, cy - kBar, cx - 20, kBar));
    m_dataGrid.MoveWindow(rect(0, 90, cx - kBar, cy - 107));
    m_textGrid.MoveWindow(rect(0, 0, cx - kBar, 70));
    PlaceWindow(m_textScroll.wxbar(), rect(cx - kBar, 0, kBar, 70));
    PlaceWindow(m_formulaLine.wxtext(), rect(80, 70, cx - 80, 20));
    PlaceItem(*this, kEqualsItem, CRect(60, 70, 80, 90));
    PlaceItem(*this, kStaticItem, CRect(20, 70, 60, 90));
}
