// The column tree's context menus under Xvfb, as a host that attaches them
// sees them: a right click on an item shows its menu at the mouse (read off
// the screen through ImageMagick's import), an item without a menu text
// shows none, channel menus stay with their items after a header click, and
// choosing the map line opens the map page through xdg-open (a recording
// stand-in first on PATH).
#include "channelserver/ChannelServer.h"
#include "columntree/ColumnTreeCtrl.h"

#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace columntree;
namespace fs = std::filesystem;

namespace {

// Fixes the interface language for the whole run, because the expected menu lines below are
// Russian texts.
class Russian : public ::testing::Environment {
public:
    // The locale variables are removed first so that the language comes from the setting written
    // here and not from the shell that started the test. The reset comes last, so that the next
    // translation starts from the new setting.
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language",
                                        "ru-RU");
        varnik::translation::resetForTest();
    }
};
// This initializer runs before main, so the SetUp above is done before the first test starts.
// GoogleTest takes ownership of the environment and deletes it.
const auto* const kRussian = ::testing::AddGlobalTestEnvironment(new Russian);

// Lets the window system and wx catch up: events are pumped between short sleeps, since a plain
// sleep would leave them undelivered. Only the sleeps are counted, so settle(150) makes 15 rounds
// and takes somewhat longer than 150 ms.
void settle(int ms = 150) {
    for (int waited = 0; waited < ms; waited += 10) {
        varnik::ui::pumpWx(2);
        wxMilliSleep(10);
    }
}

ChannelId idOf(uint8_t n) {
    ChannelId id{};
    id[0] = 0xC0;
    id[15] = n;
    return id;
}

// Takes the root window, so a pixel's place in the picture is its screen coordinate. The call
// waits for import to end, at most 20 seconds, and leaves its error output in error even on
// success.
bool screenshot(const fs::path& file, std::string& error) {
    varnik::os::RunOptions options;
    options.searchPath = true;
    options.timeoutMs = 20000;
    const auto r = varnik::os::runProgram({"import", "-window", "root", file.string()}, options);
    error = r.errorOutput;
    return r.succeeded();
}

class ChannelMenus : public ::testing::Test {
public:
    wxFrame* frame = nullptr;
    CColumnTreeCtrl* tree = nullptr;
    std::vector<ItemId> items;
    // Created with the fixture object and held by one reference, which TearDown gives back.
    varnik::sim::ChannelServerObject* server = varnik::sim::ChannelServerObject::create();
    std::vector<std::u16string> shown; // first line of every menu shown

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        // A function-local static, so the image handlers are registered once per process and not
        // once per test. LoadFile needs the PNG one.
        static const bool handlers = [] {
            wxInitAllImageHandlers();
            return true;
        }();
        (void)handlers;
        frame = new wxFrame(nullptr, wxID_ANY, "menus", wxPoint(30, 30), wxSize(460, 300));
        auto* page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(460, 300));
        tree = new CColumnTreeCtrl;
        ASSERT_TRUE(tree->Create(page, 1000, wxPoint(10, 10), wxSize(420, 240),
                                 TVS_HASBUTTONS | TVS_LINESATROOT | TVS_FULLROWSELECT | TVS_SHOWSELALWAYS));
        tree->InsertColumn(0, u"Канал", HDF_LEFT, 200, 0);
        tree->InsertColumn(1, u"Единица", HDF_LEFT, 100, -1);
        // The names are inserted out of alphabetical order so that a header click really moves the
        // rows. Each tab ends one column's text.
        for (const char16_t* name : {u"в датчик", u"а датчик", u"б датчик"})
            items.push_back(tree->InsertItem(std::u16string(name) + u"\tВ\t"));
        // Data values count from 1: the item with value 1 uses the first entry of the menu texts
        // or channel identifiers, so items[2] with value 3 uses the third.
        for (int i = 0; i < 3; ++i)
            tree->SetItemDataValue(items[static_cast<std::size_t>(i)], i + 1);
        frame->Show();
        frame->Raise();
        settle(400);
    }
    void TearDown() override {
        // The frame is null when SetUp stopped early. Destroy only schedules the deletion of a
        // top-level window, so events are pumped before the server's reference is released.
        if (frame) frame->Destroy();
        settle(50);
        server->release();
    }
    // Finds the item's current row first, so the point is right after a sort too. The item must be
    // among the visible ones; otherwise the position is one past the last row.
    wxPoint onItem(ItemId item) const {
        const auto rows = tree->model().visibleItems();
        const int pos = static_cast<int>(std::find(rows.begin(), rows.end(), item) - rows.begin());
        const CRect l = tree->tree()->labelRect(item, pos);
        return tree->tree()->ClientToScreen(wxPoint(l.left + 8, (l.top + l.bottom) / 2));
    }
    void rightClick(wxPoint p) {
        wxUIActionSimulator sim;
        // The move gets its own pause so that it is processed before the button goes down at that
        // place.
        sim.MouseMove(p);
        settle(50);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        settle(300);
    }
    // Records the menus instead of showing them; answers `choose`.
    void recordMenus(int choose = -1) {
        // The number returned stands for the command the user picked; the default -1 is no line's
        // id. The choice is captured by value because the tracker outlives this call.
        tree->setMenuTracker([this, choose](const CMenuEx& m, const wxPoint&) {
            shown.push_back(m.lines().empty() ? u"" : m.lines()[0].text);
            return choose;
        });
    }
    void attachChannels() {
        std::vector<varnik::sim::FixtureChannel> channels;
        for (uint8_t n = 1; n <= 3; ++n) {
            varnik::sim::FixtureChannel c;
            c.id = idOf(n);
            c.name = u"A" + varnik::os::utf8ToUtf16(std::to_string(n));
            c.unit = u"В";
            channels.push_back(c);
        }
        // Only A2 gets a position. With no height and direction -1 its menu has the geographic
        // line, and the label shown is the part after the semicolon, "датчик 2".
        channels[1].x = 55.75;
        channels[1].y = 37.62;
        channels[1].p = -1;
        channels[1].label = u"Мост;датчик 2";
        server->table().setChannels(channels);
        tree->AttachChannelServer(server);
        // Items "в", "а", "б" are channels A3, A1, A2.
        tree->SetChannelIds({idOf(3), idOf(1), idOf(2)});
    }
};

TEST_F(ChannelMenus, ARightClickShowsTheItemsMenuAtTheMouseAndAnEmptyTextShowsNone) {
    // Two texts for three items: items[0] has one, items[1] has an empty one, and the value 3 of
    // items[2] lies beyond the list.
    tree->SetMenuTexts({u"Первая строка;Вторая строка;Третья", u""});
    const fs::path dir = fs::path(std::getenv("VARNIK_DATA_DIR"));
    const fs::path before = dir / "menu-before.png", during = dir / "menu-shown.png";
    std::string error;
    int menus = 0;
    wxPoint at;
    bool taken = false;
    wxTimer timer;
    // The popup holds up the code that opened it until it closes, so the picture and the Escape
    // that ends the menu have to come from a timer. The picture must be taken before the key is
    // sent.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        taken = screenshot(during, error);
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    // Shows the real popup but notes the call and its point first. The 700 ms give the menu time
    // to be drawn. The lambda refers to locals of this test, so no menu may be opened once the
    // body has ended.
    tree->setMenuTracker([&](const CMenuEx& m, const wxPoint& screen) {
        ++menus;
        at = screen;
        timer.StartOnce(700);
        return CColumnTreeCtrl::TrackPopupMenu(tree->tree(), m, screen);
    });
    const wxPoint p = onItem(items[0]);
    // The mouse is already on the item for the first picture, so that hover effects are the same
    // in both.
    wxUIActionSimulator().MouseMove(p);
    settle(100);
    ASSERT_TRUE(screenshot(before, error)) << error;
    rightClick(p);
    for (int i = 0; i < 300 && !taken; ++i)
        settle(20);
    settle(300);
    ASSERT_EQ(menus, 1);
    ASSERT_TRUE(taken) << error;
    EXPECT_EQ(tree->model().selected(), items[0]);
    // The popup covers the screen below and right of the mouse with its lines.
    wxImage a, b;
    ASSERT_TRUE(a.LoadFile(before.string(), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(b.LoadFile(during.string(), wxBITMAP_TYPE_PNG));
    int changed = 0;
    // Compares at most 118 by 58 pixels, 6844 in all, starting two pixels off the mouse. The 200
    // changed ones asked for are about 3 percent, enough to tell a popup from a stray repaint.
    for (int y = at.y + 2; y < at.y + 60 && y < a.GetHeight(); ++y)
        for (int x = at.x + 2; x < at.x + 120 && x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y)) ++changed;
    EXPECT_GT(changed, 200) << "no popup on the screen at " << at.x << "," << at.y << " (" << during << ")";

    rightClick(onItem(items[1])); // an empty text
    rightClick(onItem(items[2])); // no text at all
    EXPECT_EQ(menus, 1);
    // The right click selects the item even when it has no menu to show.
    EXPECT_EQ(tree->model().selected(), items[2]);
    // Below the rows is on no item: nothing is selected or shown.
    rightClick(tree->tree()->ClientToScreen(wxPoint(30, tree->tree()->GetClientSize().y - 10)));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(tree->model().selected(), items[2]);
}

TEST_F(ChannelMenus, ChannelMenusStayWithTheirItemsAfterAHeaderClick) {
    attachChannels();
    recordMenus();
    // Clicks in the order of items, not of rows, so the same list is expected before and after
    // sorting.
    auto menusOfAll = [&] {
        shown.clear();
        for (ItemId i : items)
            rightClick(onItem(i));
        std::vector<std::string> out;
        for (const auto& s : shown)
            out.push_back(varnik::os::utf16ToUtf8(s));
        return out;
    };
    const std::vector<std::string> expected{"Канал: A3 (АЦП)", "Канал: A1 (АЦП)", "Канал: A2 (АЦП)"};
    EXPECT_EQ(menusOfAll(), expected);
    wxUIActionSimulator sim;
    // 90 pixels is well inside the first column, 200 wide, and away from the border between the
    // headers.
    sim.MouseMove(tree->header()->ClientToScreen(wxPoint(90, tree->headerHeight() / 2)));
    settle(50);
    sim.MouseClick();
    settle(300);
    ASSERT_EQ(tree->model().header()[0].text, u"v Канал");
    // Proves that the rows moved, with "а" now on top; without this the comparison below could
    // pass with nothing sorted.
    ASSERT_EQ(tree->model().childrenOf(TVI_ROOT)[0], items[1]);
    EXPECT_EQ(menusOfAll(), expected);
}

TEST_F(ChannelMenus, ChoosingTheMapLineOpensTheMapPage) {
    const fs::path bin = fs::path(std::getenv("VARNIK_DATA_DIR")) / "menu-bin";
    fs::create_directories(bin);
    std::error_code ec;
    // A link left by an earlier run has to go, as create_symlink throws when the name exists.
    fs::remove(bin / "xdg-open", ec);
    fs::create_symlink(ORBISK_FAKE_OPENER, bin / "xdg-open");
    const fs::path record = bin / "opened.txt";
    // An old record would end the wait below at once with the lines of an earlier run.
    fs::remove(record, ec);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("ORBISK_OPEN_RECORD", record.c_str(), 1);

    attachChannels();
    recordMenus(1);               // the geographic line of a channel without a comment
    rightClick(onItem(items[0])); // A3: no position, the command does nothing
    rightClick(onItem(items[2])); // A2: the map
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(tree->contextMenu().lines().at(1).text, u"Широта: 55.750000 Долгота: 37.620000");
    EXPECT_EQ(tree->contextMenu().label(), u"датчик 2");
    std::vector<std::string> lines;
    // The opener runs as a process of its own, so its record is polled, for about 5 seconds at
    // most.
    for (int i = 0; i < 500 && lines.empty(); ++i) {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string page = varnik::os::utf16ToUtf8(mapPagePath());
    ASSERT_EQ(lines, std::vector<std::string>{"1|" + page});
    EXPECT_EQ(fs::path(page).parent_path(), varnik::os::runtimeDir());
}

TEST_F(ChannelMenus, AChannelServerControlCreatedByItsProgIdServesTheMenus) {
    const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/libChannelserver.so";
    // The handle is not closed, because the control created below runs code from this library.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto reg = reinterpret_cast<varnik::com::DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
    // Registration has to come before the control is created by its name.
    ASSERT_EQ(reg(), varnik::com::S_OK);
    std::unique_ptr<varnik::ui::ControlHost> host;
    ASSERT_EQ(varnik::ui::ControlHost::create("CHANNELSERVER.ChannelserverCtrl.1", frame, {0, 0, 1, 1},
                                              nullptr, host),
              varnik::com::S_OK);
    const fs::path fixture = fs::path(std::getenv("VARNIK_DATA_DIR")) / "channels.tsv";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it. The identifier is the text form of idOf(2).
    std::ofstream(fixture) << "id\tname\tunit\tkind\tcomment\n"
                           << "c0000000000000000000000000000002\tДатчик 2\tм/с\t8\tпролёт\n";
    varnik::com::Variant path(varnik::os::utf8ToUtf16(fixture.string()));
    varnik::com::Variant answer;
    ASSERT_EQ(host->invoke(1000, varnik::com::DISPATCH_METHOD, std::span(&path, 1), &answer),
              varnik::com::S_OK);
    ASSERT_EQ(answer.asInt(), 0);

    tree->AttachChannelServer(host->dispatch());
    tree->SetChannelIds({idOf(1), idOf(2)});
    // The values are swapped against SetUp: items[0] now uses the second identifier, which the
    // fixture has, and items[1] the first.
    tree->SetItemDataValue(items[0], 2);
    tree->SetItemDataValue(items[1], 1);
    recordMenus();
    rightClick(onItem(items[0]));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"Канал: Датчик 2 (высокоск. датчик)");
    EXPECT_EQ(tree->contextMenu().lines().at(1).text, u"Комментарий: пролёт");
    rightClick(onItem(items[1])); // identifier 1, which the server lacks
    EXPECT_EQ(shown.size(), 1u);
    // The host and its control go at the end of this body, while the tree lives until TearDown, so
    // the tree has to let go of the server first.
    tree->AttachChannelServer(nullptr);
}

} // namespace
