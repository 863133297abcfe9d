// The graph control in a window: the frame's layout of the grid, the
// geometry it leaves for hosts, the events it fires, and the messages it
// posts to the window that contains it.
#include "belvar.h"

#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>

using namespace varnik::com;

namespace {

class Frame : public ::testing::Test {
protected:
    static constexpr int kW = 400, kH = 300;
    wxFrame* host = nullptr;
    CBelvarCtrl* ctl = nullptr;
    varnik::ui::EventLines events;
    uint32_t cookie = 0;
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Posted> posted;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        belvarApp().ensureStarted();
        host = new wxFrame(nullptr, wxID_ANY, "belvar host", wxPoint(0, 0), wxSize(kW + 40, kH + 40));
        host->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
            posted.push_back({e.GetMessage(), e.GetWParam(), e.GetLParam()});
        });
        ctl = new CBelvarCtrl();
        ctl->initNew();
        events.ctl = ctl;
        ctl->connectionPoint().advise(&events, &cookie);
        ASSERT_EQ(ctl->createWindow(host, Rect{0, 0, kW, kH}), S_OK);
    }
    void TearDown() override {
        if (ctl) {
            ctl->connectionPoint().unadvise(cookie);
            ctl->close();
            ctl->release();
        }
        if (host) host->Destroy();
        varnik::ui::pumpWx(2);
    }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    wxImage paint(int w = kW, int h = kH) {
        wxBitmap bmp(w, h, 24);
        {
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, w, h));
        }
        return bmp.ConvertToImage();
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(events.lines.begin(), events.lines.end(), line));
    }
};

TEST_F(Frame, LaysOutTheGridAndLeavesItsGeometry) {
    EXPECT_TRUE(ctl->m_ContextPending);
    const wxImage img = paint();
    EXPECT_FALSE(ctl->m_ContextPending);
    const Struct_belvar& s = ctl->engine().m_Settings;
    // Width from the borders, less the sunken edge when the background is
    // not the button face; the band below for one line of X labels (no X
    // axis text) of font size 10, 15 pixels, counted as 17 below.
    const int edge = ctl->TranslateColor(s.fon_color) != GetSysColor(COLOR_BTNFACE) ? 2 : 0;
    EXPECT_EQ(s.width_x, kW - 16 - 0 - edge);
    EXPECT_EQ(s.height_y, kH - 16 - 15 - 2);
    EXPECT_EQ(s.bottom_y, 17 + 2);
    const DrawPointsInfo& info = ctl->m_DrawPointsInfo;
    EXPECT_EQ(info.left, 16);
    EXPECT_EQ(info.top, 16);
    EXPECT_EQ(info.right, 16 + s.width_x - 1);
    EXPECT_EQ(info.bottom, 16 + s.height_y - 1);
    EXPECT_EQ(info.x.nearValue, 0.0);
    EXPECT_EQ(info.x.farValue, 100.0);
    EXPECT_EQ(info.x.farPixel, info.right);
    EXPECT_EQ(info.y.farValue, 2.0);
    EXPECT_EQ(info.y.nearValue, 0.0);
    EXPECT_EQ(info.x.slots[0].pixel, -1);
    // The redraw reasons were taken; the X mapping covers the grid.
    EXPECT_EQ(s.update, 0);
    EXPECT_EQ(ctl->engine().XToPixel(0.0), info.x.nearPixel);
    EXPECT_EQ(ctl->engine().m_PointPx[99], 16 + 1 + s.width_x);
    EXPECT_EQ(ctl->engine().YToRow(0.0, 0), info.bottom);
    EXPECT_EQ(ctl->engine().YToRow(2.0, 0), info.top);
    // Background and grid frame.
    const COLORREF bg = 0xF0F0F0, grid = 0xC0C0C0;
    auto at = [&](int x, int y) {
        return COLORREF(img.GetRed(x, y) | img.GetGreen(x, y) << 8 | img.GetBlue(x, y) << 16);
    };
    EXPECT_EQ(at(5, 5), bg);
    EXPECT_EQ(at(100, 100), bg);
    EXPECT_EQ(at(info.left, 100), grid);
    EXPECT_EQ(at(100, info.bottom), grid);
    // A disabled content draws its frame grey.
    ctl->m_ContentEnabled = false;
    const wxImage grey = paint();
    EXPECT_NE(COLORREF(grey.GetRed(info.left, 100) | grey.GetGreen(info.left, 100) << 8 |
                       grey.GetBlue(info.left, 100) << 16),
              grid);
}

TEST_F(Frame, FiresTheEventsItOwes) {
    paint();
    EXPECT_TRUE(events.lines.empty()) << "the first frame fires nothing";
    // A grid of another width, then of another height.
    paint(kW - 50, kH);
    paint(kW - 50, kH - 30);
    paint(kW - 50, kH - 30);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"MakeEvent_ChangeRect 1 0", "MakeEvent_ChangeRect 0 1"}));
    events.lines.clear();

    // A staged block that differs fires ChangeSetting in the frame that applies it.
    CopySettingsBlock(ctl->engine().m_PendingSettings, ctl->engine().m_Settings);
    ctl->engine().m_PendingSettings.grid_color = 0x112233;
    ctl->m_ApplyPending = true;
    paint(kW - 50, kH - 30);
    EXPECT_EQ(ctl->engine().m_Settings.grid_color, 0x112233u);
    EXPECT_EQ(count("ChangeSetting"), 1);
    ctl->m_ApplyPending = true;
    paint(kW - 50, kH - 30);
    EXPECT_EQ(count("ChangeSetting"), 1) << "an unchanged block changes nothing";

    ctl->m_FireMouseWheel = ctl->m_FireModify = true;
    paint(kW - 50, kH - 30);
    EXPECT_EQ(count("MouseWheel"), 1);
    EXPECT_EQ(count("Modify"), 1);
    paint(kW - 50, kH - 30);
    EXPECT_EQ(count("MouseWheel"), 1);

    // A Y window of height 0 keeps its previous mapping and reports no grid change.
    events.lines.clear();
    const double scale = ctl->engine().m_ScaleY;
    ctl->engine().m_Settings.math_width_y = 0;
    paint(kW, kH);
    EXPECT_EQ(ctl->engine().m_ScaleY, scale);
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(Frame, AllocationFailuresArePostedToTheContainer) {
    SetSmartArrayAllocator([](std::size_t) -> void* { return nullptr; });
    EXPECT_EQ(put(8, Variant(int32_t(5))), S_OK);
    EXPECT_EQ(put(7, Variant(int32_t(5000))), S_OK);
    SetSmartArrayAllocator(nullptr);
    EXPECT_EQ(ctl->engine().m_Settings.number, 1);
    EXPECT_EQ(ctl->engine().m_Settings.size, 100);
    EXPECT_TRUE(posted.empty()) << "posted, not sent";
    varnik::ui::pumpWx();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, 0x606u);
    EXPECT_EQ(posted[0].wParam, ctl->WindowHandle());
    EXPECT_NE(posted[0].wParam, 0u);
    EXPECT_EQ(posted[1].message, 0x606u);
    EXPECT_EQ(posted[1].wParam, 0u);
    EXPECT_EQ(posted[1].lParam, 0);

    // A container registered in the post office gets it from there, once.
    posted.clear();
    ASSERT_NE(varnik::ui::registerWindow(host), 0u);
    SetSmartArrayAllocator([](std::size_t) -> void* { return nullptr; });
    EXPECT_EQ(put(8, Variant(int32_t(7))), S_OK);
    SetSmartArrayAllocator(nullptr);
    for (int i = 0; i < 20 && posted.empty(); ++i)
        varnik::ui::pumpWx();
    varnik::ui::pumpWx();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, 0x606u);
    EXPECT_EQ(posted[0].wParam, ctl->WindowHandle());
    varnik::ui::unregisterWindow(host);
}

TEST_F(Frame, ASmallWindowKeepsTheSmallestGrid) {
    ctl->engine().m_Settings.update = 0x100 | 0x4;
    ctl->OnSize(0, 30, 20);
    EXPECT_EQ(ctl->engine().m_Settings.width_x, 80);
    EXPECT_EQ(ctl->engine().m_Settings.height_y, 80);
    EXPECT_EQ(ctl->engine().m_Settings.update, 0x4) << "a resize drops a pending clipboard request";
    paint(30, 20);
    EXPECT_EQ(ctl->engine().m_Settings.width_x, 80);
    EXPECT_EQ(ctl->engine().m_Settings.height_y, 50 - 2);
}

} // namespace
