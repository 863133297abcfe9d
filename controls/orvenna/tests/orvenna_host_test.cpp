// The oscilloscope screen hosted by ProgID from its library: bound by DISPID,
// driven by the pointer, and reporting through both events.
#include "varnik/com/module.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

using namespace varnik::com;
using varnik::ui::ControlHost;

namespace {

// Fixture that gives each test its own frame and newly created control, so values put by one test
// are gone in the next. Whatever the control fires lands in events as one string per event.
class Screen : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    std::unique_ptr<ControlHost> host;
    std::vector<std::string> events;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        // VARNIK_LIB has to be set to the directory holding libOrvenna.so before the run, since
        // its value goes straight into a std::string.
        const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/libOrvenna.so";
        // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails the
        // check below instead of some later call.
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        frame = new wxFrame(nullptr, wxID_ANY, "screen", wxPoint(0, 0), wxSize(600, 500));
        frame->Show();
        // Pixel positions in the pointer tests are worked out from this 450 x 420 size, so a
        // change here moves them.
        ASSERT_EQ(ControlHost::create("ORVENNA.OrvennaCtrl.1", frame, Rect{0, 0, 450, 420}, nullptr, host,
                                      [this](DispId, const std::string& name, std::span<Variant> args) {
                                          // An event without arguments is stored as its bare name;
                                          // otherwise each value follows after a space, as in
                                          // "OnRClickField 0".
                                          std::string s = name;
                                          for (auto& a : args)
                                              s += " " + a.toDisplay();
                                          events.push_back(s);
                                      }),
                  S_OK);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        // The host goes before the frame it was given as parent. wxFrame::Destroy only schedules
        // the deletion, and the pump afterwards lets it happen before the next test starts.
        host.reset();
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    // Expects success, so a call meant to fail goes through host->invoke directly. EXPECT lets the
    // test run on after a failure, with r possibly still empty.
    Variant call(DispId id, std::vector<Variant> args) {
        Variant r;
        EXPECT_EQ(host->invoke(id, DISPATCH_METHOD, args, &r), S_OK) << id;
        return r;
    }
    // ProcessEvent runs the handlers before it returns, so a test can look at the result at once
    // without pumping.
    void mouse(wxEventType t, int x, int y, bool left) {
        wxMouseEvent e(t);
        e.SetPosition(wxPoint(x, y));
        e.SetLeftDown(left);
        host->window()->GetEventHandler()->ProcessEvent(e);
    }
};

TEST_F(Screen, TakesPropertiesAndMethodsByDispId) {
    ASSERT_EQ(host->put(47, Variant(int16_t(3))), S_OK);
    ASSERT_EQ(host->put(33, Variant(int16_t(21))), S_OK);
    ASSERT_EQ(host->put(46, Variant(int32_t(1000))), S_OK);
    EXPECT_EQ(call(49, {Variant(int32_t(3)), Variant(uint32_t(0xFF))}).asInt(), 0);
    EXPECT_EQ(call(49, {Variant(int32_t(2)), Variant(uint32_t(0x00FF8000))}).asInt(), 1);
    EXPECT_EQ(call(66, {Variant(int32_t(2))}).asUInt(), 0x00FF8000u) << "the colour as set";
    EXPECT_EQ(call(49, {Variant(int32_t(1)), Variant(uint32_t(0x8CE6F0))}).asInt(), 1);
    EXPECT_EQ(call(66, {Variant(int32_t(1))}).asUInt(), 0x8CE6F0u);
    EXPECT_EQ(call(65, {Variant(int32_t(20)), Variant(u"Развертка")}).asInt(), 1);
    EXPECT_EQ(call(75, {Variant(int32_t(20))}).asText(), u"Развертка");
    // As many samples as the points put through DISPID 46 above; the method gets an address and no
    // length.
    std::vector<double> sweep(1000, 0.5);
    EXPECT_EQ(call(53, {Variant(int32_t(0)), Variant(static_cast<const void*>(sweep.data()))}).asInt(), 1);
    Variant r;
    std::vector<Variant> narrow{Variant(int32_t(0)), Variant(int32_t(0x1000))};
    EXPECT_EQ(host->invoke(53, DISPATCH_METHOD, narrow, &r), DISP_E_TYPEMISMATCH)
        << "an address never travels in 32 bits";
    EXPECT_EQ(call(76, {Variant(int32_t(1)), Variant(static_cast<const void*>(sweep.data())),
                        Variant(int32_t(1000)), Variant(int32_t(990))})
                  .asInt(),
              1);
    DispId id = 0;
    // The lookup ignores case: the type library spells this member AFTERGLOWSTYLE.
    ASSERT_EQ(host->dispatch()->getIdOfName("AfterGlowStyle", &id), S_OK);
    EXPECT_EQ(id, 48);
    const TypeLibrary* lib = host->dispatch()->typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->findInterface("_DOrvenna")->find(48)->name, "AFTERGLOWSTYLE");
    EXPECT_EQ(lib->problem(), "");
    int props = 0, methods = 0;
    for (const auto& m : lib->findInterface("_DOrvenna")->members)
        (m.kind == MemberKind::Property ? props : methods)++;
    EXPECT_EQ(props, 31);
    EXPECT_EQ(methods, 31);
    EXPECT_EQ(host->put(14, Variant(int32_t(-1))), S_OK);
    ASSERT_EQ(host->get(14, r), S_OK);
    EXPECT_EQ(r.asInt(), 0) << "the automation true hides the X markers";
}

TEST_F(Screen, APutBeyondABoundIsRefusedAndReadsBackWhatIsInForce) {
    ASSERT_EQ(host->put(52, Variant(int16_t(10))), S_OK);
    // Once 10 s and 7.6 GB before E_OUTOFMEMORY, and the property then read 32767.
    EXPECT_EQ(host->put(52, Variant(int16_t(32767))), E_INVALIDARG);
    Variant r;
    ASSERT_EQ(host->get(52, r), S_OK);
    EXPECT_EQ(r.asInt(), 10);
    EXPECT_EQ(host->put(47, Variant(int16_t(1000))), E_INVALIDARG);
    ASSERT_EQ(host->get(47, r), S_OK);
    EXPECT_EQ(r.asInt(), 1);
    EXPECT_EQ(host->put(46, Variant(int32_t(100000))), S_OK);
    // 200 is below the 1000 allowed for graphs by itself; what refuses it is the product with
    // 100000 points, 20 million. The 10 in force come to 1 million.
    EXPECT_EQ(host->put(52, Variant(int16_t(200))), E_INVALIDARG) << "200 traces of 100000 points";
    ASSERT_EQ(host->get(52, r), S_OK);
    EXPECT_EQ(r.asInt(), 10);
}

TEST_F(Screen, DraggingAMarkerReportsAbout100MsLater) {
    // 450 x 420 with margins 0.1, 0.4, 0.1, 0.3: 300 and 300 pixels per unit.
    const int x = static_cast<int>((0.25 + 0.1) * 300), y = static_cast<int>((0.1 + 1 - 0.6) * 300);
    mouse(wxEVT_LEFT_DOWN, x, y, true);
    // Pixel 449 is 449 / 300 - 0.1, about 1.4 in field units, well past the right edge at 1.
    mouse(wxEVT_MOTION, 449, y, true);
    mouse(wxEVT_LEFT_UP, 449, y, false);
    Variant pos;
    ASSERT_EQ(host->get(8, pos), S_OK);
    EXPECT_GT(pos.asR8(), 1.0) << "the property holds the pointer's value beyond the field";
    EXPECT_TRUE(events.empty()) << "not yet";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The event comes from a later turn of the event loop, which therefore has to be pumped; the 5
    // seconds turn a missing event into a failure instead of a hang.
    while (events.empty() && std::chrono::steady_clock::now() < end) {
        varnik::ui::pumpWx(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events, std::vector<std::string>{"OnParametersChanged"});
}

TEST_F(Screen, ARightClickHitsAFieldWhereItsTextIsDrawn) {
    ASSERT_EQ(call(64, {Variant(int32_t(0)), Variant(uint8_t(1))}).asInt(), 1);
    call(65, {Variant(int32_t(0)), Variant(u"Развертка 1 мс")});
    call(60, {Variant(int32_t(0)), Variant(1.2)});
    call(61, {Variant(int32_t(0)), Variant(0.9)});
    call(45, {});
    // 40 pixels right of the centred anchor at (1.2 + 0.1) * 300 = 390, y (0.1 + 0.1) * 300 = 60.
    // The field's extent is known once a frame has measured its text: until
    // then the click hits nothing, so it is repeated until it hits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events.empty() && std::chrono::steady_clock::now() < end) {
        varnik::ui::pumpWx(1);
        wxMouseEvent e(wxEVT_RIGHT_DOWN);
        e.SetPosition(wxPoint(390 + 40, 60));
        host->window()->GetEventHandler()->ProcessEvent(e);
        if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(events, std::vector<std::string>{"OnRClickField 0"})
        << "the field's extent comes from its drawn text";
    // Emptied so that the next check sees the far click alone, 90 pixels below the anchor and
    // outside the text.
    events.clear();
    wxMouseEvent far(wxEVT_RIGHT_DOWN);
    far.SetPosition(wxPoint(390, 150));
    host->window()->GetEventHandler()->ProcessEvent(far);
    EXPECT_TRUE(events.empty());
}

} // namespace
