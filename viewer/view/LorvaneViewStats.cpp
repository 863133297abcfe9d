// The result view's statistics: the figures per column, the statistics
// grid, the report export and the table clipboard.
#include "LorvaneView.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/TablePaste.h"
#include "HostedControls.h"
#include "LorvaneDoc.h"
#include "stats/ClipboardFormats.h"
#include "stats/ColumnStatistics.h"
#include "stats/StatisticsTexts.h"
#include "TabPage1.h"
#include "TabPage2.h"
#include "TabPage4.h"
#include "text/UiTextTable.h"
#include "varnik/com/errorinfo.h"
#include "varnik/com/instance.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/app.h"
#include "varnik/ui/controls.h"

namespace com = varnik::com;

namespace {

// Window id of the directories control that OnStatExport creates, hides and destroys within one
// call.
constexpr UINT kDirectoriesControlId = 1701;
// Upper end of the statistics row bar. It is fixed, unlike the column bar, whose end follows the
// number of document columns.
constexpr int kStatisticsRowBarLimit = 12;
// Column widths of the statistics grid from the table's first column.
constexpr double kLabelColumnFactor = 1.9;
// With a table first column 1000 wide, the label column becomes 1900 and a value column 1400;
// FillStatisticsGrid truncates the product to a whole number.
constexpr double kValueColumnFactor = 1.4;

// The workbook component's members the report uses.
enum : com::DispId {
    // These numbers go straight to invoke, with no lookup by name, so a wrong one would address
    // another member or fail at run time.
    kVisible = 558,
    kDisplayAlerts = 343,
    kWorkbooks = 572,
    kQuit = 302,
    kAdd = 181,
    kWorksheets = 494,
    kItem = 170,
    kRange = 197,
    kCells = 238,
    kColumnWidth = 242,
    kHorizontalAlignment = 136,
    kVerticalAlignment = 137,
    kSaveAs = 284,
};
constexpr int32_t kCentred = -4108;
constexpr int32_t kOpenXmlWorkbook = 51;
constexpr int32_t kWidestColumn = 255;

std::u16string u16(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}

// Lets callers build cells without a null check: no document gives one shared empty structure. The
// result is a reference into the document, so it must not outlive it.
const DocArrayStructure& DataOf(const CLorvaneDocCore* doc) {
    static const DocArrayStructure none;
    return doc ? doc->m_data : none;
}

// A failed call on the workbook objects: the error object's description
// when the component left one, else none (the user sees "unknown error").
struct AutomationFailure {
    // Decides which message ExportWorkbook shows: true takes the description as it is, even an
    // empty one, and false takes the unknown-error text.
    bool withErrorObject = false;
    std::string description;
};

// Asks for the error object only after DISP_E_EXCEPTION, the code that says the component raised
// an error itself. Other codes, such as an unknown member, give a failure without a description.
// It has to run right after the failing call, before another call can replace the error object.
AutomationFailure FailureOf(com::HRESULT h) {
    AutomationFailure f;
    com::ErrorInfo info;
    if (h == com::DISP_E_EXCEPTION && com::getErrorInfo(info) == com::S_OK) {
        f.withErrorObject = true;
        f.description = info.description;
    }
    return f;
}

// An object reference of the component, released at the end of its scope.
class DispRef {
public:
    DispRef() = default;
    // Takes over a reference the caller already holds; no addRef is made, so the caller must not
    // release it as well.
    explicit DispRef(com::IDispatch* d) : d_(d) {}
    DispRef(DispRef&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    // Swapping leaves the old reference in the source object, which releases it when it is
    // destroyed, not at the moment of assignment.
    DispRef& operator=(DispRef&& o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }
    DispRef(const DispRef&) = delete;
    DispRef& operator=(const DispRef&) = delete;
    ~DispRef() { reset(); }
    void reset() {
        // The member is cleared before the release, so a second reset or the destructor after it
        // finds nothing to release.
        if (d_) std::exchange(d_, nullptr)->release();
    }
    com::IDispatch* get() const { return d_; }
    // For calls that write a new reference through a pointer. Use it on an empty DispRef: a
    // pointer already held would be overwritten without a release.
    com::IDispatch** out() { return &d_; }
    explicit operator bool() const { return d_ != nullptr; }

    // One call; a failure is thrown as what the report shows.
    com::Variant call(com::DispId id, uint16_t flags, std::vector<com::Variant> args = {}) const {
        // An empty reference ends as a thrown failure without description, so chained calls need
        // no null checks of their own.
        if (!d_) throw AutomationFailure{};
        com::Variant out;
        const com::HRESULT h = d_->invoke(id, flags, args, &out);
        if (com::failed(h)) throw FailureOf(h);
        return out;
    }
    // The value to store is the last argument and indices come before it, as in the cell write of
    // FillWorkbook, which passes row, column and text.
    void put(com::DispId id, std::vector<com::Variant> args) const {
        call(id, com::DISPATCH_PROPERTYPUT, std::move(args));
    }
    // Fetches a member that is itself an object. A result of another type or a null object counts
    // as a failure, so a returned DispRef is not empty.
    DispRef object(com::DispId id, uint16_t flags, std::vector<com::Variant> args = {}) const {
        com::Variant v = call(id, flags, std::move(args));
        if (v.type() != com::VarType::Object || !v.asObject()) throw AutomationFailure{};
        com::IDispatch* d = nullptr;
        const com::HRESULT h = v.asObject()->queryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&d));
        // The query above gave a second reference, which the returned DispRef will own. The one
        // that came with the result is dropped here, before the check, so that a failed query does
        // not leak it.
        v.asObject()->release();
        if (com::failed(h) || !d) throw AutomationFailure{};
        return DispRef(d);
    }

private:
    com::IDispatch* d_ = nullptr;
};

// The name of a cell of the sheet: column letters (A..Z, AA, AB, ...) and
// the 1-based row.
std::string CellName(int column, int row) {
    std::string letters;
    // Letters are digits of a base-26 number without a zero, hence the c - 1. Column 25 starts
    // with c = 26 and gives Z, then c = 0 ends the loop. Column 27 starts with c = 28, gives B,
    // then c = 1 gives A in front; with row 0 the name is AB1.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Ends the use of the component: its alerts off again, then Quit, each
// failure ignored; the reference goes in every case. The component lives in
// this process, so no process is ended.
void CloseExcel(DispRef& app) {
    // Empty when the component could not be created; then there is nothing to quit.
    if (app) {
        try {
            // Quitting with an unsaved workbook, as after a failure halfway through the cells,
            // would otherwise ask the user about saving. The two calls have separate try blocks so
            // that Quit is attempted even if this one fails.
            app.put(kDisplayAlerts, {com::Variant::fromBool(false)});
        } catch (const AutomationFailure&) {
        }
        try {
            app.call(kQuit, com::DISPATCH_METHOD);
        } catch (const AutomationFailure&) {
        }
    }
    app.reset();
}

// The report's cells into a new workbook's first sheet, saved as `path`:
// each cell as wide as its text plus ten, centred both ways.
void FillWorkbook(const DispRef& app, const StatisticsCells& cells, const std::u16string& path) {
    // Any failing call below throws and leaves the function; the local references are then
    // released in reverse order of creation, and ExportWorkbook shows the failure and closes the
    // component.
    app.put(kVisible, {com::Variant::fromBool(false)});
    DispRef books = app.object(kWorkbooks, com::DISPATCH_PROPERTYGET);
    DispRef book = books.object(kAdd, com::DISPATCH_METHOD);
    DispRef sheets = book.object(kWorksheets, com::DISPATCH_PROPERTYGET);
    // Sheets are counted from 1, so this is the first one.
    DispRef sheet = sheets.object(kItem, com::DISPATCH_PROPERTYGET, {com::Variant(int32_t(1))});
    // Keeps the component from asking about an existing file at SaveAs; the file dialog has
    // already asked with its overwrite prompt.
    app.put(kDisplayAlerts, {com::Variant::fromBool(false)});
    for (int r = 0; r < cells.rows; ++r)
        for (int c = 0; c < cells.columns; ++c) {
            const std::u16string text = u16(cells.at(r, c));
            DispRef range =
                sheet.object(kRange, com::DISPATCH_PROPERTYGET, {com::Variant::text(CellName(c, r))});
            // A name longer than a column can be wide gets the widest column.
            const int32_t width =
                static_cast<int32_t>(std::min<std::size_t>(text.size() + 10, kWidestColumn));
            // A text of 12 UTF-16 units gives a width of 22; from 245 units on the width stays at
            // 255.
            range.put(kColumnWidth, {com::Variant(width)});
            DispRef cell = range.object(kCells, com::DISPATCH_PROPERTYGET);
            // Row 1, column 1 count from the range's own corner, and the range is a single cell,
            // so this addresses the cell named above whatever its place on the sheet.
            cell.put(kItem, {com::Variant(int32_t(1)), com::Variant(int32_t(1)), com::Variant(text)});
            range.put(kHorizontalAlignment, {com::Variant(kCentred)});
            range.put(kVerticalAlignment, {com::Variant(kCentred)});
        }
    // Reached after all cells are written, so a failure among them means that nothing is saved.
    // The arguments go by position: the path first, the file format second.
    book.call(kSaveAs, com::DISPATCH_METHOD,
              {com::Variant(path), com::Variant(kOpenXmlWorkbook), com::Variant(std::u16string()),
               com::Variant(std::u16string()), com::Variant::fromBool(false), com::Variant::fromBool(false)});
}

// The workbook report; a failure is shown to the user.
void ExportWorkbook(const StatisticsCells& cells, const std::u16string& path) {
    // Declared outside the try block so that CloseExcel below can still reach the component after
    // a failure.
    DispRef app;
    try {
        const com::HRESULT h = com::createInstance("Excel.Application", app.out());
        if (com::failed(h)) throw AutomationFailure{};
        FillWorkbook(app, cells, path);
    } catch (const AutomationFailure& f) {
        AfxMessageBox(f.withErrorObject ? u16(f.description) : GetUiTexts()[UiText::kUnknownError],
                      MB_OK | MB_ICONERROR);
    } catch (const std::exception&) {
        // Covers failures such as running out of memory while texts are built; letting them pass
        // would skip CloseExcel and leave the component running.
        AfxMessageBox(GetUiTexts()[UiText::kUnknownError], MB_OK | MB_ICONERROR);
    }
    CloseExcel(app);
}

// Writes the cells as text, with the local time handed to the report builder. A nonzero result of
// the write is an error number that goes to the debug log; no message is shown for it.
void ExportText(const StatisticsCells& cells, const std::u16string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (const int err = WriteTextReport(varnik::os::utf16ToUtf8(path), BuildTextReport(cells, local)))
        varnik::os::debugOut("Lorvane: the statistics report " + varnik::os::utf16ToUtf8(path) +
                             " was not written: " + std::to_string(err));
}

std::u16string Translated(const char16_t* text) {
    return TranslateText(std::u16string(text));
}

// Puts the text, and the table's first column with its record when given,
// on the clipboard as one offer: 0, or -1 with the reason shown.
LRESULT PutOnClipboard(const std::string& text, const TableCopy* table) {
    wxClipboard* clipboard = wxTheClipboard;
    // On X11 wxWidgets can also work with the primary selection, the text last marked with the
    // mouse. This picks the ordinary clipboard, the same one that OnTablePasteInterpolated reads.
    clipboard->UsePrimarySelection(false);
    if (!clipboard->Open()) {
        AfxMessageBox(Translated(u"Не удаётся открыть буфер обмена"), MB_OK | MB_ICONERROR);
        return -1;
    }
    clipboard->Clear();
    // The composite owns the objects added to it, and the clipboard takes over the composite in
    // SetData, even when that fails. That is why no path here deletes anything.
    auto* offer = new wxDataObjectComposite;
    // The flag makes plain text the preferred format; other programs can use it, while the named
    // formats below serve a paste back into the table.
    offer->Add(new wxTextDataObject(wxString::FromUTF8(text)), true);
    if (table) {
        auto* first = new wxCustomDataObject(wxDataFormat(table->firstColumnFormat));
        first->SetData(table->firstColumnBytes.size(), table->firstColumnBytes.data());
        offer->Add(first);
        // The encoded record travels under the name that the paste handler reads with ReadFormat,
        // so both sides must keep the same format name and encoding.
        const std::string info = EncodeInfo(table->info);
        auto* record = new wxCustomDataObject(wxDataFormat(kInfoFormatName));
        record->SetData(info.size(), info.data());
        offer->Add(record);
    }
    if (!clipboard->SetData(offer)) {
        AfxMessageBox(Translated(u"Не удаётся передать данные в буфер обмена"), MB_OK | MB_ICONERROR);
        // The clipboard was opened above, and leaving it open would block later use, so the
        // failure path closes it too.
        clipboard->Close();
        return -1;
    }
    clipboard->Close();
    return 0;
}

// A named format's bytes on the open clipboard, or none.
std::optional<std::string> ReadFormat(wxClipboard& clipboard, const char* name) {
    const wxDataFormat format(name);
    if (!clipboard.IsSupported(format)) return std::nullopt;
    wxCustomDataObject data(format);
    if (!clipboard.GetData(data)) return std::nullopt;
    return std::string(static_cast<const char*>(data.GetData()), data.GetSize());
}

} // namespace

// Without a created graph the range keeps its default values. With m_graphStartRow 1000, start
// point 20 and end point 80, the result is document rows 1020 to 1080.
VisibleRange CLorvaneView::StatisticsVisibleRange() {
    VisibleRange range;
    if (m_pPage1 && m_pPage1->m_graph.IsCreated()) {
        // The graph holds the document from m_graphStartRow on.
        range.start = static_cast<long long>(m_pPage1->m_graph.getStartPoint()) + m_graphStartRow;
        range.end = static_cast<long long>(m_pPage1->m_graph.getEndPoint()) + m_graphStartRow;
    }
    return range;
}

// Shows the window of the figures that starts at the given row and column. It only formats what
// m_statistics already holds; nothing is computed again here.
int CLorvaneView::FillStatisticsGrid(int firstRow, int firstColumn) {
    if (!m_pPage4) return 0;
    CMshflexgrid1& grid = m_pPage4->m_statGrid;
    if (!grid.IsCreated() || !grid.GetSafeHwnd()) return 0;
    grid.SetCols(kStatisticsGridColumns);
    grid.SetRows(kStatisticsGridRows);
    // The widths are set once, with m_statGridColumns as the mark that it was done. As they derive
    // from the data grid's first column, the step waits for a later refill while that grid does
    // not exist.
    if (m_statGridColumns != kStatisticsGridColumns && m_pPage2 && m_pPage2->m_dataGrid.IsCreated()) {
        m_statGridColumns = kStatisticsGridColumns;
        const int32_t w = m_pPage2->m_dataGrid.GetColWidth(0);
        for (int i = 0; i < kStatisticsGridColumns; ++i)
            grid.SetColWidth(i, static_cast<int32_t>(w * (i == 0 ? kLabelColumnFactor : kValueColumnFactor)));
    }
    const StatisticsCells cells =
        BuildStatisticsCells(DataOf(GetCoreDocument()), m_statistics, firstRow, firstColumn,
                             kStatisticsGridRows, kStatisticsGridColumns);
    // The corner cell (0, 0) is skipped and keeps what the grid shows there.
    for (int r = 0; r < cells.rows; ++r)
        for (int c = 0; c < cells.columns; ++c)
            if (r > 0 || c > 0) grid.SetTextMatrix(r, c, u16(cells.at(r, c)));
    return 0;
}

// A negative column is dropped before the cast, which would turn -1 into a huge index. The leading
// :: calls the free function; without it the name would find this method. The result lands in
// m_statistics and the grid is not redrawn.
int CLorvaneView::ComputeColumnStatistics(int column) {
    if (const CLorvaneDocCore* doc = GetCoreDocument(); doc && column >= 0)
        ::ComputeColumnStatistics(doc->m_data, static_cast<std::size_t>(column), StatisticsVisibleRange(),
                                  m_statistics);
    return 0;
}

// Recomputes the figures for the visible range before the grid is filled, since the fill reads
// them from m_statistics. Without a document nothing changes.
LRESULT CLorvaneView::OnStatRefresh(WPARAM, LPARAM) {
    const CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return 0;
    RefreshStatistics(doc->m_data, StatisticsVisibleRange(), m_statistics);
    if (m_pPage4) {
        m_pPage4->m_rowScroll.SetScrollRange(0, kStatisticsRowBarLimit);
        m_pPage4->m_rowScroll.SetPage(1);
        m_pPage4->m_columnScroll.SetScrollRange(0, static_cast<int>(doc->m_data.columns.size()));
        m_pPage4->m_columnScroll.SetPage(1);
    }
    FillStatisticsGrid(0, 0);
    return 0;
}

// Keeps the position in a member so that a later row scroll redraws with the same first column.
// The figures are not recomputed.
LRESULT CLorvaneView::OnStatColumnScroll(WPARAM, LPARAM) {
    if (m_pPage4) m_statFirstColumn = m_pPage4->m_columnScroll.GetScrollPos();
    FillStatisticsGrid(m_statFirstRow, m_statFirstColumn);
    return 0;
}

LRESULT CLorvaneView::OnStatRowScroll(WPARAM, LPARAM) {
    if (m_pPage4) m_statFirstRow = m_pPage4->m_rowScroll.GetScrollPos();
    FillStatisticsGrid(m_statFirstRow, m_statFirstColumn);
    return 0;
}

LRESULT CLorvaneView::OnStatExport(WPARAM, LPARAM) {
    const UiTexts& texts = GetUiTexts();
    // The standard-directories control proposes the folder and the name;
    // without it the dialog opens with neither.
    CDDurnel directories;
    std::u16string folder;
    // The control needs a parent window, so the view's own is checked first. It is created one
    // pixel in size and hidden, because only its folder and file name answers are used.
    const bool haveDirectories = GetSafeHwnd() && directories.Create(GetSafeHwnd(), CRect(0, 0, 1, 1),
                                                                     kDirectoriesControlId) == com::S_OK;
    if (haveDirectories) {
        directories.ShowWindow(false);
        folder = directories.DurnelW(u"DirResult");
    }
    com::Guid clsid;
    // Looks up whether the component is registered, without starting it. The answer fixes the
    // extension, the filter and the writer chosen after the dialog.
    const bool workbook = com::classIdFromProgId("Excel.Application", &clsid) == com::S_OK;
    const std::u16string ext = workbook ? u".xlsx" : u".txt";
    const std::u16string defExt = workbook ? u"xlsx" : u"txt";
    // The filter is a list of label and pattern pairs separated by bars and closed by two bars;
    // the first pair is the format that will be written.
    const std::u16string filter = texts[UiText::kReportFile] +
                                  (workbook ? u" (*.xlsx)|*.xlsx|" : u" (*.txt)|*.txt|") +
                                  texts[UiText::kAllFiles] + u" (*.*)|*.*||";
    std::u16string proposed;
    if (haveDirectories) {
        proposed = directories.GetNextFileInDir(folder, u"Report", ext);
        // Adds a separator unless the folder already ends with one: /data and /data/ both give
        // /data/ and the name. An empty folder leaves the bare name.
        if (!folder.empty()) proposed = folder + (folder.back() == u'/' ? u"" : u"/") + proposed;
    }
    CFileDialog dialog(false, defExt, proposed, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                       GetSafeHwnd());
    dialog.m_ofn.lpstrTitle = u"Report";
    if (dialog.DoModal() == IDOK) {
        // Built after the user confirms, so a cancelled dialog costs nothing.
        const StatisticsCells cells = BuildReportCells(DataOf(GetCoreDocument()), m_statistics);
        if (workbook)
            ExportWorkbook(cells, dialog.GetPathName());
        else
            ExportText(cells, dialog.GetPathName());
    }
    // Runs after a cancelled dialog as well, but not when the creation failed.
    if (haveDirectories) directories.DestroyWindow();
    return 0;
}

// An l of 1 copies from the statistics grid as text alone; other values copy the data table, with
// its first column and record added. Returns -1 when the copy fails.
LRESULT CLorvaneView::OnTableCopy(WPARAM, LPARAM l) {
    if (l == 1) {
        if (!m_pPage4 || !m_pPage4->m_statGrid.IsCreated()) return 0;
        CMshflexgrid1& grid = m_pPage4->m_statGrid;
        const int rows = grid.GetRows(), columns = grid.GetCols();
        // A selection may be drawn upwards or to the left, so the ends are ordered first and then
        // kept inside the grid. Row 5 with selection end 2 gives r1 = 2 and r2 = 5. An empty grid
        // gives 0 for both.
        const int r1 = std::clamp<int>(std::min(grid.GetRow(), grid.GetRowSel()), 0, std::max(rows - 1, 0));
        const int r2 = std::clamp<int>(std::max(grid.GetRow(), grid.GetRowSel()), 0, std::max(rows - 1, 0));
        const int c1 =
            std::clamp<int>(std::min(grid.GetCol(), grid.GetColSel()), 0, std::max(columns - 1, 0));
        const int c2 =
            std::clamp<int>(std::max(grid.GetCol(), grid.GetColSel()), 0, std::max(columns - 1, 0));
        // The array starts at cell (0, 0) so that grid indices stay valid in it, and cells outside
        // the selection remain empty. With r2 = 5 and c2 = 3 it holds 24 texts, and cell (2, 1)
        // lies at 2 * 4 + 1 = 9.
        StatisticsCells cells;
        cells.rows = r2 + 1;
        cells.columns = c2 + 1;
        cells.texts.assign(static_cast<std::size_t>(cells.rows) * cells.columns, std::string());
        for (int r = r1; r <= r2 && r < rows; ++r)
            for (int c = c1; c <= c2 && c < columns; ++c)
                cells.texts[static_cast<std::size_t>(r) * cells.columns + c] =
                    varnik::os::utf16ToUtf8(grid.GetTextMatrix(r, c));
        return PutOnClipboard(CopyStatisticsSelection(cells, r1, c1, r2, c2), nullptr);
    }
    TableSelection selection;
    // Without the table page the selection keeps its default values.
    if (m_pPage2) {
        selection.column1 = m_pPage2->m_anchorColumn;
        selection.row1 = m_pPage2->m_anchorRow;
        selection.column2 = m_pPage2->m_selEndColumn;
        selection.row2 = m_pPage2->m_selEndRow;
    }
    try {
        const TableCopy copy = CopyTableSelection(DataOf(GetCoreDocument()), selection, m_visibleRowCount);
        return PutOnClipboard(copy.text, &copy);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(GetUiTexts()[UiText::kUnknownError], MB_OK | MB_ICONERROR);
        return -1;
    }
}

LRESULT CLorvaneView::OnTablePasteInterpolated(WPARAM, LPARAM) {
    CLorvaneDocCore* doc = GetCoreDocument();
    if (!doc) return 0;
    ClipboardContents contents;
    {
        // The contents are copied out and the clipboard closed before the document is touched, so
        // it is not held during the paste. If it cannot be opened, the command ends without a
        // message.
        wxClipboard* clipboard = wxTheClipboard;
        clipboard->UsePrimarySelection(false);
        if (!clipboard->Open()) return 0;
        if (clipboard->IsSupported(wxDataFormat(wxDF_UNICODETEXT))) {
            wxTextDataObject text;
            if (clipboard->GetData(text)) contents.text = text.GetText().utf8_string();
        }
        contents.info = ReadFormat(*clipboard, kInfoFormatName);
        contents.floats = ReadFormat(*clipboard, kFloatFormatName);
        contents.dates = ReadFormat(*clipboard, kDateFormatName);
        clipboard->Close();
    }
    // The target is given as the scroll offset plus the grid's current cell; PasteInterpolated
    // receives both parts.
    PastePosition at;
    at.firstRow = m_firstRow;
    at.firstColumn = m_firstColumn;
    if (m_pPage2 && m_pPage2->m_dataGrid.IsCreated()) {
        at.gridRow = m_pPage2->m_dataGrid.GetRow();
        at.gridColumn = m_pPage2->m_dataGrid.GetCol();
    }
    try {
        // A failure here does not end the handler: the refills below still run, so the view shows
        // the document as the paste left it.
        PasteInterpolated(doc->m_data, contents, at);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(GetUiTexts()[UiText::kUnknownError], MB_OK | MB_ICONERROR);
    }
    // Columns the paste made get their statistics records.
    growStatisticsToColumns();
    FillTableGrid(m_firstRow, m_firstColumn);
    UpdateTableScrollRanges();
    ShowDocumentInGraph();
    RebuildColumnMenu();
    return 0;
}
