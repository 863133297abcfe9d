// The application object, the document/view classes and the common controls
// of the window layer, under Xvfb.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/test_app.h"

namespace {

std::vector<std::string> gRoute; // where commands went, in order

// Notes that a command reached the application, then lets the base class act on it. It also keeps
// the last key offered to pre-translation, so a test can see how wx codes were converted.
class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(u"DocviewTest") {}
    bool OnAppCommand(UINT id) override {
        gRoute.push_back("app");
        return CWinApp::OnAppCommand(id);
    }
    KeyRoute PreTranslateKeyDown(UINT vk, int16_t shift) override {
        lastKey = vk;
        lastShift = shift;
        // Escape is the one key treated specially, which gives the key test both outcomes of
        // FilterEvent to compare.
        return vk == VK_ESCAPE ? KeyRoute::Untranslated : KeyRoute::Usual;
    }
    UINT lastKey = 0;
    int16_t lastShift = 0;
};

TestApp* gApp = nullptr;

MenuItemTemplate item(UINT id, std::u16string text) {
    MenuItemTemplate m;
    m.id = id;
    m.text = std::move(text);
    return m;
}
MenuItemTemplate separator() {
    MenuItemTemplate m;
    m.separator = true;
    return m;
}
MenuItemTemplate popup(std::u16string text, std::vector<MenuItemTemplate> items) {
    MenuItemTemplate m;
    m.text = std::move(text);
    m.popup = std::move(items);
    m.isPopup = true;
    return m;
}

// Starts wx once per process with TestApp as the application object. The static initialiser runs
// on the first call, and later calls return the remembered result, so a failed start is not tried
// again.
bool startApp() {
    static bool started = [] {
        // Static because wx keeps referring to the arguments after wxEntryStart has returned.
        static int argc = 1;
        static char name[] = "docview-test";
        static char* argv[] = {name, nullptr};
        // Turns a wx assertion into a failure of the running test. The default handler could put
        // up a dialog, and nobody would be there to close it.
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                ADD_FAILURE() << "wx assertion " << file.utf8_string() << ":" << line << ": "
                              << cond.utf8_string() << " " << msg.utf8_string();
            });
        gApp = new TestApp;
        // Has to come before wxEntryStart, which would otherwise create an application object of
        // its own. From here on wx owns the object.
        wxApp::SetInstance(gApp);
        if (!wxEntryStart(argc, argv)) return false;
        std::atexit([] { wxEntryCleanup(); });
        return wxTheApp->CallOnInit();
    }();
    return started;
}

struct Doc : CDocument {
    // Counts the living documents, so the tests can tell when a document is really deleted and not
    // just closed.
    static inline int alive = 0;
    Doc() { ++alive; }
    ~Doc() override { --alive; }
    // Decides by the name alone and reads nothing. The paths used in the tests need not exist, and
    // any path containing "bad" is a failed open.
    bool OnOpenDocument(const std::u16string& path) override {
        return path.find(u"bad") == std::u16string::npos;
    }
    // Logs first, then decides. The handlers each claim one id: view 1, document 2, child frame 3,
    // main frame 4. Other ids travel on, so the log shows how far a command got.
    bool OnCmdMsg(UINT id) override {
        gRoute.push_back("doc");
        return id == 2 || CDocument::OnCmdMsg(id);
    }
};
struct View : CView {
    bool OnCmdMsg(UINT id) override {
        gRoute.push_back("view");
        return id == 1;
    }
};
struct Child : CMDIChildWnd {
    bool OnFrameCommand(UINT id) override {
        gRoute.push_back("child");
        return id == 3;
    }
};
struct Main : CMDIFrameWnd {
    bool OnFrameCommand(UINT id) override {
        gRoute.push_back("main");
        return id == 4 || CMDIFrameWnd::OnFrameCommand(id);
    }
};

class DocviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startApp());
        gRoute.clear();
        // The application outlives the single test, and so do its templates. They are added the
        // first time only; a second round would leave four in the list and upset lookups by
        // position.
        if (!gApp->GetDocManager()) {
            gApp->AddDocTemplate(std::make_unique<CMultiDocTemplate>(
                7, u"\nDoc\nDoc\nData (*.dat;*.raw)\n.dat;.raw\nTest.Document\nTest Document",
                [] { return new Doc; }, [] { return new Child; }, [] { return new View; }));
            gApp->AddDocTemplate(std::make_unique<CMultiDocTemplate>(
                8, u"", [] { return new Doc; }, [] { return new Child; }, [] { return new View; }));
        }
        // A fresh main frame for each test, made known to the application as its main window.
        frame = new Main;
        ASSERT_TRUE(frame->CreateFrame(u"Main"));
        gApp->m_pMainWnd = frame;
        frame->Show();
    }
    void TearDown() override {
        // Documents go first, while the main frame that holds their child windows still exists.
        // The pump then finishes the pending deletions before the pointer to the frame is cleared.
        gApp->GetDocManager()->CloseAllDocuments();
        frame->Destroy();
        varnik::ui::pumpWx();
        gApp->m_pMainWnd = nullptr;
    }
    CDocTemplate& first() { return *gApp->GetDocManager()->Templates().front(); }
    Main* frame = nullptr;
};

TEST_F(DocviewTest, DocumentStringFieldsAndExtensions) {
    std::u16string s;
    // The string is split at newlines. It starts with one, so the window title is empty, and an
    // empty field is answered with false. The filter name is the fourth field, the registered type
    // name the last.
    EXPECT_FALSE(first().GetDocString(s, DocString::windowTitle));
    EXPECT_TRUE(first().GetDocString(s, DocString::filterName));
    EXPECT_EQ(s, u"Data (*.dat;*.raw)");
    EXPECT_TRUE(first().GetDocString(s, DocString::regFileTypeName));
    EXPECT_EQ(s, u"Test Document");
    EXPECT_EQ(first().Extensions(), (std::vector<std::u16string>{u".dat", u".raw"}));
    // The extension is compared as a whole and without regard to case: .RAW matches .raw, while
    // .rawx does not match by its beginning.
    EXPECT_TRUE(first().MatchesExtension(u"/x/A.RAW"));
    EXPECT_FALSE(first().MatchesExtension(u"/x/a.rawx"));
    // The second template has an empty string. Asking for a field it lacks gives false, and its
    // extension list is empty.
    const CDocTemplate& empty = *gApp->GetDocManager()->Templates()[1];
    EXPECT_FALSE(empty.GetDocString(s, DocString::filterName));
    EXPECT_TRUE(empty.Extensions().empty());
}

TEST_F(DocviewTest, CommandsGoViewDocumentChildMainApp) {
    // An empty path makes a new, untitled document, with a view and a child frame that becomes the
    // active one.
    ASSERT_NE(first().OpenDocumentFile({}), nullptr);
    CMDIChildWnd* child = frame->MDIGetActiveChild();
    ASSERT_NE(child, nullptr);
    struct Case {
        UINT id;
        std::vector<std::string> route;
    };
    // Each route ends at the handler that claims the id. Nobody claims 99, so it passes everyone
    // and ends at the application.
    const Case cases[] = {{1, {"view"}},
                          {2, {"view", "doc"}},
                          {3, {"view", "doc", "child"}},
                          {4, {"view", "doc", "child", "main"}},
                          {99, {"view", "doc", "child", "main", "app"}}};
    for (const Case& c : cases) {
        gRoute.clear();
        // The command is given to the child frame, yet the view and its document are asked before
        // the frame itself.
        child->RouteCommand(c.id);
        EXPECT_EQ(gRoute, c.route) << c.id;
    }
}

TEST_F(DocviewTest, LastFrameClosedEndsTheDocumentAFailedOpenLeavesNone) {
    // Counts are compared with this starting value, not with zero.
    const int before = Doc::alive;
    CDocument* doc = first().OpenDocumentFile(u"/tmp/a.dat");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), u"a.dat");
    CMDIChildWnd* f1 = doc->Views().front()->GetParentFrame();
    // Opens a second frame on the same document: one document, two views, and the title gets a
    // number.
    f1->RouteCommand(ID_WINDOW_NEW);
    ASSERT_EQ(doc->Views().size(), 2u);
    CMDIChildWnd* f2 = doc->Views().back()->GetParentFrame();
    EXPECT_EQ(f2->GetTitle().utf8_string(), "a.dat:2");
    f1->Close();
    // Close only starts the destruction, so the counts are checked after the pump. The document
    // survives this first close because one view is left; closing the second frame ends it.
    varnik::ui::pumpWx();
    EXPECT_EQ(Doc::alive, before + 1);
    ASSERT_EQ(doc->Views().size(), 1u);
    f2->Close();
    varnik::ui::pumpWx();
    EXPECT_EQ(Doc::alive, before);
    // A document object is made before the open can fail. The caller gets null, and the count
    // shows that the object was deleted again.
    EXPECT_EQ(first().OpenDocumentFile(u"/tmp/bad.dat"), nullptr);
    varnik::ui::pumpWx();
    EXPECT_EQ(Doc::alive, before);
    EXPECT_EQ(gApp->GetDocManager()->DocumentCount(), 0);
}

TEST_F(DocviewTest, TemplateOfAFileAndOneDocumentPerPath) {
    CDocManager* dm = gApp->GetDocManager();
    EXPECT_EQ(dm->TemplateOf(u"x.RAW"), &first());
    // No template has this extension, so the first one is taken as the fallback. The line above is
    // a real match, found without regard to case.
    EXPECT_EQ(dm->TemplateOf(u"x.other"), &first());
    CDocument* a = dm->OpenDocumentFile(u"/tmp/same.dat");
    ASSERT_NE(a, nullptr);
    // A path that is already open gives back the existing document, so two documents never compete
    // for one file.
    EXPECT_EQ(dm->OpenDocumentFile(u"/tmp/same.dat"), a);
    EXPECT_EQ(dm->DocumentCount(), 1);
}

TEST_F(DocviewTest, RecentFilesNewestFirstBoundedAndStored) {
    gApp->SetRegistryKey(u"KYT");
    gApp->LoadStdProfileSettings(3);
    CRecentFileList* mru = gApp->RecentFileList();
    // With room for three the list goes 1, then 2 1, then 3 2 1. Adding 2 again moves it to the
    // front, 2 3 1, and adding 4 pushes out the oldest: 4 2 3.
    for (const char16_t* p : {u"/a/1", u"/a/2", u"/a/3", u"/a/2", u"/a/4"})
        mru->Add(p);
    EXPECT_EQ(mru->Entries(), (std::vector<std::u16string>{u"/a/4", u"/a/2", u"/a/3"}));
    mru->WriteList();
    // A second list on the same key, so what it reads has to come from the stored profile and not
    // from memory shared with the first.
    CRecentFileList again(gApp->ProfileKey(), 3);
    again.ReadList();
    EXPECT_EQ(again.Entries(), mru->Entries());
    EXPECT_EQ(gApp->ProfileKey(), "Software/KYT/DocviewTest");

    MenuTemplate t{1,
                   {popup(u"&File", {item(ID_FILE_OPEN, u"Open"), item(ID_FILE_MRU_FILE1, u"Recent"),
                                     item(ID_APP_EXIT, u"Exit")})}};
    std::unique_ptr<wxMenuBar> bar(varnik::ui::makeMenuBar(t));
    // The single "Recent" item is a placeholder that gives way to one item per entry: Open, three
    // files and Exit make five. Command ids count up from ID_FILE_MRU_FILE1, so the third file, at
    // position 3, has that id plus 2.
    again.UpdateMenu(bar.get(), u"Recent", u"Open this document");
    wxMenu* file = bar->GetMenu(0);
    ASSERT_EQ(file->GetMenuItemCount(), 5u);
    EXPECT_EQ(file->FindItemByPosition(1)->GetItemLabel().utf8_string(), "&1 /a/4");
    EXPECT_EQ(varnik::ui::commandOfNativeId(file->FindItemByPosition(3)->GetId()), ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(file->FindItemByPosition(1)->GetHelp().utf8_string(), "Open this document");
    CRecentFileList none("Software/KYT/Nothing", 4);
    // The same bar is updated again, now from an empty list. The three file items must go and the
    // placeholder return, disabled, which leaves Open, Recent and Exit.
    none.UpdateMenu(bar.get(), u"Recent", u"");
    ASSERT_EQ(file->GetMenuItemCount(), 3u);
    EXPECT_FALSE(file->IsEnabled(varnik::ui::nativeCommandId(ID_FILE_MRU_FILE1)));
    // A recent entry that no longer opens leaves the list.
    gApp->RecentFileList()->Add(u"/tmp/bad.dat");
    // The newest entry is the path that Doc refuses. The command still counts as handled, the
    // entry is dropped and /a/4 is first again.
    EXPECT_TRUE(gApp->OnAppCommand(ID_FILE_MRU_FILE1));
    EXPECT_EQ(gApp->RecentFileList()->Entries().front(), u"/a/4");
}

TEST_F(DocviewTest, MenuBarOfATemplateAndAccelerators) {
    // The second top-level entry is a plain command without a popup. It still becomes a menu of
    // its own in the bar, and command 12 can be found there.
    MenuTemplate t{
        1,
        {popup(u"&File", {item(10, u"&New\tCtrl+N"), separator(), item(11, u"E&xit")}), item(12, u"&Help")}};
    std::unique_ptr<wxMenuBar> bar(varnik::ui::makeMenuBar(t));
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 3u);
    EXPECT_NE(bar->FindItem(12), nullptr);
    // Windows command ids run up to 65535, beyond the 32767 that wx accepts for an id. Large ones
    // are therefore moved below that bound, and the mapping has to be reversible and keep
    // neighbours apart.
    EXPECT_EQ(varnik::ui::commandOfNativeId(varnik::ui::nativeCommandId(57600)), 57600u);
    EXPECT_LT(varnik::ui::nativeCommandId(57600), 0x7fff);
    EXPECT_NE(varnik::ui::nativeCommandId(57600), varnik::ui::nativeCommandId(57601));
    EXPECT_EQ(bar->GetMenuLabel(1).utf8_string(), "&Help");
    const auto table = varnik::ui::makeAcceleratorTable(
        {{FVIRTKEY | FCONTROL, 'N', 10}, {FVIRTKEY | FSHIFT, VK_DELETE, 11}});
    EXPECT_TRUE(table.IsOk());
    struct Case {
        UINT vk;
        int wx;
    };
    // Letters keep their code, while named keys need translating. Function keys are consecutive:
    // VK_F1 + 5 is F6.
    for (const Case& c :
         {Case{'N', 'N'}, Case{VK_DELETE, WXK_DELETE}, Case{VK_F1 + 5, WXK_F6}, Case{VK_BACK, WXK_BACK}})
        EXPECT_EQ(varnik::ui::wxKeyOfVirtualKey(c.vk), c.wx) << c.vk;
}

TEST_F(DocviewTest, KeysReachThePreTranslationFirst) {
    struct Case {
        int key;
        int modifiers;
        UINT vk;
        int16_t shift;
        int filtered; // what the filter answers
    };
    const Case cases[] = {{WXK_ESCAPE, wxMOD_NONE, VK_ESCAPE, 0, wxApp::Event_Processed},
                          {'C', wxMOD_RAW_CONTROL, 'C', CTRL_MASK, wxApp::Event_Skip},
                          {WXK_DELETE, wxMOD_SHIFT, VK_DELETE, SHIFT_MASK, wxApp::Event_Skip}};
    // FilterEvent is called directly with a built event, so neither focus nor a running event loop
    // matters.
    for (const Case& c : cases) {
        wxKeyEvent e(wxEVT_CHAR_HOOK);
        e.m_keyCode = c.key;
        e.SetRawControlDown((c.modifiers & wxMOD_RAW_CONTROL) != 0);
        e.SetShiftDown((c.modifiers & wxMOD_SHIFT) != 0);
        EXPECT_EQ(gApp->FilterEvent(e), c.filtered) << c.key;
        EXPECT_EQ(gApp->lastKey, c.vk);
        EXPECT_EQ(gApp->lastShift, c.shift);
        // Untranslated takes the hook event but allows the plain key event to follow, so Escape
        // reaches the focused window without being interpreted on the way. For the usual keys the
        // filter simply steps aside.
        EXPECT_EQ(e.IsNextEventAllowed(), c.filtered == wxApp::Event_Processed);
    }
}

TEST_F(DocviewTest, FilterListsBecomeWildcards) {
    using namespace std::string_literals;
    struct Case {
        std::u16string filter;
        std::u16string wildcard;
    };
    // The input is pairs of name and pattern, each ended by a NUL; the s suffix keeps those NULs
    // in the string. As | separates fields in a wx wildcard, one inside a name becomes a space. A
    // name without a pattern is dropped, alone or at the end.
    const Case cases[] = {
        {u"A\0*.a;*.b\0All\0*.*\0\0"s, u"A|*.a;*.b|All|*.*"},
        {u"A|B\0*.a\0\0"s, u"A B|*.a"},
        {u"Name only\0"s, u""},
        {u""s, u""},
        {u"A\0*.a\0B"s, u"A|*.a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varnik::ui::wildcardOfFilter(c.filter), c.wildcard);
}

TEST_F(DocviewTest, FileDialogAnswersItsResponderAndKeepsTheBufferLimit) {
    CFileDialog dlg(true, {}, u"start");
    std::u16string seenName;
    // The responder takes the user's place: it sees the dialog as set up, here with the initial
    // name, and writes its choice into the same field that GetPathName reads afterwards.
    CFileDialog::SetResponder([&](CFileDialog& d) {
        seenName = d.m_ofn.lpstrFile;
        d.m_ofn.lpstrFile = u"/tmp/chosen";
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(seenName, u"start");
    EXPECT_EQ(dlg.GetPathName(), u"/tmp/chosen");
    CFileDialog::SetResponder([](CFileDialog& d) {
        // 260 characters leave no room for the closing NUL in a buffer of 260. The dialog then
        // answers IDCANCEL although the responder said OK.
        d.m_ofn.lpstrFile = std::u16string(260, u'x');
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The responder is static and would stay in force for later tests, so it is removed here.
    CFileDialog::SetResponder({});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL); // unattended: nothing shown
}

TEST_F(DocviewTest, StatusBarPanesAndProgressMarquee) {
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    // One separator makes one pane, index 0, which starts empty. Index 1 does not exist, and
    // setting it is refused.
    const UINT ids[] = {ID_SEPARATOR};
    ASSERT_TRUE(bar.SetIndicators(ids, 1));
    EXPECT_TRUE(bar.GetPaneText(0).empty());
    EXPECT_TRUE(bar.SetPaneText(0, u"Статус"));
    EXPECT_EQ(bar.GetPaneText(0), u"Статус");
    EXPECT_FALSE(bar.SetPaneText(1, u"x"));

    CProgressCtrl p;
    ASSERT_TRUE(p.Create(frame, CRect(0, 0, 100, 20), 1016));
    p.SetRange(0, 100);
    // SetPos returns the position before the call, hence 0.
    EXPECT_EQ(p.SetPos(40), 0);
    EXPECT_EQ(p.wxgauge()->GetValue(), 40);
    p.SetMarquee(true, 100);
    EXPECT_FALSE(p.IsMarqueeRunning()) << "a marquee needs the style";
    p.ModifyStyle(0, PBS_MARQUEE);
    p.SetMarquee(true, 100);
    EXPECT_TRUE(p.IsMarqueeRunning());
    EXPECT_EQ(p.MarqueeStep(), 100u);
    // The position can be set while the marquee runs. It is remembered, and the gauge shows 70
    // once the marquee has stopped.
    p.SetPos(70);
    EXPECT_EQ(p.GetPos(), 70);
    p.SetMarquee(false, 0);
    p.ModifyStyle(PBS_MARQUEE, 0);
    EXPECT_FALSE(p.IsMarqueeRunning());
    EXPECT_EQ(p.wxgauge()->GetValue(), 70);
}

// A view whose page count the test chooses. It logs each hook as it is called, and with no pages
// it declines in OnPreparePrinting.
struct ReportView : CView {
    bool OnPreparePrinting(CPrintInfo* info) override {
        info->m_nMaxPage = pages;
        return pages > 0;
    }
    void OnBeginPrinting(wxDC&, CPrintInfo*) override { events.push_back("begin"); }
    void OnPrint(wxDC& dc, CPrintInfo* info) override {
        events.push_back("page " + std::to_string(info->m_nCurPage));
        dc.SetBrush(*wxBLACK_BRUSH);
        // Fills the upper left quarter of the page, so a painted and an untouched spot can both be
        // checked.
        dc.DrawRectangle(0, 0, info->m_rectDraw.Width() / 2, info->m_rectDraw.Height() / 2);
    }
    void OnEndPrinting(wxDC&, CPrintInfo*) override { events.push_back("end"); }
    UINT pages = 2;
    std::vector<std::string> events;
};

TEST_F(DocviewTest, PrintHooksRunInOrderAndDrawThePages) {
    wxBitmap bmp(100, 80, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    ReportView v;
    CPrintInfo info;
    EXPECT_EQ(v.PrintTo(dc, info), 2);
    EXPECT_EQ(v.events, (std::vector<std::string>{"begin", "page 1", "page 2", "end"}));
    EXPECT_EQ(info.m_rectDraw, CRect(0, 0, 100, 80));
    // The bitmap has to be released from the device context before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage img = bmp.ConvertToImage();
    // The page is 100 by 80, so the black rectangle covers 50 by 40. (10, 10) lies inside it and
    // (90, 70) outside.
    EXPECT_EQ(img.GetRed(10, 10), 0);
    EXPECT_EQ(img.GetRed(90, 70), 255);
    ReportView none;
    none.pages = 0;
    CPrintInfo info2;
    EXPECT_EQ(none.PrintTo(dc, info2), 0);
    EXPECT_TRUE(none.events.empty()) << "a view that declines prints nothing";
    EXPECT_FALSE(v.OnFilePrint()) << "unattended: no print dialog";
}

TEST_F(DocviewTest, UnattendedMessageBoxesAnswerTheirDefaultAndAreLogged) {
    EXPECT_EQ(AfxMessageBox(u"first", MB_OK | MB_ICONERROR), IDOK);
    // The answer for a box with Yes, No and Cancel is No, so an unattended run neither agrees nor
    // counts as cancelled.
    EXPECT_EQ(AfxMessageBox(u"second", MB_YESNOCANCEL), IDNO);
    const auto logged = varnik::ui::loggedMessageBoxes();
    ASSERT_GE(logged.size(), 2u);
    // The log may already hold messages from earlier in the process, so the two are looked up from
    // its end.
    EXPECT_EQ(logged[logged.size() - 2], u"first");
    EXPECT_EQ(logged.back(), u"second");
}

} // namespace
