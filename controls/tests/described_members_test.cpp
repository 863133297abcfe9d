// What a control's type library describes, the control answers: a host that
// binds a member from the type library reaches it under that DISPID, a
// described method as a method and a described property by reading it.
#include "varnik/com/module.h"
#include "varnik/com/typelib.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cstdlib>
#include <dlfcn.h>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// Each row of the suite below becomes one test run. SetUp loads the row's library, registers its
// classes and creates the control inside a wx frame. The test then takes the interface named in
// the row from the control's type library and tries its members one by one through the host.
// Creation by progId comes after registration, and the fixture holds the frame and host so that
// TearDown can release them in order.
struct Library {
    const char* file;
    const char* progId;
    const char* dispatch;
};

class Described : public ::testing::TestWithParam<Library> {
protected:
    wxFrame* frame = nullptr;
    std::unique_ptr<ControlHost> host;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        const std::string path = std::string(std::getenv("VARNIK_LIB")) + "/" + GetParam().file;
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, and not in
        // the middle of a later call.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        frame = new wxFrame(nullptr, wxID_ANY, "members", wxPoint(0, 0), wxSize(440, 340));
        frame->Show();
        ASSERT_EQ(ControlHost::create(GetParam().progId, frame, Rect{0, 0, 400, 300}, nullptr, host), S_OK);
        varnik::ui::pumpWx();
    }
    // Googletest runs this even after an ASSERT has stopped SetUp, so host may be empty and frame
    // null. The control goes before the frame that is its parent window, and Destroy only queues
    // the frame, so events are pumped afterwards.
    void TearDown() override {
        host.reset();
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
};

TEST_P(Described, EveryDescribedMemberIsAnsweredUnderItsDispid) {
    const TypeLibrary* lib = host->dispatch()->typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->problem(), "");
    const TypeInterface* itf = lib->findInterface(GetParam().dispatch);
    ASSERT_NE(itf, nullptr);
    // With no members the loop would check nothing and the test would pass.
    ASSERT_FALSE(itf->members.empty());
    for (const TypeMember& m : itf->members) {
        if (m.kind == MemberKind::Method) {
            // One argument too many reaches the member's own count check
            // without running it.
            std::vector<Variant> args(m.params.size() + 1);
            Variant r;
            // A method with two parameters gets three empty arguments; S_OK or
            // DISP_E_MEMBERNOTFOUND both fail here.
            EXPECT_EQ(host->invoke(m.id, DISPATCH_METHOD, args, &r), DISP_E_BADPARAMCOUNT)
                << m.name << " (" << m.id << ") is not answered as a method";
        } else {
            Variant v;
            // A property that refuses the read with another error still counts as answered.
            EXPECT_NE(host->get(m.id, v), DISP_E_MEMBERNOTFOUND)
                << m.name << " (" << m.id << ") is not answered as a property";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, Described,
                         ::testing::Values(Library{"libTressik.so", "TRESSIK.TressikCtrl.1", "_DTressik"},
                                           Library{"libPalvin.so", "PALVIN.PalvinCtrl.1", "_DPalvin"},
                                           Library{"libOrsket.so", "ORSKET.OrsketCtrl.1", "_DOrsket"},
                                           Library{"libWendra.so", "WENDRA.WendraCtrl.1", "_DWendra"},
                                           Library{"libIbrel.so", "IBREL.IbrelCtrl.1", "_DIbrel"},
                                           Library{"libOrvenna.so", "ORVENNA.OrvennaCtrl.1", "_DOrvenna"},
                                           Library{"libDurnel.so", "DURNEL.DurnelCtrl.1", "_DDurnel"},
                                           Library{"libUnit.so", "UNIT.UnitCtrl.1", "_DUnit"},
                                           Library{"libGanrin.so", "UNIT.Ganrin.1", "_DGanrin"},
                                           Library{"libGanrel.so", "UNIT.Ganrel.1", "_DGanrel"},
                                           Library{"libCindral.so", "CINDRAL.CindralCtrl.1", "_DCindral"},
                                           Library{"libBelvar.so", "BELVAR.BelvarCtrl.1", "_DBelvar"}),
                         [](const auto& info) {
                             // Test names may not hold a dot: "libTressik.so" loses "lib", then
                             // everything from the dot on, leaving "Tressik". File names must stay
                             // distinct, since duplicate test names are rejected.
                             std::string n = info.param.file + 3;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
