// Rows in and out of the ring: the appending methods, the readers in time
// order, the address getters, the time stamps and the redraw gate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

#include "cindral/CindralModel.h"

using cindral::CCindralModel;

namespace {

std::vector<float> rowOf(int size, float value) {
    return std::vector<float>(std::size_t(size), value);
}

// The ring takes its shape from m_Size and m_Number, so both are set before AllocateBuffers. The
// helper returns void because ASSERT_TRUE leaves the function with a plain return.
void makeModel(CCindralModel& m, int size, int number) {
    m.m_Size = size;
    m.m_Number = number;
    ASSERT_TRUE(m.AllocateBuffers());
}

// NaN never compares equal to itself, so the tests that care which NaN was stored compare its 32
// bits instead.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

} // namespace

TEST(Rows, RingAndReaderEdgeCases) {
    {
        SCOPED_TRACE("four paints into Number 3");
        CCindralModel m;
        makeModel(m, 10, 3);
        for (int i = 1; i <= 4; ++i) {
            auto r = rowOf(10, float(i));
            ASSERT_EQ(m.Paint(r.data()), 0);
            // Filling the last free row does not set ring_full. Only the fourth append, the first
            // to overwrite a row, does.
            EXPECT_EQ(m.ring_full, i == 4);
        }
        // Row 4 went over row 1, so memory holds 4, 2, 3 while the readers below start at the
        // oldest row: logical row 0 is slot 1 (value 2) and logical row 2 is slot 0 (value 4).
        EXPECT_EQ(m.current_row, 0);
        EXPECT_EQ(m.image[0], 4.0f);
        EXPECT_EQ(m.GetQuantityUsedLines(), 3);
        std::vector<float> line(10);
        ASSERT_EQ(m.GetCindralLine(0, line.data()), 0);
        EXPECT_EQ(line[0], 2.0f);
        ASSERT_EQ(m.GetCindralLine(2, line.data()), 0);
        EXPECT_EQ(line[9], 4.0f);
        std::vector<float> column(3);
        ASSERT_EQ(m.GetCindralColumn(13, column.data()), 0); // column 13 mod 10
        EXPECT_EQ(column, (std::vector<float>{2, 3, 4}));
        EXPECT_EQ(m.GetPointAt(0, 0), 2.0f);
    }
    {
        SCOPED_TRACE("PaintLine(5) with Number 4");
        CCindralModel m;
        makeModel(m, 100, 4);
        auto r = rowOf(100, 1);
        // The result tells the reasons apart: -3 for a row outside 0 to Number - 1, -2 for a null
        // source.
        EXPECT_EQ(m.PaintLine(5, r.data()), -3);
        EXPECT_EQ(m.PaintLine(-1, r.data()), -3);
        EXPECT_EQ(m.PaintLine(3, nullptr), -2);
        EXPECT_EQ(m.PaintLine(3, r.data()), 0);
        EXPECT_EQ(m.image[300], 1.0f);
        // PaintLine writes in place, here at 3 x 100 = 300, and does not count as an append:
        // current_row keeps the -1 of an empty ring.
        EXPECT_EQ(m.current_row, -1);
    }
    {
        SCOPED_TRACE("GetCindralColumn with two of five rows");
        CCindralModel m;
        makeModel(m, 4, 5);
        auto a = rowOf(4, 1), b = rowOf(4, 2);
        m.Paint(a.data());
        m.Paint(b.data());
        std::vector<float> column(5, 0);
        ASSERT_EQ(m.GetCindralColumn(1, column.data()), 0);
        EXPECT_EQ(column[0], 1.0f);
        EXPECT_EQ(column[1], 2.0f);
        // Rows never appended read as NaN. The column was filled with 0 beforehand, so a NaN here
        // proves that the reader wrote the entry.
        for (int i = 2; i < 5; ++i)
            EXPECT_TRUE(std::isnan(column[std::size_t(i)]));
        EXPECT_EQ(m.GetCindralColumn(-1, column.data()), -2);
        EXPECT_EQ(m.GetCindralColumn(0, nullptr), -1);
        std::vector<float> line(4);
        m.GetCindralLine(3, line.data());
        EXPECT_TRUE(std::isnan(line[0]));
        EXPECT_EQ(m.GetCindralLine(-2, line.data()), -2);
    }
    {
        SCOPED_TRACE("SetDataNext -5 then 0");
        CCindralModel m;
        makeModel(m, 4, 5);
        m.SetDeltaT(86400.0 / 2); // half a day
        auto r = rowOf(4, 1);
        // With no row there is nothing to stamp, which gives -1. The first row has no earlier
        // stamp to continue from, which gives -5, yet row_times[0] is set all the same and the
        // next call builds on it.
        EXPECT_EQ(m.SetDataNext(), -1);
        m.Paint(r.data());
        EXPECT_EQ(m.SetDataNext(), -5);
        const double first = m.row_times[0];
        EXPECT_GT(first, 40000.0);
        m.Paint(r.data());
        EXPECT_EQ(m.SetDataNext(), 0);
        // Stamps count days while DeltaT is in seconds: 43200 / 86400 = 0.5.
        EXPECT_DOUBLE_EQ(m.row_times[1], first + 0.5);
    }
    {
        SCOPED_TRACE("AltCNet with Size 1,000");
        CCindralModel m;
        makeModel(m, 1000, 2);
        std::fill(m.x_coords.begin(), m.x_coords.end(), -1.0f);
        std::vector<float> coords(1000);
        std::iota(coords.begin(), coords.end(), 0.0f);
        // AltCNet takes 408 values whatever Size is: index 407 is the last one written and 408
        // keeps the -1 filled in above. AltC and AltCDouble below reach index 999.
        m.AltCNet(reinterpret_cast<intptr_t>(coords.data()));
        EXPECT_EQ(m.x_coords[407], 407.0f);
        EXPECT_EQ(m.x_coords[408], -1.0f);
        std::vector<float> line(1000);
        // Row -1 is not an error: it reads the x coordinates. The first index refused is -2.
        ASSERT_EQ(m.GetCindralLine(-1, line.data()), 0);
        EXPECT_EQ(line[407], 407.0f);
        m.AltC(coords.data());
        EXPECT_EQ(m.x_coords[999], 999.0f);
        std::vector<double> dcoords(1000, 0.5);
        m.AltCDouble(dcoords.data());
        EXPECT_EQ(m.x_coords[999], 0.5f);
    }
    {
        SCOPED_TRACE("GetPointAt(-3, 7) with Number 5");
        CCindralModel m;
        makeModel(m, 3, 5);
        // After seven appends the slots hold 5, 6, 2, 3, 4. Each row is constant, so the expected
        // value depends on the row alone and column -3 only has to be accepted.
        for (int i = 0; i < 7; ++i) {
            auto r = rowOf(3, float(i));
            m.Paint(r.data());
        }
        // Rows in time order: 2, 3, 4, 5, 6; logical row 7 mod 5 = 2 holds 4.
        EXPECT_EQ(m.GetPointAt(-3, 7), 4.0f);
    }
}

// A ring beyond the caches takes its rows through streaming stores: rows of
// an odd length start at every alignment, and each must arrive whole, its
// neighbours untouched.
TEST(Rows, LargeRingTakesRowsWholeAtEveryAlignment) {
    CCindralModel m;
    // A row is 16004 bytes, 4 more than a multiple of 64, so each row starts one float further
    // into a cache line and 16 rows in turn meet every float alignment.
    const int size = 4001, number = 4200; // 67 MB of floats
    makeModel(m, size, number);
    ASSERT_GE(m.image.size() * sizeof(float), std::size_t(64) << 20);
    std::vector<float> row(static_cast<std::size_t>(size));
    for (int k = 0; k < 40; ++k) {
        // Rows are 10000 apart and only 4001 long, so no value occurs twice and a misplaced one
        // shows. The largest, 394000, is still exact in a float.
        for (int i = 0; i < size; ++i)
            row[std::size_t(i)] = float(k * 10000 + i);
        ASSERT_EQ(k % 2 ? m.PaintNotDraw(row.data()) : m.Paint(row.data()), 0);
    }
    for (int k = 0; k < 40; ++k) {
        const float* r = m.image.data() + std::size_t(k) * std::size_t(size);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(r[i], float(k * 10000 + i)) << "row " << k << " value " << i;
    }
    // The first float after the fortieth row must still be zero, or the last store ran past its
    // row.
    EXPECT_EQ(m.image[std::size_t(40) * std::size_t(size)], 0.0f);
}

TEST(Rows, WritersAndTheirResults) {
    CCindralModel m;
    makeModel(m, 3, 4);
    EXPECT_EQ(m.Paint(nullptr), -2);
    EXPECT_EQ(m.PaintNaN(), 0);
    // The exact pattern matters here, not just that the value is some NaN.
    EXPECT_EQ(bitsOf(m.image[0]), 0x7FC00000u);
    const double d[3] = {1.25, 2.5, 1e300};
    EXPECT_EQ(m.PaintDouble(d), 0);
    EXPECT_EQ(m.image[3], 1.25f);
    // 1e300 is beyond the range of float and arrives as infinity; the row is still accepted.
    EXPECT_TRUE(std::isinf(m.image[5]));
    // The middle word is a signalling NaN. It must come through with its bits unchanged, so the
    // row has to be copied without arithmetic that would quiet it.
    const uint32_t raw[3] = {0x3F800000u, 0x7F800001u, 0};
    EXPECT_EQ(m.PaintNet(reinterpret_cast<intptr_t>(raw)), 0);
    EXPECT_EQ(bitsOf(m.image[7]), 0x7F800001u);
    EXPECT_EQ(m.PaintNet(0), -2);
    const float f[3] = {9, 9, 9};
    EXPECT_EQ(m.PaintNotDraw(f), 0);
    // Four appends succeeded, in rows 0 to 3. The refused null calls in between did not move
    // current_row.
    EXPECT_EQ(m.current_row, 3);

    // Without AllocateBuffers the writers answer -2 and the readers give zero instead of touching
    // an image that is not there.
    CCindralModel empty;
    EXPECT_EQ(empty.Paint(f), -2);
    EXPECT_EQ(empty.PaintNaN(), -2);
    EXPECT_EQ(empty.GetPointAt(0, 0), 0.0f);
    EXPECT_EQ(empty.GetMassivePointer(1, 1), 0);
}

TEST(Rows, PaintAllCopiesOnlyWholeRowsThatFit) {
    CCindralModel m;
    makeModel(m, 4, 3); // 12 values
    std::vector<float> big(100);
    std::iota(big.begin(), big.end(), 1.0f);
    // 12 / 5 gives two whole rows, so 10 values are copied: index 9 holds 10 and index 10 stays
    // zero, although 20 rows were offered.
    EXPECT_EQ(m.PaintAll(big.data(), 5, 20), 0); // two rows of 5 fit
    EXPECT_EQ(m.image[9], 10.0f);
    EXPECT_EQ(m.image[10], 0.0f);
    EXPECT_EQ(m.PaintAll(big.data(), 13, 1), 0); // a row longer than the image: nothing
    EXPECT_EQ(m.image[11], 0.0f);
    EXPECT_EQ(m.PaintAll(big.data(), 0, 3), 0);
    EXPECT_EQ(m.PaintAll(nullptr, 2, 3), 0);
    // Like PaintLine, PaintAll fills the image without moving the ring.
    EXPECT_EQ(m.current_row, -1);
}

TEST(Rows, AddressesStayInsideTheImage) {
    CCindralModel m;
    makeModel(m, 7, 5);
    const auto inside = [&](intptr_t a) {
        const auto begin = reinterpret_cast<intptr_t>(m.image.data());
        return a >= begin && a < begin + intptr_t(m.image.size() * sizeof(float));
    };
    auto r = rowOf(7, 1);
    // The first pass runs on an empty ring, the second after six appends into five rows, when
    // current_row also enters the address. The huge indices have products that do not fit in 32
    // bits.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i : {0, 1, 5, 7, 35, -1, 100000, 2147483647, -2147483647})
            for (int32_t j : {0, 1, 5, 7, 35, -3, 65536, 2147483647})
                EXPECT_TRUE(inside(m.GetMassivePointer(i, j))) << i << " " << j;
        for (int k = 0; k < 6; ++k)
            m.Paint(r.data());
    }
    // Two passes appended 12 rows, so current_row is 11 mod 5 = 1 and the address expected below
    // is (35 + 7) mod 35 = 7 floats into the image.
    ASSERT_TRUE(m.ring_full);
    // k = 5 x 7 = 35 = Number x Size wraps to the start; plus current_row x Size once full.
    EXPECT_EQ(m.GetMassivePointer(5, 7),
              reinterpret_cast<intptr_t>(m.image.data() + (35 + m.current_row * 7) % 35));
    EXPECT_EQ(m.GetPointerLineMassive(4), reinterpret_cast<intptr_t>(m.image.data() + 28));
    EXPECT_EQ(m.GetPointerLineMassive(5), 0);

    CCindralModel fresh;
    makeModel(fresh, 7, 5);
    // Until the ring is full, a row that has not been appended has no address and gives 0.
    EXPECT_EQ(fresh.GetPointerLineMassive(0), 0);
    fresh.Paint(r.data());
    EXPECT_NE(fresh.GetPointerLineMassive(0), 0);
    EXPECT_EQ(fresh.GetPointerLineMassive(1), 0);
}

TEST(Rows, PointerOfLineDataFillsUnstampedRows) {
    CCindralModel m;
    makeModel(m, 2, 4);
    auto r = rowOf(2, 1);
    EXPECT_EQ(m.GetPointerOfLineData(), 0);
    m.Paint(r.data());
    m.SetData(45000.0);
    EXPECT_EQ(m.GetPointerOfLineData(), 0); // OrdinateData off
    m.SetOrdinateData(true);
    const auto* times = reinterpret_cast<const double*>(m.GetPointerOfLineData());
    ASSERT_EQ(times, m.row_times.data());
    // Only row 0 was stamped. Row 3 gets that stamp plus three steps of one second, the step in
    // force when SetDeltaT was not called.
    EXPECT_DOUBLE_EQ(times[3], 45000.0 + 3.0 / 86400);
}

TEST(Rows, SetDataShiftsOnceFull) {
    CCindralModel m;
    makeModel(m, 2, 3);
    auto r = rowOf(2, 1);
    EXPECT_EQ(m.SetData(1.0), -1);
    for (int i = 0; i < 4; ++i) {
        m.Paint(r.data());
        EXPECT_EQ(m.SetData(100.0 + i), 0);
    }
    // Unlike the image, row_times stays in time order: once the ring is full, each new row moves
    // the stamps down by one, so 100 is gone and 103 is last.
    EXPECT_EQ(m.row_times[0], 101.0);
    EXPECT_EQ(m.row_times[2], 103.0);
    m.Paint(r.data());
    EXPECT_EQ(m.SetDataNext(), 0);
    EXPECT_DOUBLE_EQ(m.row_times[2], 103.0 + 1.0 / 86400);
    EXPECT_EQ(m.row_times[1], 103.0);
}

TEST(Rows, RedrawGateNeverOnTheFirstAppend) {
    CCindralModel m;
    int redraws = 0;
    m.hooks.invalidate = [&] { ++redraws; };
    makeModel(m, 2, 3);
    auto r = rowOf(2, 1);
    m.Paint(r.data());
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(m.redraw_armed);
    m.PaintNotDraw(r.data());
    EXPECT_EQ(redraws, 0);
    // The gate also depends on the processor load, so the expected count is worked out from a
    // sample taken just before the append.
    const int load = cindral::CpuLoadPercent();
    m.Paint(r.data());
    EXPECT_EQ(redraws, load < 50 ? 1 : 0); // load rarely changes between the two samples
    EXPECT_EQ(m.Display(), 0);
}

TEST(CpuLoad, FromTheFirstProcessorLine) {
    const std::string path = ::testing::TempDir() + "cindral_stat";
    // The total line and cpu1 carry other counters, so taking the wrong line would not give the
    // percentages expected below.
    const auto write = [&](const char* cpu0) {
        std::ofstream out(path);
        out << "cpu  9 9 9 9 9 9 9 9 0 0\n" << cpu0 << "\ncpu1 1 1 1 1 1 1 1 1 0 0\n";
    };
    // A zero second argument makes each call read the file again, which the rewrites below depend
    // on.
    cindral::CpuLoadSampler sampler(path, 0);
    write("cpu0 100 0 100 600 200 0 0 0 0 0"); // busy 200 of 1000 since boot
    EXPECT_EQ(sampler.sample(), 20);
    write("cpu0 100 0 100 600 200 0 0 0 0 0"); // no time passed: the previous result
    EXPECT_EQ(sampler.sample(), 20);
    write("cpu0 175 0 100 620 205 0 0 0 0 0"); // 75 busy of 100; iowait counts as idle
    EXPECT_EQ(sampler.sample(), 75);
    // A file that cannot be read counts as no load.
    cindral::CpuLoadSampler missing(path + ".none", 0);
    EXPECT_EQ(missing.sample(), 0);
    cindral::CpuLoadSampler cached(path, int64_t(1) << 60);
    EXPECT_EQ(cached.sample(), 25); // 275 busy of 1100 since boot, then cached
}
