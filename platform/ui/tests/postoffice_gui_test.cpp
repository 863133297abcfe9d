// Windows on the post office under Xvfb: a wx program's frame and control are
// driven from outside through postoffice-cli, and what the X server shows is
// checked with xdotool (mapping, stacking, geometry; never the focus, which a
// window manager may keep elsewhere).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <wx/frame.h>

#include "varnik/os/postoffice.h"
#include "varnik/os/process.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/wnd.h"

namespace fs = std::filesystem;
using namespace varnik::os;
using Clock = std::chrono::steady_clock;

namespace {

RunResult run(const std::vector<std::string>& argv) {
    RunOptions o;
    o.timeoutMs = 10000;
    return runProgram(argv, o);
}

RunResult cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(fs::path(std::getenv("VARNIK_BIN")) / "postoffice-cli").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.timeoutMs = 10000;
    o.searchPath = true;
    return runProgram(argv, o).output;
}

// The X server takes a request a moment after the owner has carried it out.
template <typename F> bool within(int ms, F&& done) {
    const auto start = Clock::now();
    while (!done())
        if (Clock::now() - start > std::chrono::milliseconds(ms))
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

// The title of the highest of the test's frames in the stacking order
// (xwininfo lists the root's children from the top down).
std::string topmost() {
    const std::string tree = [] {
        RunOptions o;
        o.timeoutMs = 10000;
        o.searchPath = true;
        return runProgram({"xwininfo", "-root", "-children"}, o).output;
    }();
    const std::size_t at = tree.find("\"PostOffice ");
    return at == std::string::npos ? std::string() : tree.substr(at + 1, tree.find('"', at + 1) - at - 1);
}

class WxOwner {
public:
    explicit WxOwner(const std::string& name) {
        SpawnOptions o;
        o.input = StreamMode::Pipe;
        o.output = StreamMode::Pipe;
        std::error_code ec;
        child_ = spawn(
            {(fs::path(std::getenv("VARNIK_TESTS")) / "varnik-postoffice-wx-helper").string(), name}, ec, o);
        EXPECT_FALSE(ec) << ec.message();
        std::istringstream ready(next());
        std::string word;
        ready >> word >> frame >> control;
        EXPECT_EQ(word, "ready");
        title = "PostOffice " + std::to_string(child_.pid);
    }
    ~WxOwner() {
        if (child_.pid > 0) terminateChild(child_, 2000);
    }
    std::string next(int ms = 10000) { return readLine(child_, ms).value_or("(nothing)"); }
    void tell(const std::string& line) { writeInput(child_, line + "\n"); }
    std::string ask(const std::string& line) {
        tell(line);
        return next();
    }
    int exitStatus(int ms) { return waitChild(child_, ms); }
    // The frame's X window, when it is mapped.
    std::string visibleWindow() {
        std::string out = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        return out.substr(0, out.find('\n'));
    }

    uint32_t frame = 0, control = 0;
    std::string title;

private:
    Child child_;
};

TEST(PostOfficeWindows, DrivenFromAnotherProcess) {
    WxOwner owner("Varnik");
    ASSERT_NE(owner.frame, 0u);
    ASSERT_NE(owner.control, 0u);
    EXPECT_NE(owner.frame, owner.control);
    std::string xid;
    ASSERT_TRUE(within(5000, [&] { return !(xid = owner.visibleWindow()).empty(); }));

    EXPECT_EQ(cli({"find", "Varnik"}).output, std::to_string(owner.frame) + "\n");
    const std::string listed = cli({"list"}).output;
    EXPECT_NE(listed.find(std::to_string(owner.frame) + " "), std::string::npos) << listed;
    EXPECT_NE(listed.find(std::to_string(owner.control) + " "), std::string::npos) << listed;
    EXPECT_NE(listed.find(" child"), std::string::npos) << listed;
    EXPECT_EQ(cli({"ping", std::to_string(owner.frame), "2000"}).output, "answered\n");

    // Hide, show; then restore after the frame was iconised. No window
    // manager runs under Xvfb, so the test unmaps the window as one would.
    EXPECT_TRUE(cli({"show", std::to_string(owner.frame), "hide"}).succeeded());
    EXPECT_TRUE(within(3000, [&] { return owner.visibleWindow().empty(); }));
    EXPECT_TRUE(cli({"show", std::to_string(owner.frame), "show"}).succeeded());
    EXPECT_TRUE(within(3000, [&] { return owner.visibleWindow() == xid; }));
    owner.tell("iconize");
    xdotool({"windowunmap", xid});
    EXPECT_TRUE(within(3000, [&] { return owner.visibleWindow().empty(); }));
    EXPECT_TRUE(within(3000, [&] { return owner.ask("state") == "state iconized 1 shown 1"; }));
    EXPECT_TRUE(cli({"show", std::to_string(owner.frame), "restore"}).succeeded());
    EXPECT_TRUE(within(3000, [&] { return owner.visibleWindow() == xid; }));
    EXPECT_EQ(owner.ask("state"), "state iconized 0 shown 1");
    // Restore raises: a window opened later on the same spot goes under it.
    {
        WxOwner later("");
        ASSERT_TRUE(within(5000, [&] { return !later.visibleWindow().empty(); }));
        EXPECT_EQ(topmost(), later.title);
        EXPECT_TRUE(cli({"show", std::to_string(owner.frame), "restore"}).succeeded());
        EXPECT_TRUE(within(3000, [&] { return topmost() == owner.title; }));
    }

    // Move and size: the X server's geometry, the frame's WM_SIZING handler, the rectangle.
    EXPECT_TRUE(cli({"move", std::to_string(owner.frame), "100", "100", "400", "300"}).succeeded());
    EXPECT_EQ(owner.next(), "sizing 100 100 500 400");
    EXPECT_TRUE(within(3000, [&] {
        const std::string g = xdotool({"getwindowgeometry", xid});
        return g.find("Position: 100,100") != std::string::npos &&
               g.find("Geometry: 400x300") != std::string::npos;
    })) << xdotool({"getwindowgeometry", xid});
    EXPECT_EQ(cli({"rect", std::to_string(owner.frame)}).output, "100 100 400 300\n");
    // A control moves in its parent's client area and reports its place on the screen.
    const RunResult client = cli({"rect", std::to_string(owner.control)});
    int cx = 0, cy = 0, cw = 0, ch = 0;
    std::istringstream(client.output) >> cx >> cy >> cw >> ch;
    EXPECT_TRUE(cli({"move", std::to_string(owner.control), "5", "6", "70", "40"}).succeeded());
    EXPECT_EQ(cli({"rect", std::to_string(owner.control)}).output,
              std::to_string(cx + 5) + " " + std::to_string(cy + 6) + " 70 40\n")
        << client.output;

    // A control's window in wParam reaches the frame's map as it was sent.
    EXPECT_TRUE(
        cli({"post", std::to_string(owner.frame), "1137", std::to_string(owner.control), "0"}).succeeded());
    EXPECT_EQ(owner.next(), "message 1137 " + std::to_string(owner.control) + " 0");
    EXPECT_TRUE(cli({"post", std::to_string(owner.frame), "1533", "0", "-1"}).succeeded());
    EXPECT_EQ(owner.next(), "message 1533 0 -1");

    // Close: the frame's close handler once, then the program ends and its windows go.
    EXPECT_TRUE(cli({"close", std::to_string(owner.frame)}).succeeded());
    EXPECT_EQ(owner.next(), "close 1");
    EXPECT_EQ(owner.exitStatus(5000), 0);
    EXPECT_EQ(owner.next(500), "(nothing)");
    EXPECT_FALSE(isWindow(owner.frame));
    EXPECT_FALSE(isWindow(owner.control));
    EXPECT_FALSE(cli({"ping", std::to_string(owner.frame), "100"}).succeeded());
    EXPECT_EQ(cli({"find", "Varnik"}).output, "");
}

// Inside one process: a worker thread's post reaches the frame's map on the
// user-interface thread; a destroyed window has unregistered.
TEST(PostOfficeWindows, AWorkersPostReachesTheMapOnTheInterfaceThread) {
    ASSERT_TRUE(varnik::ui::startWxForTests());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "worker", wxPoint(0, 0), wxSize(200, 100));
    CWnd control;
    ASSERT_TRUE(control.CreateChild(frame, CRect(0, 0, 50, 20)));
    const uint32_t h = varnik::ui::registerWindow(frame);
    const uint32_t c = varnik::ui::registerWindow(control.GetSafeHwnd());
    ASSERT_NE(h, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(varnik::ui::registerWindow(frame), h);
    EXPECT_EQ(varnik::ui::windowHandle(frame), h);
    EXPECT_EQ(varnik::ui::windowFromHandle(c), control.GetSafeHwnd());
    EXPECT_EQ(varnik::ui::registerWindow(nullptr), 0u);

    const auto uiThread = std::this_thread::get_id();
    std::vector<WPARAM> seen;
    bool onUiThread = true;
    frame->Bind(
        varnik::ui::EVT_WINDOW_MESSAGE,
        [&](varnik::ui::WindowMessageEvent& e) {
            seen.push_back(e.GetWParam());
            onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
        },
        1137);
    bool childSaw = false;
    control.GetSafeHwnd()->Bind(varnik::ui::EVT_WINDOW_MESSAGE,
                                [&](varnik::ui::WindowMessageEvent&) { childSaw = true; });
    std::thread worker([&] {
        for (WPARAM i = 0; i < 100; ++i)
            postMessage(h, 1137, i, 0);
        postMessage(h, 1138, 0, 0); // in no map: dropped
    });
    worker.join();
    EXPECT_TRUE(within(3000, [&] {
        varnik::ui::pumpWx(1);
        return seen.size() == 100;
    }));
    std::vector<WPARAM> expected(100);
    for (WPARAM i = 0; i < 100; ++i)
        expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(onUiThread);
    EXPECT_FALSE(childSaw); // a frame's message is not the control's

    control.DestroyWindow();
    EXPECT_FALSE(isWindow(c));
    EXPECT_EQ(varnik::ui::windowFromHandle(c), nullptr);
    frame->Destroy();
    varnik::ui::pumpWx();
    EXPECT_FALSE(isWindow(h));
    EXPECT_EQ(varnik::ui::windowHandle(frame), 0u);
}

} // namespace
