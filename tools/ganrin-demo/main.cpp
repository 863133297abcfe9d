// ganrin-demo: starts a server program of the install directory through the
// client control, sends it parameters and prints what comes back.
//   ganrin-demo [--server NAME] [--count N] [--print] [--all-kinds] [--hold]
// --count N sends N parameters, every kind in turn (text, int32, float32,
// float64, structure, identifier), and checks that each comes back as a
// result of the same kind, number and value (as ganrel-echo answers);
// --all-kinds asks the server for one result of every kind; --print prints
// each result; --hold then stays until standard input ends. Events are
// printed as "event NAME", except ReadyResult, on which the results are read. Exits 1, saying why, when the
// server does not start or a result is missing or differs.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "ganrin.h"
#include "varnik/com/events.h"
#include "varnik/os/text.h"

using namespace varnik::com;
using namespace varnik::unit2;

namespace {

// The command line's choices. main fills them before wxEntry starts the application; after that
// they are only read.
struct Options {
    std::string server = "ganrel-echo";
    long count = 0;
    bool print = false;
    bool allKinds = false;
    bool hold = false;
};
Options gOptions;

// The payload a parameter of number n carries.
struct Sent {
    Kind kind;
    std::vector<uint8_t> bytes;
};

// Makes the parameter for n from n alone, so that drain can build the same bytes again and compare
// them with the answer; nothing sent has to be remembered. n % 6 picks the kind: 7 gives the int32
// 7, 8 gives the float32 2.0, 9 the float64 13.5. Callers pass n >= 0.
Sent parameterFor(int32_t n) {
    // Copies the value as it lies in memory, so the later comparison is exact to the bit and needs
    // no tolerance for floating point.
    auto bytes = [](const void* p, std::size_t size) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + size);
    };
    switch (n % 6) {
    case 0: {
        std::u16string t = u"paramètre " + varnik::os::utf8ToUtf16(std::to_string(n));
        // The terminating zero belongs to the payload and counts in its size: for n = 6 the text
        // has 11 units, with the zero 12, so 24 bytes.
        t.push_back(u'\0');
        return {Kind::Txt, bytes(t.data(), t.size() * 2)};
    }
    case 1:
        return {Kind::I32, bytes(&n, 4)};
    case 2: {
        const float f = static_cast<float>(n) / 4;
        return {Kind::F32, bytes(&f, 4)};
    }
    case 3: {
        const double d = n * 1.5;
        return {Kind::F64, bytes(&d, 8)};
    }
    case 4: {
        // Unlike the text, this payload has no terminator: "structure 4" is 11 bytes.
        const std::string s = "structure " + std::to_string(n);
        return {Kind::Str, bytes(s.data(), s.size())};
    }
    default: {
        // Sixteen consecutive byte values that start at n and wrap at 256: n = 5 gives 5 to 20,
        // and n = 257 starts again at 1.
        uint8_t g[16];
        for (int i = 0; i < 16; ++i)
            g[i] = static_cast<uint8_t>(n + i);
        return {Kind::Guid, bytes(g, 16)};
    }
    }
}

// Unpacks what parameterFor made and sends it through the method of its own kind, so a run of six
// numbers exercises six SetParam methods. The control's status is passed on unchanged, because
// start retries on kChannelBusy and gives up on other errors.
int32_t send(CGanrinCtrl& c, int32_t n, const Sent& s) {
    switch (s.kind) {
    case Kind::Txt:
        // The view leaves out the stored terminator: 24 bytes are 12 units, of which 11 are text.
        return c.SetParam_txt(n, std::u16string_view(reinterpret_cast<const char16_t*>(s.bytes.data()),
                                                     s.bytes.size() / 2 - 1));
    case Kind::I32: {
        int32_t v;
        // The bytes are copied out because a byte vector may not be read through a pointer to
        // another type; the cases below do the same.
        std::memcpy(&v, s.bytes.data(), 4);
        return c.SetParam_32s(n, v);
    }
    case Kind::F32: {
        float v;
        std::memcpy(&v, s.bytes.data(), 4);
        return c.SetParam_32f(n, v);
    }
    case Kind::F64: {
        double v;
        std::memcpy(&v, s.bytes.data(), 8);
        return c.SetParam_64f(n, v);
    }
    case Kind::Str:
        return c.SetParam_str(n, static_cast<uint32_t>(s.bytes.size()), s.bytes.data());
    // Guid is the one kind of parameterFor that has no case above.
    default:
        return c.SetParam_guid_(n, s.bytes.data());
    }
}

// One result as a line: number, kind, count, size, then its values.
std::string describe(const Unit2Record& r) {
    // Null for a kind the library does not know; such a result is named "?" and printed as plain
    // bytes below.
    const KindTraits* t = kindTraits(r.kind);
    std::string line = "result " + std::to_string(r.number) + " " + (t ? t->name : "?") + " count " +
                       std::to_string(r.count) + " size " + std::to_string(r.size) + ":";
    const auto* p = static_cast<const uint8_t*>(r.data);
    // Formats the value at byte offset at. Nine significant digits for a float and seventeen for a
    // double are enough to tell any two values apart. What is not real is read as a 4-byte
    // integer, whatever the width.
    auto number = [&](uint32_t at, uint32_t width, bool real) {
        char buf[64];
        if (real && width == 4) {
            float f;
            std::memcpy(&f, p + at, 4);
            std::snprintf(buf, sizeof buf, " %.9g", f);
        } else if (real) {
            double d;
            std::memcpy(&d, p + at, 8);
            std::snprintf(buf, sizeof buf, " %.17g", d);
        } else {
            int32_t i;
            std::memcpy(&i, p + at, 4);
            std::snprintf(buf, sizeof buf, " %d", i);
        }
        return std::string(buf);
    };
    const Kind k = static_cast<Kind>(r.kind);
    if (k == Kind::Txt) {
        // count includes the terminator, which is not printed. A count of 0 is tested first, since
        // 0 - 1 would wrap to a huge length.
        std::u16string s(reinterpret_cast<const char16_t*>(p), r.count ? r.count - 1 : 0);
        return line + " " + varnik::os::utf16ToUtf8(s);
    }
    // These have no list of numbers to show, so every byte is printed as two hexadecimal digits.
    // This branch also takes the unknown kinds, so t is not null below it.
    if (k == Kind::Str || k == Kind::Guid || !t) {
        char buf[4];
        for (uint32_t i = 0; i < r.size; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", p[i]);
            line += i ? buf : std::string(" ") + buf;
        }
        return line;
    }
    uint32_t at = 0;
    // Kinds with a head carry a 64-bit word and a 32-bit tag before their values. The values start
    // at t->head and not simply after the tag, so padding between the two is skipped.
    if (t->head) {
        uint64_t word;
        uint32_t tag;
        std::memcpy(&word, p, 8);
        std::memcpy(&tag, p + 8, 4);
        line += " head " + std::to_string(word) + " " + std::to_string(tag) + " values";
        at = t->head;
    }
    const bool real = k == Kind::F32 || k == Kind::F64 || k == Kind::F32Arr || k == Kind::F64Arr ||
                      k == Kind::WrsF32 || k == Kind::WrsF64 || k == Kind::WrsF32Arr || k == Kind::WrsF64Arr;
    // Stops before an element that would run past the end: 10 bytes of 4-byte elements print two
    // values.
    for (uint32_t i = 0; at + t->element <= r.size; ++i, at += t->element)
        line += number(at, t->element, real);
    return line;
}

// The event sink that DemoApp connects to the control. ReadyResult is passed to onReady, other
// events are printed by name. ctl must be set before the sink is connected, because invoke asks it
// for the names.
class Printer final : public IDispatch {
public:
    const COleControl* ctl = nullptr;
    std::function<void()> onReady;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // The counts are constant because the object is a member of DemoApp and lives as long as it
    // does; a release must never delete it.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    HRESULT invoke(DispId id, uint16_t, std::span<Variant>, Variant*) override {
        // A result is read when it is announced, as a host does.
        if (id == CGanrinCtrl::ReadyResult) {
            if (onReady) onReady();
            return S_OK;
        }
        std::printf("event %s\n", ctl->eventName(id).c_str());
        // Flushed at once, so that a program reading the output through a pipe sees the event when
        // it happens.
        std::fflush(stdout);
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
};

// Runs the exchange on the main loop: OnInit queues start, which sends the parameters; drain reads
// and checks results, called by start, by the ReadyResult event and by poll; poll waits for the
// rest. Success and failure both end in finish, which sets ctl_ to null, so code that calls drain
// must look at status_ok_ before it uses the control again.
class DemoApp : public wxApp {
public:
    bool OnInit() override {
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                std::fprintf(stderr, "ganrin-demo: wx assertion %s:%d: %s %s\n", file.utf8_str().data(), line,
                             cond.utf8_str().data(), msg.utf8_str().data());
            });
        // CallAfter queues the function for the main loop, so it runs there whichever thread
        // posted it.
        setUiPoster([](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
        frame_ = new wxFrame(nullptr, wxID_ANY, "ganrin-demo", wxPoint(0, 0), wxSize(200, 100));
        frame_->Show();
        ctl_ = new CGanrinCtrl();
        ctl_->initNew();
        ctl_->createWindow(frame_, Rect{0, 0, 120, 60});
        printer_.ctl = ctl_;
        printer_.onReady = [this] {
            // drain uses ctl_ without a test, so an event that comes after finish or after a
            // mismatch must stop here.
            if (ctl_ && status_ok_) drain();
        };
        ctl_->connectionPoint().advise(&printer_, &cookie_);
        // Queued so that sending begins once the main loop runs, and not inside OnInit.
        CallAfter([this] { start(); });
        return true;
    }
    int OnExit() override { return status_; }
    // wxEntry returns what OnRun returns, so the loop's own result is replaced here by the status
    // of the exchange.
    int OnRun() override {
        wxApp::OnRun();
        return status_;
    }

private:
    // Sends everything in one call. The main loop does not turn meanwhile, so results are read
    // here with drain and not left to queued events; the timer for the remaining ones starts only
    // at the end.
    void start() {
        const int32_t rc = ctl_->Activate(varnik::os::utf8ToUtf16(gOptions.server));
        if (rc != kOk)
            return fail("the server " + gOptions.server + " did not start (" + std::to_string(rc) + ")");
        std::printf("server %d %s\n", ctl_->ServerProcessId(), ctl_->BlockName().c_str());
        std::fflush(stdout);
        // The client keeps at most 500 unread results and drops what comes
        // after; a server answers as fast as it reads, so no more than 300
        // parameters are left unanswered, however slowly this process runs.
        // A server that answers nothing for five seconds is sent to anyway,
        // and its busy channel is reported below.
        constexpr long kInFlight = 300;
        for (long n = 0; n < gOptions.count; ++n) {
            const int32_t number = static_cast<int32_t>(n);
            auto stalledAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // n parameters have been sent so far, so n - checked_ are unanswered. At n = 400 with
            // 90 checked, 310 are open and the loop waits until 100 are checked. Each step forward
            // renews the five seconds; the short sleep is taken only when nothing came.
            while (n - checked_ > kInFlight && std::chrono::steady_clock::now() < stalledAt) {
                const int32_t before = checked_;
                drain();
                // A mismatch in drain has already run finish, and ctl_ is null.
                if (!status_ok_) return;
                if (checked_ != before)
                    stalledAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // A busy channel is tried again for a few seconds, then reported.
            int32_t w = kChannelBusy;
            // w starts as busy so that the first attempt is made; any other status ends the loop,
            // after five attempts at the latest.
            for (int attempt = 0; attempt < 5 && w == kChannelBusy; ++attempt)
                w = send(*ctl_, number, parameterFor(number));
            if (w != kOk)
                return fail("parameter " + std::to_string(n) + " was not sent (" + std::to_string(w) + ")");
            drain();
            if (!status_ok_) return;
        }
        // The number -1 keeps the answers out of the comparison in drain, which checks only
        // numbers from 0 up.
        if (gOptions.allKinds && ctl_->SetParam_txt(-1, u"all-kinds") != kOk)
            return fail("all-kinds was not sent");
        // ganrel-echo answers "all-kinds" with one result for each kind from 2 to 16, which makes
        // 15: --count 12 --all-kinds waits for 27.
        wanted_ = gOptions.count + (gOptions.allKinds ? 15 : 0);
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll(); });
        // One limit for all that is still missing; unlike the wait above, it is not renewed when
        // results arrive.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        timer_.Start(5);
    }
    // Reads until the control has no further result. After fail it must return at once, since the
    // loop condition would use the control that finish has released.
    void drain() {
        Unit2Record r(true);
        while (ctl_->ReadResult(&r) == kOk) {
            if (gOptions.print) std::printf("%s\n", describe(r).c_str());
            if (r.number >= 0) {
                const Sent s = parameterFor(r.number);
                // Results must come back in order and without gaps: while checked_ is 4, a result
                // numbered 5 fails. The sizes are compared before memcmp, so it cannot read past
                // the shorter payload.
                if (r.number != checked_ || r.kind != static_cast<uint32_t>(s.kind) ||
                    r.size != s.bytes.size() || std::memcmp(r.data, s.bytes.data(), r.size) != 0)
                    return fail("result " + std::to_string(r.number) + " is not what parameter " +
                                std::to_string(checked_) + " was");
                ++checked_;
            }
            ++received_;
        }
    }
    void poll() {
        // Read first, so that results which arrived just before the deadline still count.
        drain();
        if (!status_ok_) return;
        if (received_ >= wanted_) {
            // Stopped so that "done" is printed once, also when --hold keeps the program running.
            timer_.Stop();
            std::printf("done %ld results\n", received_);
            std::fflush(stdout);
            if (!gOptions.hold) return finish();
            // read blocks, so it waits on a thread of its own while the main loop keeps serving
            // the window. The thread leaves finish to the main loop through CallAfter, because
            // windows and control belong there.
            std::thread([this] {
                char c;
                while (::read(0, &c, 1) > 0) {
                }
                CallAfter([this] { finish(); });
            }).detach();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline_)
            fail(std::to_string(wanted_ - received_) + " results did not come back");
    }
    // Sets the status before finish closes the frame; the callers see the failure by status_ok_.
    void fail(const std::string& why) {
        std::fprintf(stderr, "ganrin-demo: %s\n", why.c_str());
        status_ = 1;
        status_ok_ = false;
        finish();
    }
    // Stops the timer before ctl_ goes, since poll would use it, and disconnects the sink before
    // the control is closed and released. The null tests make a second call harmless. Destroying
    // the last window ends the main loop.
    void finish() {
        timer_.Stop();
        if (ctl_) {
            ctl_->DisActivate();
            ctl_->connectionPoint().unadvise(cookie_);
            ctl_->close();
            ctl_->release();
            ctl_ = nullptr;
        }
        if (frame_) frame_->Destroy();
        frame_ = nullptr;
    }

    wxFrame* frame_ = nullptr;
    CGanrinCtrl* ctl_ = nullptr;
    Printer printer_;
    uint32_t cookie_ = 0;
    wxTimer timer_;
    std::chrono::steady_clock::time_point deadline_;
    // received_ counts every result, including those of --all-kinds, and is measured against
    // wanted_.
    long wanted_ = 0, received_ = 0;
    // Both the number of parameters confirmed and the number the next result must carry.
    int32_t checked_ = 0;
    int status_ = 0;
    bool status_ok_ = true;
};

// Takes the whole text or nothing: "12x" and an empty text are refused. The upper limit also keeps
// each parameter number within the int32_t that start casts it to.
bool parseCount(const char* text, long& out) {
    const char* end = text + std::strlen(text);
    auto r = std::from_chars(text, end, out);
    return r.ec == std::errc() && r.ptr == end && out >= 0 && out <= 100000000;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(DemoApp);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--server" && i + 1 < argc) {
            gOptions.server = argv[++i];
        } else if (a == "--count" && i + 1 < argc) {
            if (!parseCount(argv[++i], gOptions.count)) {
                std::fprintf(stderr, "ganrin-demo: --count wants a number from 0 to 100000000\n");
                return 2;
            }
        } else if (a == "--print") {
            gOptions.print = true;
        } else if (a == "--all-kinds") {
            gOptions.allKinds = true;
        } else if (a == "--hold") {
            gOptions.hold = true;
        } else {
            std::fprintf(stderr,
                         "usage: ganrin-demo [--server NAME] [--count N] [--print] [--all-kinds] [--hold]\n");
            // An option without its value, such as a final --count, also ends here. Only a request
            // for help exits with 0.
            return a == "-h" || a == "--help" ? 0 : 2;
        }
    }
    // wxWidgets gets the program name alone, as the options are already in gOptions. The null ends
    // the list as it does in argv.
    char* args[] = {argv[0], nullptr};
    int n = 1;
    return wxEntry(n, args);
}
