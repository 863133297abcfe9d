// The settings block: its defaults, what the defaults leave alone, the check
// and the Y window conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "graphsettings/Struct_belvar.h"

namespace {

// Reads up to the first zero unit, so the field must be terminated. The std::u16string result
// makes EXPECT_EQ compare the text instead of two pointers.
std::u16string text(const char16_t* field) {
    return std::u16string(field);
}

// Builds the default name expected for a zero-based graph index: 12 gives "Сигнал 12". The digits
// are ASCII, so widening each char on its own is enough.
std::u16string graphName(int i) {
    std::u16string s = u"Сигнал ";
    for (char c : std::to_string(i))
        s += char16_t(c);
    return s;
}

TEST(StructBelvar, FreshBlockHasTheDefaults) {
    auto b = std::make_unique<Struct_belvar>();
    // A literal rather than sizeof: if the stored size changes, this fails instead of both sides
    // moving together.
    EXPECT_EQ(b->sizeofgrid, 294816u);
    EXPECT_EQ(b->type_struct, 2019);
    EXPECT_EQ(b->number, 1);
    EXPECT_EQ(b->size, 100);
    EXPECT_EQ(b->x_first, 1.0);
    EXPECT_EQ(b->x_end, 100.0);
    // The window indices are zero-based and both ends belong to the window, so 0 to 99 makes
    // countViewX 99 - 0 + 1 = 100.
    EXPECT_EQ(b->indexViewX_left, 0);
    EXPECT_EQ(b->indexViewX_rigth, 99);
    EXPECT_EQ(b->countViewX, 100);
    EXPECT_EQ(b->font_size, 10);
    EXPECT_EQ(b->fontSizeLegend, 10);
    EXPECT_EQ(b->upor_delta, 1e-6);
    EXPECT_EQ(b->upor_down, -1e8);
    EXPECT_EQ(b->upor_up, 1e8);
    EXPECT_EQ(b->reserved2, 2.0);
    EXPECT_EQ(b->math_width_y, 2.0);
    EXPECT_EQ(b->cursor_color, 0xFF0000u);
    EXPECT_EQ(b->fon_color, 0xF0F0F0u);
    EXPECT_EQ(b->grid_color, 0xC0C0C0u);
    EXPECT_EQ(b->legend_color, 0xC02020u);
    EXPECT_EQ(b->show_scale_prop_page, 1);
    EXPECT_EQ(b->showLegend, 1);
    EXPECT_EQ(b->showCursor, 1);
    // The fields the defaults leave alone are zero, not what the memory held.
    EXPECT_EQ(b->reserved1, 0);
    EXPECT_EQ(b->reserved4, 0.0);
    EXPECT_EQ(b->draw_header, 0);
    for (int i = 0; i < kBelvarMaxGraphs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(b->graph_text[i]), graphName(i));
        // The colours repeat after 47 graphs: graph 46 has the last entry, graph 47 starts again
        // at entry 0 and graph 50 has entry 3.
        EXPECT_EQ(b->graph_color[i], kBelvarPalette[i % 47]);
        EXPECT_EQ(b->valid[i], 1);
        EXPECT_EQ(b->line_width[i], 1);
        EXPECT_EQ(b->type_line[i], 0);
        EXPECT_EQ(text(b->frm2[i]), u"");
    }
    EXPECT_EQ(b->graph_color[47], b->graph_color[0]);
    // The loop compares the block with this same table, so a wrong table entry would go unnoticed
    // there. These literals pin some entries on their own.
    EXPECT_EQ(kBelvarPalette[0], 0x0025BAu);
    EXPECT_EQ(kBelvarPalette[30], 0x008209u);
    EXPECT_EQ(kBelvarPalette[31], 0x159700u);
    EXPECT_EQ(kBelvarPalette[46], 0xB5BD00u);
    for (int i = 0; i < kBelvarAxisCount; ++i) {
        EXPECT_EQ(b->axis[i].Side, i);
        EXPECT_EQ(b->axis[i].UseAxis, i == 0 ? 1 : 0);
        EXPECT_EQ(b->axis[i].Multiplicative, 1.0f);
    }
    for (const AdditionalWindowRecord& w : b->windows) {
        EXPECT_EQ(w.Visible, 0);
        EXPECT_EQ(w.FonColor, 0xD2D2D2u);
    }
    for (const CursorRecord& c : b->cursors) {
        // IndexGraph and Color start at -1, not 0, so a cursor record that was merely zeroed fails
        // here.
        EXPECT_EQ(c.IndexGraph, -1);
        EXPECT_EQ(c.Color, -1);
        EXPECT_EQ(c.Visible, 0);
    }
}

// Runs the defaults over a block filled with a known byte. The fresh-block test sees zeros in
// these same fields, so it cannot tell a field that was set to zero from one that was skipped;
// this one can.
TEST(StructBelvar, DefaultsLeaveTheirExceptionsAlone) {
    auto b = std::make_unique<Struct_belvar>();
    // The cast to void* keeps GCC from warning about memset over a class type that has its own
    // initialisation.
    std::memset(static_cast<void*>(b.get()), 0xAB, sizeof *b);
    SetDefaultGridSettings(b.get());
    // Compares byte by byte, so one changed byte anywhere in a field is enough to fail, whatever
    // the type of the field.
    const auto untouched = [](const void* p, std::size_t n) {
        const auto* q = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (q[i] != 0xAB) return false;
        return true;
    };
    EXPECT_TRUE(untouched(&b->reserved1, sizeof b->reserved1));
    EXPECT_TRUE(untouched(b->type_line, sizeof b->type_line));
    EXPECT_TRUE(untouched(&b->reserved4, sizeof b->reserved4));
    EXPECT_TRUE(untouched(&b->draw_header, sizeof b->draw_header));
    EXPECT_TRUE(untouched(b->cursors, sizeof b->cursors));
    // What it does set, it sets whole.
    EXPECT_EQ(b->countViewX, 100);
    EXPECT_EQ(b->left_x, 0);
    EXPECT_EQ(b->spectr, 0);
    // An empty text needs only its first unit to be zero. The high indices below look far behind
    // that terminator, where a fill that stopped early would leave 0xAB.
    EXPECT_EQ(b->frm1[0], 0);
    EXPECT_EQ(b->frm2[239][199], 0);
    EXPECT_EQ(b->font_name[199], 0);
    EXPECT_EQ(b->axis[3].band_width, 0);
    EXPECT_EQ(b->axis[3].Text[199], 0);
    EXPECT_EQ(b->windows[98].Text[399], 0);
    EXPECT_EQ(b->windows[98].WindowPointY, 0);
    // There is nothing to compare after a null block: the call only has to return.
    SetDefaultGridSettings(nullptr);
}

TEST(StructBelvar, CursorRecordInit) {
    CursorRecord c;
    std::memset(static_cast<void*>(&c), 0x5A, sizeof c);
    // Every byte was 0x5A before the call, so each value checked below must have been written by
    // it, the zeros included.
    InitCursorRecord(c);
    EXPECT_EQ(c.Visible, 0);
    EXPECT_EQ(c.ViewLine, 0);
    EXPECT_EQ(c.Shape, 0);
    EXPECT_EQ(c.PositionX, 0);
    EXPECT_EQ(c.PositionY, 0.0);
    EXPECT_EQ(c.IndexGraph, -1);
    EXPECT_EQ(c.Color, -1);
    EXPECT_EQ(c.BindGraph, 0);
}

// One row of the table for CheckGridSettings. The name also becomes part of the test name, so it
// must be unique and hold only letters, digits and underscores.
struct CheckCase {
    const char* name;
    // Applied to a block with the defaults, so a row names just the fields in which it differs
    // from them.
    std::function<void(Struct_belvar&)> edit;
    bool result;
    // Expected after the check (only for a true result; a false one must leave the block as it was).
    std::function<void(const Struct_belvar&)> expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the row. Without it a
// failure would show the raw bytes of the structure.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, NormalisesOrRefuses) {
    const CheckCase& c = GetParam();
    auto b = std::make_unique<Struct_belvar>();
    c.edit(*b);
    // Copied after the edit, so the comparison below sees only what the check itself changed.
    auto before = std::make_unique<Struct_belvar>(*b);
    EXPECT_EQ(CheckGridSettings(b.get()), c.result);
    if (!c.result) {
        // Comparing bytes also works for the rows that put NaN into the x range; with == a NaN
        // would differ from itself. The return below is needed as well, because refused rows have
        // an empty expect, and calling that would throw.
        EXPECT_EQ(std::memcmp(b.get(), before.get(), sizeof *b), 0) << "a refused block was changed";
        return;
    }
    c.expect(*b);
    // What the control relies on from a true answer.
    EXPECT_LE(0, b->indexViewX_left);
    // Strictly less: an accepted window has at least two points, so countViewX is at least 2.
    EXPECT_LT(b->indexViewX_left, b->indexViewX_rigth);
    EXPECT_LT(b->indexViewX_rigth, b->size);
    EXPECT_EQ(b->countViewX, b->indexViewX_rigth - b->indexViewX_left + 1);
    EXPECT_TRUE(b->number >= 1 && b->number <= 240);
    EXPECT_TRUE(b->ind >= 0 && b->ind < b->number);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The table shows where the check refuses and where it repairs. A size of 1 or 700000, an
// alt_coords outside 0 to 2, and an x range that is empty or not finite are refused. A bad window,
// cursor position, axis type, graph count or graph index is corrected instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    ::testing::Values(
        CheckCase{"SizeOne", [](Struct_belvar& b) { b.size = 1; }, false, {}},
        CheckCase{"SizeAboveTheControlsLimit", [](Struct_belvar& b) { b.size = 700000; }, false, {}},
        CheckCase{"AltCoordsThree", [](Struct_belvar& b) { b.alt_coords = 3; }, false, {}},
        CheckCase{"AltCoordsNegative", [](Struct_belvar& b) { b.alt_coords = -1; }, false, {}},
        CheckCase{"XEndEqualsXFirst", [](Struct_belvar& b) { b.x_end = b.x_first; }, false, {}},
        CheckCase{"XEndNaN", [](Struct_belvar& b) { b.x_end = kNaN; }, false, {}},
        CheckCase{"XEndInfinite", [](Struct_belvar& b) { b.x_end = kInf; }, false, {}},
        CheckCase{"XFirstMinusInfinity", [](Struct_belvar& b) { b.x_first = -kInf; }, false, {}},
        CheckCase{"XFirstNaN", [](Struct_belvar& b) { b.x_first = kNaN; }, false, {}},
        CheckCase{"BothInfinite",
                  [](Struct_belvar& b) {
                      // These ends differ and are in ascending order, so only a test for finite
                      // values can refuse them.
                      b.x_first = -kInf;
                      b.x_end = kInf;
                  },
                  false,
                  {}},
        CheckCase{"MaximumSizeIsAccepted", [](Struct_belvar& b) { b.size = 600000; }, true,
                  [](const Struct_belvar& b) { EXPECT_EQ(b.indexViewX_rigth, 99); }},
        CheckCase{"WindowBeyondBothEnds",
                  [](Struct_belvar& b) {
                      // The size is still the default 100, so the last index is 99: -5 rises to 0,
                      // 500 drops to 99, and the count is worked out again.
                      b.indexViewX_left = -5;
                      b.indexViewX_rigth = 500;
                  },
                  true,
                  [](const Struct_belvar& b) {
                      EXPECT_EQ(b.indexViewX_left, 0);
                      EXPECT_EQ(b.indexViewX_rigth, 99);
                      EXPECT_EQ(b.countViewX, 100);
                  }},
        CheckCase{"EmptyWindowGrowsRight",
                  [](Struct_belvar& b) { b.indexViewX_left = b.indexViewX_rigth = 10; }, true,
                  [](const Struct_belvar& b) {
                      // Both ends at 10 would leave a single point. The left end stays and the
                      // right one moves to 11.
                      EXPECT_EQ(b.indexViewX_left, 10);
                      EXPECT_EQ(b.indexViewX_rigth, 11);
                      EXPECT_EQ(b.countViewX, 2);
                  }},
        CheckCase{"LeftBeyondTheEnd", [](Struct_belvar& b) { b.indexViewX_left = b.indexViewX_rigth = 120; },
                  true,
                  [](const Struct_belvar& b) {
                      // The left end may go no further than size - 2 = 98, which leaves index 99
                      // for the right end.
                      EXPECT_EQ(b.indexViewX_left, 98);
                      EXPECT_EQ(b.indexViewX_rigth, 99);
                  }},
        CheckCase{"LeftAtTheLastPoint",
                  [](Struct_belvar& b) {
                      // Here the ends are also in the wrong order. Left goes from 99 to 98 and
                      // right from 20 to 99; they are not swapped.
                      b.indexViewX_left = 99;
                      b.indexViewX_rigth = 20;
                  },
                  true,
                  [](const Struct_belvar& b) {
                      EXPECT_EQ(b.indexViewX_left, 98);
                      EXPECT_EQ(b.indexViewX_rigth, 99);
                  }},
        CheckCase{"AltCoordsOneForcesLogPoints",
                  [](Struct_belvar& b) {
                      // A nonzero alt_coords decides the axis type whatever was stored: 1 turns
                      // type 0 into 2 here, and 2 turns type 1 into 0 in the next row.
                      b.alt_coords = 1;
                      b.type_x_axis = 0;
                  },
                  true, [](const Struct_belvar& b) { EXPECT_EQ(b.type_x_axis, 2); }},
        CheckCase{"AltCoordsTwoForcesLinear",
                  [](Struct_belvar& b) {
                      b.alt_coords = 2;
                      b.type_x_axis = 1;
                  },
                  true, [](const Struct_belvar& b) { EXPECT_EQ(b.type_x_axis, 0); }},
        CheckCase{"AltCoordsZeroTurnsTwoIntoOne",
                  [](Struct_belvar& b) {
                      // Type 2 is what alt_coords 1 sets. With alt_coords 0 it is not kept but
                      // becomes 1.
                      b.alt_coords = 0;
                      b.type_x_axis = 2;
                  },
                  true, [](const Struct_belvar& b) { EXPECT_EQ(b.type_x_axis, 1); }},
        CheckCase{"AltCoordsZeroTurnsNegativeIntoZero", [](Struct_belvar& b) { b.type_x_axis = -4; }, true,
                  [](const Struct_belvar& b) { EXPECT_EQ(b.type_x_axis, 0); }},
        CheckCase{"CursorBeyondTheWindow", [](Struct_belvar& b) { b.position_of_cursor = 500; }, true,
                  [](const Struct_belvar& b) { EXPECT_EQ(b.position_of_cursor, 99); }},
        CheckCase{"CursorBeforeTheWindow",
                  [](Struct_belvar& b) {
                      // The right end stays at 99, so the window is 30 to 99. The cursor is held
                      // inside the window, not just inside the data: 3 is a valid point but still
                      // moves to 30.
                      b.indexViewX_left = 30;
                      b.position_of_cursor = 3;
                  },
                  true, [](const Struct_belvar& b) { EXPECT_EQ(b.position_of_cursor, 30); }},
        CheckCase{"NumberAboveTheArrays",
                  [](Struct_belvar& b) {
                      // The order of the corrections matters: number drops to 240 first, then ind
                      // to 240 - 1 = 239. Limited against the old number 500, an ind of 400 would
                      // have passed.
                      b.number = 500;
                      b.ind = 400;
                  },
                  true,
                  [](const Struct_belvar& b) {
                      EXPECT_EQ(b.number, 240);
                      EXPECT_EQ(b.ind, 239);
                  }},
        CheckCase{"NumberZeroAndNegativeIndex",
                  [](Struct_belvar& b) {
                      // At least one graph has to remain, otherwise no value of ind would be
                      // valid.
                      b.number = 0;
                      b.ind = -3;
                  },
                  true,
                  [](const Struct_belvar& b) {
                      EXPECT_EQ(b.number, 1);
                      EXPECT_EQ(b.ind, 0);
                  }},
        CheckCase{"IndexBeyondTheGraphs",
                  [](Struct_belvar& b) {
                      // The index is zero-based, so an ind equal to number is already one too far.
                      b.number = 5;
                      b.ind = 5;
                  },
                  true, [](const Struct_belvar& b) { EXPECT_EQ(b.ind, 4); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StructBelvar, CheckRefusesNull) {
    EXPECT_FALSE(CheckGridSettings(nullptr));
}

TEST(StructBelvar, YWindowConversions) {
    // With type 1 the scale holds decimal exponents: 0 to 0 + 2 stands for 10^0 = 1 to 10^2 = 100,
    // so the lower end is 1 and the height 99.
    const MathYWindow m = ScaleToMathY(1, 0.0, 2.0);
    EXPECT_DOUBLE_EQ(m.Mathly, 1.0);
    EXPECT_DOUBLE_EQ(m.Mathdy, 99.0);
    // The way back: log10(1) = 0 is the lower end, and log10(1 + 99) - 0 = 2 the width.
    const ScaleYWindow s = MathYToScale(1, 1.0, 99.0);
    EXPECT_DOUBLE_EQ(s.math_min_y, 0.0);
    EXPECT_DOUBLE_EQ(s.math_width_y, 2.0);
    // A negative exponent is valid too: -1 to 0 becomes 0.1 to 1. The upper end is checked as a
    // sum because the height is stored, not the end.
    const MathYWindow m2 = ScaleToMathY(1, -1.0, 1.0);
    EXPECT_DOUBLE_EQ(m2.Mathly, 0.1);
    EXPECT_DOUBLE_EQ(m2.Mathly + m2.Mathdy, 1.0);
    // For these other types both directions pass the numbers through unchanged, hence the exact
    // comparison and a negative lower end, which has no logarithm.
    for (int type : {0, 2, -1}) {
        const MathYWindow l = ScaleToMathY(type, -3.5, 7.25);
        EXPECT_EQ(l.Mathly, -3.5);
        EXPECT_EQ(l.Mathdy, 7.25);
        const ScaleYWindow b = MathYToScale(type, -3.5, 7.25);
        EXPECT_EQ(b.math_min_y, -3.5);
        EXPECT_EQ(b.math_width_y, 7.25);
    }
}

} // namespace
