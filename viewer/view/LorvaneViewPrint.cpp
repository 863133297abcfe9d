// The result view's report printing: the framework's print hooks. The page
// is laid out by LayoutReport in twips (y downward, as wx's twips mapping
// has it) and drawn here: the frame, the headings, the document's text
// lines, the date line, the grey marks and the picture of the graph (or of
// the spectrogram for a spectrogram document) in the free area.
#include "LorvaneView.h"

#include "document/LorvaneDocCore.h"
#include "slices/ReportLayout.h"
#include "TabPage1.h"
#include "TabPage3.h"
#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/dcregistry.h"
#include "varnik/ui/gdi.h"

#include <wx/bitmap.h>
#include <wx/cmndata.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The controls' picture calls: a device context (a handle registered with
// the window layer), x, y, width, height.
constexpr varnik::com::DispId kGraphDrawPicture = 57;
constexpr varnik::com::DispId kSpectrogramDrawPicture = 56;

// 10 points: 200 twips.
constexpr int kReportPointSize = 10;
constexpr unsigned char kMarkGrey = 0xC0;

struct FontRow {
    ReportFont font;
    wxFontWeight weight;
    wxFontStyle style;
};
constexpr FontRow kFonts[] = {
    {ReportFont::kHeading, wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL},
    {ReportFont::kText, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL},
    {ReportFont::kDate, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC},
};

wxFont reportFont(ReportFont font) {
    const std::string face = varnik::ui::mapFaceName(u"VARNIK");
    for (const FontRow& row : kFonts)
        if (row.font == font)
            return wxFont(wxFontInfo(kReportPointSize)
                              .Family(wxFONTFAMILY_ROMAN)
                              .FaceName(wxString::FromUTF8(face))
                              .Weight(row.weight)
                              .Style(row.style));
    return wxFont(wxFontInfo(kReportPointSize).Family(wxFONTFAMILY_ROMAN));
}

// The report's 10 points are 200 twips on every context. Contexts size
// their fonts in different ways: a bitmap's follows its twips mapping, the
// SVG context draws text at its device size whatever the mapping, and wx's
// printer context (with the preview standing for it) sizes fonts for the
// display's resolution, not the printer's. The fonts are scaled by the
// ratio of a probe's height in twips on a bitmap of the display's
// resolution to its height in twips on this context; 1 when they agree.
double fontScaleOf(wxDC& dc, const wxFont& font) {
    const wxString probe = wxString::FromUTF8("Ag");
    wxBitmap bitmap(8, 8, 24);
    wxMemoryDC reference(bitmap);
    wxCoord w = 0, referencePixels = 0, here = 0;
    reference.GetTextExtent(probe, &w, &referencePixels, nullptr, nullptr, &font);
    const int referencePpi = reference.GetPPI().y;
    dc.SetMapMode(wxMM_TWIPS);
    dc.GetTextExtent(probe, &w, &here, nullptr, nullptr, &font);
    if (referencePixels <= 0 || referencePpi <= 0 || here <= 0) return 1;
    const double scale = referencePixels * 1440.0 / referencePpi / here;
    return std::abs(scale - 1) < 0.05 ? 1 : scale;
}

// The page in millimetres as the context's twips mapping spans it, so the
// page laid out in twips fills the context whatever it says its size in
// millimetres is (a bitmap tells the display's).
wxRealPoint pageMillimetres(wxDC& dc) {
    const wxSize px = dc.GetSize();
    const auto mm = [](wxCoord twips) { return twips * 25.4 / 1440; };
    return wxRealPoint(mm(dc.DeviceToLogicalXRel(px.x)), mm(dc.DeviceToLogicalYRel(px.y)));
}

// A text line without the line end it was read with.
std::string withoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The graph control's picture, through a registered handle of the context.
void drawGraphPicture(CBelvarctrl1& graph, wxDC& dc, const ReportRect& r) {
    if (!graph.IsCreated() || r.width <= 0 || r.height <= 0) return;
    const varnik::ui::DcHandle handle = varnik::ui::registerDc(dc);
    graph.InvokeMethod(kGraphDrawPicture, {varnik::com::Variant(reinterpret_cast<const void*>(handle)),
                                           varnik::com::Variant(r.x), varnik::com::Variant(r.y),
                                           varnik::com::Variant(r.width), varnik::com::Variant(r.height)});
    varnik::ui::unregisterDc(handle);
}

// The spectrogram control's picture, through a registered handle of the
// context, as the graph's.
void drawSpectrogramPicture(CCindralctrl1& spectrogram, wxDC& dc, const ReportRect& r) {
    if (!spectrogram.IsCreated() || r.width <= 0 || r.height <= 0) return;
    const varnik::ui::DcHandle handle = varnik::ui::registerDc(dc);
    spectrogram.InvokeMethod(kSpectrogramDrawPicture,
                             {varnik::com::Variant(reinterpret_cast<const void*>(handle)),
                              varnik::com::Variant(r.x), varnik::com::Variant(r.y),
                              varnik::com::Variant(r.width), varnik::com::Variant(r.height)});
    varnik::ui::unregisterDc(handle);
}

} // namespace

// The report is a landscape letter page. The settings are the job's own:
// the application's defaults stay as they were.
void CLorvaneView::OnPrintSettings(wxPrintData& data) {
    data.SetOrientation(wxLANDSCAPE);
    data.SetPaperId(wxPAPER_LETTER);
}

bool CLorvaneView::OnPreparePrinting(CPrintInfo* info) {
    if (!info) return false;
    // One page.
    info->m_nMinPage = info->m_nMaxPage = 1;
    return CFormView::OnPreparePrinting(info);
}

void CLorvaneView::OnBeginPrinting(wxDC& dc, CPrintInfo* info) {
    m_printDateText = varnik::os::utf8ToUtf16(ReportDateText(GetUiTexts(), std::time(nullptr)));
    m_printGraphRect = CRect();
    if (m_pPage1 && m_pPage1->window()) m_pPage1->GetClientRect(&m_printGraphRect);
    CFormView::OnBeginPrinting(dc, info);
}

void CLorvaneView::OnPrint(wxDC& dc, CPrintInfo* info) {
    const CLorvaneDocCore* doc = GetCoreDocument();
    // The context's own font, pen and brush come back after the page.
    const wxFont oldFont = dc.GetFont();
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    dc.SetMapMode(wxMM_TWIPS);
    const wxRealPoint mm = pageMillimetres(dc);

    ReportInput in;
    in.pageWidthMm = mm.x;
    in.pageHeightMm = mm.y;
    if (doc)
        for (const std::string& line : doc->m_textLines)
            in.lines.push_back(withoutLineEnd(line));
    in.dateText = varnik::os::utf16ToUtf8(m_printDateText);
    in.graphWidth = m_printGraphRect.Width();
    in.graphHeight = m_printGraphRect.Height();
    wxFont fonts[] = {reportFont(ReportFont::kHeading), reportFont(ReportFont::kText),
                      reportFont(ReportFont::kDate)};
    const double fontScale = fontScaleOf(dc, fonts[0]);
    if (fontScale != 1)
        for (wxFont& f : fonts)
            f.SetFractionalPointSize(kReportPointSize * fontScale);
    const auto fontOf = [&fonts](ReportFont f) -> const wxFont& { return fonts[static_cast<int>(f)]; };
    in.measure = [&dc, &fontOf](const std::string& text, ReportFont f) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text), &w, &h, nullptr, nullptr, &fontOf(f));
        return ReportExtent{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    };
    const ReportPage page = LayoutReport(in, GetUiTexts());

    // Width 1 as the printer takes it: one device pixel at least, whatever
    // the twips of a context of high or low resolution.
    const int penWidth = std::max(1, static_cast<int>(dc.DeviceToLogicalXRel(1)));
    dc.SetPen(wxPen(*wxBLACK, penWidth, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(page.frame.x1, page.frame.y1, page.frame.x2 - page.frame.x1,
                     page.frame.y2 - page.frame.y1);

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    for (const ReportText& t : page.texts) {
        dc.SetFont(fontOf(t.font));
        dc.DrawText(wxString::FromUTF8(t.text), t.x, t.y);
    }

    dc.SetPen(wxPen(wxColour(kMarkGrey, kMarkGrey, kMarkGrey), penWidth, wxPENSTYLE_SOLID));
    for (const ReportLine& m : page.marks)
        dc.DrawLine(m.x1, m.y1, m.x2, m.y2);

    if (doc && doc->m_data.spectrogram == 1) {
        if (m_pPage3) drawSpectrogramPicture(m_pPage3->m_spectrogram, dc, page.picture);
    } else if (m_pPage1) {
        drawGraphPicture(m_pPage1->m_graph, dc, page.picture);
    }

    if (oldFont.IsOk()) dc.SetFont(oldFont);
    if (oldPen.IsOk()) dc.SetPen(oldPen);
    if (oldBrush.IsOk()) dc.SetBrush(oldBrush);
    CFormView::OnPrint(dc, info);
}

void CLorvaneView::OnEndPrinting(wxDC& dc, CPrintInfo* info) {
    CFormView::OnEndPrinting(dc, info);
}
