// unit-demo: hosts the Unit control in a window and prints every event and
// result on standard output, one line each.
//
//   unit-demo --start NAME   the starter: Activate(NAME) (e.g. "unit-demo"),
//                            then one command a line from standard input:
//                            param N V | text N TEXT | wide N TEXT |
//                            size L T W H | move X Y | show V | geometry |
//                            mail TEXT | mailbox | quit
//   unit-demo [ARGS...]      the started program: registers its window with
//                            UnitReg; answers a numeric parameter N V with a
//                            record of V values (0, 0.5, 1, ...) numbered N,
//                            and a text parameter by putting it in the mailbox.
//
// It exits 1 when Activate or UnitReg fails, saying why on standard error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "unit.h"
#include "varnik/com/events.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::com;
using namespace varnik::unit;

namespace {

// Flushes after each line, so a program reading this output through a pipe gets an event or result
// at once, not when the buffer fills.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Receives the control's events and hands them to onEvent. DemoApp holds the sink by value, so the
// reference counts are fixed numbers: release never reaches zero and never deletes it.
class Sink final : public IDispatch {
public:
    std::function<void(DispId, std::span<Variant>)> onEvent;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    // onEvent must be set before the sink is advised, because calling an empty std::function
    // throws.
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        onEvent(id, args);
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
};

class DemoApp : public wxApp {
public:
    bool OnInit() override {
        // Gives the library a way to run a function on the UI thread: CallAfter queues it for the
        // event loop. It is set before the control is created, so the poster is there for whatever
        // the control does from its start.
        varnik::com::setUiPoster([](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i].utf8_string());
        // With no name after it, --start does not select the starter, and the program takes the
        // UnitReg branch below.
        const bool starter = args.size() >= 2 && args[0] == "--start";
        frame_ = new wxFrame(nullptr, wxID_ANY, starter ? "unit-demo starter" : "unit-demo program",
                             wxPoint(0, 0), wxSize(300, 200));
        ctl_ = new CUnitCtrl();
        ctl_->initNew();
        ctl_->createWindow(frame_, Rect{0, 0, 120, 60});
        sink_.onEvent = [this](DispId id, std::span<Variant> a) { onEvent(id, a); };
        uint32_t cookie = 0;
        ctl_->connectionPoint().advise(&sink_, &cookie);
        // The control is shut down while its parent window still exists, and the frame is
        // destroyed after that.
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            say("closing");
            finish();
            frame_->Destroy();
        });
        frame_->Show();
        if (starter) {
            const int32_t rc = ctl_->Activate(varnik::os::utf8ToUtf16(args[1]));
            say("Activate " + std::to_string(rc));
            if (rc != kOk) {
                std::fprintf(stderr, "unit-demo: Activate(%s) gave %d\n", args[1].c_str(), rc);
                exitCode_ = 1;
                finish();
                frame_->Destroy();
                return true;
            }
            // getline blocks, so it runs on its own thread, and each line is copied into a
            // CallAfter so that commands use the control on the UI thread. End of input is queued
            // as a quit behind the lines already read.
            std::thread([this] {
                std::string line;
                while (std::getline(std::cin, line))
                    CallAfter([this, line] { command(line); });
                CallAfter([this] { command("quit"); });
            }).detach();
        } else {
            const uint32_t own = varnik::ui::registerWindow(frame_);
            const int32_t rc = ctl_->UnitReg(static_cast<int32_t>(own));
            say("UnitReg " + std::to_string(rc));
            if (rc != kOk) {
                std::fprintf(stderr, "unit-demo: UnitReg gave %d (was it started by a Unit starter?)\n", rc);
                exitCode_ = 1;
                finish();
                frame_->Destroy();
            }
        }
        return true;
    }
    int OnExit() override { return exitCode_; }

private:
    // Prints the event by its name in the event map, or by its number if the map has no entry. A
    // Ready event then starts the reading its first argument asks for: 0 reads records, 1 reads
    // parameters.
    void onEvent(DispId id, std::span<Variant> a) {
        const EventEntry* e = ctl_ ? ctl_->GetEventMap().find(id) : nullptr;
        std::string line = "event " + (e ? e->name : std::to_string(id));
        for (const Variant& v : a)
            line += " " + v.toDisplay();
        say(line);
        if (id == CUnitCtrl::Ready && !a.empty() && a[0].asInt() == 0) readRecords();
        if (id == CUnitCtrl::Ready && !a.empty() && a[0].asInt() == 1) readParams();
    }
    // Reads records until the size query no longer gives kOk. The first Read passes no buffer and
    // learns the size, the second fills a vector of that size. The vector has at least one
    // element, so front and the last element exist even for a size of 0.
    void readRecords() {
        int32_t size = 0, param = 0;
        while (ctl_ && ctl_->Read(&size, nullptr, &param) == kOk) {
            std::vector<float> v(static_cast<std::size_t>(size > 0 ? size : 1));
            const int32_t rc = ctl_->Read(&size, v.data(), &param);
            std::ostringstream s;
            s << "record " << param << " " << size << " " << v.front() << " " << v[v.size() - 1] << " rc "
              << rc;
            say(s.str());
            // Without this stop, a record whose size can be asked but whose data cannot be read
            // could keep the loop going.
            if (rc != kOk) break;
        }
    }
    // Finds out the kind of each waiting parameter by trying the reads in turn: text, wide text,
    // number. The first that gives kOk is answered. If none does, the loop ends, since
    // IsReadyParam might otherwise stay true for ever.
    void readParams() {
        int32_t n = 0;
        double value = 0;
        while (ctl_ && ctl_->IsReadyParam()) {
            char text[kTextBytes];
            std::u16string wide;
            if (ctl_->UnitReadString(&n, text) == kOk) {
                say("text " + std::to_string(n) + " " + varnik::os::cp1251ToUtf8(text));
                ctl_->WriteUnitData(varnik::os::utf8ToUtf16(varnik::os::cp1251ToUtf8(text)));
            } else if (ctl_->UnitReadTimeString(&n, &wide, nullptr) == kOk) {
                say("wide " + std::to_string(n) + " " + varnik::os::utf16ToUtf8(wide));
                ctl_->WriteUnitData(wide);
            } else if (ctl_->UnitParam(&n, &value) == kOk) {
                // The fraction is cut off: a parameter 5 with value 3.7 gives count 3 and the
                // samples 0, 0.5, 1, written under number 5. For 0 or less the vector still gets
                // one element, while UnitWrite is passed the count as it is.
                const int32_t count = static_cast<int32_t>(value);
                std::vector<float> v(static_cast<std::size_t>(count > 0 ? count : 1));
                for (std::size_t i = 0; i < v.size(); ++i)
                    v[i] = static_cast<float>(i) * 0.5f;
                std::ostringstream s;
                s << "param " << n << " " << value << " write " << ctl_->UnitWrite(count, v.data(), n);
                say(s.str());
            } else {
                break;
            }
        }
    }
    // Runs one input line on the UI thread; lines that arrive after finish find ctl_ null and are
    // dropped. The first word is the verb, and the numbers are parsed from the rest, a missing one
    // counting as 0: "param 3 2.5" calls SetParam(3, 2.5).
    void command(const std::string& line) {
        if (!ctl_) return;
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::string rest;
        std::getline(in >> std::ws, rest);
        std::istringstream nums(rest);
        double a = 0, b = 0, c = 0, d = 0;
        int32_t rc = 0;
        if (verb == "param") {
            nums >> a >> b;
            rc = ctl_->SetParam(static_cast<int32_t>(a), b);
        } else if (verb == "text" || verb == "wide") {
            int32_t n = 0;
            nums >> n;
            std::string t;
            // Takes the whole remainder, inner spaces included: "text 2 hello world" gives n = 2
            // and the text "hello world".
            std::getline(nums >> std::ws, t);
            // The converted string is a temporary that lives until the end of this statement, so
            // the pointer from c_str is valid during the call only.
            rc = verb == "text" ? ctl_->SetParamString(n, varnik::os::utf8ToCp1251(t).c_str())
                                : ctl_->SetParamTimeString(n, varnik::os::utf8ToUtf16(t), 0);
        } else if (verb == "size") {
            nums >> a >> b >> c >> d;
            rc = ctl_->SetUSize(a, b, c, d);
        } else if (verb == "move") {
            nums >> a >> b;
            rc = ctl_->MoveUnit(a, b);
        } else if (verb == "show") {
            nums >> a;
            rc = ctl_->ShowUnit(static_cast<int32_t>(a));
        } else if (verb == "geometry") {
            std::ostringstream s;
            s << "geometry " << ctl_->GetUnitLeft() << " " << ctl_->GetUnitTop() << " "
              << ctl_->GetUnitWidth() << " " << ctl_->GetUnitHeight() << " window " << ctl_->programWindow();
            say(s.str());
            return;
        } else if (verb == "mail") {
            rc = ctl_->WriteUnitData(varnik::os::utf8ToUtf16(rest));
        } else if (verb == "mailbox") {
            char text[kTextBytes];
            rc = ctl_->UnitRecFile(text);
            say("mailbox " + varnik::os::cp1251ToUtf8(text));
        } else if (verb == "quit") {
            // The result is printed here because finish calls DisActivate again without reporting
            // it, and then drops the control.
            say("quit " + std::to_string(ctl_->DisActivate()));
            finish();
            frame_->Destroy();
            return;
        } else {
            say("unknown command " + verb);
            return;
        }
        say(verb + " " + std::to_string(rc));
    }
    // Reached from the close event, the quit command and a failed start, so it may run twice; the
    // null test makes the second call do nothing. The control is deactivated and unregistered
    // before it is closed, and release gives up the reference held since its creation in OnInit.
    void finish() {
        if (!ctl_) return;
        ctl_->DisActivate();
        ctl_->UnitUnReg(0);
        ctl_->close();
        ctl_->release();
        ctl_ = nullptr;
    }

    wxFrame* frame_ = nullptr;
    // Null before OnInit creates the control and again after finish, which is why the handlers
    // test it, also inside their read loops.
    CUnitCtrl* ctl_ = nullptr;
    Sink sink_;
    int exitCode_ = 0;
};

} // namespace

wxIMPLEMENT_APP(DemoApp);
