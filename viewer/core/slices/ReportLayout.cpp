/*
 * Computes where everything on a one-page report goes and builds its print-date line; nothing is
 * drawn here. LayoutReport works from the measured size of the headings: it fixes the text column,
 * the line spacing and the upper mark, and the space between the two marks becomes the picture
 * area. Positions are computed with y upward and negated by flip() on output.
 */
#include "slices/ReportLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The page less 1 cm, in twips, from millimetres.
int32_t pageTwips(double mm) {
    // A width of 210 mm gives 11905.5 - 566.93, cut to 11338.
    return static_cast<int32_t>(mm * 1440 / 10 / 2.54 - 566.93);
}

int32_t lineStep(int32_t cy) {
    return static_cast<int32_t>(1.2 * cy);
}

} // namespace

ReportPage LayoutReport(const ReportInput& in, const UiTexts& t) {
    ReportPage page;
    const int32_t W = pageTwips(in.pageWidthMm), H = pageTwips(in.pageHeightMm);
    page.width = W;
    page.height = H;
    // Laid out with y upward (negative downward); flip() turns a y for output.
    const auto flip = [](int32_t y) { return -y; };
    const auto measure = [&](const std::string& text, ReportFont font) {
        return in.measure ? in.measure(text, font) : ReportExtent{};
    };
    page.frame = {566, flip(-1133), W, flip(-H)};

    const std::string report = t.utf8(UiText::kReport) + ":";
    const std::string parameters = t.utf8(UiText::kParameters) + ":";
    page.texts.push_back({766, flip(-1233), report, ReportFont::kHeading});
    const int32_t reportCy = measure(report, ReportFont::kHeading).cy;
    page.texts.push_back({766, flip(-1233 - lineStep(reportCy)), parameters, ReportFont::kHeading});
    const ReportExtent heading = measure(parameters, ReportFont::kHeading);
    const int32_t cx = heading.cx, cy = heading.cy;

    const int32_t textX = cx + 866;
    if (!in.lines.empty()) {
        page.texts.push_back({textX, flip(-1233), in.lines[0], ReportFont::kText});
        int32_t k = 0;
        // k counts placed lines, so skipped empty ones leave no gap. With cy 240 the step is 288,
        // and the lines land at 1521, 1809 and so on after flipping.
        for (std::size_t i = 1; i < in.lines.size() && k < 6; ++i) {
            if (in.lines[i].empty()) continue;
            page.texts.push_back(
                {textX, flip(-1233 - (k + 1) * lineStep(cy)), in.lines[i], ReportFont::kText});
            ++k;
        }
    }
    // The line count, held between 1 and 1000000, shifts the bottom items by that many twips. The
    // upper limit is applied before narrowing to 32 bits.
    const int32_t n =
        std::max<int32_t>(static_cast<int32_t>(std::min<std::size_t>(in.lines.size(), 1000000)), 1);
    page.texts.push_back({766, flip(100 - H + n), in.dateText, ReportFont::kDate});

    const int32_t y1 = static_cast<int32_t>(-1233 - 8.4 * cy);
    page.marks[0] = {666, flip(y1), 566, flip(y1)};
    page.marks[1] = {666, flip(n - H + 200), 566, flip(n - H + 200)};

    const int32_t left = 666, right = W - 100, top = y1 - 100, bottom = n - H + 300;
    const int32_t areaW = right - left, areaH = top - bottom;
    page.area = {left, flip(top), areaW, areaH};

    const double w = in.graphWidth, h = in.graphHeight;
    ReportRect pic{left, flip(top), areaW, areaH};
    if (w > 0 && h > 0 && areaW > 0 && areaH > 0) {
        // A graph relatively wider than the area is bound by its width, any other by its height,
        // and the spare room is halved. An 800 by 400 graph in a 10000 by 8000 area becomes 10000
        // by 5000, set 1500 below the top.
        if (w / h >= double(areaW) / areaH) {
            pic.height = static_cast<int32_t>(areaW * h / w);
            pic.y = flip(top - (areaH - pic.height) / 2);
        } else {
            pic.width = static_cast<int32_t>(areaH * w / h);
            pic.x = left + (areaW - pic.width) / 2;
        }
    }
    page.picture = pic;
    return page;
}

std::string ReportDateText(const UiTexts& t, int day, int month, int year, int hour, int minute, int second) {
    char buffer[128];
    // The precision pads digits, not the sign: 5 prints as 05, -1 as -01, and a four-digit year
    // stays whole.
    std::snprintf(buffer, sizeof buffer, ": %.2d.%.2d.%.2d - %.2d:%.2d:%.2d", day, month, year, hour, minute,
                  second);
    return t.utf8(UiText::kReportPrintDate) + buffer;
}

std::string ReportDateText(const UiTexts& t, std::time_t now) {
    std::tm local{};
    if (!localtime_r(&now, &local)) return ReportDateText(t, -1, -1, -1, -1, -1, -1);
    // tm_mon counts from 0 and tm_year from 1900.
    return ReportDateText(t, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                          local.tm_min, local.tm_sec);
}
