// The plotter's members by DISPID with their argument types, called as a
// host calls them (no window is needed for any of them).
#include "xyplotter_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varnik::com;

namespace {

// Gives each test a fresh control and reaches it through invoke, so the argument checks and
// conversions of the dispatch layer are tested along with the members. The model is read directly
// where no member shows the value, as with the drawn points.
class Plotter : public ::testing::Test {
protected:
    CVarnikXYPlotterCtrl* ctl = nullptr;
    void SetUp() override {
        ctl = new CVarnikXYPlotterCtrl();
        ctl->initNew();
    }
    // The control is reference counted, so the fixture gives up its reference and does not delete
    // it.
    void TearDown() override { ctl->release(); }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    // EXPECT because gtest's ASSERT macros work only in functions returning void; after a failure
    // the caller gets whatever v holds and the test goes on.
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK) << "member " << id;
        return v;
    }
    // want is the HRESULT of the call itself. A member that runs but refuses its input still gives
    // S_OK, with -1 as its value.
    Variant call(DispId id, std::vector<Variant> args, HRESULT want = S_OK) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &v), want) << "member " << id;
        return v;
    }
    // Members of the fixture, so a test can change them after points() has handed them over.
    float xs[3] = {0, 1, 2}, ys[3] = {0, 1, 4};
    // The order matters: the count tells SetPoints how much to copy, and DrawPoints then makes the
    // copy the drawn points that the cursor can move on. A failed ASSERT leaves this helper but
    // not the test that called it.
    void points() {
        ASSERT_EQ(put(19, Variant(int32_t(3))), S_OK);
        ASSERT_EQ(
            call(43, {Variant(static_cast<const void*>(xs)), Variant(static_cast<const void*>(ys))}).asInt(),
            3);
        ASSERT_EQ(call(55, {}).asInt(), 3);
    }
};

TEST_F(Plotter, TheXYPageSettingsAreKeptAndReadBack) {
    // As the XY page writes them when it opens.
    ASSERT_EQ(put(22, Variant(u"VARNIK")), S_OK);
    ASSERT_EQ(put(23, Variant(int32_t(12))), S_OK);
    ASSERT_EQ(put(44, Variant(int32_t(0))), S_OK);
    ASSERT_EQ(put(34, Variant::fromBool(false)), S_OK);
    ASSERT_EQ(put(32, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(put(33, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(put(21, Variant(int32_t(5))), S_OK);
    ASSERT_EQ(put(20, Variant(int32_t(4))), S_OK);
    // Reading starts once everything is written, so a put that landed in another member's field
    // would show: the point size of 5 and the line width of 4 differ for that reason. The Cyrillic
    // titles below also cover the way through UTF-8 and back.
    EXPECT_EQ(get(22).asText(), u"VARNIK");
    EXPECT_EQ(get(23).asInt(), 12);
    EXPECT_EQ(get(44).asInt(), 0);
    EXPECT_EQ(get(34).asBool(), VARIANT_FALSE);
    EXPECT_EQ(get(32).asBool(), VARIANT_TRUE);
    EXPECT_EQ(get(33).asBool(), VARIANT_TRUE);
    EXPECT_EQ(get(21).asInt(), 5);
    EXPECT_EQ(get(20).asInt(), 4);
    ASSERT_EQ(put(64, Variant(u"Время, с")), S_OK);
    ASSERT_EQ(put(65, Variant(u"Напряжение, В")), S_OK);
    EXPECT_EQ(get(64).asText(), u"Время, с");
    EXPECT_EQ(get(65).asText(), u"Напряжение, В");
}

TEST_F(Plotter, ValuesOutsideTheirRangeAreRefused) {
    // Each value lies one step beyond an end of its range, such as 0 and 201 for a font size of 1
    // to 200.
    const std::pair<DispId, int32_t> cases[] = {{20, -1},  {20, 51}, {21, -1},  {23, 0},
                                                {23, 201}, {44, -1}, {44, 1001}};
    for (auto [id, v] : cases) {
        const int64_t before = get(id).asInt();
        EXPECT_EQ(put(id, Variant(v)), E_INVALIDARG) << id << " = " << v;
        EXPECT_EQ(get(id).asInt(), before) << id;
    }
    EXPECT_EQ(put(19, Variant(int32_t(10'000'001))), DISP_E_BADINDEX);
    // The count of a new control, untouched by the refused one.
    EXPECT_EQ(get(19).asInt(), 0);
}

TEST_F(Plotter, PointsArriveAsPointersAndAreCopied) {
    points();
    // The array changes after SetPoints and DrawPoints have both run; the second DrawPoints below
    // would pick up the 50 if either had kept the caller's address.
    xs[1] = 50;
    EXPECT_EQ(ctl->model().xs()[1], 1.0f) << "the caller's array stays the caller's";
    EXPECT_EQ(call(55, {}).asInt(), 3);
    EXPECT_EQ(ctl->model().xs()[1], 1.0f) << "drawing again draws what was taken";
}

TEST_F(Plotter, RefusedPointHandovers) {
    points();
    // A 32-bit integer is never an address.
    call(43, {Variant(int32_t(0x1000)), Variant(static_cast<const void*>(ys))}, DISP_E_TYPEMISMATCH);
    // A null pointer has the right type, so the call succeeds and the refusal is the member's own
    // -1, unlike the integer above, which fails the call.
    EXPECT_EQ(
        call(43, {Variant(static_cast<const void*>(nullptr)), Variant(static_cast<const void*>(ys))}).asInt(),
        -1);
    EXPECT_EQ(call(43, {Variant(), Variant(static_cast<const void*>(ys))}).asInt(), -1)
        << "empty is a null address";
    ASSERT_EQ(put(19, Variant(int32_t(0))), S_OK);
    EXPECT_EQ(
        call(43, {Variant(static_cast<const void*>(xs)), Variant(static_cast<const void*>(ys))}).asInt(), -1);
    // None of the refused handovers above, nor the count of 0, may have cleared the three points.
    EXPECT_EQ(call(55, {}).asInt(), 3) << "the points taken before stay";
    call(43, {Variant(static_cast<const void*>(xs))}, DISP_E_BADPARAMCOUNT);
}

TEST_F(Plotter, CursorRoundTripAndItsX) {
    // Before any points the cursor is -1 and its X reads as 0, with no error from the get.
    EXPECT_EQ(call(71, {}).asInt(), -1);
    EXPECT_EQ(get(18).asR4(), 0.0f);
    points();
    EXPECT_EQ(call(70, {Variant(int32_t(2)), Variant::fromBool(true)}).asInt(), 2);
    EXPECT_EQ(call(71, {}).asInt(), 2);
    EXPECT_EQ(get(18).type(), VarType::R4);
    EXPECT_EQ(get(18).asR4(), 2.0f);
    // The false flag leaves out the repaint, not the move: the cursor and its X follow at once.
    // The position 3 below is refused and leaves the cursor at 1.
    EXPECT_EQ(call(70, {Variant(int32_t(1)), Variant::fromBool(false)}).asInt(), 1);
    EXPECT_EQ(get(18).asR4(), 1.0f);
    EXPECT_EQ(call(70, {Variant(int32_t(3)), Variant::fromBool(true)}).asInt(), -1);
    EXPECT_EQ(call(71, {}).asInt(), 1);
}

TEST_F(Plotter, FormatsPrintTheirOneConversion) {
    points();
    EXPECT_EQ(call(1, {Variant(u"%n %s = %.3f")}).asInt(), 0);
    EXPECT_EQ(call(2, {Variant(u"Y без преобразования")}).asInt(), -1);
    call(70, {Variant(int32_t(2)), Variant::fromBool(true)});
    // The third point is (2, 4). X goes through "%.3f" with "%n %s" kept as text; the Y format had
    // no conversion, so its text is gone and the default prints 4.
    EXPECT_EQ(ctl->model().readout(), "%n %s = 2.000   4");
    // As the text "5" has no conversion, the member itself answers -1; only the success of the
    // call is checked here.
    call(1, {Variant(int32_t(5))}, S_OK); // a number converts to its text, as a host's would
    call(1, {}, DISP_E_BADPARAMCOUNT);
}

TEST_F(Plotter, UnknownMembersAndReadOnlyOnes) {
    Variant v;
    EXPECT_EQ(ctl->invoke(3, DISPATCH_PROPERTYGET, {}, &v), DISP_E_MEMBERNOTFOUND);
    // The X of the cursor's point exists but has no put, and a write to it gets the same answer as
    // a member that does not exist.
    EXPECT_EQ(put(18, Variant(1.0f)), DISP_E_MEMBERNOTFOUND);
}

} // namespace
