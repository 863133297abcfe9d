// The spectrogram page under a display, over the real spectrogram control
// reading a ".gru" file: each export button's file, written through the save
// dialog and read back by the viewer's ".dtu" reader; Cancel; the colour
// scale's wheel and release; the grey-scale box on both controls.
#include "TabPage3.h"

#include "document/LorvaneDocCore.h"
#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using varnik::ui::waitFor;

namespace fs = std::filesystem;

// Runs a program and waits for it: its exit status, -1 when it did not run.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's lines, each without its CR LF.
std::vector<std::string> readLines(const fs::path& p) {
    const std::string text = readFile(p);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The image the spectrogram tool writes: value(row r, point p) = r + p / 1000,
// with every seventh point of row 3 infinite. 40 points over X 0 .. 39, 30
// rows half a second apart.
constexpr int kPoints = 40;
constexpr int kRows = 30;
constexpr double kDeltaT = 0.5;
double imageValue(int row, int point) {
    return row + point / 1000.0;
}

class SpectroPageGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        char pattern[] = "/tmp/varnik-spectro-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* bin = std::getenv("VARNIK_BIN");
        ASSERT_NE(bin, nullptr);
        image = folder / "image.gru";
        ASSERT_EQ(run({std::string(bin) + "/cindral-file", "write", image.string(), "--size",
                       std::to_string(kPoints), "--number", std::to_string(kRows), "--delta-t",
                       std::to_string(kDeltaT)}),
                  0);

        frame = new wxFrame(nullptr, wxID_ANY, "spectrogram", wxDefaultPosition, wxSize(900, 700));
        frame->Show();
        page = std::make_unique<CTabPage3>(nullptr);
        ASSERT_TRUE(page->Create(frame));
        ASSERT_TRUE(page->m_spectrogram.IsCreated()) << varnik::os::utf16ToUtf8(page->ControlMessage());
        ASSERT_TRUE(page->m_colourScale.IsCreated()) << varnik::os::utf16ToUtf8(page->ControlMessage());
        page->MoveWindow(CRect(0, 0, 640, 480));
        page->ShowWindow(true);
        ASSERT_EQ(page->m_spectrogram.GetGLDataFromFile(varnik::os::utf8ToUtf16(image.string())), 0);
        CCindralctrl1& s = page->m_spectrogram;
        ASSERT_EQ(s.GetSize(), kPoints);
        ASSERT_EQ(s.GetNumber(), kRows);
        ASSERT_FLOAT_EQ(s.GetPointAt(7, 12), float(imageValue(12, 7)))
            << "the file's image is in the control";
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        page.reset();
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Presses a button of the page as the user does.
    void press(int item) {
        wxWindow* button = page->item(item);
        ASSERT_NE(button, nullptr) << item;
        wxCommandEvent click(wxEVT_BUTTON, item);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    fs::path folder, image;
    wxFrame* frame = nullptr;
    std::unique_ptr<CTabPage3> page;
};

// What the save dialog was shown with.
struct Shown {
    int count = 0;
    std::u16string name, defExt, filter;
    DWORD flags = 0;
};

TEST_F(SpectroPageGui, EachExportIsSavedAndReadBackAsTwoNamedColumns) {
    CCindralctrl1& s = page->m_spectrogram;
    s.SetPx(5);
    s.SetPy(10);
    // Points 10 to 12, rows 4 to 9.
    s.SetMathlx(10.5);
    s.SetMathdx(2);
    s.SetMathly(2.25);
    s.SetMathdy(2.5);
    ASSERT_EQ(s.GetPx(), 5);
    ASSERT_EQ(s.GetPy(), 10);
    const int firstPoint = int(s.GetMathlx()), lastPoint = int(s.GetMathlx() + s.GetMathdx());
    const int firstRow = int(s.GetMathly() / kDeltaT),
              lastRow = int((s.GetMathly() + s.GetMathdy()) / kDeltaT);
    ASSERT_GT(firstRow, 3) << "row 3 holds infinite values";
    ASSERT_LT(lastRow, kRows);
    ASSERT_LT(lastPoint, kPoints);

    const UiTexts& texts = GetUiTexts();
    const std::u16string format = s.GetFormatXY();
    const auto label = [&](int field) {
        return ReadoutLabel(ReadoutField(varnik::os::utf16ToUtf8(format), field));
    };
    const auto meanPoint = [&] { return (firstPoint + lastPoint) / 2.0 / 1000; };
    const auto meanRow = [&] { return (firstRow + lastRow) / 2.0; };
    struct Case {
        const char* what;
        int button;
        std::u16string proposed; // the name the dialog proposes
        const char* typed;       // what the user types
        const char* saved;       // the file written
        int fields[2];           // the read-out fields of the two columns
        int rows;
        std::function<double(int)> x, y;
    };
    const Case cases[] = {
        {"X slice",
         CTabPage3::kSliceXItem,
         u"xcut",
         "cut",
         "cut.dtu",
         {2, 3},
         kRows,
         [](int r) { return r * kDeltaT; },
         [](int r) { return imageValue(r, 5); }},
        {"Y slice",
         CTabPage3::kSliceYItem,
         u"ycut",
         "row.dtu",
         "row.dtu",
         {1, 3},
         kPoints,
         [](int p) { return p; },
         [](int p) { return imageValue(10, p); }},
        // Row 3's infinite points (0, 7, 14 ...) lie outside the window.
        {"X average",
         CTabPage3::kAverageXItem,
         texts[UiText::kSaveSliceX],
         "avg.DTU",
         "avg.DTU.dtu",
         {2, 3},
         kRows,
         [](int r) { return r * kDeltaT; },
         [&](int r) { return r + meanPoint(); }},
        {"Y average",
         CTabPage3::kAverageYItem,
         texts[UiText::kSaveSliceY],
         "yavg",
         "yavg.dtu",
         {1, 3},
         kPoints,
         [](int p) { return p; },
         [&](int p) { return meanRow() + p / 1000.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown;
        page->saveDialogAnswer = [&](CFileDialog& d) {
            ++shown.count;
            shown.name = d.m_ofn.lpstrFile;
            shown.defExt = d.m_ofn.lpstrDefExt;
            shown.filter = d.m_ofn.lpstrFilter;
            shown.flags = d.m_ofn.Flags;
            d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16((folder / c.typed).string());
            return IDOK;
        };
        press(c.button);
        ASSERT_EQ(shown.count, 1);
        // The dialog starts in the results folder.
        std::u16string results = page->m_directories.Durnel(u"DirResult");
        if (!results.empty() && results.back() != u'/') results += u'/';
        EXPECT_EQ(shown.name, results + c.proposed);
        EXPECT_EQ(shown.defExt, u"dtu");
        EXPECT_EQ(shown.filter, texts[UiText::kResultFile] + std::u16string(u" (*.dtu)\0*.dtu\0", 15) +
                                    texts[UiText::kAllFiles] + std::u16string(u"(*.*)\0*.*\0\0", 11));
        const DWORD flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT;
        EXPECT_EQ(shown.flags & flags, flags);

        const fs::path saved = folder / c.saved;
        ASSERT_TRUE(fs::exists(saved));
        CLorvaneDocCore doc;
        doc.m_loadPath = saved.string();
        doc.ReadDocument();
        const DocArrayStructure& d = doc.m_data;
        ASSERT_EQ(d.columns.size(), 2u);
        EXPECT_EQ(d.columnNames, (std::vector<std::string>{label(c.fields[0]), label(c.fields[1])}));
        ASSERT_EQ(d.columns[0].size(), std::size_t(c.rows));
        ASSERT_EQ(d.columns[1].size(), std::size_t(c.rows));
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_NEAR(d.columns[0][i], c.x(i), 1e-4) << i;
            EXPECT_NEAR(d.columns[1][i], c.y(i), 1e-4) << i;
        }
        fs::remove(saved);
    }
    // The slice's title names the cursor's frequency.
    page->saveDialogAnswer = [&](CFileDialog& d) {
        d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16((folder / "titled").string());
        return IDOK;
    };
    press(CTabPage3::kSliceXItem);
    const std::string text = readFile(folder / "titled.dtu");
    EXPECT_EQ(text.substr(0, text.find('\r')), "\xEF\xBB\xBF" +
                                                   varnik::os::utf16ToUtf8(texts[UiText::kSliceAtFrequency]) +
                                                   " 5.00 " + varnik::os::utf16ToUtf8(texts[UiText::kHertz]));
}

// Rows marked as time-stamped, from a file: the control gives no time-stamp
// array for a loaded image (only rows pushed live carry one), so the X slice
// holds its title, the empty line, labels and units and no data lines, and
// the Y slice has no title and no empty line.
TEST_F(SpectroPageGui, StampedRowsWithoutTheirStampArray) {
    const fs::path stamped = folder / "stamped.gru";
    // OLE date 45000.5 is 2023-03-15 12:00:00; the rows follow half a second apart.
    ASSERT_EQ(run({std::string(std::getenv("VARNIK_BIN")) + "/cindral-file", "write", stamped.string(),
                   "--size", "6", "--number", "4", "--delta-t", "0.5", "--dates", "45000.5"}),
              0);
    CCindralctrl1& s = page->m_spectrogram;
    ASSERT_EQ(s.GetGLDataFromFile(varnik::os::utf8ToUtf16(stamped.string())), 0);
    ASSERT_NE(s.GetOrdinateData(), 0);
    ASSERT_EQ(s.GetPointerOfLineData(), nullptr);
    s.SetPx(1);
    s.SetPy(0);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string sliceX = bom + varnik::os::utf16ToUtf8(GetUiTexts()[UiText::kSliceAtFrequency]);
    const std::string format = varnik::os::utf16ToUtf8(s.GetFormatXY());
    const std::string frequency = bom + ReadoutLabel(ReadoutField(format, 1)) + "\t";
    struct Case {
        int button;
        const char* name;
        std::string first; // the beginning of the file
        std::size_t lines;
    };
    const Case cases[] = {
        {CTabPage3::kSliceXItem, "stampsx", sliceX, 4},
        {CTabPage3::kSliceYItem, "stampsy", frequency, 2 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->saveDialogAnswer = [&](CFileDialog& d) {
            d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16((folder / c.name).string());
            return IDOK;
        };
        press(c.button);
        const std::vector<std::string> lines = readLines(folder / (std::string(c.name) + ".dtu"));
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0].substr(0, c.first.size()), c.first);
    }
}

// Rows pushed live with their stamps: the X slice's lines and the Y slice's
// title carry the stamps as dates and times.
TEST_F(SpectroPageGui, LiveStampedRowsExportTheirStamps) {
    CCindralctrl1& s = page->m_spectrogram;
    s.SetOrdinateData(1);
    // OLE date 45000.5 is 2023-03-15 12:00:00; five rows half a second apart.
    std::vector<float> row(kPoints);
    for (int k = 0; k < 5; ++k) {
        for (int p = 0; p < kPoints; ++p)
            row[p] = float(8 + k + p / 8.0);                                              // exact in a float
        s.InvokeMethod(45, {varnik::com::Variant(static_cast<const void*>(row.data()))}); // PaintNotDraw
        s.InvokeMethod(53, {varnik::com::Variant(45000.5 + k * 0.5 / 86400)});            // SetData
    }
    ASSERT_NE(s.GetPointerOfLineData(), nullptr);
    s.SetPx(5);
    s.SetPy(0);
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        int button;
        const char* name;
        std::string start; // the beginning of the line
        std::size_t at;    // of this line
    } cases[] = {
        {CTabPage3::kSliceXItem, "livex", "2023/03/15 12:00:00\t8.625000", 4},
        {CTabPage3::kSliceYItem, "livey",
         bom + varnik::os::utf16ToUtf8(GetUiTexts()[UiText::kSliceInTime]) + " 2023/03/15 12:00:00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->saveDialogAnswer = [&](CFileDialog& d) {
            d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16((folder / c.name).string());
            return IDOK;
        };
        press(c.button);
        const std::vector<std::string> lines = readLines(folder / (std::string(c.name) + ".dtu"));
        ASSERT_GT(lines.size(), c.at);
        EXPECT_EQ(lines[c.at].substr(0, c.start.size()), c.start);
        if (c.button == CTabPage3::kSliceXItem) {
            EXPECT_EQ(lines.size(), 4u + kRows) << "one line a row";
        }
    }
}

// Cancel in the dialog, or no dialog answer at all under an unattended run,
// writes nothing.
TEST_F(SpectroPageGui, CancelWritesNothing) {
    int shown = 0;
    page->saveDialogAnswer = [&](CFileDialog& d) {
        ++shown;
        d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16((folder / "cancelled").string());
        return IDCANCEL;
    };
    for (int button :
         {CTabPage3::kSliceXItem, CTabPage3::kSliceYItem, CTabPage3::kAverageXItem, CTabPage3::kAverageYItem})
        press(button);
    EXPECT_EQ(shown, 4);
    page->saveDialogAnswer = nullptr;
    press(CTabPage3::kSliceXItem);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"image.gru"});
}

// The wheel hands the scale's range to the spectrogram's palette and leaves
// the scale as it is; the release after a drag does too, and with automatic
// colours the spectrogram takes the visible rows' range, which the scale
// then shows.
TEST_F(SpectroPageGui, TheColourScaleDrivesThePalette) {
    CCindralctrl1& s = page->m_spectrogram;
    CWendractrl1& scale = page->m_colourScale;
    ASSERT_TRUE(waitFor([&] { return s.GetSafeHwnd()->IsShownOnScreen(); }));
    // The picture is drawn once, so the visible rows are known.
    s.Display();
    varnik::ui::pumpWx();

    struct Case {
        const char* what;
        bool release;
        int32_t autoColor;
    };
    const Case cases[] = {
        {"wheel", false, 1},
        {"release by hand", true, 0},
        {"release with automatic colours", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.SetColorMin(1000);
        s.SetColorWidth(1);
        scale.SetMathly(-5);
        scale.SetMathdy(20);
        scale.SetAutoColor(c.autoColor);
        c.release ? page->OnColourScaleMouseUp() : page->OnColourScaleWheel();
        if (!c.release || c.autoColor == 0) {
            EXPECT_FLOAT_EQ(s.GetColorMin(), -5);
            EXPECT_FLOAT_EQ(s.GetColorWidth(), 20);
            EXPECT_DOUBLE_EQ(scale.GetMathly(), -5);
            EXPECT_DOUBLE_EQ(scale.GetMathdy(), 20);
        } else {
            // The visible rows' values lie within the image's 0 .. 29.039.
            EXPECT_GE(s.GetColorMin(), 0);
            EXPECT_LE(s.GetColorMin() + s.GetColorWidth(), kRows + 0.1);
            EXPECT_GT(s.GetColorWidth(), 0);
            EXPECT_DOUBLE_EQ(scale.GetMathly(), s.GetColorMin());
            EXPECT_DOUBLE_EQ(scale.GetMathdy(), s.GetColorWidth());
        }
    }

    // A real wheel turn on the scale reaches the page through the scale's event.
    s.SetColorMin(1000);
    wxWindow* w = scale.GetSafeHwnd();
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.SetPosition(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
    wheel.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(wheel);
    ASSERT_TRUE(waitFor([&] { return s.GetColorMin() != 1000; }));
    EXPECT_FLOAT_EQ(s.GetColorMin(), float(scale.GetMathly()));
    EXPECT_FLOAT_EQ(s.GetColorWidth(), float(scale.GetMathdy()));
}

// The spectrogram's wheel and button events reach the linked axes' hook.
TEST_F(SpectroPageGui, TheSpectrogramsViewEventsReachTheHook) {
    std::vector<varnik::com::DispId> heard;
    page->onSpectrogramEvent = [&](varnik::com::DispId id, std::span<varnik::com::Variant>) {
        heard.push_back(id);
    };
    wxWindow* w = page->m_spectrogram.GetSafeHwnd();
    ASSERT_TRUE(waitFor([&] { return w->IsShownOnScreen(); }));
    const wxPoint middle(w->GetSize().x / 2, w->GetSize().y / 2);
    struct Case {
        wxEventType type;
        varnik::com::DispId id;
    };
    const Case cases[] = {{wxEVT_MOUSEWHEEL, 1}, {wxEVT_LEFT_DOWN, -605}, {wxEVT_LEFT_UP, -607}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxMouseEvent e(c.type);
        e.m_wheelRotation = c.type == wxEVT_MOUSEWHEEL ? -120 : 0;
        e.m_wheelDelta = 120;
        e.m_linesPerAction = 3;
        e.m_leftDown = c.type == wxEVT_LEFT_DOWN;
        e.SetPosition(middle);
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
        EXPECT_TRUE(waitFor([&] { return std::count(heard.begin(), heard.end(), c.id) > 0; }));
    }
}

TEST_F(SpectroPageGui, TheGreyScaleBoxSwitchesBothControls) {
    ASSERT_NE(page->m_greyScale, nullptr);
    EXPECT_FALSE(page->m_greyScale->GetValue()) << "the box starts unchecked";
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked);
        page->m_greyScale->SetValue(checked);
        wxCommandEvent e(wxEVT_CHECKBOX, CTabPage3::kGreyScaleItem);
        e.SetInt(checked);
        e.SetEventObject(page->m_greyScale);
        page->m_greyScale->GetEventHandler()->ProcessEvent(e);
        EXPECT_EQ(page->m_spectrogram.GetBlack(), checked ? 1 : 0);
        EXPECT_EQ(page->m_colourScale.GetBlack(), checked ? 1 : 0);
    }
}

} // namespace
