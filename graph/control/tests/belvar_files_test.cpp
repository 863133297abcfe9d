// The graph control's data files through its dispatch interface: what the
// save methods write for each extension, what the load method answers at
// each stage, and the round trip of curves through a .dtx file.
#include "belvar_fixture.h"

#include "yexcel/book.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct Files : Control {
    fs::path dir;
    void SetUp() override {
        Control::SetUp();
        dir = fs::temp_directory_path() / ("belvar-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        Control::TearDown();
    }
    // Another control, as a host that opens the file later.
    void fresh() {
        ctl->release();
        ctl = new CBelvarCtrl();
        ctl->initNew();
    }
    Variant text(const fs::path& p) { return Variant(varnik::os::utf8ToUtf16(p.string())); }
    // Three curves of 50 points: curve k, point i holds k * 100 + i / 4.
    void fill() {
        ASSERT_EQ(put(7, Variant(int32_t(50))), S_OK);
        ASSERT_EQ(put(8, Variant(int32_t(3))), S_OK);
        ASSERT_EQ(put(12, Variant(49.0)), S_OK);
        std::vector<float> v(50);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(put(18, Variant(int32_t(k))), S_OK);
            for (int i = 0; i < 50; ++i)
                v[i] = float(k * 100 + i / 4.0);
            ASSERT_EQ(callInt(28, {Variant(static_cast<const void*>(v.data()))}), 0);
        }
        ASSERT_EQ(put(59, Variant(int32_t(0))), S_OK);
        ASSERT_EQ(put(60, Variant(std::u16string(u"опыт"))), S_OK);
    }
};

TEST_F(Files, DtxRoundTrip) {
    fill();
    const fs::path file = dir / "sub" / "a.dtx";
    EXPECT_EQ(callInt(61, {text(file)}), 0);
    const std::string written = readFile(file);
    EXPECT_EQ(written.rfind("<", 0), 0u) << "the settings XML first";
    EXPECT_NE(written.find("опыт"), std::string::npos);
    EXPECT_NE(written.find("\r\n49\t"), std::string::npos);

    fresh();
    EXPECT_EQ(callInt(118, {text(file)}), 0);
    EXPECT_EQ(get(7).asInt(), 50);
    EXPECT_EQ(get(8).asInt(), 3);
    ASSERT_EQ(ctl->m_Samples.Size(), 150);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 50; ++i)
            ASSERT_FLOAT_EQ(ctl->m_Samples[k * 50 + i], float(k * 100 + i / 4.0)) << k << " " << i;
    EXPECT_EQ(ctl->m_Comments[0], u"опыт");
    EXPECT_DOUBLE_EQ(get(12).asR8(), 49.0);
}

TEST_F(Files, SaveLayoutsByExtension) {
    fill();
    struct Case {
        const char* name;
        DispId id;
        std::vector<Variant> extra;
        int64_t result;
        const char* starts; // what the file starts with ("" for none)
        const char* holds;
    } cases[] = {
        {"upper.DTX", 61, {}, 0, "\xEF\xBB\xBF", "опыт\r\n"},
        {"b.dtu", 61, {}, 0, "\xEF\xBB\xBF", "\r\n0\t0\t100\t200\r\n"},
        {"c.csv", 61, {}, 0, "\xEF\xBB\xBF", "x\ty\ty\ty\t\r\n"},
        {"d.xls", 61, {}, 0, "\xD0\xCF\x11\xE0", ""},
        {"limit.dtx", 95, {Variant(int32_t(1)), Variant(int32_t(3))}, 0, "<", "\r\n0\t100\t200\r\n"},
        {"limit.dtu",
         95,
         {Variant(int32_t(1)), Variant(int32_t(2))},
         0,
         "\xEF\xBB\xBF#TypeXAxis 0 #TypeYAxis 0",
         "#ind 1 #ClrGrf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Variant> args{text(dir / c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(callInt(c.id, args), c.result);
        const std::string w = readFile(dir / c.name);
        EXPECT_EQ(w.rfind(c.starts, 0), 0u) << w.substr(0, 40);
        EXPECT_NE(w.find(c.holds), std::string::npos) << w.substr(0, 300);
    }
    EXPECT_TRUE(ctl->m_LastXlsExport.saved);
    EXPECT_FALSE(ctl->m_LastXlsExport.cut);
    EXPECT_EQ(readFile(dir / "upper.DTX").find("<Config"), std::string::npos);
    // A picture is not a data layout.
    EXPECT_EQ(callInt(61, {text(dir / "e.png")}), kGraphExportPicture);
    // A folder that cannot be made: a file stands where it should be.
    writeFile(dir / "blocked", "x");
    EXPECT_LT(callInt(61, {text(dir / "blocked" / "f.dtu")}), 0);
    EXPECT_LT(callInt(95, {text(dir / "blocked" / "f.dtu"), Variant(int32_t(0)), Variant(int32_t(3))}), 0);
}

TEST_F(Files, LoadAnswersEachStage) {
    fill();
    const fs::path good = dir / "good.dtx";
    ASSERT_EQ(callInt(61, {text(good)}), 0);
    const std::string whole = readFile(good);
    const std::size_t lastRow = whole.rfind("49\t");
    ASSERT_NE(lastRow, std::string::npos);
    writeFile(dir / "short.dtx", whole.substr(0, lastRow));
    std::string fewer = whole;
    for (std::size_t at = fewer.find("\t200"); at != std::string::npos; at = fewer.find("\t2", at))
        fewer.erase(at, fewer.find_first_of("\r\t", at + 1) - at);
    writeFile(dir / "columns.dtx", fewer);
    writeFile(dir / "broken.dtx", "<Config version=\"1\"><GridDimensions\n0\t1\r\n1\t2\r\n");

    struct Case {
        const char* name;
        int64_t result;
    } cases[] = {
        {"good.dtu", -1},  {"missing.dtx", -2}, {"broken.dtx", -3},
        {"short.dtx", -4}, {"columns.dtx", -5}, {"good.dtx", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_EQ(put(1, Variant(int32_t(0x123456))), S_OK);
        EXPECT_EQ(callInt(118, {text(dir / c.name)}), c.result);
        if (c.result == -3) {
            // A document that cannot be read leaves the settings alone.
            EXPECT_EQ(ctl->m_Settings.fon_color, 0x123456u);
            EXPECT_EQ(ctl->m_Settings.size, 100);
        }
    }
}

TEST_F(Files, TextAndSheetMembers) {
    fill();
    std::u16string rows;
    ctl->DataToText(rows, 0, 2, false, false);
    EXPECT_EQ(rows, u"0\t0\t100\t200\n1\t0.25\t100.25\t200.25\n");
    rows.clear();
    ctl->DataToText(rows, 48, 60, true, false);
    EXPECT_EQ(rows, u"48\n49\n");
    YExcel::ExcelBook book;
    book.New(1);
    int32_t row = 2;
    EXPECT_TRUE(ctl->FillXlsSheet(10, 11, book, row, true));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(book.GetWorksheet(0)->Cell(3, 3)->DoubleValue(), 202.75);
    Variant filter;
    ASSERT_EQ(call(98, {}, &filter), S_OK);
    EXPECT_EQ(filter.asText(), ctl->m_FileFilter);
}

} // namespace
