// The result view's column calculator: formulas typed into the formula
// line, pasted tables and the column menu. The reduction, the paste parser
// and the formula line's rules live in the viewer's core; the view reads
// the page's controls and the clipboard, hands their texts on and refreshes
// the table, the graphs and the column menu afterwards.
#include "LorvaneView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <optional>
#include <string>

#include "calc/Expression.h"
#include "calc/FormulaLine.h"
#include "calc/Postfix.h"
#include "calc/TablePaste.h"
#include "LorvaneDoc.h"
#include "MainFrame.h"
#include "TabPage2.h"
#include "varnik/os/text.h"

using varnik::os::utf16ToUtf8;
using varnik::os::utf8ToUtf16;

namespace {

// The clipboard's text: nothing when the clipboard cannot be opened, an
// empty text when it holds none.
std::optional<std::string> clipboardText() {
    if (!wxTheClipboard) return std::nullopt;
    wxClipboardLocker open(wxTheClipboard);
    if (!open) return std::nullopt;
    std::string text;
    if (wxTheClipboard->IsSupported(wxDataFormat(wxDF_UNICODETEXT)) ||
        wxTheClipboard->IsSupported(wxDataFormat(wxDF_TEXT))) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = data.GetText().utf8_string();
    }
    return text;
}

// The table page's function names as the postfix conversion takes them.
FunctionNameTable functionNamesOf(const CTabPage2& page) {
    FunctionNameTable t;
    const int count = std::min<int>(page.m_functionCount, static_cast<int>(page.m_functionNames.size()));
    for (int i = 0; i < count && t.names.size() < FunctionNameTable::kMaxNames; ++i) {
        std::string name = utf16ToUtf8(page.m_functionNames[static_cast<std::size_t>(i)]);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        t.names.push_back(std::move(name));
    }
    return t;
}

void showStatus(const std::u16string& text) {
    if (CMainFrame* frame = CMainFrame::Instance()) frame->StatusBar().SetPaneText(0, text);
}

} // namespace

void CLorvaneView::growStatisticsToColumns() {
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (doc && m_statistics.size() < doc->m_data.columns.size())
        m_statistics.resize(doc->m_data.columns.size());
}

std::u16string CLorvaneView::NormalizeFormula(const std::u16string& formula) {
    return utf8ToUtf16(::NormalizeFormula(utf16ToUtf8(formula)));
}

int CLorvaneView::EvaluateExpression(const std::u16string& postfix) {
    if (CLorvaneDocCore* doc = GetCoreDocument()) {
        const ExpressionOutcome o =
            ::EvaluateExpression(doc->m_data, *m_pCalculation, utf16ToUtf8(postfix), m_targetColumnId);
        if (!o.statusText.empty()) showStatus(o.statusText);
        growStatisticsToColumns();
    }
    // The table and graphs are refreshed whatever came of it.
    UpdateTableScrollRanges();
    FillTableGrid(m_firstRow, m_firstColumn);
    ShowDocumentInGraph();
    RebuildColumnMenu();
    return 0;
}

CMenu& CLorvaneView::ColumnMenu() {
    if (m_pPage2)
        if (CMenu* popup = m_pPage2->m_formulaMenu.GetSubMenu(0))
            if (CMenu* columns = popup->GetSubMenu(0)) return *columns;
    return m_columnMenu;
}

int CLorvaneView::RebuildColumnMenu() {
    CMenu& menu = ColumnMenu();
    while (menu.GetMenuItemCount() > 0)
        menu.RemoveMenu(0, MF_BYPOSITION);
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return 0;
    for (const ColumnMenuItem& item : ColumnMenuItems(doc->m_data))
        menu.AppendMenu(MF_STRING, static_cast<UINT>(item.id), utf8ToUtf16(item.text));
    return 0;
}

int CLorvaneView::ExpressionResultLength(const std::u16string& text, bool constant) {
    const CLorvaneDocCore* doc = GetCoreDocument();
    return doc ? ::ExpressionResultLength(doc->m_data, utf16ToUtf8(text), constant ? 1 : 0) : 0;
}

int CLorvaneView::IsNonNumericText(const std::u16string& text) {
    return ::IsNonNumericText(utf16ToUtf8(text)) ? 1 : 0;
}

LRESULT CLorvaneView::OnTableFormulaEdited(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return 0;
    std::u16string line;
    m_pPage2->m_formulaLine.GetLine(0, line, static_cast<int>(kStoredFormulaCharacters));
    StoreColumnFormula(doc->m_data, m_selectedColumn, utf16ToUtf8(line));
    return 0;
}

LRESULT CLorvaneView::OnTablePaste(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return 0;
    const std::optional<std::string> text = clipboardText();
    if (!text) return 0;
    CMshflexgrid1& grid = m_pPage2->m_dataGrid;
    PastePosition at;
    at.firstRow = m_firstRow;
    at.firstColumn = m_firstColumn;
    at.gridRow = grid.IsCreated() ? grid.GetRow() : 0;
    at.gridColumn = grid.IsCreated() ? grid.GetCol() : 0;
    try {
        PasteTableText(doc->m_data, *text, at);
    } catch (const std::bad_alloc&) {
        // What was stored before memory ran out stays; the refresh shows it.
    }
    growStatisticsToColumns();
    FillTableGrid(m_firstRow, m_firstColumn);
    UpdateTableScrollRanges();
    ShowDocumentInGraph();
    RebuildColumnMenu();
    return 0;
}

LRESULT CLorvaneView::OnTableFormula(WPARAM, LPARAM) {
    if (!GetCoreDocument()) return 0;
    std::u16string line;
    m_pPage2->m_formulaLine.GetLine(0, line, static_cast<int>(kFormulaLineCharacters));
    // Unpaired brackets or an open "(" end the formula without a word.
    const std::optional<std::string> postfix =
        TableFormulaPostfix(utf16ToUtf8(line), functionNamesOf(*m_pPage2));
    if (postfix) EvaluateExpression(utf8ToUtf16(*postfix));
    return 0;
}
