// The shared string table and its chunk layout.
#include "helpers.h"

using namespace YExcel;
using namespace yexcel_test;

namespace {

UnicodeString Narrow(std::size_t n, char c = 'a') {
    return UnicodeString(std::string(n, c));
}
UnicodeString Wide(std::size_t n, char16_t c = u'\u0416') {
    return UnicodeString(std::u16string(n, c));
}

struct SstCase {
    const char* name;
    std::vector<UnicodeString> strings;
    std::vector<uint16_t> chunks;     // SST and CONTINUE data lengths
    std::vector<uint8_t> chunkStarts; // first data byte of each CONTINUE
};

std::vector<UnicodeString> Repeat(const UnicodeString& s, std::size_t n) {
    return std::vector<UnicodeString>(n, s);
}

} // namespace

TEST(SharedStringTable, ChunkLayout) {
    const SstCase cases[] = {
        {"empty", {}, {8}, {}},
        {"316 narrow of 23 fill the first chunk", Repeat(Narrow(23), 316), {8224}, {}},
        // The 317th starts the next chunk with its count, no option byte.
        {"317 narrow of 23", Repeat(Narrow(23), 317), {8224, 26}, {23}},
        {"167 wide of 23", Repeat(Wide(23), 167), {8191}, {}},
        // The 168th keeps its header and 15 characters; 8 go on after 0x01.
        {"168 wide of 23", Repeat(Wide(23), 168), {8224, 17}, {0x01}},
        // 11 bytes left: the next string starts the next chunk.
        {"11 left, narrow", {Narrow(8202), Narrow(20)}, {8213, 23}, {20}},
        // 12 bytes left: split, header and 9 narrow or 4 wide characters stay.
        {"12 left, narrow", {Narrow(8201), Narrow(20)}, {8224, 12}, {0x00}},
        {"12 left, wide", {Narrow(8201), Wide(20)}, {8223, 33}, {0x01}},
        {"20000 narrow", {Narrow(20000)}, {8224, 8224, 3565}, {0x00, 0x00}},
        {"10000 wide", {Wide(10000)}, {8223, 8223, 3567}, {0x01, 0x01}},
        // A split string's last chunk is filled on with the strings after it.
        {"10000 wide then narrow", {Wide(10000), Narrow(5)}, {8223, 8223, 3575}, {0x01, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workbook::SharedStringTable sst;
        sst.strings = c.strings;
        sst.uniqueStringsTotal = static_cast<uint32_t>(c.strings.size());
        sst.stringsTotal = sst.uniqueStringsTotal + 3;
        const auto bytes = Written(sst);
        const auto headers = Headers(bytes);
        EXPECT_EQ(Lengths(headers), c.chunks);
        EXPECT_EQ(sst.RecordSize(), sst.DataSize() + 4 * c.chunks.size());
        ASSERT_EQ(headers.size(), c.chunkStarts.size() + 1);
        for (std::size_t i = 1; i < headers.size(); ++i) {
            EXPECT_EQ(headers[i].code, kContinueCode);
            EXPECT_EQ(bytes[headers[i].offset], c.chunkStarts[i - 1]) << "chunk " << i;
        }

        Workbook::SharedStringTable back;
        ASSERT_EQ(back.Read(bytes), bytes.size());
        EXPECT_EQ(back.stringsTotal, sst.stringsTotal);
        ASSERT_EQ(back.strings.size(), c.strings.size());
        for (std::size_t i = 0; i < c.strings.size(); ++i) {
            EXPECT_EQ(back.strings[i].IsWide(), c.strings[i].IsWide());
            EXPECT_EQ(back.strings[i].wide, c.strings[i].wide);
            EXPECT_EQ(back.strings[i].narrow, c.strings[i].narrow);
        }
    }
}

TEST(SharedStringTable, LongTextsAreCut) {
    // 65,535 units at most, and never half a surrogate pair.
    std::u16string pairs;
    for (int i = 0; i < 40000; ++i)
        pairs += u"\U0001F600";
    const struct {
        UnicodeString s;
        uint32_t units;
    } cases[] = {
        {Narrow(70000), 65535},
        {UnicodeString(std::u16string_view(pairs)), 65534},
        {UnicodeString(std::u16string_view(u"x" + pairs)), 65535},
    };
    for (const auto& c : cases) {
        Workbook::SharedStringTable sst;
        sst.strings = {c.s};
        sst.uniqueStringsTotal = sst.stringsTotal = 1;
        const auto bytes = Written(sst);
        EXPECT_EQ(U16(bytes, 12), c.units);
        Workbook::SharedStringTable back;
        ASSERT_EQ(back.Read(bytes), bytes.size());
        EXPECT_EQ(back.strings[0].Units(), c.units);
    }
}

// What a reader meets in other writers' tables: formatting runs and extension
// data are skipped, a narrow entry continued with wide characters becomes
// wide, and counts that the bytes cannot hold are refused.
TEST(SharedStringTable, ReadsOtherLayouts) {
    // Entry 0: "ab" with one run and 2 bytes of extension data; entry 1: narrow
    // "cd" whose continuation chunk is wide "\u0416".
    const auto bytes = Hex("FC 00 1E 00  02 00 00 00 02 00 00 00"
                           "  02 00 0C 01 00 02 00 00 00 61 62 AA BB CC DD 11 22"
                           "  03 00 00 63 64"
                           "3C 00 03 00 01 16 04");
    Workbook::SharedStringTable sst;
    ASSERT_EQ(sst.Read(bytes), bytes.size());
    ASSERT_EQ(sst.strings.size(), 2u);
    EXPECT_EQ(sst.strings[0].narrow, "ab");
    EXPECT_TRUE(sst.strings[1].IsWide());
    EXPECT_EQ(sst.strings[1].wide, u"cd\u0416");
    for (const char* bad :
         {"FC 00 08 00 00 00 00 00 FF FF FF 7F", "FC 00 0B 00 00 00 00 00 01 00 00 00 05 00 00",
          "FC 00 0E 00 01 00 00 00 01 00 00 00 03 00 01 41 00 42"}) {
        Workbook::SharedStringTable s;
        EXPECT_EQ(s.Read(Hex(bad)), 0u) << bad;
    }
}
