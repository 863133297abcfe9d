// The CSV export: one channel record of the signal-file writers for X and one
// per graph, written as one table by wdWriteCsvW.
#include <algorithm>
#include <exception>
#include <vector>

#include "ExportInternal.h"
#include "graphexport/GraphData.h"
#include "holmar/holmar.h"
#include "scrivel/scrivel.h"

using namespace graphexport;

namespace {

// The record's name (at most 255 units) and unit (at most 31) from a print format.
void nameRecord(wdDataStructW& record, std::u16string_view format) {
    std::u16string label, unit;
    SplitFormatLabelUnit(format, label, unit);
    const std::size_t nameUnits = std::min(label.size(), std::size(record.name) - 1);
    std::copy_n(label.begin(), nameUnits, record.name);
    record.name[nameUnits] = 0;
    const std::size_t unitUnits = std::min(unit.size(), std::size(record.unit) - 1);
    std::copy_n(unit.begin(), unitUnits, record.unit);
    record.unit[unitUnits] = 0;
}

} // namespace

int32_t SaveCsvData(const GraphDataView& view, const std::u16string& path) {
    if (int32_t r = checkView(view); r != kfOk) return r;
    try {
        const Struct_belvar& block = *view.block;
        const int32_t points = pointCount(block);
        const int32_t graphs = graphCount(block);
        std::vector<float> x(static_cast<std::size_t>(points));
        for (int32_t i = 0; i < points; ++i)
            x[static_cast<std::size_t>(i)] = static_cast<float>(view.x[i]);
        // Only the name, the unit, the samples and the count are filled.
        std::vector<wdDataStructW> records(static_cast<std::size_t>(graphs) + 1, wdDataStructW{});
        nameRecord(records[0], fieldText(block.frm1));
        records[0].data = x.data();
        for (int32_t g = 0; g < graphs; ++g) {
            wdDataStructW& r = records[static_cast<std::size_t>(g) + 1];
            nameRecord(r, fieldText(block.frm2[g]));
            r.data = view.samples
                         ? view.samples + static_cast<std::size_t>(g) * static_cast<std::size_t>(points)
                         : nullptr;
        }
        for (wdDataStructW& r : records)
            r.count = static_cast<uint32_t>(points);
        // The writer replaces the file itself: a temporary file beside it, renamed when complete.
        return wdWriteCsvW(records.data(), static_cast<uint32_t>(records.size()), path.c_str());
    } catch (const std::exception&) {
        return kfErrNoMemory;
    }
}
