// The client control in a window of this process, starting real servers
// (ganrel-echo) from the install directory.
#include "ganrin.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include "varnik/os/postoffice.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

using namespace varnik::com;
using namespace varnik::unit2;
using Clock = std::chrono::steady_clock;

namespace {

// Gives each test a fresh control in a visible frame and records its events as lines of text. The
// window is needed because results are announced to it; without one, no ReadyResult would be seen.
class Client : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "client", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
        ctl = new CGanrinCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, 120, 60}), S_OK);
        events.ctl = ctl;
        // Connected before any server is started, so the recorded lines include the first
        // ServerLoad.
        ctl->connectionPoint().advise(&events, &cookie);
    }
    void TearDown() override {
        if (ctl) {
            // Ends a server the test left running, so that it doesn't outlive its test. After a
            // test that has already deactivated the control this does nothing.
            ctl->DisActivate();
            ctl->close();
            ctl->release();
        }
        frame->Destroy();
        // Destroy only marks a top-level window for deletion; the events have to run for it to go.
        varnik::ui::pumpWx();
    }
    // Handles events between the tries. Posted ReadyResult messages and the check timer depend on
    // that, so a plain sleep would see neither.
    template <class Pred> bool pumpUntil(Pred done, int ms = 5000) {
        return varnik::ui::waitFor(std::move(done), std::chrono::milliseconds(ms));
    }
    std::size_t seen(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.lines.begin(), events.lines.end(), event));
    }
    // The predicate itself takes the result: the call that ends the wait has already filled r, and
    // got tells whether that happened in time.
    bool nextResult(Unit2Record& r) {
        bool got = false;
        pumpUntil([&] { return (got = ctl->ReadResult(&r) == kOk); });
        return got;
    }
    // ServerProcessId answers -1 without a server, which must not be taken for a process.
    static bool alive(int pid) { return pid > 0 && varnik::os::isProcessAlive(pid); }

    wxFrame* frame = nullptr;
    CGanrinCtrl* ctl = nullptr;
    varnik::ui::EventLines events;
    uint32_t cookie = 0;
};

// Compares the ids in the type library and in the dispatch map with the full range 1 to 13, so a
// method missing from either, or an extra one, is noticed.
TEST_F(Client, IdentityThirteenMethodsAndFourEvents) {
    const TypeLibrary* lib = ganrinApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "GanrinLib");
    std::set<DispId> declared, mapped, fired;
    for (const TypeMember& m : lib->interfaces.at(0).members)
        declared.insert(m.id);
    for (const DispatchMember& m : ctl->GetDispatchMap().members())
        mapped.insert(m.id);
    std::set<DispId> all;
    for (DispId id = 1; id <= 13; ++id)
        all.insert(id);
    EXPECT_EQ(declared, all);
    EXPECT_EQ(mapped, all);
    const std::vector<std::string> names = {"ReadyResult", "ServerLost", "ServerNotActive", "ServerLoad"};
    // Event ids start at 1 and the vector at 0, hence id - 1.
    for (DispId id = 1; id <= 4; ++id)
        EXPECT_EQ(ctl->eventName(id), names[static_cast<std::size_t>(id - 1)]);
    // Interface 0 holds the methods, checked above; interface 1 holds the events.
    EXPECT_EQ(lib->interfaces.at(1).members.size(), 4u);
    ASSERT_EQ(ganrinApp().com().classes().size(), 1u);
    EXPECT_EQ(ganrinApp().com().classes()[0].progId, "UNIT.Ganrin.1");
}

// Fixes which answer wins without a server. The queue's methods don't ask for activity, so they
// report an empty queue or a null pointer; those that need the block give kNoMapping, and
// DisActivate succeeds with nothing to do.
TEST_F(Client, InactiveCallsAndNullPointers) {
    uint32_t size = 0;
    const uint8_t guid[16] = {};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
    };
    const Case cases[] = {
        {"ShowUnit", [&] { return ctl->ShowUnit(1); }, kNoMapping},
        {"GetAmountResult", [&] { return ctl->GetAmountResult(nullptr); }, kNullAmount},
        {"ReadResult", [&] { return ctl->ReadResult(nullptr); }, kQueueEmpty},
        {"GetSizeCurResult", [&] { return ctl->GetSizeCurResult(&size); }, kQueueEmpty},
        {"GetSizeCurResult null", [&] { return ctl->GetSizeCurResult(nullptr); }, kNullPointer},
        {"GetSizeMaxResult", [&] { return ctl->GetSizeMaxResult(&size); }, kNoMapping},
        {"SetParam_txt", [&] { return ctl->SetParam_txt(1, u"x"); }, kNoMapping},
        {"SetParam_32s", [&] { return ctl->SetParam_32s(1, 1); }, kNoMapping},
        {"SetParam_32f", [&] { return ctl->SetParam_32f(1, 1); }, kNoMapping},
        {"SetParam_64f", [&] { return ctl->SetParam_64f(1, 1); }, kNoMapping},
        {"SetParam_str", [&] { return ctl->SetParam_str(1, 1, guid); }, kNoMapping},
        {"SetParam_guid_", [&] { return ctl->SetParam_guid_(1, guid); }, kNoMapping},
        {"CheckServer", [&] { return ctl->CheckServer(); }, kNoMapping},
        {"DisActivate", [&] { return ctl->DisActivate(); }, kOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.code) << c.what;
}

TEST_F(Client, NamesThatAreNotServersOfTheInstallDirectory) {
    struct Case {
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {"no-such-server", kNotStarted},     {"bin/ganrel-echo", kNotStarted}, // a name, never a path
        {"../bin/ganrel-echo", kNotStarted}, {"/bin/sh", kNotStarted},         {"", kNotStarted},
        {"kyt-time.exe", kNoServerWindow}, // starts, ends, never shows a window
    };
    for (const Case& c : cases) {
        std::u16string name;
        // The names are plain ASCII, so widening each character gives valid UTF-16.
        for (const char* p = c.name; *p; ++p)
            name.push_back(static_cast<char16_t>(*p));
        Variant arg[] = {Variant(name)};
        Variant r;
        // Goes through the dispatch row with id 1, as an automation client would, so the text
        // argument and the returned code are tested along with Activate.
        ASSERT_EQ(ctl->invoke(1, DISPATCH_METHOD, arg, &r), S_OK);
        EXPECT_EQ(r.asInt(), c.code) << c.name;
        EXPECT_FALSE(ctl->IsActive()) << c.name;
        // Nothing is left to write into.
        EXPECT_EQ(ctl->SetParam_32s(1, 1), kNoMapping) << c.name;
    }
    // The last name does start a process, but ServerLoad fires only once a window of that process
    // has been found.
    EXPECT_EQ(seen("ServerLoad"), 0u);
}

// Sends parameters to the echo server and compares what returns with the bytes sent, then asks for
// the result kinds that no parameter has. Reading goes on during the sending, and the events are
// counted at the end.
TEST_F(Client, EveryParameterKindComesBackAndEveryResultKindArrives) {
    ASSERT_EQ(ctl->Activate(u"ganrel-echo.exe"), kOk);
    EXPECT_EQ(seen("ServerLoad"), 1u);
    uint32_t max = 0;
    EXPECT_EQ(ctl->GetSizeMaxResult(&max), kOk);
    EXPECT_EQ(max, 800128u); // no size entries: the defaults
    const uint8_t guid[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const char str[] = "some structure";
    struct Case {
        std::function<int32_t(int32_t)> send;
        Kind kind;
        std::vector<uint8_t> payload;
    };
    // Copies the bytes, so a payload does not depend on the life of the value it was made from.
    auto bytes = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    const int32_t i = 77;
    const float f = -0.5f;
    const double d = 123.456;
    // The expected sizes include the final zero that SetParam_txt adds: five letters make 6
    // characters, or 12 bytes, and an empty text makes 2 bytes. The structure is 14 letters and a
    // zero, 15 bytes.
    const Case cases[] = {
        {[&](int32_t n) { return ctl->SetParam_txt(n, u"текст"); }, Kind::Txt, bytes(u"текст", 12)},
        {[&](int32_t n) { return ctl->SetParam_txt(n, u""); }, Kind::Txt, bytes(u"", 2)},
        {[&](int32_t n) { return ctl->SetParam_32s(n, i); }, Kind::I32, bytes(&i, 4)},
        {[&](int32_t n) { return ctl->SetParam_32f(n, f); }, Kind::F32, bytes(&f, 4)},
        {[&](int32_t n) { return ctl->SetParam_64f(n, d); }, Kind::F64, bytes(&d, 8)},
        {[&](int32_t n) { return ctl->SetParam_str(n, sizeof str, str); }, Kind::Str, bytes(str, sizeof str)},
        {[&](int32_t n) { return ctl->SetParam_guid_(n, guid); }, Kind::Guid, bytes(guid, 16)},
    };
    // Ten thousand parameters, every kind in turn, come back in order.
    constexpr int32_t kCount = 10000;
    int32_t expected = 0;
    auto check = [&](const Unit2Record& r) {
        // The number alone selects the expected case, as parameters are sent in the same rotation:
        // number 15 gives 15 % 7 = 1, the empty text.
        const Case& c = cases[static_cast<std::size_t>(expected) % std::size(cases)];
        EXPECT_EQ(r.number, expected);
        EXPECT_EQ(r.kind, static_cast<uint32_t>(c.kind)) << expected;
        // A wrong size leaves this lambda at once, so memcmp never runs over a differing length.
        // expected is then not advanced, and the results that follow fail as well.
        ASSERT_EQ(r.size, c.payload.size()) << expected;
        EXPECT_EQ(std::memcmp(r.data, c.payload.data(), r.size), 0) << expected;
        ++expected;
    };
    // Results are read as they come, before the events are handled: they
    // arrive faster than this thread handles ten thousand announcements, and
    // an unread queue keeps only 501, dropping what comes after. So no more
    // than 400 parameters are left unanswered at a time: a busy machine that
    // keeps this thread off the processor must not overflow the queue.
    constexpr int32_t kInFlight = 400;
    Unit2Record r(true);
    // One deadline for all the reading: if results stop coming, readUntil returns and the checks
    // fail instead of the test hanging.
    const auto end = Clock::now() + std::chrono::seconds(60);
    // Sleeps without handling events, so the ReadyResult messages wait and are counted after the
    // loop.
    auto readUntil = [&](int32_t answered) {
        while (expected < answered && Clock::now() < end) {
            if (ctl->ReadResult(&r) == kOk)
                check(r);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    for (int32_t n = 0; n < kCount; ++n) {
        // At n = 1000, a thousand parameters have been sent and 600 must have come back, which
        // leaves 400 open. Up to n = 400 the target is not above 0 and there is no wait.
        readUntil(n - kInFlight);
        ASSERT_EQ(cases[static_cast<std::size_t>(n) % std::size(cases)].send(n), kOk) << n;
        // Takes what is already there without waiting, which keeps the queue short.
        while (ctl->ReadResult(&r) == kOk)
            check(r);
    }
    readUntil(kCount);
    EXPECT_EQ(expected, kCount);
    // One ReadyResult per result, on this thread.
    EXPECT_TRUE(pumpUntil([&] { return seen("ReadyResult") == static_cast<std::size_t>(kCount); }))
        << seen("ReadyResult");

    // The result kinds the server writes through its own methods.
    ASSERT_EQ(ctl->SetParam_txt(500, u"all-kinds"), kOk);
    for (uint32_t kind = 2; kind <= 16; ++kind) {
        ASSERT_TRUE(nextResult(r)) << kind;
        EXPECT_EQ(r.kind, kind);
        EXPECT_EQ(r.number, 500);
        EXPECT_TRUE(validShape(r.kind, r.count, r.size)) << kind;
    }
    // The last wrs_64f_arr: {9, 10} then 1.25, -2.5, 1e300 from offset 12.
}

TEST_F(Client, ResultsKeptWhenTheRecordIsTooSmallAndAtMost501Queued) {
    ASSERT_EQ(ctl->Activate(u"ganrel-echo-sized"), kOk);
    uint32_t max = 0;
    EXPECT_EQ(ctl->GetSizeMaxResult(&max), kOk);
    // This server brings its own block sizes. The capacity also depends on the page size, so it is
    // computed by the layout function and not written as a number.
    EXPECT_EQ(max, blockLayout(4096, 1000000, systemPageSize()).resultCapacity);

    ASSERT_EQ(ctl->SetParam_64f(1, 2.5), kOk);
    uint32_t size = 0;
    ASSERT_TRUE(pumpUntil([&] { return ctl->GetSizeCurResult(&size) == kOk; }));
    EXPECT_EQ(size, 8u);
    // The queued double needs 8 bytes. A record of 4 is refused and the count stays 1; the same
    // result is then read whole with a record of 8.
    uint8_t four[4];
    Unit2Record small;
    small.data = four;
    small.capacity = 4;
    EXPECT_EQ(ctl->ReadResult(&small), kTooLarge);
    int32_t amount = 0;
    EXPECT_EQ(ctl->GetAmountResult(&amount), kOk);
    EXPECT_EQ(amount, 1);
    uint8_t eight[8];
    small.data = eight;
    small.capacity = 8;
    ASSERT_EQ(ctl->ReadResult(&small), kOk);
    double v;
    std::memcpy(&v, eight, 8);
    EXPECT_EQ(v, 2.5);

    // 34 x 15 = 510 results, none read: the oldest nine go.
    for (int32_t n = 0; n < 34; ++n)
        ASSERT_EQ(ctl->SetParam_txt(n, u"all-kinds"), kOk);
    Unit2Record last(true);
    // The count stays at 501 while older results make way for newer ones, so it can't show that
    // the last has arrived. The events can, since dropped results are announced too: 1 for the
    // double and 510 for the batches make 511.
    ASSERT_TRUE(pumpUntil([&] { return ctl->GetAmountResult(&amount) == kOk && amount == 501; }));
    // Wait until the last result (the structure of batch 33) is in.
    ASSERT_TRUE(pumpUntil([&] { return seen("ReadyResult") >= 511u; })) << seen("ReadyResult");
    EXPECT_EQ(ctl->GetAmountResult(&amount), kOk);
    EXPECT_EQ(amount, 501);
    ASSERT_EQ(ctl->ReadResult(&last), kOk);
    EXPECT_EQ(last.number, 0);
    EXPECT_EQ(last.kind, 11u); // kinds 2 to 10 of the first batch were dropped
}

// Views 3 and -1 stand for unknown ones, which are ignored with kOk. Only the codes and the
// server's further answers are checked, not the state of its window.
TEST_F(Client, ShowUnitViews) {
    ASSERT_EQ(ctl->Activate(u"ganrel-echo"), kOk);
    for (int16_t view : {0, 1, 2, 3, -1})
        EXPECT_EQ(ctl->ShowUnit(view), kOk) << view;
    EXPECT_EQ(ctl->CheckServer(), kOk); // the server answers on
}

// Separates the two failures. A stopped process keeps its pid and window, so only unanswered pings
// give it away; a killed one loses both and is found without a ping.
TEST_F(Client, AKilledServerIsLostAStoppedOneNotActive) {
    ASSERT_EQ(ctl->Activate(u"ganrel-echo"), kOk);
    const int pid = ctl->ServerProcessId();
    ASSERT_TRUE(alive(pid));
    ::kill(pid, SIGSTOP);
    // Five unanswered pings are borne; the sixth fires ServerNotActive.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ctl->CheckServer(), kOk) << i;
    // The count now reaches 6. The process and its window still exist, so the answer is not
    // kServerLost.
    EXPECT_EQ(ctl->CheckServer(), kServerNotActive);
    EXPECT_EQ(seen("ServerNotActive"), 1u);
    ::kill(pid, SIGCONT);
    // Once it has caught up with the pings it missed, it answers again.
    EXPECT_TRUE(pumpUntil([&] { return ctl->CheckServer() == kOk; }, 3000));

    ::kill(pid, SIGKILL);
    // Within one check period (300 ms here) the timer notices, and goes on.
    ASSERT_TRUE(pumpUntil([&] { return seen("ServerLost") >= 2u; }, 3000)) << seen("ServerLost");
    // The second ServerLost showed that the timer runs on after the first. Losing the server
    // releases nothing by itself; the control stays active until DisActivate.
    EXPECT_TRUE(ctl->IsActive());
    EXPECT_EQ(ctl->CheckServer(), kServerLost);
    EXPECT_EQ(ctl->DisActivate(), kOk);
    EXPECT_FALSE(ctl->IsActive());
}

TEST_F(Client, DisActivateClosesTheServer) {
    ASSERT_EQ(ctl->Activate(u"ganrel-echo"), kOk);
    // Read before DisActivate, which clears the child and with it the pid.
    const int pid = ctl->ServerProcessId();
    const std::string block = ctl->BlockName();
    ASSERT_TRUE(alive(pid));
    EXPECT_EQ(ctl->DisActivate(), kOk);
    // DisActivate returns without waiting for the process, so its end is awaited here.
    EXPECT_TRUE(pumpUntil([&] { return !alive(pid); }));
    EXPECT_EQ(ctl->ServerProcessId(), -1);
}

// Draws over a black background, so that a part of the bounds left unpainted would show as dark
// pixels and spoil the counts and positions below.
TEST_F(Client, PaintsItsNameCentredEightPixelsAboveTheMiddle) {
    constexpr int kW = 120, kH = 60;
    wxBitmap bmp(kW, kH, 24);
    {
        // The inner block ends the device context before the bitmap is read, since a bitmap should
        // not be used while it is selected into one.
        wxMemoryDC mdc(bmp);
        mdc.SetBackground(*wxBLACK_BRUSH);
        mdc.Clear();
        CDC dc(mdc);
        ctl->DrawInto(dc, CRect(0, 0, kW, kH));
    }
    const wxImage img = bmp.ConvertToImage();
    // The extremes start at the opposite ends, so the first dark pixel replaces them. With no dark
    // pixel top stays 60, far from the expected 22.
    int white = 0, dark = 0, top = kH, left = kW, right = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sum = img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y);
            white += sum == 3 * 255;
            // The three channels add up to at most 765, so this takes pixels darker than about
            // half grey as text and leaves out the light edges of smoothed letters.
            if (sum < 384) {
                ++dark;
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(white, kW * kH / 2); // the face is white, none of the black behind it shows
    EXPECT_GT(dark, 20);
    EXPECT_NEAR((left + right) / 2.0, kW / 2.0, 4);
    // 60 / 2 - 8 = 22 is the top of the text cell. The letters begin a little lower, depending on
    // the font, hence the tolerance.
    EXPECT_NEAR(top, kH / 2 - 8, 3);
}

} // namespace
