// The result view: the one view of every results-viewer document window.
// A form (template 101) whose tab control (item 1000) switches between the
// graph tab ("График"), the table tab ("Таблица") and the statistics tab
// ("Статистика"). The graph tab shows the graph page, the spectrogram page
// or the XY page, chosen once from the document's flags at the first update
// and kept for the view's life. The view owns the five pages and the column
// calculator; the pages keep no document data and reach the view only by
// window messages, which the view's message table routes to its handlers.
//
// Everything here runs on the user-interface thread. The document's loader
// never touches the view: the view reads the data set at its first update
// (after the load's progress window has closed) and when the document
// posts WM_DOC_DATA_CHANGED. The view binds nothing process-wide: the
// document finds its own view through the resolver the view's registration
// sets (CLorvaneDoc::SetViewResolver).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "document/DocumentSave.h"
#include "GraphDisplay.h"
#include "ShellDocument.h"
#include "varnik/ui/commctrl.h"
#include "varnik/ui/docview.h"
#include "varnik/ui/postoffice.h"
#include "ViewGraphData.h"

class CTabPage1;
class CTabPage2;
class CTabPage3;
class CTabPage4;
class CTabPage5;
class CLorvaneDoc;
class CLorvaneDocCore;
class CChildFrame;
class CDialog;
class wxStaticText;
struct VisibleRange;

// The view's form: one item, the tab control 1000.
const DialogTemplate& LorvaneViewTemplate101();

// The messages the pages send to the view (WM_USER + n).
inline constexpr UINT WM_TABLE_ROW_SCROLL = 1025;
inline constexpr UINT WM_TABLE_COLUMN_SCROLL = 1026;
inline constexpr UINT WM_TABLE_CELL_EDITED = 1027;
inline constexpr UINT WM_TABLE_FORMULA_EDITED = 1032;
inline constexpr UINT WM_TABLE_COPY = 1034;
inline constexpr UINT WM_TABLE_PASTE = 1035;
inline constexpr UINT WM_TABLE_PASTE_INTERPOLATED = 1036;
inline constexpr UINT WM_TABLE_DELETE_COLUMN = 1037;
inline constexpr UINT WM_TABLE_DELETE_ROWS = 1038;
inline constexpr UINT WM_TABLE_HEADER_EDITED = 1039;
inline constexpr UINT WM_TABLE_CELL_SELECTED = 1040;
inline constexpr UINT WM_TABLE_FORMULA = 1042;
inline constexpr UINT WM_COMMENT_SCROLL = 1044;
inline constexpr UINT WM_COMMENT_EDITED = 1045;
inline constexpr UINT WM_STAT_COLUMN_SCROLL = 1065;
inline constexpr UINT WM_STAT_ROW_SCROLL = 1066;
inline constexpr UINT WM_STAT_REFRESH = 1067;
inline constexpr UINT WM_STAT_EXPORT = 1077;

class CLorvaneView : public CFormView, public ILorvaneTableKeys, public DocSaveSettings {
public:
    static constexpr int kTabItem = 1000;
    static constexpr int kMinimumWidth = 700;
    static constexpr int kMinimumHeight = 500;
    static constexpr UINT kPreviewTimer = 1;
    static constexpr UINT kPrintTimer = 2;
    static constexpr UINT kPlacementTimer = 5;
    static constexpr UINT kPrintDelayMs = 500;
    static constexpr UINT kPlacementDelayMs = 100;
    // Where a page stands in the tab control before the first layout.
    static constexpr int kPageOrigin = 30;
    static constexpr int kStatisticsLabelCount = 15;

    CLorvaneView();
    ~CLorvaneView() override;

    bool m_bLayoutPending = true;
    std::array<float*, 5> m_evalBuffers{};
    std::unique_ptr<CCalculation> m_pCalculation;
    std::unique_ptr<CTabPage1> m_pPage1;
    std::unique_ptr<CTabPage2> m_pPage2;
    std::unique_ptr<CTabPage3> m_pPage3;
    std::unique_ptr<CTabPage4> m_pPage4;
    std::unique_ptr<CTabPage5> m_pPage5;
    int m_firstCommentRow = 0;
    int32_t m_bColumnWidthsDirty = 0;
    int m_targetColumnId = 0;
    int m_visibleRowCount = 0;
    int m_gridColumnCount = 0;
    int m_longestColumn = 0;
    int m_firstRow = 0;
    int m_firstColumn = 0;
    int m_appliedColumnCount = 0;
    int m_statFirstRow = 0;
    int m_statFirstColumn = 0;
    int m_statGridColumns = 0;
    std::vector<std::array<float, 12>> m_statistics;
    std::vector<std::u16string> m_statisticsLabels;
    ViewGraphData m_graphData;
    int m_selectedRow = 0;
    int m_selectedColumn = 0;
    int m_graphStartRow = 0;
    CDialog* m_pCurrentPage = nullptr;
    int32_t m_bDocumentShown = 0;
    CTabCtrl m_tab;
    CRect m_printGraphRect;
    std::u16string m_printDateText;
    CaptureEx m_capture;

    // The framework's hooks.
    void OnInitialUpdate() override;
    bool OnCmdMsg(UINT id) override;
    bool OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(wxDC& dc, CPrintInfo* info) override;
    void OnPrint(wxDC& dc, CPrintInfo* info) override;
    void OnEndPrinting(wxDC& dc, CPrintInfo* info) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT id) override;
    void OnCreateWindow() override;
    virtual void DoDataExchange();

    // The view's own operations, in slot order. Those of the table, the
    // statistics and the calculator answer 0 and change nothing here.
    virtual int SizeCommentGrid();
    virtual int UpdateTableScrollRanges();
    virtual int FillTableHeaders();
    virtual int FillTableGrid(int firstRow, int firstColumn);
    virtual void TakeDisplaySettings();
    virtual void ShowDocumentInGraph();
    virtual std::u16string NormalizeFormula(const std::u16string& formula);
    virtual int EvaluateExpression(const std::u16string& postfix);
    virtual int RebuildColumnMenu();
    virtual int FillStatisticsGrid(int firstRow, int firstColumn);
    virtual int ComputeColumnStatistics(int column);
    virtual int ExpressionResultLength(const std::u16string& text, bool constant);
    virtual int IsNonNumericText(const std::u16string& text);

    // Lays out the tab control and the current page (negative sizes: the
    // client size) and refreshes the table and statistics grids.
    void LayoutPages(int width, int height);

    // The settings a ".dtx" save writes: the graph control's current block
    // copied into `block`; false (nothing copied) without a graph control or
    // before the document holds data.
    bool FetchGraphSettings(Struct_belvar& block) override;

    // What the table keys reach while the table page shows.
    bool IsTablePageShown() const override;
    void OnDeleteKey() override;
    void OnCopyTable(WPARAM w, LPARAM l) override;
    void OnPasteTable(WPARAM w, LPARAM l) override;

    // The message handlers, as the message table routes them.
    LRESULT OnTableRowScroll(WPARAM w, LPARAM l);
    LRESULT OnTableColumnScroll(WPARAM w, LPARAM l);
    LRESULT OnTableCellEdited(WPARAM w, LPARAM l);
    LRESULT OnTableFormulaEdited(WPARAM w, LPARAM l);
    LRESULT OnTableCopy(WPARAM w, LPARAM l);
    LRESULT OnTablePaste(WPARAM w, LPARAM l);
    LRESULT OnTablePasteInterpolated(WPARAM w, LPARAM l);
    LRESULT OnTableDeleteColumn(WPARAM w, LPARAM l);
    LRESULT OnTableDeleteRows(WPARAM w, LPARAM l);
    LRESULT OnTableHeaderEdited(WPARAM w, LPARAM l);
    LRESULT OnTableCellSelected(WPARAM w, LPARAM l);
    LRESULT OnTableFormula(WPARAM w, LPARAM l);
    LRESULT OnCommentScroll(WPARAM w, LPARAM l);
    LRESULT OnCommentEdited(WPARAM w, LPARAM l);
    LRESULT OnDocDataChanged(WPARAM w, LPARAM l);
    LRESULT OnStatColumnScroll(WPARAM w, LPARAM l);
    LRESULT OnStatRowScroll(WPARAM w, LPARAM l);
    LRESULT OnStatRefresh(WPARAM w, LPARAM l);
    LRESULT OnStatExport(WPARAM w, LPARAM l);

    // The tab control's selection change.
    void OnTabSelChange();
    // Commands 32832 and 32835 and whether they are enabled now.
    void OnRefine();
    void OnCancelRefinement();
    bool IsCommandEnabled(UINT id) const;

    // The document as the viewer's core sees it (null for another kind).
    CLorvaneDocCore* GetCoreDocument() const;
    // What a push reaches.
    GraphDisplayTargets DisplayTargets();
    // The text shown on the spectrogram page when its control could not
    // read the file; empty when it did.
    const std::u16string& SpectrogramMessage() const { return m_spectrogramMessage; }

protected:
    // The framework's print and preview, run by timers 2 and 1.
    virtual void RunPrint();
    virtual void RunPrintPreview();

private:
    void bindMessages();
    void createPageWindows();
    void showPage(CDialog* page, bool show);
    void choosePlacement();
    void maximizeFrame();
    CRect pageArea(int width, int height) const;
    void showSpectrogramMessage(const std::u16string& text);
    void updateCommandStates();

    // The document this view was made for; it outlives its views.
    CLorvaneDoc* m_boundDocument = nullptr;
    std::u16string m_spectrogramMessage;
    wxStaticText* m_spectrogramNote = nullptr;

    // The column calculator's part: the formula line popup's "Столбцы" items.
public:
    // The "<#>", "<X>" and "<Y%i>" items RebuildColumnMenu keeps (999, 1000 + i):
    // the table page's formula-line submenu once the page has loaded its
    // menus, else a menu of the view's own.
    CMenu& ColumnMenu();

private:
    void growStatisticsToColumns();
    CMenu m_columnMenu;

    // Statistics: the document rows the graph page shows, first and last.
    VisibleRange StatisticsVisibleRange();

    // Linked X axes and the report's printing: the graph page's sinks, this view's controls made
    // known to the registry, and the report's print settings.
    void connectLinkedAxes();
    void OnPrintSettings(wxPrintData& data) override;
};

// The active view of the main frame's active document window when it is a
// result view, else null.
CLorvaneView* FindActiveLorvaneView();
