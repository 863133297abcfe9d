// Hosting through the registry: a control created by ProgID from its shared
// library in a window, bound by DISPID, and its events received.
#include "varnik/com/module.h"
#include "varnik/os/settings.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cstdlib>
#include <dlfcn.h>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// Gives each test a shown frame to host controls in and the directory that holds the control
// libraries. The directory comes from the environment variable VARNIK_LIB, and SetUp fails the
// test when it is not set.
class Hosting : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    std::string libDir;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        const char* lib = std::getenv("VARNIK_LIB");
        ASSERT_NE(lib, nullptr);
        libDir = lib;
        frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed assertion, so the frame may still be
        // null. Destroying a top-level wxFrame is deferred, and pumping the events afterwards lets
        // the deletion take place.
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
    // Loads the library and calls its own exported entry point, so the registration under test is
    // the one the library writes itself. A library that does not load and an export that is not
    // found both come back as E_FAIL.
    HRESULT registerLibrary(const std::string& file, bool unregister = false) {
        void* h = dlopen((libDir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return E_FAIL;
        auto fn = reinterpret_cast<DllRegisterServerFn>(
            dlsym(h, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
        return fn ? fn() : E_FAIL;
    }
};

TEST_F(Hosting, CreatesByProgIdBindsByDispIdAndHearsEvents) {
    ASSERT_EQ(registerLibrary("libPalvin.so"), S_OK);
    std::vector<std::string> heard;
    std::unique_ptr<ControlHost> host;
    ASSERT_EQ(ControlHost::create("PALVIN.PalvinCtrl.1", frame, Rect{10, 10, 130, 50}, nullptr, host,
                                  [&](DispId, const std::string& name, std::span<Variant> args) {
                                      std::string s = name;
                                      for (auto& a : args)
                                          s += " " + a.toDisplay();
                                      heard.push_back(s);
                                  }),
              S_OK);
    ASSERT_NE(host->window(), nullptr);
    // The rectangle holds edges, not a size: 130 - 10 gives the width 120 and 50 - 10 the height
    // 40.
    EXPECT_EQ(host->window()->GetSize(), wxSize(120, 40));
    EXPECT_EQ(host->registration().library, libDir + "/libPalvin.so");
    ASSERT_EQ(host->put(DISPID_CAPTION, Variant(u"Пуск")), S_OK);
    std::vector<Variant> entry{Variant(u"a")};
    ASSERT_EQ(host->invokeByName("addstring", DISPATCH_METHOD, entry, nullptr), S_OK);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(5, 5));
    down.SetLeftDown(true);
    host->window()->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(5, 5));
    host->window()->GetEventHandler()->ProcessEvent(up);
    // The first line comes from setting the caption; adding the entry leaves no line. The mouse
    // down gives Press 1, and the mouse up gives the other three in this order.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"Modify Пуск", "Press 1", "Press 0", "MouseUp 1 0 5 5", "Click"}));
    PropertyBag bag;
    ASSERT_EQ(host->save(bag), S_OK);
    EXPECT_EQ(bag.get("Caption"), "Пуск");
    // The control is let go before its library is unregistered, and the same ProgID must then fail
    // to resolve.
    host.reset();
    EXPECT_EQ(registerLibrary("libPalvin.so", true), S_OK);
    EXPECT_EQ(ControlHost::create("PALVIN.PalvinCtrl.1", frame, Rect{}, nullptr, host), REGDB_E_CLASSNOTREG);
}

// Rewrites the registered library path between attempts and leaves the class registered
// throughout, so the path alone decides the outcome. The order matters: both refusals come first,
// then the full path is put back and creation succeeds.
TEST_F(Hosting, LoadsOnlyTheRegisteredFile) {
    ASSERT_EQ(registerLibrary("libTressik.so"), S_OK);
    RegisteredClass reg;
    ASSERT_EQ(findRegisteredClass("TRESSIK.TressikCtrl.1", reg), S_OK);
    const std::string key = "Software/Classes/CLSID/" + reg.clsid.toString() + "/InprocServer32";
    namespace st = varnik::os::settings;
    std::unique_ptr<ControlHost> host;
    st::setString(varnik::os::Root::User, key, "", libDir + "/libGone.so");
    EXPECT_EQ(ControlHost::create("TRESSIK.TressikCtrl.1", frame, Rect{0, 0, 100, 30}, nullptr, host),
              REGDB_E_CLASSNOTREG)
        << "a missing file is not registered";
    st::setString(varnik::os::Root::User, key, "", "libTressik.so");
    EXPECT_EQ(ControlHost::create("TRESSIK.TressikCtrl.1", frame, Rect{0, 0, 100, 30}, nullptr, host),
              REGDB_E_CLASSNOTREG)
        << "a bare name is never looked up on a search path";
    st::setString(varnik::os::Root::User, key, "", libDir + "/libTressik.so");
    PropertyBag bag;
    bag.setVersion(makeVersion(1, 0));
    bag.set("Val", "7.5");
    ASSERT_EQ(ControlHost::create("TRESSIK.TressikCtrl.1", frame, Rect{0, 0, 100, 30}, &bag, host), S_OK);
    Variant v;
    ASSERT_EQ(host->get(12, v), S_OK);
    EXPECT_EQ(v.asR4(), 7.5f) << "started from the bag";
    ASSERT_EQ(host->get(11, v), S_OK);
    EXPECT_EQ(v.asR4(), -9999.999f) << "missing from the bag: the default";
    // A pointer has no numeric value to convert to, so the put must report a type mismatch instead
    // of storing something.
    EXPECT_EQ(host->put(12, Variant(static_cast<const void*>(&v))), DISP_E_TYPEMISMATCH);
}

} // namespace
