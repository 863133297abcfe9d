// The table tab as a user works it, under X with the real controls: a
// written .dtu opened in a result view, one cell changed by a double click
// and typing, two rows selected and deleted by the grid menu's command, the
// document saved as .dtu through its own save; then an outside script reads
// both files and must find nothing else changed. A picture of the table page
// is kept under the build tree (TABLE_E2E_SCREENS) and must not be blank.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ChildFrame.h"
#include "GridPointer.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "TablePageMenus.h"
#include "TabPage2.h"
#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;
using varnik::os::utf16ToUtf8;
using varnik::os::utf8ToUtf16;

namespace {

using lorvane::testing::cellPoint;
using lorvane::testing::findGrid;
using varnik::ui::waitFor;

// Three columns of twenty samples, with the comment, names and units a
// recorder writes; values given to the six digits a saved .dtu keeps, so
// that a sound save writes each kept sample back as it was.
void writeTable(const fs::path& to) {
    std::ofstream f(to, std::ios::binary);
    f << "Проверка таблицы\r\nВремя\tКанал 1\tКанал 2\r\nс\tВ\tмА\r\n";
    for (int i = 0; i < 20; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%.2f\t%.6g\t%.6g\r\n", i * 0.01, std::sin(i / 3.0),
                      10 + 0.5 * std::cos(i / 4.0));
        f << line;
    }
}

// The screen's picture of a window, as the user sees it.
wxImage picture(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    wxBitmap bmp(r.width, r.height, 24);
    {
        wxMemoryDC mdc(bmp);
        wxScreenDC screen;
        mdc.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    return bmp.ConvertToImage();
}

std::size_t colours(const wxImage& img) {
    std::set<unsigned long> seen;
    const unsigned char* p = img.GetData();
    for (long i = 0, n = static_cast<long>(img.GetWidth()) * img.GetHeight(); i < n; ++i, p += 3)
        seen.insert((static_cast<unsigned long>(p[0]) << 16) | (p[1] << 8) | p[2]);
    return seen.size();
}

class TableEdit : public lorvane::testing::MainFrameTest {
protected:
    TableEdit()
        : MainFrameTest({.name = "lorvane-table-edit-e2e",
                         .beforeTemplates = [] { wxImage::AddHandler(new wxPNGHandler); }},
                        CSize(1100, 800)) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = fs::path(testing::TempDir()) / ("table-edit-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        fs::remove_all(dir);
    }
    void moveTo(wxPoint screen, wxWindow* target) { lorvane::testing::moveTo(sim, screen, target); }

    fs::path dir;
    wxUIActionSimulator sim;
};

TEST_F(TableEdit, AnEditedCellAndDeletedRowsAreAllThatTheSavedFileChanges) {
    const fs::path original = dir / "table.dtu";
    const fs::path saved = dir / "edited.dtu";
    writeTable(original);

    CDocTemplate& program = *app->GetDocManager()->Templates().front();
    CDocument* d = program.OpenDocumentFile(utf8ToUtf16(original.string()));
    ASSERT_TRUE(d && !d->Views().empty());
    auto* v = dynamic_cast<CLorvaneView*>(d->Views().front());
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(waitFor([&] { return v->m_bDocumentShown == 1; }));
    v->m_tab.ClickTab(1);
    CTabPage2& page = *v->m_pPage2;
    CMshflexgrid1& grid = page.m_dataGrid;
    ASSERT_TRUE(grid.IsCreated());
    // The view lays the page out over its area once the tab strip has its
    // size; until then the page is a strip and its cells are out of reach.
    ASSERT_TRUE(waitFor([&] {
        return grid.GetSafeHwnd()->IsShownOnScreen() && page.window()->GetSize().y > 400 &&
               v->m_visibleRowCount > 12;
    })) << "page height "
        << page.window()->GetSize().y;
    varnik::ui::pumpWx();
    ASSERT_EQ(utf16ToUtf8(grid.GetTextMatrix(1, 2)), "Канал 1");

    // Grid row 5 is the third sample (rows 0 to 2 hold the labels, names and
    // units); grid column 2 the first curve.
    const int editRow = 5, editColumn = 2;
    wxWindow* cells = findGrid(grid.GetSafeHwnd())->GetGridWindow();
    moveTo(cellPoint(grid, editRow, editColumn), cells);
    sim.MouseDblClick();
    wxTextCtrl* editor = page.m_cellEditor.wxtext();
    ASSERT_TRUE(waitFor([&] { return editor->IsShown() && wxWindow::FindFocus() == editor; }));
    sim.Text("7.25");
    ASSERT_TRUE(waitFor([&] { return page.m_cellEditor.GetWindowText() == u"7.25"; }));
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(waitFor([&] { return !editor->IsShown(); }));
    const DocArrayStructure& data = v->GetCoreDocument()->m_data;
    ASSERT_TRUE(waitFor([&] { return data.columns.size() > 1 && data.columns[1][2] == 7.25; }));
    EXPECT_EQ(utf16ToUtf8(grid.GetTextMatrix(editRow, editColumn)), "7.25");

    // Grid rows 9 and 10 (samples 6 and 7), selected from the lower one up,
    // go by the grid menu's row delete.
    grid.SetRow(10);
    grid.SetCol(1);
    grid.SetRowSel(9);
    grid.SetColSel(3);
    page.OnCommand(tablepage::kDeleteRowCommand);
    ASSERT_TRUE(waitFor([&] { return data.columns[0].size() == 18; }));
    varnik::ui::pumpWx();

    // The picture of the page (and below, the saved file) kept in the build tree.
    const char* screens = std::getenv("TABLE_E2E_SCREENS");
    const fs::path shots = screens ? fs::path(screens) : dir;
    fs::create_directories(shots);
    const fs::path shot = shots / "table-page.png";
    wxImage img;
    ASSERT_TRUE(waitFor([&] {
        img = picture(page.window());
        return img.IsOk() && colours(img) > 8;
    })) << "the table page stays blank";
    ASSERT_TRUE(img.SaveFile(shot.string(), wxBITMAP_TYPE_PNG));

    auto* doc = dynamic_cast<CLorvaneDoc*>(d);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->DoSave(utf8ToUtf16(saved.string()))) << utf16ToUtf8(doc->LastSave().message);
    EXPECT_FALSE(doc->IsModified());
    fs::copy_file(saved, shots / "table-edited.dtu", fs::copy_options::overwrite_existing);

    // In file terms: sample 2 of data column 1 became 7.25; samples 6 and 7 left.
    const std::string script =
        std::string(std::getenv("VARNIK_SOURCE")) + "/viewer/view/tests/table_edit_compare.py";
    const std::string command = "python3 '" + script + "' '" + original.string() + "' '" + saved.string() +
                                "' --cell 2 1 7.25 --deleted 6 7";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace
