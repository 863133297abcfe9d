/*
 * Tests the parser by building the two byte lists it reads, one of values and one of descriptions,
 * and checking what its getters and setters make of them. The helpers at the top encode entries
 * into description structures and raw bytes into value structures, and Cat joins these into whole
 * lists. One table then drives a parameterized test through field types, each row on a page with a
 * single field. The parser writes into the same value bytes that the test holds, so the effect of
 * a setter is checked on the buffer itself. The last test feeds cut and altered lists and asserts
 * nothing, relying on a sanitizer build to report a bad access.
 */
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "strovik/parser_vesk.h"

using namespace fixtures;
using namespace kytparservesk;

namespace {

uint32_t Head(uint32_t size, uint32_t type) {
    // The low 12 bits hold the size and the bits above them the type, so a size over 4095 would
    // lose its upper part. Size 12 with type 5 gives 0x500C.
    return (size & 0xFFF) | (type << 12);
}

struct Entry {
    int type;
    // Number of elements, not bytes. For the text types 1 and 9 an element is one byte, so there
    // it is the width of the text.
    int count;
    bool editable;
    std::string name;
    Bytes list; // already encoded, with its count word
};

Bytes EntryBytes(const Entry& e) {
    Bytes b;
    // Type sits in bits 0 to 4, count in bits 5 to 14 and the editable flag in bit 15. An editable
    // field of type 3 with count 1 becomes 3 + 32 + 0x8000 = 0x8023. A type above 31 or a count
    // above 1023 would spill into the neighbouring bits.
    put16(b, uint16_t(e.type | (e.count << 5) | (e.editable ? 0x8000 : 0)));
    // The name slot has a fixed 46 bytes, which with the 2-byte word makes the 48 bytes before a
    // list. A longer name is cut, and one of exactly 46 bytes has no terminating zero.
    Bytes n(46, 0);
    std::memcpy(n.data(), e.name.data(), std::min<size_t>(e.name.size(), 46));
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), e.list.begin(), e.list.end());
    return b;
}

Bytes TextList(const std::vector<std::string>& texts) {
    Bytes b;
    put32(b, uint32_t(texts.size()));
    for (auto& t : texts) {
        // Each text takes exactly 16 bytes, zero padded. One of 16 or more characters fills its
        // slot without a terminator, which is how the 18-character choice in the type table comes
        // back as its first 16.
        Bytes x(16, 0);
        std::memcpy(x.data(), t.data(), std::min<size_t>(t.size(), 16));
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}

template <typename T> Bytes NumberList(const std::vector<T>& v) {
    Bytes b;
    put32(b, uint32_t(v.size()));
    // T has to be a 4-byte type: the copy length is four bytes per element whatever T is.
    Bytes x(v.size() * 4);
    std::memcpy(x.data(), v.data(), x.size());
    b.insert(b.end(), x.begin(), x.end());
    return b;
}

Bytes DescStruct(uint32_t type, const std::string& name, const std::string& about,
                 const std::vector<Entry>& entries) {
    Bytes b;
    put32(b, 0);
    // The second word fills the 8-byte head. The name then starts at byte 8, the description at
    // byte 20 and the entries at byte 68, the offsets the parser reads from.
    put32(b, 0);
    Bytes n(12, 0), d(48, 0);
    std::memcpy(n.data(), name.data(), std::min<size_t>(name.size(), 12));
    std::memcpy(d.data(), about.data(), std::min<size_t>(about.size(), 48));
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), d.begin(), d.end());
    for (auto& e : entries) {
        Bytes x = EntryBytes(e);
        b.insert(b.end(), x.begin(), x.end());
    }
    // The head goes in last because the size is known only once the entries are appended. With one
    // plain entry it is 68 + 48 = 116.
    set32(b, 0, Head(uint32_t(b.size()), type));
    return b;
}

Bytes ValueStruct(uint32_t type, const Bytes& values) {
    Bytes b;
    put32(b, 0);
    put32(b, 0);
    b.insert(b.end(), values.begin(), values.end());
    // The size includes the 8 head bytes, so a single 4-byte value gives a structure of 12.
    set32(b, 0, Head(uint32_t(b.size()), type));
    return b;
}

Bytes Marker(uint32_t type) {
    Bytes b;
    // Size zero is what makes this a marker, although it still occupies 8 bytes. The parser
    // therefore has to step over it by a fixed length and not by its size.
    put32(b, Head(0, type));
    put32(b, 0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The walk first meets type 7 in the values against type 5 in the descriptions, and moves on in
// the values only. After that the two pages of type 5 pair up in order and become instances 0 and
// 1.
TEST(Vesk, PairsPagesSkipsUnmatchedAndNumbersInstances) {
    Bytes d5a = DescStruct(5, "FirstPage", "first", {{3, 1, true, "x", {}}});
    Bytes d5b = DescStruct(5, "SecondPage12chars", "second", {{3, 1, true, "y", {}}});
    Bytes v7 = ValueStruct(7, Bytes(4, 0)); // no description at this position: skipped
    Bytes v5a = ValueStruct(5, Bytes{1, 0, 0, 0});
    Bytes v5b = ValueStruct(5, Bytes{2, 0, 0, 0});
    Bytes values = Cat({v7, v5a, v5b});
    Bytes descs = Cat({d5a, d5b});
    CKytParserVesk p;
    EXPECT_EQ(p.Parse(values.data(), uint32_t(values.size()), descs.data(), uint32_t(descs.size())), 0);
    EXPECT_EQ(p.GetListPages(), 2);
    EXPECT_EQ(p.GetIdentificators(), (std::deque<int32_t>{5, 5}));
    EXPECT_EQ(p.GetName(5, 0), u"FirstPage");
    EXPECT_EQ(p.GetName(5, 1), u"SecondPage12"); // 12 characters, no terminator
    EXPECT_EQ(p.GetDescription(5, 1), u"second");
    // The old entry shows that GetValue empties the list even for a type that offers no choices.
    std::vector<std::u16string> choices{u"stale"};
    EXPECT_EQ(p.GetValue(5, 0, choices, 1), u"2");
    EXPECT_TRUE(choices.empty());
    // Only instances 0 and 1 exist, so asking for the third gives -1 and not a count of zero.
    EXPECT_EQ(p.GetNumFields(5, 2), -1);
    EXPECT_EQ(p.GetName(7, 0), u"");
    EXPECT_EQ(p.GetFieldName(5, 0, 0), u"x");
    EXPECT_EQ(p.GetTypeOfArg(5, 1, 0), -1);
    EXPECT_EQ(p.GetTypeOfArg(5, -1, 0), -1);
    EXPECT_EQ(p.GetFieldSize(5, 0, 0), 4u);
    EXPECT_FALSE(p.SetValue(5, 3, u"1", 0));

    // The copy has to keep its pages when the original is reset, while still pointing at the same
    // value bytes.
    CKytParserVesk copy = p;
    p.ResetParser();
    EXPECT_EQ(p.GetListPages(), 0);
    EXPECT_EQ(copy.GetName(5, 1), u"SecondPage12");
    EXPECT_TRUE(copy.SetValue(5, 0, u"77", 0));
    // The first structure takes 12 bytes and the next one has an 8-byte head, so the first value
    // of the first page lies at byte 20. Reading it from the buffer proves that the copy wrote
    // through to the caller's memory.
    EXPECT_EQ(values[v7.size() + 8], 77);
}

TEST(Vesk, SectionsFollowTheMarkers) {
    Bytes values = Cat({Marker(3), ValueStruct(3, Bytes(4)), Marker(4), ValueStruct(4, Bytes(4)), Marker(6),
                        ValueStruct(6, Bytes(4))});
    Bytes descs = Cat({Marker(3), DescStruct(3, "a", "", {{3, 1, false, "f", {}}}), Marker(4),
                       DescStruct(4, "b", "", {{3, 1, false, "f", {}}}), Marker(6),
                       DescStruct(6, "c", "", {{3, 1, false, "f", {}}})});
    CKytParserVesk p;
    p.Parse(values.data(), uint32_t(values.size()), descs.data(), uint32_t(descs.size()));
    EXPECT_EQ(p.GetIdentificators(), (std::deque<int32_t>{3, 4})); // the third marker ends the walk
    // GetIterator is reached through a derived class, since the section of a page is not otherwise
    // asked for here. Assigning to the base part of the probe gives it the pages already parsed.
    struct Probe : CKytParserVesk {
        int32_t Section(int32_t type) const { return GetIterator(type, 0)->first->section; }
    };
    Probe probe;
    static_cast<CKytParserVesk&>(probe) = p;
    // The first marker switches the section to 2 and the second to 1, so the numbers do not rise
    // with position.
    EXPECT_EQ(probe.Section(3), 2);
    EXPECT_EQ(probe.Section(4), 1);
}

TEST(Vesk, CountZeroEndsTheFieldsAndNullBuffersLeaveItEmpty) {
    // Eight value bytes leave room for a second 4-byte field, so it is the zero count, not a lack
    // of data, that keeps "b" from being read.
    Bytes values = ValueStruct(2, Bytes(8));
    Bytes descs =
        DescStruct(2, "p", "", {{3, 1, true, "a", {}}, {3, 0, true, "stop", {}}, {3, 1, true, "b", {}}});
    CKytParserVesk p;
    p.Parse(values.data(), uint32_t(values.size()), descs.data(), uint32_t(descs.size()));
    EXPECT_EQ(p.GetNumFields(2, 0), 1);
    // This call reuses a parser that holds a page. An empty result shows that the old pages are
    // dropped before the null check returns.
    EXPECT_EQ(p.Parse(values.data(), uint32_t(values.size()), nullptr, 10), 0);
    EXPECT_EQ(p.GetListPages(), 0);
}

// One field of each type: value bytes, expected text and choices, and a text to set.
struct TypeCase {
    const char* name;
    Entry entry;
    Bytes value;
    std::u16string text;
    std::vector<std::u16string> choices;
    std::u16string set; // text handed to SetValue (empty: skip)
    Bytes after;        // value bytes after setting (empty: unchanged)
};

Bytes F32(float a) {
    Bytes b(4);
    std::memcpy(b.data(), &a, 4);
    return b;
}
Bytes I32(int32_t a) {
    Bytes b(4);
    std::memcpy(b.data(), &a, 4);
    return b;
}
Bytes I64(int64_t a) {
    Bytes b(8);
    std::memcpy(b.data(), &a, 8);
    return b;
}

// Values are given as little-endian bytes: FE FF reads as -2, and setting -300 must leave D4 FE.
// Rows with a set text but an empty "after" expect the text to be refused and the bytes kept, as
// with 40000 for a signed 16-bit field. Type 1 with 8 bytes keeps seven characters of "0123456789"
// plus a zero.
const TypeCase kTypes[] = {
    {"t1_text",
     {1, 8, true, "t", {}},
     {'a', 'b', 0, 'z', 0, 0, 0, 0},
     u"ab",
     {},
     u"0123456789",
     {'0', '1', '2', '3', '4', '5', '6', 0}},
    {"t2_int16", {2, 1, true, "t", {}}, {0xFE, 0xFF}, u"-2", {}, u"40000", {}},
    {"t2_int16_set", {2, 1, true, "t", {}}, {0, 0}, u"0", {}, u"-300", {0xD4, 0xFE}},
    {"t3_int32", {3, 1, true, "t", {}}, I32(-70000), u"-70000", {}, u"12x", {}},
    {"t4_uint16", {4, 1, true, "t", {}}, {0xFF, 0xFF}, u"65535", {}, u"-1", {}},
    {"t5_uint32", {5, 1, true, "t", {}}, I32(-1), u"4294967295", {}, u"+5", {5, 0, 0, 0}},
    {"t6_float", {6, 1, true, "t", {}}, F32(0.1f), u"0.1", {}, u"1,5", F32(1.5f)},
    {"t7_listfloat",
     {7, 1, true, "t", NumberList<float>({0.1f, -std::numeric_limits<float>::infinity()})},
     F32(0.1f),
     u"0.100000001",
     {u"0.100000001", u"-inf"},
     u"2",
     F32(2.0f)},
    {"t8_listint",
     {8, 1, true, "t", NumberList<int32_t>({-1, 2})},
     I32(2),
     u"2",
     {u"-1", u"2"},
     u"-1",
     I32(-1)},
    {"t9_listtext",
     {9, 4, true, "t", TextList({"abc", "0123456789abcdefXX"})},
     {'a', 'b', 'c', 0},
     u"abc",
     {u"abc", u"0123456789abcdef"},
     u"xyzw",
     {'x', 'y', 'z', 0}},
    {"t10_choice", {10, 1, true, "t", TextList({"off", "on"})}, I32(1), u"on", {u"off", u"on"}, u"0", I32(0)},
    {"t10_outside", {10, 1, true, "t", TextList({"off"})}, I32(5), u"5", {u"off"}, u"", {}},
    {"t11_time",
     {11, 1, true, "t", {}},
     I32(0),
     u"01.01.1970 00:00:00",
     {},
     u"02.01.1970 00:00:01",
     I32(86401)},
    {"t11_time_bad_text", {11, 1, true, "t", {}}, I32(86400), u"02.01.1970 00:00:00", {}, u"yesterday", {}},
    {"t12_hex", {12, 1, true, "t", {}}, I32(-1), u"ffffffff", {}, u"ff", I32(255)},
    {"t12_hex_2p31", {12, 1, true, "t", {}}, I32(1), u"1", {}, u"80000000", {}},
    {"t13_int64", {13, 1, true, "t", {}}, I64(-5), u"-5", {}, u"-9223372036854775808", I64(INT64_MIN)},
    {"t14_hex64", {14, 1, true, "t", {}}, I64(0x1A), u"1a", {}, u"0x7fffffffffffffff", I64(INT64_MAX)},
    {"t14_hex64_2p63", {14, 1, true, "t", {}}, I64(1), u"1", {}, u"8000000000000000", {}},
    {"t15_ipv4",
     {15, 1, true, "t", {}},
     {1, 0, 168, 192},
     u"192.168.0.1",
     {},
     u"10.0.0.255",
     {255, 0, 0, 10}},
    {"t15_ipv4_bad", {15, 1, true, "t", {}}, {1, 0, 168, 192}, u"192.168.0.1", {}, u"10.0.256.1", {}},
    {"t16_mac",
     {16, 1, true, "t", {}},
     {0, 26, 43, 60, 77, 94},
     u"00-1A-2B-3C-4D-5E",
     {},
     u"01-02-03-04-05-06",
     {}},
    {"t17_device", {17, 1, true, "t", {}}, I32(200), u"200", {}, u"0", {}},
    {"t17_device_0", {17, 1, true, "t", {}}, I32(0), u"UNKNOWN", {}, u"", {}},
    {"t17_device_96", {17, 1, true, "t", {}}, I32(96), u"УСПД Kyt Vesk", {}, u"", {}},
    {"t18_pair",
     {18, 1, true, "t", {}},
     Cat({F32(1.5f), F32(-2.0f)}),
     u"1.5,-2",
     {u"1.5", u"-2"},
     u"3,4.25",
     Cat({F32(3.0f), F32(4.25f)})},
    {"t19_uint", {19, 1, true, "t", {}}, I32(7), u"7", {}, u"8", I32(8)},
    {"t23_uint", {23, 1, true, "t", {}}, I32(-1), u"4294967295", {}, u"4294967296", {}},
    {"t0_none", {0, 1, true, "t", {}}, {1, 2, 3, 4}, u"", {}, u"1", {}},
    {"t24_none", {24, 1, true, "t", {}}, {1, 2, 3, 4}, u"", {}, u"1", {}},
    {"not_editable", {3, 1, false, "t", {}}, I32(3), u"3", {}, u"4", {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class VeskTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(VeskTypes, TextChoicesAndSetting) {
    const TypeCase& c = GetParam();
    Bytes values = ValueStruct(9, c.value);
    Bytes descs = DescStruct(9, "page", "", {c.entry});
    CKytParserVesk p;
    p.Parse(values.data(), uint32_t(values.size()), descs.data(), uint32_t(descs.size()));
    // An assertion that stops the test, because the checks below would say little if the field had
    // not been read.
    ASSERT_EQ(p.GetNumFields(9, 0), 1);
    EXPECT_EQ(p.GetFieldSize(9, 0, 0), PageFieldElementSize(c.entry.type) * uint32_t(c.entry.count));
    std::vector<std::u16string> choices{u"stale"};
    EXPECT_EQ(p.GetValue(9, 0, choices, 0), c.text);
    EXPECT_EQ(choices, c.choices);
    if (c.set.empty()) return;
    bool result = p.SetValue(9, 0, c.set, 0);
    // The result reports only whether the field is editable. A refused text on an editable field
    // still gives true, so the byte comparison below is what shows whether a value was stored.
    EXPECT_EQ(result, c.entry.editable);
    // Drops the 8-byte head so that what remains lines up with the value bytes of the table row.
    Bytes now(values.begin() + 8, values.end());
    EXPECT_EQ(now, c.after.empty() ? c.value : c.after);
}

// The row names become part of the test names, so each must be non-empty and unique or GoogleTest
// rejects the suite.
INSTANTIATE_TEST_SUITE_P(All, VeskTypes, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VeskValues, DeviceNamesAndTime) {
    const auto& names = DeviceTypeNames();
    // Two numbers may share one name, so a name alone does not lead back to a single number.
    EXPECT_EQ(names[38], names[92]);
    EXPECT_EQ(names[114], u"Kyt Vesk-JQ2");
    EXPECT_EQ(TimeToText(-1), u"31.12.1969 23:59:59");
    EXPECT_EQ(TimeToText(INT32_MAX), u"19.01.2038 03:14:07");
    bool ok = false;
    EXPECT_EQ(TextToTime(u"19.01.2038 03:14:07", &ok), INT32_MAX);
    EXPECT_TRUE(ok);
    TextToTime(u"19.01.2038 03:14:07 trailing", &ok);
    EXPECT_FALSE(ok);
}

// Truncations and random changes of both lists never reach outside them (sanitizers).
TEST(VeskRobustness, TruncationsAndRandomChanges) {
    Bytes values = Cat(
        {ValueStruct(5, Cat({I32(1), F32(2), {'a', 'b', 0, 0}, I32(1)})), Marker(6), ValueStruct(6, I64(3))});
    Bytes descs = Cat({DescStruct(5, "p", "d",
                                  {{3, 1, true, "a", {}},
                                   {7, 1, true, "b", NumberList<float>({1, 2})},
                                   {9, 4, true, "c", TextList({"x", "y"})},
                                   {10, 1, true, "d", TextList({"n", "m"})}}),
                       Marker(6), DescStruct(6, "q", "", {{13, 1, true, "e", {}}})});
    // Both lists come in by value because SetValue writes into the first, and each run must start
    // from unchanged data.
    auto exercise = [](Bytes v, Bytes d) {
        CKytParserVesk p;
        p.Parse(v.data(), uint32_t(v.size()), d.data(), uint32_t(d.size()));
        for (int32_t type : p.GetIdentificators()) {
            for (int32_t f = 0; f < p.GetNumFields(type, 0); ++f) {
                std::vector<std::u16string> ch;
                (void)p.GetValue(type, f, ch, 0);
                // Twenty digits are too many for any integer type and for 16 hex digits, yet valid
                // as a float and long enough to be cut as a text. The dotted text below reaches
                // the address branch when a random change turns a field into type 15.
                p.SetValue(type, f, u"12345678901234567890", 0);
                p.SetValue(type, f, u"1.2.3.4", 0);
            }
        }
    };
    // Each length gets its own vector of exactly n bytes, so a read past n also leaves the
    // allocation, where a sanitizer can see it.
    for (size_t n = 0; n <= values.size(); ++n)
        exercise(Bytes(values.begin(), values.begin() + n), descs);
    for (size_t n = 0; n <= descs.size(); ++n)
        exercise(values, Bytes(descs.begin(), descs.begin() + n));
    // The fixed seed repeats the same changes on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        Bytes v = values, d = descs;
        for (int k = 0; k < 3; ++k) {
            if (rng() % 2)
                v[rng() % v.size()] = uint8_t(rng());
            else
                d[rng() % d.size()] = uint8_t(rng());
        }
        exercise(v, d);
    }
}

} // namespace
