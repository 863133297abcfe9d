// The graph control's copies in a window: the frame end runs the copies its
// requests ask for, the capture crops the control's picture (its own
// rendering, also under another window, or one handed in), and the system
// clipboard, read from outside with xclip and ImageMagick's identify while
// the control's process keeps serving it, holds exactly the copies' texts
// and the picture.
#include "belvar_clipboard_fake.h"

#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Drives a real control through key presses, dispatch ids and request bits, then checks what
// reaches a clipboard. The fixture gives each test a five-point curve with the cursor on point 2,
// and paint() runs a frame off-screen, so a deferred copy happens just when a test wants it. Two
// tests put the recording fake in place of the system clipboard to see the order of steps. The
// last one leaves the system clipboard in use and reads it through runPumping, which has to keep
// this process's events moving while the reader waits for its answer.
extern char** environ;

using namespace varnik::com;

namespace {

// Runs a program to its end while this process keeps handling its events
// (it owns the clipboard the program reads); its standard output.
std::string runPumping(std::vector<std::string> argv) {
    // The child's standard output goes to fds[1] and this process reads fds[0]. The result is
    // empty when the pipe or the spawn fails, so a missing program shows up as a failed comparison
    // in the calling test.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // posix_spawnp wants writable, null-terminated argument pointers. They point into the strings
    // of argv, which is taken by value and outlives the spawn.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's copy of the write end has to be closed after the spawn. While it stayed open,
    // read could not return 0 at the end of the child's output, and the loop would run until its
    // deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (spawned != 0) {
        ::close(fds[0]);
        return out;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each turn handles pending window events first and then waits at most 10 ms for output. A
    // plain blocking read would deadlock with xclip: it waits for this process to deliver the
    // selection, and this process would be waiting for xclip.
    for (;;) {
        varnik::ui::pumpWx(1);
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char buffer[65536];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) break;
        }
        // A child that has gone quiet for too long is killed, so that the waitpid below cannot
        // hang. Whatever it wrote until then is still returned.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);
    // Reaps the child so that no zombie stays behind. The exit status is not passed on; callers
    // judge a program by its output alone.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

std::string readClipboard(const std::string& target) {
    return runPumping({"xclip", "-o", "-selection", "clipboard", "-t", target});
}

// A picture of w x h: a background and a horizontal line across row 20 in
// the curve's colour, as the control draws a known curve.
struct CurvePicture : BelvarPictureSource {
    // Colours keep red in the lowest byte, and RenderPicture writes the low byte first. kCurve
    // 0x2040C0 thus becomes the bytes C0, 40, 20, which identify later reports as srgb(192,64,32).
    static constexpr uint32_t kBackground = 0xF0E0D0, kCurve = 0x2040C0;
    int calls = 0;
    bool fail = false;
    bool RenderPicture(int32_t w, int32_t h, ClipPicture& out) override {
        ++calls;
        if (fail) return false;
        out.width = w;
        out.height = h;
        out.rgb.clear();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The single odd pixel at (2, 2) marks the crop's origin: when two pixels are cut
                // off at the left and top, it lands on (0, 0).
                const uint32_t c = y == 20 ? kCurve : (x == 2 && y == 2 ? 0x010203u : kBackground);
                out.rgb.insert(out.rgb.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
            }
        return true;
    }
};

// The fake and the picture source are members, and the control gets bare pointers to them. They
// are destroyed after TearDown has released the control, so these pointers hold for as long as the
// control needs them.
class Clipboard : public ::testing::Test {
protected:
    static constexpr int kW = 300, kH = 200;
    wxFrame* host = nullptr;
    CBelvarCtrl* ctl = nullptr;
    FakeClipboard fake;
    CurvePicture source;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        belvarApp().ensureStarted();
        host = new wxFrame(nullptr, wxID_ANY, "belvar clipboard", wxPoint(0, 0), wxSize(kW + 40, kH + 40));
        ctl = new CBelvarCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(host, Rect{0, 0, kW, kH}), S_OK);
        // A known curve: 5 points, the cursor on the third.
        const float curve[] = {1, 2, 3.5f, 4, 5};
        // The point count goes in before the buffer, since the buffer is passed as a bare pointer
        // that carries no length.
        put(7, Variant(int32_t(5)));
        Variant buffer(static_cast<const void*>(curve));
        ASSERT_EQ(ctl->invoke(28, DISPATCH_METHOD, {&buffer, 1}, nullptr), S_OK);
        put(17, Variant(int32_t(2)));
        Variant caption(std::u16string(u"Кривая"));
        ASSERT_EQ(ctl->invoke(29, DISPATCH_METHOD, {&caption, 1}, nullptr), S_OK);
        ::setenv("LC_ALL", "C", 1);
        paint();
    }
    void TearDown() override {
        ::unsetenv("LC_ALL");
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so either pointer may
        // still be null. The control is closed before its host because its window is a child of
        // that frame.
        if (ctl) {
            ctl->close();
            ctl->release();
        }
        if (host) host->Destroy();
        // Destroy on a wxFrame only schedules the deletion. The pumped turns let it happen before
        // the next test builds its own frame.
        varnik::ui::pumpWx(2);
    }
    // A fatal assertion in a helper leaves the helper, not the test that called it; the test is
    // marked as failed but runs on.
    void put(DispId id, Variant v) {
        ASSERT_EQ(ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr), S_OK);
    }
    void call(DispId id) { ASSERT_EQ(ctl->invoke(id, DISPATCH_METHOD, {}, nullptr), S_OK); }
    // One frame, as a paint of the window runs it.
    void paint() {
        wxBitmap bmp(kW, kH, 24);
        wxMemoryDC mdc(bmp);
        CDC dc(mdc);
        ctl->DrawInto(dc, CRect(0, 0, kW, kH));
    }
    // Decides which crop a capture makes: a background equal to the button face keeps the whole
    // client area, another colour loses a two-pixel edge. The XOR flips the low four bits of each
    // colour byte, so the result differs from the button face whatever the system's colour is.
    void useButtonFace(bool yes) {
        ctl->engine().m_Settings.fon_color =
            yes ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_BTNFACE) ^ 0x0F0F0F;
    }
};

TEST_F(Clipboard, TheFrameEndRunsWhatWasAsked) {
    ctl->m_Clipboard = &fake;
    ctl->m_PictureSource = &source;
    useButtonFace(true);
    struct {
        const char* what;
        std::function<void()> ask;
        std::vector<std::string> calls;
        std::function<std::u16string()> text;
    } const cases[] = {
        {"key T: the cursor values",
         [&] { ctl->OnKeyDown('T', 1, 0); },
         {"open", "empty", "text", "close"},
         [&] { return CursorValuesText(ctl->DataView(), 2); }},
        {"key N: the data at the cursor",
         [&] { ctl->OnKeyDown('N', 1, 0); },
         {"open", "empty", "text", "close"},
         [&] { return DataText(ctl->DataView(), 2, true); }},
        {"PushDataToClipBoard: the table",
         [&] { call(56); },
         {"open", "empty", "text", "close"},
         [&] { return DataText(ctl->DataView(), 2, false); }},
        {"a block's own request for the picture",
         [&] { ctl->engine().m_Settings.update |= 0x8; },
         {"open", "empty", "picture", "close"},
         nullptr},
        {"several requests of one frame, in their order",
         [&] { ctl->engine().m_Settings.update |= 0x8 | 0x80; },
         {"open", "empty", "picture", "close", "open", "empty", "text", "close"},
         [&] { return CursorValuesText(ctl->DataView(), 2); }},
    };
    for (const auto& c : cases) {
        // Assigning a new value resets flags, calls and text but keeps the object's address, which
        // the control holds in m_Clipboard.
        fake = FakeClipboard{};
        c.ask();
        EXPECT_TRUE(fake.calls.empty()) << c.what << ": nothing before the frame";
        paint();
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        if (c.text) {
            EXPECT_EQ(fake.text, c.text()) << c.what;
        }
        // A second frame without a new request must stay silent, which shows that the first one
        // cleared the request bits.
        fake.calls.clear();
        paint();
        EXPECT_TRUE(fake.calls.empty()) << c.what << ": a request runs once";
    }
    // The loop cleared only the calls, so fake.text still holds the last case's cursor values:
    // point 2 of the curve, whose sample is 3.5.
    EXPECT_NE(fake.text.find(u"Кривая\nx=  50.00\ny=   3.50\n\n"), std::u16string::npos)
        << varnik::os::utf16ToUtf8(fake.text);

    // Key C and PushToClipBoard copy at once.
    for (const auto& ask :
         std::vector<std::function<void()>>{[&] { ctl->OnKeyDown('C', 1, 0); }, [&] { call(33); }}) {
        fake = FakeClipboard{};
        ask();
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"open", "empty", "picture", "close"}));
        EXPECT_EQ(fake.picture.width, kW);
        EXPECT_FALSE(ctl->m_CapturedBitmap.Valid()) << "the clipboard took the picture";
    }
    fake = FakeClipboard{};
    fake.accept = false;
    call(33);
    EXPECT_TRUE(ctl->m_CapturedBitmap.Valid()) << "a refused picture stays the control's";

    // A capture request of the frame keeps the picture.
    ctl->m_CapturedBitmap = ClipPicture{};
    ctl->engine().m_Settings.update |= 0x1000;
    paint();
    EXPECT_EQ(ctl->m_CapturedBitmap.width, kW);
}

TEST_F(Clipboard, CaptureCropsTheHandedInPicture) {
    ctl->m_PictureSource = &source;
    useButtonFace(true);
    ASSERT_NE(ctl->PaintToBitmap(), nullptr);
    EXPECT_EQ(ctl->m_CapturedBitmap.width, kW);
    EXPECT_EQ(ctl->m_CapturedBitmap.height, kH);
    EXPECT_EQ(ctl->m_CapturedBitmap.ColorAt(0, 0), CurvePicture::kBackground);

    useButtonFace(false);
    ASSERT_NE(ctl->PaintToBitmap(), nullptr);
    // The two pixels come off the left and top only: 300 x 200 becomes 298 x 198, and the right
    // and bottom edges stay. The curve therefore moves from row 20 to row 18.
    EXPECT_EQ(ctl->m_CapturedBitmap.width, kW - 2);
    EXPECT_EQ(ctl->m_CapturedBitmap.height, kH - 2);
    EXPECT_EQ(ctl->m_CapturedBitmap.ColorAt(0, 0), 0x010203u) << "the picture's pixel (2, 2)";
    EXPECT_EQ(ctl->m_CapturedBitmap.ColorAt(5, 18), CurvePicture::kCurve);

    source.fail = true;
    EXPECT_EQ(ctl->PaintToBitmap(), nullptr);
    EXPECT_FALSE(ctl->m_CapturedBitmap.Valid()) << "a failed capture keeps nothing, not the previous one";
}

TEST_F(Clipboard, OwnRenderingUnderAnotherWindow) {
    ctl->m_Clipboard = &fake;
    put(1, Variant(int32_t(0x0000FF))); // ClrFon red
    host->Show();
    auto* cover = new wxFrame(nullptr, wxID_ANY, "cover", host->GetScreenPosition(), wxSize(kW + 40, kH + 40),
                              wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    auto* panel = new wxPanel(cover);
    panel->SetBackgroundColour(*wxGREEN);
    cover->Show();
    cover->Raise();
    // The screen shows the cover where the control is.
    const wxPoint at = ctl->GetSafeHwnd()->ClientToScreen(wxPoint(10, 10));
    const std::string shot = testing::TempDir() + "belvar_screen.png";
    const std::string pixel = "%[pixel:p{" + std::to_string(at.x) + "," + std::to_string(at.y) + "}]";
    std::string seen;
    // Showing and raising a window takes effect asynchronously, so the screen is photographed up
    // to 50 times until the cover's green appears at the control's point (10, 10). Without that
    // proof, the red pixel checked below would say nothing about covered windows.
    for (int i = 0; i < 50 && seen != "srgb(0,255,0)"; ++i) {
        varnik::ui::pumpWx(2);
        runPumping({"import", "-window", "root", shot});
        seen = runPumping({"identify", "-format", pixel, shot});
    }
    std::remove(shot.c_str());
    EXPECT_EQ(seen, "srgb(0,255,0)") << "the cover hides the control on the screen";
    call(33);
    // The cover goes away before the fatal assertion below, which would otherwise leave it on top
    // of later tests.
    cover->Destroy();
    varnik::ui::pumpWx(2);
    ASSERT_EQ(fake.calls, (std::vector<std::string>{"open", "empty", "picture", "close"}));
    const ClipPicture& p = fake.picture;
    CRect client; // the shown frame gave its only child all its room
    ctl->GetClientRect(&client);
    EXPECT_EQ(p.width, client.Width() - 2) << "a red background is not the button face";
    EXPECT_EQ(p.height, client.Height() - 2);
    EXPECT_EQ(p.ColorAt(10, 10), 0x0000FFu) << "the control's background, not the window over it";
    // The grid frame at the grid's left edge, 2 pixels left in the crop.
    EXPECT_EQ(p.ColorAt(ctl->m_DrawPointsInfo.left - 2, 100), ctl->engine().m_Settings.grid_color);
}

TEST_F(Clipboard, SystemClipboardReadFromOutside) {
    ctl->m_PictureSource = &source;
    useButtonFace(true);

    // m_Clipboard is left alone here, so the copies go to the system clipboard. The text copies
    // need the frame that follows each request; the picture copies further down are made at once.
    ctl->OnKeyDown('T', 1, 0);
    paint();
    EXPECT_EQ(readClipboard("UTF8_STRING"), varnik::os::utf16ToUtf8(CursorValuesText(ctl->DataView(), 2)));
    ctl->OnKeyDown('N', 1, 0);
    paint();
    EXPECT_EQ(readClipboard("UTF8_STRING"), varnik::os::utf16ToUtf8(DataText(ctl->DataView(), 2, true)));
    call(56);
    paint();
    const std::string table = readClipboard("UTF8_STRING");
    EXPECT_EQ(table, varnik::os::utf16ToUtf8(DataText(ctl->DataView(), 2, false)));
    // The table starts with a line of names and a line of units, here empty, followed by the first
    // point: X 0 with the sample 1.
    EXPECT_NE(table.find("x\ty\t\n\t\t\n0\t1\n"), std::string::npos) << table;

    for (const auto& ask :
         std::vector<std::function<void()>>{[&] { call(33); }, [&] { ctl->OnKeyDown('C', 1, 0); }}) {
        ask();
        const std::string targets = readClipboard("TARGETS");
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
        EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
        const std::string png = readClipboard("image/png");
        ASSERT_GT(png.size(), 8u);
        const std::string file = testing::TempDir() + "belvar_clipboard.png";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before identify opens it.
        std::ofstream(file, std::ios::binary) << png;
        EXPECT_EQ(runPumping({"identify", "-format", "%m %w %h", file}), "PNG 300 200")
            << "the control's size";
        // Checks the channel order as well as the place: with red and blue swapped, this pixel
        // would read srgb(32,64,192).
        EXPECT_EQ(runPumping({"identify", "-format", "%[pixel:p{150,20}]", file}), "srgb(192,64,32)")
            << "the curve's colour on the curve";
        const std::string bmp = readClipboard("image/bmp");
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        std::remove(file.c_str());
    }
}

} // namespace
