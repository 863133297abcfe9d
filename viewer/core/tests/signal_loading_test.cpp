// A signal pair into the document: axis choice, layout, text lines, samples.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "formats/SignalDescription.h"
#include "varnik/os/text.h"

namespace {

using lorvane_test::lineEnds;
using lorvane_test::Loaded;
using lorvane_test::TempDir;

// Loads signal pairs, a text header (.anp) beside raw samples (.ana), and checks the resulting
// columns, dates, text lines and feedback. Most tests write a pair into a fresh TempDir and pass
// the header's path to Loaded; a few call CLorvaneDocCore's functions directly. Sample i is i *
// step, stored as the four raw bytes of a float, so expected values follow from the index. SetUp
// stores the line-end parameter in gCrlf before each parameterised body, where the four-argument
// pair reads it.
std::string floats(std::size_t n, float step = 1.0f) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(i) * step;
        s.append(reinterpret_cast<const char*>(&v), 4);
    }
    return s;
}

// The line ends of the headers the parameterised cases write.
bool gCrlf = true;

// A pair base.anp / base.ana in dir; the header is given with LF line ends.
std::string pair(const TempDir& dir, const std::string& base, const std::string& anp, const std::string& ana,
                 bool crlf) {
    // Samples are written untouched: line-end conversion would insert bytes wherever a sample
    // happens to contain 0x0A and shift all that follow.
    dir.write(base + ".ana", ana);
    return dir.write(base + ".anp", lineEnds(anp, crlf));
}

// Takes the line ends from gCrlf, so it belongs in SignalEndings cases; a plain TEST would get
// whatever the last parameterised case left there, and passes crlf itself instead.
std::string pair(const TempDir& dir, const std::string& base, const std::string& anp,
                 const std::string& ana) {
    return pair(dir, base, anp, ana, gCrlf);
}

class SignalEndings : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { gCrlf = GetParam(); }
};

// Compares whole lines, so the number of decimals and the unit must match too.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// At 10 Hz and one minute the axis is in seconds: it is stored as column 0, with the samples in
// column 1.
TEST(SignalLoading, SecondsAxis) {
    for (const bool crlf : {false, true}) {
        TempDir dir;
        const std::string anp =
            pair(dir, "s", "Сигнал\nFRQ 10\nFORMAT f2\nCONVERT В\n", floats(600, 0.5f), crlf);
        const Loaded l(anp);
        const DocArrayStructure& d = l.d();
        ASSERT_EQ(d.columns.size(), 2u);
        EXPECT_EQ(d.xKind, 1);
        EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1}));
        ASSERT_EQ(d.columns[0].size(), 600u);
        // Time is index / frequency: 1 / 10 = 0.1 and 599 / 10 = 59.9, while the duration line
        // below counts all 600 samples and gives 60 s.
        EXPECT_DOUBLE_EQ(d.columns[0][1], 0.1);
        EXPECT_DOUBLE_EQ(d.columns[0][599], 59.9);
        // Sample 3 is 3 * 0.5 = 1.5, exact in float and double, so plain equality holds.
        EXPECT_EQ(d.columns[1][3], 1.5);
        ASSERT_EQ(d.columnNames.size(), 2u);
        // Only the leading space and the closing " + " of the axis name are pinned; the text
        // between them is free to change.
        EXPECT_EQ(d.columnNames[0].front(), ' ');
        EXPECT_EQ(d.columnNames[0].substr(d.columnNames[0].size() - 3), " + ");
        EXPECT_EQ(d.columnNames[1], "Сигнал");
        EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"с", "В"}));
        EXPECT_EQ(d.dataReady, 1);
        EXPECT_EQ(d.columnFormulas.size(), 2u);
        EXPECT_EQ(l.feedback.positions, (std::vector<int>{10, 50, 60, 90}));
        EXPECT_EQ(l.feedback.closes, 1);
        EXPECT_EQ(l.doc.m_textLines.front(), "Файл: " + dir.path() + "/s.ana");
        EXPECT_TRUE(hasLine(l.doc.m_textLines, "Время записи: 60.000000 с"));
        EXPECT_TRUE(hasLine(l.doc.m_textLines, "Частота: 10.000000 Гц"));
        EXPECT_TRUE(hasLine(l.doc.m_textLines, "Формат: дробный по 4 байт"));
    }
}

// A rate under 1 Hz, written here with a decimal comma, moves the axis into dates. One column
// remains, with id 1, but names and units still have two entries, the signal's first, so they do
// not line up with columns by index.
TEST_P(SignalEndings, DateAxisBelowOneHertz) {
    TempDir dir;
    const Loaded l(pair(dir, "d", "h\nFRQ 0,5\nFORMAT f2\n", floats(10)));
    const DocArrayStructure& d = l.d();
    EXPECT_EQ(d.columns.size(), 1u);
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{1}));
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"h", "Время"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"", ""}));
    ASSERT_EQ(d.dates.size(), 10u);
    // Dates count in days, so the factor 86400 gives seconds: 1 / 0.5 Hz = 2 s between samples.
    EXPECT_NEAR((d.dates[1] - d.dates[0]) * 86400, 2.0, 1e-6);
    EXPECT_TRUE(hasLine(l.doc.m_textLines, "Частота: 0.500000 Гц (1 точка на 00:00:02)"));
}

TEST_P(SignalEndings, DateAxisBeyondAnHour) {
    TempDir dir;
    // Two bytes a sample here: 720400 bytes are 360200 samples, and at 100 Hz that is 3602 s, just
    // past an hour. The rate is well above 1 Hz, so it is the length that brings the date axis.
    const Loaded l(pair(dir, "h", "h\nFRQ 100\nFORMAT x1\n", std::string(100 * 3602 * 2, '\0')));
    EXPECT_EQ(l.d().columns.size(), 1u);
    EXPECT_EQ(l.d().dates.size(), 360200u);
    EXPECT_DOUBLE_EQ(l.d().fileSignal.duration, 3602.0);
}

TEST(SignalLoading, InfoLinesOfARecord) {
    const lorvane_test::TimeZone zone("UTC");
    CLorvaneDocCore doc;
    SignalDescription s;
    s.Reset();
    s.startTime = 1700000000; // 14-11-2023 22:13:20 UTC
    s.startMicroseconds = 999999;
    // Chosen for rounding: the duration prints as 3.000000, and the end is 20.999999 + 2.9999996 =
    // 23.9999986 s, which rounds to 23.999999. Cutting off the digits would give .999998.
    s.duration = 2.9999996;
    s.frequency = 2;
    s.format = "i4";
    s.averagingTime = 0.5;
    s.averageRms = true;
    s.scale = 0.25;
    doc.AppendSignalInfo(s);
    // The whole list is compared, so the order counts as well. Fields not set above, such as the
    // gain of 1 and the threshold of 0, show the values after Reset.
    const std::vector<std::string> want = {
        "Начало: 14-11-2023 22:13:20.999999",
        "Конец: 14-11-2023 22:13:23.999999",
        "Время записи: 3.000000 с",
        "Частота: 2.000000 Гц",
        "Время усреднения: 0.500000 с",
        "Тип усреднения: СКО",
        "Формат: целый по 8 байт",
        "Постоянный сдвиг: 0.000000",
        "Мультипликатор: 0.250000",
        "Усиление: 1.000000",
        "вес младшего разряда АЦП: 1.000000",
        "Частота среза ФВЧ: 0.000000 Гц",
        "максимально возможное значение АЦП: 1.000000",
        "чувствительность АЦП: 1.000000",
        "коэффициент усиления промежуточного усилителя: 1.000000",
        "пороговая величина для расчета дБ: 0.000000",
        "файл поправок АЧХ измерительного тракта: 0.000000",
    };
    EXPECT_EQ(doc.m_textLines, want);
}

// "i4" cannot be decoded: the document says why it is empty.
TEST_P(SignalEndings, UnreadableFormatSendsANotice) {
    TempDir dir;
    const Loaded l(pair(dir, "i", "h\nFRQ 10\nFORMAT i4\n", std::string(80, '\x01')));
    // The column layout stays at two even though no sample is decoded; only the sample column is
    // empty.
    EXPECT_EQ(l.d().columns.size(), 2u);
    EXPECT_TRUE(l.d().columns[1].empty());
    ASSERT_EQ(l.feedback.notices.size(), 1u);
    EXPECT_NE(l.feedback.notices[0].find(u"i4"), std::u16string::npos);
    EXPECT_TRUE(hasLine(l.doc.m_textLines, "Формат: целый по 8 байт"));
    EXPECT_DOUBLE_EQ(l.d().fileSignal.duration, 1.0); // 80 bytes at 8 a sample, 10 Hz
}

TEST_P(SignalEndings, HeaderEncodings) {
    TempDir dir;
    // "Канал" in code page 1251, then in UTF-8.
    const Loaded cp(pair(dir, "c", "\xCA\xE0\xED\xE0\xEB\nFRQ 10\nCONVERT \xEC\xC2\n", floats(4)));
    // 0xCA could open a two-byte UTF-8 sequence, but 0xE0 cannot continue it, so the header is
    // taken as 1251. Names and units come out as UTF-8 either way.
    EXPECT_TRUE(cp.doc.m_signalTextsCp1251);
    EXPECT_EQ(cp.d().columnNames[1], "Канал");
    EXPECT_EQ(cp.d().columnUnits[1], "мВ");
    const Loaded u8(pair(dir, "u", "Канал\nFRQ 10\nCONVERT мВ\n", floats(4)));
    EXPECT_FALSE(u8.doc.m_signalTextsCp1251);
    EXPECT_EQ(u8.d().columnNames[1], "Канал");
}

// Windows matched the pair's names without case.
TEST(SignalLoading, CompanionsFoundWithoutCase) {
    TempDir dir;
    dir.write("X.ANA", floats(5));
    dir.write("X.ANP", "h\r\nFRQ 10\r\nFORMAT f2\r\n");
    const Loaded l(dir.path() + "/X.ANP");
    EXPECT_EQ(l.d().fileSignal.frequency, 10);
    ASSERT_EQ(l.d().columns.size(), 2u);
    EXPECT_EQ(l.d().columns[1].size(), 5u);
    // Neither file on disk is spelled x.ana, so both the opened name and its companion have to be
    // matched without case.
    const Loaded lower(dir.path() + "/x.ana");
    EXPECT_EQ(lower.d().columns[1].size(), 5u);
}

TEST(SignalLoading, MissingFiles) {
    TempDir dir;
    const Loaded l(dir.path() + "/none.anp");
    EXPECT_EQ(l.d().dataReady, 1);
    // Even with no files there is at least one column, which back() needs, and the format reads as
    // f2.
    EXPECT_TRUE(l.d().columns.back().empty());
    EXPECT_FALSE(l.doc.m_textLines.empty());
    EXPECT_EQ(l.d().fileSignal.format, "f2");
}

TEST_P(SignalEndings, DateOutOfRangeStopsTheRead) {
    TempDir dir;
    // Day 40 is refused. Unlike a missing pair, this leaves dataReady at 0 and sends one notice,
    // yet the feedback is still closed once.
    const Loaded l(pair(dir, "r", "h\nDATE 40-01-2020\nSTART 10:00:00\n", floats(4)));
    EXPECT_EQ(l.feedback.closes, 1);
    EXPECT_EQ(l.feedback.notices.size(), 1u);
    EXPECT_EQ(l.d().dataReady, 0);
}

// Dates are wall-clock: the same texts in every zone.
TEST_P(SignalEndings, SameDateTextsInEveryZone) {
    std::vector<std::string> texts;
    for (const char* zone : {"UTC", "Europe/Moscow", "America/New_York"}) {
        const lorvane_test::TimeZone tz(zone);
        TempDir dir;
        const Loaded l(pair(dir, "z", "h\nFRQ 0,5\nDATE 05-07-2022\nSTART 03:04:05.25\n", floats(3)));
        ASSERT_EQ(l.d().dates.size(), 3u);
        int y, mo, d, h, mi;
        double s;
        // The fields are uninitialised until this call fills them, so a failure must end the test
        // before they are read.
        ASSERT_TRUE(FieldsFromOleDate(l.d().dates[1], y, mo, d, h, mi, s));
        // Sample 1 lies 2 s after the start: 5.25 + 2 = 7.25, cut to 7 by the cast.
        EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, static_cast<int>(s)}),
                  std::vector<int>({2022, 7, 5, 3, 4, 7}))
            << zone;
        EXPECT_TRUE(hasLine(l.doc.m_textLines, "Начало: 05-07-2022 03:04:05.250000")) << zone;
    }
}

TEST(SignalLoading, AxisFillersAndSteps) {
    std::vector<double> v(2, -1.0);
    // Fills indices 1 up to but not including 4 with index * 0.5, growing the vector from 2 to 4;
    // element 0 keeps its -1.
    CLorvaneDocCore::FillUniformAxis(v, 1, 4, 0.5);
    EXPECT_EQ(v, (std::vector<double>{-1, 0.5, 1.0, 1.5}));
    SignalDescription s;
    s.frequency = 4;
    EXPECT_EQ(CLorvaneDocCore::SampleStep(s), 0.25);
    s.averagingTime = 2;
    // An averaging time alone changes nothing: the step stays 1 / 4 until an averaging type is
    // also set, and then becomes the averaging time, 2.
    EXPECT_EQ(CLorvaneDocCore::SampleStep(s), 0.25);
    s.averageMax = true;
    EXPECT_EQ(CLorvaneDocCore::SampleStep(s), 2);
}

TEST(SignalLoading, Utf8Sequences) {
    const struct {
        std::string bytes;
        bool ok;
        std::size_t used;
    } cases[] = {
        {"\xD0\x9A", true, 2},  {"\xE2\x82\xAC", true, 3}, {"\xF0\x9F\x98\x80", true, 4},
        {"\xCA\xE0", false, 0}, {"\xC0\x80", true, 2},     {"\xFE", false, 0},
        {"\xD0", false, 0},     {"A", false, 0},
    };
    // On success q moves past the sequence; on failure it must stay at p. The cases include a
    // cut-off sequence and plain ASCII, which does not count as one. \xC0\x80 passes, so the test
    // looks at the form of the bytes and not at the character they encode.
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const unsigned char* q = p;
        EXPECT_EQ(CLorvaneDocCore::IsUtf8Sequence(q, p + c.bytes.size()), c.ok);
        EXPECT_EQ(static_cast<std::size_t>(q - p), c.used);
    }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SignalEndings, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("crlf") : std::string("lf");
});

} // namespace
