// The column tree's window under Xvfb, as the display page uses it: three
// axis groups of graphs, each graph with a check box, a colour swatch, an
// edit cell for its line width and an icon button. The tests click, type,
// scroll and read the screen (through ImageMagick's import) the way a user
// and a host see it, and record what the parent window is posted.
#include "columntree/ColumnTreeCtrl.h"

#include "varnik/os/process.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace columntree;

namespace {

// Time passes in steps of 10 ms with events pumped in each, so handlers, timers and repaints run
// on the calling thread while it waits. The default 150 gives 15 rounds.
void settle(int ms = 150) {
    for (int waited = 0; waited < ms; waited += 10) {
        varnik::ui::pumpWx(2);
        wxMilliSleep(10);
    }
}

// One message as the parent window got it. The defaulted comparison lets a test compare a whole
// vector, so number, parameters, text and the order of arrival are checked together.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string text;
    bool operator==(const Posted&) const = default;
};

// One colour per graph, indexed by the running number `n` in SetUp: 3 axes of 2 graphs need 6. All
// differ, so a swatch painted in the wrong row shows up as a wrong colour.
constexpr COLORREF kColours[] = {RGB(230, 30, 30), RGB(30, 160, 30), RGB(30, 30, 230),
                                 RGB(200, 150, 0), RGB(150, 0, 200), RGB(0, 170, 170)};

// The fixture nests frame, page and tree. The page is the tree's parent and therefore the window
// that receives the messages the tests record.
class Tree : public ::testing::Test {
public:
    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;
    CColumnTreeCtrl* tree = nullptr;
    std::vector<Posted> posted;
    std::vector<ItemId> groups, graphs;

    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, which is
    // why `frame` starts as null and is tested there.
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        // The static initialiser registers the image handlers once per process, however many tests
        // run. Loading the PNG screenshot depends on them.
        static const bool handlers = [] {
            wxInitAllImageHandlers();
            return true;
        }();
        (void)handlers;
        frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(30, 30), wxSize(460, 360));
        page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(460, 360));
        // The two ids at the end form an inclusive range, so one handler records the control's
        // messages from the first number to the last, in the order they arrive.
        page->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [this](varnik::ui::WindowMessageEvent& e) {
                // Only a text message carries a string. For the others the cast gives null and the
                // recorded text is empty, which is what the expected values spell out as u"".
                auto* t = dynamic_cast<ColumnTreeTextMessage*>(&e);
                posted.push_back({e.GetMessage(), e.GetWParam(), e.GetLParam(), t ? t->text() : u""});
            },
            static_cast<int>(kMsgColourChanged), static_cast<int>(kMsgIconButtonCell));
        tree = new CColumnTreeCtrl;
        ASSERT_TRUE(tree->Create(page, 1000, wxPoint(10, 10), wxSize(420, 300),
                                 TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_FULLROWSELECT |
                                     TVS_SHOWSELALWAYS));
        // The last argument is the sort kind: column 0 can be sorted, those with -1 cannot. The
        // widths add up to 360, less than the control's 420, so tests that need the horizontal bar
        // first narrow the control.
        tree->InsertColumn(0, u"Graph", HDF_LEFT, 180, 0);
        tree->InsertColumn(1, u"Colour", HDF_LEFT, 70, -1);
        tree->InsertColumn(2, u"Width", HDF_CENTER, 70, -1);
        tree->InsertColumn(3, u"", HDF_LEFT, 40, -1);
        int n = 0;
        for (int axis = 1; axis <= 3; ++axis) {
            const ItemId g = tree->InsertItem(u"Axis " + std::u16string(1, char16_t(u'0' + axis)), TVI_ROOT,
                                              TVI_LAST, true);
            groups.push_back(g);
            // `n` runs on across the groups while `k` starts again, so the titles go from "Graph
            // 1" to "Graph 6" and `graphs[n]` has the colour `kColours[n]`.
            for (int k = 0; k < 2; ++k, ++n) {
                const ItemId i =
                    tree->InsertItem(u"Graph " + std::u16string(1, char16_t(u'1' + n)), g, TVI_LAST, true);
                graphs.push_back(i);
                tree->SetCell(i, 1, u"", false, CellKind::ColourSwatch, kColours[n]);
                tree->SetCell(i, 2, u"1", false, CellKind::Edit);
                tree->SetCellWithIcon(i, 3, u"", 0, false, CellKind::IconButton);
            }
            // With each group expanded all nine rows are shown: three groups and six graphs.
            // `position` searches shown rows only and relies on this.
            tree->Expand(g, TVE_EXPAND);
        }
        frame->Show();
        frame->Raise();
        settle(400);
        // Whatever was posted while the tree was built and shown is dropped, so a test sees only
        // the results of its own actions.
        posted.clear();
    }
    void TearDown() override {
        // Destroy only marks a top-level window for deletion, so events are pumped afterwards to
        // let it go before the next test opens its own frame. The page and the tree go with it as
        // its children.
        if (frame) frame->Destroy();
        settle(50);
    }
    // The index among the shown rows, not the model's row number. With all groups expanded
    // `groups[1]` is at 3, after "Axis 1" and its two graphs. An item that is not shown gives the
    // number of shown rows, so callers pass shown items.
    int position(ItemId item) const {
        const auto rows = tree->model().visibleItems();
        return static_cast<int>(std::find(rows.begin(), rows.end(), item) - rows.begin());
    }
    // The screen rectangle of a cell of a shown row.
    wxRect cellOnScreen(ItemId item, int column) const {
        const int pos = position(item);
        const CRect r = tree->tree()->itemRect(pos);
        const CRect l = tree->tree()->labelRect(item, pos);
        const CRect c = RowGeometry::cellRect(r, l, tree->columnWidths(), column);
        // The row, label and cell rectangles are in client coordinates of the inner tree window,
        // so that window, not the outer control, must convert them.
        return wxRect(tree->tree()->ClientToScreen(wxPoint(c.left, c.top)), wxSize(c.Width(), c.Height()));
    }
    // The simulator moves the real pointer, so the target has to be visible on the screen. The
    // pause after the move lets the motion be handled before the press, and the longer one lets
    // the posted messages arrive.
    void click(wxPoint p) {
        wxUIActionSimulator sim;
        sim.MouseMove(p);
        settle(50);
        sim.MouseClick();
        settle(300);
    }
    // Keeps the order of arrival and leaves out other kinds, such as the click message that may
    // come with a control's own message.
    std::vector<Posted> only(UINT m) const {
        std::vector<Posted> out;
        for (const auto& p : posted)
            if (p.message == m) out.push_back(p);
        return out;
    }
};

TEST_F(Tree, TheScreenShowsEachSwatchInItsCellColour) {
    const std::filesystem::path shot = std::filesystem::path(std::getenv("VARNIK_DATA_DIR")) / "tree.png";
    varnik::os::RunOptions options;
    options.searchPath = true;
    options.timeoutMs = 20000;
    // The root window is captured whole, so a pixel of the picture has the same coordinates as on
    // the screen and `cellOnScreen` can be used without an offset.
    const auto r = varnik::os::runProgram({"import", "-window", "root", shot.string()}, options);
    ASSERT_TRUE(r.succeeded()) << r.errorOutput;
    wxImage img;
    ASSERT_TRUE(img.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        const wxRect c = cellOnScreen(graphs[i], 1);
        // The middle of the cell stays clear of borders and grid lines. PNG is lossless, so the
        // colour can be compared exactly.
        const wxPoint mid(c.x + c.width / 2, c.y + c.height / 2);
        const COLORREF expected = kColours[i];
        EXPECT_EQ(RGB(img.GetRed(mid.x, mid.y), img.GetGreen(mid.x, mid.y), img.GetBlue(mid.x, mid.y)),
                  expected)
            << "graph " << i;
    }
}

TEST_F(Tree, AClickOnASwatchPostsTheNewColourThenTheClickAndACancelledChooserOnlyTheClick) {
    std::vector<COLORREF> offered;
    std::optional<COLORREF> answer = RGB(1, 2, 3);
    // Both variables are captured by reference: `offered` collects the colour given at each
    // opening, and changing `answer` later changes the next reply without setting a new chooser.
    tree->setColourChooser([&](wxWindow*, COLORREF initial) {
        offered.push_back(initial);
        return answer;
    });
    const wxRect c = cellOnScreen(graphs[1], 1);
    click(wxPoint(c.x + c.width / 2, c.y + c.height / 2));
    const WPARAM key = static_cast<WPARAM>(graphs[1]);
    EXPECT_EQ(offered, std::vector<COLORREF>{kColours[1]}) << "the cell colour is preselected";
    EXPECT_EQ(posted, (std::vector<Posted>{{kMsgColourChanged, key, static_cast<LPARAM>(RGB(1, 2, 3)), u""},
                                           {kMsgItemClicked, key, 0, u""}}));
    EXPECT_EQ(tree->model().cell(1, graphs[1])->colour, RGB(1, 2, 3));
    EXPECT_EQ(tree->model().selected(), graphs[1]);

    posted.clear();
    // An empty answer stands for a cancelled chooser. The cell must then keep the colour chosen
    // before, and only the click is posted.
    answer.reset();
    click(wxPoint(c.x + c.width / 2, c.y + c.height / 2));
    EXPECT_EQ(posted, (std::vector<Posted>{{kMsgItemClicked, key, 0, u""}}));
    EXPECT_EQ(tree->model().cell(1, graphs[1])->colour, RGB(1, 2, 3));

    posted.clear();
    const wxRect label = cellOnScreen(graphs[2], 0);
    click(wxPoint(label.x + 10, label.y + label.height / 2));
    // The two swatch clicks offered a colour each, so a count still at 2 shows that the third
    // click, on a label, asked for none.
    EXPECT_EQ(offered.size(), 2u) << "a click on the label opens no chooser";
    EXPECT_EQ(posted, (std::vector<Posted>{{kMsgItemClicked, static_cast<WPARAM>(graphs[2]), 0, u""}}));
}

TEST_F(Tree, AnEditCellLosingTheFocusPostsItsTextEvenWhenUnchanged) {
    auto* edit = dynamic_cast<wxTextCtrl*>(tree->cellWindow(2, graphs[3]));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "1");
    // The edit box takes its alignment from its column, which was inserted with HDF_CENTER.
    EXPECT_TRUE(edit->HasFlag(wxTE_CENTRE));
    edit->SetFocus();
    // The box must really have the focus before it is moved away; without the pause there might be
    // no loss of focus to report.
    settle();
    tree->tree()->SetFocus();
    settle();
    EXPECT_EQ(only(kMsgEditCell),
              (std::vector<Posted>{{kMsgEditCell, static_cast<WPARAM>(graphs[3]), 0, u"1"}}));
    posted.clear();
    edit->SetFocus();
    settle();
    // The simulated key goes to whichever window has the focus, so the edit box is focused and
    // events are pumped before typing.
    wxUIActionSimulator sim;
    sim.Text("5");
    settle();
    tree->tree()->SetFocus();
    settle();
    ASSERT_EQ(only(kMsgEditCell).size(), 1u);
    // Only the digit is looked for, because the result depends on the caret and the selection when
    // the box gets the focus: "5", "15" and "51" would all be right.
    EXPECT_NE(only(kMsgEditCell)[0].text.find(u'5'), std::u16string::npos);
}

TEST_F(Tree, TheIconButtonAndTheCheckBoxesReportTheirRows) {
    auto* icon = tree->cellWindow(3, graphs[4]);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->GetCursor().IsOk()) << "the hand cursor";
    click(icon->ClientToScreen(wxPoint(icon->GetSize().x / 2, icon->GetSize().y / 2)));
    EXPECT_EQ(only(kMsgIconButtonCell),
              (std::vector<Posted>{{kMsgIconButtonCell, static_cast<WPARAM>(graphs[4]), 0, u""}}));

    posted.clear();
    const int pos = position(groups[0]);
    // Only the vertical middle of the row is taken from this rectangle. The horizontal place is 19
    // + 8 = 27, which falls inside the box.
    const CRect r = tree->tree()->itemRect(pos);
    // The check box of a top-level row sits one indent in.
    click(tree->tree()->ClientToScreen(wxPoint(19 + 8, r.top + r.Height() / 2)));
    // Unchecking the group spreads to its graphs, and each graph reports before the group does.
    // The zero in lParam is the new state.
    EXPECT_FALSE(tree->GetCheck(groups[0]));
    EXPECT_EQ(only(kMsgCheckChanged),
              (std::vector<Posted>{{kMsgCheckChanged, static_cast<WPARAM>(graphs[0]), 0, u""},
                                   {kMsgCheckChanged, static_cast<WPARAM>(graphs[1]), 0, u""},
                                   {kMsgCheckChanged, static_cast<WPARAM>(groups[0]), 0, u""}}));
    // Six of the nine rows are still checked, neither none nor all, hence the third state.
    EXPECT_EQ(tree->checkAllBox()->state(), BST_INDETERMINATE);
    posted.clear();
    ASSERT_TRUE(tree->checkAllBox()->IsShown());
    click(tree->checkAllBox()->ClientToScreen(wxPoint(6, 6)));
    // Nine messages, one for each of three groups and six graphs, although six of these rows were
    // checked already.
    EXPECT_EQ(only(kMsgCheckChanged).size(), 9u) << "an indeterminate box checks every row";
    EXPECT_TRUE(tree->GetCheck(groups[0]));
    EXPECT_EQ(tree->checkAllBox()->state(), BST_CHECKED);
}

TEST_F(Tree, TheWheelHidesTheControlsOfRowsScrolledOutOfView) {
    // At 120 pixels, header included, the nine rows no longer fit, which brings up the vertical
    // bar.
    tree->SetSize(420, 120);
    settle();
    ASSERT_TRUE(tree->tree()->hasVerticalBar());
    EXPECT_TRUE(tree->cornerHeader()->IsShown()) << "the corner header stands above the vertical bar";
    wxWindow* firstEdit = tree->cellWindow(2, graphs[0]);
    ASSERT_TRUE(firstEdit->IsShown());
    // The event is made by hand and given straight to the inner tree, so the pointer's place does
    // not matter. A rotation of -120 with a delta of 120 is one notch down, at three lines per
    // notch.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    tree->tree()->ProcessWindowEvent(wheel);
    settle();
    EXPECT_GT(tree->tree()->firstVisible(), 0);
    EXPECT_FALSE(firstEdit->IsShown()) << "scrolled out of view";
    // "Graph 4" is at position 5, after two groups and three graphs. The two asserts make sure it
    // is in view before its control is examined.
    const int pos = position(graphs[3]);
    ASSERT_GE(pos, tree->tree()->firstVisible());
    ASSERT_LT(pos, tree->tree()->firstVisible() + tree->tree()->visibleCount());
    wxWindow* shownEdit = tree->cellWindow(2, graphs[3]);
    EXPECT_TRUE(shownEdit->IsShown()) << "a row in view shows its control";
    // The control starts one pixel below the top of its row.
    EXPECT_EQ(shownEdit->GetPosition().y, tree->tree()->itemRect(pos).top + 1) << "in the row's new place";
}

TEST_F(Tree, WithBothScrollBarsTheCornerSquareIsFilledWithTheButtonFace) {
    // 200 is less than the 360 of the columns and 140 less than the nine rows need, so both bars
    // appear and leave a square between them.
    tree->SetSize(200, 140);
    settle(300);
    ASSERT_TRUE(tree->tree()->hasVerticalBar());
    ASSERT_TRUE(tree->scrollBar()->IsShown());
    const int cx = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree);
    const int cy = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, tree);
    const wxSize client = tree->GetClientSize();
    // The square is as wide as the vertical bar and as high as the horizontal one. Going back half
    // of each from the bottom right corner hits its middle.
    const wxPoint corner = tree->ClientToScreen(wxPoint(client.x - cx / 2, client.y - cy / 2));
    wxBitmap bmp(1, 1, 24);
    {
        // The memory DC must be gone before the bitmap is converted, since a bitmap still selected
        // into a DC may not have its final contents.
        wxMemoryDC mdc(bmp);
        wxScreenDC screen;
        mdc.Blit(0, 0, 1, 1, &screen, corner.x, corner.y);
    }
    const wxImage img = bmp.ConvertToImage();
    EXPECT_EQ(wxColour(img.GetRed(0, 0), img.GetGreen(0, 0), img.GetBlue(0, 0)),
              wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

TEST_F(Tree, HeaderClicksSortAndTheHorizontalBarScrollsToTheRightEnd) {
    // 90 is the middle of the 180 pixel title column, well away from the divider where a press
    // would start resizing.
    const wxPoint onTitle = tree->header()->ClientToScreen(wxPoint(90, tree->headerHeight() / 2));
    click(onTitle);
    EXPECT_EQ(tree->model().header()[0].text, u"v Graph");
    click(onTitle);
    EXPECT_EQ(tree->model().header()[0].text, u"^ Graph");
    EXPECT_EQ(tree->model().itemPart(tree->model().childrenOf(TVI_ROOT)[0], 0), u"Axis 3");
    // The edit cells stay with their own graphs.
    tree->SetCell(graphs[5], 2, u"7", false, CellKind::Edit);
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(tree->cellWindow(2, graphs[5]))->GetValue(), "7");
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(tree->cellWindow(2, graphs[4]))->GetValue(), "1");

    tree->SetSize(200, 300);
    settle();
    ASSERT_TRUE(tree->scrollBar()->IsShown());
    tree->OnHScroll(SB_RIGHT, 0);
    settle();
    // The vertical bar, when there is one, covers the right edge of the client area and has to be
    // taken off the width in which the columns show.
    const int v = tree->tree()->hasVerticalBar() ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree) : 0;
    // At the right end the header has moved left until its last column touches the visible edge.
    // With 360 pixels of columns in a visible width of 200 it stands at -160.
    EXPECT_EQ(tree->header()->GetPosition().x + tree->model().contentWidth(), tree->GetClientSize().x - v);
    tree->OnHScroll(SB_LEFT, 0);
    EXPECT_EQ(tree->offset(), 0);
}

TEST_F(Tree, DeleteAllItemsDestroysTheControlsAndSetsTheIdsBack) {
    ASSERT_NE(tree->cellWindow(2, graphs[0]), nullptr);
    // The id is read before the deletion, since the cell that holds it is gone afterwards.
    const int id = tree->model().cell(2, graphs[0])->controlId;
    tree->DeleteAllItems();
    settle();
    EXPECT_EQ(wxWindow::FindWindowById(id, tree->tree()), nullptr);
    EXPECT_EQ(ColumnTreeModel::nextControlId(), kFirstControlId);
    EXPECT_EQ(tree->checkAllBox()->state(), BST_CHECKED);
}

TEST_F(Tree, WithoutFullRowSelectAClickBesideTheLabelIsOnNoItem) {
    // The first argument is the style to remove and the second the one to add; the call further
    // down swaps them to put the style back.
    tree->ModifyTreeStyle(TVS_FULLROWSELECT, 0);
    settle();
    const int pos = position(groups[1]);
    const CRect r = tree->tree()->itemRect(pos);
    const CRect label = tree->tree()->labelRect(groups[1], pos);
    // The point 20 pixels right of the label must still lie in column 0; otherwise the click would
    // land on another cell and prove nothing about the space beside a label.
    ASSERT_LT(label.right + 20, tree->model().column0Width());
    click(tree->tree()->ClientToScreen(wxPoint(label.right + 20, r.top + r.Height() / 2)));
    EXPECT_TRUE(posted.empty());
    EXPECT_NE(tree->model().selected(), groups[1]);
    click(tree->tree()->ClientToScreen(wxPoint(label.left + 3, r.top + r.Height() / 2)));
    EXPECT_EQ(posted, (std::vector<Posted>{{kMsgItemClicked, static_cast<WPARAM>(groups[1]), 0, u""}}));

    posted.clear();
    tree->ModifyTreeStyle(0, TVS_FULLROWSELECT);
    click(tree->tree()->ClientToScreen(wxPoint(label.right + 20, r.top + r.Height() / 2)));
    EXPECT_EQ(posted, (std::vector<Posted>{{kMsgItemClicked, static_cast<WPARAM>(groups[1]), 0, u""}}))
        << "with full-row select the whole row is the item";
}

TEST_F(Tree, TheHotRowOfATrackingTreeHasItsLabelUnderlined) {
    CCustomTreeChildCtrl* inner = tree->tree();
    const ItemId item = groups[1];
    const int pos = position(item);
    const CRect r = inner->itemRect(pos), label = inner->labelRect(item, pos);
    // Draws the rows into a bitmap of the client size instead of reading the screen, so nothing
    // else on the display can get into the comparison.
    const auto paint = [&] {
        wxBitmap bmp(inner->GetClientSize().x, inner->GetClientSize().y, 24);
        {
            wxMemoryDC dc(bmp);
            inner->paintRows(dc);
        }
        return bmp.ConvertToImage();
    };
    // The longest run of dark pixels along one pixel row of the label.
    const auto longestDarkRun = [&](const wxImage& img) {
        int best = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            int run = 0;
            for (int x = label.left; x < label.right && x < img.GetWidth(); ++x) {
                // The three channels add up to 765 for white and 0 for black; below 500 counts as
                // dark. A light pixel sets the run back to 0, so letters give short runs and an
                // underline one long run.
                const bool dark = img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 500;
                run = dark ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    };
    // The sizes are compared first because the byte comparison takes its length from `a` alone:
    // three bytes for each pixel.
    const auto same = [](const wxImage& a, const wxImage& b) {
        return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
               std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
    };
    // Sends the motion directly to the window's handlers; the real pointer stays where it is.
    const auto move = [&](wxPoint p) {
        wxMouseEvent e(wxEVT_MOTION);
        e.SetPosition(p);
        inner->GetEventHandler()->ProcessEvent(e);
    };
    const wxPoint onLabel(label.left + 4, r.top + r.Height() / 2);

    const wxImage plain = paint();
    move(onLabel);
    ASSERT_EQ(inner->hotItem(), item);
    EXPECT_TRUE(same(paint(), plain)) << "without TVS_TRACKSELECT a hot row looks as any other";

    tree->ModifyTreeStyle(0, TVS_TRACKSELECT);
    settle();
    const wxImage cold = [&] {
        move(wxPoint(onLabel.x, inner->GetClientSize().y - 1)); // below the last row: on no item
        EXPECT_EQ(inner->hotItem(), kNoItem);
        return paint();
    }();
    move(onLabel);
    const wxImage hot = paint();
    const int textWidth = label.Width() - 4;
    // For a text 40 pixels wide the run must stay under 20 without the underline and reach 30 with
    // it. The gap leaves room for differences between fonts.
    EXPECT_LT(longestDarkRun(cold), textWidth / 2) << "letters only";
    EXPECT_GE(longestDarkRun(hot), textWidth * 3 / 4) << "an underline under the label";
    move(wxPoint(onLabel.x, inner->GetClientSize().y - 1));
    EXPECT_TRUE(same(paint(), cold)) << "leaving the row draws it plain again";
}

TEST_F(Tree, ControlsDestroyedFromAnotherThreadAreReportedAndGoOnTheUserInterfaceThread) {
    std::vector<std::pair<std::u16string, std::u16string>> reports;
    // Collects the reports in a vector. It is filled from the worker thread but read only after
    // the join, so the two threads do not touch it at once.
    tree->setMessageSink([&](const std::u16string& text, const std::u16string& caption) {
        reports.emplace_back(text, caption);
    });
    wxWindow* edit = tree->cellWindow(2, graphs[0]);
    ASSERT_NE(edit, nullptr);
    bool destroyed = false;
    edit->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        // Destroy events travel up from child windows too, so the sender is compared with the edit
        // box itself. Once true, the flag stays true.
        destroyed = destroyed || e.GetEventObject() == edit;
        e.Skip();
    });
    // The main thread waits in the join and handles no events, so work handed to it cannot run
    // before `settle` below. That is why the control must still exist right after this line.
    std::thread([&] { tree->model().DeleteAllItems(); }).join();
    EXPECT_FALSE(destroyed) << "not on the worker thread";
    EXPECT_EQ(reports.size(), 12u) << "one report per control: an edit box and an icon button per graph";
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports[0].first.empty());
    EXPECT_FALSE(reports[0].second.empty());
    EXPECT_EQ(tree->model().rowCount(), 0) << "the cells are cleared regardless";
    settle();
    EXPECT_TRUE(destroyed) << "destroyed on the user-interface thread";
}

} // namespace
