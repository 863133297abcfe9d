// The server control in a window of this process; the test is the client:
// it creates the block, writes parameters into it and reads the results,
// and a unit2-window process stands for the client's window.
#include "ganrel.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "varnik/os/postoffice.h"
#include "varnik/os/process.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

using namespace varnik::com;
using namespace varnik::unit2;
using Piece = Unit2Block::Piece;
using Clock = std::chrono::steady_clock;

namespace {

// The client's window in another process.
class ClientWindow {
public:
    // Starts unit2-window from the VARNIK_TESTS directory, or from the current one when that is
    // unset. The child prints its window handle as a decimal line; if the spawn fails or no line
    // comes, handle stays 0.
    ClientWindow() {
        varnik::os::SpawnOptions o;
        o.input = varnik::os::StreamMode::Pipe;
        o.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        const char* dir = std::getenv("VARNIK_TESTS");
        child = varnik::os::spawn({std::string(dir ? dir : ".") + "/unit2-window"}, ec, o);
        if (!ec)
            handle = static_cast<uint32_t>(
                std::strtoul(varnik::os::readLine(child, 5000).value_or("0").c_str(), nullptr, 10));
    }
    ~ClientWindow() {
        // A stopped child could not notice its input closing, so it is resumed first. Closing the
        // input is the request to exit; termination follows only when the wait reports failure.
        varnik::os::signalChild(child, SIGCONT);
        varnik::os::closeInput(child);
        if (varnik::os::waitChild(child, 3000) < 0) varnik::os::terminateChild(child);
        varnik::os::closeChild(child);
    }
    varnik::os::Child child;
    uint32_t handle = 0;
};

// Waits until the kernel has stopped the child (a stop signal is delivered
// asynchronously; a ping sent before it takes effect is still answered).
bool waitStopped(const varnik::os::Child& child, int seconds = 20) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const std::string stat = "/proc/" + std::to_string(child.pid) + "/stat";
    while (Clock::now() < end) {
        // The last closing bracket is searched for because a command name may itself contain
        // brackets: in "12 (a) b) T 1" only the last one precedes the state. A file that can't be
        // opened or read counts as not stopped yet, and the loop tries again.
        if (FILE* f = std::fopen(stat.c_str(), "r")) {
            char line[512] = {};
            const bool read = std::fgets(line, sizeof line, f) != nullptr;
            std::fclose(f);
            // The state follows the command name's closing bracket.
            if (const char* close = read ? std::strrchr(line, ')') : nullptr)
                if (close[1] == ' ' && (close[2] == 'T' || close[2] == 't')) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Holds both ends of one block: ctl is the server side under test, client the side that created
// the block. Window messages reach the frame and are only recorded, in ready and closes, for the
// tests to check after pumping. SetUp leaves the control inactive, so each test chooses when to
// activate it.
class Server : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "server", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
        frame->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent&) { ++ready; },
            kWmUnit2Ready);
        // The host keeps its window open: the test only notes the request.
        frame->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [this](varnik::ui::WindowMessageEvent& e) { closes.push_back(e.GetLParam()); },
            varnik::os::WM_CLOSE);
        ctl = new CGanrelCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, 120, 60}), S_OK);
        // The block must exist under this name before Activate is called, since a name without a
        // block gives kNoMapping. The same name goes to the control as the argument after "-u".
        name = newBlockName().value_or("0");
        int32_t code = 0;
        client = Unit2Block::create(name, 0, 0, code);
        ASSERT_TRUE(client) << code;
        ctl->SetArguments({"server", "-u", name});
    }
    // The receiver goes first because it was built on client and resultQueue. The control is then
    // deactivated, closed and released while its parent frame still exists. ctl is null when SetUp
    // stopped early.
    void TearDown() override {
        results.reset();
        if (ctl) {
            ctl->DisActivate();
            ctl->close();
            ctl->release();
        }
        // A wxFrame is not deleted at once by Destroy but queued for deletion, so the loop is
        // pumped to let that happen before the next test.
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    // Activates with the client's window written where the client puts it.
    void activate(uint32_t clientHost) {
        // The client's handle has to be in the header before activation; the checks after it show
        // that Activate filled in the server's two handles in return.
        client->header().clientHost = clientHost;
        ASSERT_EQ(ctl->Activate(), kOk);
        EXPECT_EQ(client->header().serverHost, varnik::ui::windowHandle(frame));
        EXPECT_EQ(client->header().serverControl, varnik::ui::windowHandle(ctl->GetSafeHwnd()));
    }
    // Until this is called nothing empties the result channel, which the busy-channel test relies
    // on. Tests that write several results call it first.
    void receiveResults() { results = std::make_unique<Unit2Receiver>(*client, resultQueue, nullptr); }
    // Keeps the event loop running while it waits, so the handlers that change ready and closes
    // can run. A plain sleep would never see them change.
    template <class Pred> bool pumpUntil(Pred done, int ms = 5000) {
        return varnik::ui::waitFor(std::move(done), std::chrono::milliseconds(ms));
    }
    // Sends one double as the client would: a single piece of 8 bytes with a count of 1. Returns
    // the block's result code, kOk on success.
    int32_t param(int32_t number, double v) {
        const Piece p{&v, 8};
        return client->write(Kind::F64, number, 1, {&p, 1});
    }
    // Polls without pumping events, for at most 5 seconds. Only kQueueEmpty is retried; any other
    // code ends the loop and returns true, so callers pass a growing record and check its fields
    // themselves.
    bool nextResult(Unit2Record& r) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (resultQueue.take(&r) == kQueueEmpty) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    wxFrame* frame = nullptr;
    CGanrelCtrl* ctl = nullptr;
    std::string name;
    std::unique_ptr<Unit2Block> client;
    Unit2Queue resultQueue{100000, 100000, "", ""};
    // Declared after client and resultQueue so that it is also destroyed before them, as members
    // go in reverse order.
    std::unique_ptr<Unit2Receiver> results;
    int ready = 0;
    // The LParam of each WM_CLOSE the frame was sent, in order of arrival.
    std::vector<int64_t> closes;
};

TEST_F(Server, IdentityTwentyMethodsAndNoEvents) {
    const TypeLibrary* lib = ganrelApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "GanrelLib");
    std::set<DispId> declared, mapped;
    // Interface 0 carries the methods and interface 1 the events. Declared and mapped ids are
    // gathered separately so that an id present in the type library but not in the dispatch map,
    // or the reverse, fails the test.
    for (const TypeMember& m : lib->interfaces.at(0).members)
        declared.insert(m.id);
    for (const DispatchMember& m : ctl->GetDispatchMap().members())
        mapped.insert(m.id);
    std::set<DispId> all;
    for (DispId id = 1; id <= 20; ++id)
        all.insert(id);
    EXPECT_EQ(declared, all);
    EXPECT_EQ(mapped, all);
    EXPECT_TRUE(lib->interfaces.at(1).members.empty());
    const auto& classes = ganrelApp().com().classes();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].progId, "UNIT.Ganrel.1");
    EXPECT_EQ(classes[0].typeName, "Ganrel Control");
    DispId id = 0;
    // The name is given in lower case on purpose: lookup must ignore case and still find id 17.
    EXPECT_EQ(ctl->getIdOfName("writeresult_wrs_64f_arr", &id), S_OK);
    EXPECT_EQ(id, 17);
}

TEST_F(Server, ActivateTakesTheArgumentAfterDashU) {
    struct Case {
        std::vector<std::string> args;
        int32_t code;
    };
    // The failing cases come first and share one control, so each also shows that an earlier
    // failure does not prevent a later activation. The switch must be a whole argument: neither
    // "/opt/x-u/server" nor "x-u" matches.
    const Case cases[] = {
        {{"server", "-u"}, kBadName},
        {{"server"}, kNoSwitch},
        {{"/opt/x-u/server", "x-u"}, kNoSwitch}, // a path holding "-u" is not the switch
        {{"server", "-u", "abc"}, kNoMapping},   // no block of that name
        {{"server", "-u", name}, kOk},
    };
    for (const Case& c : cases) {
        ctl->SetArguments(c.args);
        EXPECT_EQ(ctl->Activate(), c.code) << c.args.size();
        EXPECT_EQ(ctl->IsActive(), c.code == kOk);
    }
    Variant r;
    // DISPID 2 deactivates the control. S_OK says only that the dispatch call worked; the method's
    // own code, 0, comes back in the variant.
    EXPECT_EQ(ctl->invoke(2, DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    EXPECT_FALSE(ctl->IsActive());
}

TEST_F(Server, OneNotificationPerParameterAndAQueueOfAtMost10001) {
    ClientWindow window;
    activate(window.handle);
    // Parameter i carries the value i * 0.5, so a record taken later can be identified by its
    // number and its value.
    for (int32_t i = 0; i < 10002; ++i)
        ASSERT_EQ(param(i, i * 0.5), kOk) << i;
    int32_t amount = 0;
    // All 10002 notifications are expected although the queue keeps 10001 parameters: one that is
    // later pushed out has still been announced.
    ASSERT_TRUE(pumpUntil([&] { return ready == 10002; }, 20000)) << ready;
    EXPECT_EQ(ctl->GetAmountParam(&amount), kOk);
    EXPECT_EQ(amount, 10001); // the oldest went
    uint32_t size = 0, max = 0;
    EXPECT_EQ(ctl->GetSizeCurParam(&size), kOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(ctl->GetSizeMaxParam(&max), kOk);
    EXPECT_EQ(max, 2128u);

    // Too small a record: -30, and the parameter waits for a larger one.
    uint8_t four[4];
    // This record uses the caller's 4 bytes and cannot grow, while the parameter at the front
    // needs 8.
    Unit2Record small;
    small.data = four;
    small.capacity = 4;
    Variant arg[] = {Variant(static_cast<const void*>(&small))};
    Variant r;
    ASSERT_EQ(ctl->invoke(4, DISPATCH_METHOD, arg, &r), S_OK);
    EXPECT_EQ(r.asInt(), kTooLarge);
    EXPECT_EQ(ctl->GetAmountParam(&amount), kOk);
    EXPECT_EQ(amount, 10001);
    // A growing record now gets the same parameter the failed call left in place. Number 0 was
    // dropped when the queue overflowed, so the front is number 1 with 1 * 0.5 = 0.5, and taking
    // it lowers the amount to 10000.
    Unit2Record grown(true);
    ASSERT_EQ(ctl->GetParam(&grown), kOk);
    EXPECT_EQ(grown.number, 1);
    double v;
    std::memcpy(&v, grown.data, 8);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(ctl->GetAmountParam(&amount), kOk);
    EXPECT_EQ(amount, 10000);
}

TEST_F(Server, EveryResultKindArrivesWithItsExactBytes) {
    ClientWindow window;
    activate(window.handle);
    receiveResults();
    const int32_t ia[] = {7, -8};
    const float fa[] = {1.5f};
    const double da[] = {2.5, -0.125};
    // With 8 + 4 + 4 bytes this structure has no padding, so its 16 bytes can be compared
    // directly. Both the 32s and the 32f call use it, since only the bytes matter here.
    struct {
        uint64_t w;
        uint32_t t;
        int32_t v;
    } wi{0x0102030405060708ull, 9, -10};
    // The explicit pad puts v at offset 16 and gives those 4 bytes a known value; compiler padding
    // would have unspecified contents and make the 24-byte comparison unreliable.
    struct {
        uint64_t w;
        uint32_t t;
        uint32_t pad;
        double v;
    } wd{1, 2, 0, 4.5};
    // The source points to its values, but the payload holds them inline: word, tag, then values
    // without a gap. Two 32-bit values give 8 + 4 + 8 = 20 bytes, two doubles 28, and a count of 0
    // still sends the 12 leading bytes.
    const Unit2WrsArraySource sa{0xFFull, 3, da};
    const char str[] = "abc";
    auto bytes = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        std::function<int32_t()> write;
        Kind kind;
        uint32_t count;
        std::vector<uint8_t> payload;
    };
    const int32_t i32 = -5;
    const float f32 = 0.75f;
    const double f64 = 1e-9;
    // Text counts include the terminator: u"ab" is 3 units or 6 bytes, and empty text is 1 unit or
    // 2 bytes. A Str result has a count of 1 whatever its size. The result numbers run from 1 in
    // table order, which the loop depends on.
    const Case cases[] = {
        {[&] { return ctl->WriteResult_txt(1, u"ab"); }, Kind::Txt, 3, bytes(u"ab", 6)},
        {[&] { return ctl->WriteResult_txt(2, u""); }, Kind::Txt, 1, bytes(u"", 2)},
        {[&] { return ctl->WriteResult_32s(3, i32); }, Kind::I32, 1, bytes(&i32, 4)},
        {[&] { return ctl->WriteResult_32f(4, f32); }, Kind::F32, 1, bytes(&f32, 4)},
        {[&] { return ctl->WriteResult_64f(5, f64); }, Kind::F64, 1, bytes(&f64, 8)},
        {[&] { return ctl->WriteResult_32s_arr(6, 2, ia); }, Kind::I32Arr, 2, bytes(ia, 8)},
        {[&] { return ctl->WriteResult_32s_arr(7, 0, ia); }, Kind::I32Arr, 0, {}},
        {[&] { return ctl->WriteResult_32f_arr(8, 1, fa); }, Kind::F32Arr, 1, bytes(fa, 4)},
        {[&] { return ctl->WriteResult_64f_arr(9, 2, da); }, Kind::F64Arr, 2, bytes(da, 16)},
        {[&] { return ctl->WriteResult_wrs_32s(10, &wi); }, Kind::WrsI32, 1, bytes(&wi, 16)},
        {[&] { return ctl->WriteResult_wrs_32f(11, &wi); }, Kind::WrsF32, 1, bytes(&wi, 16)},
        {[&] { return ctl->WriteResult_wrs_64f(12, &wd); }, Kind::WrsF64, 1, bytes(&wd, 24)},
        {[&] { return ctl->WriteResult_wrs_32s_arr(13, 2, &sa); }, Kind::WrsI32Arr, 2,
         concat(concat(bytes(&sa.word, 8), bytes(&sa.tag, 4)), bytes(da, 8))},
        {[&] { return ctl->WriteResult_wrs_32f_arr(14, 0, &sa); }, Kind::WrsF32Arr, 0,
         concat(bytes(&sa.word, 8), bytes(&sa.tag, 4))},
        {[&] { return ctl->WriteResult_wrs_64f_arr(15, 2, &sa); }, Kind::WrsF64Arr, 2,
         concat(concat(bytes(&sa.word, 8), bytes(&sa.tag, 4)), bytes(da, 16))},
        {[&] { return ctl->WriteResult_str(16, 4, str); }, Kind::Str, 1, bytes(str, 4)},
    };
    int32_t number = 1;
    for (const Case& c : cases) {
        // Each result is taken before the next is written, so a mismatch belongs to the case whose
        // number is printed.
        ASSERT_EQ(c.write(), kOk) << number;
        Unit2Record r(true);
        ASSERT_TRUE(nextResult(r)) << number;
        EXPECT_EQ(r.kind, static_cast<uint32_t>(c.kind)) << number;
        EXPECT_EQ(r.number, number);
        EXPECT_EQ(r.count, c.count) << number;
        ASSERT_EQ(r.size, c.payload.size()) << number;
        EXPECT_EQ(std::memcmp(r.data, c.payload.data(), r.size), 0) << number;
        ++number;
    }
}

TEST_F(Server, NullPointersAndInactiveCalls) {
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t inactive, active;
    };
    // The two expected codes show the order of the checks. The write methods test for an active
    // block before the pointer, so null gives kNoMapping while inactive. GetAmountParam and
    // GetSizeCurParam report the null pointer in both states, and GetParam reports the empty queue
    // before it looks at its argument.
    const Case cases[] = {
        {"GetAmountParam", [&] { return ctl->GetAmountParam(nullptr); }, kNullAmount, kNullAmount},
        {"GetParam", [&] { return ctl->GetParam(nullptr); }, kQueueEmpty, kQueueEmpty},
        {"GetSizeCurParam", [&] { return ctl->GetSizeCurParam(nullptr); }, kNullPointer, kNullPointer},
        {"GetSizeMaxParam", [&] { return ctl->GetSizeMaxParam(nullptr); }, kNoMapping, kNullPointer},
        {"32s_arr", [&] { return ctl->WriteResult_32s_arr(1, 1, nullptr); }, kNoMapping, kNoSource},
        {"32f_arr", [&] { return ctl->WriteResult_32f_arr(1, 1, nullptr); }, kNoMapping, kNoSource},
        {"64f_arr", [&] { return ctl->WriteResult_64f_arr(1, 1, nullptr); }, kNoMapping, kNoSource},
        {"wrs_32s", [&] { return ctl->WriteResult_wrs_32s(1, nullptr); }, kNoMapping, kNoSource},
        {"wrs_32f", [&] { return ctl->WriteResult_wrs_32f(1, nullptr); }, kNoMapping, kNoSource},
        {"wrs_64f", [&] { return ctl->WriteResult_wrs_64f(1, nullptr); }, kNoMapping, kNoSource},
        {"wrs_32s_arr", [&] { return ctl->WriteResult_wrs_32s_arr(1, 1, nullptr); }, kNoMapping, kNoSource},
        {"wrs_32f_arr no values",
         [&] {
             // The source itself is valid here; only its values pointer is null, with a count of 1
             // that would need it.
             const Unit2WrsArraySource s{1, 2, nullptr};
             return ctl->WriteResult_wrs_32f_arr(1, 1, &s);
         },
         kNoMapping, kNoSource},
        {"wrs_64f_arr", [&] { return ctl->WriteResult_wrs_64f_arr(1, 1, nullptr); }, kNoMapping, kNoSource},
        {"str", [&] { return ctl->WriteResult_str(1, 4, nullptr); }, kNoMapping, kNullPointer},
        {"32s", [&] { return ctl->WriteResult_32s(1, 1); }, kNoMapping, kOk},
        {"CheckClient", [&] { return ctl->CheckClient(); }, kNoMapping, kOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.inactive) << c.what;
    ClientWindow window;
    activate(window.handle);
    // The table writes a real result in its "32s" case and another write follows at the end;
    // without a receiver the second would find the channel busy.
    receiveResults();
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.active) << c.what;
    // Through dispatch, a null address is a null pointer too.
    Variant null[] = {Variant(static_cast<const void*>(nullptr))};
    Variant r;
    ASSERT_EQ(ctl->invoke(3, DISPATCH_METHOD, null, &r), S_OK);
    EXPECT_EQ(r.asInt(), kNullAmount);
    // An array too large for the area, and a structure one byte over it.
    std::vector<double> big(800128 / 8 + 1);
    // The area takes 800128 bytes, or 100016 doubles. The array has 100017, which makes 800136
    // bytes.
    EXPECT_EQ(ctl->WriteResult_64f_arr(1, static_cast<uint32_t>(big.size()), big.data()), kTooLarge);
    std::vector<uint8_t> over(800129);
    EXPECT_EQ(ctl->WriteResult_str(1, 800129, over.data()), kTooLarge);
    // Exactly 800128 bytes still fit, so the limit is inclusive.
    EXPECT_EQ(ctl->WriteResult_str(1, 800128, over.data()), kOk);
}

TEST_F(Server, ABusyResultChannelGivesMinus31AfterASecond) {
    ClientWindow window;
    activate(window.handle);
    // Nobody reads the results.
    ASSERT_EQ(ctl->WriteResult_32s(1, 1), kOk);
    const auto t0 = Clock::now();
    // The first result still occupies the channel, so this call waits for it to be freed and then
    // gives up. The check below allows 50 ms less than the full second for timer tolerance.
    EXPECT_EQ(ctl->WriteResult_32s(2, 2), kChannelBusy);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(950));
    // The write that timed out must not have overwritten the waiting result.
    EXPECT_EQ(client->view(Channel::Result, Side::Client).number, 1);
}

TEST_F(Server, AGoneClientClosesTheHostAndAStoppedOneIsCounted) {
    {
        ClientWindow window;
        activate(window.handle);
        // A stopped process keeps its window but can't answer a ping, which separates "not
        // responding" from "gone".
        varnik::os::signalChild(window.child, SIGSTOP);
        ASSERT_TRUE(waitStopped(window.child));
        // Five unanswered pings are borne, the sixth is reported.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ctl->CheckClient(), kOk) << i;
        EXPECT_EQ(ctl->CheckClient(), kClientNotActive);
        // A client that is merely silent must not cause a request to close the host.
        EXPECT_TRUE(closes.empty());
        varnik::os::signalChild(window.child, SIGCONT);
        // One answered ping is enough to return to kOk after the failure was reported.
        EXPECT_EQ(ctl->CheckClient(), kOk);
        varnik::os::signalChild(window.child, SIGKILL);
        // Waiting here reaps the killed child, so the process has really ended before the test
        // looks for the close request.
        varnik::os::waitChild(window.child, 3000);
    }
    // The timer's next check finds the client's window gone.
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes.front(), 1);
    // The frame noted the request without closing, so the control is still there to be asked, and
    // it now reports the client as gone rather than inactive.
    EXPECT_EQ(ctl->CheckClient(), kClientGone);
}

TEST_F(Server, PaintsItsNameCentredEightPixelsAboveTheMiddle) {
    constexpr int kW = 120, kH = 60;
    wxBitmap bmp(kW, kH, 24);
    {
        // The inner scope ends the memory DC, which releases the bitmap before it is converted to
        // an image.
        wxMemoryDC mdc(bmp);
        // A black background makes any pixel the control fails to paint count as dark, lowering
        // the white count and shifting the measured edges.
        mdc.SetBackground(*wxBLACK_BRUSH);
        mdc.Clear();
        CDC dc(mdc);
        ctl->DrawInto(dc, CRect(0, 0, kW, kH));
    }
    const wxImage img = bmp.ConvertToImage();
    // The bounds start at the opposite extremes, so the first dark pixel sets all three.
    int white = 0, dark = 0, top = kH, left = kW, right = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The sum runs from 0 to 765. Only pure white counts as white and anything below 384,
            // about half, as dark; lighter grey from smoothed text edges counts as neither.
            const int sum = img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y);
            white += sum == 3 * 255;
            if (sum < 384) {
                ++dark;
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(white, kW * kH / 2); // the face is white, none of the black behind it shows
    EXPECT_GT(dark, 20);
    // Fonts differ between systems, hence the tolerances: the middle of the text must lie at 60 ±
    // 4 across, and its topmost dark pixel at 60 / 2 - 8 = 22, ± 3.
    EXPECT_NEAR((left + right) / 2.0, kW / 2.0, 4);
    EXPECT_NEAR(top, kH / 2 - 8, 3);
}

} // namespace
