// The result view's linked X axes and its report page under Xvfb with the
// real controls: graph windows of one X extent follow each other through
// the graph page's events, windows of another extent or closed ones do not
// take part, and the report printed into an SVG file holds its headings,
// text lines and date line where the page puts them (read back by
// print_check.py).
#include <gtest/gtest.h>

#include <wx/defs.h> // before the SVG context, which needs the build settings

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcsvg.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/prntbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DocTemplates.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "slices/LinkedAxes.h"
#include "TabPage1.h"
#include "TabPage3.h"
#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;

namespace {

using varnik::ui::waitFor;

// A ".dtu" table: the text lines, then names, units and `rows` rows of x, y.
void writeTable(const fs::path& p, const std::vector<std::string>& lines, int rows, double step) {
    std::ofstream f(p, std::ios::binary);
    f << "\xEF\xBB\xBF";
    for (const std::string& l : lines)
        f << l << "\r\n";
    f << "Время\tСигнал\r\nс\tВ\r\n";
    for (int i = 0; i < rows; ++i)
        f << i * step << "\t" << (i % 7) * 0.5 << "\r\n";
}

class ViewPrint : public lorvane::testing::MainFrameTest {
protected:
    ViewPrint() : MainFrameTest({"lorvane-view-print-test"}, CSize(1100, 800)) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = freshFolder("view-print");
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        fs::remove_all(dir);
    }
    // Opens a table through the program's template; its view with the graph
    // shown and the graph page's sink connected, or null.
    CLorvaneView* open(const std::string& name, const std::vector<std::string>& lines, int rows,
                       double step = 0.01) {
        const fs::path p = dir / name;
        writeTable(p, lines, rows, step);
        CDocTemplate& program = *app->GetDocManager()->Templates().front();
        CDocument* d = program.OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
        if (!d || d->Views().empty()) return nullptr;
        auto* v = dynamic_cast<CLorvaneView*>(d->Views().front());
        if (!v || !waitFor([v] { return v->m_bDocumentShown == 1 && bool(v->m_pPage1->onGraphEvent); }))
            return nullptr;
        return v;
    }

    fs::path dir;
};

// The graph's X window as the registry hands it on.
struct XWindow {
    double left, width;
    friend bool operator==(const XWindow&, const XWindow&) = default;
};
XWindow xWindowOf(CLorvaneView* v) {
    return {v->m_pPage1->m_graph.GetMathlx(), v->m_pPage1->m_graph.GetMathdx()};
}

// Zooms the source's graph as the control's own navigation would and
// raises the event the control sends after it; the X window the source
// shows then (the control keeps its members at its own precision).
XWindow zoomAndRaise(CLorvaneView* source, const XWindow& to, varnik::com::DispId event) {
    CBelvarctrl1& g = source->m_pPage1->m_graph;
    g.SetMathlx(to.left);
    g.SetMathdx(to.width);
    source->m_pPage1->onGraphEvent(event, {});
    return xWindowOf(source);
}

TEST_F(ViewPrint, GraphsOfOneExtentFollowTheMouseKeysAndWheelButNotModifyOrDoubleClick) {
    CLorvaneView* a = open("a.dtu", {"a"}, 200);
    CLorvaneView* b = open("b.dtu", {"b"}, 200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(a->m_pPage1->m_graph.IsCreated());
    ASSERT_EQ(GetLinkedAxesRegistry().groups().size(), 1u);

    struct Case {
        const char* what;
        varnik::com::DispId event;
        bool follows;
    };
    const Case cases[] = {
        {"MouseWheel", 1, true}, {"MouseDown", -605, true}, {"MouseUp", -607, true},
        {"KeyDown", -602, true}, {"Modify", 2, false},      {"DblClick", -601, false},
    };
    double left = 0.1;
    for (const Case& c : cases) {
        const XWindow before = xWindowOf(b);
        const XWindow shown = zoomAndRaise(a, {left, 0.5}, c.event);
        left += 0.1;
        ASSERT_NE(shown, before) << c.what;
        EXPECT_EQ(xWindowOf(b), c.follows ? shown : before) << c.what;
    }

    // The cursor follows along with the X window, and back from the other side.
    a->m_pPage1->m_graph.SetPx(17);
    zoomAndRaise(a, {0.3, 0.7}, 1);
    EXPECT_EQ(b->m_pPage1->m_graph.GetPx(), 17);
    const XWindow fromB = zoomAndRaise(b, {0.2, 0.4}, -605);
    EXPECT_EQ(xWindowOf(a), fromB);
}

TEST_F(ViewPrint, AnotherExtentStopsTheLinkUntilItsWindowCloses) {
    CLorvaneView* a = open("a.dtu", {"a"}, 200);
    CLorvaneView* b = open("b.dtu", {"b"}, 200);
    CLorvaneView* other = open("other.dtu", {"other"}, 300, 0.02);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(GetLinkedAxesRegistry().groups().size(), 2u);

    const XWindow before = xWindowOf(b);
    const XWindow otherBefore = xWindowOf(other);
    zoomAndRaise(a, {0.5, 0.25}, 1);
    EXPECT_EQ(xWindowOf(b), before) << "two extents: nothing is linked";
    EXPECT_EQ(xWindowOf(other), otherBefore);

    other->GetDocument()->OnCloseDocument();
    varnik::ui::pumpWx();
    ASSERT_EQ(GetLinkedAxesRegistry().groups().size(), 1u);
    const XWindow shown = zoomAndRaise(a, {0.6, 0.3}, 1);
    EXPECT_EQ(xWindowOf(b), shown) << "one extent left: linked again";
}

TEST_F(ViewPrint, AGraphWindowClosedWithoutLeavingTheRegistryIsSkippedAndDropped) {
    CLorvaneView* a = open("a.dtu", {"a"}, 200);
    CLorvaneView* b = open("b.dtu", {"b"}, 200);
    CLorvaneView* c = open("c.dtu", {"c"}, 200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // B's graph goes while its page stays: its window is still listed.
    const void* closed = b->m_pPage1->m_graph.GetSafeHwnd();
    b->m_pPage1->m_graph.DestroyWindow();
    const auto& listed = GetLinkedAxesRegistry().windows();
    ASSERT_NE(std::find(listed.begin(), listed.end(), closed), listed.end());

    const XWindow shown = zoomAndRaise(a, {0.4, 0.2}, 1);
    EXPECT_EQ(xWindowOf(c), shown) << "the live window still follows";
    EXPECT_EQ(std::find(listed.begin(), listed.end(), closed), listed.end())
        << "the closed window is dropped";
}

// The report of a document with nine text lines (one empty) printed into
// an SVG page of landscape letter at 96 dots an inch, the resolution at
// which the SVG context measures its text.
TEST_F(ViewPrint, TheReportPageHoldsItsHeadingsLinesAndDateWhereThePagePutsThem) {
    const std::vector<std::string> lines = {
        "Протокол испытаний", "Стенд 4", "",          "Датчик давления", "Канал 2",
        "Оператор Петров",    "Смена 1", "Партия 17", "Не печатается"};
    CLorvaneView* v = open("report.dtu", lines, 200);
    ASSERT_NE(v, nullptr);
    auto* doc = dynamic_cast<CLorvaneDoc*>(v->GetDocument());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->m_textLines.size(), lines.size()) << "the table's text lines as the document reads them";

    const fs::path svg = dir / "report.svg";
    {
        wxSVGFileDC dc(wxString::FromUTF8(svg.string()), 1056, 816, 96);
        ASSERT_TRUE(dc.IsOk());
        CPrintInfo info;
        EXPECT_EQ(v->PrintTo(dc, info), 1);
    }
    ASSERT_TRUE(fs::exists(svg));
    EXPECT_NE(v->m_printGraphRect.Width(), 0);

    const fs::path script = fs::path(std::getenv("VARNIK_SOURCE")) / "viewer/view/tests/print_check.py";
    std::string command = "python3 '" + script.string() + "' '" + svg.string() + "' 279.4 215.9 '" +
                          varnik::os::utf16ToUtf8(v->m_printDateText) + "'";
    for (const std::string& l : lines)
        command += " '" + l + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A page drawn into a bitmap is kept where the build asks (a CI artefact).
void keepPage(const wxImage& image, const std::string& name) {
    const char* where = std::getenv("LORVANE_PRINT_PAGES");
    if (!where) return;
    fs::create_directories(where);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile(wxString::FromUTF8((fs::path(where) / name).string()), wxBITMAP_TYPE_PNG);
}

// Dark pixels of a page drawn into a bitmap over a rectangle given in twips.
int inkedTwips(wxDC& dc, const wxImage& image, int x0, int y0, int x1, int y1) {
    dc.SetMapMode(wxMM_TWIPS);
    int dark = 0;
    for (int y = std::max(0, dc.LogicalToDeviceY(y0));
         y < std::min(image.GetHeight(), dc.LogicalToDeviceY(y1)); ++y)
        for (int x = std::max(0, dc.LogicalToDeviceX(x0));
             x < std::min(image.GetWidth(), dc.LogicalToDeviceX(x1)); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 600) ++dark;
    return dark;
}

// A view that notes the size of the contexts it prints onto.
class SizeProbeView : public CLorvaneView {
public:
    std::vector<wxSize> pages;
    void OnPrint(wxDC& dc, CPrintInfo* info) override {
        pages.push_back(dc.GetSize());
        CLorvaneView::OnPrint(dc, info);
    }
};

// The preview lays the report out on a landscape letter page (11 × 8.5
// inches) and shows it. The plain command stays off unattended (its frame
// would stay open with nobody to close it); the test lifts that for the
// call.
TEST_F(ViewPrint, ThePreviewShowsALandscapePage) {
    const fs::path p = dir / "preview.dtu";
    writeTable(p, {"Протокол"}, 50, 0.01);
    const LorvaneClassTable& classes = LorvaneClasses();
    SizeProbeView* v = nullptr;
    CMultiDocTemplate probe(1, u"\nProbe\nProbe\n\n\n\n", classes.document, classes.frame,
                            [&v]() -> CView* { return v = new SizeProbeView; });
    CDocument* d = probe.OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(waitFor([v] { return v->m_bDocumentShown == 1; }));
    const std::string was = std::getenv("VARNIK_NONINTERACTIVE") ? std::getenv("VARNIK_NONINTERACTIVE") : "";
    ::unsetenv("VARNIK_NONINTERACTIVE");
    const bool shown = v->OnFilePrintPreview();
    ::setenv("VARNIK_NONINTERACTIVE", was.c_str(), 1);
    ASSERT_TRUE(shown) << "the preview frame opens";
    EXPECT_TRUE(waitFor([v] { return !v->pages.empty(); }));
    for (const wxSize& s : v->pages)
        EXPECT_NEAR(double(s.x) / s.y, 11 / 8.5, 0.01) << s.x << "×" << s.y;

    // The page as the preview paints it from its own rendering, kept with
    // the pages: a white landscape sheet on the canvas with the heading
    // and the graph on it.
    wxPreviewFrame* previewFrame = nullptr;
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* f = dynamic_cast<wxPreviewFrame*>(top)) previewFrame = f;
    ASSERT_NE(previewFrame, nullptr);
    ASSERT_NE(previewFrame->GetControlBar(), nullptr);
    wxPrintPreviewBase* preview = previewFrame->GetControlBar()->GetPrintPreview();
    ASSERT_NE(preview, nullptr);
    previewFrame->SetSize(1200, 950);
    preview->SetZoom(60); // the whole sheet inside the canvas
    wxPreviewCanvas* canvas = preview->GetCanvas();
    ASSERT_TRUE(waitFor([canvas] { return canvas->IsShownOnScreen() && canvas->GetClientSize().y > 600; }));
    varnik::ui::pumpWx();
    const wxSize size = canvas->GetClientSize();
    wxBitmap shot(size.x, size.y, 24);
    {
        wxMemoryDC dc(shot);
        dc.SetBackground(wxBrush(wxColour(128, 128, 128)));
        dc.Clear();
        ASSERT_TRUE(preview->PaintPage(canvas, dc));
    }
    const wxImage image = shot.ConvertToImage();
    keepPage(image, "preview-page.png");
    const auto white = [&image](int x, int y) {
        return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
    };
    int left = image.GetWidth(), right = -1, top = image.GetHeight(), bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (white(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(right - left, 200) << "a sheet on the canvas";
    ASSERT_GT(bottom - top, 100);
    EXPECT_NEAR(double(right - left + 1) / (bottom - top + 1), 11 / 8.5, 0.03) << "landscape letter";
    // Dark pixels over a part of the sheet given in twips of the page.
    const auto inked = [&](int x0, int y0, int x1, int y1) {
        const auto at = [](int twips, int from, int to, int pageTwips) {
            return from + static_cast<int>(double(twips) * (to - from + 1) / pageTwips);
        };
        int dark = 0;
        for (int y = at(y0, top, bottom, 12240); y < at(y1, top, bottom, 12240); ++y)
            for (int x = at(x0, left, right, 15840); x < at(x1, left, right, 15840); ++x)
                if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 600) ++dark;
        return dark;
    };
    EXPECT_GT(inked(766, 1233, 3000, 1500), 5) << "the report heading";
    EXPECT_GT(inked(1000, 3500, 14000, 10000), 300) << "the graph's picture";

    previewFrame->Close(true); // its close ends the preview
    varnik::ui::pumpWx();
    d->OnCloseDocument();
    varnik::ui::pumpWx();
}

// The same page drawn into a bitmap, as the preview draws it: the text
// block and the picture area both hold ink.
TEST_F(ViewPrint, TheReportPageDrawnIntoABitmapShowsTextAndPicture) {
    CLorvaneView* v = open("preview.dtu", {"Протокол испытаний", "Стенд 4"}, 200);
    ASSERT_NE(v, nullptr);
    wxBitmap page(1056, 816, 24);
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    CPrintInfo info;
    EXPECT_EQ(v->PrintTo(dc, info), 1);
    const wxImage image = page.ConvertToImage();
    keepPage(image, "report-page.png");
    const auto inked = [&](int x0, int y0, int x1, int y1) { return inkedTwips(dc, image, x0, y0, x1, y1); };
    EXPECT_GT(inked(766, 1233, 3000, 1500), 20) << "the report heading";
    EXPECT_GT(inked(1500, 1100, 9000, 1170), 100) << "the frame's top edge, one pixel wide at least";
    EXPECT_GT(inked(1000, 2000, 14000, 10000), 1000) << "the graph's picture";
}

// A spectrogram document of three rows of four points with nine text
// lines, opened through the program's template; its view once the
// spectrogram control has read the file and shows, or null.
CLorvaneView* openSpectrogram(const fs::path& p) {
    {
        std::ofstream f(p, std::ios::binary);
        for (int i = 0; i < 9; ++i)
            f << "Спектрограмма " << i << "\n";
        f << "0\n4\t3\n0.0\t1.0\n0.0\t2.0\nx=%7.1f y=%7.1f z=%7.1f\n";
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i < 4; ++i)
                f << (row * 4 + i) * 0.5 << "\t";
            f << "\n";
        }
    }
    CDocTemplate& program = *lorvane::testing::startedApp()->GetDocManager()->Templates().front();
    CDocument* d = program.OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
    if (!d || d->Views().empty()) return nullptr;
    auto* v = dynamic_cast<CLorvaneView*>(d->Views().front());
    auto* doc = dynamic_cast<CLorvaneDoc*>(d);
    if (!v || !doc || doc->m_data.spectrogram != 1) return nullptr;
    if (!waitFor([v] { return v->m_pPage3->m_spectrogram.IsCreated() && v->m_pPage3->window()->IsShown(); }))
        return nullptr;
    varnik::ui::pumpWx();
    return v;
}

// A spectrogram document prints the spectrogram's picture in the area.
TEST_F(ViewPrint, ASpectrogramDocumentPrintsTheSpectrogramsPicture) {
    CLorvaneView* v = openSpectrogram(dir / "s.gru");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->m_pPage3->m_spectrogram.GetSize(), 4) << "the control read the file";

    wxBitmap page(1056, 816, 24);
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    CPrintInfo info;
    EXPECT_EQ(v->PrintTo(dc, info), 1);
    const wxImage image = page.ConvertToImage();
    keepPage(image, "spectrogram-page.png");
    EXPECT_GT(inkedTwips(dc, image, 1000, 3000, 14000, 10000), 1000) << "the spectrogram's picture";
}

} // namespace

namespace {

// Where a page kept as a CI artefact goes: the build's folder for them, or
// the test's own when the build names none.
fs::path pagesFolder(const fs::path& fallback) {
    const char* where = std::getenv("LORVANE_PRINT_PAGES");
    const fs::path folder = where ? fs::path(where) : fallback;
    fs::create_directories(folder);
    return folder;
}

bool haveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// What one command printed on its standard output.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Dark pixels of an image over a rectangle given in twips, the image
// showing a page at `dpi` dots an inch.
int inkedAt(const wxImage& image, int dpi, int x0, int y0, int x1, int y1) {
    const auto px = [dpi](int twips) { return twips * dpi / 1440; };
    int dark = 0;
    for (int y = std::max(0, px(y0)); y < std::min(image.GetHeight(), px(y1)); ++y)
        for (int x = std::max(0, px(x0)); x < std::min(image.GetWidth(), px(x1)); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 600) ++dark;
    return dark;
}

constexpr int kPdfDpi = 144;

} // namespace

// Print through the print command's printout into a PDF file, page 1
// rendered by pdftoppm into a PNG kept with the pages: a landscape page
// with the headings, the document's first line and the picture of the
// graph or of the spectrogram, and the texts as pdftotext reads them.
TEST_F(ViewPrint, PrintToAPdfFileGivesTheReportPageWithItsPicture) {
    if (!haveProgram("pdftoppm") || !haveProgram("pdftotext"))
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are needed to read the PDF back";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    struct Case {
        const char* name;
        bool spectrogram;
        const char* firstLine;
    };
    const Case cases[] = {{"graph-report", false, "Протокол испытаний"},
                          {"spectrogram-report", true, "Спектрограмма 0"}};
    const fs::path kept = pagesFolder(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLorvaneView* v = c.spectrogram ? openSpectrogram(dir / (std::string(c.name) + ".gru"))
                                        : open(std::string(c.name) + ".dtu", {c.firstLine, "Стенд 4"}, 200);
        ASSERT_NE(v, nullptr);
        const fs::path pdf = kept / (std::string(c.name) + ".pdf");
        fs::remove(pdf);
        ASSERT_TRUE(v->PrintToFile(varnik::os::utf8ToUtf16(pdf.string())));
        ASSERT_TRUE(fs::exists(pdf));

        const fs::path png = kept / c.name;
        const std::string render = "pdftoppm -png -singlefile -f 1 -l 1 -r " + std::to_string(kPdfDpi) +
                                   " '" + pdf.string() + "' '" + png.string() + "'";
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
        wxImage page;
        ASSERT_TRUE(page.LoadFile(wxString::FromUTF8(png.string() + ".png"), wxBITMAP_TYPE_PNG));
        EXPECT_GT(page.GetWidth(), page.GetHeight()) << "a landscape page";
        EXPECT_NEAR(double(page.GetWidth()) / page.GetHeight(), 11 / 8.5, 0.01) << "letter";
        // The frame's left and top edges where the page puts them, 1 and 2
        // cm from the paper's: the first ink along a row through the
        // parameters block and down a column right of the text lines.
        const auto firstDark = [&page](int x, int y, int dx, int dy) {
            for (; x >= 0 && y >= 0 && x < page.GetWidth() && y < page.GetHeight(); x += dx, y += dy)
                if (page.GetRed(x, y) + page.GetGreen(x, y) + page.GetBlue(x, y) < 600) return dx ? x : y;
            return -1;
        };
        EXPECT_NEAR(firstDark(0, 2000 * kPdfDpi / 1440, 1, 0), 566 * kPdfDpi / 1440, 3)
            << "the frame's left edge";
        EXPECT_NEAR(firstDark(12000 * kPdfDpi / 1440, 0, 0, 1), 1133 * kPdfDpi / 1440, 3)
            << "the frame's top edge";
        EXPECT_GT(inkedAt(page, kPdfDpi, 766, 1233, 3000, 1500), 20) << "the report heading";
        EXPECT_GT(inkedAt(page, kPdfDpi, 1000, 3500, 14000, 10000), 1000) << "the picture";

        const std::string text = outputOf("pdftotext -f 1 -l 1 '" + pdf.string() + "' -");
        for (const std::string& t : {std::string("Отчет:"), std::string("Параметры:"),
                                     std::string(c.firstLine), varnik::os::utf16ToUtf8(v->m_printDateText)})
            EXPECT_NE(text.find(t), std::string::npos) << "'" << t << "' in: " << text;
        v->GetDocument()->OnCloseDocument();
        varnik::ui::pumpWx();
    }
}

TEST_F(ViewPrint, PrintToAFileThatCannotBeWrittenFailsAndLeavesNothing) {
    CLorvaneView* v = open("report.dtu", {"Протокол"}, 50);
    ASSERT_NE(v, nullptr);
    const fs::path missing = dir / "no-such-folder" / "report.pdf";
    EXPECT_FALSE(v->PrintToFile(varnik::os::utf8ToUtf16(missing.string())));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(v->PrintToFile(u""));
}

namespace {

// A view that notes the print steps it is given, and may decline to print.
class StepProbeView : public CLorvaneView {
public:
    std::vector<std::string> steps;
    bool decline = false;
    bool OnPreparePrinting(CPrintInfo* info) override {
        steps.push_back("prepare");
        return !decline && CLorvaneView::OnPreparePrinting(info);
    }
    void OnBeginPrinting(wxDC& dc, CPrintInfo* info) override {
        steps.push_back("begin");
        CLorvaneView::OnBeginPrinting(dc, info);
    }
    void OnPrint(wxDC& dc, CPrintInfo* info) override {
        steps.push_back("page " + std::to_string(info->m_nCurPage));
        CLorvaneView::OnPrint(dc, info);
    }
    void OnEndPrinting(wxDC& dc, CPrintInfo* info) override {
        steps.push_back("end");
        CLorvaneView::OnEndPrinting(dc, info);
    }
};

} // namespace

// The print into a file runs the view's print steps in the print
// command's order, once each, and writes one landscape letter page; a view
// that declines reports the failure and leaves the target as it was.
TEST_F(ViewPrint, PrintToFileRunsThePrintStepsInOrderAndADeclinedJobWritesNothing) {
    const fs::path table = dir / "steps.dtu";
    writeTable(table, {"Протокол"}, 50, 0.01);
    const LorvaneClassTable& classes = LorvaneClasses();
    StepProbeView* v = nullptr;
    CMultiDocTemplate probe(1, u"\nProbe\nProbe\n\n\n\n", classes.document, classes.frame,
                            [&v]() -> CView* { return v = new StepProbeView; });
    CDocument* d = probe.OpenDocumentFile(varnik::os::utf8ToUtf16(table.string()));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(waitFor([v] { return v->m_bDocumentShown == 1; }));

    const auto contents = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const auto write = [](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    const fs::path pdf = dir / "steps.pdf";
    write(pdf, "an older report");
    ASSERT_TRUE(v->PrintToFile(varnik::os::utf8ToUtf16(pdf.string())));
    EXPECT_EQ(contents(pdf).rfind("%PDF", 0), 0u) << "the older file replaced";
    EXPECT_EQ(v->steps, (std::vector<std::string>{"prepare", "begin", "page 1", "end"}));
    if (haveProgram("pdfinfo")) {
        const std::string info = outputOf("pdfinfo '" + pdf.string() + "'");
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        EXPECT_NE(info.find("792 x 612 pts (letter)"), std::string::npos) << "landscape letter: " << info;
    }

    v->steps.clear();
    v->decline = true;
    const fs::path declined = dir / "declined.pdf";
    EXPECT_FALSE(v->PrintToFile(varnik::os::utf8ToUtf16(declined.string())));
    EXPECT_FALSE(fs::exists(declined));
    EXPECT_EQ(std::count(v->steps.begin(), v->steps.end(), "page 1"), 0) << "nothing printed";
    EXPECT_FALSE(v->PrintToFile(varnik::os::utf8ToUtf16(pdf.string())));
    EXPECT_EQ(contents(pdf).rfind("%PDF", 0), 0u) << "a failed print leaves the file it would replace";
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".printing-"), std::string::npos)
            << "no part file left: " << e.path();
    d->OnCloseDocument();
    varnik::ui::pumpWx();
}
