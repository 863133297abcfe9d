// The property sheet under a display: its tabs and start page, the caption,
// the messages it posts to the control window (apply, end, hide, destroyed),
// the activation rule, placement, and each page's controls against its values.
#include "propsheet/PropSheet.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "columntree/ColumnTreeCtrl.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "widgets/ExtendedComboBox.h"

using namespace propsheet;

namespace {

// One recorded message of the control window. lParam is left out, and the defaulted comparison
// lets a test compare whole vectors, which checks the count and order of the messages as well as
// their values.
struct Message {
    UINT message;
    WPARAM wParam;
    bool operator==(const Message&) const = default;
};

std::string utf8(std::u16string_view s) {
    return varnik::os::utf16ToUtf8(s);
}

class SheetTest : public ::testing::Test {
protected:
    // Builds a control window that records what is posted to it, a block of three valid graphs
    // named first, second and third, and a sheet that is not yet created. Tests change the block
    // and then call show, because the pages are filled there.
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        control_ = new wxFrame(nullptr, wxID_ANY, "control", wxPoint(0, 0), wxSize(300, 200));
        // The handler captures this fixture, so the frame has to be gone before messages_ is.
        // TearDown sees to that by destroying the frame and pumping.
        control_->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
            messages_.push_back({e.GetMessage(), e.GetWParam()});
        });
        block_ = std::make_unique<Struct_belvar>();
        block_->number = 3;
        block_->size = 100;
        for (int i = 0; i < 3; ++i) {
            block_->valid[i] = 1;
            setFieldText(block_->graph_text[i], kBelvarTextUnits,
                         i == 0   ? u"first"
                         : i == 1 ? u"second"
                                  : u"third");
        }
        // Graphs 0 and 2 share axis 2 while graph 1 sits alone on axis 0, so that row order and
        // graph order can differ in the display page's tree.
        block_->graph_axis[0] = 2, block_->graph_axis[1] = 0, block_->graph_axis[2] = 2;
        sheet_ = std::make_unique<CPropSheet>(control_);
    }
    // The sheet was built with a pointer to the control window, so it goes first. Destroy on a
    // top-level window only schedules the deletion, and the pump afterwards carries it out.
    void TearDown() override {
        sheet_.reset();
        control_->Destroy();
        varnik::ui::pumpWx();
    }
    // Copies the block into the pages, sets the start page and creates the sheet. The copy must
    // come before Create so that the controls are built from the current values. A test may call
    // this again on the same sheet to see how changed settings are picked up.
    void show(CPoint at = {50, 50}) {
        fillPages(*sheet_, *block_, false, 7, current_);
        sheet_->startPage = start_;
        ASSERT_TRUE(sheet_->Create(at));
        varnik::ui::pumpWx();
        // Whatever creation itself posted is dropped here, so a test compares only the messages
        // that its own actions cause.
        messages_.clear();
    }
    // Acts as a user's click on the control with this id. The event is processed at once, while
    // messages the page posts to the control window are only queued, so the pump at the end is
    // what lets them reach messages_.
    void click(CPropertyPage& page, int id) {
        wxWindow* w = page.item(id);
        ASSERT_NE(w, nullptr) << id;
        wxEventType type = wxEVT_BUTTON;
        if (auto* c = dynamic_cast<wxCheckBox*>(w)) {
            // SetValue changes the box without sending an event, so the flip is done by hand and
            // the check-box event follows. Handlers then read the new state, as after a real
            // click.
            c->SetValue(!c->GetValue());
            type = wxEVT_CHECKBOX;
        }
        wxCommandEvent e(type, id);
        e.SetEventObject(w);
        w->ProcessWindowEvent(e);
        varnik::ui::pumpWx();
    }
    std::vector<std::u16string> tabTitles() const {
        std::vector<std::u16string> t;
        for (size_t i = 0; i < sheet_->notebook()->GetPageCount(); ++i)
            t.push_back(varnik::os::utf8ToUtf16(sheet_->notebook()->GetPageText(i).utf8_string()));
        return t;
    }
    wxFrame* control_ = nullptr;
    std::unique_ptr<Struct_belvar> block_;
    std::unique_ptr<CPropSheet> sheet_;
    std::vector<Message> messages_;
    int32_t start_ = 0;
    // Index of the additional window that was hit, handed to fillPages. It stays at -1 in tests
    // where no window was hit.
    int32_t current_ = -1;
};

TEST_F(SheetTest, FiveTabsUntilTheScalePageIsAskedForAndSixAfterwards) {
    block_->show_scale_prop_page = 0;
    show();
    const UiTexts& t = GetUiTexts();
    EXPECT_EQ(tabTitles(),
              (std::vector<std::u16string>{t[UiText::kDisplayParameters], t[UiText::kGridPageTitle],
                                           t[UiText::kColorsAndFonts], t[UiText::kCaption],
                                           t[UiText::kAdditionalWindowParameters]}));
    EXPECT_EQ(sheet_->caption(), t[UiText::kGraphParameters]);
    block_->show_scale_prop_page = 1;
    show();
    ASSERT_EQ(sheet_->pageCount(), 6);
    EXPECT_EQ(tabTitles().back(), t[UiText::kScale]);
    // Clearing the flag does not take the page away again: once added, the scale page stays with
    // this sheet object, so the count remains 6.
    block_->show_scale_prop_page = 0;
    show();
    EXPECT_EQ(sheet_->pageCount(), 6);
}

TEST_F(SheetTest, StartPageAndTheWindowThatWasHit) {
    for (int i : {1, 5, 8}) {
        block_->windows[i].Visible = 1;
        setFieldText(block_->windows[i].Text, kBelvarWindowTextUnits, u"w");
    }
    start_ = 4, current_ = 5;
    // Only visible windows are listed, so 1, 5 and 8 take positions 0, 1 and 2. The hit window 5
    // is therefore selected at position 1, not 5.
    show();
    EXPECT_EQ(sheet_->activePage(), 4);
    auto* list = dynamic_cast<wxChoice*>(sheet_->m_Page6.item(325));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetSelection(), 1);
    // A start page past the last tab falls back to the first one.
    start_ = 9;
    show();
    EXPECT_EQ(sheet_->activePage(), 0);
}

TEST_F(SheetTest, ApplyPostsOnceAndEveryPageHoldsItsValues) {
    block_->grid_color = 0x112233;
    block_->fontSizeLegend = 14;
    block_->type_abs = 5;
    show();
    // Page 2 is not the start page, yet its apply button works: the button posts one message and
    // marks only the page's own state.
    click(sheet_->m_Page2, 279);
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgApply, 0}}));
    EXPECT_TRUE(sheet_->m_Page2.modified);
    // A page never visited still holds the values copied in.
    EXPECT_EQ(sheet_->m_Page3.gridColor, 0x112233u);
    EXPECT_EQ(sheet_->m_Page3.fontSizeLegend, 14);
    EXPECT_EQ(sheet_->m_Page2.grid.code, 5);
}

TEST_F(SheetTest, CancelCloseHideAndDestroy) {
    show();
    // The cancel button posts the end message with 0. Hiding on deactivation, checked next, uses
    // the same message with 1, and that is how the control tells them apart.
    click(sheet_->m_Page5, 290);
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgEnd, 0}}));
    messages_.clear();

    // Another window taking activation hides the sheet; a dialog of a page does not.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other");
    // Both calls are made before the check, so the single message expected below proves that the
    // first one posted and the second did not. The chooser is spared because its parent is a
    // page's panel.
    sheet_->deactivated(other);
    auto* chooser = new wxDialog(sheet_->m_Page3.panel(), wxID_ANY, "chooser");
    sheet_->deactivated(chooser);
    chooser->Destroy();
    other->Destroy();
    varnik::ui::pumpWx();
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgEnd, 1}}));
    messages_.clear();

    // The control's posted WM_DESTROY: one 1027, then the window's own end adds none.
    wxQueueEvent(sheet_->window(),
                 new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, kWmDestroy, 0, 0));
    varnik::ui::pumpWx(10);
    EXPECT_EQ(sheet_->window(), nullptr);
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgDestroyed, 0}}));
    messages_.clear();

    // The sheet object outlives its window: after the destruction above the same object is filled
    // and created anew. Closing it then posts the end message first and the destroyed message
    // second.
    show();
    sheet_->close();
    varnik::ui::pumpWx(10);
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgEnd, 0}, {kMsgDestroyed, 0}}));
}

TEST_F(SheetTest, DisplayPageTreeWidthsAndApply) {
    // With graph 1 moved to axis 3 the axes are 2, 3, 2. The tree groups rows by axis in order of
    // first appearance, which gives graphs 0, 2, 1. From here on a row number is not a graph
    // number.
    block_->showLegend = 2;
    block_->graph_axis[1] = 3;
    block_->axis[3].UseAxis = 1;
    show();
    CPage1& p = sheet_->m_Page1;
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0].graph, 0); // axis 2 first: its graph came first
    EXPECT_EQ(p.rows[1].graph, 2);
    EXPECT_EQ(p.rows[2].graph, 1);
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(p.item(320))->GetValue());
    struct Case {
        std::u16string text;
        int32_t width;
    } cases[] = {{u"12", 5}, {u" 3 ", 3}, {u"-7", 1}, {u"2a", 1}, {u"", 1}, {u"-", 1}};
    // The cases run in order on one row. 12 is capped at 5, the spaces around 3 are ignored, and
    // -7 is raised to 1. The text 2a is not read as 2: it ends at 1, as do the empty text and a
    // lone minus sign.
    for (const auto& c : cases) {
        p.onWidthEdited(p.rows[0].item, c.text);
        EXPECT_EQ(p.block->line_width[0], c.width) << utf8(c.text);
    }
    p.onItemSelected(p.rows[2].item);
    EXPECT_EQ(p.selectedGraph, 1);
    // Row 1 is graph 2, so the colour lands in graph_color[2] and the set of changed graphs
    // records 2, the graph's index and not the row's.
    p.onColourChanged(p.rows[1].item, 0x00FF00);
    EXPECT_EQ(p.block->graph_color[2], 0x00FF00u);
    EXPECT_EQ(p.changedGraphs, (std::set<int32_t>{2}));
    // Row 2 is graph 1, the only graph on axis 3. Applying clears its valid flag and with it the
    // use of axis 3, while axis 2 stays in use through graphs 0 and 2.
    p.tree()->model().userSetCheck(p.rows[2].item, false);
    click(p, 507);
    EXPECT_EQ(p.block->valid[1], 0);
    EXPECT_EQ(p.block->axis[3].UseAxis, 0);
    EXPECT_EQ(p.block->axis[2].UseAxis, 1);
    EXPECT_EQ(messages_, (std::vector<Message>{{kMsgApply, 0}}));
    // The legend box was ticked because showLegend was 2. Unticking it sets the mode to 0 and
    // disables control 359, which depends on the legend.
    click(p, 320);
    EXPECT_EQ(p.legendMode, 0);
    EXPECT_FALSE(p.item(359)->IsEnabled());
}

TEST_F(SheetTest, GridColourFontAndCaptionPages) {
    block_->type_abs = 5;
    // With type_y_axis 1 the limits are shown as powers of ten: the minimum 1 appears as 10, and 1
    // plus the width 2 gives 10 to the third, 1000.
    block_->type_y_axis = 1, block_->math_min_y = 1, block_->math_width_y = 2;
    setFieldText(block_->caption, kBelvarTextUnits, u"head");
    block_->draw_header = 0;
    show();
    CPage2& g = sheet_->m_Page2;
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(g.item(249))->GetValue(), "10");
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(g.item(251))->GetValue(), "1000");
    EXPECT_FALSE(dynamic_cast<wxCheckBox*>(g.item(243))->GetValue());
    // The box starts clear at code 5, and ticking it turns the code into 1.
    click(g, 243);
    EXPECT_EQ(g.grid.code, 1);

    CPage3& c = sheet_->m_Page3;
    struct FontCase {
        const char* text;
        int32_t stored, kept;
    } fontCases[] = {{"40", 10, 10}, {"12", 10, 12}, {"abc", 12, 12}};
    // 40 is refused and 10 stays, 12 is taken, and abc is refused and 12 stays. In each case the
    // edit is rewritten with the kept size, so a refused entry does not remain on screen.
    for (const auto& f : fontCases) {
        c.fontSize = f.stored;
        // ChangeValue sends no text event, so the new text has no effect until fontEditLeft is
        // called, as when the focus leaves the edit.
        dynamic_cast<wxTextCtrl*>(c.item(403))->ChangeValue(f.text);
        c.fontEditLeft(403);
        EXPECT_EQ(c.fontSize, f.kept) << f.text;
        EXPECT_EQ(dynamic_cast<wxTextCtrl*>(c.item(403))->GetValue(), std::to_string(f.kept));
    }
    c.colourChosen(293, 0x445566);
    EXPECT_TRUE(c.modified);
    // Choosing the colour that is already set counts as no change, and the flag is set back to
    // false instead of keeping the true of the first call.
    c.colourChosen(293, 0x445566);
    EXPECT_FALSE(c.modified);

    CPage5& h = sheet_->m_Page5;
    EXPECT_FALSE(h.item(286)->IsEnabled());
    // Only the first line is kept, with the spaces around it removed. The edit is still disabled
    // here because draw_header is 0; ticking box 287 below enables it.
    dynamic_cast<wxTextCtrl*>(h.item(286))->ChangeValue("  one  \n two");
    h.editLeft();
    EXPECT_EQ(h.headerText, u"one");
    click(h, 287);
    EXPECT_TRUE(h.item(286)->IsEnabled());
}

TEST_F(SheetTest, AdditionalWindowsAddDeleteAndTags) {
    for (int i : {0, 2}) {
        block_->windows[i].Visible = 1;
        setFieldText(block_->windows[i].Text, kBelvarWindowTextUnits, u"w");
    }
    block_->valid[1] = 0;
    show();
    CPage6& p = sheet_->m_Page6;
    auto* binding = dynamic_cast<CExtendedComboBox*>(p.item(335));
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(binding->GetCount(), 3u);
    EXPECT_TRUE(binding->IsItemEnabled(0));
    EXPECT_FALSE(binding->IsItemEnabled(1)); // switched off: greyed, cannot be chosen
    auto* list = dynamic_cast<wxChoice*>(p.item(325));
    // Adding takes the first free slot: 0 and 2 are in use, so the new window is 1. The list shows
    // slots counted from one, hence "2" at position 1, between its neighbours. The text colour
    // comes from the palette entry of the same index.
    click(p, 321);
    EXPECT_EQ(p.currentIndex, 1);
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetString(1), "2");
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_EQ(p.block->windows[1].TextColor, kBelvarPalette[1]);
    auto* edit = dynamic_cast<wxTextCtrl*>(p.item(326));
    edit->SetInsertionPointEnd();
    // The command inserts a tag at the insertion point, which was put at the end so that the tag
    // follows the text a new window starts with. timerElapsed then copies the edit's text into the
    // block without waiting for the timer.
    dynamic_cast<CMyEdit*>(edit)->command(505);
    p.timerElapsed();
    EXPECT_EQ(fieldText(p.block->windows[1].Text, kBelvarWindowTextUnits),
              u"<Name>\n<ValueY>\n<ValueX><DeltaX>" + TranslateText(kDeltaSuffix));
    // The edit holds at most 399 units.
    edit->SetValue(wxString(500, 'q'));
    EXPECT_EQ(edit->GetValue().length(), kMaxWindowTextUnits);
    // Deleting window 1 leaves 0 and 2, and the selection moves to the one before it.
    click(p, 323);
    EXPECT_EQ(p.currentIndex, 0);
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetSelection(), 0);
}

TEST_F(SheetTest, BottomOverflowPlacesTheSheetHigher) {
    // The first show only measures the sheet's outer size. The second asks for a top edge near the
    // bottom of the screen, so the sheet must move up.
    show({100, 100});
    const wxSize outer = sheet_->window()->GetSize();
    const wxRect area = wxDisplay(0u).GetClientArea();
    show({100, area.GetBottom() - 10});
    const int top = sheet_->window()->GetPosition().y;
    // GetBottom is the last row inside the area, so one is added to get the edge that a top plus a
    // height is compared with.
    EXPECT_LT(top + outer.y, area.GetBottom() + 1);
    EXPECT_LE(top, area.GetBottom() + 1 - outer.y - 20); // the overflow plus a minimised window's height
}

TEST_F(SheetTest, LineAndFillDialogFromTheButtonCell) {
    block_->type_line[0] = 0, block_->type_fill[0] = 1, block_->type_grf[0] = 0;
    show();
    CPage1& p = sheet_->m_Page1;
    setenv("VARNIK_SHOW_DIALOGS", "1", 1);
    // Inside the modal loop: choose "Точки", then "Применить".
    bool fillWasDisabled = false;
    // onButtonCell does not return until its dialog closes, so the steps are queued beforehand and
    // run from the modal loop. The captures by reference stay valid because that call is still on
    // the stack. The lambda must end by closing the dialog, or the test would hang.
    wxTheApp->CallAfter([&] {
        auto* d = dynamic_cast<wxDialog*>(wxGetActiveWindow());
        // The active window need not be the dialog, depending on the window manager, so a modal
        // dialog among the top-level windows takes precedence.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* m = dynamic_cast<wxDialog*>(w); m && m->IsModal()) d = m;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(varnik::os::utf8ToUtf16(d->GetTitle().utf8_string()), GetUiTexts()[UiText::kMoreSettings]);
        auto* points = dynamic_cast<wxRadioButton*>(d->FindWindow(348));
        // Setting a radio button from code sends no event, so one is sent by hand to make the
        // dialog update the fill controls.
        points->SetValue(true);
        wxCommandEvent r(wxEVT_RADIOBUTTON, 348);
        r.SetEventObject(points);
        points->ProcessWindowEvent(r);
        fillWasDisabled = !d->FindWindow(351)->IsEnabled() && !d->FindWindow(353)->IsEnabled();
        wxCommandEvent b(wxEVT_BUTTON, 343);
        b.SetEventObject(d->FindWindow(343));
        d->FindWindow(343)->ProcessWindowEvent(b);
    });
    p.onButtonCell(p.rows[0].item);
    unsetenv("VARNIK_SHOW_DIALOGS");
    EXPECT_TRUE(fillWasDisabled);
    // Choosing points stores line type 2 and also resets the fill from 1 to 0, since points cannot
    // be filled.
    EXPECT_EQ(p.block->type_line[0], 2);
    EXPECT_EQ(p.block->type_fill[0], 0);
    EXPECT_EQ(block_->type_line[0], 0); // the control's block is untouched until it applies
}

TEST(SheetPlacement, OverflowMovesUpAndLeft) {
    const CRect area(0, 0, 1280, 1024);
    struct Case {
        CPoint mouse;
        CPoint expect;
    } cases[] = {
        {{100, 100}, {100, 100}},
        {{100, 900}, {100, 1024 - 400 - 30}}, // bottom overflow 276, plus 30
        {{1100, 100}, {1280 - 500, 100}},
    };
    // At (100, 900) the bottom would be 1300, 276 too low, so the top becomes 900 - 276 - 30 =
    // 594. At (1100, 100) the right edge would be 1600, 320 too far, so the left becomes 780. The
    // extra 30 applies only to the vertical move.
    for (const auto& c : cases) {
        const CRect r = placeSheet(CSize(500, 400), c.mouse, area, 30);
        EXPECT_EQ(r.TopLeft().x, c.expect.x);
        EXPECT_EQ(r.TopLeft().y, c.expect.y);
        EXPECT_EQ(r.Width(), 500);
    }
}

} // namespace

namespace {

// The controls of a page as its panel holds them.
std::vector<wxWindow*> controlsOf(CPropertyPage& page) {
    std::vector<wxWindow*> out;
    const DialogTemplate& t = pageTemplate(page.resource());
    if (t.items.empty()) return out;
    // The panel is reached as the parent of the template's first control. Without items or without
    // that control the result is empty, which the caller's assertion reports instead of passing
    // with nothing checked.
    wxWindow* any = page.item(t.items.front().id);
    if (!any) return out;
    for (wxWindow* w : any->GetParent()->GetChildren())
        if (w->IsShown()) out.push_back(w);
    return out;
}

std::string nameOf(const wxWindow* w) {
    return wxString(w->GetClassInfo()->GetClassName()).ToStdString() + " " + std::to_string(w->GetId()) +
           " \"" + w->GetLabel().ToStdString(wxConvUTF8) + "\"";
}

} // namespace

// Run twice by the build: at the display's font and at 1.25 times it.
TEST_F(SheetTest, LayoutHasNoOverlapsAndNoCutTexts) {
    show();
    for (int p = 0; p < sheet_->pageCount(); ++p) {
        CPropertyPage& page = *sheet_->page(p);
        SCOPED_TRACE("page " + std::to_string(page.resource()));
        const std::vector<wxWindow*> controls = controlsOf(page);
        ASSERT_FALSE(controls.empty());
        const wxSize panel = controls.front()->GetParent()->GetMinSize();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            // GetRect is relative to the parent, so the panel's own rectangle starts at (0, 0)
            // whatever the sheet's position.
            const wxRect a = controls[i]->GetRect();
            EXPECT_TRUE(wxRect(wxPoint(0, 0), panel).Contains(a))
                << nameOf(controls[i]) << " leaves the page";
            // A caption or a choice is not cut.
            if (dynamic_cast<wxStaticText*>(controls[i]) || dynamic_cast<wxCheckBox*>(controls[i]) ||
                dynamic_cast<wxRadioButton*>(controls[i])) {
                // One pixel of rounding is allowed between the width a text needs and the width it
                // was given.
                EXPECT_LE(controls[i]->GetBestSize().x, a.width + 1) << nameOf(controls[i]) << " is cut";
            }
            for (std::size_t k = i + 1; k < controls.size(); ++k) {
                const wxRect b = controls[k]->GetRect();
                const bool boxA = dynamic_cast<wxStaticBox*>(controls[i]) != nullptr;
                const bool boxB = dynamic_cast<wxStaticBox*>(controls[k]) != nullptr;
                // A group box holds controls; boxes nest, their frames apart.
                if (boxA && !boxB && a.Contains(b)) continue;
                if (boxB && !boxA && b.Contains(a)) continue;
                if (boxA && boxB) {
                    // The comparison is strict on all four sides, so a nested box whose frame
                    // touches the outer one does not count as inside and is reported below.
                    const auto within = [](const wxRect& in, const wxRect& out) {
                        return in.x > out.x && in.y > out.y && in.GetRight() < out.GetRight() &&
                               in.GetBottom() < out.GetBottom();
                    };
                    if (within(a, b) || within(b, a) || !a.Intersects(b)) continue;
                }
                EXPECT_FALSE(a.Intersects(b)) << nameOf(controls[i]) << " overlaps " << nameOf(controls[k]);
            }
        }
    }
    // The display page's tree shows each column's header whole.
    auto* tree = dynamic_cast<columntree::CColumnTreeCtrl*>(sheet_->page(0)->item(510));
    ASSERT_NE(tree, nullptr);
    // The extents depend on the font, so the header's own font is selected before measuring. Each
    // column must then leave 8 pixels beyond its text.
    wxClientDC dc(tree->header());
    dc.SetFont(tree->header()->GetFont());
    const auto widths = tree->columnWidths();
    const auto& header = tree->model().header();
    ASSERT_EQ(widths.size(), header.size());
    int total = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        EXPECT_GE(widths[c], dc.GetTextExtent(wxString::FromUTF8(utf8(header[c].text))).x + 8) << c;
        total += widths[c];
    }
    EXPECT_LE(total, tree->GetClientSize().x) << "the columns fit without scrolling";
}
