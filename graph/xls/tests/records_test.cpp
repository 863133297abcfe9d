// The record base and the workbook globals.
#include "helpers.h"

using namespace YExcel;
using namespace yexcel_test;

namespace {

// recordSize is dataSize plus 4 bytes for each header, and chunks lists the length in each header,
// the record's own first: 8225 bytes split into 8224 and 1, so 8225 + 2 * 4 = 8233.
struct SplitCase {
    uint32_t dataSize, recordSize;
    std::vector<uint16_t> chunks;
};

} // namespace

// Data past 8224 bytes goes on in CONTINUE records; RecordSize counts every header.
TEST(Record, SplitsIntoContinueRecords) {
    // The sizes sit at and just past multiples of 8224, where an off-by-one would add an empty
    // CONTINUE or an overlong chunk. A record without data still has one header.
    const SplitCase cases[] = {
        {0, 4, {0}},
        {8224, 8228, {8224}},
        {8225, 8233, {8224, 1}},
        {16448, 16456, {8224, 8224}},
        {16449, 16461, {8224, 8224, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSize);
        Record r;
        r.code = 0x1234;
        r.dataSize = c.dataSize;
        r.data.resize(c.dataSize);
        // The pattern repeats every 256 bytes and 8224 is no multiple of 256, so the second chunk
        // starts with 224, not 0, and a chunk read from the wrong place shows.
        for (uint32_t i = 0; i < c.dataSize; ++i)
            r.data[i] = static_cast<uint8_t>(i * 7);
        r.recordSize = ChunkedSize(c.dataSize, 0);
        EXPECT_EQ(r.recordSize, c.recordSize);
        const auto bytes = Written(r);
        const auto headers = Headers(bytes);
        EXPECT_EQ(Lengths(headers), c.chunks);
        for (std::size_t i = 1; i < headers.size(); ++i)
            EXPECT_EQ(headers[i].code, kContinueCode);
        Record back;
        EXPECT_EQ(back.Read(bytes), bytes.size());
        EXPECT_EQ(back.data, r.data);
        EXPECT_EQ(back.recordSize, c.recordSize);
        EXPECT_EQ(back.continueIndices.size(), c.chunks.size() - 1);
    }
}

TEST(Record, RefusesWhatItCannotHold) {
    // The cursor refuses a store past the end instead of writing it.
    Record r;
    r.code = 1;
    r.dataSize = 10;
    r.data.assign(10, 0xAB);
    // One byte short of the 14 needed: 4 for the header and 10 for the data.
    std::vector<uint8_t> small(13, 0);
    ByteWriter out(small);
    EXPECT_EQ(r.Write(out), 0u);
    EXPECT_TRUE(out.failed());
    // Data that disagrees with dataSize is not written.
    r.dataSize = 11;
    // There is ample room here, so the 0 comes from dataSize 11 against 10 bytes of data.
    std::vector<uint8_t> room(100);
    ByteWriter out2(room);
    EXPECT_EQ(r.Write(out2), 0u);
    // A length past the end of the bytes, or a CONTINUE cut short, is refused.
    for (const char* hex : {"34 12 05 00 01 02", "34 12 01 00 01 3C 00 05 00 01", "34 12", ""}) {
        // In turn: length 5 with 2 bytes present, a whole first record whose CONTINUE claims 5
        // bytes and has 1, a header without its length, and no bytes at all.
        const auto bytes = Hex(hex);
        Record back;
        EXPECT_EQ(back.Read(bytes), 0u) << hex;
    }
}

namespace {

// bytes is a plain function pointer, so the lambdas in the table must not capture; each builds its
// own record.
struct GoldenCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    const char* hex;
};

} // namespace

// Exact bytes of the globals records with the writer's values.
TEST(Globals, GoldenBytes) {
    const GoldenCase cases[] = {
        {"BOF globals",
         [] {
             BOF r;
             return Written(r);
         },
         "09 08 10 00 00 06 05 00 A0 19 CD 07 C9 C0 00 00 06 03 00 00"},
        {"BOF worksheet",
         [] {
             BOF r(BOF::kWorksheet);
             return Written(r);
         },
         "09 08 10 00 00 06 10 00 A0 19 CD 07 C9 C0 00 00 06 03 00 00"},
        {"EOF",
         [] {
             YEOF r;
             return Written(r);
         },
         "0A 00 00 00"},
        {"WINDOW1",
         [] {
             Workbook::Window1 r;
             return Written(r);
         },
         "3D 00 12 00 78 00 78 00 1F 3B 54 24 38 00 00 00 00 00 01 00 58 02"},
        {"FONT Arial",
         [] {
             Workbook::Font r;
             return Written(r);
         },
         "31 00 1A 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 01 41 00 72 00 69 00 61 00 6C 00"},
        {"XF",
         [] {
             Workbook::XF r;
             return Written(r);
         },
         "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
        {"STYLE",
         [] {
             Workbook::Style r;
             return Written(r);
         },
         "93 02 04 00 00 80 00 FF"},
        {"BOUNDSHEET Sheet1",
         [] {
             Workbook::BoundSheet r;
             r.BOFpos = 658;
             return Written(r);
         },
         "85 00 0E 00 92 02 00 00 00 00 06 00 53 68 65 65 74 31"},
        {"SST empty",
         [] {
             Workbook::SharedStringTable r;
             return Written(r);
         },
         "FC 00 08 00 00 00 00 00 00 00 00 00"},
        {"user STYLE",
         [] {
             Workbook::Style r;
             // The default index word 0x8000 is followed by two bytes. This one, without the top
             // bit, goes with a name: 2 index, 2 count, 1 option and 4 characters make 9 bytes.
             r.XFRecordIndex = 0x0010;
             r.name = UnicodeString(std::string_view("Mine"));
             return Written(r);
         },
         "93 02 09 00 10 00 04 00 00 4D 69 6E 65"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes(), Hex(c.hex)) << c.name;
}

TEST(Globals, SizesOfNames) {
    Workbook::Font font;
    EXPECT_EQ(font.DataSize(), 26u);
    Workbook::BoundSheet sheet;
    EXPECT_EQ(sheet.DataSize(), 14u);
    // A name is cut at 255 characters (its count is one byte), a wide one
    // before a surrogate pair would split.
    sheet.name = ShortString(std::string(300, 'x'));
    EXPECT_EQ(sheet.DataSize(), 6u + 2 + 255);
    // 254 units plus a surrogate pair make 256. A cut at 255 would keep half the pair, so 254
    // stay.
    std::u16string wide(254, u'a');
    wide += u"\U0001F600";
    font.name = ShortString(std::u16string_view(wide));
    EXPECT_EQ(font.DataSize(), 14u + 2 + 2 * 254);
    const auto bytes = Written(font);
    EXPECT_EQ(bytes[4 + 14], 254);
}

// A new one-sheet book's globals: 658 bytes, and the sheet starts there.
TEST(Globals, NewBookGlobals) {
    ExcelBook book;
    book.New(1);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    // BOF 20, WINDOW1 22, FONT 30, 21 XF of 24, 6 STYLE of 8, BOUNDSHEET 18, SST 12 and EOF 4 add
    // up to 658.
    EXPECT_EQ(book.workbook_.DataSize(), 658u);
    EXPECT_EQ(book.workbook_.boundSheets_[0].BOFpos, 658u);
    std::vector<uint16_t> codes;
    for (const auto& h : Headers(stream, 0, 658))
        codes.push_back(h.code);
    std::vector<uint16_t> expect{0x0809, 0x003D, 0x0031};
    expect.insert(expect.end(), 21, 0x00E0);
    expect.insert(expect.end(), 6, 0x0293);
    expect.insert(expect.end(), {0x0085, 0x00FC, 0x000A});
    EXPECT_EQ(codes, expect) << "no EXTSST, no number format";

    Workbook back;
    // The stream goes on with the sheet, yet Read stops after the EOF of the globals and returns
    // their size alone.
    EXPECT_EQ(back.Read(stream), 658u);
    EXPECT_EQ(back.fonts_.size(), 1u);
    EXPECT_EQ(back.XFs_.size(), 21u);
    EXPECT_EQ(back.styles_.size(), 6u);
    ASSERT_EQ(back.boundSheets_.size(), 1u);
    EXPECT_EQ(back.boundSheets_[0].name.narrow, "Sheet1");
    EXPECT_EQ(back.fonts_[0].name.wide, u"Arial");
}
