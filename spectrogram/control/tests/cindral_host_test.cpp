// The spectrogram control as a host meets it: registered from its library,
// created by ProgID, every member bound by number, rows drawn, and the stock
// events heard through the host's sink.
#include "varnik/com/module.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// Loads the control's library, runs its registration entry point and creates the control by name
// inside a visible frame, so each test works through the host interface instead of the control
// class. The event callback turns each event into one line of text and appends it to a shared list
// that the tests compare. Registration has to come before creation, and teardown drops the host
// before destroying the frame it was created in.
class Host : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    std::unique_ptr<ControlHost> host;
    std::vector<std::string> events;
    void* library = nullptr;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/libCindral.so";
        library = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(500, 400));
        frame->Show();
        ASSERT_EQ(ControlHost::create("CINDRAL.CindralCtrl.1", frame, Rect{0, 0, 400, 300}, nullptr, host,
                                      [this](DispId, const std::string& name, std::span<Variant> args) {
                                          // The event name comes first, then each argument after a
                                          // space, so a press at 100, 80 is stored as "MouseDown 1
                                          // 0 100 80".
                                          std::string s = name;
                                          for (auto& a : args)
                                              s += " " + a.toDisplay();
                                          events.push_back(s);
                                      }),
                  S_OK);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        host.reset();
        frame->Destroy();
        varnik::ui::pumpWx();
    }
};

TEST_F(Host, ARegisteredControlIsCreatedByProgIdAndBoundByNumber) {
    RegisteredClass reg;
    ASSERT_EQ(findRegisteredClass("CINDRAL.CindralCtrl.1", reg), S_OK);
    EXPECT_EQ(reg.miscStatus, 0x20191u);
    EXPECT_EQ(reg.threading, "Apartment");
    ASSERT_EQ(findRegisteredClass("CINDRAL.CindralPropPage.1", reg), S_OK);
    // The live control must report the same status bits as its registration above, so the two
    // values change together.
    EXPECT_EQ(host->control()->miscStatus(), 0x20191u);

    const TypeLibrary* lib = host->dispatch()->typeLibrary();
    ASSERT_NE(lib, nullptr);
    const TypeInterface* d = lib->findInterface("_DCindral");
    ASSERT_NE(d, nullptr);
    // Every property answers a get by number, as hosts read them.
    for (const TypeMember& m : d->members) {
        // Member 57 is left out of this sweep; it is invoked as a method further down, where its
        // text must contain "*.*".
        if (m.kind != MemberKind::Property || m.id == 57) continue;
        Variant v;
        EXPECT_EQ(host->get(m.id, v), S_OK) << m.name;
    }
    Variant v;
    ASSERT_EQ(host->invokeByName("NextTime", DISPATCH_METHOD, {}, &v), S_OK);
    ASSERT_EQ(host->invokeByName("SetDataNext", DISPATCH_METHOD, {}, &v), S_OK);
    ASSERT_EQ(host->invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, &v), S_OK)
        << "answered at once when unattended";
    ASSERT_EQ(host->invoke(57, DISPATCH_METHOD, {}, &v), S_OK);
    EXPECT_NE(v.asText().find(u"*.*"), std::u16string::npos);

    // Rows pushed by number are read back by number.
    std::vector<float> row(100);
    // Each cell holds its own index, so a value read back tells which position it came from.
    for (int i = 0; i < 100; ++i)
        row[std::size_t(i)] = float(i);
    for (int i = 0; i < 3; ++i) {
        // Only the address of the floats is passed, with no length, so the row must outlive the
        // call.
        std::vector<Variant> args{Variant(static_cast<const void*>(row.data()))};
        ASSERT_EQ(host->invoke(45, DISPATCH_METHOD, args, &v), S_OK);
    }
    // Position 42 of the ramp holds 42, hence the value expected below.
    std::vector<Variant> at{Variant(int32_t(42)), Variant(int32_t(2))};
    ASSERT_EQ(host->invoke(27, DISPATCH_METHOD, at, &v), S_OK);
    EXPECT_FLOAT_EQ(v.asR4(), 42);
    ASSERT_EQ(host->invoke(62, DISPATCH_METHOD, {}, &v), S_OK);
    EXPECT_EQ(v.asInt(), 3);
    std::vector<Variant> narrow{Variant(int32_t(0x1000))};
    EXPECT_EQ(host->invoke(14, DISPATCH_METHOD, narrow, &v), DISP_E_TYPEMISMATCH)
        << "an address never travels in 32 bits";
}

TEST_F(Host, TheStockEventsReachTheHost) {
    wxWindow* w = host->window();
    ASSERT_NE(w, nullptr);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(100, 80));
    // The event is built by hand, so the button state has to be set explicitly.
    down.SetLeftDown(true);
    w->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(100, 80));
    w->GetEventHandler()->ProcessEvent(up);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    w->GetEventHandler()->ProcessEvent(key);
    varnik::ui::pumpWx();
    // Stops the test here if fewer than three events arrived, since the lines below index the list
    // directly.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "MouseDown 1 0 100 80");
    EXPECT_EQ(events[1], "MouseUp 1 0 100 80");
    // Only the start is compared: 65 is the code of 'A', and whatever arguments follow are left
    // open.
    EXPECT_EQ(events[2].rfind("KeyDown 65", 0), 0u) << events[2];
}

} // namespace
