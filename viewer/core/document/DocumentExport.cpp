// The worksheet and CSV saves over a view of the document's columns.
#include "document/DocumentExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "document/LorvaneDocCore.h"
#include "graphexport/GraphData.h"
#include "holmar/holmar.h"
#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

namespace {

// The document as X and curves, in write order.
struct DocColumns {
    std::vector<double> x;
    // Pointers into the document's own columns, so this struct is usable only while the document
    // lives and its columns are not resized; x, by contrast, is a copy.
    std::vector<const std::vector<double>*> curves;
    std::string xName, xUnit;
    std::vector<std::string> names, units;
    bool dates = false;
};

DocColumns docColumns(const DocArrayStructure& d) {
    std::vector<int32_t> ids = d.columnIds;
    // Columns without an id get the largest one and so sort behind the numbered ones. The resize
    // then drops surplus ids, which keeps each index in order valid for d.columns.
    for (std::size_t c = ids.size(); c < d.columns.size(); ++c)
        ids.push_back(std::numeric_limits<int32_t>::max());
    ids.resize(d.columns.size());
    const std::vector<std::size_t> order = ColumnWriteOrder(ids);
    const auto entry = [](const std::vector<std::string>& list, std::size_t i) {
        return i < list.size() ? list[i] : std::string();
    };
    DocColumns out;
    // With dates every column is a curve, so the loop below starts at 0; otherwise order[0] has
    // become X and the curves start at 1.
    std::size_t first = 0;
    if (d.xKind == 0) {
        out.dates = true;
        out.x = d.dates;
        out.xName = d.xName;
        out.xUnit = d.xUnit;
    } else if (!order.empty()) {
        out.x = d.columns[order[0]];
        out.xName = entry(d.columnNames, order[0]);
        out.xUnit = entry(d.columnUnits, order[0]);
        first = 1;
    }
    for (std::size_t k = first; k < order.size(); ++k) {
        out.curves.push_back(&d.columns[order[k]]);
        out.names.push_back(entry(d.columnNames, order[k]));
        out.units.push_back(entry(d.columnUnits, order[k]));
    }
    return out;
}

// A curve's first rows as floats, a missing value as NaN.
void curveSamples(const std::vector<double>& column, std::size_t rows, float* out) {
    // The X length decides the row count: a longer column is cut to it, a shorter one is filled up
    // with NaN, so each curve occupies exactly rows floats.
    const std::size_t have = std::min(rows, column.size());
    for (std::size_t i = 0; i < have; ++i)
        out[i] = static_cast<float>(column[i]);
    std::fill(out + have, out + rows, std::numeric_limits<float>::quiet_NaN());
}

template <std::size_t N> void copyText(char16_t (&field)[N], const std::u16string& text) {
    // At most N - 1 units are copied, which leaves room for the terminator; longer text is cut.
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, field);
    field[n] = 0;
}

// A print format whose label and unit are the name and unit (the graph's
// writers split formats so: the label before the last "%", the unit after
// the conversion letter).
std::u16string printFormat(const std::string& name, const std::string& unit) {
    // Name "U" and unit "V" give "U %g V".
    std::u16string format = varnik::os::utf8ToUtf16(name);
    format += u" %g ";
    format += varnik::os::utf8ToUtf16(unit);
    return format;
}

DocExportResult exportCsv(const DocColumns& columns, const std::string& path) {
    DocExportResult result;
    const std::size_t rows = columns.x.size();
    // The record's count field takes 32 bits, so a larger row count is refused before anything is
    // allocated.
    if (rows > std::numeric_limits<uint32_t>::max()) {
        result.error = EFBIG;
        return result;
    }
    // One block of rows floats per record, X first: two curves of 3 rows take 9 floats, X at 0,
    // the curves at 3 and 6.
    std::vector<float> values((columns.curves.size() + 1) * rows);
    curveSamples(columns.x, rows, values.data());
    for (std::size_t g = 0; g < columns.curves.size(); ++g)
        curveSamples(*columns.curves[g], rows, values.data() + (g + 1) * rows);
    std::vector<wdDataStructW> records(columns.curves.size() + 1, wdDataStructW{});
    const auto name = [&](wdDataStructW& r, const std::string& label, const std::string& unit) {
        copyText(r.name, varnik::os::utf8ToUtf16(label));
        copyText(r.unit, varnik::os::utf8ToUtf16(unit));
    };
    name(records[0], columns.xName, columns.xUnit);
    for (std::size_t g = 0; g < columns.curves.size(); ++g)
        name(records[g + 1], columns.names[g], columns.units[g]);
    for (std::size_t r = 0; r < records.size(); ++r) {
        // The records point into values, which must keep its size until the CSV writer has
        // returned.
        records[r].data = values.data() + r * rows;
        records[r].count = static_cast<uint32_t>(rows);
    }
    const std::u16string target = varnik::os::utf8ToUtf16(path);
    const int32_t status = wdWriteCsvW(records.data(), static_cast<uint32_t>(records.size()), target.c_str());
    if (status != wdOk) result.error = status == wdErrCreateDirectory ? ENOENT : EIO;
    // Set even when the write failed, so rows counts only while error is 0.
    result.rows = static_cast<int64_t>(rows);
    return result;
}

DocExportResult exportXls(const CLorvaneDocCore& doc, const DocColumns& columns, const std::string& path,
                          DocSaveSettings& settings) {
    DocExportResult result;
    auto block = std::make_unique<Struct_belvar>();
    // Fetched first, because the settings may fill the whole block; the counts, flags and formats
    // set below must replace what the view left there. Without a view the block keeps its
    // defaults.
    settings.FetchGraphSettings(*block);
    const std::size_t rows = std::min<std::size_t>(columns.x.size(), kBelvarMaxPoints);
    const std::size_t graphs = std::min<std::size_t>(columns.curves.size(), kBelvarMaxGraphs);
    block->number = static_cast<int32_t>(graphs);
    block->size = static_cast<int32_t>(rows);
    block->alt_coords = columns.dates ? 2 : 1;
    // Runs over all the flags, so a curve the view had marked valid beyond this document's count
    // is switched off.
    for (std::size_t g = 0; g < static_cast<std::size_t>(kBelvarMaxGraphs); ++g)
        block->valid[g] = g < graphs ? 1 : 0;
    copyText(block->frm1, printFormat(columns.xName, columns.xUnit));
    for (std::size_t g = 0; g < graphs; ++g)
        copyText(block->frm2[g], printFormat(columns.names[g], columns.units[g]));

    // Curves only, graph g starting at g * rows; X goes to the writer separately, in double
    // precision.
    std::vector<float> samples(graphs * rows);
    for (std::size_t g = 0; g < graphs; ++g)
        curveSamples(*columns.curves[g], rows, samples.data() + g * rows);
    std::u16string comments[kGraphCommentLines];
    // Text lines beyond kGraphCommentLines are dropped, and unused comments stay empty.
    for (std::size_t i = 0; i < doc.m_textLines.size() && i < static_cast<std::size_t>(kGraphCommentLines);
         ++i)
        comments[i] = varnik::os::utf8ToUtf16(doc.m_textLines[i]);

    GraphDataView view;
    view.block = block.get();
    view.comments = comments;
    view.samples = samples.data();
    view.x = columns.x.data();
    const XlsExportResult xls = SaveXlsData(view, varnik::os::utf8ToUtf16(path));
    if (xls.status != 0) result.error = xls.status == kfErrNullPointer ? EINVAL : EIO;
    // The writer sees only the counts already limited above, so rows and curves dropped here have
    // to be added to its own cut report.
    result.cut = xls.cut || rows < columns.x.size() || graphs < columns.curves.size();
    result.rows = xls.rows;
    return result;
}

} // namespace

DocExportResult ExportDocumentData(const CLorvaneDocCore& doc, const std::string& path, SaveTargetKind kind,
                                   DocSaveSettings& settings) {
    try {
        // Inside the try because building the view copies X and the names, which can run out of
        // memory.
        const DocColumns columns = docColumns(doc.m_data);
        return kind == SaveTargetKind::Xls ? exportXls(doc, columns, path, settings)
                                           : exportCsv(columns, path);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, so that a memory shortage keeps its own
        // errno and does not end up as EIO.
        return {ENOMEM, false, 0};
    } catch (const std::exception&) {
        return {EIO, false, 0};
    }
}
