// The document/view part of the window layer on wx's MDI frames: documents,
// their views and child frames made by templates, the document manager that
// asks for file names and finds the template of a file, the MDI frame and
// child frame, the recent-file list kept in the settings store, menu bars
// and accelerator tables made from tables, and the print hooks of a view.
//
// A template makes, for one file kind, a document, a child frame and a view
// from three factories, and keeps the documents it made. A document ends
// when its last view goes (its child frame closed) or when it is closed; it
// asks to save changes first. Commands of the active child's menu go to its
// view, then its document, then the child frame, then the main frame, then
// the application, until one of them handles the command.
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/wnd.h"

#include <wx/mdi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxAcceleratorTable;
class wxMenuBar;
class wxDC;
class wxPrintData;
class CDocTemplate;
class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;
class CView;

// The standard commands the framework answers.
inline constexpr UINT ID_FILE_NEW = 57600;
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_CLOSE = 57602;
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_SAVE_AS = 57604;
inline constexpr UINT ID_FILE_MRU_FILE1 = 57616;
inline constexpr UINT ID_FILE_MRU_LAST = 57631;
inline constexpr UINT ID_FILE_PRINT = 57607;
inline constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr UINT ID_WINDOW_NEW = 57648;
inline constexpr UINT ID_WINDOW_ARRANGE = 57649;
inline constexpr UINT ID_WINDOW_CASCADE = 57650;
inline constexpr UINT ID_WINDOW_TILE_HORZ = 57651;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_HELP = 57670;
inline constexpr UINT ID_NEXT_PANE = 57680;
// Framework strings: the open and save dialog titles and the save prompt.
inline constexpr UINT AFX_IDS_OPENFILE = 61440;
inline constexpr UINT AFX_IDS_SAVEFILE = 61441;
inline constexpr UINT AFX_IDS_SAVEFILECOPY = 61442;
inline constexpr UINT AFX_IDP_ASK_TO_SAVE = 61704;
inline constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 61701;
inline constexpr UINT ID_PREV_PANE = 57681;

// Accelerator flags (FVIRTKEY, FSHIFT, FCONTROL, FALT).
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

namespace varnik::ui {

struct AcceleratorEntry {
    BYTE flags = FVIRTKEY; // FVIRTKEY with FSHIFT, FCONTROL, FALT
    UINT key = 0;          // a virtual-key code
    UINT command = 0;
};

// A menu bar of a menu template: its top-level popups become menus, a
// top-level plain item a menu of its own that runs its command when opened
// (as a bare item of a Windows menu bar does). The native ids are the
// commands. Tab-separated shortcut texts are shown, the accelerator table
// does the work.
wxMenuBar* makeMenuBar(const MenuTemplate& menu);
wxAcceleratorTable makeAcceleratorTable(const std::vector<AcceleratorEntry>& entries);
// wx takes window and menu ids below 32767 only: a command at or above
// kFirstMappedCommand gets a native id of its own, the same for the whole
// process (any thread), and the native id leads back to the command.
inline constexpr UINT kFirstMappedCommand = 20000;
int nativeCommandId(UINT command);
UINT commandOfNativeId(int id);
// wx key code of a virtual-key code (0 when none).
int wxKeyOfVirtualKey(UINT vk);

} // namespace varnik::ui

// The recent-file list: at most `size` absolute paths, newest first, kept in
// the user root of the settings store under key/"Recent File List" as File1..
class CRecentFileList {
public:
    CRecentFileList(std::string key, int size);
    void Add(std::u16string_view path);
    void Remove(int index);
    int GetSize() const { return size_; }
    const std::vector<std::u16string>& Entries() const { return entries_; }
    void ReadList();
    void WriteList() const;
    // Puts the entries into a menu in place of the ID_FILE_MRU_FILE1 item
    // (or of the entries put there before): "&1 name" with the commands
    // ID_FILE_MRU_FILE1 + i and `prompt` as their status text; with no entry
    // the placeholder keeps its text, disabled.
    void UpdateMenu(wxMenuBar* bar, std::u16string_view placeholder, std::u16string_view prompt) const;

private:
    std::string key_;
    int size_;
    std::vector<std::u16string> entries_;
};

// Print hooks: the view answers them when a printout runs.
struct CPrintInfo {
    UINT m_nCurPage = 1;
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 1;
    bool m_bPreview = false;
    CRect m_rectDraw; // the printable page in device units
};

class CView : public CWnd {
public:
    CView();
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    CMDIChildWnd* GetParentFrame() const { return frame_; }

    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
    virtual void OnUpdate(CView* sender, LPARAM hint) {
        (void)sender;
        (void)hint;
        Invalidate();
    }
    // Called by the child frame when it becomes or stops being the active one.
    virtual void OnActivateView(bool activate) { (void)activate; }
    // A command of the child frame's menu or accelerators, first here.
    virtual bool OnCmdMsg(UINT id) {
        (void)id;
        return false;
    }

    virtual bool OnPreparePrinting(CPrintInfo* info) {
        (void)info;
        return true;
    }
    virtual void OnBeginPrinting(wxDC& dc, CPrintInfo* info) {
        (void)dc;
        (void)info;
    }
    virtual void OnPrint(wxDC& dc, CPrintInfo* info) {
        (void)dc;
        (void)info;
    }
    virtual void OnEndPrinting(wxDC& dc, CPrintInfo* info) {
        (void)dc;
        (void)info;
    }
    // The print settings a print or preview starts from, before its dialog:
    // the view may set them for its own page (orientation, paper). They
    // hold for that job only.
    virtual void OnPrintSettings(wxPrintData& data) { (void)data; }
    // The framework's print and preview commands; false when nothing printed.
    bool OnFilePrint();
    bool OnFilePrintPreview();
    // Runs the hooks onto a context, every page one after the other (what a
    // printout does page by page); the number of pages drawn, 0 when the
    // view declined.
    int PrintTo(wxDC& dc, CPrintInfo& info);
    // Prints through the print command's own printout and printer settings
    // into a PDF file at `path` (UTF-8 file name), with no dialog: what the
    // print dialog's "Print to File" as PDF gives. False when the view
    // declined, no page was drawn or the file could not be written.
    bool PrintToFile(std::u16string_view path);

private:
    friend class CMDIChildWnd;
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
    CMDIChildWnd* frame_ = nullptr;
};

// A view laid out from a dialog template: the window takes the template's
// size in dialog units and its items are made by the derived view.
class CFormView : public CView {
public:
    explicit CFormView(const DialogTemplate& t) : template_(t) {}
    const DialogTemplate& Template() const { return template_; }
    CRect ItemRect(int x, int y, int cx, int cy) const;

private:
    const DialogTemplate& template_;
};

class CDocument {
public:
    CDocument();
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::u16string& path);
    virtual bool OnSaveDocument(const std::u16string& path);
    // Closes every frame of the document and deletes it.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Asks to save a modified document: false when the user cancels.
    virtual bool SaveModified();
    virtual bool CanCloseFrame(CMDIChildWnd* frame);
    // Save and Save As of the framework (the template's filter in the dialog).
    virtual bool DoSave(std::u16string path, bool replace = true);
    bool DoFileSave();
    // A command of the document, after its view.
    virtual bool OnCmdMsg(UINT id);

    const std::u16string& GetPathName() const { return m_strPathName; }
    virtual void SetPathName(const std::u16string& path, bool addToMru = true);
    const std::u16string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(std::u16string_view title);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    const std::vector<CView*>& Views() const { return views_; }
    void AddView(CView* view);
    void RemoveView(CView* view);
    void UpdateAllViews(CView* sender, LPARAM hint = 0);

protected:
    std::u16string m_strPathName;
    std::u16string m_strTitle;
    bool m_bModified = false;

private:
    friend class CDocTemplate;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> views_;
    bool closing_ = false;
};

// Document string fields (CDocTemplate::DocStringIndex).
enum class DocString {
    windowTitle = 0,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName
};

class CDocTemplate {
public:
    using DocFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CMDIChildWnd*()>;
    using ViewFactory = std::function<CView*()>;

    CDocTemplate(UINT resourceId, std::u16string docString, DocFactory doc, FrameFactory frame,
                 ViewFactory view);
    virtual ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    UINT ResourceId() const { return id_; }
    // A field of the document string; false when the field is empty.
    bool GetDocString(std::u16string& out, DocString index) const;
    // The template's extensions (field 4, split at ';').
    std::vector<std::u16string> Extensions() const;
    // Whether a path ends in one of the extensions, compared without case.
    bool MatchesExtension(std::u16string_view path) const;

    // Opens a file (or a new document with an empty path) in a new child
    // frame of the main frame; the document, or nullptr when it failed.
    virtual CDocument* OpenDocumentFile(const std::u16string& path, bool makeVisible = true);
    // Another child frame on a document (Window / New window).
    CMDIChildWnd* CreateNewFrame(CDocument* doc);
    const std::vector<CDocument*>& Documents() const { return docs_; }
    void RemoveDocument(CDocument* doc);
    // Where the template's child frames live.
    static void SetMainFrame(CMDIFrameWnd* frame);
    static CMDIFrameWnd* MainFrame();

private:
    UINT id_;
    std::u16string docString_;
    DocFactory makeDoc_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
    std::vector<CDocument*> docs_;
};

class CMultiDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
};

class CDocManager {
public:
    CDocManager();
    virtual ~CDocManager();
    CDocManager(const CDocManager&) = delete;
    CDocManager& operator=(const CDocManager&) = delete;

    void AddDocTemplate(std::unique_ptr<CDocTemplate> t);
    const std::vector<std::unique_ptr<CDocTemplate>>& Templates() const { return templates_; }
    // The file dialog: true when a name was chosen (fileName in and out).
    virtual bool DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, bool openDialog,
                                  CDocTemplate* t);
    virtual void RegisterShellFileTypes(bool compatibility) { (void)compatibility; }
    // The template of a file: the first whose extension matches, else the first.
    CDocTemplate* TemplateOf(std::u16string_view path) const;
    // Opens a file, or brings forward the document that has it open already.
    virtual CDocument* OpenDocumentFile(const std::u16string& path);
    void OnFileOpen();
    bool SaveAllModified();
    void CloseAllDocuments();
    int DocumentCount() const;

private:
    std::vector<std::unique_ptr<CDocTemplate>> templates_;
};

// The MDI child frame of a document: its view fills it; it shows the menu
// bar and accelerators it is given while it is active.
class CMDIChildWnd : public wxMDIChildFrame {
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    // Creates the native frame in the main frame and the view in it.
    virtual bool LoadFrame(CMDIFrameWnd* parent, CDocument* doc, CView* view);
    virtual void OnCreateFrame() {}
    CView* GetActiveView() const { return view_.get(); }
    CDocument* GetActiveDocument() const { return doc_; }
    // A command: the view, the document, the frame (OnFrameCommand), then the main frame.
    bool RouteCommand(UINT id);
    virtual bool OnFrameCommand(UINT id) {
        (void)id;
        return false;
    }
    // The title: the document's title, and ":n" when it has several frames.
    void UpdateFrameTitle();
    // Closes without asking (the document is closing).
    void DestroyFrame();

private:
    void onClose(wxCloseEvent& e);
    std::unique_ptr<CView> view_;
    CDocument* doc_ = nullptr;
    bool destroying_ = false;
};

// The MDI main frame.
class CMDIFrameWnd : public wxMDIParentFrame {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    bool CreateFrame(std::u16string_view title, const CSize& size = CSize(800, 600));
    virtual bool OnCreateFrame() { return true; }
    // A command of the main frame: OnFrameCommand, then the application's.
    bool RouteCommand(UINT id);
    virtual bool OnFrameCommand(UINT id);
    CMDIChildWnd* MDIGetActiveChild() const;
    // Asks every document to save; false when one was cancelled.
    virtual bool CanCloseFrame();
    // The frame title: the base title, and " - " + the active document's title.
    void UpdateFrameTitle();
    void SetBaseTitle(std::u16string_view title);
    const std::u16string& BaseTitle() const { return title_; }

private:
    std::u16string title_;
};
