// The shell's own minimal document and view, what the templates make until
// the full document and the result view register theirs: the document reads
// the file with the viewer's readers on the user-interface thread, the view
// shows what was read.
#pragma once

#include "document/LorvaneDocCore.h"
#include "varnik/ui/docview.h"

// What the table keys reach in a view: the table page's delete, copy and
// paste handlers (messages 1037, 1034 and 1035). The result view fills it.
class ILorvaneTableKeys {
public:
    virtual ~ILorvaneTableKeys() = default;
    virtual bool IsTablePageShown() const = 0;
    virtual void OnDeleteKey() = 0;                    // 1037
    virtual void OnCopyTable(WPARAM w, LPARAM l) = 0;  // 1034
    virtual void OnPasteTable(WPARAM w, LPARAM l) = 0; // 1035
};

class CShellDocument : public CDocument, public CLorvaneDocCore {
public:
    bool OnOpenDocument(const std::u16string& path) override;
    bool OnNewDocument() override;
    bool opened = false;
};

class CShellView : public CView {
public:
    void OnPaintWindow() override;
    std::u16string Summary() const;
};

// Fills the class table with the two classes above where it is still empty.
void RegisterShellClasses();
