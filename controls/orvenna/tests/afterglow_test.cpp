#include "afterglow_image.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvenna;

namespace {

constexpr int W = AfterglowImage::kWidth, H = AfterglowImage::kHeight;

// A trace of n points at a constant level y (field units).
std::vector<double> flat(int n, double y) {
    std::vector<double> xy(2 * n);
    double x = 0;
    for (int k = 0; k < n; ++k) {
        xy[2 * k] = x;
        xy[2 * k + 1] = y;
        x += 1.0 / (n - 1);
    }
    return xy;
}

std::vector<double> points(std::initializer_list<std::pair<double, double>> p) {
    std::vector<double> xy;
    for (auto [x, y] : p)
        xy.push_back(x), xy.push_back(y);
    return xy;
}

class Glow : public ::testing::Test {
protected:
    AfterglowImage img;
    void SetUp() override {
        img.SetScreenSize(W, H);
        img.setColor({0.5f, 0.25f, 1.0f, ChannelTrace::kGlowAlpha});
    }
    int lastEntry() const { return static_cast<int>(img.palette().entries.back()); }
};

TEST_F(Glow, PaletteRunsFromBlueToOrange) {
    GlowPalette p;
    p.build(50);
    EXPECT_EQ(p.entries[0], 0u);
    EXPECT_EQ(p.entries[10], 0xFF0000u) << "full blue";
    EXPECT_EQ(p.entries[20], 0xFFFF00u) << "cyan";
    EXPECT_EQ(p.entries[30], 0x00FF00u) << "green";
    EXPECT_EQ(p.entries[40], 0x00FFFFu) << "yellow";
    EXPECT_EQ(p.entries[49], 0x0050FFu) << "orange: red 255, green 80";
}

TEST_F(Glow, APixelHitByEverySweepReachesTheLastEntryAfterAbout291Sweeps) {
    img.setDigital(true);
    const auto xy = flat(400, 0.5);
    int reached = 0;
    for (int s = 1; s <= 400 && !reached; ++s) {
        img.AddTrace(xy, 400);
        if (img.pixelColour(200, 150) == img.palette().entries[49]) reached = s;
    }
    EXPECT_GE(reached, 285);
    EXPECT_LE(reached, 300);
}

TEST_F(Glow, OneSweepInFiveReachesTheLastEntryOnceTheHistoryIsFull) {
    img.setDigital(true);
    const auto hit = flat(400, 0.5), miss = flat(400, 0.9);
    for (int s = 0; s < 1520; ++s)
        img.AddTrace(s % 5 == 0 ? hit : miss, 400);
    EXPECT_EQ(img.pixelColour(200, 150), img.palette().entries[49]);
    EXPECT_EQ(img.pixelColour(200, 270), img.palette().entries[49]) << "hit four times in five: capped";
    EXPECT_EQ(img.screenPixel(200, 150)[3], 1.0f);
}

TEST_F(Glow, DigitalResetKeepsThePictureUntilTheNextSweep) {
    img.setDigital(true);
    const auto a = flat(400, 0.5), b = flat(400, 0.2);
    for (int s = 0; s < 400; ++s)
        img.AddTrace(a, 400);
    const Rgba before = img.screenPixel(200, 150);
    ASSERT_NE(before[3], 0.0f);
    img.Reset();
    EXPECT_EQ(img.screenPixel(200, 150), before);
    img.AddTrace(b, 400);
    EXPECT_EQ(img.screenPixel(200, 150)[3], 0.0f) << "the old pixels are gone";
    EXPECT_EQ(img.runningSum(150 * W + 200), 0u);
    EXPECT_EQ(img.runningSum(60 * W + 200), 1u) << "only the new sweep counts, at its low intensity";
}

TEST_F(Glow, ASegmentInColumnZeroIsNotFilled) {
    img.setDigital(true);
    img.AddTrace(points({{0.0, 0.1}, {0.0, 0.9}}), 2);
    EXPECT_EQ(img.runningSum(270 * W + 0), 1u) << "the point itself";
    EXPECT_EQ(img.runningSum(150 * W + 0), 0u) << "nothing between";
    img.AddTrace(points({{0.5, 0.5}, {0.5 + 1.5 / W, 0.5 + 1.5 / H}}), 2);
    EXPECT_EQ(img.runningSum(151 * W + 201), 1u);
    EXPECT_EQ(img.runningSum(150 * W + 200), 0u) << "touching points are joined by their own pixels only";
    img.AddTrace(points({{0.1, 0.1}, {0.2, 0.4}}), 2);
    EXPECT_EQ(img.runningSum(75 * W + 59) + img.runningSum(75 * W + 60), 1u)
        << "a steep segment fills its rows";
}

TEST_F(Glow, AnalogSweepsLeavingTheFieldDrawNothingOutside) {
    img.setDigital(false);
    img.AddTrace(points({{0.2, 0.5}, {0.4, 1.7}, {0.6, -3.0}, {0.8, 1e300}, {0.9, 0.5}}), 5);
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            lit += img.screenPixel(x, y)[3] != 0;
    EXPECT_GT(lit, 0);
    EXPECT_EQ(img.screenPixel(160, 0)[3], 0.0f) << "nothing wraps into the bottom row";
    EXPECT_EQ(img.screenPixel(360, 150)[3], ChannelTrace::kGlowAlpha) << "the last point is lit";
    img.AddTrace(flat(400, 0.25), 400);
    EXPECT_NE(img.screenPixel(360, 150)[3], 0.0f) << "analog keeps everything since the reset";
    img.Reset();
    EXPECT_EQ(img.screenPixel(360, 150)[3], 0.0f);
}

TEST_F(Glow, ResizeClearsThePictureAndAFailedResampleShowsNothing) {
    img.setDigital(false);
    img.AddTrace(flat(400, 0.5), 400);
    img.SetScreenSize(200, 100); // no resize function: the resample fails
    EXPECT_EQ(img.screenWidth(), 200);
    img.AddTrace(flat(400, 0.5), 400);
    for (const Rgba& p : img.screen())
        ASSERT_EQ(p[3], 0.0f);
    img.SetScreenSize(-5, 10);
    EXPECT_EQ(img.screenWidth(), 0);
}

TEST_F(Glow, RunningSumEqualsThePlainSumOverALongRandomRun) {
    img.setDigital(true);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(-0.1, 1.1);
    std::vector<double> xy(2 * 60);
    for (int s = 0; s < 1560; ++s) { // past one turn of the slots
        for (int k = 0; k < 60; ++k)
            xy[2 * k] = k / 59.0, xy[2 * k + 1] = level(rng);
        img.AddTrace(xy, 60);
        if (s == 3) img.Reset();
    }
    for (std::size_t j = 0; j < static_cast<std::size_t>(W) * H; ++j)
        ASSERT_EQ(img.runningSum(j), img.plainSum(j)) << "pixel " << j;
}

} // namespace
