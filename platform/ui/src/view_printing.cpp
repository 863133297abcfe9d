// The views' printing: the print command through wx's printer, the
// preview, a print into any context, and a print into a PDF file with no
// dialog through GTK's export action.
#include "varnik/ui/docview.h"

#include <wx/cmndata.h>
#include <wx/gtk/print.h>
#include <wx/print.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "varnik/os/text.h"

namespace {
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
} // namespace

namespace {
// wx's printer context maps the metric modes by the display's resolution,
// and the preview's context is a bitmap of the sheet's size on the screen,
// so the twips of a page would be inches of the display, not of the paper.
// The user scale, which a mapping mode keeps, makes 1440 twips an inch of
// the paper: `perInchX`, `perInchY` are the context's pixels in one.
void mapToPaper(wxDC& dc, double perInchX, double perInchY) {
    if (!(perInchX > 0) || !(perInchY > 0)) return;
    double twipX = 0, twipY = 0;
    const wxMappingMode was = dc.GetMapMode();
    dc.SetMapMode(wxMM_TWIPS);
    dc.GetLogicalScale(&twipX, &twipY);
    dc.SetMapMode(was);
    if (twipX <= 0 || twipY <= 0) return;
    dc.SetUserScale(perInchX / (twipX * 1440), perInchY / (twipY * 1440));
}

class ViewPrintout : public wxPrintout {
public:
    ViewPrintout(CView* view, bool preview) : view_(view) { info_.m_bPreview = preview; }
    void OnPreparePrinting() override { ok_ = view_->OnPreparePrinting(&info_); }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *from = static_cast<int>(info_.m_nMinPage);
        *maxPage = *to = static_cast<int>(info_.m_nMaxPage);
    }
    bool HasPage(int page) override {
        return ok_ && page >= static_cast<int>(info_.m_nMinPage) &&
               page <= static_cast<int>(info_.m_nMaxPage);
    }
    // False once the view declined to print (its preparation answered no).
    bool Accepted() const { return ok_; }
    int PagesDrawn() const { return pagesDrawn_; }
    void OnBeginPrinting() override {
        if (wxDC* dc = GetDC()) view_->OnBeginPrinting(*dc, &info_);
    }
    void OnEndPrinting() override {
        if (wxDC* dc = GetDC()) view_->OnEndPrinting(*dc, &info_);
    }
    bool OnPrintPage(int page) override {
        wxDC* dc = GetDC();
        if (!dc) return false;
        info_.m_nCurPage = static_cast<UINT>(page);
        const wxSize s = dc->GetSize();
        info_.m_rectDraw = CRect(0, 0, s.x, s.y);
        // The context spans the page, which is so many printer pixels at
        // so many an inch.
        int ppiX = 0, ppiY = 0, pageX = 0, pageY = 0;
        GetPPIPrinter(&ppiX, &ppiY);
        GetPageSizePixels(&pageX, &pageY);
        if (pageX > 0 && pageY > 0) mapToPaper(*dc, double(s.x) * ppiX / pageX, double(s.y) * ppiY / pageY);
        view_->OnPrint(*dc, &info_);
        ++pagesDrawn_;
        return true;
    }

private:
    CView* view_;
    CPrintInfo info_;
    bool ok_ = true;
    int pagesDrawn_ = 0;
};

// A print into a PDF file. wx's GTK printer runs its operation with GTK's
// "print" action, which looks for a real printer (and skips the virtual
// "Print to File" one), so a file is written only through the print dialog.
// GTK's export action writes the pages as PDF without a dialog or printer;
// the operation here is that one, and wx's printer still lays every page
// out (its printer context over GTK's, the printout's steps in wx's order),
// as it does for a print from the dialog.
struct FileJob {
    wxGtkPrinter* printer;
    wxPrintout* printout;
    bool failed = false;
};

// The steps run inside GTK's signal emission: nothing may be thrown
// through its C frames, a failure cancels the operation instead.
void fileJobBegin(GtkPrintOperation* op, GtkPrintContext* context, gpointer data) {
    auto* job = static_cast<FileJob*>(data);
    try {
        job->printer->BeginPrint(job->printout, op, context);
    } catch (...) {
        job->failed = true;
        gtk_print_operation_cancel(op);
    }
}
void fileJobDraw(GtkPrintOperation* op, GtkPrintContext* context, gint page, gpointer data) {
    auto* job = static_cast<FileJob*>(data);
    try {
        job->printer->DrawPage(job->printout, op, context, page);
    } catch (...) {
        job->failed = true;
        gtk_print_operation_cancel(op);
    }
}
void fileJobEnd(GtkPrintOperation*, GtkPrintContext*, gpointer data) {
    auto* job = static_cast<FileJob*>(data);
    try {
        job->printout->OnEndPrinting();
    } catch (...) {
        job->failed = true;
    }
}

// The page the operation starts from: the orientation and paper of the
// printer settings (the GTK form of the wx print data), and no margins: a
// file has no unprintable edge, and wx's printer context offsets a page
// of a turned paper by the unturned paper's margins, so with GTK's
// default ones a landscape page would be drawn a third of an inch off.
void setDefaultPage(GtkPrintOperation* op, GtkPrintSettings* settings) {
    GtkPageSetup* page = gtk_page_setup_new();
    gtk_page_setup_set_orientation(page, gtk_print_settings_get_orientation(settings));
    if (GtkPaperSize* paper = gtk_print_settings_get_paper_size(settings)) {
        gtk_page_setup_set_paper_size(page, paper);
        gtk_paper_size_free(paper);
    }
    gtk_page_setup_set_top_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(page, 0, GTK_UNIT_POINTS);
    gtk_print_operation_set_default_page_setup(op, page);
    g_object_unref(page);
}
} // namespace

int CView::PrintTo(wxDC& dc, CPrintInfo& info) {
    if (!OnPreparePrinting(&info)) return 0;
    OnBeginPrinting(dc, &info);
    int pages = 0;
    const wxSize s = dc.GetSize();
    for (UINT page = info.m_nMinPage; page <= info.m_nMaxPage; ++page) {
        info.m_nCurPage = page;
        info.m_rectDraw = CRect(0, 0, s.x, s.y);
        OnPrint(dc, &info);
        ++pages;
    }
    OnEndPrinting(dc, &info);
    return pages;
}

bool CView::OnFilePrint() {
    if (std::getenv("VARNIK_NONINTERACTIVE")) return false; // a print dialog would wait for a user
    wxPrintDialogData settings;
    OnPrintSettings(settings.GetPrintData());
    wxPrinter printer(&settings);
    ViewPrintout out(this, false);
    return printer.Print(GetSafeHwnd(), &out, true);
}

bool CView::PrintToFile(std::u16string_view path) {
    if (path.empty()) return false;
    const std::string file = varnik::os::utf16ToUtf8(path);
    // The pages go into a new file beside the target, which replaces the
    // target only once the print succeeded: a failed print leaves an older
    // file as it was, and a link planted at the target is replaced, not
    // followed.
    std::error_code ec;
    std::string part;
    for (int i = 0; part.empty() ||
                    std::filesystem::symlink_status(part, ec).type() != std::filesystem::file_type::not_found;
         ++i) {
        if (i == 1000) return false;
        part = file + ".printing-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    }
    bool printed = false;
    try {
        wxPrintDialogData settings;
        OnPrintSettings(settings.GetPrintData());
        wxGtkPrinter printer(&settings);
        wxPrintData& data = printer.GetPrintDialogData().GetPrintData();
        data.ConvertToNative();
        auto* native = static_cast<wxGtkPrintNativeData*>(data.GetNativeData());
        ViewPrintout out(this, false);
        FileJob job{&printer, &out};
        GtkPrintOperation* op = gtk_print_operation_new();
        native->SetPrintJob(op);
        gtk_print_operation_set_print_settings(op, native->GetPrintConfig());
        setDefaultPage(op, native->GetPrintConfig());
        gtk_print_operation_set_export_filename(op, part.c_str());
        g_signal_connect(op, "begin-print", G_CALLBACK(fileJobBegin), &job);
        g_signal_connect(op, "draw-page", G_CALLBACK(fileJobDraw), &job);
        g_signal_connect(op, "end-print", G_CALLBACK(fileJobEnd), &job);
        GError* error = nullptr;
        const GtkPrintOperationResult result =
            gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_EXPORT, nullptr, &error);
        if (error) g_error_free(error);
        native->SetPrintJob(nullptr);
        g_object_unref(op);
        // The printer context wx's printer made for the job is the
        // printout's; wx's own print deletes it once the operation ends.
        wxDC* dc = out.GetDC();
        out.SetDC(nullptr);
        delete dc;
        printed = result == GTK_PRINT_OPERATION_RESULT_APPLY && !job.failed && out.Accepted() &&
                  out.PagesDrawn() > 0;
    } catch (...) {
        printed = false;
    }
    if (printed) {
        std::filesystem::rename(part, file, ec);
        printed = !ec;
    }
    if (!printed) std::filesystem::remove(part, ec);
    return printed;
}

bool CView::OnFilePrintPreview() {
    if (std::getenv("VARNIK_NONINTERACTIVE")) return false;
    wxPrintDialogData settings;
    OnPrintSettings(settings.GetPrintData());
    auto* preview =
        new wxPrintPreview(new ViewPrintout(this, true), new ViewPrintout(this, false), &settings);
    if (!preview->IsOk()) {
        delete preview;
        return false;
    }
    auto* frame = new wxPreviewFrame(preview, CDocTemplate::MainFrame(),
                                     wxs(GetDocument() ? GetDocument()->GetTitle() : u""));
    frame->Initialize();
    frame->Show();
    return true;
}
