// The one-page report the result view prints: a frame, the bold headings
// "Отчет:" and "Параметры:", the document's first text line beside the first
// heading and up to six further non-empty lines under it, the italic date
// line at the bottom, two grey marks and the area the graph or spectrogram
// picture fills with its aspect ratio kept.
//
// All coordinates are twips. The layout is laid out as on a page whose y
// grows upward (negative downward) and handed out with every y negated, as
// wx's twips mapping grows y downward; heights are positive downward.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "text/UiTextTable.h"

enum class ReportFont { kHeading, kText, kDate }; // bold, normal, italic normal

struct ReportExtent {
    int32_t cx = 0;
    int32_t cy = 0;
};

struct ReportText {
    int32_t x = 0, y = 0;
    std::string text; // UTF-8
    ReportFont font = ReportFont::kText;
};

struct ReportLine {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct ReportRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ReportPage {
    int32_t width = 0, height = 0; // W and H: the page less 1 cm
    ReportLine frame;              // the frame's corners (x1, y1) and (x2, y2)
    std::vector<ReportText> texts; // headings, text lines, date line, in drawing order
    ReportLine marks[2];           // the grey marks
    ReportRect area;               // the free picture area
    ReportRect picture;            // where DrawPicture draws
};

struct ReportInput {
    double pageWidthMm = 0, pageHeightMm = 0;
    std::vector<std::string> lines;          // the document's text lines (UTF-8)
    std::string dateText;                    // ReportDateText's line
    int32_t graphWidth = 0, graphHeight = 0; // the graph page's client size
    // The size of a text in a font, as the device context measures it.
    std::function<ReportExtent(const std::string&, ReportFont)> measure;
};

ReportPage LayoutReport(const ReportInput& input, const UiTexts& texts);

// "Дата, время печати отчета: dd.mm.yyyy - hh:mm:ss" of the local time; a
// field that cannot be converted prints -1.
std::string ReportDateText(const UiTexts& texts, int day, int month, int year, int hour, int minute,
                           int second);
std::string ReportDateText(const UiTexts& texts, std::time_t now);
