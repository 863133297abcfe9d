// Opening a document in the result view against the reader alone.
//
// A table of R rows × 8 columns is written as ".dtu". The reference is the
// viewer's own reader: CLorvaneDocCore::ReadDocument of the file, the best
// of K runs after one untimed, each run taken in turn with one of the
// measured side. The measured side is the open command as the program runs it
// (the document template's OpenDocumentFile: the window, the load worker
// with its progress window, the first update and the push into the graph
// control) up to the first graph frame drawn (the control's window painted
// at once after the open returns), the best of K runs. Then the re-push of
// the whole document from its first row (message 1026 with wParam 1 and a
// start of 0) up to the next frame. Goals: the open at most 1.5 times the
// reading (the push and the first frame at most half of it), the re-push
// at most 0.2 times. Without a display it says so and passes.
//
//   bench_viewer_open_view [--rows N] [--runs K]
#include "goal.h"

#include <wx/init.h>
#include <wx/window.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DocTemplates.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "Registration.h"
#include "TabPage1.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 8;

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_viewer_open_view: %s\n", why.c_str());
    return 1;
}

bool writeTable(const fs::path& p, long rows) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    std::fputs("bench\r\nX", f);
    for (int c = 1; c < kColumns; ++c)
        std::fprintf(f, "\tY%d", c);
    std::fputs("\r\ns", f);
    for (int c = 1; c < kColumns; ++c)
        std::fputs("\tV", f);
    std::fputs("\r\n", f);
    for (long r = 0; r < rows; ++r) {
        std::fprintf(f, "%.4f", r * 1e-3);
        for (int c = 1; c < kColumns; ++c)
            std::fprintf(f, "\t%.5f", std::sin(r * 1e-3 * c));
        std::fputs("\r\n", f);
    }
    return std::fclose(f) == 0;
}

// Draws the graph control's window now: the frame the user sees.
void drawGraph(CLorvaneView& v) {
    if (wxWindow* w = v.m_pPage1->m_graph.GetSafeHwnd()) {
        w->Refresh(false);
        w->Update();
    }
}

} // namespace

int main(int argc, char** argv) {
    long rows = 500000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows")
            rows = std::max(10L, std::atol(argv[i + 1]));
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: bench_viewer_open_view [--rows N] [--runs K]\n");
            return 2;
        }
    }
    if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
        std::printf("skipped: no display\n");
        return 0;
    }
    setenv("GDK_BACKEND", "x11", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("VARNIK_NONINTERACTIVE", "1", 0);

    const fs::path folder = fs::temp_directory_path() / ("lorvane-view-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path table = folder / "table.dtu";
    if (!writeTable(table, rows)) return fail("cannot write the table");

    static int wxArgc = 1;
    static char name[] = "bench_viewer_open_view";
    static char* wxArgv[] = {name, nullptr};
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", "ru-RU");
    auto* app = new CLorvaneApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(wxArgc, wxArgv)) return fail("no display to start on");
    InitTranslation();
    SetTranslationContext(std::u16string_view(u"Просмотр Результатов"));
    RegisterShellClasses();
    EnsureHostedControlsRegistered();
    if (!app->AddViewerTemplates()) return fail("no templates");
    SingleInstanceBlock block{};
    auto* frame = new CMainFrame(&block);
    if (!frame->CreateFrame(u"Просмотр Результатов", CSize(1200, 900))) return fail("no main frame");
    app->m_pMainWnd = frame;
    frame->Show();
    varnik::ui::pumpWx();

    CDocTemplate& t = *app->GetDocManager()->Templates().front();
    double read = 1e30, open = 1e30, repush = 1e30;
    // The reading and the open are taken in turn, each round one of each,
    // so that both meet the machine as it is then. The first round of the
    // process also loads the controls' libraries and starts OpenGL; it is
    // not timed, and its reading warms the reader's side too.
    for (int k = -1; k < runs; ++k) {
        {
            CLorvaneDocCore doc;
            doc.m_loadPath = table.string();
            const auto start = std::chrono::steady_clock::now();
            doc.ReadDocument();
            if (k >= 0) read = std::min(read, seconds(start));
            if (doc.m_data.columns.size() != kColumns || doc.m_data.columns[0].size() != std::size_t(rows))
                return fail("the reader read the table wrong");
        }
        const auto start = std::chrono::steady_clock::now();
        CDocument* doc = t.OpenDocumentFile(varnik::os::utf8ToUtf16(table.string()));
        auto* view =
            doc && !doc->Views().empty() ? dynamic_cast<CLorvaneView*>(doc->Views().front()) : nullptr;
        if (!view) return fail("the document did not open in the result view");
        drawGraph(*view);
        if (k >= 0) open = std::min(open, seconds(start));
        if (!view->m_bDocumentShown || view->m_pPage1->m_graph.GetSize() != std::min(rows, 500000L))
            return fail("the document was not pushed into the graph control");
        const auto again = std::chrono::steady_clock::now();
        varnik::ui::sendWindowMessage(view->GetSafeHwnd(), WM_TABLE_COLUMN_SCROLL, 1, 0);
        drawGraph(*view);
        if (k >= 0) repush = std::min(repush, seconds(again));
        doc->OnCloseDocument();
        varnik::ui::pumpWx();
    }
    frame->Destroy();
    varnik::ui::pumpWx();
    app->m_pMainWnd = nullptr;
    fs::remove_all(folder);

    std::printf(
        "%ld rows x %d columns: reader %.3f s; open to the first graph frame %.3f s; re-push %.3f s\n", rows,
        kColumns, read, open, repush);
    varnik::bench::Goals goals("bench_viewer_open_view");
    goals.check("the reader's own time, open to the first frame", open / read, varnik::bench::Better::Lower,
                1.5);
    goals.check("the reader's own time, re-push of the document", repush / read, varnik::bench::Better::Lower,
                0.2);
    const int status = goals.status();
    wxEntryCleanup();
    return status;
}
