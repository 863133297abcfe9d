// The result view's report printing: the framework's print hooks.
#include "LorvaneView.h"

#include <wx/dc.h>

bool CLorvaneView::OnPreparePrinting(CPrintInfo* info) {
    return CFormView::OnPreparePrinting(info);
}

void CLorvaneView::OnBeginPrinting(wxDC& dc, CPrintInfo* info) {
    CFormView::OnBeginPrinting(dc, info);
}

void CLorvaneView::OnPrint(wxDC& dc, CPrintInfo* info) {
    CFormView::OnPrint(dc, info);
}

void CLorvaneView::OnEndPrinting(wxDC& dc, CPrintInfo* info) {
    CFormView::OnEndPrinting(dc, info);
}
