// Prints what every control library tells a host about its dispatch
// interface: the dispatch table's rows in their order (DISPID, name, kind,
// declared type, parameters), the type library, the event map, and the
// answers of a new control to a fixed script (each property read, written
// back and read again; each method called with a wrong number of arguments
// and then with zero, empty or null arguments of its parameters' kinds), in
// DISPID order. Two builds that print the same text answer hosts alike.
//
// control-dispatch-dump [LIBRARY...]   (default: every control library)
// Needs a display (xvfb-run); loads the libraries from $VARNIK_LIB.
#include "varnik/com/module.h"
#include "varnik/com/typelib.h"
#include "varnik/ui/container.h"
#include "varnik/ui/olectl.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// For each wanted library, main has dump load and register it, create its control in one shared
// frame and print four sections: dispatch table, type library, events and script answers. The
// first three only read descriptions, while runScript calls into the live control and changes it,
// so it comes last. Results go to stdout and failures to stderr, which keeps the comparable text
// free of messages. A library that fails doesn't stop the ones after it.
struct Library {
    const char* file;
    const char* progId;
};

// The output follows this order, whatever the order of the names on the command line, so moving a
// row changes the text.
constexpr Library kLibraries[] = {
    {"libTressik.so", "TRESSIK.TressikCtrl.1"}, {"libPalvin.so", "PALVIN.PalvinCtrl.1"},
    {"libOrsket.so", "ORSKET.OrsketCtrl.1"},    {"libWendra.so", "WENDRA.WendraCtrl.1"},
    {"libIbrel.so", "IBREL.IbrelCtrl.1"},       {"libOrvenna.so", "ORVENNA.OrvennaCtrl.1"},
    {"libDurnel.so", "DURNEL.DurnelCtrl.1"},    {"libUnit.so", "UNIT.UnitCtrl.1"},
    {"libGanrin.so", "UNIT.Ganrin.1"},          {"libGanrel.so", "UNIT.Ganrel.1"},
    {"libCindral.so", "CINDRAL.CindralCtrl.1"}, {"libBelvar.so", "BELVAR.BelvarCtrl.1"},
};

// The flags are appended to the kind's name, so a type with both set ends in "+bits+given" and a
// change in either shows up in a comparison.
std::string typeText(const DispType& t) {
    std::string s = varTypeName(t.kind);
    if (t.signedBits) s += "+bits";
    if (t.asGiven) s += "+given";
    return s;
}

// Addresses differ from run to run: only whether one was given is shown.
std::string show(const Variant& v) {
    if (v.type() == VarType::Ptr) return v.asPtr() ? "Ptr:set" : "Ptr:null";
    return std::string(varTypeName(v.type())) + ":" + v.toDisplay();
}

// The cast gives %X the unsigned value it expects. A result always takes eight digits, S_OK being
// 00000000, which fits the buffer with its terminator.
std::string hr(HRESULT h) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<uint32_t>(h));
    return b;
}

void printTable(const DispatchMap& map) {
    for (const DispatchMember& m : map.members()) {
        std::printf("map %d %s %s %s (", m.id, m.name.c_str(),
                    m.kind == MemberKind::Method ? "method" : "prop", typeText(m.type).c_str());
        for (std::size_t i = 0; i < m.params.size(); ++i)
            std::printf("%s%s", i ? ", " : "", typeText(m.params[i]).c_str());
        // Only the presence of each handler is printed, so a property that can be read but not
        // written ends in " get" alone.
        std::printf(")%s%s%s\n", m.get ? " get" : "", m.put ? " put" : "", m.call ? " call" : "");
    }
}

// A control without a type library still gets a line, so losing one shows as a difference in the
// text.
void printTypeLibrary(const TypeLibrary* lib) {
    if (!lib) {
        std::printf("typelib none\n");
        return;
    }
    std::printf("typelib %s %s %u.%u help=%s problem=%s\n", lib->name.c_str(), lib->libid.toString().c_str(),
                lib->major, lib->minor, lib->help.c_str(), lib->problem().c_str());
    for (const std::string& i : lib->imports)
        std::printf("import %s\n", i.c_str());
    for (const TypeEnum& e : lib->enums) {
        std::printf("enum %s", e.name.c_str());
        for (const auto& [n, v] : e.values)
            std::printf(" %s=%d", n.c_str(), v);
        std::printf("\n");
    }
    for (const TypeInterface& itf : lib->interfaces) {
        std::printf("interface %s %s events=%d help=%s\n", itf.name.c_str(), itf.iid.toString().c_str(),
                    itf.events, itf.help.c_str());
        for (const TypeMember& m : itf.members) {
            std::printf("  %d %s %s %s (", m.id, m.name.c_str(),
                        m.kind == MemberKind::Method ? "method" : "prop", m.type.c_str());
            for (std::size_t i = 0; i < m.params.size(); ++i)
                std::printf("%s%s %s", i ? ", " : "", m.params[i].type.c_str(), m.params[i].name.c_str());
            std::printf(") help=%s\n", m.help.c_str());
        }
    }
    for (const TypeCoclass& c : lib->coclasses)
        std::printf("coclass %s %s %s %s\n", c.name.c_str(), c.clsid.toString().c_str(), c.dispatch.c_str(),
                    c.events.c_str());
}

void printEvents(const EventMap& events) {
    for (const EventEntry& e : events.entries()) {
        std::printf("event %d %s (", e.id, e.name.c_str());
        // paramNames may be shorter than params: with three types and two names, the third
        // parameter is printed with "?" as its name.
        for (std::size_t i = 0; i < e.params.size(); ++i)
            std::printf("%s%s %s", i ? ", " : "", varTypeName(e.params[i]),
                        i < e.paramNames.size() ? e.paramNames[i].c_str() : "?");
        std::printf(")\n");
    }
}

// A harmless argument of a parameter's kind: zero, empty text, a null address.
Variant neutral(const DispType& t) {
    // Tested before the kind, so such a parameter gets an empty Variant even when its kind is Text
    // or Ptr.
    if (t.asGiven) return Variant();
    switch (t.kind) {
    case VarType::Text:
        return Variant(std::u16string());
    case VarType::Ptr:
        return Variant(static_cast<const void*>(nullptr));
    default:
        return Variant(int32_t(0));
    }
}

// One control answers the whole script, so a value written or a method run for one row can affect
// the answers of later rows. The order of calls is therefore part of what is compared.
void runScript(ControlHost& host, const DispatchMap& map) {
    std::vector<const DispatchMember*> rows;
    for (const DispatchMember& m : map.members())
        rows.push_back(&m);
    // The sort is stable, so rows that share a DISPID keep their table order. It moves pointers
    // into the map's own list and leaves the map as printTable showed it.
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (const DispatchMember* m : rows) {
        if (m->kind == MemberKind::Property) {
            Variant v;
            HRESULT g = host.get(m->id, v);
            // The value just read is written back even if the read failed. A row without a setter
            // is never sent to the host; E_NOTIMPL is printed in its place.
            HRESULT p = m->put ? host.put(m->id, v) : E_NOTIMPL;
            Variant again;
            HRESULT g2 = host.get(m->id, again);
            std::printf("answer %d get %s %s put %s get %s %s\n", m->id, hr(g).c_str(), show(v).c_str(),
                        hr(p).c_str(), hr(g2).c_str(), show(again).c_str());
            continue;
        }
        std::vector<Variant> extra(m->params.size() + 1);
        Variant r;
        // One argument more than the row declares, so a method with no parameters gets one. Only
        // the HRESULT is printed; r is dropped.
        HRESULT wrong = host.invoke(m->id, DISPATCH_METHOD, extra, &r);
        std::vector<Variant> args;
        for (const DispType& t : m->params)
            args.push_back(neutral(t));
        Variant result;
        HRESULT h = host.invoke(m->id, DISPATCH_METHOD, args, &result);
        std::printf("answer %d call+1 %s call %s %s\n", m->id, hr(wrong).c_str(), hr(h).c_str(),
                    show(result).c_str());
    }
}

bool dump(const Library& lib, wxFrame* frame) {
    const std::string path =
        std::string(std::getenv("VARNIK_LIB") ? std::getenv("VARNIK_LIB") : ".") + "/" + lib.file;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
    // A missing export is caught before the call and reported in the same words as a failed
    // registration.
    if (!reg || reg() != S_OK) {
        std::fprintf(stderr, "%s: registration failed\n", lib.file);
        return false;
    }
    std::unique_ptr<ControlHost> host;
    if (HRESULT c = ControlHost::create(lib.progId, frame, Rect{0, 0, 400, 300}, nullptr, host); failed(c)) {
        std::fprintf(stderr, "%s: %s not created (%s)\n", lib.file, lib.progId, hr(c).c_str());
        return false;
    }
    varnik::ui::pumpWx();
    // Every control of the suite is a COleControl, which is its IDispatch.
    auto* control = static_cast<COleControl*>(host->dispatch());
    std::printf("== %s %s\n", lib.file, lib.progId);
    printTable(control->GetDispatchMap());
    printTypeLibrary(host->dispatch()->typeLibrary());
    printEvents(control->GetEventMap());
    runScript(*host, control->GetDispatchMap());
    // Finished text is written out before the next library loads, so a crash there doesn't lose
    // it.
    std::fflush(stdout);
    // control points into what host holds, so the release waits until the last use of its maps.
    // Pumping then lets pending events run before the next control is created in the same frame.
    host.reset();
    varnik::ui::pumpWx();
    return true;
}

} // namespace

// Exits with 0 if every wanted library was dumped, 1 if one of them failed, and 2 if wx could not
// start.
int main(int argc, char** argv) {
    if (!varnik::ui::startWxForTests()) {
        std::fprintf(stderr, "needs a display\n");
        return 2;
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "dispatch", wxPoint(0, 0), wxSize(440, 340));
    frame->Show();
    bool ok = true;
    for (const Library& lib : kLibraries) {
        bool wanted = argc < 2;
        // An argument has to equal the file name in full, such as "libUnit.so"; with no arguments
        // wanted is already true.
        for (int i = 1; i < argc; ++i)
            wanted |= std::string(argv[i]) == lib.file;
        // The &= still calls dump after an earlier failure, so one bad library gives exit code 1
        // but the rest are printed.
        if (wanted) ok &= dump(lib, frame);
    }
    frame->Destroy();
    varnik::ui::pumpWx();
    return ok ? 0 : 1;
}
