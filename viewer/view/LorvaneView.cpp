#include "LorvaneView.h"

#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <span>

#include "ChildFrame.h"
#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/RefineRequests.h"
#include "LorvaneDoc.h"
#include "Menus.h"
#include "TabPage1.h"
#include "TabPage2.h"
#include "TabPage3.h"
#include "TabPage4.h"
#include "TabPage5.h"
#include "text/UiTextTable.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/dialog.h"

namespace {

// The tab control's three tabs.
constexpr int kGraphTab = 0;
constexpr int kTableTab = 1;
constexpr int kStatisticsTab = 2;
// Of the tab control's height, what its strip takes at least.
constexpr int kTabStrip = 20;
// The least client size the pages are laid out in.
constexpr int kLeastLayout = 64;
// The spectrogram control keeps this many comment lines.
constexpr int kCommentLines = 9;

using Handler = LRESULT (CLorvaneView::*)(WPARAM, LPARAM);
struct MessageRoute {
    UINT message;
    Handler handler;
};

// Every message the pages and the document send to the view.
constexpr MessageRoute kMessageMap[] = {
    {WM_TABLE_ROW_SCROLL, &CLorvaneView::OnTableRowScroll},
    {WM_TABLE_COLUMN_SCROLL, &CLorvaneView::OnTableColumnScroll},
    {WM_TABLE_CELL_EDITED, &CLorvaneView::OnTableCellEdited},
    {WM_TABLE_FORMULA_EDITED, &CLorvaneView::OnTableFormulaEdited},
    {WM_TABLE_COPY, &CLorvaneView::OnTableCopy},
    {WM_TABLE_PASTE, &CLorvaneView::OnTablePaste},
    {WM_TABLE_PASTE_INTERPOLATED, &CLorvaneView::OnTablePasteInterpolated},
    {WM_TABLE_DELETE_COLUMN, &CLorvaneView::OnTableDeleteColumn},
    {WM_TABLE_DELETE_ROWS, &CLorvaneView::OnTableDeleteRows},
    {WM_TABLE_HEADER_EDITED, &CLorvaneView::OnTableHeaderEdited},
    {WM_TABLE_CELL_SELECTED, &CLorvaneView::OnTableCellSelected},
    {WM_TABLE_FORMULA, &CLorvaneView::OnTableFormula},
    {WM_COMMENT_SCROLL, &CLorvaneView::OnCommentScroll},
    {WM_COMMENT_EDITED, &CLorvaneView::OnCommentEdited},
    {WM_DOC_DATA_CHANGED, &CLorvaneView::OnDocDataChanged},
    {WM_STAT_COLUMN_SCROLL, &CLorvaneView::OnStatColumnScroll},
    {WM_STAT_ROW_SCROLL, &CLorvaneView::OnStatRowScroll},
    {WM_STAT_REFRESH, &CLorvaneView::OnStatRefresh},
    {WM_STAT_EXPORT, &CLorvaneView::OnStatExport},
};

// The fifteen row labels of the statistics page, in their order (an empty
// row between the whole data and the visible part).
constexpr std::optional<UiText> kStatisticsLabels[CLorvaneView::kStatisticsLabelCount] = {
    UiText::kAllData,
    UiText::kMinValue,
    UiText::kMaxValue,
    UiText::kMeanValue,
    UiText::kRmsValue,
    UiText::kStandardDeviation,
    UiText::kFundamentalFrequency,
    std::nullopt,
    UiText::kVisiblePart,
    UiText::kMinValue,
    UiText::kMaxValue,
    UiText::kMeanValue,
    UiText::kRmsValue,
    UiText::kStandardDeviation,
    UiText::kFundamentalFrequency,
};

CRect sizedAt(int x, int y, const CRect& r) {
    return CRect(x, y, x + r.Width(), y + r.Height());
}

} // namespace

const DialogTemplate& LorvaneViewTemplate101() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 101;
        d.cx = 300;
        d.cy = 200;
        d.face = u"MS Shell Dlg";
        d.items = {{CLorvaneView::kTabItem, "SysTabControl32", u"", 0, 0, 300, 200, 0}};
        return d;
    }();
    return t;
}

CLorvaneView::CLorvaneView() : CFormView(LorvaneViewTemplate101()) {
    // The pages exist from here on; their windows come with the first update.
    m_pPage1 = std::make_unique<CTabPage1>(this);
    m_pPage2 = std::make_unique<CTabPage2>(this);
    m_pPage3 = std::make_unique<CTabPage3>(nullptr);
    m_pPage4 = std::make_unique<CTabPage4>(this);
    m_pPage5 = std::make_unique<CTabPage5>(this);
    m_pCalculation = std::make_unique<CCalculation>();
}

CLorvaneView::~CLorvaneView() {
    // The document has let this view go already (it outlives its views):
    // it is bound to its next result view, or to none, never to this one.
    if (m_boundDocument) {
        CLorvaneView* next = nullptr;
        for (CView* v : m_boundDocument->Views())
            if (auto* other = dynamic_cast<CLorvaneView*>(v); other && other != this) {
                next = other;
                break;
            }
        CCindralctrl1& mine = m_pPage3->m_spectrogram;
        if (m_boundDocument->m_spectrogramControl && m_boundDocument->m_spectrogramControl == mine.Host())
            m_boundDocument->m_spectrogramControl = next && next->m_pPage3->m_spectrogram.IsCreated()
                                                        ? next->m_pPage3->m_spectrogram.Host()
                                                        : nullptr;
        m_boundDocument->ViewGone(this, next);
    }
    m_pCurrentPage = nullptr;
    m_pPage5.reset();
    m_pPage4.reset();
    m_pPage3.reset();
    m_pPage2.reset();
    m_pPage1.reset();
    m_pCalculation.reset();
}

CLorvaneDocCore* CLorvaneView::GetCoreDocument() const {
    return dynamic_cast<CLorvaneDocCore*>(GetDocument());
}

void CLorvaneView::DoDataExchange() {
    if (m_tab.wxwindow() || !GetSafeHwnd()) return;
    const DialogItem& item = Template().items.front();
    m_tab.Create(GetSafeHwnd(), ItemRect(item.x, item.y, item.cx, item.cy), kTabItem);
    m_tab.OnNotify([this](UINT code, int) {
        if (code == TCN_SELCHANGE) OnTabSelChange();
    });
}

void CLorvaneView::bindMessages() {
    wxWindow* w = GetSafeHwnd();
    if (!w) return;
    for (const MessageRoute& r : kMessageMap)
        w->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [this, h = r.handler](varnik::ui::WindowMessageEvent& e) {
                e.SetResult((this->*h)(e.GetWParam(), e.GetLParam()));
            },
            static_cast<int>(r.message));
}

namespace {
// Creates a page's window as a child of `parent` at the page origin,
// keeping its size, hidden.
template <class Page> void createPageWindow(Page& page, wxWindow* parent) {
    if (!parent || page.window()) return;
    if (!page.Create(parent)) return;
    CRect r;
    page.GetClientRect(&r);
    page.MoveWindow(sizedAt(CLorvaneView::kPageOrigin, CLorvaneView::kPageOrigin, r));
    page.ShowWindow(false);
}
} // namespace

void CLorvaneView::createPageWindows() {
    DoDataExchange();
    wxWindow* parent = GetSafeHwnd();
    createPageWindow(*m_pPage1, parent);
    createPageWindow(*m_pPage3, parent);
    createPageWindow(*m_pPage5, parent);
    createPageWindow(*m_pPage2, parent);
    createPageWindow(*m_pPage4, parent);
    connectLinkedAxes();
}

void CLorvaneView::OnCreateWindow() {
    m_boundDocument = dynamic_cast<CLorvaneDoc*>(GetDocument());
    // The page windows are made, hidden, as soon as the user-interface loop
    // runs, which for a file is while the document's worker reads it; the
    // first update then finds them made. A window gone first takes the call
    // with it.
    if (wxWindow* w = GetSafeHwnd()) w->CallAfter([this] { createPageWindows(); });
}

void CLorvaneView::showPage(CDialog* page, bool show) {
    if (page && page->window()) page->ShowWindow(show);
}

void CLorvaneView::OnInitialUpdate() {
    CLorvaneDocCore* doc = GetCoreDocument();
    const UiTexts& texts = GetUiTexts();
    // 1-2: the calculator's data set, the form's own first update.
    if (doc) m_pCalculation->SetDocumentData(&doc->m_data);
    DoDataExchange();
    bindMessages();
    CFormView::OnInitialUpdate();

    // 3: a frame restored smaller than the least useful size is enlarged.
    if (auto* frame = dynamic_cast<CChildFrame*>(GetParentFrame())) {
        const CRect n = frame->Placement().normal;
        if (n.right < kMinimumWidth || n.bottom < kMinimumHeight)
            frame->SetNormalRect(CRect(n.left, n.top, n.left + kMinimumWidth, n.top + kMinimumHeight));
    }

    // 4: the three tabs; the graph tab's item data is the graph page.
    m_tab.InsertItem(kGraphTab, texts[UiText::kGraph], reinterpret_cast<LPARAM>(m_pPage1.get()));
    m_tab.InsertItem(kTableTab, texts[UiText::kTable]);
    m_tab.InsertItem(kStatisticsTab, texts[UiText::kStatistics]);

    // 5: the graph tab's three pages. They are children of the view over the
    // tab control's page area (a native tab control draws only its own pages).
    wxWindow* parent = GetSafeHwnd();
    createPageWindow(*m_pPage1, parent);
    createPageWindow(*m_pPage3, parent);
    createPageWindow(*m_pPage5, parent);

    // 6: the graph tab's page, fixed for the view's life.
    if (doc && doc->m_data.spectrogram == 1) {
        CCindralctrl1& sg = m_pPage3->m_spectrogram;
        const std::u16string path = varnik::os::utf8ToUtf16(doc->m_loadPath);
        const int32_t read = sg.IsCreated() ? static_cast<int32_t>(sg.GetGLDataFromFile(path)) : -1;
        if (sg.IsCreated() && read < 0) showSpectrogramMessage(texts[UiText::kCannotOpenFile] + u" " + path);
        showPage(m_pPage3.get(), true);
        m_pCurrentPage = m_pPage3.get();
        if (auto* lorvaneDoc = dynamic_cast<CLorvaneDoc*>(doc)) lorvaneDoc->m_spectrogramControl = sg.Host();
        for (int i = 0; i < kCommentLines; ++i) {
            sg.SetCommentInd(i);
            doc->m_textLines.push_back(varnik::os::utf16ToUtf8(sg.GetCommentSTR()));
        }
    } else if (doc && doc->m_data.plotter) {
        showPage(m_pPage5.get(), true);
        m_pCurrentPage = m_pPage5.get();
    } else {
        showPage(m_pPage1.get(), true);
        m_pCurrentPage = m_pPage1.get();
    }

    // 7: the table and statistics pages.
    m_tab.SetItemData(kTableTab, reinterpret_cast<LPARAM>(m_pPage2.get()));
    createPageWindow(*m_pPage2, parent);
    createPageWindow(*m_pPage4, parent);

    // 8: the tab control takes the whole client area.
    CRect client;
    GetClientRect(&client);
    if (wxWindow* tab = m_tab.wxwindow();
        tab && client.Width() > kLeastLayout && client.Height() > kLeastLayout)
        tab->SetSize(0, 0, client.Width(), client.Height());

    // 9-10: the statistics labels; the grids start at their first row and column.
    m_statisticsLabels.clear();
    for (const std::optional<UiText>& label : kStatisticsLabels)
        m_statisticsLabels.push_back(label ? texts[*label] : std::u16string());
    m_firstRow = m_firstColumn = m_firstCommentRow = m_statFirstRow = m_statFirstColumn = 0;
    m_bColumnWidthsDirty = 0;

    // 11
    FillTableGrid(0, 0);
    FillStatisticsGrid(m_firstRow, m_firstColumn);
    FillTableHeaders();
    UpdateTableScrollRanges();
    SizeCommentGrid();
    TakeDisplaySettings();
    RebuildColumnMenu();

    // 12: the graph page's scroll bar spans every position until the push sets it.
    if (m_pPage1->window()) m_pPage1->SetHorizontalScrollBar(0, INT_MAX, 0, 0);

    // 13
    if (!m_bDocumentShown) {
        ShowDocumentInGraph();
        OnStatRefresh(0, 0);
    }
    updateCommandStates();
    // 14: whether the frame opens maximised is decided once the window settles.
    SetTimer(kPlacementTimer, kPlacementDelayMs);
    if (varnik::os::debugEnabled() && doc) {
        const char* page = m_pCurrentPage == m_pPage3.get()   ? "spectrogram"
                           : m_pCurrentPage == m_pPage5.get() ? "XY"
                                                              : "graph";
        varnik::os::debugOut("Lorvane: view of " + doc->m_loadPath + ": the " + page + " page, " +
                             (m_bDocumentShown ? "shown" : "not pushed"));
    }
}

void CLorvaneView::showSpectrogramMessage(const std::u16string& text) {
    m_spectrogramMessage = text;
    wxWindow* page = m_pPage3->window();
    if (!page) return;
    if (!m_spectrogramNote)
        m_spectrogramNote = new wxStaticText(page, wxID_ANY, wxString(), wxPoint(8, 8), wxDefaultSize);
    m_spectrogramNote->SetLabel(wxString::FromUTF8(varnik::os::utf16ToUtf8(text)));
    m_spectrogramNote->Raise();
    m_spectrogramNote->Show();
}

void CLorvaneView::OnTabSelChange() {
    CLorvaneDocCore* doc = GetCoreDocument();
    const int32_t spectrogram = doc ? doc->m_data.spectrogram : 0;
    const bool plotter = doc && doc->m_data.plotter;
    showPage(m_pCurrentPage, false);
    switch (m_tab.GetCurSel()) {
    case kGraphTab:
        if (spectrogram == 0) {
            if (!plotter) {
                m_pCurrentPage = m_pPage1.get();
                // The graph's cursor follows the table's row.
                const int column = m_pPage2->m_dataGrid.GetCol();
                if (m_firstRow + column < m_pPage1->m_graph.GetSize())
                    m_pPage1->m_graph.SetPx(m_firstRow - m_graphStartRow);
            } else {
                m_pCurrentPage = m_pPage5.get();
            }
        } else if (spectrogram == 1) {
            m_pCurrentPage = m_pPage3.get();
        }
        break;
    case kTableTab:
        m_pCurrentPage = m_pPage2.get();
        if (spectrogram == 0) {
            // The table's first row follows the graph's cursor.
            m_firstRow = m_graphStartRow + m_pPage1->m_graph.GetPx();
            m_pPage2->m_rowScroll.SetScrollPos(m_firstRow, true);
            const int columns = doc ? static_cast<int>(doc->m_data.columns.size()) : 0;
            m_pPage2->m_anchorColumn = 1;
            m_pPage2->m_selEndColumn = columns;
            m_pPage2->m_anchorRow = m_firstRow;
            m_pPage2->m_selEndRow = m_firstRow;
        }
        break;
    case kStatisticsTab:
        OnStatRefresh(0, 0);
        m_pCurrentPage = m_pPage4.get();
        break;
    default:
        break;
    }
    showPage(m_pCurrentPage, true);
    CRect client;
    GetClientRect(&client);
    if (m_tab.wxwindow() && m_pCurrentPage && (m_bLayoutPending || GetSafeHwnd()->IsShownOnScreen()))
        LayoutPages(client.Width(), client.Height());
    // The graph and table pages take the page area's size wherever they stand.
    const CRect area = pageArea(client.Width(), client.Height());
    for (CDialog* page : {static_cast<CDialog*>(m_pPage1.get()), static_cast<CDialog*>(m_pPage2.get())})
        if (page->window()) {
            CRect r;
            page->window()->GetPosition(&r.left, &r.top);
            page->MoveWindow(sizedAt(r.left, r.top, area));
        }
}

CRect CLorvaneView::pageArea(int width, int height) const {
    // The tab control's page area under its strip (at least the strip a
    // Windows tab control has; GTK's is taller).
    CRect area(0, 0, width - 4, height - 4);
    m_tab.AdjustRect(false, &area);
    const int top = std::max(kTabStrip, area.top);
    return CRect(0, top, std::max(width - 4, 1), std::max(height - 4, top + 1));
}

void CLorvaneView::OnSize(UINT type, int cx, int cy) {
    constexpr UINT kMinimized = 1;
    if (!GetSafeHwnd() || !m_tab.wxwindow() || !m_pCurrentPage || type == kMinimized) return;
    if (m_bLayoutPending || GetSafeHwnd()->IsShownOnScreen()) LayoutPages(cx, cy);
}

void CLorvaneView::LayoutPages(int width, int height) {
    if (width < 0 && height < 0) {
        CRect client;
        GetClientRect(&client);
        width = client.Width();
        height = client.Height();
    }
    m_bLayoutPending = false;
    // A view smaller than the tab strip (a frame still being made) keeps its
    // children where they are until it has a size.
    const bool room = width > kLeastLayout && height > kLeastLayout;
    if (wxWindow* tab = m_tab.wxwindow(); tab && room) tab->SetSize(0, 0, width - 4, height - 4);
    if (room && m_pCurrentPage && m_pCurrentPage->window()) {
        m_pCurrentPage->MoveWindow(pageArea(width, height));
        m_pCurrentPage->window()->Raise();
    }
    if (m_firstRow < 0 && m_longestColumn > 0) m_firstRow = 0;
    FillTableGrid(m_firstRow, m_firstColumn);
    FillStatisticsGrid(0, 0);
    FillTableHeaders();
    UpdateTableScrollRanges();
    SizeCommentGrid();
}

void CLorvaneView::OnTimer(UINT id) {
    switch (id) {
    case kPreviewTimer:
        KillTimer(kPreviewTimer);
        RunPrintPreview();
        break;
    case kPrintTimer:
        KillTimer(kPrintTimer);
        RunPrint();
        break;
    case kPlacementTimer:
        KillTimer(kPlacementTimer);
        choosePlacement();
        break;
    default:
        break;
    }
}

void CLorvaneView::choosePlacement() {
    // A new window opens maximised unless another viewer window is open and
    // not maximised.
    CWinApp* app = AfxGetApp();
    if (CDocManager* dm = app ? app->GetDocManager() : nullptr)
        for (const auto& t : dm->Templates())
            for (CDocument* d : t->Documents())
                for (CView* v : d->Views()) {
                    if (v == this) continue;
                    auto* frame = dynamic_cast<CChildFrame*>(v->GetParentFrame());
                    if (!frame) continue;
                    if (frame->Placement().maximized)
                        maximizeFrame();
                    else
                        LayoutPages(-1, -1);
                    return;
                }
    maximizeFrame();
}

void CLorvaneView::maximizeFrame() {
    if (auto* mine = dynamic_cast<CChildFrame*>(GetParentFrame()))
        mine->MaximizeFrame();
    else if (CMDIChildWnd* frame = GetParentFrame())
        frame->Maximize(true);
    // A GTK MDI child fills the main frame already, so maximising it sends
    // no size change: the pages are laid out for the size the view has.
    LayoutPages(-1, -1);
}

void CLorvaneView::RunPrint() {
    OnFilePrint();
}

void CLorvaneView::RunPrintPreview() {
    OnFilePrintPreview();
}

bool CLorvaneView::IsCommandEnabled(UINT id) const {
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (id == ID_REFINE) return doc && CanRefine(*doc);
    if (id == ID_UNDO_REFINE) return doc && IsRefined(*doc);
    return true;
}

void CLorvaneView::updateCommandStates() {
    CMDIChildWnd* frame = GetParentFrame();
    if (!frame) return;
    auto apply = [this, frame] {
        if (wxMenuBar* bar = frame->GetMenuBar())
            for (UINT id : {ID_REFINE, ID_UNDO_REFINE})
                if (wxMenuItem* it = bar->FindItem(varnik::ui::nativeCommandId(id)))
                    it->Enable(IsCommandEnabled(id));
    };
    apply();
    frame->Bind(wxEVT_MENU_OPEN, [apply](wxMenuEvent& e) {
        apply();
        e.Skip();
    });
}

bool CLorvaneView::OnCmdMsg(UINT id) {
    switch (id) {
    case ID_PRINT_REPORT:
        SetTimer(kPrintTimer, kPrintDelayMs);
        return true;
    case ID_PREVIEW_REPORT:
        SetTimer(kPreviewTimer, kPrintDelayMs);
        return true;
    case ID_FILE_PRINT:
        RunPrint();
        return true;
    case ID_EDIT_COPY:
        m_pPage1->m_graph.PushToClipBoard();
        return true;
    case ID_REFINE:
        if (IsCommandEnabled(id)) OnRefine();
        return true;
    case ID_UNDO_REFINE:
        if (IsCommandEnabled(id)) OnCancelRefinement();
        return true;
    default:
        return false;
    }
}

void CLorvaneView::OnRefine() {
    auto* doc = dynamic_cast<CLorvaneDoc*>(GetDocument());
    if (!doc) return;
    CBelvarctrl1& g = m_pPage1->m_graph;
    const double lx = g.GetMathlx(), dx = g.GetMathdx(), first = g.GetXfirst(), end = g.GetXend();
    const int32_t px = g.GetPx();
    double w = end - first;
    if (!(w > 0)) w = 1.0;
    doc->RefineFromServer((lx - first) / w, (lx + dx - first) / w, px);
}

void CLorvaneView::OnCancelRefinement() {
    if (auto* doc = dynamic_cast<CLorvaneDoc*>(GetDocument())) doc->CancelRefinement(0);
}

// ---- the graph

GraphDisplayTargets CLorvaneView::DisplayTargets() {
    GraphDisplayTargets t;
    if (m_pPage1->m_graph.IsCreated()) {
        t.graph = &m_pPage1->m_graph;
        t.range = m_pPage1.get();
        t.updateScrollBar = [this] { m_pPage1->UpdateScrollBar(); };
    }
    if (m_pPage3->m_spectrogram.IsCreated()) t.spectrogram = &m_pPage3->m_spectrogram;
    if (m_pPage5->m_plotter.IsCreated()) {
        t.plotter = &m_pPage5->m_plotter;
        t.setXYData = [this](const float* x, const float* y, int n) { m_pPage5->SetXYData(x, y, n); };
    }
    return t;
}

void CLorvaneView::TakeDisplaySettings() {
    if (const CLorvaneDocCore* doc = GetCoreDocument()) ::TakeDisplaySettings(*doc, m_graphData);
}

void CLorvaneView::ShowDocumentInGraph() {
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return;
    if (::ShowDocumentInGraph(*doc, m_graphData, DisplayTargets())) m_bDocumentShown = 1;
}

bool CLorvaneView::FetchGraphSettings(Struct_belvar& block) {
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc || !m_pPage1->m_graph.IsCreated() || doc->m_data.dataReady != 1) return false;
    if (m_graphData.m_settingsBlock) m_graphData.m_settingsBlock->sizeofgrid = kBelvarBlockSize;
    m_pPage1->m_graph.InWindPtr(&block);
    return true;
}

// ---- table keys

bool CLorvaneView::IsTablePageShown() const {
    return m_pCurrentPage && m_pCurrentPage == m_pPage2.get();
}
void CLorvaneView::OnDeleteKey() {
    OnTableDeleteColumn(0, 0);
}
void CLorvaneView::OnCopyTable(WPARAM w, LPARAM l) {
    OnTableCopy(w, l);
}
void CLorvaneView::OnPasteTable(WPARAM w, LPARAM l) {
    OnTablePaste(w, l);
}

// ---- messages

LRESULT CLorvaneView::OnDocDataChanged(WPARAM, LPARAM) {
    // The import's callback is told first, so it may post the next notice.
    if (CLorvaneDocCore* doc = GetCoreDocument())
        if (const std::shared_ptr<DocProgressCallback> cb = doc->m_data.progressCallback)
            cb->DataChangedReceived();
    ShowDocumentInGraph();
    OnStatRefresh(0, 0);
    return 0;
}

CLorvaneView* FindActiveLorvaneView() {
    CMDIFrameWnd* main = CDocTemplate::MainFrame();
    CMDIChildWnd* child = main ? main->MDIGetActiveChild() : nullptr;
    return child ? dynamic_cast<CLorvaneView*>(child->GetActiveView()) : nullptr;
}
