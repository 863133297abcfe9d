/*
 * Runs an MFC-style document/view framework on wx MDI windows. A template makes a document, a
 * frame and a view; it lists its documents, a document lists its views, and a frame owns its view.
 * A menu command is turned back from its native id and offered to the active child's view,
 * document and frame, then to the main frame and the application. Closing works from both ends:
 * the last frame to go closes the document, and a closing document destroys its frames and deletes
 * itself, with flags that stop the two from calling each other in circles.
 */
#include "varnik/ui/docview.h"

#include "varnik/ui/app.h"
#include "varnik/ui/controls.h"

#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "varnik/os/settings.h"
#include "varnik/os/text.h"

namespace {
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
// Folds A to Z only; other letters must match exactly.
char16_t lower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 32;
    return c;
}
bool endsWithNoCase(std::u16string_view s, std::u16string_view tail) {
    // An empty tail would otherwise match every path.
    if (tail.empty() || s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (lower(s[s.size() - tail.size() + i]) != lower(tail[i])) return false;
    return true;
}
// The one main frame of the process: CreateFrame sets it, and that frame's destructor clears it.
CMDIFrameWnd*& mainFrameSlot() {
    static CMDIFrameWnd* f = nullptr;
    return f;
}
std::u16string fileTitle(std::u16string_view path) {
    const std::size_t s = path.rfind(u'/');
    return std::u16string(s == std::u16string_view::npos ? path : path.substr(s + 1));
}
} // namespace

namespace varnik::ui {

namespace {
// Two maps that mirror each other; both are filled in one step under the lock.
struct CommandIds {
    std::mutex lock;
    std::map<UINT, int> native;
    std::map<int, UINT> command;
};
CommandIds& commandIds() {
    static CommandIds ids;
    return ids;
}
} // namespace

// Commands from kFirstMappedCommand up get native ids in the order they are first seen: the first
// gets kFirstMappedCommand itself, the next one more. A number holds for the whole run but depends
// on that order, so it must not be stored.
int nativeCommandId(UINT command) {
    if (command < kFirstMappedCommand) return static_cast<int>(command);
    CommandIds& ids = commandIds();
    std::lock_guard guard(ids.lock);
    auto [at, added] = ids.native.try_emplace(command, 0);
    if (added) {
        // The reverse map has not grown yet, so its size is the next free offset.
        at->second = static_cast<int>(kFirstMappedCommand + ids.command.size());
        ids.command[at->second] = command;
    }
    return at->second;
}

// The inverse of nativeCommandId. Negative ids and mapped ids that were never given out yield 0.
UINT commandOfNativeId(int id) {
    if (id < 0) return 0;
    if (static_cast<UINT>(id) < kFirstMappedCommand) return static_cast<UINT>(id);
    CommandIds& ids = commandIds();
    std::lock_guard guard(ids.lock);
    auto at = ids.command.find(id);
    return at == ids.command.end() ? 0 : at->second;
}

// Digits and letters have the same code on both sides, and the 24 function keys are consecutive:
// VK_F1 + 4 becomes WXK_F1 + 4. A result of 0 means no counterpart.
int wxKeyOfVirtualKey(UINT vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
    if (vk >= VK_F1 && vk < VK_F1 + 24) return WXK_F1 + static_cast<int>(vk - VK_F1);
    struct Row {
        UINT vk;
        int wx;
    };
    static constexpr Row rows[] = {{VK_BACK, WXK_BACK},     {VK_TAB, WXK_TAB},       {VK_RETURN, WXK_RETURN},
                                   {VK_ESCAPE, WXK_ESCAPE}, {VK_SPACE, WXK_SPACE},   {VK_PRIOR, WXK_PAGEUP},
                                   {VK_NEXT, WXK_PAGEDOWN}, {VK_END, WXK_END},       {VK_HOME, WXK_HOME},
                                   {VK_LEFT, WXK_LEFT},     {VK_UP, WXK_UP},         {VK_RIGHT, WXK_RIGHT},
                                   {VK_DOWN, WXK_DOWN},     {VK_INSERT, WXK_INSERT}, {VK_DELETE, WXK_DELETE}};
    for (const Row& r : rows)
        if (r.vk == vk) return r.wx;
    return 0;
}

namespace {
// An item's text as wx takes it: the accelerator after the tab is written
// without blanks ("Ctrl + C" reads as "Ctrl+C"), which wx's parser needs.
wxString itemLabel(const std::u16string& text) {
    std::u16string t = text;
    const std::size_t tab = t.find(u'\t');
    if (tab != std::u16string::npos) {
        std::u16string accel;
        for (std::size_t i = tab + 1; i < t.size(); ++i)
            if (t[i] != u' ') accel.push_back(t[i]);
        t = t.substr(0, tab + 1) + accel;
    }
    return wxs(t);
}

void fillMenu(wxMenu* menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& it : items) {
        if (it.separator) {
            menu->AppendSeparator();
        } else if (it.isPopup || !it.popup.empty()) {
            auto* sub = new wxMenu;
            fillMenu(sub, it.popup);
            menu->AppendSubMenu(sub, wxs(it.text));
        } else {
            menu->Append(nativeCommandId(it.id), itemLabel(it.text));
        }
    }
}
} // namespace

wxMenuBar* makeMenuBar(const MenuTemplate& t) {
    auto* bar = new wxMenuBar;
    for (const MenuItemTemplate& it : t.items) {
        if (it.separator) continue;
        auto* menu = new wxMenu;
        if (it.isPopup || !it.popup.empty()) {
            fillMenu(menu, it.popup);
        } else {
            // A bare item of a menu bar: a menu that holds the one command.
            menu->Append(nativeCommandId(it.id), itemLabel(it.text));
        }
        bar->Append(menu, wxs(it.text));
    }
    return bar;
}

// Uses the same id mapping as the menus, so a key and its menu item arrive as the same command. An
// entry whose key has no wx counterpart is dropped.
wxAcceleratorTable makeAcceleratorTable(const std::vector<AcceleratorEntry>& entries) {
    std::vector<wxAcceleratorEntry> wxe;
    for (const AcceleratorEntry& e : entries) {
        const int key = wxKeyOfVirtualKey(e.key);
        if (!key) continue;
        int flags = wxACCEL_NORMAL;
        if (e.flags & FSHIFT) flags |= wxACCEL_SHIFT;
        if (e.flags & FCONTROL) flags |= wxACCEL_CTRL;
        if (e.flags & FALT) flags |= wxACCEL_ALT;
        wxe.emplace_back(flags, key, nativeCommandId(e.command));
    }
    return wxAcceleratorTable(static_cast<int>(wxe.size()), wxe.data());
}

} // namespace varnik::ui

// ---- recent files

CRecentFileList::CRecentFileList(std::string key, int size)
    : key_(std::move(key)), size_(std::max(size, 0)) {}

// Makes a relative path absolute, then puts it in front. With size 3 and a, b, c in the list,
// adding b gives b, a, c; adding d after that gives d, b, a.
void CRecentFileList::Add(std::u16string_view path) {
    if (path.empty() || size_ == 0) return;
    std::u16string full(path);
    if (path.front() != u'/') {
        std::error_code ec;
        const auto abs = std::filesystem::absolute(std::filesystem::path(varnik::os::utf16ToUtf8(path)), ec);
        // If the current directory cannot be resolved, the path is kept as given.
        if (!ec) full = varnik::os::utf8ToUtf16(abs.lexically_normal().string());
    }
    // Removing first turns a repeated path into a move to the front instead of a duplicate.
    std::erase(entries_, full);
    entries_.insert(entries_.begin(), full);
    if (static_cast<int>(entries_.size()) > size_) entries_.resize(static_cast<std::size_t>(size_));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < static_cast<int>(entries_.size())) entries_.erase(entries_.begin() + index);
}

// Gaps close up: if File2 is absent, File3 becomes the second entry.
void CRecentFileList::ReadList() {
    entries_.clear();
    for (int i = 1; i <= size_; ++i) {
        const auto v = varnik::os::settings::getString(varnik::os::Root::User, key_ + "/Recent File List",
                                                       "File" + std::to_string(i));
        if (v && !v->empty()) entries_.push_back(varnik::os::utf8ToUtf16(*v));
    }
}

// Goes through all size_ slots and deletes those past the end, so that names dropped from the list
// do not return with the next ReadList.
void CRecentFileList::WriteList() const {
    const std::string key = key_ + "/Recent File List";
    for (int i = 1; i <= size_; ++i) {
        const std::string name = "File" + std::to_string(i);
        if (i <= static_cast<int>(entries_.size()))
            varnik::os::settings::setString(
                varnik::os::Root::User, key, name,
                varnik::os::utf16ToUtf8(entries_[static_cast<std::size_t>(i - 1)]));
        else
            varnik::os::settings::deleteValue(varnik::os::Root::User, key, name);
    }
}

// Replaces the block of recent-file items in place. The item with the first id marks the spot, so
// one must be left behind each time: an empty list inserts the disabled placeholder under that id.
// A menu without that item is not changed.
void CRecentFileList::UpdateMenu(wxMenuBar* bar, std::u16string_view placeholder,
                                 std::u16string_view prompt) const {
    if (!bar) return;
    wxMenu* menu = nullptr;
    wxMenuItem* first = bar->FindItem(varnik::ui::nativeCommandId(ID_FILE_MRU_FILE1), &menu);
    if (!first || !menu) return;
    // Where the entries stand: the position of the first one.
    const auto& items = menu->GetMenuItems();
    // Counted before the old items are destroyed; it stays valid because only items from this
    // position on are expected to go.
    std::size_t pos = 0;
    for (auto* it : items) {
        if (it == first) break;
        ++pos;
    }
    for (UINT id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id)
        if (wxMenuItem* it = menu->FindChildItem(varnik::ui::nativeCommandId(id))) menu->Destroy(it);
    if (entries_.empty()) {
        const int first = varnik::ui::nativeCommandId(ID_FILE_MRU_FILE1);
        menu->Insert(pos, first, wxs(placeholder));
        menu->Enable(first, false);
        return;
    }
    // Bounded by the id range too, so that a long list does not run into the ids after
    // ID_FILE_MRU_LAST.
    for (std::size_t i = 0; i < entries_.size() && i <= ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1; ++i) {
        // '&' in a name would make a mnemonic: it is doubled.
        std::u16string shown;
        for (char16_t c : entries_[i]) {
            shown += c;
            if (c == u'&') shown += u'&';
        }
        // The number is the mnemonic: a first entry "/a&b" is shown as "&1 /a&&b".
        const std::u16string text = u"&" + varnik::os::utf8ToUtf16(std::to_string(i + 1)) + u" " + shown;
        menu->Insert(pos + i, varnik::ui::nativeCommandId(static_cast<UINT>(ID_FILE_MRU_FILE1 + i)),
                     wxs(text), wxs(prompt));
    }
}

// ---- views

CView::CView() = default;
CView::~CView() = default;

CRect CFormView::ItemRect(int x, int y, int cx, int cy) const {
    return varnik::ui::dialogToPixels(template_, x, y, cx, cy);
}

// ---- documents

CDocument::CDocument() = default;

CDocument::~CDocument() = default;

bool CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

// The base reads nothing and only resets the state; the path is recorded by
// CDocTemplate::OpenDocumentFile once this has returned true.
bool CDocument::OnOpenDocument(const std::u16string& path) {
    (void)path;
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

// A false result here makes DoSave stop before it changes the document's path.
bool CDocument::OnSaveDocument(const std::u16string& path) {
    (void)path;
    SetModifiedFlag(false);
    return true;
}

// Ends with delete this, so a caller must not touch the document afterwards. closing_ turns a
// nested call into a no-op.
void CDocument::OnCloseDocument() {
    if (closing_) return;
    closing_ = true;
    // A copy, because DestroyFrame removes its view from views_ during the loop.
    const std::vector<CView*> views = views_;
    for (CView* v : views)
        if (CMDIChildWnd* f = v->GetParentFrame()) f->DestroyFrame();
    views_.clear();
    DeleteContents();
    // The template must forget the document before it is deleted, or its list would keep a
    // dangling pointer.
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
    delete this;
}

// True means the caller may go on: nothing was modified, the save worked, or the user declined to
// save. Cancel, or a save that fails or is itself cancelled, gives false.
bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    std::u16string name = m_strTitle.empty() ? fileTitle(m_strPathName) : m_strTitle;
    std::u16string prompt = AfxGetApp() ? AfxGetApp()->FrameworkString(AFX_IDP_ASK_TO_SAVE) : u"%1";
    if (const std::size_t at = prompt.find(u"%1"); at != std::u16string::npos) prompt.replace(at, 2, name);
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return DoFileSave();
    default:
        return true;
    }
}

// Only the last frame of a document has to ask, since the document lives on in the others.
bool CDocument::CanCloseFrame(CMDIChildWnd* frame) {
    for (CView* v : views_)
        if (v->GetParentFrame() && v->GetParentFrame() != frame) return true; // another frame stays
    return SaveModified();
}

bool CDocument::DoFileSave() {
    return DoSave(m_strPathName);
}

// An empty path asks for one, suggesting the current path, or the title if there is none. With
// replace false the data is written but the document keeps its own path and title.
bool CDocument::DoSave(std::u16string path, bool replace) {
    if (path.empty()) {
        path = m_strPathName.empty() ? m_strTitle : m_strPathName;
        CDocManager* dm = AfxGetApp() ? AfxGetApp()->GetDocManager() : nullptr;
        if (!dm || !dm->DoPromptFileName(path, AFX_IDS_SAVEFILE, OFN_HIDEREADONLY, false, m_pDocTemplate))
            return false;
    }
    if (!OnSaveDocument(path)) return false;
    // Comes after the write, so a failed save leaves the old name in place.
    if (replace) SetPathName(path);
    return true;
}

// True means the command was handled, not that it succeeded: a cancelled save returns true as
// well. After ID_FILE_CLOSE the document may be deleted, so the caller must return without using
// it.
bool CDocument::OnCmdMsg(UINT id) {
    if (id == ID_FILE_SAVE) {
        DoFileSave();
        return true;
    }
    if (id == ID_FILE_SAVE_AS) {
        // The empty path is what forces the prompt.
        DoSave({});
        return true;
    }
    if (id == ID_FILE_CLOSE) {
        if (SaveModified()) OnCloseDocument();
        return true;
    }
    return false;
}

// The title follows the file name: "/home/plan.doc" gives "plan.doc".
void CDocument::SetPathName(const std::u16string& path, bool addToMru) {
    m_strPathName = path;
    SetTitle(fileTitle(path));
    if (addToMru && AfxGetApp()) AfxGetApp()->AddToRecentFileList(path);
}

void CDocument::SetTitle(std::u16string_view title) {
    m_strTitle = title;
    for (CView* v : views_)
        if (v->GetParentFrame()) v->GetParentFrame()->UpdateFrameTitle();
}

// Ignores null and a view already listed, so views_ holds no null and no duplicates.
void CDocument::AddView(CView* view) {
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
    views_.push_back(view);
    view->m_pDocument = this;
}

// Only breaks the link in both directions; the view stays alive, owned by its frame.
void CDocument::RemoveView(CView* view) {
    std::erase(views_, view);
    if (view) view->m_pDocument = nullptr;
}

// The sender is skipped; a null sender updates every view.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint) {
    for (CView* v : views_)
        if (v != sender) v->OnUpdate(sender, hint);
}

// ---- templates

CDocTemplate::CDocTemplate(UINT resourceId, std::u16string docString, DocFactory doc, FrameFactory frame,
                           ViewFactory view)
    : id_(resourceId), docString_(std::move(docString)), makeDoc_(std::move(doc)),
      makeFrame_(std::move(frame)), makeView_(std::move(view)) {}

CDocTemplate::~CDocTemplate() {
    // A copy, because each closing document removes itself from docs_.
    const std::vector<CDocument*> docs = docs_;
    for (CDocument* d : docs)
        d->OnCloseDocument();
}

// Picks one newline-separated field: index 2 of "a\nb\nc" is "c", and index 3 fails. A field that
// exists but is empty also returns false.
bool CDocTemplate::GetDocString(std::u16string& out, DocString index) const {
    out.clear();
    std::size_t at = 0;
    for (int i = 0; i < static_cast<int>(index); ++i) {
        at = docString_.find(u'\n', at);
        if (at == std::u16string::npos) return false;
        ++at;
    }
    const std::size_t end = docString_.find(u'\n', at);
    out = docString_.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    return !out.empty();
}

// Splits at ';' and skips empty parts: ".txt;;.text" gives two extensions. They keep their dot,
// which MatchesExtension and the file filter rely on.
std::vector<std::u16string> CDocTemplate::Extensions() const {
    std::u16string exts;
    std::vector<std::u16string> out;
    if (!GetDocString(exts, DocString::filterExt)) return out;
    std::size_t at = 0;
    while (at <= exts.size()) {
        const std::size_t end = std::min(exts.find(u';', at), exts.size());
        if (end > at) out.push_back(exts.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool CDocTemplate::MatchesExtension(std::u16string_view path) const {
    for (const std::u16string& e : Extensions())
        if (endsWithNoCase(path, e)) return true;
    return false;
}

void CDocTemplate::SetMainFrame(CMDIFrameWnd* frame) {
    mainFrameSlot() = frame;
}

CMDIFrameWnd* CDocTemplate::MainFrame() {
    return mainFrameSlot();
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    std::erase(docs_, doc);
}

// Also serves the New Window command, which puts a second frame on an existing document.
CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* doc) {
    CMDIFrameWnd* parent = MainFrame();
    if (!doc || !parent || !makeFrame_ || !makeView_) return nullptr;
    CMDIChildWnd* frame = makeFrame_();
    if (!frame) return nullptr;
    CView* view = makeView_();
    if (!view || !frame->LoadFrame(parent, doc, view)) {
        // LoadFrame fails only before it takes ownership of the view, so the view is still ours to
        // delete. A frame that already has a parent is taken down through DestroyFrame, a bare one
        // is simply deleted.
        delete view;
        if (frame->GetParent())
            frame->DestroyFrame();
        else
            delete frame;
        return nullptr;
    }
    return frame;
}

// The document is listed before anything can fail, so each error path can end in OnCloseDocument,
// which unlists and deletes it. The frame and view exist before the contents are loaded;
// OnInitialUpdate tells the view when they are there.
CDocument* CDocTemplate::OpenDocumentFile(const std::u16string& path, bool makeVisible) {
    CDocument* doc = makeDoc_ ? makeDoc_() : nullptr;
    if (!doc) return nullptr;
    doc->m_pDocTemplate = this;
    docs_.push_back(doc);
    CMDIChildWnd* frame = CreateNewFrame(doc);
    if (!frame) {
        doc->OnCloseDocument();
        return nullptr;
    }
    if (path.empty()) {
        std::u16string name;
        GetDocString(name, DocString::docName);
        // A docName of "Chart" gives the title "Chart1".
        doc->SetTitle(name.empty() ? u"Untitled" : name + u"1");
        if (!doc->OnNewDocument()) {
            doc->OnCloseDocument();
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(path)) {
            doc->OnCloseDocument();
            return nullptr;
        }
        doc->SetPathName(path);
    }
    if (CView* v = frame->GetActiveView()) v->OnInitialUpdate();
    if (makeVisible) {
        frame->Show();
        frame->Activate();
    }
    frame->UpdateFrameTitle();
    return doc;
}

// ---- document manager

CDocManager::CDocManager() = default;

CDocManager::~CDocManager() = default;

void CDocManager::AddDocTemplate(std::unique_ptr<CDocTemplate> t) {
    if (t) templates_.push_back(std::move(t));
}

// fileName carries the suggestion in and is changed only on OK. A template limits the filters to
// its own; null offers those of every template that has a filter name.
bool CDocManager::DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, bool openDialog,
                                   CDocTemplate* t) {
    CFileDialog dlg(openDialog, {}, fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | flags);
    dlg.m_ofn.lpstrTitle = AfxGetApp() ? AfxGetApp()->FrameworkString(titleId) : std::u16string();
    for (const auto& tp : templates_) {
        if (t && tp.get() != t) continue;
        std::u16string name;
        if (!tp->GetDocString(name, DocString::filterName)) continue;
        std::u16string patterns;
        // Extensions ".txt" and ".text" become "*.txt;*.text".
        for (const auto& e : tp->Extensions())
            patterns += (patterns.empty() ? u"*" : u";*") + e;
        dlg.m_ofn.lpstrFilter += name + u'\0' + patterns + u'\0';
    }
    dlg.m_ofn.lpstrFilter += std::u16string(u"*.*") + u'\0' + u"*.*" + u'\0';
    if (dlg.DoModal() != IDOK) return false;
    fileName = dlg.GetPathName();
    return true;
}

// The order of AddDocTemplate matters: the first match wins, and the first template also takes
// paths that nothing matches.
CDocTemplate* CDocManager::TemplateOf(std::u16string_view path) const {
    for (const auto& t : templates_)
        if (t->MatchesExtension(path)) return t.get();
    return templates_.empty() ? nullptr : templates_.front().get();
}

// A document already open under this path is brought to the front and returned instead of being
// loaded a second time.
CDocument* CDocManager::OpenDocumentFile(const std::u16string& path) {
    if (path.empty()) return nullptr;
    for (const auto& t : templates_)
        for (CDocument* d : t->Documents())
            if (d->GetPathName() == path) {
                if (!d->Views().empty() && d->Views().front()->GetParentFrame())
                    d->Views().front()->GetParentFrame()->Activate();
                return d;
            }
    CDocTemplate* t = TemplateOf(path);
    return t ? t->OpenDocumentFile(path) : nullptr;
}

void CDocManager::OnFileOpen() {
    std::u16string name;
    if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_FILEMUSTEXIST, true, nullptr)) return;
    if (AfxGetApp())
        AfxGetApp()->OpenDocumentFile(name);
    else
        OpenDocumentFile(name);
}

// Stops at the first refusal and closes nothing, so the caller can still call off the exit.
// Documents saved before that stay saved.
bool CDocManager::SaveAllModified() {
    for (const auto& t : templates_)
        for (CDocument* d : t->Documents())
            if (!d->SaveModified()) return false;
    return true;
}

// Does not ask about changes; SaveAllModified has to come first if the user is to be asked. The
// list is copied because closing shortens it.
void CDocManager::CloseAllDocuments() {
    for (const auto& t : templates_) {
        const std::vector<CDocument*> docs = t->Documents();
        for (CDocument* d : docs)
            d->OnCloseDocument();
    }
}

int CDocManager::DocumentCount() const {
    int n = 0;
    for (const auto& t : templates_)
        n += static_cast<int>(t->Documents().size());
    return n;
}

// ---- child frame

CMDIChildWnd::CMDIChildWnd() = default;

// onClose and DestroyFrame clear view_ and doc_ beforehand, so the first part acts only when the
// frame is destroyed some other way.
CMDIChildWnd::~CMDIChildWnd() {
    if (view_) {
        CView* v = view_.get();
        if (doc_) doc_->RemoveView(v);
        view_.reset();
    }
    CDocument* doc = doc_;
    doc_ = nullptr;
    if (doc && doc->Views().empty()) doc->OnCloseDocument();
    // Put off until this child is gone, so that the title is built from the child that is active
    // then. The main frame is looked up again because it may have changed by that time.
    if (CMDIFrameWnd* f = CDocTemplate::MainFrame())
        f->CallAfter([] {
            if (CMDIFrameWnd* main = CDocTemplate::MainFrame()) main->UpdateFrameTitle();
        });
}

bool CMDIChildWnd::LoadFrame(CMDIFrameWnd* parent, CDocument* doc, CView* view) {
    if (!parent || !view || !Create(parent, wxID_ANY, wxString())) return false;
    // The links between frame, view and document are set before CreateChild, so code that runs
    // while the view is created can already reach all three.
    doc_ = doc;
    view_.reset(view);
    view->frame_ = this;
    if (doc) doc->AddView(view);
    const wxSize s = GetClientSize();
    // A new frame may have no client area yet; the size is raised to at least 1 by 1.
    view->CreateChild(this, CRect(0, 0, std::max(s.x, 1), std::max(s.y, 1)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view->GetSafeHwnd(), 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_CLOSE_WINDOW, &CMDIChildWnd::onClose, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { RouteCommand(varnik::ui::commandOfNativeId(e.GetId())); });
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        if (view_) view_->OnActivateView(e.GetActive());
        if (CMDIFrameWnd* f = CDocTemplate::MainFrame(); f && e.GetActive()) f->UpdateFrameTitle();
        e.Skip();
    });
    OnCreateFrame();
    return true;
}

// Offers the command to view, document, frame and main frame in turn, and the first that returns
// true ends the search. It returns at once after the document handled it, because a close command
// may have deleted that document.
bool CMDIChildWnd::RouteCommand(UINT id) {
    if (view_ && view_->OnCmdMsg(id)) return true;
    if (doc_ && doc_->OnCmdMsg(id)) return true;
    if (id == ID_WINDOW_NEW && doc_ && doc_->GetDocTemplate()) {
        if (CMDIChildWnd* f = doc_->GetDocTemplate()->CreateNewFrame(doc_)) {
            if (f->GetActiveView()) f->GetActiveView()->OnInitialUpdate();
            f->Show();
            f->Activate();
            // A second view makes the numbers appear, so the titles of the older frames change
            // too.
            for (CView* v : doc_->Views())
                if (v->GetParentFrame()) v->GetParentFrame()->UpdateFrameTitle();
        }
        return true;
    }
    if (OnFrameCommand(id)) return true;
    CMDIFrameWnd* main = CDocTemplate::MainFrame();
    return main && main->RouteCommand(id);
}

// With several views the title carries the view's place in the document's list, as in
// "plan.doc:2"; a single view gets no number.
void CMDIChildWnd::UpdateFrameTitle() {
    if (!doc_) return;
    std::u16string title = doc_->GetTitle();
    const auto& views = doc_->Views();
    if (views.size() > 1) {
        const auto at = std::find(views.begin(), views.end(), view_.get());
        title += u":" + varnik::os::utf8ToUtf16(std::to_string(at - views.begin() + 1));
    }
    SetTitle(wxs(title));
    if (CMDIFrameWnd* f = CDocTemplate::MainFrame()) f->UpdateFrameTitle();
}

// Used when the document is closing: doc_ is cleared so that the destructor does not close the
// document again.
void CMDIChildWnd::DestroyFrame() {
    if (destroying_) return;
    destroying_ = true;
    if (view_) {
        if (doc_) doc_->RemoveView(view_.get());
        view_.reset();
    }
    doc_ = nullptr;
    Destroy();
}

void CMDIChildWnd::onClose(wxCloseEvent& e) {
    // Asks only when the close can still be refused.
    if (doc_ && e.CanVeto() && !doc_->CanCloseFrame(this)) {
        e.Veto();
        return;
    }
    CDocument* doc = doc_;
    if (view_) {
        // The view must leave the document first, since the test below closes a document that has
        // no views left.
        if (doc) doc->RemoveView(view_.get());
        view_.reset();
    }
    doc_ = nullptr;
    destroying_ = true;
    if (doc && doc->Views().empty()) doc->OnCloseDocument();
    Destroy();
}

// ---- main frame

CMDIFrameWnd::CMDIFrameWnd() = default;

CMDIFrameWnd::~CMDIFrameWnd() {
    // Another frame may have been registered since; only its own entry is cleared.
    if (CDocTemplate::MainFrame() == this) CDocTemplate::SetMainFrame(nullptr);
}

bool CMDIFrameWnd::CreateFrame(std::u16string_view title, const CSize& size) {
    title_ = title;
    if (!Create(nullptr, wxID_ANY, wxs(title), wxDefaultPosition, wxSize(size.cx, size.cy))) return false;
    // Registered before OnCreateFrame, so that documents opened from there find their parent
    // frame.
    CDocTemplate::SetMainFrame(this);
    // The main frame's own menu and the accelerators: the active child
    // routes first (a child's menu routes in the child and goes no further).
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        const UINT id = varnik::ui::commandOfNativeId(e.GetId());
        // The child's RouteCommand already ends at this frame, so the two are alternatives;
        // calling both would run a command twice.
        const bool done = MDIGetActiveChild() ? MDIGetActiveChild()->RouteCommand(id) : RouteCommand(id);
        if (!done) e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // Once the close is accepted, or cannot be refused, the documents are closed without
        // further questions.
        if (e.CanVeto() && !CanCloseFrame()) {
            e.Veto();
            return;
        }
        if (AfxGetApp() && AfxGetApp()->GetDocManager()) AfxGetApp()->GetDocManager()->CloseAllDocuments();
        Destroy();
    });
    if (!OnCreateFrame()) {
        Destroy();
        return false;
    }
    return true;
}

bool CMDIFrameWnd::RouteCommand(UINT id) {
    if (OnFrameCommand(id)) return true;
    return AfxGetApp() && AfxGetApp()->OnAppCommand(id);
}

bool CMDIFrameWnd::OnFrameCommand(UINT id) {
    switch (id) {
    case ID_WINDOW_CASCADE:
        Cascade();
        return true;
    case ID_WINDOW_TILE_HORZ:
        Tile(wxHORIZONTAL);
        return true;
    case ID_WINDOW_ARRANGE:
        ArrangeIcons();
        return true;
    case ID_NEXT_PANE:
        ActivateNext();
        return true;
    case ID_PREV_PANE:
        ActivatePrevious();
        return true;
    default:
        return false;
    }
}

// Null when no child is active or the active one is of another class.
CMDIChildWnd* CMDIFrameWnd::MDIGetActiveChild() const {
    return dynamic_cast<CMDIChildWnd*>(GetActiveChild());
}

bool CMDIFrameWnd::CanCloseFrame() {
    CDocManager* dm = AfxGetApp() ? AfxGetApp()->GetDocManager() : nullptr;
    return !dm || dm->SaveAllModified();
}

void CMDIFrameWnd::SetBaseTitle(std::u16string_view title) {
    title_ = title;
    UpdateFrameTitle();
}

// Built anew from title_ each time, so document names do not pile up: "App" with an active
// "plan.doc" gives "App - plan.doc".
void CMDIFrameWnd::UpdateFrameTitle() {
    std::u16string t = title_;
    if (CMDIChildWnd* c = MDIGetActiveChild(); c && c->GetActiveDocument())
        t += u" - " + c->GetActiveDocument()->GetTitle();
    SetTitle(wxs(t));
}
