/*
 * Exercises a control end to end without drawing it: properties and methods go in by dispatch id,
 * and the results are read back by id or straight from the engine's settings block and buffers.
 * The fixture's tests share one pattern, changing a single thing on a fresh control and then
 * checking what followed and what had to stay. Id 7 is the number of points and id 8 the number of
 * curves, and the sample buffer holds their product. The last tests need no control and check the
 * block copy and the colour arithmetic alone.
 */
#include "belvar_fixture.h"

#include "graphui/UiTexts.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using namespace varnik::com;

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

TEST_F(Control, FreshControlHasItsDefaults) {
    const Struct_belvar& s = ctl->engine().m_Settings;
    EXPECT_EQ(s.number, 1);
    EXPECT_EQ(s.size, 100);
    EXPECT_EQ(ctl->engine().m_Samples.Size(), 100);
    // Samples start as NaN, not 0, so a fresh curve holds no values.
    EXPECT_TRUE(std::isnan(ctl->engine().m_Samples[99]));
    EXPECT_EQ(ctl->engine().m_XCoords[0], 0.0);
    // The 100 points include both ends of the range, so the step is 100/99 and the last point lies
    // exactly on 100.
    EXPECT_EQ(ctl->engine().m_XCoords[99], 100.0);
    EXPECT_EQ(s.x_first, 0.0);
    EXPECT_EQ(s.x_end, 100.0);
    EXPECT_EQ(s.math_min_y, 0.0);
    EXPECT_EQ(s.math_width_y, 2.0);
    EXPECT_EQ(ctl->engine().m_LeftIndex, 0);
    EXPECT_EQ(ctl->engine().m_RightIndex, 99);
    EXPECT_EQ(s.indexViewX_left, 0);
    // The visible window is a pair of inclusive indices, hence 99 for 100 points.
    EXPECT_EQ(s.indexViewX_rigth, 99);
    EXPECT_EQ(s.position_of_cursor, 0);
    // The default name is translated, so the expected text is built through the same translation
    // instead of being written out.
    const std::u16string name = TranslateText(std::u16string_view(u"сигнал")) + u" 0";
    EXPECT_EQ(std::u16string(s.graph_text[0]), name);
    EXPECT_EQ(std::u16string(s.graph_text[0]), GetUiTexts()[UiText::kSignal] + u" 0");
    EXPECT_EQ(std::u16string(s.graph_text[239]), GetUiTexts()[UiText::kSignal] + u" 239");
    EXPECT_EQ(s.graph_color[0], 0x0025BAu);
    EXPECT_EQ(s.graph_color[1], kBelvarPalette[1]);
    // The palette has 47 colours and starts again at curve 47.
    EXPECT_EQ(s.graph_color[47], kBelvarPalette[0]);
    EXPECT_EQ(std::u16string(s.frm1), u"x=%7.2f");
    EXPECT_EQ(std::u16string(s.frm2[239]), u"y=%7.2f");
    EXPECT_EQ(std::u16string(s.font_name), u"VARNIK");
    EXPECT_EQ(s.left_x, 16);
    EXPECT_EQ(s.top_y, 16);
    EXPECT_EQ(s.bottom_y, 14);
    EXPECT_EQ(s.update, 4);
    EXPECT_EQ(s.axis[0].UseAxis, 1);
    EXPECT_EQ(s.axis[3].Side, 3);
    EXPECT_EQ(s.axis[3].UseAxis, 0);
    EXPECT_EQ(s.cursors[7].IndexGraph, -1);
    EXPECT_EQ(s.cursors[7].Color, -1);
    EXPECT_EQ(s.windows[98].FonColor, 0xD2D2D2u);
    EXPECT_TRUE(graphengine::GraphEngine::IsViewBlockValid(&s));
    // The live and the staged block start out identical, so applying the staged one at once would
    // change nothing.
    EXPECT_EQ(std::memcmp(&s, &ctl->engine().m_PendingSettings, sizeof s), 0);
    EXPECT_EQ(ctl->Windows().Tags().at(501), u"<Name>");
    EXPECT_EQ(ctl->Windows().Tags().at(505), u"<DeltaX>");
    EXPECT_EQ(ctl->m_FileFilter, BuildFileDialogFilter(GetUiTexts()));
    // The last 12 characters are the all-files entry; the double bar ends the filter list.
    EXPECT_EQ(ctl->m_FileFilter.substr(ctl->m_FileFilter.size() - 12), u" (*.*)|*.*||");
    EXPECT_EQ(ctl->GetUserTypeName(), u"Belvar Control");
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
    EXPECT_EQ(get(7).asInt(), 100);
    EXPECT_EQ(get(1).asInt(), 0xF0F0F0);
}

TEST_F(Control, RegistersTwice) {
    EXPECT_EQ(DllRegisterServer(), S_OK);
    // Registering again over an existing entry must succeed. Registrations are not counted: the
    // one unregister call below removes the class.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    RegisteredClass c;
    ASSERT_EQ(findRegisteredClass("BELVAR.BelvarCtrl.1", c), S_OK);
    EXPECT_EQ(c.miscStatus, 0x20191u);
    EXPECT_EQ(c.threading, "Apartment");
    ASSERT_EQ(findRegisteredClass("BELVAR.BelvarPropPage.1", c), S_OK);
    const TypeLibrary* lib = belvarApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "BelvarLib");
    EXPECT_EQ(lib->major, 1);
    EXPECT_EQ(lib->minor, 0);
    EXPECT_NE(lib->findInterface("_DBelvar"), nullptr);
    EXPECT_NE(lib->findInterface("_DBelvarEvents"), nullptr);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(findRegisteredClass("BELVAR.BelvarCtrl.1", c), REGDB_E_CLASSNOTREG);
}

TEST_F(Control, ContainerStateHoldsVersionAndStockPropertiesOnly) {
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    // rfind with position 0 tests for a prefix, so names such as "_Extent" with any ending pass.
    for (const std::string& n : bag.names())
        EXPECT_TRUE(n == "Version" || n.rfind("_Extent", 0) == 0) << n;
    EXPECT_EQ(bag.version(), kBelvarVersion);
    // Values under these names may be present in a bag, but loading must not take them over.
    bag.set("Size", "5");
    bag.set("Number", "3");
    ASSERT_EQ(ctl->load(bag), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.size, 100);
    EXPECT_EQ(ctl->engine().m_Settings.number, 1);
}

TEST_F(Control, NumberGrowthWithoutMemoryKeepsEveryCurve) {
    ASSERT_EQ(put(8, Variant(int32_t(2))), S_OK);
    for (int i = 0; i < 200; ++i)
        ctl->engine().m_Samples[i] = float(i);
    // Growing to 50 curves would need 50 * 100 samples. The failing allocator is taken out again
    // right after the call, before any check can end the test early.
    SetSmartArrayAllocator([](std::size_t) -> void* { return nullptr; });
    const HRESULT hr = put(8, Variant(int32_t(50)));
    SetSmartArrayAllocator(nullptr);
    // The refusal is not an error code: the property put succeeds, the old number reads back, and
    // message 0x606 tells the container.
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(get(8).asInt(), 2);
    EXPECT_EQ(ctl->engine().m_Settings.number, 2);
    ASSERT_EQ(ctl->engine().m_Samples.Size(), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ctl->engine().m_Samples[i], float(i));
    ASSERT_FALSE(ctl->m_ContainerMessages.empty());
    EXPECT_EQ(ctl->m_ContainerMessages.back().message, 0x606u);
    // Refused sizes read back as the one in effect.
    EXPECT_EQ(put(7, Variant(int32_t(1))), S_OK);
    EXPECT_EQ(get(7).asInt(), 100);
    // A size that is too large is capped at 600000 and not refused, and the buffer then holds that
    // many samples for both curves.
    EXPECT_EQ(put(7, Variant(int32_t(700000))), S_OK);
    EXPECT_EQ(get(7).asInt(), 600000);
    EXPECT_EQ(ctl->engine().m_Samples.Size(), 2 * 600000);
}

TEST_F(Control, CallsFromAnotherThreadAreRefused) {
    // Starts as S_OK so that a call which went through would fail the check. The join comes before
    // the read, so the plain variable needs no lock.
    HRESULT other = S_OK;
    std::thread t([&] {
        Variant v;
        other = ctl->invoke(7, DISPATCH_PROPERTYGET, {}, &v);
    });
    t.join();
    EXPECT_EQ(other, kRpcWrongThread);
    EXPECT_EQ(static_cast<uint32_t>(other), 0x8001010Eu);
}

TEST_F(Control, InWindPtrCopiesAValidBlock) {
    auto out = std::make_unique<Struct_belvar>();
    // The fill pattern makes any byte the call fails to write show up in the comparison.
    std::memset(static_cast<void*>(out.get()), 0xAB, sizeof *out);
    Variant a(static_cast<void*>(out.get()));
    Variant r;
    ASSERT_EQ(ctl->invoke(50, DISPATCH_METHOD, {&a, 1}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 1);
    EXPECT_EQ(std::memcmp(out.get(), &ctl->engine().m_Settings, sizeof *out), 0);
    // A null address is accepted and still answers 1.
    Variant none(static_cast<void*>(nullptr));
    ASSERT_EQ(ctl->invoke(50, DISPATCH_METHOD, {&none, 1}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 1);
}

TEST_F(Control, YWindowMembers) {
    // On the logarithmic axis the block holds decades and the properties hold values: 1 and 1
    // become 10^1 = 10 and 10^2 - 10^1 = 90. The way back turns 100 and 900 into log10(100) = 2
    // and log10(1000) - 2 = 1.
    ctl->engine().m_TypeYAxis = 1;
    ctl->engine().m_Settings.math_min_y = 1;
    ctl->engine().m_Settings.math_width_y = 1;
    ctl->engine().ScaleToMathY();
    EXPECT_DOUBLE_EQ(ctl->engine().m_Mathly, 10);
    EXPECT_DOUBLE_EQ(ctl->engine().m_Mathdy, 90);
    ctl->engine().m_Mathly = 100;
    ctl->engine().m_Mathdy = 900;
    ctl->engine().MathYToScale();
    EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.math_min_y, 2);
    EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.math_width_y, 1);
}

// New values arm the one-shot repaint timer; its tick asks the next frame to
// lay the view out again.
TEST_F(Control, TheRepaintTimersTickAsksForTheView) {
    // A fresh block already has update 4, which is the view bit itself, so it is cleared or the
    // test would pass without the tick.
    ctl->engine().m_Settings.update = 0;
    ctl->OnTimer(kRepaintTimer + 1); // not ours: nothing asked
    EXPECT_EQ(ctl->engine().m_Settings.update, 0);
    ctl->OnTimer(kRepaintTimer);
    EXPECT_EQ(ctl->engine().m_Settings.update & int32_t(graphengine::kUpdateView),
              int32_t(graphengine::kUpdateView));
}

TEST(SettingsBlock, CopyLeavesTheReservedBytes) {
    auto a = std::make_unique<Struct_belvar>(), b = std::make_unique<Struct_belvar>();
    a->reserved1 = 7;
    a->reserved2 = 1.5;
    a->reserved4 = 2.5;
    a->padding2[0] = 9;
    a->number = 12;
    a->cursors[239].Color = 0x123;
    a->flagUsingAddCursors = 1;
    a->windows[3].Text[5] = u'x';
    // The target's own value is remembered because this reserved field is not assumed to start at
    // 0.
    const double reserved2 = b->reserved2;
    CopySettingsBlock(*b, *a);
    EXPECT_EQ(b->reserved1, 0);
    EXPECT_EQ(b->reserved2, reserved2);
    EXPECT_EQ(b->reserved4, 0.0);
    EXPECT_EQ(b->padding2[0], 0);
    EXPECT_EQ(b->number, 12);
    EXPECT_EQ(b->cursors[239].Color, 0x123);
    EXPECT_EQ(b->flagUsingAddCursors, 1);
    EXPECT_EQ(b->windows[3].Text[5], u'x');
    // With the skipped fields made equal, the whole blocks must match, which also covers members
    // not checked by name.
    a->reserved1 = a->padding2[0] = 0;
    a->reserved2 = reserved2;
    a->reserved4 = 0;
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
}

TEST(Colours, DarkenAndDim) {
    // Channels are scaled by 1 - x and cut down to whole numbers: 255 * 0.9 = 229.5 gives 0xE5. A
    // factor of 1.5 is out of range and leaves the colour alone.
    struct Darken {
        COLORREF in;
        double x;
        COLORREF out;
    } darken[] = {{0x808080, 0.5, 0x404040},
                  {0x0000FF, 0.1, 0x0000E5},
                  {0x123456, 0, 0x123456},
                  {0x123456, 1.5, 0x123456},
                  {0xFFFFFF, 1, 0}};
    for (const auto& c : darken)
        EXPECT_EQ(DarkenColor(c.in, c.x), c.out) << std::hex << c.in << " " << c.x;
    // A negative percentage brightens: 200 + 100 is capped at 255.
    struct Dim {
        COLORREF in;
        int percent;
        COLORREF out;
    } dim[] = {{0x0000FF, 50, 0x00007F}, // 255 - MulDiv(255, 50, 100) = 255 - 128
               {0x000003, 50, 0x000001}, // 3 - 2
               {0x646464, 0, 0x646464},
               {0x646464, 100, 0},
               {0xC8C8C8, -50, 0xFFFFFF}};
    for (const auto& c : dim)
        EXPECT_EQ(DimColorPercent(c.in, c.percent), c.out) << std::hex << c.in << " " << c.percent;
    // MulDiv rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; a zero divisor gives
    // -1.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 1, 0), -1);
}

} // namespace
