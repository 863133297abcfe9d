// The report page: where the headings, the text lines, the date line, the
// marks and the picture go on a landscape letter page, in wx twips (y down).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slices/ReportLayout.h"

namespace {

UiTexts russian() {
    std::vector<std::u16string> texts;
    for (std::size_t k = 0; k < kUiTextCount; ++k)
        texts.emplace_back(kUiSourceTexts[k]);
    return UiTexts(std::move(texts));
}

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// 100 twips a character; headings 230 high, text 200.
ReportExtent measure(const std::string& text, ReportFont font) {
    return {int32_t(100 * codePoints(text)), font == ReportFont::kHeading ? 230 : 200};
}

ReportInput letter(std::vector<std::string> lines, int32_t w = 800, int32_t h = 400) {
    ReportInput in;
    in.pageWidthMm = 279.4;
    in.pageHeightMm = 215.9;
    in.lines = std::move(lines);
    in.dateText = "date";
    in.graphWidth = w;
    in.graphHeight = h;
    in.measure = measure;
    return in;
}

std::vector<const ReportText*> ofFont(const ReportPage& page, ReportFont font) {
    std::vector<const ReportText*> out;
    for (const ReportText& t : page.texts)
        if (t.font == font) out.push_back(&t);
    return out;
}

TEST(ReportLayout, FrameHeadingsAndDateLine) {
    const ReportPage page = LayoutReport(letter({"Канал 1", "", "b"}), russian());
    EXPECT_EQ(page.width, 15273);
    EXPECT_EQ(page.height, 11673);
    EXPECT_EQ(page.frame.x1, 566);
    EXPECT_EQ(page.frame.y1, 1133);
    EXPECT_EQ(page.frame.x2, 15273);
    EXPECT_EQ(page.frame.y2, 11673);
    const auto headings = ofFont(page, ReportFont::kHeading);
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[0]->text, "Отчет:");
    EXPECT_EQ(headings[0]->x, 766);
    EXPECT_EQ(headings[0]->y, 1233);
    EXPECT_EQ(headings[1]->text, "Параметры:");
    EXPECT_EQ(headings[1]->y, 1233 + 276); // trunc(1.2 x 230)
    const auto date = ofFont(page, ReportFont::kDate);
    ASSERT_EQ(date.size(), 1u);
    EXPECT_EQ(date[0]->x, 766);
    EXPECT_EQ(date[0]->y, 11673 - 100 - 3); // n = three text lines
    const int32_t y1 = int32_t(1233 + 8.4 * 230);
    EXPECT_EQ(page.marks[0].y1, y1);
    EXPECT_EQ(page.marks[0].x1, 666);
    EXPECT_EQ(page.marks[0].x2, 566);
    EXPECT_EQ(page.marks[1].y1, 11673 - 200 - 3);
    EXPECT_EQ(page.area.x, 666);
    EXPECT_EQ(page.area.y, y1 + 100);
    EXPECT_EQ(page.area.width, 15273 - 100 - 666);
    EXPECT_EQ(page.area.y + page.area.height, 11673 - 300 - 3);
}

TEST(ReportLayout, TextLines) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> printed;
        int32_t dateN;
    } cases[] = {
        {"eight non-empty lines: 0 beside, 1 to 6 below, 7 dropped",
         {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7"},
         {"l0", "l1", "l2", "l3", "l4", "l5", "l6"},
         8},
        {"empty lines leave no gap", {"l0", "", "l1", "", "", "l2"}, {"l0", "l1", "l2"}, 6},
        {"no text lines", {}, {}, 1},
        {"an empty first line keeps its place", {"", "l1"}, {"", "l1"}, 2},
    };
    for (const auto& c : cases) {
        const ReportPage page = LayoutReport(letter(c.lines), russian());
        const auto texts = ofFont(page, ReportFont::kText);
        ASSERT_EQ(texts.size(), c.printed.size()) << c.what;
        const int32_t x = 100 * 10 + 866; // beside "Параметры:"
        for (std::size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(texts[k]->text, c.printed[k]) << c.what;
            EXPECT_EQ(texts[k]->x, x) << c.what;
            EXPECT_EQ(texts[k]->y, 1233 + int32_t(k) * 276) << c.what << " line " << k;
        }
        EXPECT_EQ(ofFont(page, ReportFont::kDate)[0]->y, 11673 - 100 - c.dateN) << c.what;
    }
}

TEST(ReportLayout, PictureKeepsItsAspect) {
    const ReportRect area = LayoutReport(letter({}), russian()).area;
    const struct {
        const char* what;
        int32_t w, h;
        bool spansWidth;
    } cases[] = {
        {"wider than the area", 2000, 300, true},
        {"taller than the area", 300, 2000, false},
        {"the area's own ratio spans the width", area.width, area.height, true},
        {"no size: the whole area", 0, 0, true},
    };
    for (const auto& c : cases) {
        const ReportRect pic = LayoutReport(letter({}, c.w, c.h), russian()).picture;
        if (c.spansWidth) {
            EXPECT_EQ(pic.x, area.x) << c.what;
            EXPECT_EQ(pic.width, area.width) << c.what;
            const int32_t above = pic.y - area.y, below = area.y + area.height - (pic.y + pic.height);
            EXPECT_LE(std::abs(above - below), 1) << c.what;
        } else {
            EXPECT_EQ(pic.y, area.y) << c.what;
            EXPECT_EQ(pic.height, area.height) << c.what;
            const int32_t left = pic.x - area.x, right = area.x + area.width - (pic.x + pic.width);
            EXPECT_LE(std::abs(left - right), 1) << c.what;
        }
        if (c.w > 0) {
            EXPECT_NEAR(double(pic.width) / pic.height, double(c.w) / c.h, 0.01) << c.what;
        }
    }
}

TEST(ReportDate, FieldsAndFailures) {
    const UiTexts t = russian();
    EXPECT_EQ(ReportDateText(t, 5, 3, 2026, 14, 7, 9), "Дата, время печати отчета: 05.03.2026 - 14:07:09");
    EXPECT_EQ(ReportDateText(t, -1, -1, -1, -1, -1, -1),
              "Дата, время печати отчета: -01.-01.-01 - -01:-01:-01");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(ReportDateText(t, std::time_t(1767225600 + 3 * 3600 + 4 * 60 + 5)),
              "Дата, время печати отчета: 01.01.2026 - 03:04:05");
}

} // namespace
