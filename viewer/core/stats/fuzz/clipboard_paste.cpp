// Fuzz target of the clipboard formats the interpolated paste reads back
// (another program may have put them there). The first byte chooses which
// formats are present, the document's axis and the grid cell; the rest is
// split at the first two 0xFF bytes into the record, the X or date block and
// the text. Whatever the bytes, the document keeps one id, name, unit and
// formula per column, and no column grows past the longer of its old length
// and the target axis.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calc/TablePaste.h"
#include "document/DocArrayStructure.h"
#include "stats/ClipboardFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    auto next = [&rest]() {
        const std::size_t cut = rest.find('\xFF');
        std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        return part;
    };
    const std::string_view info = next(), block = next();
    ClipboardContents clip;
    clip.text = std::string(rest);
    if (choice & 1) clip.info = std::string(info);
    if (choice & 2) clip.floats = std::string(block);
    if (choice & 4) clip.dates = std::string(block);

    DocArrayStructure d;
    d.xKind = (choice & 8) ? 0 : 1;
    d.dates = {45356.0, 45356.5, 45357.0};
    d.columnIds = {0, 2};
    d.columns = {{0, 1, 2, 3}, {5}};
    d.columnNames = {"x", "a"};
    d.columnUnits = {"", ""};
    d.columnFormulas = {"", ""};
    PastePosition at;
    at.gridColumn = (choice >> 4) & 3;
    at.gridRow = 2 + ((choice >> 6) & 3);
    const InterpolatedPasteOutcome outcome = PasteInterpolated(d, clip, at);
    const std::size_t n = d.columns.size();
    if (d.columnIds.size() != n || d.columnNames.size() != n || d.columnUnits.size() != n ||
        d.columnFormulas.size() != n)
        std::abort();
    if (outcome.mode == InterpolatedPasteOutcome::Mode::Dates ||
        outcome.mode == InterpolatedPasteOutcome::Mode::Floats)
        for (const auto& c : d.columns)
            if (c.size() > 4) std::abort();
    return 0;
}
