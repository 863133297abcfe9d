// The spectrogram model: the record's two default sets, the property
// notifications, the Size and Number changes with the memory budget, Reset,
// loaded settings and the value text parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cindral/CindralModel.h"

using cindral::CCindralModel;

namespace {

// Gives each test a model of default size, 100 points by 100 rows, with buffers ready. A fatal
// failure in SetUp makes the framework skip the test body, so the tests can index the buffers
// without checking again.
struct Model : ::testing::Test {
    CCindralModel m;
    int invalidations = 0;
    void SetUp() override {
        // The hook holds a pointer to the fixture. That is sound because the model is a member and
        // does not outlive it.
        m.hooks.invalidate = [this] { ++invalidations; };
        ASSERT_TRUE(m.AllocateBuffers());
    }
};

} // namespace

TEST(SpectrogramSettings, ConstructionAndReaderDefaults) {
    SpectrogramSettings s;
    InitConstructedSpectrogramSettings(&s);
    EXPECT_EQ(s.left_x, 30);
    EXPECT_EQ(s.width_x, 300);
    EXPECT_EQ(s.graph_color, 0x86504Eu);
    EXPECT_EQ(s.cursor_color, 0xFF0000u);
    EXPECT_EQ(s.show_scale_prop_page, 1);
    EXPECT_EQ(std::u16string(s.m_sfrm2), u"x=%7.1f y=%7.1f z=%7.1f");
    EXPECT_EQ(s.font_size, 0);

    // Runs on the record just filled, not a fresh one, so it must overwrite what was there: left_x
    // goes from 30 to 0, and the readout format becomes empty.
    SetDefaultSpectrogramSettings(&s);
    EXPECT_EQ(s.left_x, 0);
    EXPECT_EQ(s.width_x, 1);
    EXPECT_EQ(s.font_size, 12);
    EXPECT_EQ(s.number, 1);
    EXPECT_EQ(s.size, 100);
    EXPECT_EQ(s.delta_t, 1e-6f);
    EXPECT_EQ(s.reference, 1e-6f);
    EXPECT_EQ(s.math_width_y, 2.0f);
    EXPECT_EQ(s.fon_color, 0xF0F0F0u);
    EXPECT_EQ(s.grid_color, 0xC0C0C0u);
    EXPECT_EQ(s.m_sfrm2[0], 0);
    // A null record must be accepted without a crash.
    SetDefaultSpectrogramSettings(nullptr);
}

TEST(SpectrogramSettings, RecordLayout) {
    // These offsets pin the record's binary layout. Adding, resizing or reordering a field in
    // front of one of them shifts it and fails here, even when the rest of the code still
    // compiles.
    EXPECT_EQ(offsetof(SpectrogramSettings, math_width_x), 92u);
    EXPECT_EQ(offsetof(SpectrogramSettings, m_sfrm2), 132u);
    EXPECT_EQ(offsetof(SpectrogramSettings, graph_color), 2132u);
    EXPECT_EQ(offsetof(SpectrogramSettings, mathly), 2168u);
}

TEST_F(Model, ConstructedRecordMirrorsProperties) {
    EXPECT_EQ(m.settings.size, 100);
    EXPECT_EQ(m.settings.number, 100);
    EXPECT_EQ(m.settings.x_end, 100.0f);
    // The model sets its own font size over the 0 that the record's constructed defaults leave.
    EXPECT_EQ(m.settings.font_size, 14);
    EXPECT_EQ(m.settings.color_width, 100.0f); // from Mathdy
    EXPECT_EQ(std::u16string(m.settings.font_name), u"Arial");
    // Minus one means that no row has been painted yet, so the first Paint lands in row 0.
    EXPECT_EQ(m.current_row, -1);
    // Buffers do not all match the sizes: the times have one entry more than the rows, and the
    // column edges ten more than the points.
    EXPECT_EQ(m.row_times.size(), 101u);
    EXPECT_EQ(m.x_coords.size(), 100u);
    EXPECT_EQ(m.column_edges.size(), 110u);
    EXPECT_EQ(m.palette.size(), 2001u);
    EXPECT_EQ(m.rgb_cells.size(), 45000000u);
}

// Each row: a property put and what the model keeps of it.
TEST_F(Model, PropertyNotifications) {
    struct Case {
        const char* name;
        std::function<void(CCindralModel&)> put;
        std::function<void(const CCindralModel&)> check;
    };
    // Most cases put a value out of range and check both the property and its copy in the record,
    // since a put has to keep the two in step.
    const Case cases[] = {
        {"FontSize 40 reads 26", [](auto& m) { m.SetFontSize(40); },
         [](auto& m) {
             EXPECT_EQ(m.m_FontSize, 26);
             EXPECT_EQ(m.settings.font_size, 26);
             // The bottom margin follows the clamped font size plus 4: 26 gives 30 here, and 6
             // gives 10 in the next case.
             EXPECT_EQ(m.settings.bottom_y, 30);
         }},
        {"FontSize 2 reads 6", [](auto& m) { m.SetFontSize(2); },
         [](auto& m) {
             EXPECT_EQ(m.m_FontSize, 6);
             EXPECT_EQ(m.settings.bottom_y, 10);
         }},
        {"Mathdx against Xend less half a step",
         [](auto& m) {
             m.SetXfirst(0);
             m.SetXend(99);
             m.SetMathlx(10);
             // Put last, because its limit depends on the three values before it. The step is 99 /
             // (100 - 1) = 1, so the limit is Xend 99 less half a step less Mathlx 10, which is
             // 88.5.
             m.SetMathdx(1000);
         },
         [](auto& m) {
             EXPECT_DOUBLE_EQ(m.m_Mathdx, 88.5);
             EXPECT_EQ(m.settings.math_width_x, 88.5f);
         }},
        {"Mathdy 0 becomes 0.001", [](auto& m) { m.SetMathdy(0); },
         [](auto& m) {
             EXPECT_DOUBLE_EQ(m.m_Mathdy, 0.001);
             // The property is a double and the record a float, so each is compared with a
             // constant of its own type.
             EXPECT_EQ(m.settings.math_width_y, 0.001f);
         }},
        {"Reference -1 becomes 0.001", [](auto& m) { m.SetReference(-1); },
         [](auto& m) {
             EXPECT_DOUBLE_EQ(m.m_Reference, 0.001);
             EXPECT_EQ(m.settings.reference, 0.001f);
         }},
        {"DeltaT 0 keeps the step",
         [](auto& m) {
             m.SetDeltaT(0.25);
             // A zero step is ignored, not raised to a minimum as with Mathdy and Reference, so
             // the earlier 0.25 survives. The same step is also kept in days, divided by 86400.
             m.SetDeltaT(0);
         },
         [](auto& m) {
             EXPECT_DOUBLE_EQ(m.m_DeltaT, 0.25);
             EXPECT_DOUBLE_EQ(m.delta_t_days, 0.25 / 86400);
         }},
        {"DeltaT NaN keeps the step", [](auto& m) { m.SetDeltaT(std::nan("")); },
         [](auto& m) { EXPECT_DOUBLE_EQ(m.m_DeltaT, 1.0); }},
        {"CommentInd 9 reads 7 and its slot",
         [](auto& m) {
             // The slot is filled before it is selected, because selecting copies its text into
             // CommentSTR. The index stops at 7, although the comments also have a slot 8.
             m.comments[7] = u"seven";
             m.SetCommentInd(9);
         },
         [](auto& m) {
             EXPECT_EQ(m.m_CommentInd, 7);
             EXPECT_EQ(m.m_CommentSTR, u"seven");
         }},
        {"CommentSTR fills the selected slot",
         [](auto& m) {
             // The text goes to whichever slot is selected at that moment, so the index has to be
             // put first.
             m.SetCommentInd(3);
             m.SetCommentSTR(u"three");
         },
         [](auto& m) { EXPECT_EQ(m.comments[3], u"three"); }},
        {"TypeYAxis, TypeXAxis, TypeYData and AltCoords clamp",
         [](auto& m) {
             // Each property has its own limit: the Y axis type stops at 2, the X axis type is
             // raised to 0, and the other two stop at 1.
             m.SetTypeYAxis(5);
             m.SetTypeXAxis(-1);
             m.SetTypeYData(4);
             m.SetAltCoords(3);
         },
         [](auto& m) {
             EXPECT_EQ(m.settings.type_y_axis, 2);
             EXPECT_EQ(m.settings.type_x_axis, 0);
             EXPECT_EQ(m.settings.type_y_data, 1);
             EXPECT_EQ(m.settings.alt_coords, 1);
         }},
        {"colours and Black go to the record",
         [](auto& m) {
             m.SetClrDig(1);
             m.SetClrFon(2);
             m.SetClrLeg(3);
             m.SetClrGrd(4);
             m.SetBlack(1);
         },
         [](auto& m) {
             EXPECT_EQ(m.settings.digits_color, 1u);
             EXPECT_EQ(m.settings.fon_color, 2u);
             EXPECT_EQ(m.settings.legend_color, 3u);
             EXPECT_EQ(m.settings.grid_color, 4u);
             EXPECT_EQ(m.settings.black, 1);
         }},
        {"Px and Py move the cursor",
         [](auto& m) {
             m.SetPx(4);
             m.SetPy(5);
         },
         [](auto& m) {
             EXPECT_EQ(m.cursor_point, 4);
             // Py is kept in two places, the record and the cursor row, and both must move.
             EXPECT_EQ(m.settings.py, 5);
             EXPECT_EQ(m.cursor_row, 5);
         }},
        {"FontName is cut to 199", [](auto& m) { m.SetFontName(std::u16string(300, u'a')); },
         [](auto& m) { EXPECT_EQ(std::u16string(m.settings.font_name).size(), 199u); }},
        {"ColorMin and ColorWidth",
         [](auto& m) {
             m.SetColorMin(-3);
             m.SetColorWidth(7);
         },
         [](auto& m) {
             EXPECT_EQ(m.settings.color_min, -3.0f);
             EXPECT_EQ(m.settings.color_width, 7.0f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for every case, so that no put can influence the next and modified can only
        // come from this case.
        CCindralModel fresh;
        ASSERT_TRUE(fresh.AllocateBuffers());
        c.put(fresh);
        c.check(fresh);
        // Holds for every case, including the NaN step that leaves DeltaT as it was.
        EXPECT_TRUE(fresh.modified);
    }
}

TEST_F(Model, MathdxWithOnePointHasNoHalfStep) {
    // One point has no interval to its neighbour, and the step's divisor, size less one, would be
    // zero. The limit is then the plain Xend less Mathlx, 10 - 0.
    m.SetSize(1);
    m.SetXfirst(0);
    m.SetXend(10);
    m.SetMathlx(0);
    m.SetMathdx(50);
    EXPECT_DOUBLE_EQ(m.m_Mathdx, 10.0);
}

TEST_F(Model, AutomaticColourRangeOverVisibleRows) {
    // Row 0 holds 3 to 6 and row 1 holds 6 to 9, so the minimum is 3 and the width 9 - 3 = 6. Rows
    // lie kDrawColumns apart in the buffer, however few columns are drawn.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            m.row_order[std::size_t(r) * cindral::kDrawColumns + c] = float(3 + r * 3 + c * 1.0f);
    m.row_order[5] = 100; // beyond pixel_columns
    // The visible rows and the column count have to be set before the put below, which reads them
    // to find the range. Counting the 100 in column 5 would make the width 97.
    m.first_visible_row = 0;
    m.last_visible_row = 1;
    m.pixel_columns = 4;
    // This put works out the colour range at once and leaves the type itself at 2.
    m.SetTypeXAxis(100);
    EXPECT_EQ(m.m_ColorMin, 3.0f);
    EXPECT_EQ(m.m_ColorWidth, 6.0f);
    EXPECT_EQ(m.m_TypeXAxis, 2);
    EXPECT_EQ(m.settings.color_width, 6.0f);
}

TEST(ModelSizes, SizeAndNumberChanges) {
    struct Case {
        const char* name;
        int32_t size, number; // before
        bool setSize;         // which property is put
        int32_t value;
        int32_t wantSize, wantNumber;
    };
    // The expected values fit a ceiling of 40,000,000 cells. With 101 rows the size is 40,000,000
    // / 101 rounded down, 396,039, and with 2,000 points the number is 20,000. The property being
    // put gives way, the other keeps its value. Number also has a limit of its own, 32,768, which
    // applies even when the cells would fit.
    const Case cases[] = {
        {"Size 500,000 with Number 100", 100, 100, true, 500000, 400000, 100},
        {"Size 500,000 with Number 101", 100, 101, true, 500000, 396039, 101},
        {"Size 0 becomes 1", 100, 100, true, 0, 1, 100},
        {"Number 0 becomes 1", 100, 100, false, 0, 100, 1},
        {"Number 50,000 becomes 32,768", 100, 100, false, 50000, 100, 32768},
        {"Number 30,000 with Size 2,000", 2000, 100, false, 30000, 2000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCindralModel m;
        // The starting sizes go straight into the fields, so that only the put under test passes
        // through a setter.
        m.m_Size = c.size;
        m.m_Number = c.number;
        ASSERT_TRUE(m.AllocateBuffers());
        if (c.setSize)
            m.SetSize(c.value);
        else
            m.SetNumber(c.value);
        EXPECT_EQ(m.m_Size, c.wantSize);
        EXPECT_EQ(m.m_Number, c.wantNumber);
        EXPECT_EQ(m.settings.size, c.wantSize);
        EXPECT_EQ(m.settings.number, c.wantNumber);
        EXPECT_EQ(m.image.size(), std::size_t(c.wantSize) * std::size_t(c.wantNumber));
        // Widened before multiplying, so that the product can't overflow 32 bits and pass by
        // wrapping round.
        EXPECT_LE(int64_t(m.m_Size) * m.m_Number, cindral::kMaxCells);
        if (!c.setSize) {
            EXPECT_EQ(m.row_times.size(), std::size_t(c.wantNumber) + 1);
            EXPECT_EQ(m.row_edges.size(), std::size_t(c.wantNumber) + 1);
            // A new Number also resets the vertical range to start half a row below row 0. For
            // 20,000 rows Mathdy becomes 19,999.5.
            EXPECT_DOUBLE_EQ(m.m_Mathly, -0.5);
            EXPECT_DOUBLE_EQ(m.m_Mathdy, c.wantNumber - 0.5);
        } else {
            EXPECT_EQ(m.x_coords.size(), std::size_t(c.wantSize));
            EXPECT_EQ(m.column_edges.size(), std::size_t(c.wantSize) + 10);
        }
    }
}

TEST(ModelSizes, TinyBudgetShrinksNumberToTen) {
    CCindralModel m;
    m.setMemoryBudget(1 << 19);
    ASSERT_TRUE(m.AllocateBuffers());
    // Ten is a floor, not a fit: at the 80,412 bytes a row used in the sum below, ten rows take
    // about 804,000 bytes, more than the 524,288 allowed.
    EXPECT_EQ(m.m_Number, 10); // the first allocation keeps to the budget too
    m.SetNumber(20000);
    EXPECT_EQ(m.m_Number, 10);
    EXPECT_EQ(m.settings.number, 10);
    // After all the shrinking there must still be an image, and a draw buffer that matches the ten
    // rows.
    ASSERT_TRUE(m.image);
    EXPECT_EQ(m.row_order.size(), std::size_t(cindral::kDrawColumns) * 10);

    // A budget that holds some rows stops the golden-ratio retry there.
    m.setMemoryBudget(uint64_t(1000) * (100 * 4 + 80000 + 12) + 12);
    // The budget covers 1,000 rows. Each failed try multiplies the number by about 0.618 and
    // rounds down, so 1,179 is still too many and 728 is the first that fits. The retry does not
    // go back up to look for the largest number that would fit.
    m.SetNumber(5000);
    EXPECT_EQ(m.m_Number, 728); // 5000 -> 3090 -> 1909 -> 1179 -> 728
}

TEST_F(Model, ResetEmptiesTheRing) {
    std::vector<float> row(100, 2.0f);
    m.Paint(row.data());
    m.Paint(row.data());
    // After two paints the current row is 1, the index whose time is checked once Reset has run.
    m.SetData(45000.0);
    m.Reset();
    EXPECT_EQ(m.current_row, -1);
    EXPECT_FALSE(m.ring_full);
    EXPECT_EQ(m.image[0], 0.0f);
    EXPECT_EQ(m.row_times[1], 0.0);
    // Painting again shows that the ring restarts at row 0 and does not go on from row 2.
    m.Paint(row.data());
    EXPECT_EQ(m.current_row, 0);
    EXPECT_EQ(m.image[0], 2.0f);
}

TEST_F(Model, DateRangeGivesRowTimesAndDeltaT) {
    // Fills the record directly, as a reader would, then lets ApplyLoadedSettings carry it over to
    // the properties. With dates, mathdy is the end of the range and not its width.
    m.settings.number = 10;
    m.settings.size = 50;
    m.settings.mathly = 45000.0;
    m.settings.mathdy = 45000.5;
    m.settings.x_first = 0;
    m.settings.x_end = 49;
    ASSERT_EQ(m.ApplyLoadedSettings(), 0);
    EXPECT_TRUE(m.ordinate_dates);
    EXPECT_EQ(m.m_Number, 10);
    EXPECT_EQ(m.m_Size, 50);
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(m.row_times[i], 45000.0 + 0.05 * i);
    // Half a day over ten rows is 0.05 days a row, or 4,320 seconds. The tolerance absorbs the
    // rounding of a difference between two large dates.
    EXPECT_NEAR(m.m_DeltaT, 4320.0, 1e-6);
    EXPECT_DOUBLE_EQ(m.m_Mathdx, 48.5); // Xend less half a point step
}

TEST_F(Model, LoadedSizesDoNotCutEachOther) {
    // Sets a trap: 2,000 points against the old 32,768 rows would be 65,536,000 cells, so applying
    // the new size first would cut it to 1,220. Both new sizes have to be judged together, where
    // 200,000 cells fit easily.
    m.SetNumber(32768);
    ASSERT_EQ(m.m_Number, 32768);
    m.settings.size = 2000;
    m.settings.number = 100;
    ASSERT_EQ(m.ApplyLoadedSettings(), 0);
    EXPECT_EQ(m.m_Size, 2000);
    EXPECT_EQ(m.m_Number, 100);
    EXPECT_DOUBLE_EQ(m.m_DeltaT, 0.0 + 1.0); // mathdy 0: DeltaT 0 keeps the step
}

TEST_F(Model, ParseImageTextExample) {
    const std::string text = "1.5\t-2\t7\t\r\n#\t3e2\t9";
    // The 42s mark cells beforehand: three that the first line must overwrite, and below one that
    // must stay untouched.
    for (int i = 0; i < 3; ++i)
        m.image[std::size_t(i) * 100] = 42;
    m.image[std::size_t(2) * 100 + 1] = 42;
    m.ParseImageText(text.data(), 10, 10, text.size());
    EXPECT_EQ(m.image[0], 1.5f);
    EXPECT_EQ(m.image[100], -2.0f);
    EXPECT_EQ(m.image[200], 7.0f);
    EXPECT_TRUE(std::isnan(m.image[1]));
    EXPECT_EQ(m.image[101], 300.0f);
    EXPECT_EQ(m.image[201], 42.0f); // "9" has no tab after it
}

TEST(ValueCells, EdgeCases) {
    struct Case {
        const char* text;
        float want; // NaN compares as NaN
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both huge exponents stop at 61, enough steps of ten to reach infinity or zero. The long
    // integer saturates at its twentieth digit, and the long fraction drops what follows its
    // eighteenth. A minus counts anywhere before the exponent, so "5-" is -5. A '#' or 'N' makes
    // the whole cell NaN, whatever digits stand around it.
    const Case cases[] = {
        {"1.5", 1.5f},
        {"-0.250000", -0.25f},
        {"3,75", 3.75f},
        {"1e2000000000", inf},
        {"1e-2000000000", 0.0f},
        {"1234567890123456789012345", 9223372036854775807.0f},
        {"0.1234567890123456789012345", 0.123456789012345678f},
        {"-", -0.0f},
        {"5-", -5.0f},
        {"1.#QNAN0", nan},
        {"-1.#IND00", nan},
        {"No data", nan},
        {"2.5e3", 2500.0f},
        {"", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const float got = cindral::ParseCellValue(c.text, std::strlen(c.text));
        // NaN is not equal even to itself, so it needs its own check.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got));
        else {
            EXPECT_EQ(got, c.want);
            // Minus zero equals zero in a comparison, so only the sign bit shows that "-" gave -0.
            EXPECT_EQ(std::signbit(got), std::signbit(c.want));
        }
    }
}

TEST(ValueCells, LookAheadStaysInsideTheText) {
    // A "-" as the very last byte, and "." one before the end: the look-aheads
    // of three and one places must not read past the buffer (ASan checks).
    const char* tails[] = {"-", "1-", ".", "1.", ",#"};
    for (const char* t : tails) {
        const std::size_t n = std::strlen(t);
        // The block has exactly n bytes and no terminator. A look-ahead in the string literal
        // itself would land on its closing zero and go unnoticed.
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), t, n);
        // None of the tails contains a tab, so the sink is not called: only the reads matter here.
        cindral::ScanValueCells(exact.get(), n, 10, 10, [](int32_t, int32_t, float) {});
        (void)cindral::ParseCellValue(exact.get(), n);
    }
}

TEST(ReadoutFormat, FromTheFourthConversionOnItPrintsLiterally) {
    EXPECT_EQ(cindral::FilterReadoutFormat(u"x=%7.1f y=%7.1f z=%7.1f"), u"x=%7.1f y=%7.1f z=%7.1f");
    // Three conversions stay live, and the percent sign of the fourth is doubled, so printf prints
    // it as text and does not reach for an argument that was not passed.
    EXPECT_EQ(cindral::FilterReadoutFormat(u"a%f b%f c%f d%f"), u"a%f b%f c%f d%%f");
    // Long formats are cut to 199 units, the same length as the font name.
    EXPECT_EQ(cindral::FilterReadoutFormat(std::u16string(300, u'a')).size(), 199u);
}
