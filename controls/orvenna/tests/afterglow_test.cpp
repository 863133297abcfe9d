/*
 * Checks how repeated sweeps build up a glow picture, directly on AfterglowImage and through a
 * ChannelTrace. Sweeps are lists of alternating x and y in field units; they go in through
 * AddTrace and are read back as hit sums on the W x H field, as palette colours or as screen
 * pixels. Digital mode counts hits over a limited history and colours them from the palette, while
 * analog mode keeps lit pixels in the channel colour until a reset. Two tests at the end compare
 * incremental bookkeeping with a full recomputation.
 */
#include "afterglow_image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace orvenna;

namespace {

// A field pixel has the index row * W + column, and row 0 is the bottom one: level 0.2 lands in
// row 60 and level 0.9 in row 270.
constexpr int W = AfterglowImage::kWidth, H = AfterglowImage::kHeight;

// A trace of n points at a constant level y (field units).
std::vector<double> flat(int n, double y) {
    std::vector<double> xy(2 * n);
    // x grows by repeated addition, as ChannelTrace builds its own x values, so the last one may
    // miss 1 by a rounding error.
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

// The screen has the size of the field, so a field pixel and its screen pixel share their
// coordinates and no test on this fixture depends on resampling.
class Glow : public ::testing::Test {
protected:
    AfterglowImage img;
    void SetUp() override {
        img.SetScreenSize(W, H);
        img.setColor({0.5f, 0.25f, 1.0f, ChannelTrace::kGlowAlpha});
    }
    int lastEntry() const { return static_cast<int>(img.palette().entries.back()); }
};

// Entries hold red in the low byte and blue in the third. The colours change over in steps of ten
// entries; the last index is 49, nine steps past yellow, where green has come down to 0x50 = 80.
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
    // Stays 0 if the last entry is not reached within 400 sweeps, which then fails the lower bound
    // as well.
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
    // 1520 sweeps give 304 hits at level 0.5, a little more than the 291 or so that the test above
    // needs, and 1216 at level 0.9, where the colour index has to stop at the last entry.
    for (int s = 0; s < 1520; ++s)
        img.AddTrace(s % 5 == 0 ? hit : miss, 400);
    EXPECT_EQ(img.pixelColour(200, 150), img.palette().entries[49]);
    EXPECT_EQ(img.pixelColour(200, 270), img.palette().entries[49]) << "hit four times in five: capped";
    EXPECT_EQ(img.screenPixel(200, 150)[3], 1.0f);
}

TEST_F(Glow, DigitalResetKeepsThePictureUntilTheNextSweep) {
    img.setDigital(true);
    const auto a = flat(400, 0.5), b = flat(400, 0.2);
    // 400 hits are well past the last palette entry, so after the reset the sum has to start again
    // from nothing to give the small values expected below.
    for (int s = 0; s < 400; ++s)
        img.AddTrace(a, 400);
    const Rgba before = img.screenPixel(200, 150);
    // Without a lit pixel here, the comparison after Reset() would hold for an empty picture too.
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
    // The two points fall in rows 30 and 270 of column 0; row 150 lies halfway between them.
    img.AddTrace(points({{0.0, 0.1}, {0.0, 0.9}}), 2);
    EXPECT_EQ(img.runningSum(270 * W + 0), 1u) << "the point itself";
    EXPECT_EQ(img.runningSum(150 * W + 0), 0u) << "nothing between";
    // An offset of 1.5 pixels ends in the middle of pixel (201, 151), clear of rounding at a pixel
    // edge. The sweep's starting pixel (200, 150) gets no hit of its own.
    img.AddTrace(points({{0.5, 0.5}, {0.5 + 1.5 / W, 0.5 + 1.5 / H}}), 2);
    EXPECT_EQ(img.runningSum(151 * W + 201), 1u);
    EXPECT_EQ(img.runningSum(150 * W + 200), 0u) << "touching points are joined by their own pixels only";
    img.AddTrace(points({{0.1, 0.1}, {0.2, 0.4}}), 2);
    // The segment runs from pixel (40, 30) to (80, 120), so row 75 is its middle and is crossed
    // near column 60. Rounding may choose column 59 or 60, but the two together must hold exactly
    // one hit.
    EXPECT_EQ(img.runningSum(75 * W + 59) + img.runningSum(75 * W + 60), 1u)
        << "a steep segment fills its rows";
}

TEST_F(Glow, AnalogSweepsLeavingTheFieldDrawNothingOutside) {
    img.setDigital(false);
    // The points leave through the top, the bottom and by a value too large for an int, so a row
    // has to be range-checked before it is converted. The last point is back inside at pixel (360,
    // 150).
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
    // An analog reset clears the screen at once, whereas a digital one waits for the next sweep.
    img.Reset();
    EXPECT_EQ(img.screenPixel(360, 150)[3], 0.0f);
}

TEST_F(Glow, ResizeClearsThePictureAndAFailedResampleShowsNothing) {
    for (bool digital : {false, true}) {
        AfterglowImage g;
        g.SetScreenSize(W, H);
        g.setColor({0.5f, 0.25f, 1.0f, ChannelTrace::kGlowAlpha});
        g.setDigital(digital);
        g.AddTrace(flat(400, 0.5), 400);
        g.SetScreenSize(600, 450);
        EXPECT_EQ(g.screenWidth(), 600);
        for (const Rgba& p : g.screen())
            ASSERT_EQ(p[3], 0.0f) << "a new size starts without a picture";
        for (int s = 0; s < 10; ++s) // a digital pixel shows from its sixth hit
            g.AddTrace(flat(400, 0.5), 400);
        ASSERT_NE(g.screenPixel(300, 225)[3], 0.0f) << digital;
        // This resize fails without writing its output, so the cleared pixels must come from the
        // image itself. The assertion before it makes sure that there was a picture to clear.
        g.setResize(
            [](const float*, int32_t, int32_t, float*, int32_t, int32_t, ResizeKind) { return false; });
        g.AddTrace(flat(400, 0.5), 400);
        for (const Rgba& p : g.screen())
            ASSERT_EQ(p, (Rgba{0, 0, 0, 0}))
                << "a failed resize leaves the picture cleared, digital " << digital;
    }
    // A negative width counts as 0, and the screen is then empty although the height is positive.
    img.SetScreenSize(-5, 10);
    EXPECT_EQ(img.screenWidth(), 0);
    img.AddTrace(flat(400, 0.5), 400); // nothing to show, nothing to write
    EXPECT_TRUE(img.screen().empty());
}

// The picture at other field sizes: a level line lands on the rows the
// pixel-centre rule gives, in the channel colour (analog) or a palette colour
// (digital), and nowhere else in its column.
TEST(GlowAtFieldSize, ShowsAtEverySizeOfTheMeasuringField) {
    // By the pixel-centre rule, row 75 of 150 has its centre at 75.5 * 300 / 150 = 151 and row 149
    // of 299 at 149.5 * 300 / 299 = 150, which gives the source rows for the last two digital
    // cases.
    struct Case {
        bool digital;
        int w, h;
        double level; // field units
        int litRow;   // a screen row the line must light
    } cases[] = {
        {false, 600, 450, 0.5, 225},   // enlarged, nearest: source row 150 -> rows 225, 226
        {false, 200, 150, 0.5, 75},    // shrunk, linear: rows 150 and 151 meet in row 75
        {false, 1000, 700, 0.25, 175}, // 75 * 7 / 3 = 175
        {true, 600, 450, 0.5, 225},
        {true, 200, 150, 151.5 / H, 75}, // shrunk, nearest: row 75 takes source row 151
        {true, 401, 299, 0.5, 149},
    };
    for (const Case& c : cases) {
        ChannelTrace t;
        t.SetPointCount(400);
        t.SetColor({1.0f, 0.5f, 0.0f, 1.0f});
        t.SetGlowStyle(c.digital ? GLOW_DIGITAL : GLOW_ANALOG);
        // With the corner away from the origin, a size taken from the right and bottom edges alone
        // would fail the width and height checks.
        t.SetFieldRect(7, 9, 7 + c.w, 9 + c.h);
        const auto xy = flat(400, c.level);
        std::vector<double> ys(400);
        for (int k = 0; k < 400; ++k)
            ys[k] = xy[2 * k + 1];
        for (int s = 0; s < 10; ++s) // a digital pixel shows from its sixth hit
            t.PutPoints(ys.data());
        const auto* img = dynamic_cast<const AfterglowImage*>(t.glowTarget());
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->screenWidth(), c.w);
        ASSERT_EQ(img->screenHeight(), c.h);
        std::string label =
            (c.digital ? "digital " : "analog ") + std::to_string(c.w) + "x" + std::to_string(c.h);
        for (int x : {c.w / 5, c.w / 2, c.w * 4 / 5}) {
            const Rgba& p = img->screenPixel(x, c.litRow);
            if (c.digital) {
                EXPECT_EQ(p[3], 1.0f) << label << " column " << x;
                EXPECT_GT(p[2], 0.0f) << label << ": ten hits in the history are a low, blue entry";
            } else {
                // The alpha is kGlowAlpha even though SetColor was given 1.
                EXPECT_EQ(p, (Rgba{1.0f, 0.5f, 0.0f, ChannelTrace::kGlowAlpha})) << label << " column " << x;
            }
            int lit = 0;
            for (int y = 0; y < c.h; ++y)
                lit += img->screenPixel(x, y)[3] != 0;
            EXPECT_GE(lit, 1) << label;
            EXPECT_LE(lit, 3) << label << ": only the line's rows";
        }
    }
}

TEST_F(Glow, RunningSumEqualsThePlainSumOverALongRandomRun) {
    img.setDigital(true);
    // The fixed seed makes a failure repeatable. Levels from -0.1 to 1.1 mix in points outside the
    // field, which must not upset the sums.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(-0.1, 1.1);
    std::vector<double> xy(2 * 60);
    for (int s = 0; s < 1560; ++s) { // past one turn of the slots
        for (int k = 0; k < 60; ++k)
            xy[2 * k] = k / 59.0, xy[2 * k + 1] = level(rng);
        img.AddTrace(xy, 60);
        // Resetting after four sweeps catches the history partly filled; 1556 more sweeps follow,
        // enough for stale slots to show up as a difference.
        if (s == 3) img.Reset();
    }
    for (std::size_t j = 0; j < static_cast<std::size_t>(W) * H; ++j)
        ASSERT_EQ(img.runningSum(j), img.plainSum(j)) << "pixel " << j;
}

} // namespace

namespace {

// The digital picture kept up to date pixel by pixel is the picture a whole
// resample gives, through changes of size, resets and analog sweeps between.
TEST(GlowUpdate, KeptPictureEqualsTheWholeResample) {
    AfterglowImage kept, whole;
    // The same resize, but not the built-in one: every sweep resamples all.
    whole.setResize([](const float* src, int32_t sw, int32_t sh, float* dst, int32_t dw, int32_t dh,
                       ResizeKind kind) { return dspResize(src, sw, sh, dst, dw, dh, kind); });
    for (AfterglowImage* g : {&kept, &whole}) {
        g->setColor({0.0f, 1.0f, 0.0f, ChannelTrace::kGlowAlpha});
        g->setDigital(true);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> level(-0.1, 1.1);
    std::vector<double> xy(2 * 80);
    // The sizes enlarge the field, match it and shrink it, with uneven ratios among them, and end
    // with an empty screen.
    const std::pair<int, int> sizes[] = {{640, 480}, {400, 300}, {1280, 1024}, {173, 91}, {401, 299}, {0, 0}};
    int step = 0;
    for (auto [w, h] : sizes) {
        kept.SetScreenSize(w, h);
        whole.SetScreenSize(w, h);
        for (int s = 0; s < 120; ++s, ++step) {
            for (int k = 0; k < 80; ++k)
                xy[2 * k] = k / 79.0, xy[2 * k + 1] = level(rng);
            // step runs on across the sizes, 720 in all, so the analog sweeps (50, 147, ...) and
            // the resets (0, 71, 142, ...) fall at different places within each size.
            const bool analog = step % 97 == 50; // an analog sweep now and then
            for (AfterglowImage* g : {&kept, &whole}) {
                if (step % 71 == 0) g->reset();
                g->setDigital(!analog);
                g->AddTrace(xy, 80);
                // Both images are back in digital mode before they are compared, so an analog
                // sweep must leave the digital picture intact as well.
                g->setDigital(true);
            }
            // The floats are compared exactly, so a pixel updated alone must get the very value
            // the whole resample gives it.
            ASSERT_EQ(kept.screen(), whole.screen()) << w << "x" << h << " sweep " << s;
        }
    }
}

} // namespace
