/*
 * Checks how a Variant converts between types, tells null text from empty text, and reads and
 * writes through a reference. Conversions are table-driven: each ConversionCase becomes one test,
 * which calls changeType and compares the result code and, on success, the value. The reference
 * tests use local variables as the caller's storage and look at them directly after a write.
 */
#include "varnik/com/variant.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace varnik::com;

namespace {

// One row of the table. Rows that expect a failure leave expected as an empty Variant, which is
// never compared.
struct ConversionCase {
    const char* label;
    Variant from;
    VarType to;
    HRESULT result;
    Variant expected; // checked only on success
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, FollowsOleRules) {
    const auto& c = GetParam();
    Variant out;
    // The code is asserted first, so a conversion that ends differently stops here and its output
    // is not examined.
    ASSERT_EQ(c.from.changeType(c.to, out), c.result) << c.label;
    if (succeeded(c.result)) {
        EXPECT_TRUE(out == c.expected) << c.label << ": got " << out.toDisplay();
    }
}

// An address that needs more than 32 bits: cut to 32 it would become 0x56789ABC, so any narrowing
// on the way shows. It is compared as a number and never dereferenced.
const void* const kHighAddress = reinterpret_cast<const void*>(uintptr_t(0x123456789ABCull));

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        ConversionCase{"bool -1 into i4 stays -1", Variant::rawBool(-1), VarType::I4, S_OK,
                       Variant(int32_t(-1))},
        ConversionCase{"bool -1 into ui1 is the raw low byte", Variant::rawBool(-1), VarType::UI1, S_OK,
                       Variant(uint8_t(255))},
        ConversionCase{"bool 1 passes raw", Variant::rawBool(1), VarType::I4, S_OK, Variant(int32_t(1))},
        ConversionCase{"i4 non-zero into bool is -1", Variant(int32_t(7)), VarType::Bool, S_OK,
                       Variant::rawBool(-1)},
        ConversionCase{"r8 2.5 rounds half to even", Variant(2.5), VarType::I4, S_OK, Variant(int32_t(2))},
        ConversionCase{"r8 3.5 rounds half to even", Variant(3.5), VarType::I4, S_OK, Variant(int32_t(4))},
        ConversionCase{"r8 -2.5 rounds half to even", Variant(-2.5), VarType::I2, S_OK, Variant(int16_t(-2))},
        ConversionCase{"r4 into i2 overflows", Variant(40000.0f), VarType::I2, DISP_E_OVERFLOW, Variant()},
        ConversionCase{"i4 300 into ui1 overflows", Variant(int32_t(300)), VarType::UI1, DISP_E_OVERFLOW,
                       Variant()},
        ConversionCase{"i4 -1 into ui4 overflows", Variant(int32_t(-1)), VarType::UI4, DISP_E_OVERFLOW,
                       Variant()},
        ConversionCase{"ui8 max into i8 overflows", Variant(UINT64_MAX), VarType::I8, DISP_E_OVERFLOW,
                       Variant()},
        ConversionCase{"r8 3e38 into r4 fits", Variant(3e38), VarType::R4, S_OK, Variant(3e38f)},
        ConversionCase{"r8 1e39 into r4 overflows", Variant(1e39), VarType::R4, DISP_E_OVERFLOW, Variant()},
        ConversionCase{"text number into r4", Variant(u" 12.5 "), VarType::R4, S_OK, Variant(12.5f)},
        ConversionCase{"text integer into i4", Variant(u"-42"), VarType::I4, S_OK, Variant(int32_t(-42))},
        ConversionCase{"text that is no number", Variant(u"12x"), VarType::R8, DISP_E_TYPEMISMATCH,
                       Variant()},
        ConversionCase{"null text is no number", Variant::nullText(), VarType::I4, DISP_E_TYPEMISMATCH,
                       Variant()},
        ConversionCase{"text True into bool", Variant(u"true"), VarType::Bool, S_OK, Variant::rawBool(-1)},
        ConversionCase{"i4 into text", Variant(int32_t(-5)), VarType::Text, S_OK, Variant(u"-5")},
        ConversionCase{"r4 into text is the shortest form", Variant(0.1f), VarType::Text, S_OK,
                       Variant(u"0.1")},
        ConversionCase{"empty into i4 is 0", Variant(), VarType::I4, S_OK, Variant(int32_t(0))},
        ConversionCase{"empty into text is empty text", Variant(), VarType::Text, S_OK, Variant(u"")},
        ConversionCase{"null into i4 is a mismatch", Variant::null(), VarType::I4, DISP_E_TYPEMISMATCH,
                       Variant()},
        ConversionCase{"date into r8 keeps the days", Variant::date(45000.25), VarType::R8, S_OK,
                       Variant(45000.25)},
        ConversionCase{"i4 where an address is expected", Variant(int32_t(0x1000)), VarType::Ptr,
                       DISP_E_TYPEMISMATCH, Variant()},
        ConversionCase{"i8 where an address is expected", Variant(int64_t(0x1000)), VarType::Ptr,
                       DISP_E_TYPEMISMATCH, Variant()},
        ConversionCase{"address into i4", Variant(kHighAddress), VarType::I4, DISP_E_TYPEMISMATCH, Variant()},
        ConversionCase{"address into ui8", Variant(kHighAddress), VarType::UI8, DISP_E_TYPEMISMATCH,
                       Variant()},
        ConversionCase{"address above 4 GiB round-trips", Variant(kHighAddress), VarType::Ptr, S_OK,
                       Variant(kHighAddress)}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so other characters become
        // underscores: "r8 2.5 rounds" gives r8_2_5_rounds. Names must also be unique, so two
        // labels may not differ in punctuation alone.
        std::string n;
        // The cast to unsigned char in the loop matters because isalnum is undefined for negative
        // char values.
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(VariantText, NullIsNotEmpty) {
    Variant nul = Variant::nullText(), empty(u"");
    EXPECT_TRUE(nul.isTextNull());
    EXPECT_FALSE(empty.isTextNull());
    // The two differ although both read as text without characters, so a caller that must tell
    // them apart needs isTextNull.
    EXPECT_FALSE(nul == empty);
    EXPECT_TRUE(nul.asText().empty());
}

TEST(VariantRef, ReadsAndWritesThroughTheCallersStorage) {
    int32_t slot = 5;
    // The Variant holds the address of slot and not a copy, so slot must live as long as ref is
    // used.
    Variant ref = Variant::byRef(VarType::I4, &slot);
    EXPECT_TRUE(ref.value() == Variant(int32_t(5)));
    // The I2 value is converted to the referenced type, I4, before it is stored, so the whole slot
    // becomes -9.
    ASSERT_EQ(ref.assignThroughRef(Variant(int16_t(-9))), S_OK);
    EXPECT_EQ(slot, -9);
    void* p = nullptr;
    Variant pref = Variant::byRef(VarType::Ptr, &p);
    // As in the table, a number is not accepted as an address, even through a reference.
    EXPECT_EQ(pref.assignThroughRef(Variant(int32_t(1))), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(pref.assignThroughRef(Variant(kHighAddress)), S_OK);
    EXPECT_EQ(p, kHighAddress);
}

} // namespace
