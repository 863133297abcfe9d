// The spectrogram exports: the read-out format's fields, the four texts with
// their titles, labels, units and values, the degenerate images that must
// not reach an out-of-range conversion, the ".dtu" name rule, the files the
// viewer's reader opens again, and whole-row reads against point reads on
// the spectrogram's own image ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CindralSource.h"
#include "document/LorvaneDocCore.h"
#include "slices/SliceExport.h"

namespace {

UiTexts russian() {
    std::vector<std::u16string> texts;
    for (std::size_t k = 0; k < kUiTextCount; ++k)
        texts.emplace_back(kUiSourceTexts[k]);
    return UiTexts(std::move(texts));
}

// An image held in memory: value(p, r) = r * 100 + p unless set otherwise.
struct FakeSource : SpectrogramSource {
    int32_t size = 20, number = 5;
    double xfirst = 0, xend = 19, deltaT = 0.5;
    double mathlx = 0, mathdx = 19, mathly = 0, mathdy = 2;
    int32_t px = 0, py = 0;
    bool ordinate = false;
    std::vector<double> stamps;
    std::u16string format = u"Частота = %0.2f Гц, Время = %0.3f с, Уровень = %0.1f дБ";
    bool strict = true; // every point read lies inside the image
    mutable int64_t pointReads = 0;

    int32_t Size() const override { return size; }
    int32_t Number() const override { return number; }
    double Xfirst() const override { return xfirst; }
    double Xend() const override { return xend; }
    double DeltaT() const override { return deltaT; }
    double Mathlx() const override { return mathlx; }
    double Mathdx() const override { return mathdx; }
    double Mathly() const override { return mathly; }
    double Mathdy() const override { return mathdy; }
    int32_t Px() const override { return px; }
    int32_t Py() const override { return py; }
    float GetPointAt(int32_t p, int32_t r) const override {
        ++pointReads;
        if (strict) {
            EXPECT_TRUE(p >= 0 && p < size && r >= 0 && r < number) << p << ", " << r;
        }
        return float(r * 100 + p);
    }
    std::u16string GetFormatXY() const override { return format; }
    bool OrdinateData() const override { return ordinate; }
    std::span<const double> GetPointerOfLineData() const override { return stamps; }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "slicesXXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(ReadoutFormat, FieldsLabelsAndUnits) {
    const std::string format = "Частота = %0.2f Гц,   Время=%0.3f, Уровень %0.1f";
    struct Case {
        int n;
        const char* field;
        const char* label;
        const char* unit;
    } cases[] = {
        {1, "Частота = %0.2f Гц", "Частота", "Гц"},
        {2, "Время=%0.3f", "Время", " "}, // nothing after the conversion: one blank
        {3, "Уровень %0.1f", "Уровень", " "},
        {4, "Уровень %0.1f", "Уровень", " "}, // beyond the last field: the last
        {9, "Уровень %0.1f", "Уровень", " "},
    };
    for (const Case& c : cases) {
        const std::string field = ReadoutField(format, c.n);
        EXPECT_EQ(field, c.field) << c.n;
        EXPECT_EQ(ReadoutLabel(field), c.label) << c.n;
        EXPECT_EQ(ReadoutUnit(field), c.unit) << c.n;
    }
    struct FieldCase {
        const char* field;
        const char* label;
        const char* unit;
    } fields[] = {
        {"Уровень = %f дБ (пик)", "Уровень", "дБ (пик)"}, // the unit is all after the blank
        {"A%= %f", "A", "%f"},                            // "%" before "=": the first mark ends the label
        {"  Скорость  ", "Скорость", ""},                 // neither mark: trimmed text, no unit
        {"Уровень = дБ", "Уровень", ""},                  // "=" without "%": no unit
        {"X = %f ", "X", " "},                            // a blank and then nothing
    };
    for (const FieldCase& c : fields) {
        EXPECT_EQ(ReadoutLabel(c.field), c.label) << c.field;
        EXPECT_EQ(ReadoutUnit(c.field), c.unit) << c.field;
    }
    EXPECT_EQ(ReadoutField("", 2), "");
}

TEST(SliceName, DtuAppendedUnlessItEndsSo) {
    const struct {
        const char* chosen;
        const char* name;
    } cases[] = {
        {"/d/cut", "/d/cut.dtu"},         {"/d/cut.dtu", "/d/cut.dtu"},
        {"/d/cut.DTU", "/d/cut.DTU.dtu"}, // case counts
        {"/d/cut.txt", "/d/cut.txt.dtu"}, {"dtu", "dtu.dtu"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SliceFileName(c.chosen), c.name) << c.chosen;
    const UiTexts t = russian();
    EXPECT_EQ(SliceProposedName(SliceKind::kSliceX, t), u"xcut");
    EXPECT_EQ(SliceProposedName(SliceKind::kSliceY, t), u"ycut");
    EXPECT_EQ(SliceProposedName(SliceKind::kAverageX, t), u"Сохранение среза по Х");
    EXPECT_EQ(SliceProposedName(SliceKind::kAverageY, t), u"Сохранение среза по Y");
}

TEST(SliceText, HeadLinesOfEveryExport) {
    FakeSource s;
    s.px = 4;
    s.py = 3;
    s.mathlx = 2;
    s.mathdx = 3;
    s.mathly = 0.5;
    s.mathdy = 1;
    const UiTexts t = russian();
    const struct {
        SliceKind kind;
        const char* title;
        const char* labels;
        const char* units;
        const char* firstData;
        std::size_t dataLines;
    } cases[] = {
        {SliceKind::kSliceX, "Срез на частоте 4.00 Гц", "Время\tУровень", "с\tдБ", "0.000000\t4.000000", 5},
        {SliceKind::kSliceY, "Срез по времени 1.50", "Частота\tУровень", "Гц\tдБ", "0.000000\t300.000000",
         20},
        {SliceKind::kAverageX, "Усреднение от 2.00 Гц до 5.00 Гц", "Время\tУровень", "с\tдБ",
         "0.000000\t3.500000", 5},
        // rows 1 to 3: (100 + 200 + 300) / 3 at point 0
        {SliceKind::kAverageY, "Усреднение по времени от 0.50 с до 1.50 с", "Частота\tУровень", "Гц\tдБ",
         "0.000000\t200.000000", 20},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = linesOf(BuildSliceText(c.kind, s, t));
        ASSERT_EQ(lines.size(), 4 + c.dataLines) << c.title;
        EXPECT_EQ(lines[0], c.title);
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], c.labels) << c.title;
        EXPECT_EQ(lines[3], c.units) << c.title;
        EXPECT_EQ(lines[4], c.firstData) << c.title;
    }
}

TEST(SliceText, EmptyImageGivesNothingToSave) {
    for (auto [size, number] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, -1}}) {
        FakeSource s;
        s.size = size;
        s.number = number;
        TempFolder dir;
        EXPECT_EQ(ExportSlice(SliceKind::kAverageY, s, russian(), dir.file("e")), 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("e.dtu")));
        EXPECT_EQ(s.pointReads, 0);
    }
}

TEST(SliceText, TimeFieldWithoutUnitBecomesSeconds) {
    const UiTexts t = russian();
    const struct {
        const char16_t* format;
        const char* units;
    } cases[] = {
        {u"Частота = %0.2f Гц, Время = %0.3f, Уровень = %f дБ", "с\tдБ"},
        {u"Частота = %0.2f Гц, Время = %0.3f мс, Уровень = %f дБ", "мс\tдБ"},
        {u"Частота = %0.2f Гц, Время, Уровень = %f дБ", "с\tдБ"},        // no "%": empty unit
        {u"Частота = %0.2f Гц, Такт = %0.3f, Уровень = %f дБ", " \tдБ"}, // only "Время" gets seconds
    };
    for (const auto& c : cases) {
        FakeSource s;
        s.format = c.format;
        for (SliceKind kind : {SliceKind::kSliceX, SliceKind::kAverageX})
            EXPECT_EQ(linesOf(BuildSliceText(kind, s, t))[3], c.units);
        // the frequency field keeps its own unit
        EXPECT_EQ(linesOf(BuildSliceText(SliceKind::kSliceY, s, t))[3], "Гц\tдБ");
    }
}

TEST(SliceText, TimeStampedRows) {
    const UiTexts t = russian();
    FakeSource s;
    s.ordinate = true;
    s.py = 1;
    // Without a stamp array: title and heads, no data lines; the Y slice has no title.
    const std::vector<std::string> x = linesOf(BuildSliceText(SliceKind::kSliceX, s, t));
    EXPECT_EQ(x, (std::vector<std::string>{"Срез на частоте 0.00 Гц", "", "Время\tУровень", "с\tдБ"}));
    const std::vector<std::string> y = linesOf(BuildSliceText(SliceKind::kSliceY, s, t));
    ASSERT_EQ(y.size(), 22u);
    EXPECT_EQ(y[0], "Частота\tУровень");

    // 2024-05-01 12:00:00 and one row every 90 seconds
    const double start = 45413.5;
    for (int r = 0; r < s.number; ++r)
        s.stamps.push_back(start + r * 90.0 / 86400);
    const std::vector<std::string> xs = linesOf(BuildSliceText(SliceKind::kSliceX, s, t));
    ASSERT_EQ(xs.size(), 9u);
    EXPECT_EQ(xs[4], "2024/05/01 12:00:00\t0.000000");
    EXPECT_EQ(xs[8], "2024/05/01 12:06:00\t400.000000");
    EXPECT_EQ(linesOf(BuildSliceText(SliceKind::kSliceY, s, t))[0], "Срез по времени 2024/05/01 12:01:30");
    s.py = s.number; // the cursor row past the image: no title
    s.strict = false;
    EXPECT_EQ(linesOf(BuildSliceText(SliceKind::kSliceY, s, t))[0], "Частота\tУровень");
}

TEST(SliceAverage, WindowsAndDivisors) {
    const struct {
        const char* what;
        int32_t size;
        double mathlx, mathdx;
        int64_t first, last;
        double row0; // the average of row 0 (value = point index)
    } cases[] = {
        {"points 10 to 12", 40, 10, 2, 10, 12, 11},
        {"past the last point: still / 3", 12, 10, 2, 10, 12, (10.0 + 11) / 3},
        {"wholly past the image", 12, 20, 2, 20, 22, 0},
        {"a fraction truncates", 40, 10.9, 1.5, 10, 12, 11},
        {"before the first point", 40, -2, 3, -2, 1, (0.0 + 1) / 4},
        {"a huge window stays in range", 40, 0, 1e300, 0, 1000000000000, (39.0 * 40 / 2) / 1000000000001},
    };
    for (const auto& c : cases) {
        FakeSource s;
        s.size = c.size;
        s.xend = c.size - 1; // step 1
        s.mathlx = c.mathlx;
        s.mathdx = c.mathdx;
        const AverageWindow w = AverageWindowX(s);
        EXPECT_EQ(w.first, c.first) << c.what;
        EXPECT_EQ(w.last, c.last) << c.what;
        const std::vector<double> a = AverageOverX(s);
        ASSERT_EQ(a.size(), 5u);
        EXPECT_DOUBLE_EQ(a[0], c.row0) << c.what;
        const int64_t inside =
            std::max<int64_t>(std::min<int64_t>(c.last, c.size - 1) - std::max<int64_t>(c.first, 0) + 1, 0);
        EXPECT_DOUBLE_EQ(a[2] - a[0], 200.0 * double(inside) / double(c.last - c.first + 1)) << c.what;
    }
    FakeSource s;
    s.mathdx = -5; // an inverted window averages nothing
    EXPECT_TRUE(std::isnan(AverageOverX(s)[0]));
}

TEST(SliceAverage, DegenerateImagesTakeTheWholeRowOrEveryRow) {
    const UiTexts t = russian();
    // One point per row, and a row with no X span: X is Xfirst everywhere.
    for (auto [size, xend] : {std::pair{1, 50.0}, std::pair{6, 7.0}}) {
        FakeSource s;
        s.size = size;
        s.xfirst = 7;
        s.xend = xend;
        s.px = size - 1;
        s.mathlx = 1e9;
        s.mathdx = 1e9;
        EXPECT_EQ(AverageWindowX(s).first, 0);
        EXPECT_EQ(AverageWindowX(s).last, size - 1);
        EXPECT_DOUBLE_EQ(AverageOverX(s)[1], 100 + (size - 1) / 2.0);
        EXPECT_EQ(linesOf(BuildSliceText(SliceKind::kSliceX, s, t))[0], "Срез на частоте 7.00 Гц");
        for (SliceKind kind : {SliceKind::kSliceY, SliceKind::kAverageY}) {
            const std::vector<std::string> lines = linesOf(BuildSliceText(kind, s, t));
            for (std::size_t i = 4; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].substr(0, 9), "7.000000\t");
        }
    }
    for (double dt : {0.0, -1.0, std::nan("")}) {
        FakeSource s;
        s.deltaT = dt;
        s.mathly = 1e300;
        EXPECT_EQ(AverageWindowY(s).first, 0);
        EXPECT_EQ(AverageWindowY(s).last, s.number - 1);
        EXPECT_DOUBLE_EQ(AverageOverY(s)[3], 200 + 3);
    }
    FakeSource s;
    s.mathly = 1.6; // rows 3 to 7, of which 3 and 4 exist
    s.mathdy = 2;
    EXPECT_DOUBLE_EQ(AverageOverY(s)[0], (300.0 + 400) / 5);
}

// Each export saved, then opened by the viewer's reader as two named columns.
TEST(SliceFile, ReadBackAsTwoNamedColumns) {
    FakeSource s;
    s.px = 2;
    s.py = 4;
    s.mathlx = 1;
    s.mathdx = 2;
    s.mathly = 0;
    s.mathdy = 10;
    TempFolder dir;
    const struct {
        SliceKind kind;
        const char* name;
        std::vector<std::string> names, units;
        std::size_t rows;
        double x1, y1; // the second row
    } cases[] = {
        {SliceKind::kSliceX, "x", {"Время", "Уровень"}, {"с", "дБ"}, 5, 0.5, 102},
        {SliceKind::kSliceY, "y.dtu", {"Частота", "Уровень"}, {"Гц", "дБ"}, 20, 1, 401},
        {SliceKind::kAverageX, "ax.DTU", {"Время", "Уровень"}, {"с", "дБ"}, 5, 0.5, 102},
        {SliceKind::kAverageY, "ay", {"Частота", "Уровень"}, {"Гц", "дБ"}, 20, 1, 1000.0 / 21 + 5.0 / 21},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ExportSlice(c.kind, s, russian(), dir.file(c.name)), 0) << c.name;
        CLorvaneDocCore doc;
        doc.m_loadPath = SliceFileName(dir.file(c.name));
        doc.ReadDocument();
        const DocArrayStructure& d = doc.m_data;
        ASSERT_EQ(d.columns.size(), 2u) << c.name;
        EXPECT_EQ(d.columnNames, c.names) << c.name;
        EXPECT_EQ(d.columnUnits, c.units) << c.name;
        ASSERT_EQ(d.columns[0].size(), c.rows) << c.name;
        EXPECT_FLOAT_EQ(float(d.columns[0][1]), float(c.x1)) << c.name;
        EXPECT_FLOAT_EQ(float(d.columns[1][1]), float(c.y1)) << c.name;
    }
    // The file is UTF-8 text with a byte-order mark and CR LF line ends.
    std::ifstream in(dir.file("x.dtu"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("Гц\r\n\r\n"), std::string::npos);
}

TEST(SliceFile, FailedSaveKeepsTheOldFile) {
    FakeSource s;
    TempFolder dir;
    EXPECT_NE(ExportSlice(SliceKind::kSliceX, s, russian(), dir.file("missing/x")), 0);
    std::filesystem::create_directory(dir.file("d.dtu"));
    EXPECT_NE(ExportSlice(SliceKind::kSliceX, s, russian(), dir.file("d")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("d.dtu")));
}

// The spectrogram's ring: a row read of a row not filled yet gives NaN where
// a point read gives the stored value; filled and wrapped rows agree.
TEST(SliceAverage, WholeRowsEqualPointReadsOnTheImageRing) {
    const struct {
        const char* what;
        int32_t rowsPushed;
    } cases[] = {{"part filled", 7}, {"just full", 12}, {"wrapped", 12 * 2 + 5}, {"empty", 0}};
    for (const auto& c : cases) {
        cindral::CCindralModel m;
        m.m_Size = 9;
        m.m_Number = 12;
        ASSERT_TRUE(m.AllocateBuffers());
        m.SetXfirst(0);
        m.SetXend(8);
        m.SetDeltaT(0.25);
        std::vector<float> row(9);
        for (int32_t k = 0; k < c.rowsPushed; ++k) {
            for (int p = 0; p < 9; ++p)
                row[std::size_t(p)] = float(k) * 1.5f + float(p * p) / 7;
            if (k == 3) row[2] = std::nanf("");
            m.PaintNotDraw(row.data());
        }
        for (auto [lx, dx, ly, dy] : {std::array{0.0, 8.0, 0.0, 3.0}, std::array{2.0, 3.0, 1.0, 1.0},
                                      std::array{6.0, 9.0, 2.0, 40.0}}) {
            m.m_Mathlx = lx;
            m.m_Mathdx = dx;
            m.m_Mathly = ly;
            m.m_Mathdy = dy;
            const CindralSource rows(m, true), points(m, false);
            const std::vector<double> xr = AverageOverX(rows), xp = AverageOverX(points);
            const std::vector<double> yr = AverageOverY(rows), yp = AverageOverY(points);
            ASSERT_EQ(xr.size(), xp.size());
            ASSERT_EQ(yr.size(), yp.size());
            for (std::size_t i = 0; i < xr.size(); ++i)
                EXPECT_TRUE(xr[i] == xp[i] || (std::isnan(xr[i]) && std::isnan(xp[i])))
                    << c.what << " row " << i;
            for (std::size_t i = 0; i < yr.size(); ++i)
                EXPECT_TRUE(yr[i] == yp[i] || (std::isnan(yr[i]) && std::isnan(yp[i])))
                    << c.what << " point " << i;
        }
    }
}

} // namespace
