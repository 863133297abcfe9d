// The .gru and .grx files: value cells and row order, the head lines, round
// trips through the readers, and what the readers refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "cindral/CindralFiles.h"
#include "holmar/holmar.h"

using namespace cindral;

namespace {

// Each test writes under a folder of its own: the cases run in parallel.
std::string tempPath(const std::string& name) {
    // The folder is named after the running test, so this works only inside a test body: elsewhere
    // current_test_info() is null. Only the path is built, no folder is created.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "cindral_" + info->test_suite_name() + "_" + info->name() + "/" + name;
}
// Widens byte by byte, which is right for ASCII paths only. Cyrillic text in UTF-8 would come out
// as one unit per byte, so such strings are written as u"" literals instead.
std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Binary mode keeps CR LF pairs as they are on disk, which the line-end checks rely on. A file
// that can't be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller's next line. The folder must exist already.
void spew(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets both fields directly before the buffers exist, so one allocation serves both sizes. The
// ASSERT needs a void function and leaves only this helper, not the calling test.
void makeModel(CCindralModel& m, int size, int number) {
    m.m_Size = size;
    m.m_Number = number;
    ASSERT_TRUE(m.AllocateBuffers());
}

} // namespace

TEST(ValueLines, WrappedRingWritesOldestFirstOnEveryLine) {
    CCindralModel m;
    makeModel(m, 2, 3);
    // Four rows go into a ring of three, so row 0 is overwritten. Each output line is one point
    // over time: point 0 gives 1, 2, 3 and point 1 gives 1.5, 2.5, 3.5.
    for (int i = 0; i < 4; ++i) {
        const float row[2] = {float(i), float(i) + 0.5f};
        m.Paint(row);
    }
    // Ring rows now hold 3, 1, 2 and the newest is row 0: rows 1, 2, 0 on each line.
    EXPECT_EQ(FormatValueLines(m.ring_full, m.current_row, m.image.data(), 2, 3),
              "1.000000\t2.000000\t3.000000\t\n1.500000\t2.500000\t3.500000\t\n");
    // Infinity and NaN are written as the same words, so a file can't tell them apart. The tiny
    // negative rounds to zero at six decimals but keeps its sign.
    const float cells[3] = {std::numeric_limits<float>::infinity(), std::nanf(""), -0.0000004f};
    EXPECT_EQ(FormatValueLines(false, 2, cells, 1, 3), "No data\tNo data\t-0.000000\t\n");
}

TEST(GruFile, HeadLines) {
    struct Case {
        const char* name;
        int alt;
        const char* coordsLine;
    };
    // With AltCoords 1 the coordinates follow the flag on its line, each with a space after it.
    // With 0 they are left out, although the model holds them here too.
    const Case cases[] = {{"AltCoords 0", 0, "0"}, {"AltCoords 1 with Size 2", 1, "1 0.500000 2.250000 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCindralModel m;
        makeModel(m, 2, 3);
        m.SetAltCoords(c.alt);
        m.x_coords = {0.5f, 2.25f};
        // The line break inside the comment must not add a line to the head, as the reader finds
        // its fields by line. Slot 0 gives one line, slots 1 to 7 give empty ones.
        m.comments[0] = u"первый\n";
        m.comments[8] = u"last";
        m.SetXfirst(1);
        m.SetXend(2);
        // The second range line ends at 3 rows * 0.25 = 0.75.
        m.SetDeltaT(0.25);
        const std::string head = FormatGruHead(m);
        std::string want = "первый\n\n\n\n\n\n\n\nlast\n";
        want += c.coordsLine;
        want += "\n2\t3\n1.0000000\t2.0000000\n0.0000000\t0.7500000\nx=%7.1f y=%7.1f z=%7.1f\n";
        EXPECT_EQ(head, want);
    }
}

TEST(GruFile, RoundTripWithBomAndCrLf) {
    // The "plain" folder is not created here, so saving has to make it.
    const std::string path = tempPath("plain/image.gru");
    CCindralModel m;
    makeModel(m, 3, 4);
    m.SetAltCoords(1);
    const float coords[3] = {10, 20, 30.5f};
    m.AltC(coords);
    m.comments[2] = u"комментарий";
    m.SetDeltaT(2);
    // The fifth row pushes out the first, leaving 1 to 4. The infinity painted at i = 2 is then in
    // the second oldest row, which is row 1 after loading.
    for (int i = 0; i < 5; ++i) {
        const float row[3] = {float(i), -float(i), i == 2 ? std::numeric_limits<float>::infinity() : 0.125f};
        m.Paint(row);
    }
    ASSERT_EQ(SaveGLDataToFile(m, u16(path).c_str()), 0);
    const std::string bytes = slurp(path);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(bytes.find("3\t4\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos); // every LF comes after a CR

    CCindralModel back;
    // The sizes differ from the file's on purpose: loading has to replace them with 3 and 4.
    makeModel(back, 100, 100);
    ASSERT_EQ(GetGLDataFromFile(back, u16(path).c_str()), 0);
    EXPECT_EQ(back.allocatedSize(), 3);
    EXPECT_EQ(back.allocatedNumber(), 4);
    EXPECT_EQ(back.m_AltCoords, 1);
    EXPECT_EQ(back.x_coords, (std::vector<float>{10, 20, 30.5f}));
    EXPECT_EQ(back.comments[2], u"комментарий");
    // The step is not stored but worked out from the range: the head says 0 to 8 over 4 rows,
    // which gives 2.
    EXPECT_DOUBLE_EQ(back.m_DeltaT, 2.0);
    // Rows oldest first: 1, 2, 3, 4.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(back.image[std::size_t(r) * 3], float(r + 1));
        EXPECT_EQ(back.image[std::size_t(r) * 3 + 1], -float(r + 1));
    }
    EXPECT_TRUE(std::isnan(back.image[1 * 3 + 2])); // infinity wrote "No data"
    EXPECT_EQ(back.image[0 * 3 + 2], 0.125f);
}

TEST(GruFile, TimeStampedRowsRoundTripTheirStep) {
    const std::string path = tempPath("dates.gru");
    CCindralModel m;
    makeModel(m, 2, 100);
    m.SetDeltaT(0.5);
    m.SetOrdinateData(true);
    const float row[2] = {1, 2};
    m.Paint(row);
    const double s = 45123.25;
    m.SetData(s);
    ASSERT_EQ(SaveGLDataToFile(m, u16(path).c_str()), 0);
    const std::string bytes = slurp(path);
    char want[64];
    // The range starts at the stamped time and spans all 100 rows, although only one was painted.
    // 50 seconds are 0.000579 days, so the line reads 45123.250000 and 45123.250579.
    std::snprintf(want, sizeof want, "%lf\t%lf\r\n", s, s + 100 * 0.5 / 86400);
    EXPECT_NE(bytes.find(want), std::string::npos) << want;

    CCindralModel back;
    makeModel(back, 2, 2);
    ASSERT_EQ(GetGLDataFromFile(back, u16(path).c_str()), 0);
    EXPECT_TRUE(back.ordinate_dates);
    // Reading back, 0.000579 * 86400 / 100 gives about 0.50026, so an exact comparison would fail.
    EXPECT_NEAR(back.m_DeltaT, 0.5, 0.001); // the head keeps dates to a millionth of a day
    EXPECT_DOUBLE_EQ(back.row_times[0], s);
}

TEST(GruFile, LfOnlyLegacyCellsAndBadHeads) {
    CCindralModel m;
    makeModel(m, 7, 7);
    // Nine comments, the coordinate flag, the sizes, two ranges and the readout format. The range
    // 0 to 4 over two rows gives the step of 2 checked below.
    const std::string head = "a\nb\nc\nd\ne\nf\ng\nh\ni\n0\n2\t2\n0\t1\n0\t4\na%f b%f c%f d%f\n";
    const std::string text = head + "1.#QNAN0\t5\t\n-7,5\t1e2000000000\t\n";
    ASSERT_EQ(LoadGruBytes(m, text.data(), text.size()), 0);
    EXPECT_EQ(m.allocatedSize(), 2);
    EXPECT_TRUE(std::isnan(m.image[0]));
    // A text line holds one point and its cells run over the rows, while the image is stored by
    // rows. The second cell of the first line is therefore image[2], and the first cell of the
    // second line is image[1].
    EXPECT_EQ(m.image[2], 5.0f);
    EXPECT_EQ(m.image[1], -7.5f);
    EXPECT_TRUE(std::isinf(m.image[3]));
    EXPECT_DOUBLE_EQ(m.m_DeltaT, 2.0);
    EXPECT_EQ(std::u16string(m.settings.m_sfrm2), u"a%f b%f c%f d%%f");
    EXPECT_EQ(m.comments[8], u"i");

    // Nothing at all, a head that ends among the comments, and sizes that are not numbers. The
    // model still holds the 2 x 2 image from the load above, so a changed size would show.
    const std::string broken[] = {"", "a\nb\n", head.substr(0, head.find("2\t2")) + "x\ty\n"};
    for (const auto& b : broken) {
        EXPECT_EQ(LoadGruBytes(m, b.data(), b.size()), -1);
        EXPECT_EQ(m.allocatedSize(), 2); // nothing taken from a broken head
    }
}

TEST(GruFile, AHeadIsHeldToWhatTheValuesCanFill) {
    // A 20,000,000 x 2 head once made a 160 MB image before a row was read.
    const std::string head = "a\nb\nc\nd\ne\nf\ng\nh\ni\n0\n20000000\t2\n0\t1\n0\t4\n%f\n";
    CCindralModel m;
    makeModel(m, 3, 3);
    ASSERT_EQ(LoadGruBytes(m, head.data(), head.size()), 0);
    // No value bytes follow this head, so the size falls to 1. The number of 2 is small enough to
    // stay.
    EXPECT_EQ(m.allocatedSize(), 1);
    EXPECT_EQ(m.allocatedNumber(), 2);
    // A file cut short keeps the lines it has, where they belong.
    const std::string cut = head + "1\t2\t\n3\t4\t\n5\t";
    ASSERT_EQ(LoadGruBytes(m, cut.data(), cut.size()), 0);
    // The tail is 12 bytes long, so the size may be at most 12, and its three lines need at least
    // 3. The test leaves the exact figure open between these limits.
    EXPECT_LE(m.allocatedSize(), int32_t(cut.size() - head.size()));
    ASSERT_GE(m.allocatedSize(), 3);
    // The second row starts at the size really allocated, so the index can't use the 20,000,000 of
    // the head.
    const int32_t size = m.allocatedSize();
    EXPECT_EQ(m.image[0], 1.0f);
    EXPECT_EQ(m.image[std::size_t(size)], 2.0f);
    EXPECT_EQ(m.image[1], 3.0f);
    EXPECT_EQ(m.image[2], 5.0f);
}

TEST(GrxFile, RoundTripAndTheValuesAfterTheTag) {
    const std::string path = tempPath("image.grx");
    CCindralModel m;
    makeModel(m, 3, 2);
    m.SetXfirst(5);
    m.SetXend(7);
    m.SetDeltaT(0.125);
    m.comments[0] = u"one";
    m.comments[2] = u"three";
    m.SetFontSize(20);
    const float a[3] = {1, 2, 3}, b[3] = {4, std::nanf(""), 6};
    m.Paint(a);
    m.Paint(b);
    ASSERT_EQ(SaveGLDataToFile(m, u16(path).c_str()), 0);
    const std::string bytes = slurp(path);
    const std::size_t tag = bytes.find("</Config>");
    // Fatal, because the offsets below are counted from the tag: its nine characters, then three
    // of line ends, then the values.
    ASSERT_NE(tag, std::string::npos);
    EXPECT_EQ(bytes.substr(tag + 9, 3), "\n\r\n");
    EXPECT_EQ(bytes.substr(tag + 12),
              "1.000000\t4.000000\t\r\n2.000000\tNo data\t\r\n3.000000\t6.000000\t\r\n");
    // An unset comment still gets its element.
    EXPECT_NE(bytes.find("<Comment_9></Comment_9>"), std::string::npos);
    // Two rows of 0.125 make 0.25.
    EXPECT_NE(bytes.find("mathdy=\"0.25\""), std::string::npos);

    CCindralModel back;
    makeModel(back, 10, 10);
    ASSERT_EQ(GetGLDataFromFile(back, u16(path).c_str()), 0);
    EXPECT_EQ(back.allocatedSize(), 3);
    EXPECT_EQ(back.allocatedNumber(), 2);
    EXPECT_EQ(back.m_FontSize, 20);
    EXPECT_DOUBLE_EQ(back.m_DeltaT, 0.125);
    EXPECT_DOUBLE_EQ(back.m_Xfirst, 5.0);
    EXPECT_EQ(back.comments[2], u"three");
    EXPECT_EQ(back.image[0], 1.0f);
    EXPECT_EQ(back.image[3], 4.0f);
    EXPECT_TRUE(std::isnan(back.image[4]));
    EXPECT_EQ(back.image[5], 6.0f);

    // The same file with LF alone and a byte-order mark reads alike.
    std::string lf = "\xEF\xBB\xBF";
    // Without the CRs the tag is followed by two bare LFs, so the reader must find the first value
    // line under either line end.
    for (char c : bytes)
        if (c != '\r') lf += c;
    CCindralModel again;
    makeModel(again, 10, 10);
    ASSERT_EQ(LoadGrxBytes(again, lf.data(), lf.size()), 0);
    EXPECT_EQ(again.image[5], 6.0f);
    EXPECT_EQ(again.allocatedSize(), 3);
}

TEST(GrxFile, Refusals) {
    CCindralModel m;
    makeModel(m, 4, 4);
    // Empty text, no end tag, a wrong root, and fields without an end tag. These run before the
    // good heads, as they rely on the 4 x 4 size being unchanged.
    const std::string cases[] = {"", "<Config>", "<Other></Config>", "<Config><size>3</size>"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(LoadGrxBytes(m, c.data(), c.size()), -1);
        EXPECT_EQ(m.allocatedSize(), 4);
    }
    // Head without values: the record is taken, the image stays empty.
    const std::string head = "<Config><size>3</size><number>2</number></Config>\n";
    EXPECT_EQ(LoadGrxBytes(m, head.data(), head.size()), 0);
    EXPECT_EQ(m.allocatedSize(), 3);
    // More cells than the image: only what fits is read.
    const std::string wide =
        "<Config><size>1</size><number>1</number></Config>\n\r\n1\t2\t3\t\r\n4\t5\t6\t\r\n";
    EXPECT_EQ(LoadGrxBytes(m, wide.data(), wide.size()), 0);
    EXPECT_EQ(m.image[0], 1.0f);
}

TEST(DataFiles, ExtensionsAreCaseSensitive) {
    CCindralModel m;
    makeModel(m, 2, 2);
    const std::string path = tempPath("upper.GRU");
    // spew() creates no folders, so this one has to be made first.
    ASSERT_EQ(kfCreatePath(u16(path).c_str()), 0);
    spew(path, "x");
    EXPECT_EQ(GetGLDataFromFile(m, u16(path).c_str()), -1);
    EXPECT_EQ(GetGLDataFromFile(m, u"/nonexistent/file.gru"), -1);
    EXPECT_EQ(GetGLDataFromFile(m, u"/nonexistent/file.txt"), -1);
    EXPECT_EQ(GetGLDataFromFile(m, nullptr), -1);
    // Any other extension saves as .gru.
    const std::string other = tempPath("other.GRX");
    ASSERT_EQ(SaveGLDataToFile(m, u16(other).c_str()), 0);
    // The mark is followed at once by the line end of the empty first comment, which is how a .gru
    // begins. A .grx would have its Config element there.
    EXPECT_EQ(slurp(other).rfind("\xEF\xBB\xBF\r\n", 0), 0u);
    // No buffers were allocated, so there is no image to write and the save is refused.
    CCindralModel empty;
    EXPECT_EQ(SaveGLDataToFile(empty, u16(other).c_str()), -1);
    // Description and pattern alternate between bars, and a double bar ends the list. The first
    // label serves both formats, the second the catch-all entry.
    EXPECT_EQ(GetSaveFormat(u"Файл результатов", u"Все файлы"),
              u"Файл результатов (*.grx)|*.grx|Файл результатов (*.gru)|*.gru|Все файлы (*.*)|*.*||");
}
