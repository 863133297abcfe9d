// The result view in the templates' class table, in place of the shell's
// minimal view, and the document's way to its own view. Linked into the
// program as an object, so both are in place before the templates are made.
#include "DocTemplates.h"
#include "LorvaneDoc.h"
#include "LorvaneView.h"

namespace {

CLorvaneView* resolveView(CView* view) {
    return dynamic_cast<CLorvaneView*>(view);
}

const LorvaneClassRegistration kLorvaneView{{}, [] { return new CLorvaneView; }};
const bool kResolver = [] {
    CLorvaneDoc::SetViewResolver(&resolveView);
    return true;
}();

} // namespace
