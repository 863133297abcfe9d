/*
 * Checks ChannelTrace: the ring of sweeps, the plan by which they are drawn, and which sweeps are
 * passed on to the glow picture. An accepted push first moves current() to the next slot and then
 * writes the y values there, beside x values that the trace makes itself. The tests push samples
 * with recognisable values and read them back through ys(), or count what reaches a Recorder put
 * in place of the picture. A last table covers the colour conversion.
 */
#include "channel_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace orvenna;

namespace {

std::vector<double> ys(const ChannelTrace& t, int trace) {
    std::vector<double> v;
    const auto& xy = t.traces()[trace];
    for (int k = 0; k < t.pointCount(); ++k)
        v.push_back(xy[2 * k + 1]);
    return v;
}

std::vector<double> iota(int n, double from = 0) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Counts sweeps in an int owned by the test, which must outlive the recorder. Clones share that
// int, so sweeps sent to a copied channel add to the same total.
struct Recorder : GlowTarget {
    int* added;
    explicit Recorder(int* a) : added(a) {}
    std::unique_ptr<GlowTarget> clone() const override { return std::make_unique<Recorder>(added); }
    void addTrace(const std::vector<double>&, int32_t) override { ++*added; }
    void setColor(const Rgba&) override {}
    void setOffset(double) override {}
    void setDigital(bool) override {}
    void resize(int32_t, int32_t) override {}
    void reset() override {}
};

struct CycCase {
    const char* label;
    int points, count, start;
    std::vector<double> expected; // sample indices taken
};

class CyclicPush : public ::testing::TestWithParam<CycCase> {};

// Sample k comes from index (start + k) mod count: with start 3 and count 5, both k = 2 and k = 7
// give index 0. The buffer holds its own indices as values, so the y values read back show which
// samples were taken.
TEST_P(CyclicPush, TakesSamplesAroundTheBufferEnd) {
    const auto& c = GetParam();
    ChannelTrace t;
    t.SetPointCount(c.points);
    std::vector<double> buffer = iota(c.count);
    ASSERT_EQ(t.PutPointsCyc(buffer.data(), c.count, c.start), 1);
    EXPECT_EQ(ys(t, t.current()), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CyclicPush,
    ::testing::Values(
        CycCase{"start 990 of 1000 on 20 points", 20, 1000, 990, {990, 991, 992, 993, 994, 995, 996,
                                                                  997, 998, 999, 0,   1,   2,   3,
                                                                  4,   5,   6,   7,   8,   9}},
        CycCase{"start at the count begins at 0", 20, 1000, 1000, iota(20)},
        CycCase{"a buffer shorter than the trace repeats", 12, 5, 3, {3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique, so labels have to differ in more than punctuation. The cast is needed because
        // isalnum is undefined for negative char values.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// A refused cyclic push returns 0 and does not advance the ring, unlike PutPoints(nullptr), which
// does.
TEST(ChannelTrace, CyclicPushRefusesNoSamplesOrANegativeStart) {
    ChannelTrace t;
    t.SetPointCount(10);
    t.SetTraceCount(3);
    const int before = t.current();
    std::vector<double> buffer = iota(10);
    EXPECT_EQ(t.PutPointsCyc(buffer.data(), 0, 0), 0);
    EXPECT_EQ(t.PutPointsCyc(buffer.data(), -4, 0), 0);
    EXPECT_EQ(t.PutPointsCyc(buffer.data(), 10, -1), 0);
    EXPECT_EQ(t.current(), before) << "the ring is left as it was";
}

TEST(ChannelTrace, XValuesByRepeatedAddition) {
    ChannelTrace t;
    t.SetPointCount(7);
    // The comparison is exact, so x has to be summed here in the same way; k / 6.0 could differ in
    // the last bit.
    double x = 0;
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(t.traces()[0][2 * k], x) << k;
        x += 1.0 / 6;
    }
}

TEST(ChannelTrace, PushAdvancesEvenWhenNothingIsCopied) {
    ChannelTrace t;
    // The newest slot is now the last one, 2, so the five pushes below go to slots 0, 1, 2, 0 and
    // 1.
    t.SetTraceCount(3);
    std::vector<double> sweep{5, 6, 7};
    t.PutPoints(sweep.data());
    EXPECT_EQ(t.current(), 0);
    EXPECT_EQ(ys(t, 0), (std::vector<double>{0, 0})) << "two points: nothing copied";
    t.SetPointCount(3);
    t.PutPoints(sweep.data());
    EXPECT_EQ(ys(t, 1), sweep);
    t.PutPoints(nullptr);
    EXPECT_EQ(t.current(), 2);
    t.PutPoints(nullptr);
    EXPECT_EQ(t.current(), 0);
    t.PutPoints(nullptr);
    EXPECT_EQ(ys(t, 1), sweep) << "a null sweep leaves what the slot held one cycle earlier";
}

TEST(ChannelTrace, RingAgesSurviveTraceCountChanges) {
    ChannelTrace t;
    t.SetPointCount(3);
    t.SetTraceCount(2);
    // Starting from current slot 1, the three pushes go to slots 0, 1 and 0, so the value 1 is
    // overwritten.
    for (double v : {1.0, 2.0, 3.0}) {
        std::vector<double> s(3, v);
        t.PutPoints(s.data());
    }
    // The ring holds 3 (current) and 2 (oldest).
    t.SetTraceCount(4);
    ASSERT_EQ(t.traces().size(), 4u);
    EXPECT_EQ(t.current(), 3);
    EXPECT_EQ(ys(t, 0)[0], 2.0);
    EXPECT_EQ(ys(t, 1)[0], 3.0);
    EXPECT_EQ(ys(t, 2)[0], 3.0) << "grown with copies of the newest";
    EXPECT_EQ(ys(t, 3)[0], 3.0);
    std::vector<double> s(3, 4.0);
    // The grown ring was {2, 3, 3, 3}, oldest first, and this push makes it {4, 3, 3, 3} with slot
    // 0 current. Shrinking to two keeps the newest two in order of age, {3, 4}.
    t.PutPoints(s.data()); // current wraps to 0, overwriting the oldest
    t.SetTraceCount(2);
    ASSERT_EQ(t.traces().size(), 2u);
    EXPECT_EQ(ys(t, 0)[0], 3.0);
    EXPECT_EQ(ys(t, 1)[0], 4.0) << "the newest is last and current";
    EXPECT_EQ(t.current(), 1);
}

TEST(ChannelTrace, DrawPlanFadesOlderTracesAndKeepsTheVisibleWindow) {
    ChannelTrace t;
    t.SetPointCount(1000);
    auto one = t.drawPlan();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].alpha, 1.0f);
    t.SetTraceCount(10);
    auto plan = t.drawPlan();
    ASSERT_EQ(plan.size(), 10u);
    // The plan runs from oldest to newest, so the current trace is drawn last, over the others.
    EXPECT_EQ(plan.back().trace, t.current());
    EXPECT_FLOAT_EQ(plan[9].alpha, 1.0f);
    // Each step back in age multiplies the alpha by about 0.67; nine steps give 0.67^9 = 0.027 for
    // the oldest.
    EXPECT_NEAR(plan[8].alpha, 0.67, 0.005);
    EXPECT_NEAR(plan[0].alpha, 0.027, 0.001);
    t.SetFirstVisible(900);
    t.SetVisibleCount(500);
    // The count is the smaller of the visible count and the points left: 1000 - 900 = 100 against
    // 500.
    EXPECT_EQ(t.drawPlan()[0].first, 900);
    EXPECT_EQ(t.drawPlan()[0].count, 100) << "points 900..999";
    t.SetFirstVisible(100);
    EXPECT_EQ(t.drawPlan()[0].count, 500);
    t.SetFirstVisible(5000);
    EXPECT_EQ(t.first(), 999);
    // With first at 999 and only 500 points, the difference would be -499, so the plan has to stop
    // at 0.
    t.SetFirstVisible(999);
    t.SetPointCount(500);
    EXPECT_EQ(t.drawPlan()[0].count, 0) << "first is not re-clamped when the point count shrinks";
}

TEST(ChannelTrace, StyleTakesOnlyDotsOrVects) {
    ChannelTrace t;
    t.SetStyle(DOTS);
    t.SetStyle(2);
    t.SetStyle(-1);
    EXPECT_EQ(t.style(), DOTS);
}

TEST(ChannelTrace, OnlyPlainAnalogAndDigitalSweepsReachThePicture) {
    int added = 0;
    ChannelTrace t;
    t.setGlowTarget(std::make_unique<Recorder>(&added));
    t.SetPointCount(4);
    std::vector<double> s(4, 0.5);
    // No glow style has been set yet, and a sweep pushed in that state must not reach the picture.
    t.PutPoints(s.data());
    EXPECT_EQ(added, 0);
    t.SetGlowStyle(GLOW_ANALOG);
    t.PutPoints(s.data());
    t.SetGlowStyle(GLOW_DIGITAL);
    t.PutPoints(s.data());
    t.PutPointsCyc(s.data(), 4, 0);
    EXPECT_EQ(added, 2) << "a cyclic sweep shows only in the ring";
    // Copying the channel clones its target, and the clone reports to the same counter, hence 3.
    ChannelTrace copy = t;
    copy.PutPoints(s.data());
    EXPECT_EQ(added, 3) << "a copied channel keeps its own picture";
}

struct ColourCase {
    uint32_t in, out;
};

// The top byte is dropped on the way in, so 0xFFFFFFFF returns as 0x00FFFFFF. Channel values 0 and
// 255 survive, but 0x80 comes back as 0x7F, so the round trip is not exact for every colour.
class ColourRoundTrip : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRoundTrip, ThroughFourFloats) {
    Rgba c = toRgba(GetParam().in);
    EXPECT_EQ(c[3], 1.0f);
    EXPECT_EQ(fromRgba(c), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, ColourRoundTrip,
                         ::testing::Values(ColourCase{0x00FF00FF, 0x00FF00FF},
                                           ColourCase{0x00FF8000, 0x00FF7F00}, ColourCase{0, 0},
                                           ColourCase{0xFFFFFFFF, 0x00FFFFFF},
                                           ColourCase{0x000000FF, 0x000000FF},
                                           ColourCase{0x00FF0000, 0x00FF0000}));

} // namespace
