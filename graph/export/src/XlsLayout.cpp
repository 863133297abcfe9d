// The worksheet export: comment rows, the labels and units rows and the value
// rows of the visible graphs in the first sheet of a workbook.
#include <algorithm>
#include <exception>
#include <filesystem>

#include "ExportInternal.h"
#include "graphexport/GraphData.h"
#include "graphsettings/TextFunctions.h"
#include "holmar/holmar.h"
#include "yexcel/book.h"

using namespace graphexport;

namespace {

// The worksheet's X text of a date-time point: the milliseconds after ",".
std::u16string xlsTimeText(double x) {
    std::u16string text = FormatTimeText(CKytTime(x), u"yyyy.MM.dd HH:mm:ss", 0.001, false);
    // The pattern fills units 0 to 18, so unit 19 is the separator in front of the fraction. A
    // text of 19 units or fewer has no fraction and stays as it is.
    if (text.size() > 19) text[19] = u',';
    return text;
}

void fillAndSave(const GraphDataView& view, const std::u16string& file, XlsExportResult& result);

} // namespace

// `row` is both input and output: the first value row goes there, and it ends one past the last
// full row. On a false return the rows already written stay in the book. firstPoint and lastPoint,
// both inclusive, count only when `range` is true.
bool FillXlsSheet(const GraphDataView& view, int32_t firstPoint, int32_t lastPoint, YExcel::ExcelBook& book,
                  int32_t& row, bool range) {
    if (checkView(view) != kfOk) return false;
    YExcel::ExcelSheet* sheet = book.GetWorksheet(0);
    if (!sheet) return false;
    const Struct_belvar& block = *view.block;
    const int32_t points = std::min(pointCount(block), kXlsMaxPoints);
    int32_t first = 0, end = points;
    if (range) {
        first = std::max(firstPoint, 0);
        // Points 10 to 19 of 100 give first = 10 and end = 20, ten rows. A range wholly past the
        // data leaves the loop empty and still returns true.
        end = std::min(lastPoint + 1, points);
    }
    // Samples lie graph after graph with the full point count as the step, so the uncapped count
    // is needed here: with 1000 points, point 5 of graph 2 is samples[2005].
    const std::size_t size = static_cast<std::size_t>(pointCount(block));
    const int32_t number = graphCount(block);
    for (int32_t i = first; i < end; ++i) {
        YExcel::ExcelCell* cell = sheet->Cell(row, 0);
        if (!cell) return false;
        if (block.alt_coords == 2)
            cell->SetWString(xlsTimeText(view.x[i]));
        else
            cell->SetDouble(view.x[i]);
        int column = 1;
        for (int32_t g = 0; g < number; ++g) {
            // The column moves on only for visible graphs: valid flags 1, 0, 1 fill columns 1 and
            // 2 without a gap.
            if (block.valid[g] == 0) continue;
            cell = sheet->Cell(row, column++);
            if (!cell) return false;
            const float sample =
                view.samples[static_cast<std::size_t>(g) * size + static_cast<std::size_t>(i)];
            if (isNoData(sample))
                cell->SetWString(u"");
            else
                cell->SetDouble(static_cast<double>(sample));
        }
        ++row;
    }
    return true;
}

XlsExportResult SaveXlsData(const GraphDataView& view, const std::u16string& path) {
    XlsExportResult result;
    if (int32_t r = checkView(view); r != kfOk) {
        result.status = r;
        return result;
    }
    result.status = writeReplacing(path, [&](const std::u16string& file) -> int32_t {
        fillAndSave(view, file, result);
        return result.status;
    });
    return result;
}

namespace {

void fillAndSave(const GraphDataView& view, const std::u16string& file, XlsExportResult& result) {
    try {
        const Struct_belvar& block = *view.block;
        YExcel::ExcelBook book;
        book.New(1);
        YExcel::ExcelSheet* sheet = book.GetWorksheet(0);
        int32_t row = 0;
        bool complete = sheet != nullptr;
        if (sheet && view.comments) {
            for (int i = 0; i < kGraphCommentLines; ++i) {
                // An empty comment takes no row, so the labels row moves up.
                if (view.comments[i].empty()) continue;
                sheet->Cell(row++, 0)->SetWString(view.comments[i]);
            }
        }
        if (sheet) {
            std::u16string label, unit;
            SplitFormatLabelUnit(fieldText(block.frm1), label, unit);
            sheet->Cell(row, 0)->SetWString(label);
            sheet->Cell(row + 1, 0)->SetWString(unit);
            int column = 1;
            for (int32_t g = 0; g < graphCount(block); ++g) {
                if (block.valid[g] == 0) continue;
                SplitFormatLabelUnit(fieldText(block.frm2[g]), label, unit);
                YExcel::ExcelCell* labelCell = sheet->Cell(row, column);
                YExcel::ExcelCell* unitCell = sheet->Cell(row + 1, column);
                ++column;
                if (!labelCell || !unitCell) {
                    complete = false;
                    break;
                }
                labelCell->SetWString(label);
                unitCell->SetWString(unit);
            }
            row += 2;
            // The call stands before && so that the value rows are written even when the label
            // loop stopped early.
            complete = FillXlsSheet(view, 0, 0, book, row, false) && complete;
        }
        result.rows = row;
        result.cut = !complete;
        // A partial sheet is saved too; `cut` tells the caller about it.
        result.saved = book.SaveAs(std::filesystem::path(pathUtf8(file)));
        result.status = result.saved ? kfOk : kfErrWrite;
    } catch (const std::exception&) {
        // Whatever std::exception ends the fill is reported under this one code.
        result.status = kfErrNoMemory;
    }
}

} // namespace
