// panel-demo: hosts registered controls in one window and runs a script read
// from standard input, one command a line, printing every event the
// controls fire, one line each ("NAME: Event arg arg ..."):
//
//   create NAME PROGID X Y W H     create a control by ProgID or {clsid}
//   size NAME W H                  resizes a control, keeping its place
//   put NAME MEMBER [INDEX...] VALUE   MEMBER is a DISPID or a name; the
//                                  indices of an indexed property come first
//   get NAME MEMBER [INDEX...]
//   call NAME MEMBER [VALUE...]
//   save NAME FILE | load NAME FILE   the property bag as text
//   where NAME                     prints the control's screen rectangle
//   wait MS                        lets the window run for MS milliseconds
//   feed NAME CHANNEL POINTS HZ     pushes a sine sweep of POINTS values to an
//                                  oscilloscope screen's channel (DISPID 53)
//                                  HZ times a second, then Refresh (DISPID 45);
//                                  HZ 0 stops it
//   echo TEXT | quit
//
// VALUE: 12 (i4), 1.5 (r8), i2:3, ui1:1, r4:0.5, bool:-1, "text" or text:..,
// null (null text), ptr:0 (a null address), or an array passed as the address of its first element:
// [0.5,0.25,1e-3] (no blanks), @FILE (numbers apart by blanks, commas or
// line ends), both of doubles or, with a kind before them, of r4, i2 or i4
// (r4[1,2], i2@FILE). A member may read more elements than the array holds
// (PutPointsChannel reads NumPoints values), so an array is passed with
// zeros after its values up to 100000 elements. Results print as
// "NAME MEMBER = value" or "NAME MEMBER error 0x80020005". The program ends
// at "quit" or at the end of the input; it exits 1 when a line could not be run
// (a bad command, an unknown control, a control that could not be created or
// loaded, a bad value).
//
// `panel-demo --frame WxH` makes the window's inside W x H pixels (640 x 400
// by default).
#include "varnik/com/events.h"
#include "varnik/com/propbag.h"
#include "varnik/os/text.h"
#include "varnik/ui/container.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A script line that could not be run: printed like any result, told on
// standard error, and the program's exit status becomes 1.
bool g_scriptFailed = false;
void sayFailed(const std::string& line) {
    say(line);
    std::fprintf(stderr, "panel-demo: %s\n", line.c_str());
    g_scriptFailed = true;
}

std::string hex(HRESULT h) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(h));
    return b;
}

// Splits a command line into words; "quoted text" is one word, kept quoted.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            w += line[i++];
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                w += line[i++];
            }
            w += '"';
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

// Arrays of a command's arguments; they live until the command is done.
using ArrayStore = std::vector<std::vector<unsigned char>>;
constexpr std::size_t kArrayFloor = 100000;
constexpr std::size_t kArrayLimit = 100000000;

struct ArrayKind {
    std::string_view prefix;
    std::size_t size;
    void (*store)(double, unsigned char*);
};
template <class T> void storeAs(double d, unsigned char* at) {
    const T v = static_cast<T>(d);
    std::memcpy(at, &v, sizeof v);
}
const ArrayKind kArrayKinds[] = {
    {"r8", sizeof(double), storeAs<double>},
    {"r4", sizeof(float), storeAs<float>},
    {"i2", sizeof(int16_t), storeAs<int16_t>},
    {"i4", sizeof(int32_t), storeAs<int32_t>},
};

bool isSeparator(char c) {
    return c == ',' || std::isspace(static_cast<unsigned char>(c));
}

// Numbers apart by blanks, commas or line ends; false on anything else.
bool parseNumbers(std::string_view text, std::vector<double>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        const char* from = text.data() + i;
        if (*from == '+') ++from;
        double d = 0;
        auto r = std::from_chars(from, text.data() + text.size(), d);
        if (r.ec != std::errc() || !std::isfinite(d)) return false;
        const std::size_t end = static_cast<std::size_t>(r.ptr - text.data());
        if (end < text.size() && !isSeparator(text[end])) return false;
        if (out.size() >= kArrayLimit) return false;
        out.push_back(d);
        i = end;
    }
    return true;
}

// `[...]` or `@FILE`, with an optional element kind before it. False when
// the word is no array; `why` says what is wrong with one that is.
bool parseArray(const std::string& s, Variant& v, ArrayStore& arrays, std::string& why) {
    const std::size_t open = s.find_first_of("[@");
    if (open == std::string::npos) return false;
    const ArrayKind* kind = &kArrayKinds[0];
    if (open > 0) {
        kind = nullptr;
        for (const ArrayKind& k : kArrayKinds)
            if (std::string_view(s).substr(0, open) == k.prefix) kind = &k;
        if (!kind) return false;
    }
    std::vector<double> numbers;
    if (s[open] == '[') {
        if (s.back() != ']' ||
            !parseNumbers(std::string_view(s).substr(open + 1, s.size() - open - 2), numbers)) {
            why = "bad array " + s;
            return true;
        }
    } else {
        const std::string path = s.substr(open + 1);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        if (in) text << in.rdbuf();
        if (path.empty() || !in) {
            why = "cannot read " + path;
            return true;
        }
        if (!parseNumbers(text.str(), numbers)) {
            why = "not a list of numbers: " + path;
            return true;
        }
    }
    std::vector<unsigned char> bytes(std::max(numbers.size(), kArrayFloor) * kind->size, 0);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        kind->store(numbers[i], bytes.data() + i * kind->size);
    arrays.push_back(std::move(bytes));
    v = Variant(static_cast<const void*>(arrays.back().data()));
    return true;
}

bool parseValue(const std::string& s, Variant& v) {
    auto colon = s.find(':');
    if (!s.empty() && s.front() == '"') {
        v = Variant::text(s.substr(1, s.size() >= 2 ? s.size() - 2 : 0));
        return true;
    }
    if (s == "null") {
        v = Variant::nullText();
        return true;
    }
    if (s == "ptr:0") {
        v = Variant(static_cast<const void*>(nullptr));
        return true;
    }
    if (colon != std::string::npos) {
        std::string kind = s.substr(0, colon), body = s.substr(colon + 1);
        if (kind == "text") {
            v = Variant::text(body);
            return true;
        }
        Variant t = Variant::text(body);
        VarType vt;
        static const std::map<std::string, VarType> kinds{
            {"i1", VarType::I1}, {"ui1", VarType::UI1}, {"i2", VarType::I2},    {"ui2", VarType::UI2},
            {"i4", VarType::I4}, {"ui4", VarType::UI4}, {"i8", VarType::I8},    {"ui8", VarType::UI8},
            {"r4", VarType::R4}, {"r8", VarType::R8},   {"bool", VarType::Bool}};
        auto it = kinds.find(kind);
        if (it == kinds.end()) return false;
        vt = it->second;
        if (vt == VarType::Bool) {
            int16_t raw = 0;
            auto r = std::from_chars(body.data(), body.data() + body.size(), raw);
            if (r.ec != std::errc()) return false;
            v = Variant::rawBool(raw);
            return true;
        }
        return succeeded(t.changeType(vt, v));
    }
    int32_t i = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), i);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        v = Variant(i);
        return true;
    }
    double d = 0;
    auto rd = std::from_chars(s.data(), s.data() + s.size(), d);
    if (rd.ec == std::errc() && rd.ptr == s.data() + s.size()) {
        v = Variant(d);
        return true;
    }
    return false;
}

wxSize gFrameSize(640, 400);

// "WxH" with both sides 1 to 10000.
bool parseFrameSize(const std::string& s, wxSize& out) {
    int cx = 0, cy = 0;
    const char* end = s.data() + s.size();
    auto a = std::from_chars(s.data(), end, cx);
    if (a.ec != std::errc() || a.ptr == end || (*a.ptr != 'x' && *a.ptr != 'X')) return false;
    auto b = std::from_chars(a.ptr + 1, end, cy);
    if (b.ec != std::errc() || b.ptr != end || cx < 1 || cy < 1 || cx > 10000 || cy > 10000) return false;
    out = wxSize(cx, cy);
    return true;
}

class PanelApp : public wxApp {
public:
    bool OnInit() override {
        // An assertion must never raise a dialog an unattended run waits on.
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                std::fprintf(stderr, "panel-demo: wx assertion %s:%d: %s %s\n", file.utf8_str().data(), line,
                             cond.utf8_str().data(), msg.utf8_str().data());
            });
        frame_ = new wxFrame(nullptr, wxID_ANY, "Varnik panel", wxPoint(0, 0), gFrameSize);
        frame_->SetClientSize(gFrameSize);
        panel_ = new wxPanel(frame_);
        frame_->Show();
        setUiPoster([](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            waiting_ = false;
            pump();
        });
        reader_ = std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(line);
                }
                CallAfter([this] { pump(); });
                // After "quit" the application may be gone before another
                // line arrives: nothing more may be handed to it.
                auto w = words(line);
                if (!w.empty() && w[0] == "quit") return;
            }
            {
                std::lock_guard lock(mutex_);
                lines_.push_back("quit");
            }
            CallAfter([this] { pump(); });
        });
        reader_.detach();
        return true;
    }

    int OnExit() override {
        feeds_.clear();
        hosts_.clear();
        return 0;
    }

private:
    void pump() {
        while (!waiting_ && !running_) {
            std::string line;
            {
                std::lock_guard lock(mutex_);
                if (lines_.empty()) return;
                line = std::move(lines_.front());
                lines_.pop_front();
            }
            running_ = true;
            run(line);
            running_ = false;
        }
    }

    static bool number(const std::string& s, int& out) {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }

    ControlHost* host(const std::string& name) {
        auto it = hosts_.find(name);
        if (it == hosts_.end()) {
            sayFailed("error: no control named " + name);
            return nullptr;
        }
        return it->second.get();
    }

    HRESULT member(ControlHost& h, const std::string& m, DispId& id) {
        auto r = std::from_chars(m.data(), m.data() + m.size(), id);
        if (r.ec == std::errc() && r.ptr == m.data() + m.size()) return S_OK;
        return h.dispatch()->getIdOfName(m, &id);
    }

    // The script's commands: those that need no control, those on a named
    // control, and the dispatch calls on a member of one. A row takes a line
    // of exactly `words` words (0: any number); a line that no row takes
    // falls through to the next table, as the commands on a control are
    // named by their second word.
    using PlainCommand = void (PanelApp::*)(const std::vector<std::string>& w, const std::string& line);
    using ControlCommand = void (PanelApp::*)(ControlHost& h, const std::vector<std::string>& w,
                                              const std::string& line);
    template <typename Run> struct Command {
        const char* name;
        std::size_t words;
        Run run;
    };
    struct Invoke {
        const char* name;
        uint16_t flags;
        bool needsValue; // put: at least the value
    };

    template <typename Run, std::size_t N>
    static const Command<Run>* find(const Command<Run> (&table)[N], const std::vector<std::string>& w) {
        for (const auto& c : table)
            if (w[0] == c.name && (c.words == 0 || w.size() == c.words)) return &c;
        return nullptr;
    }

    void run(const std::string& line) {
        static const Command<PlainCommand> kPlain[] = {
            {"quit", 0, &PanelApp::quit},     {"echo", 0, &PanelApp::echo},
            {"wait", 2, &PanelApp::wait},     {"feed", 5, &PanelApp::feedCommand},
            {"create", 7, &PanelApp::create},
        };
        static const Command<ControlCommand> kOnControl[] = {
            {"size", 4, &PanelApp::size},
            {"where", 0, &PanelApp::where},
            {"save", 3, &PanelApp::save},
            {"load", 3, &PanelApp::load},
        };
        auto w = words(line);
        if (w.empty() || w[0][0] == '#') return;
        if (const auto* c = find(kPlain, w)) return (this->*c->run)(w, line);
        if (w.size() < 2) {
            sayFailed("error: bad command: " + line);
            return;
        }
        ControlHost* h = host(w[1]);
        if (!h) return;
        if (const auto* c = find(kOnControl, w)) return (this->*c->run)(*h, w, line);
        if (w.size() < 3) {
            sayFailed("error: bad command: " + line);
            return;
        }
        invoke(*h, w, line);
    }

    void quit(const std::vector<std::string>&, const std::string&) {
        feeds_.clear();
        hosts_.clear();
        frame_->Destroy();
    }

    void echo(const std::vector<std::string>&, const std::string& line) {
        say(line.size() > 5 ? line.substr(5) : "");
    }

    void wait(const std::vector<std::string>& w, const std::string&) {
        waiting_ = true;
        timer_.StartOnce(std::max(1, std::atoi(w[1].c_str())));
    }

    void feedCommand(const std::vector<std::string>& w, const std::string&) {
        feed(w[1], std::atoi(w[2].c_str()), std::atoi(w[3].c_str()), std::atof(w[4].c_str()));
    }

    void create(const std::vector<std::string>& w, const std::string&) {
        const std::string name = w[1];
        Rect r{std::atoi(w[3].c_str()), std::atoi(w[4].c_str()), 0, 0};
        r.right = r.left + std::atoi(w[5].c_str());
        r.bottom = r.top + std::atoi(w[6].c_str());
        std::unique_ptr<ControlHost> h;
        HRESULT hr = ControlHost::create(w[2], panel_, r, nullptr, h,
                                         [name](DispId, const std::string& event, std::span<Variant> args) {
                                             std::string s = name + ": " + event;
                                             for (auto& a : args)
                                                 s += " " + a.toDisplay();
                                             say(s);
                                         });
        if (failed(hr)) {
            sayFailed("create " + name + " error " + hex(hr));
            return;
        }
        hosts_[name] = std::move(h);
        say("created " + name);
    }

    void size(ControlHost& h, const std::vector<std::string>& w, const std::string& line) {
        wxWindow* win = h.window();
        int cx = 0, cy = 0;
        if (!win || !number(w[2], cx) || !number(w[3], cy) || cx <= 0 || cy <= 0) {
            sayFailed("error: bad size: " + line);
            return;
        }
        const wxPoint p = win->GetPosition();
        say("size " + w[1] + " " + hex(h.control()->setRect(Rect{p.x, p.y, p.x + cx, p.y + cy})));
    }

    void where(ControlHost& h, const std::vector<std::string>& w, const std::string&) {
        wxWindow* win = h.window();
        if (!win) {
            say(w[1] + " has no window");
            return;
        }
        wxPoint p = win->GetScreenPosition();
        wxSize s = win->GetSize();
        say("where " + w[1] + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
            std::to_string(s.x) + " " + std::to_string(s.y));
    }

    void save(ControlHost& h, const std::vector<std::string>& w, const std::string&) {
        PropertyBag bag;
        HRESULT hr = h.save(bag);
        std::ofstream(w[2], std::ios::binary) << bag.toText();
        say("save " + w[1] + " " + hex(hr));
    }

    void load(ControlHost& h, const std::vector<std::string>& w, const std::string&) {
        std::ifstream in(w[2], std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string why;
        auto bag = PropertyBag::fromText(ss.str(), &why);
        if (!in || !bag) {
            sayFailed("load " + w[1] + " error: " + (bag ? std::string("cannot read ") + w[2] : why));
            return;
        }
        say("load " + w[1] + " " + hex(h.load(*bag)));
    }

    // put, get and call: the member resolved and the values parsed first, so
    // a bad member or value is told before a bad command.
    void invoke(ControlHost& h, const std::vector<std::string>& w, const std::string& line) {
        static const Invoke kInvokes[] = {
            {"put", DISPATCH_PROPERTYPUT, true},
            {"get", DISPATCH_PROPERTYGET, false},
            {"call", DISPATCH_METHOD, false},
        };
        DispId id = 0;
        HRESULT hr = member(h, w[2], id);
        if (failed(hr)) {
            say(w[1] + " " + w[2] + " error " + hex(hr));
            return;
        }
        std::vector<Variant> args;
        ArrayStore arrays;
        for (std::size_t i = 3; i < w.size(); ++i) {
            Variant v;
            std::string why;
            const bool quoted = !w[i].empty() && w[i].front() == '"';
            if (!quoted && parseArray(w[i], v, arrays, why)) {
                if (!why.empty()) {
                    sayFailed("error: " + why);
                    return;
                }
            } else if (!parseValue(w[i], v)) {
                sayFailed("error: bad value " + w[i]);
                return;
            }
            args.push_back(v);
        }
        const auto* kind = std::find_if(std::begin(kInvokes), std::end(kInvokes),
                                        [&](const Invoke& k) { return w[0] == k.name; });
        if (kind == std::end(kInvokes) || (kind->needsValue && args.empty())) {
            sayFailed("error: bad command: " + line);
            return;
        }
        const bool put = kind->flags == DISPATCH_PROPERTYPUT;
        Variant result;
        hr = h.invoke(id, kind->flags, args, put ? nullptr : &result);
        if (failed(hr))
            say(w[1] + " " + w[2] + " error " + hex(hr));
        else if (put)
            say(w[1] + " " + w[2] + " ok");
        else
            say(w[1] + " " + w[2] + " = " + result.toDisplay());
    }

    // A sine sweep per tick, its phase moving so the trace runs.
    struct Feed {
        std::string control;
        int32_t channel = 0;
        std::vector<double> sweep;
        double phase = 0;
        std::unique_ptr<wxTimer> timer;
    };

    void feed(const std::string& name, int32_t channel, int32_t points, double hz) {
        const std::string key = name + "/" + std::to_string(channel);
        feeds_.erase(key);
        if (hz <= 0) return;
        if (!host(name) || points < 2 || points > 100000) {
            sayFailed("error: bad feed");
            return;
        }
        auto f = std::make_unique<Feed>();
        f->control = name;
        f->channel = channel;
        f->sweep.resize(static_cast<std::size_t>(points));
        f->timer = std::make_unique<wxTimer>();
        Feed* raw = f.get();
        f->timer->Bind(wxEVT_TIMER, [this, raw](wxTimerEvent&) {
            auto it = hosts_.find(raw->control);
            if (it == hosts_.end()) return;
            const double n = static_cast<double>(raw->sweep.size());
            for (std::size_t k = 0; k < raw->sweep.size(); ++k)
                raw->sweep[k] =
                    0.5 + 0.3 * std::sin(2 * M_PI * (2.0 * k / n) + raw->phase + raw->channel * 2.0944);
            raw->phase += 0.2;
            std::vector<Variant> args{Variant(raw->channel),
                                      Variant(static_cast<const void*>(raw->sweep.data()))};
            it->second->invoke(53, DISPATCH_METHOD, args, nullptr);
            it->second->invoke(45, DISPATCH_METHOD, {}, nullptr);
        });
        f->timer->Start(std::max(1, static_cast<int>(1000 / hz)));
        feeds_[key] = std::move(f);
    }

    std::map<std::string, std::unique_ptr<Feed>> feeds_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxTimer timer_;
    std::thread reader_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool waiting_ = false;
    bool running_ = false;
    std::map<std::string, std::unique_ptr<ControlHost>> hosts_;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(PanelApp);

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::printf("usage: panel-demo [--frame WxH] < script\n  hosts registered controls in a window "
                        "whose inside is W x H pixels (640 x 400 by default) and runs the script on "
                        "standard input\n");
            return 0;
        }
        if (a == "--frame") {
            if (i + 1 >= argc || !parseFrameSize(argv[i + 1], gFrameSize)) {
                std::fprintf(stderr, "panel-demo: --frame wants WIDTHxHEIGHT, each 1 to 10000 pixels\n");
                return 2;
            }
            ++i;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    const int rc = wxEntry(n, rest.data());
    return rc != 0 ? rc : g_scriptFailed ? 1 : 0;
}
