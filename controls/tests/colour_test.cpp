// Every OLE_COLOR member of every control, as its type library declares it,
// takes a system colour passed the way hosts pass it: a negative I4.
#include "varnik/com/module.h"
#include "varnik/com/typelib.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// One row for each control library. The three strings must agree with what the library registers
// and declares, as SetUp resolves the ProgID and the test looks the interface up by name.
struct Library {
    const char* file;
    const char* progId;
    const char* dispatch; // the dispatch interface of its type library
};

// Loads and registers the library of the current row, then creates its control in a visible frame.
// Registration has to come first because creation finds the class through its ProgID.
class EveryControl : public ::testing::TestWithParam<Library> {
protected:
    wxFrame* frame = nullptr;
    std::unique_ptr<ControlHost> host;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        const std::string path = std::string(std::getenv("VARNIK_LIB")) + "/" + GetParam().file;
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        frame = new wxFrame(nullptr, wxID_ANY, "colours", wxPoint(0, 0), wxSize(500, 460));
        frame->Show();
        ASSERT_EQ(ControlHost::create(GetParam().progId, frame, Rect{0, 0, 450, 420}, nullptr, host), S_OK);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        // The host goes before the frame, so the control is let go while its parent window still
        // exists.
        host.reset();
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
};

// The high bit marks a system colour and the low byte holds its index. As a signed 32-bit value
// this is -2147483643, the negative I4 the test needs.
constexpr int32_t kSystemWindow = static_cast<int32_t>(0x80000005);

// Walks the members the type library declares instead of a fixed list, so a colour member added
// later is covered without a change here. Properties are written and read back; methods are called
// once and only have to succeed.
TEST_P(EveryControl, TakesANegativeI4AsAnOleColour) {
    const TypeLibrary* lib = host->dispatch()->typeLibrary();
    ASSERT_NE(lib, nullptr);
    const TypeInterface* itf = lib->findInterface(GetParam().dispatch);
    ASSERT_NE(itf, nullptr);
    int seen = 0;
    for (const TypeMember& m : itf->members) {
        if (m.kind == MemberKind::Property && m.type == "OLE_COLOR") {
            ++seen;
            EXPECT_EQ(host->put(m.id, Variant(kSystemWindow)), S_OK) << m.name;
            Variant back;
            ASSERT_EQ(host->get(m.id, back), S_OK) << m.name;
            Variant bits;
            // The value may come back signed or unsigned, so it is converted to UI4 and compared
            // by its bits.
            ASSERT_EQ(back.changeType(VarType::UI4, bits), S_OK) << m.name;
            EXPECT_EQ(bits.asUInt(), 0x80000005u) << m.name << ": kept as given";
            continue;
        }
        bool takesColour = false;
        std::vector<Variant> args;
        for (const TypeParam& p : m.params) {
            takesColour |= p.type == "OLE_COLOR";
            // Index 0 is a valid channel or field of a new control.
            args.push_back(p.type == "OLE_COLOR" ? Variant(kSystemWindow) : Variant(int32_t(0)));
        }
        // Members without a colour parameter are passed over, so the zero arguments built above
        // reach only methods that take a colour.
        if (m.kind != MemberKind::Method || !takesColour) continue;
        ++seen;
        Variant r;
        EXPECT_EQ(host->invoke(m.id, DISPATCH_METHOD, args, &r), S_OK) << m.name;
    }
    // Without this count, an interface that declared no colour at all would pass with nothing
    // checked.
    EXPECT_GT(seen, 0) << "the control declares colours";
}

INSTANTIATE_TEST_SUITE_P(Controls, EveryControl,
                         ::testing::Values(Library{"libTressik.so", "TRESSIK.TressikCtrl.1", "_DTressik"},
                                           Library{"libPalvin.so", "PALVIN.PalvinCtrl.1", "_DPalvin"},
                                           Library{"libOrvenna.so", "ORVENNA.OrvennaCtrl.1", "_DOrvenna"},
                                           Library{"libOrsket.so", "ORSKET.OrsketCtrl.1", "_DOrsket"},
                                           Library{"libWendra.so", "WENDRA.WendraCtrl.1", "_DWendra"},
                                           Library{"libIbrel.so", "IBREL.IbrelCtrl.1", "_DIbrel"}),
                         [](const auto& info) {
                             // Six characters can reach past a short name: "IBREL.IbrelCtrl.1"
                             // gives "IBREL.", whose dot GoogleTest does not accept in a name, so
                             // it becomes "IBREL_". The shortened names must stay different from
                             // one another.
                             std::string n = std::string(info.param.progId).substr(0, 6);
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

} // namespace
