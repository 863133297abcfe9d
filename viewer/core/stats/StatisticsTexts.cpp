/*
 * Turns the figures of the statistics records into a row-major grid of strings, and a grid into
 * the text of a report. BuildStatisticsCells makes the grid for both uses: a label index picks the
 * figure within a record, and a column id picks the record. BuildReportCells runs it twice, first
 * on a small unscrolled corner from which ReportColumnCount reads whether id 0 has figures, then
 * at the full size. BuildTextReport ends its lines with line feeds alone and WriteTextReport puts
 * a carriage return before each, so a report must reach it without any.
 */
#include "stats/StatisticsTexts.h"

#include <cstdio>

#include "document/DocArrayStructure.h"
#include "text/UiTextTable.h"
#include "varnik/os/replacement.h"

namespace {

std::string Formatted(const char* format, double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Header(int id) {
    if (id == 0) return "X";
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "Y%i", id);
    return buffer;
}

// Characters of a UTF-8 text as the user sees them counted (UTF-16 units).
std::size_t TextLength(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte Cyrillic letter
        // counts once.
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n; // a character beyond the basic plane takes two units
    }
    return n;
}

} // namespace

const std::vector<std::string>& StatisticsLabels() {
    // Built on the first call and kept, so the labels stay in the language in use at that moment.
    static const std::vector<std::string> labels = [] {
        const UiTexts& t = GetUiTexts();
        const UiText names[] = {UiText::kMinValue, UiText::kMaxValue,          UiText::kMeanValue,
                                UiText::kRmsValue, UiText::kStandardDeviation, UiText::kFundamentalFrequency};
        std::vector<std::string> l;
        l.push_back(t.utf8(UiText::kAllData));
        for (UiText n : names)
            l.push_back(t.utf8(n));
        // This empty entry is label 7 and the heading after it label 8, which is why the second
        // group starts at 9 in StatisticOfLabel.
        l.emplace_back();
        l.push_back(t.utf8(UiText::kVisiblePart));
        for (UiText n : names)
            l.push_back(t.utf8(n));
        return l;
    }();
    return labels;
}

int StatisticOfLabel(int label) {
    if (label >= 1 && label <= 6) return label - 1;
    if (label >= 9 && label <= 14) return label - 3;
    return -1;
}

StatisticsCells BuildStatisticsCells(const DocArrayStructure& d, const std::vector<StatisticsRecord>& stats,
                                     int firstRow, int firstColumn, int rows, int columns) {
    StatisticsCells cells;
    cells.rows = rows > 0 ? rows : 0;
    cells.columns = columns > 0 ? columns : 0;
    cells.texts.assign(static_cast<std::size_t>(cells.rows) * cells.columns, std::string());
    auto cell = [&](int r, int c) -> std::string& {
        return cells.texts[static_cast<std::size_t>(r) * cells.columns + c];
    };
    const std::vector<std::string>& labels = StatisticsLabels();
    const std::size_t known = std::min(d.columnIds.size(), d.columns.size());

    for (int c = 1; c < cells.columns; ++c) {
        const long long id = static_cast<long long>(firstColumn) + c - 1;
        if (cells.rows > 0) cell(0, c) = Header(static_cast<int>(id));
        if (id == 0 && d.xKind == 0) {
            if (cells.rows > 1) cell(1, c) = d.xName;
            if (cells.rows > 2) cell(2, c) = d.xUnit;
        }
        // Runs after the date axis texts, so a column that does have id 0 overwrites them; among
        // equal ids the last one wins.
        for (std::size_t k = 0; k < known; ++k) {
            if (d.columnIds[k] != id) continue;
            if (cells.rows > 1) cell(1, c) = k < d.columnNames.size() ? d.columnNames[k] : std::string();
            if (cells.rows > 2) cell(2, c) = k < d.columnUnits.size() ? d.columnUnits[k] : std::string();
        }
    }
    for (int r = kStatisticsFirstLabelRow; r < cells.rows; ++r) {
        const long long label = static_cast<long long>(firstRow) + r - kStatisticsFirstLabelRow;
        if (cells.columns > 0 && label >= 0 && label < kStatisticsLabelCount)
            cell(r, 0) = labels[static_cast<std::size_t>(label)];
        const int s =
            label >= 0 && label < kStatisticsLabelCount ? StatisticOfLabel(static_cast<int>(label)) : -1;
        // The label is already written here, so the names stay in the grid while the figures are
        // missing.
        if (s < 0 || d.dataReady != 1) continue;
        for (int c = 1; c < cells.columns; ++c) {
            const long long id = static_cast<long long>(firstColumn) + c - 1;
            for (std::size_t k = 0; k < known && k < stats.size(); ++k)
                if (d.columnIds[k] == id) cell(r, c) = Formatted("%f", stats[k][static_cast<std::size_t>(s)]);
        }
    }
    return cells;
}

int ReportColumnCount(const DocArrayStructure& d, const StatisticsCells& unscrolled) {
    const int columns = static_cast<int>(std::min<std::size_t>(d.columns.size(), 1u << 20));
    // Row 6 is label 3, statistic 2: the mean of id 0. A computed zero prints as 0.000000, so an
    // empty cell means that no figure was written. Ids 1 and 2 give 2 + 2 = 4 columns, ids 0 and 1
    // give 2 + 1 = 3.
    const bool noXFigures = unscrolled.rows <= 6 || unscrolled.columns <= 1 || unscrolled.at(6, 1).empty();
    return columns + (noXFigures ? 2 : 1);
}

StatisticsCells BuildReportCells(const DocArrayStructure& d, const std::vector<StatisticsRecord>& stats) {
    const StatisticsCells probe = BuildStatisticsCells(d, stats, 0, 0, 7, 2);
    return BuildStatisticsCells(d, stats, 0, 0, kStatisticsReportRows, ReportColumnCount(d, probe));
}

const char* ReportCellSeparator(const std::string& utf8Text) {
    const std::size_t n = TextLength(utf8Text);
    // With tab stops every 8 characters, 7 characters and three tabs, 15 and two, or 23 and one
    // all end at column 24, which keeps the columns aligned.
    return n > 15 ? "\t" : n >= 8 ? "\t\t" : "\t\t\t";
}

std::string BuildTextReport(const StatisticsCells& cells, const std::tm& local) {
    const UiTexts& t = GetUiTexts();
    char date[64], time[64];
    // tm_mon counts from 0 and tm_year from 1900.
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string out = t.utf8(UiText::kStatisticsFromTable) + "\n\n" + t.utf8(UiText::kDate) + ": " + date +
                      "\n" + t.utf8(UiText::kTime) + ": " + time + "\n\n";
    for (int r = 0; r < cells.rows; ++r) {
        for (int c = 0; c < cells.columns; ++c) {
            out += cells.at(r, c);
            out += ReportCellSeparator(cells.at(r, c));
        }
        out += "\n";
    }
    return out;
}

int WriteTextReport(const std::string& path, const std::string& report) {
    std::string bytes;
    bytes.reserve(report.size() + report.size() / 8);
    for (char ch : report) {
        if (ch == '\n') bytes += '\r';
        bytes += ch;
    }
    return varnik::os::replaceFileContents(path, bytes);
}
