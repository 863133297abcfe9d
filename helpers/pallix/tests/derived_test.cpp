// Units after integration, differentiation and squaring.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pallix.h"

namespace {

using Derive = int32_t (*)(const char16_t*, char16_t*, uint32_t, double*);

// One row: fn is called on unit, and status, result and factor are what must come back. size is
// the capacity passed to fn, terminator included; its default equals the length of the buffer in
// the test body, and a row must not go above it.
struct DeriveCase {
    const char* name;
    Derive fn;
    const char16_t* unit;
    int32_t status;
    const char16_t* result;
    double factor;
    uint32_t size = 40;
};

// googletest prints a parameter through this operator, so a failing row is reported by its name
// instead of the raw bytes of the struct. It has to stay in the namespace of DeriveCase to be
// found.
std::ostream& operator<<(std::ostream& os, const DeriveCase& c) {
    return os << c.name;
}

class DerivedUnit : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(DerivedUnit, ResultAndFactor) {
    const DeriveCase& c = GetParam();
    // The buffer and the factor start with values no row expects, so a row passes only if the call
    // writes both. That holds for refusals too: they must leave an empty text and the factor 1.
    char16_t buffer[40] = u"garbage";
    double factor = -5;
    EXPECT_EQ(c.fn(c.unit, buffer, c.size, &factor), c.status);
    EXPECT_EQ(std::u16string(buffer), c.result);
    // The tolerance is relative, about 1e-5 for 9806.65, so a row with a negative factor could not
    // pass.
    EXPECT_NEAR(factor, c.factor, 1e-9 * c.factor);
}

// Accelerations integrate to millimetres: g is 9.80665 m/s², times 1000 gives 9806.65. Volts,
// pascals and seconds keep factor 1 and only change their power of seconds. In с/В•А the slash
// divides by В alone, so с becomes с² and А leads the result. After a leading unit the power -2 is
// written behind a slash, but -3 as с⁻³. Sizes count the terminator: с⁻² needs 4 and fails at 3,
// while мм/с and Па•с need 5 and fail at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DerivedUnit,
    ::testing::Values(DeriveCase{"int1_acc", kvGetUnitDstForInt1, u"м/с²", 0, u"мм/с", 1000},
                      DeriveCase{"int1_acc_caret", kvGetUnitDstForInt1, u"m/s^2", 0, u"mm/s", 1000},
                      DeriveCase{"int1_g", kvGetUnitDstForInt1, u"g", 0, u"мм/с", 9806.65},
                      DeriveCase{"int1_speed", kvGetUnitDstForInt1, u"m/s", 0, u"mm", 1000},
                      DeriveCase{"int2_acc", kvGetUnitDstForInt2, u"м/с²", 0, u"мм", 1000},
                      DeriveCase{"dif1_speed", kvGetUnitDstForDif1, u"м/с", 0, u"м/с²", 1},
                      DeriveCase{"dif1_length", kvGetUnitDstForDif1, u"km", 0, u"mm/s", 1e6},
                      DeriveCase{"dif2_length", kvGetUnitDstForDif2, u"мм", 0, u"м/с²", 0.001},
                      DeriveCase{"fixed_too_small", kvGetUnitDstForInt1, u"м/с²", kvErrorSmall, u"", 1, 4},
                      DeriveCase{"int1_volt", kvGetUnitDstForInt1, u"В", 0, u"В•с", 1},
                      DeriveCase{"dif1_volt", kvGetUnitDstForDif1, u"В", 0, u"В/с", 1},
                      DeriveCase{"int2_volt", kvGetUnitDstForInt2, u"В", 0, u"В•с²", 1},
                      DeriveCase{"dif2_volt", kvGetUnitDstForDif2, u"В", 0, u"В/с²", 1},
                      DeriveCase{"int1_latin", kvGetUnitDstForInt1, u"V", 0, u"V•s", 1},
                      DeriveCase{"int1_volt_per_s", kvGetUnitDstForInt1, u"В/с", 0, u"В", 1},
                      DeriveCase{"dif1_volt_per_s", kvGetUnitDstForDif1, u"В/с", 0, u"В/с²", 1},
                      DeriveCase{"int1_caret_exponent", kvGetUnitDstForInt1, u"В/с^3", 0, u"В/с²", 1},
                      DeriveCase{"int1_second", kvGetUnitDstForInt1, u"с", 0, u"с²", 1},
                      DeriveCase{"dif1_second", kvGetUnitDstForDif1, u"с", 0, u"", 1},
                      DeriveCase{"dif1_seconds_first", kvGetUnitDstForDif1, u"с•В", 0, u"В", 1},
                      DeriveCase{"int1_per_second_first", kvGetUnitDstForInt1, u"с/В", 0, u"В⁻¹•с²", 1},
                      DeriveCase{"int1_seconds_over_product", kvGetUnitDstForInt1, u"с/В•А", 0, u"А/В•с²", 1},
                      DeriveCase{"int2_power_three", kvGetUnitDstForInt2, u"В•с", 0, u"В•с³", 1},
                      DeriveCase{"dif2_negative_three", kvGetUnitDstForDif2, u"В/с", 0, u"В•с⁻³", 1},
                      DeriveCase{"int1_pascal", kvGetUnitDstForInt1, u"Па", 0, u"Па•с", 1},
                      DeriveCase{"int1_star", kvGetUnitDstForInt1, u"В*с", 0, u"В•с²", 1},
                      DeriveCase{"mixed_script", kvGetUnitDstForInt1, u"mВ", kvErrorScript, u"", 1},
                      DeriveCase{"no_letter", kvGetUnitDstForInt1, u"%", kvErrorScript, u"", 1},
                      DeriveCase{"general_too_small", kvGetUnitDstForInt1, u"Па", kvErrorSmall, u"", 1, 4},
                      DeriveCase{"empty_int1", kvGetUnitDstForInt1, u"", 0, u"с", 1, 2},
                      DeriveCase{"empty_int2", kvGetUnitDstForInt2, u"", 0, u"с²", 1, 3},
                      DeriveCase{"empty_dif1", kvGetUnitDstForDif1, u"", 0, u"с⁻¹", 1, 4},
                      DeriveCase{"empty_dif2", kvGetUnitDstForDif2, u"", 0, u"с⁻²", 1, 4},
                      DeriveCase{"empty_dif2_small", kvGetUnitDstForDif2, u"", kvErrorSmall, u"", 1, 3}));

TEST(DerivedUnit, Nulls) {
    char16_t buffer[8] = u"x";
    double factor = 0;
    // A null destination still resets the factor to 1, and a null source below still empties the
    // destination.
    EXPECT_EQ(kvGetUnitDstForInt1(u"В", nullptr, 8, &factor), kvErrorNull);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(kvGetUnitDstForInt1(nullptr, buffer, 8, &factor), kvErrorNull);
    EXPECT_EQ(buffer[0], 0);
}

// size goes in as the capacity and sizeAfter is what the same variable must hold after the call.
struct SquareCase {
    const char16_t* unit;
    int32_t status;
    const char16_t* result;
    uint32_t size;
    uint32_t sizeAfter;
};

std::ostream& operator<<(std::ostream& os, const SquareCase& c) {
    return os << c.size << "_" << c.status;
}

class Squaring : public ::testing::TestWithParam<SquareCase> {};

TEST_P(Squaring, Cases) {
    const SquareCase& c = GetParam();
    // The filler tells an emptied buffer from an untouched one: with size 0 there is no room even
    // for a terminator, so the last row expects the filler back.
    char16_t buffer[40] = u"garbage";
    uint32_t size = c.size;
    EXPECT_EQ(kvSquaringUnit(c.unit, buffer, &size), c.status);
    EXPECT_EQ(std::u16string(buffer), c.result);
    EXPECT_EQ(size, c.sizeAfter);
}

// Each exponent doubles and the separators stay as written: с² gives с⁴, and 0.5 gives 1, which is
// not printed. The result м²/с² has 5 characters, so with size 3 the call asks for 6 through size,
// and with exactly 6 it succeeds. Success leaves size as it was, 40 staying 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, Squaring,
    ::testing::Values(SquareCase{u"м/с", 0, u"м²/с²", 40, 40}, SquareCase{u"м/с²", 0, u"м²/с⁴", 40, 40},
                      SquareCase{u"с⁻¹", 0, u"с⁻²", 40, 40}, SquareCase{u"Гц⁰·⁵", 0, u"Гц", 40, 40},
                      SquareCase{u"В•А*Ом", 0, u"В²•А²*Ом²", 40, 40}, SquareCase{u"/с", 0, u"/с²", 40, 40},
                      SquareCase{u"м/с", kvErrorNeedSize, u"", 3, 6}, SquareCase{u"м/с", 0, u"м²/с²", 6, 6},
                      SquareCase{u"", 0, u"", 40, 40}, SquareCase{u"м/с", kvErrorEmpty, u"garbage", 0, 0}));

TEST(Squaring, Nulls) {
    uint32_t size = 4;
    // Left uninitialised because only the status is checked here.
    char16_t buffer[4];
    EXPECT_EQ(kvSquaringUnit(nullptr, buffer, &size), kvErrorNull);
    EXPECT_EQ(kvSquaringUnit(u"м", nullptr, &size), kvErrorNull);
    EXPECT_EQ(kvSquaringUnit(u"м", buffer, nullptr), kvErrorNull);
}

} // namespace
