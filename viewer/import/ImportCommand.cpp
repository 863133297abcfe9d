// The main frame's import command: the import dialog, then a new empty
// document that imports what the dialog chose.
#include "ImportDlg.h"
#include "LorvaneDoc.h"
#include "text/UiTextTable.h"
#include "varnik/ui/app.h"
#include "varnik/ui/docview.h"

void RunImportCommand() {
    std::shared_ptr<DataModuleInterface> module;
    int entry = -1, channel = -1;
    SignalDescription request, source;
    {
        CImportDlg dlg(nullptr);
        if (dlg.DoModal() != IDOK) return;
        module = dlg.module;
        entry = dlg.selectedEntry;
        channel = dlg.selectedChannelIndex;
        request = dlg.request;
        source = dlg.selectedChannel;
    }
    // The new document starts empty, never from a path handed over.
    CWinApp* app = AfxGetApp();
    CDocManager* manager = app ? app->GetDocManager() : nullptr;
    CDocument* made = manager && !manager->Templates().empty()
                          ? manager->Templates().front()->OpenDocumentFile(std::u16string())
                          : nullptr;
    auto* doc = dynamic_cast<CLorvaneDoc*>(made);
    if (!doc) {
        AfxMessageBox(GetUiTexts()[UiText::kCannotCreateDocument], MB_OK | MB_ICONERROR);
        return;
    }
    doc->ImportFromSource(module, static_cast<uint32_t>(entry), static_cast<uint32_t>(channel), request,
                          source);
}
