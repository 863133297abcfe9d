#include "varnik/dsp/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dsp = varnik::dsp;

namespace {

constexpr auto N = dsp::Interpolation::Nearest, L = dsp::Interpolation::Linear;

std::vector<float> run(const std::vector<float>& src, dsp::ImageSize s, dsp::ImageSize d,
                       dsp::Interpolation how) {
    std::vector<float> out(static_cast<std::size_t>(d.width) * d.height, -1.0f);
    EXPECT_EQ(
        dsp::resize(src.data(), s, s.width * sizeof(float), out.data(), d, d.width * sizeof(float), how),
        dsp::Status::Ok);
    return out;
}

TEST(ImageResize, PixelCentresMeetOnBothInterpolations) {
    const std::vector<float> row{0, 10, 20, 30};
    // Enlarging twice: nearest repeats each pixel; linear puts each target
    // centre a quarter pixel off a source centre and replicates the edges.
    EXPECT_EQ(run(row, {4, 1}, {8, 1}, N), (std::vector<float>{0, 0, 10, 10, 20, 20, 30, 30}));
    EXPECT_EQ(run(row, {4, 1}, {8, 1}, L), (std::vector<float>{0, 2.5, 7.5, 12.5, 17.5, 22.5, 27.5, 30}));
    // Halving: nearest takes the right one of each pair (the centre lies on
    // the edge between them); linear takes their mean.
    EXPECT_EQ(run(row, {4, 1}, {2, 1}, N), (std::vector<float>{10, 30}));
    EXPECT_EQ(run(row, {4, 1}, {2, 1}, L), (std::vector<float>{5, 25}));
    // The same size is the picture itself.
    EXPECT_EQ(run(row, {4, 1}, {4, 1}, L), row);
    EXPECT_EQ(run(row, {2, 2}, {2, 2}, N), row);
}

TEST(ImageResize, ColumnsAndRowsAreResizedApart) {
    // 2 x 2 to 1 x 4: the column is the mean of both, the rows replicate at the ends.
    const std::vector<float> src{0, 2, 8, 10};
    EXPECT_EQ(run(src, {2, 2}, {1, 4}, L), (std::vector<float>{1, 3, 7, 9}));
}

TEST(ImageResize, RowStepsMayBeLongerThanTheRows) {
    // Three floats a row, of which two are picture.
    const std::vector<float> src{1, 2, 99, 3, 4, 99};
    std::vector<float> dst(4 * 2, -1.0f);
    ASSERT_EQ(dsp::resize(src.data(), {2, 2}, 3 * sizeof(float), dst.data(), {2, 2}, 4 * sizeof(float), N),
              dsp::Status::Ok);
    EXPECT_EQ(dst, (std::vector<float>{1, 2, -1, -1, 3, 4, -1, -1}));
}

TEST(ImageResize, BadArgumentsReturnTheirStatusAndLeaveTheTargetAlone) {
    const std::vector<float> src(12, 5.0f);
    std::vector<float> dst(12, -1.0f);
    const std::size_t row = 4 * sizeof(float);
    struct Case {
        const char* what;
        const float* src;
        dsp::ImageSize s;
        std::size_t srcStep;
        float* dst;
        dsp::ImageSize d;
        std::size_t dstStep;
        dsp::Interpolation how;
        dsp::Status want;
    } cases[] = {
        {"no source", nullptr, {4, 3}, row, dst.data(), {4, 3}, row, N, dsp::Status::NullPointer},
        {"no target", src.data(), {4, 3}, row, nullptr, {4, 3}, row, L, dsp::Status::NullPointer},
        {"empty source", src.data(), {0, 3}, row, dst.data(), {4, 3}, row, N, dsp::Status::BadSize},
        {"negative target", src.data(), {4, 3}, row, dst.data(), {4, -1}, row, N, dsp::Status::BadSize},
        {"empty target", src.data(), {4, 3}, row, dst.data(), {0, 0}, row, L, dsp::Status::BadSize},
        {"short source step", src.data(), {4, 3}, row - 4, dst.data(), {4, 3}, row, N, dsp::Status::BadStep},
        {"step not whole floats", src.data(), {4, 3}, row, dst.data(), {3, 3}, 13, N, dsp::Status::BadStep},
        {"unknown interpolation",
         src.data(),
         {4, 3},
         row,
         dst.data(),
         {4, 3},
         row,
         dsp::Interpolation(3),
         dsp::Status::BadInterpolation},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::resize(c.src, c.s, c.srcStep, c.dst, c.d, c.dstStep, c.how), c.want) << c.what;
        EXPECT_STRNE(dsp::statusText(c.want), "ok") << c.what;
        for (float v : dst)
            ASSERT_EQ(v, -1.0f) << c.what;
    }
}

TEST(ImageResize, CubicFollowsCatmullRomWithReplicatedBorders) {
    constexpr auto C = dsp::Interpolation::Cubic;
    // Catmull-Rom reproduces a straight line between the taps: enlarging a
    // ramp twice gives the linear values inside; at the ends the replicated
    // border bends it (one tap beyond the edge repeats the edge).
    const std::vector<float> ramp{0, 10, 20, 30, 40};
    const std::vector<float> up = run(ramp, {5, 1}, {10, 1}, C);
    for (int d = 3; d < 7; ++d)
        EXPECT_NEAR(up[std::size_t(d)], (d + 0.5) * 0.5 * 10 - 5, 1e-4) << d;
    // Pixel 0 reads x = -0.25: taps -2 .. 1 are 0, 0, 0, 10, and the weight
    // of the last at t = 0.75 is (t^3 - t^2) / 2 = -0.0703125: a dip below 0.
    EXPECT_NEAR(up[0], -0.703125, 1e-5);
    // The same size keeps every sample, NaN included where it is.
    const std::vector<float> nan{1, std::nanf(""), 3, 4};
    const std::vector<float> same = run(nan, {4, 1}, {4, 1}, C);
    EXPECT_EQ(same[0], 1);
    EXPECT_TRUE(std::isnan(same[1]));
    // Shrinking keeps the kernel at the source scale: halving 0, 10, ..., 70
    // reads four neighbours around each centre (x = 2d + 0.5), the line again.
    const std::vector<float> eight{0, 10, 20, 30, 40, 50, 60, 70};
    const std::vector<float> half = run(eight, {8, 1}, {4, 1}, C);
    EXPECT_NEAR(half[1], 25, 1e-4);
    EXPECT_NEAR(half[2], 45, 1e-4);
    // Columns and rows apart: a 1-wide column resized in height only.
    const std::vector<float> column = run({0, 10, 20, 30, 40}, {1, 5}, {1, 10}, C);
    EXPECT_NEAR(column[5], 22.5, 1e-4);
}

TEST(ImageResize, ACubicSetUpIsMadeOnceAndAppliedToManyPictures) {
    dsp::CubicResize r;
    EXPECT_EQ(r.init({0, 3}, {2, 2}), dsp::Status::BadSize);
    EXPECT_FALSE(r.ready());
    std::vector<float> out(4, -1.0f);
    const std::vector<float> src(6, 2.0f);
    EXPECT_EQ(r.apply(src.data(), 3 * sizeof(float), out.data(), 2 * sizeof(float)), dsp::Status::BadSize);
    EXPECT_EQ(out[0], -1.0f) << "a refused set-up writes nothing";
    ASSERT_EQ(r.init({3, 2}, {2, 2}), dsp::Status::Ok);
    EXPECT_EQ(r.apply(src.data(), 2 * sizeof(float), out.data(), 2 * sizeof(float)), dsp::Status::BadStep);
    for (float fill : {2.0f, 5.0f}) {
        const std::vector<float> flat(6, fill);
        ASSERT_EQ(r.apply(flat.data(), 3 * sizeof(float), out.data(), 2 * sizeof(float)), dsp::Status::Ok);
        for (float v : out)
            EXPECT_NEAR(v, fill, 1e-5) << "the weights sum to 1";
    }
}

} // namespace
