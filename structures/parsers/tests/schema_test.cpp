/*
 * Checks ParseSchema from raw descriptor bytes to the finished StructureSchema: error messages,
 * field offsets, routing of properties, element texts and display names. Most tests build blocks
 * with the fixtures, parse them into a fresh schema and compare the result with offsets worked out
 * by hand. The layout starts at 40, after the header, and the total size adds an 8-byte trailer
 * after rounding up to 8. Damage to the block area is followed by a new CRC, since the checksum
 * would otherwise reject it first. ParseResult keeps old messages, so repeated runs use a new one
 * each time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "fixtures.h"
#include "kyt/schema1/schema.h"

using namespace fixtures;
using namespace kyt::schema1;

namespace {

// One rejected descriptor and its expected message. The bytes come from a function, so they are
// built when the test runs, and the name becomes part of the test name, which limits it to
// letters, digits and underscores.
struct ErrorCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
};

// Takes a copy, renews its size field and CRC in the trailer and returns it, so that a case gets
// past the checksum and fails on the block or property it damaged.
Bytes Resigned(Bytes d) {
    close(d);
    return d;
}

// The smallest descriptor is a 40-byte header plus an 8-byte trailer, so 47 bytes is the longest
// buffer that is too short.
const ErrorCase kErrors[] = {
    {"short_buffer", [] { return Bytes(47, 0); }, "size too small for header and footer"},
    {"size_past_buffer",
     [] {
         Bytes d = descriptor({});
         // The header claims 56 bytes in a 48-byte buffer. This edit also spoils the CRC, yet the
         // size message is expected, so the size check has to run before the checksum.
         set32(d, 0, 56);
         return d;
     },
     "structure size is too small"},
    {"size_unaligned",
     [] {
         Bytes d = descriptor({});
         // The buffer grows to 56 so that a size of 52 fits inside it and only the multiple-of-8
         // rule is broken.
         d.resize(56);
         set32(d, 0, 52);
         return d;
     },
     "structure size has invalid alignment"},
    {"bit31_clear",
     [] {
         Bytes d = descriptor({}, 5);
         return d;
     },
     "structure is not schema"},
    {"device_id_changed",
     [] {
         Bytes d = descriptor({});
         d[9] ^= 1;
         return d;
     },
     "checksum mismatch"},
    {"size_zero",
     [] {
         Bytes d = descriptor({});
         // A zero size is not caught by the size checks. The descriptor fails because the CRC
         // covers the size field, which changed from 48 to 0.
         set32(d, 0, 0);
         return d;
     },
     "checksum mismatch"},
    {"block_size_below_4",
     [] {
         Bytes d = descriptor({block(2, 0, {})});
         // A block's size includes its own 4-byte head, so 2 is impossible, and accepting such a
         // size could leave the parser unable to step past the head.
         d[40] = 2;
         d[41] = 0;
         return Resigned(d);
     },
     "invalid block size"},
    {"block_past_area",
     [] {
         Bytes d = descriptor({block(2, 0, {})});
         // The block area holds 8 bytes, 4 of block and 4 of padding, so a block of 200 runs past
         // it.
         d[40] = 200;
         return Resigned(d);
     },
     "size too small for block"},
    {"property_size_below_4",
     [] {
         Bytes d = descriptor({block(2, 0, {str(1, "abcd")})});
         // Byte 44 is the size of the first property, right after the block head. Sizes 1 to 3
         // cannot hold the 4-byte property head; size 0 is different and ends the list.
         d[44] = 3;
         return Resigned(d);
     },
     "invalid property size"},
    {"property_past_block",
     [] {
         Bytes d = descriptor({block(2, 0, {str(1, "abcd")})});
         // The property really takes 8 bytes and its block ends at 52. With 12 it would end at 56,
         // still inside the padded area, so only a check against the block's own end catches it.
         d[44] = 12;
         return Resigned(d);
     },
     "invalid property size"},
    {"layout_too_large", [] { return descriptor({block(8, 31, {})}); }, "structure layout is too large"},
    {"layout_too_large_after_variable",
     [] {
         // A fixed field after a variable one gets no offset, but its size of 8 * 2^31 bytes is
         // still checked against the limit.
         return descriptor({block(4, 255, {}), block(8, 31, {})});
     },
     "structure layout is too large"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure reports
// instead of the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SchemaErrors, GiveTheirMessageAndAnEmptySchema) {
    Bytes d = GetParam().make();
    ParseResult r;
    StructureSchema s;
    // An old name is put in first to prove that a failed parse resets the schema rather than
    // leaving earlier content behind.
    s.name = "old";
    EXPECT_FALSE(ParseSchema(r, &s, d.data(), d.size()));
    EXPECT_EQ(r.message, GetParam().message);
    EXPECT_EQ(s.header.size, 48u);
    EXPECT_EQ(s.header.type, 0u);
    // After a failure the ids are all ones, not zero, while type and time are 0 and the size is
    // the 48-byte minimum.
    EXPECT_EQ(s.header.device_id, ~uint64_t{0});
    EXPECT_EQ(s.header.module_id, ~uint32_t{0});
    EXPECT_EQ(s.header.process_id, 0xFFFF);
    EXPECT_EQ(s.header.channel_id, 0xFFFF);
    EXPECT_EQ(s.header.seconds, 0u);
    EXPECT_TRUE(s.fields.empty());
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(s.size, 48u);
}

INSTANTIATE_TEST_SUITE_P(All, SchemaErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Schema, EarlierMessageIsNotCleared) {
    ParseResult r;
    Bytes bad = descriptor({}, 5);
    // The schema pointer may be null when only the verdict matters. Since a later success leaves
    // the old text in place, callers that reuse a ParseResult must go by the return value, not by
    // the message.
    EXPECT_FALSE(ParseSchema(r, nullptr, bad.data(), bad.size()));
    Bytes good = descriptor({});
    EXPECT_TRUE(ParseSchema(r, nullptr, good.data(), good.size()));
    EXPECT_EQ(r.message, "structure is not schema");
}

TEST(SchemaLayout, HeaderAndTrailerOnly) {
    Bytes d = descriptor({});
    ASSERT_EQ(d.size(), 48u);
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    EXPECT_TRUE(s.fields.empty());
    EXPECT_EQ(s.size, 48u);
    EXPECT_EQ(s.header.type, 0x80000005u);
    EXPECT_EQ(s.header.device_id, 1u);
    EXPECT_EQ(s.tail_alignment, 1u);
}

TEST(SchemaLayout, FixedFieldsAreAligned) {
    // "a" takes byte 40, so the int32 array moves from 41 up to 44. Its 2^2 elements take 16 bytes
    // and end at 60; rounding to 64 and adding the trailer gives 72.
    Bytes d = descriptor({block(2, 0, {str(1, "a")}), block(7, 2, {str(1, "b")})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size())) << r.message;
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].offset, 40u);
    EXPECT_EQ(s.fields[0].index, 0u);
    EXPECT_EQ(s.fields[1].offset, 44u);
    EXPECT_EQ(s.fields[1].index, 1u);
    EXPECT_EQ(s.fields[1].size, 16u);
    EXPECT_EQ(s.size, 72u);
    EXPECT_EQ(s.fields[1].name, "b");
}

TEST(SchemaLayout, VariablePartAfterFixedFields) {
    // Fixed fields end at 42: 1 byte at 40, 1 byte at 41.
    Bytes d = descriptor({block(2, 0, {}), block(2, 0, {}), block(4, 255, {}), block(8, 255, {})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size())) << r.message;
    ASSERT_EQ(s.fields.size(), 4u);
    // The variable part starts at a multiple of the largest alignment among its fields, so 42 goes
    // up to 48. Inside it the 2-byte field is followed by padding to 56, and one round of both
    // fields takes 16 bytes.
    EXPECT_EQ(s.tail_alignment, 8u);
    EXPECT_EQ(s.fields[2].offset, 48u);
    EXPECT_EQ(s.fields[3].offset, 56u);
    EXPECT_EQ(s.fields[2].index, 2u);
    EXPECT_EQ(s.fields[3].index, 3u);
    EXPECT_EQ(s.fields[2].size, 0u);
    EXPECT_EQ(s.fields[2].exponent, -1);
    EXPECT_EQ(s.tail_count, 2u);
    EXPECT_EQ(s.tail_stride, 16u);
    // Variable elements add nothing to the size: it is the aligned start 48 plus the 8-byte
    // trailer.
    EXPECT_EQ(s.size, 56u);
}

TEST(SchemaLayout, FixedFieldAfterVariableIsNotLaidOut) {
    Bytes d = descriptor({block(6, 255, {}), block(7, 1, {})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].offset, 40u);
    // Offset 0 lies inside the header, so it marks a field without a place in the layout. Its
    // index stays 0 as well and must not be taken for the first field's.
    EXPECT_EQ(s.fields[1].offset, 0u);
    EXPECT_EQ(s.fields[1].index, 0u);
    EXPECT_EQ(s.size, 48u);
}

TEST(SchemaLayout, TypeZeroBlockWithoutListTypeGoesToTheStructure) {
    Bytes d = descriptor({block(0, 0, {str(0, "Title"), str(1, "Name")}), block(2, 0, {})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    // The type 0 block leaves no field behind; the one field counted here comes from the second
    // block.
    EXPECT_EQ(s.fields.size(), 1u);
    EXPECT_EQ(s.name, "Name");
    EXPECT_EQ(FirstString(s.properties.at(0)), "Title");
}

TEST(SchemaLayout, TypeZeroBlockWithListTypeIsAConstantList) {
    // Property 5 names the element type, here 7 for int32, because the block's own type is 0. The
    // 12 bytes of property 8 therefore split into three elements.
    Bytes d = descriptor({block(0, 0, {str(1, "Modes"), u32s(5, {7}), values<int32_t>(8, {-1, 2, 300})})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    ASSERT_EQ(s.fields.size(), 1u);
    const auto& f = s.fields[0];
    EXPECT_EQ(f.name, "Modes");
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(f.offset, 0u);
    const auto& list = f.properties.at(8);
    EXPECT_EQ(list.type, BaseType::Int32);
    ASSERT_EQ(ElementCount(list), 3u);
    EXPECT_EQ(ElementText(list, 0), "-1");
    EXPECT_EQ(ElementText(list, 2), "300");
    EXPECT_EQ(FieldDisplayName(f), "");
}

// Type 12 has no element size, so the block yields no field, but the descriptor as a whole still
// parses.
TEST(SchemaLayout, InvalidListTypeIsDropped) {
    Bytes d = descriptor({block(0, 0, {u32s(5, {12}), values<int32_t>(8, {1})})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    EXPECT_TRUE(s.fields.empty());
}

TEST(SchemaLayout, SizelessTypesAndHugeExponents) {
    // A sizeless type takes no space whatever its exponent, so 31 passes here although the same
    // exponent on an 8-byte type makes the layout too large. Neither of the first two blocks uses
    // up a layout index.
    Bytes d = descriptor(
        {block(12, 31, {str(1, "odd")}), block(0, 255, {str(3, "x")}), block(2, 40, {}), block(6, 0, {})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size())) << r.message;
    ASSERT_EQ(s.fields.size(), 4u);
    EXPECT_EQ(s.fields[0].offset, 0u);
    EXPECT_EQ(s.fields[0].size, 0u);
    EXPECT_EQ(s.fields[1].exponent, -1); // variable, but sizeless: never starts the variable part
    EXPECT_EQ(s.fields[1].offset, 0u);
    EXPECT_EQ(s.fields[2].exponent, 0); // 40 counts as 0
    EXPECT_EQ(s.fields[2].offset, 40u);
    EXPECT_EQ(s.fields[2].index, 0u);
    EXPECT_EQ(s.fields[3].offset, 44u);
    EXPECT_EQ(s.tail_count, 0u);
    EXPECT_EQ(s.size, 56u);
}

TEST(SchemaLayout, StructureOnlyBlockRoutesEverythingToTheStructure) {
    Bytes d = descriptor({block(255, 0, {str(1, "S"), str(2, "desc"), u32s(13, {1})})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    EXPECT_EQ(s.name, "S");
    EXPECT_EQ(s.properties.count(13), 1u);
    // Unlike a type 0 block, this one keeps an empty entry in the field list, so positions in the
    // list run one ahead of the layout indexes after it.
    ASSERT_EQ(s.fields.size(), 1u);
    EXPECT_TRUE(s.fields[0].properties.empty());
}

TEST(SchemaLayout, ZeroPropertyEndsTheListAndNextBlockFollowsBlockSize) {
    Bytes b = block(2, 0, {str(1, "a"), str(2, "hidden")});
    // The block head takes bytes 0 to 3 and the first property 4 to 8, so bytes 9 and 10 hold the
    // size of the second. The block size stays 19, which is how the next block is still found.
    b[9] = 0;
    b[10] = 0; // second property head: size 0
    Bytes d = descriptor({b, block(4, 0, {str(1, "b")})});
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].properties.count(2), 0u);
    EXPECT_EQ(s.fields[1].name, "b");
    EXPECT_EQ(s.fields[1].offset, 42u);
}

TEST(SchemaProperties, ValueForms) {
    Bytes d = descriptor({block(5, 1,
                                {strs(9, {"one", "", "two"}), values<int16_t>(3, {-7}), u32s(4, {3}),
                                 raw(16, {}), raw(3, {1, 2, 3})})});
    // The second id 3 (3 bytes of int16 elements) replaces the first and keeps one element.
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    const auto& f = s.fields.at(0);
    // The empty string between "one" and "two" is skipped, so "two" is element 1.
    EXPECT_EQ(ElementCount(f.properties.at(9)), 2u);
    EXPECT_EQ(ElementText(f.properties.at(9), 1), "two");
    EXPECT_EQ(ElementCount(f.properties.at(3)), 1u);
    // The bytes 1 and 2 form a little-endian int16: 1 + 2 * 256 = 513. The third byte is half an
    // element and is dropped.
    EXPECT_EQ(ElementText(f.properties.at(3), 0), "513");
    // This property is read as uint32 even though the block's elements are int16, so its type does
    // not follow the field.
    EXPECT_EQ(f.properties.at(4).type, BaseType::UInt32);
    EXPECT_EQ(FirstElementAsInt(f.properties.at(4)), 3);
    EXPECT_EQ(f.properties.at(16).type, BaseType::StructureOnly);
    EXPECT_EQ(ElementText(f.properties.at(9), 5), "");
}

struct TextCase {
    BaseType type;
    Bytes bytes;
    const char* text;
    int32_t first;
};

TEST(SchemaProperties, ElementTexts) {
    auto f32 = [](float v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        Bytes b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // One-byte integers are shown as characters: 0xE9 becomes U+00E9, two bytes in UTF-8, while
    // its int8 value is -23. As an int, the uint64 4294967297 keeps its low 32 bits and gives 1,
    // but the double 1e20 is clamped to 2147483647, and -2.9 is cut toward zero to -2.
    const TextCase cases[] = {
        {BaseType::UInt8, {65}, "A", 65},
        {BaseType::Int8, {65}, "A", 65},
        {BaseType::Int8, {0xE9}, "\xC3\xA9", -23},
        {BaseType::Int16, {0xFE, 0xFF}, "-2", -2},
        {BaseType::UInt64, {1, 0, 0, 0, 1, 0, 0, 0}, "4294967297", 1},
        {BaseType::Float32, f32(0.1f), "0.1", 0},
        {BaseType::Float64, f64(1e20), "1e+20", 2147483647},
        {BaseType::Float64, f64(-2.9), "-2.9", -2},
    };
    for (const auto& c : cases) {
        PropertyValue v;
        v.type = c.type;
        v.bytes = c.bytes;
        EXPECT_EQ(ElementText(v, 0), c.text) << int(c.type);
        EXPECT_EQ(FirstElementAsInt(v), c.first) << int(c.type);
    }
}

TEST(SchemaNames, DisplayNames) {
    Bytes d = descriptor({block(255, 0, {str(1, "my struct")}), block(2, 0, {str(1, "1st")}),
                          block(2, 0, {str(1, "ok_name2")}), block(2, 0, {str(1, "\xD0\x96")})},
                         0x800000AB);
    ParseResult r;
    StructureSchema s;
    ASSERT_TRUE(ParseSchema(r, &s, d.data(), d.size()));
    // "my struct" contains a space and is no identifier, so the name is built from the header type
    // in lower-case hex. An empty schema has type 0 and gives "_structure0", without padding.
    EXPECT_EQ(StructureDisplayName(s), "_structure800000ab");
    ASSERT_EQ(s.fields.size(), 4u);
    // The number is the layout index, not the list position: entry 1 is the first field with a
    // place. "1st" fails for its leading digit, and entry 3 because only ASCII letters count.
    EXPECT_EQ(FieldDisplayName(s.fields[1]), "_field0");
    EXPECT_EQ(FieldDisplayName(s.fields[2]), "ok_name2");
    EXPECT_EQ(FieldDisplayName(s.fields[3]), "_field2");
    EXPECT_EQ(StructureDisplayName(StructureSchema{}), "_structure0");
    EXPECT_FALSE(IsIdentifier(""));
    EXPECT_TRUE(IsIdentifier("_a1"));
}

// Every truncation and seeded byte changes: the parser stays inside the buffer
// (run under the sanitizers) and either parses or names an error.
TEST(SchemaRobustness, TruncationsAndRandomChanges) {
    Bytes d = descriptor({block(0, 0, {str(0, "T"), str(1, "S")}),
                          block(7, 2, {str(1, "x"), values<int32_t>(3, {5})}),
                          block(0, 0, {str(1, "L"), u32s(5, {5}), values<int16_t>(8, {1, -2})}),
                          block(8, 255, {strs(9, {"a", "b"})})});
    for (size_t n = 0; n <= d.size(); ++n) {
        Bytes t(d.begin(), d.begin() + n);
        ParseResult r;
        StructureSchema s;
        bool ok = ParseSchema(r, &s, t.data(), t.size());
        // Success and an empty message must go together, which holds only because r is new on each
        // pass.
        EXPECT_EQ(ok, r.message.empty());
    }
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        Bytes t = d;
        int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k)
            t[40 + rng() % (t.size() - 48)] = uint8_t(rng());
        close(t);
        ParseResult r;
        StructureSchema s;
        if (ParseSchema(r, &s, t.data(), t.size())) {
            for (auto& f : s.fields)
                EXPECT_LE(uint64_t(f.offset) + f.size, 0x7FFFFFFFull);
        } else {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

} // namespace
