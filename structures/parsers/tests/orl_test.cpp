/*
 * Checks CKytParserOrl against descriptors and data built byte by byte: field lookups, value
 * texts, writes, failed parses and damaged input. Tests on the Orl fixture start from one sample
 * pair already parsed in structure mode, while the others create their own parser so that mode,
 * data length and missing data can vary. Where a mode is set, SetMode comes before the Parser call
 * it should affect, and the getters and WriteValue then work on what that call stored. Fields are
 * addressed by block position from 0, so the leading structure-only block makes "u" field 1.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <random>
#include <stdexcept>

#include "fixtures.h"
#include "strovik/parser_orl.h"

using namespace fixtures;
using kyt::schema1::BaseType;
using kytparserorl::CKytParserOrl;
using kytparserorl::KytParserModeStructure;

namespace {

// Fields: u8 "u" @40, i8 "c" @41, i16 "s" @42, i32[2] "arr" @44, float "f" @52,
// double "d" @56, text[8] "txt" @64; structure size 80.
Bytes SampleDescriptor() {
    // The second argument of each block is a power of two for the element count: 1 gives "arr" 2
    // elements, 3 gives "txt" 8 bytes. The last field ends at 64 + 8 = 72, and the 8-byte trailer
    // brings the data to 80.
    return descriptor(
        {block(255, 0, {str(0, "Sample title"), str(1, "Sample"), str(2, "About it")}),
         block(2, 0, {str(1, "u"), values<uint8_t>(3, {7}), str(15, "grp")}),
         block(3, 0, {str(1, "c"), str(2, "a char"), u32s(13, {1}), raw(23, {})}),
         block(5, 0, {str(1, "s"), values<int16_t>(8, {1, -2}), strs(9, {"one", "two"}), u32s(4, {9})}),
         block(7, 1, {str(1, "arr")}), block(10, 0, {str(1, "f")}), block(11, 0, {str(1, "d")}),
         block(1, 3, {str(1, "txt")})});
}

Bytes SampleData() {
    Bytes d = structure(80);
    // Both bytes hold 65 so that number and character handling can be told apart: the u8 field
    // reads back as "65", the i8 field as "A".
    d[40] = 65;
    d[41] = 65;
    int16_t s = -300;
    std::memcpy(&d[42], &s, 2);
    int32_t a[2] = {11, -12};
    std::memcpy(&d[44], a, 8);
    float f = 0.1f;
    std::memcpy(&d[52], &f, 4);
    double x = 1e20;
    std::memcpy(&d[56], &x, 8);
    std::memcpy(&d[64], "hi\0", 3);
    // structure() closed the buffer while its payload was still zero, so the CRC must be computed
    // again over the values written since.
    close(d);
    return d;
}

class Orl : public ::testing::Test {
protected:
    void SetUp() override {
        desc = SampleDescriptor();
        data = SampleData();
        p.SetMode(KytParserModeStructure);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // failed parse.
        ASSERT_EQ(p.Parser(desc.data(), desc.size(), data.data(), data.size()), 0);
    }
    Bytes desc, data;
    CKytParserOrl p;
};

TEST_F(Orl, NamesAndProperties) {
    EXPECT_EQ(p.GetListPages(), 1);
    EXPECT_EQ(p.GetListFields(), 8);
    EXPECT_EQ(p.GetStructName(), u"Sample");
    EXPECT_EQ(p.GetStructTitle(), u"Sample title");
    EXPECT_EQ(p.GetStructDescription(), u"About it");
    EXPECT_EQ(p.GetFieldName(1), u"u");
    // A field number past the end gives a neutral answer for names and types, but the offset
    // getters below throw std::out_of_range for it.
    EXPECT_EQ(p.GetFieldName(99), u"");
    EXPECT_EQ(p.GetFieldType(3), BaseType::Int16);
    EXPECT_EQ(p.GetFieldType(99), BaseType::NoData);
    EXPECT_EQ(p.GetFiledDescription(2), u"a char");
    // The default is a single u8 with value 7, and it comes back as the character U+0007, not as
    // the digit "7". GetCurrentVal differs here: it prints this same field as a number.
    EXPECT_EQ(p.GetFieldDefault(1), u"\u0007");
    EXPECT_EQ(p.GetFieldGroup(1), u"grp");
    EXPECT_EQ(p.GetFiledControl(3), 9);
    // -1 stands for a missing property: field 3 carries property 4 with value 9, field 1 has none.
    // GetListCount uses the same convention.
    EXPECT_EQ(p.GetFiledControl(1), -1);
    EXPECT_TRUE(p.IsFieldHidden(2));
    EXPECT_FALSE(p.IsFieldHidden(1));
    EXPECT_TRUE(p.IsFieldInaccuracy(2));
    EXPECT_FALSE(p.IsFieldMetadata(1));
    EXPECT_EQ(p.GetListCount(3), 2);
    EXPECT_EQ(p.GetListCount(1), -1);
    EXPECT_EQ(p.GetStringListCount(3), 2);
    // Each item is followed by a semicolon, the last one included, so code that splits this text
    // gets an empty tail.
    EXPECT_EQ(p.GetList(3), u"1;-2;");
    EXPECT_EQ(p.GetStringList(3), u"one;two;");
    EXPECT_EQ(p.GetList(1), u"");
    EXPECT_EQ(p.GetFieldOffset(4), 44u);
    EXPECT_THROW(p.GetFieldOffset(-1), std::out_of_range);
    EXPECT_THROW(p.GetFieldOffset(8), std::out_of_range);
    EXPECT_EQ(p.GetFieldCountPow2(4), 1);
    // Field offset plus index times element size: 44 + 1 * 4 = 48. An index equal to the count
    // gives 0 instead of throwing; only the bad field number throws.
    EXPECT_EQ(p.GetArrayElementOffset(4, 1), 48u);
    EXPECT_EQ(p.GetArrayElementOffset(4, 2), 0u);
    EXPECT_THROW(p.GetArrayElementOffset(8, 0), std::out_of_range);
}

TEST_F(Orl, ValueTexts) {
    EXPECT_EQ(p.GetCurrentVal(0), u""); // structure-only block
    EXPECT_EQ(p.GetCurrentVal(1), u"65");
    EXPECT_EQ(p.GetCurrentVal(2), u"A");
    EXPECT_EQ(p.GetCurrentVal(3), u"-300");
    // For an array field GetCurrentVal shows the first element only; the others need
    // GetFieldArrayVal.
    EXPECT_EQ(p.GetCurrentVal(4), u"11");
    // The stored float is not exactly 0.1, so the text must be the short form that fits float
    // precision, not the digits of the value widened to double.
    EXPECT_EQ(p.GetCurrentVal(5), u"0.1");
    EXPECT_EQ(p.GetCurrentVal(6), u"1e+20");
    EXPECT_EQ(p.GetCurrentVal(7), u"hi");
    EXPECT_EQ(p.GetCurrentVal(8), u"");
    EXPECT_EQ(p.GetFieldArraySize(4, false, 0), 2);
    EXPECT_EQ(p.GetFieldArrayVal(4, 1, false), u"-12");
    EXPECT_EQ(p.GetFieldArrayVal(4, 2, false), u""); // element equal to the count
    EXPECT_EQ(p.GetFieldArrayVal(4, -1, false), u"");
    EXPECT_EQ(p.GetFieldArraySize(1, false, 0), 0); // exponent 0
    EXPECT_EQ(p.GetFieldArraySize(7, false, 0), 0); // text
    EXPECT_THROW(p.GetFieldArraySize(8, false, 0), std::out_of_range);
}

TEST_F(Orl, WriteValueReadsBackAndKeepsTheHeader) {
    const KytHeader* h = p.GetHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 80u);
    p.WriteValue(1, u"200");
    p.WriteValue(3, u"-5");
    p.WriteValue(4, u"123456");
    p.WriteValue(5, u"2.5");
    p.WriteValue(6, u"-1e300");
    // The cut falls after eight characters, so each takes one byte in the data. In UTF-8 the three
    // Cyrillic letters would fill six bytes and leave room for just "-l".
    p.WriteValue(7, u"Жук-longer-than-8");
    EXPECT_EQ(p.GetCurrentVal(1), u"200");
    EXPECT_EQ(p.GetCurrentVal(3), u"-5");
    EXPECT_EQ(p.GetCurrentVal(4), u"123456");
    EXPECT_EQ(p.GetCurrentVal(5), u"2.5");
    EXPECT_EQ(p.GetCurrentVal(6), u"-1e+300");
    EXPECT_EQ(p.GetCurrentVal(7), u"Жук-long"); // cut to the field's 8 bytes
    h = p.GetHeader();
    EXPECT_EQ(h->size, 80u);
    EXPECT_EQ(h->type, 5u);
    p.WriteValue(7, u"ab");
    EXPECT_EQ(p.GetCurrentVal(7), u"ab"); // the rest of the field is zero-filled
}

TEST_F(Orl, WriteValueErrors) {
    EXPECT_THROW(p.WriteValue(4, u"12x"), boost::bad_lexical_cast);
    // The text is converted before anything is stored, so a rejected value leaves the field at 11.
    EXPECT_EQ(p.GetCurrentVal(4), u"11");
    EXPECT_THROW(p.WriteValue(4, u""), boost::bad_lexical_cast);
    // Eleven nines do not fit an int32, and overflow is reported by the same exception as
    // malformed text.
    EXPECT_THROW(p.WriteValue(4, u"99999999999"), boost::bad_lexical_cast);
    EXPECT_THROW(p.WriteValue(5, u"1,5"), boost::bad_lexical_cast);
    EXPECT_THROW(p.WriteValue(8, u"1"), std::out_of_range);
    p.WriteValue(4, u"+7");
    EXPECT_EQ(p.GetCurrentVal(4), u"7");
}

TEST_F(Orl, FailedParseKeepsFieldsAndAValidOneSucceeds) {
    Bytes bad = desc;
    // Byte 9 lies in the device id, which the CRC covers, so the descriptor fails its checksum.
    // The field list survives that failure, but the structure name falls back to the one built
    // from type 0.
    bad[9] ^= 1;
    EXPECT_EQ(p.Parser(bad.data(), bad.size(), data.data(), data.size()), -1);
    EXPECT_EQ(p.GetListFields(), 8);
    EXPECT_EQ(p.GetStructName(), u"_structure0");
    EXPECT_EQ(p.Parser(nullptr, 0, nullptr, 0), -2);
    EXPECT_EQ(p.Parser(desc.data(), desc.size(), nullptr, 0), 0);
    EXPECT_EQ(p.GetStructName(), u"Sample");
    EXPECT_EQ(p.GetCurrentVal(1), u"65"); // data and texts of the earlier call stay
}

TEST_F(Orl, CopiesAreIndependent) {
    CKytParserOrl copy = p;
    copy.WriteValue(1, u"9");
    EXPECT_EQ(copy.GetCurrentVal(1), u"9");
    EXPECT_EQ(p.GetCurrentVal(1), u"65");
    ASSERT_NE(copy.GetHeader(), nullptr);
    // Different header addresses show that the copy owns its data buffer, so a write or reset on
    // one object does not reach the other.
    EXPECT_NE(copy.GetHeader(), p.GetHeader());
    p.ResetParser();
    EXPECT_EQ(p.GetHeader(), nullptr);
}

TEST_F(Orl, FromDescriptor) {
    EXPECT_EQ(p.GetStructNameFromDescriptor(desc.data(), desc.size()), u"Sample");
    EXPECT_EQ(p.GetStructDescriptionFromDescriptor(desc.data(), desc.size()), u"About it");
    EXPECT_EQ(p.GetStructNameFromDescriptor(nullptr, 0), u"");
    // Type 5 lacks bit 31, which marks a descriptor, so parsing fails and the name is empty, not a
    // generated one.
    Bytes bad = descriptor({}, 5);
    EXPECT_EQ(p.GetStructNameFromDescriptor(bad.data(), bad.size()), u"");
    // The FromDescriptor calls, failed ones included, leave the fields loaded by SetUp in place.
    EXPECT_EQ(p.GetListFields(), 8);
}

TEST(OrlFresh, NoDataGivesNoTexts) {
    Bytes desc = SampleDescriptor();
    CKytParserOrl p;
    EXPECT_EQ(p.GetMode(), kytparserorl::KytParserModeOther);
    EXPECT_EQ(p.Parser(desc.data(), desc.size(), nullptr, 0), 0);
    EXPECT_EQ(p.GetCurrentVal(1), u"");
    EXPECT_EQ(p.GetHeader(), nullptr);
}

TEST(OrlFresh, LastVariableFieldCountsFromTheHeaderSize) {
    // i64 @40, then a variable u32 field @48; a 72-byte structure.
    Bytes desc = descriptor({block(9, 0, {}), block(6, 255, {})});
    Bytes data = structure(72);
    CKytParserOrl p;
    p.SetMode(KytParserModeStructure);
    ASSERT_EQ(p.Parser(desc.data(), desc.size(), data.data(), data.size()), 0);
    EXPECT_EQ(p.GetFieldOffset(1), 48u);
    EXPECT_EQ(p.GetFieldCountPow2(1), 255);
    // The count is what lies between the field and the trailer: (72 - 8 - 48) / 4 = 4. A non-zero
    // third argument replaces the header size, so 64 gives (64 - 8 - 48) / 4 = 2.
    EXPECT_EQ(p.GetFieldArraySize(1, true, 0), 4);
    EXPECT_EQ(p.GetFieldArraySize(1, true, 64), 2);
    EXPECT_EQ(p.GetFieldArraySize(1, false, 0), 0);
    EXPECT_EQ(p.GetFieldArraySize(1, true, 40), 0); // nothing left: never negative
    EXPECT_EQ(p.GetFieldArrayVal(1, 3, true), u"0");
    EXPECT_EQ(p.GetFieldArrayVal(1, 4, true), u"");
    // Mode 0 counts from the length of the data.
    p.SetMode(kytparserorl::KytParserModeOther);
    // The header still says 72 while only 64 bytes are passed, so a count of 2 instead of 4 proves
    // which length was used.
    ASSERT_EQ(p.Parser(desc.data(), desc.size(), data.data(), 64), 0);
    EXPECT_EQ(p.GetFieldArraySize(1, true, 0), 2);
}

TEST(OrlFresh, ModeZeroWritesAfterTheBaseOffset) {
    // Fields: i32 "a", i64 "channel_x", i16 "b". Packed rule: 604, 608 (+8 for channel), 616.
    Bytes desc = descriptor(
        {block(7, 0, {str(1, "a")}), block(9, 0, {str(1, "channel_x")}), block(5, 0, {str(1, "b")})});
    Bytes data(700, 0);
    CKytParserOrl p;
    ASSERT_EQ(p.Parser(desc.data(), desc.size(), data.data(), data.size()), 0);
    p.WriteValue(2, u"-2");
    EXPECT_EQ(p.GetCurrentVal(2), u"0"); // values are read back at layout offsets
    p.WriteValue(2, u"-2");
    // With 610 bytes the i16 at 616 lies outside the data, while the i32 at 604 ends at 608 and
    // still fits. Reading field 0 gives 0 all the same, because its layout offset is 40.
    Bytes small(610, 0);
    ASSERT_EQ(p.Parser(desc.data(), desc.size(), small.data(), small.size()), 0);
    p.WriteValue(2, u"5"); // would pass the end of the data: nothing written
    p.WriteValue(0, u"5");
    EXPECT_EQ(p.GetCurrentVal(0), u"0");
}

TEST(OrlFresh, DefaultsWithoutDataAndTheirAbsence) {
    Bytes desc = descriptor({block(7, 0, {values<int32_t>(3, {-4})}), block(7, 0, {})});
    CKytParserOrl p;
    ASSERT_EQ(p.Parser(desc.data(), desc.size(), nullptr, 0), 0);
    EXPECT_EQ(p.GetFieldDefault(0), u"-4");
    EXPECT_THROW(p.WriteValue(0, u"1"), std::out_of_range); // no data copy: defaults, and field 1 has none
}

TEST(OrlRobustness, TruncatedDataAndRandomDescriptors) {
    Bytes desc = SampleDescriptor();
    Bytes data = SampleData();
    for (size_t n = 0; n <= data.size(); ++n) {
        CKytParserOrl p;
        p.SetMode(KytParserModeStructure);
        // The data length does not decide the result: even an empty buffer parses with 0, so the
        // accessors must do the bounds checks.
        ASSERT_EQ(p.Parser(desc.data(), desc.size(), data.data(), n), 0);
        // Index 8 is one past the last field, so the invalid field number is tried at each length
        // too.
        for (unsigned i = 0; i < 9; ++i) {
            (void)p.GetCurrentVal(i);
            (void)p.GetFieldArrayVal(i, 1, true);
            try {
                p.WriteValue(i, u"1");
            } catch (const std::exception&) {
            }
        }
    }
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        Bytes t = desc;
        // The range leaves out the 40-byte header and the 8-byte trailer. Closing again afterwards
        // lets the damage pass the checksum and reach the block parser.
        t[40 + rng() % (t.size() - 48)] = uint8_t(rng());
        close(t);
        CKytParserOrl p;
        p.SetMode(KytParserModeStructure);
        if (p.Parser(t.data(), t.size(), data.data(), data.size() - rng() % 40) != 0) continue;
        for (int k = 0; k < p.GetListFields(); ++k) {
            (void)p.GetList(unsigned(k));
            (void)p.GetFieldArrayVal(unsigned(k), 0, true);
            try {
                // Text that is no number makes numeric fields take the conversion error path,
                // while text fields can store it. Exceptions are accepted here; the test is about
                // memory access.
                p.WriteValue(unsigned(k), u"Ab");
            } catch (const std::exception&) {
            }
        }
    }
}

} // namespace
