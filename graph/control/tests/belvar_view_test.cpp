// Calls that read the visible window between frames read the window the
// properties and calls set, not the one the last frame drew.
#include "belvar_fixture.h"

#include <cmath>
#include <functional>

using namespace varnik::com;

namespace {

struct Window : Control {
    static constexpr int32_t kPoints = 200;
    // Curve 0 is the ramp i, curve 1 the ramp -i/2: the Y range of any
    // window [l, r] is [-r/2, r].
    void load() {
        put(7, Variant(kPoints));              // Size
        put(8, Variant(int32_t(2)));           // Number
        put(11, Variant(0.0));                 // Xfirst
        put(12, Variant(double(kPoints - 1))); // Xend
        std::vector<float> a(kPoints), b(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            a[static_cast<std::size_t>(i)] = float(i);
            b[static_cast<std::size_t>(i)] = -float(i) / 2;
        }
        put(18, Variant(int32_t(0))); // Ind
        ASSERT_EQ(callInt(28, {Variant(static_cast<void*>(a.data()))}), 0);
        put(18, Variant(int32_t(1)));
        ASSERT_EQ(callInt(28, {Variant(static_cast<void*>(b.data()))}), 0);
    }
};

} // namespace

TEST_F(Window, AutoScaleYFitsTheWindowSetSinceTheLastFrame) {
    struct Case {
        const char* name;
        std::function<void(Window&)> change;
        int32_t left, right; // the window the change sets
    } cases[] = {
        {"the data as loaded", [](Window&) {}, 0, kPoints - 1},
        {"SetIndexX_lr",
         [](Window& w) {
             EXPECT_EQ(w.callInt(137, {Variant(int32_t(20)), Variant(int32_t(60))}), 0);
         },
         20, 60},
        {"SetIndexX_lcr",
         [](Window& w) {
             EXPECT_EQ(w.callInt(139, {Variant(int32_t(10)), Variant(int32_t(15)), Variant(int32_t(30))}), 0);
         },
         10, 30},
        {"SetMathX_lr",
         [](Window& w) {
             EXPECT_EQ(w.callInt(115, {Variant(40.0), Variant(120.0)}), 0);
         },
         40, 120},
        {"SetMathX_lcr",
         [](Window& w) {
             EXPECT_EQ(w.callInt(117, {Variant(50.0), Variant(60.0), Variant(100.0)}), 0);
         },
         50, 100},
        {"Mathlx", [](Window& w) { w.put(13, Variant(100.0)); }, 100, kPoints - 1},
        {"Mathdx", [](Window& w) { w.put(14, Variant(80.0)); }, 0, 80},
        {"Size again", [](Window& w) { w.put(7, Variant(int32_t(150))); }, 0, 149},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        load();
        // The host's first window: a frame would store this one.
        c.change(*this);
        if (std::string(c.name) == "Size again") {
            // A new size empties the curves: fill them again for the new size.
            std::vector<float> a(150), b(150);
            for (int i = 0; i < 150; ++i) {
                a[static_cast<std::size_t>(i)] = float(i);
                b[static_cast<std::size_t>(i)] = -float(i) / 2;
            }
            put(18, Variant(int32_t(0)));
            ASSERT_EQ(callInt(28, {Variant(static_cast<void*>(a.data()))}), 0);
            put(18, Variant(int32_t(1)));
            ASSERT_EQ(callInt(28, {Variant(static_cast<void*>(b.data()))}), 0);
        }
        ASSERT_EQ(call(58, {}), S_OK); // AutoScaleY, no frame in between
        const double lo = -c.right / 2.0, hi = c.right, pad = (hi - lo) / 10;
        EXPECT_NEAR(get(15).asR8(), lo - pad, 1e-6) << "Mathly";
        EXPECT_NEAR(get(16).asR8(), (hi - lo) + 2 * pad, 1e-6) << "Mathdy";
        EXPECT_EQ(ctl->engine().m_Settings.indexViewX_left, c.left);
        EXPECT_EQ(ctl->engine().m_Settings.indexViewX_rigth, c.right);
    }
}
