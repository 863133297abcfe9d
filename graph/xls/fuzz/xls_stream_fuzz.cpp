// Reads a record stream as the globals and the worksheets its BOUNDSHEET
// records point at; whatever was read writes back to exactly its own size.
// Small grids are also loaded into a book and saved again.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "yexcel/book.h"

namespace {

void WritesItsSize(uint64_t size, YExcel::ByteWriter& out, uint64_t written) {
    if (!out.failed() && written != size) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    YExcel::Workbook globals;
    if (!globals.Read(bytes)) return 0;
    std::vector<uint8_t> buffer(globals.DataSize());
    YExcel::ByteWriter out(buffer);
    WritesItsSize(buffer.size(), out, globals.Write(out));

    int highestRow = 0;
    for (auto& b : globals.boundSheets_) {
        if (b.BOFpos >= size) return 0;
        YExcel::Worksheet ws;
        if (!ws.Read(bytes.subspan(b.BOFpos))) return 0;
        ws.SetPositions(b.BOFpos);
        std::vector<uint8_t> sheet(ws.DataSize());
        YExcel::ByteWriter w(sheet);
        WritesItsSize(sheet.size(), w, ws.Write(w));
        for (auto& block : ws.cellTable_.rowBlocks_)
            for (auto& cell : block.cellBlocks_)
                highestRow = std::max<int>(highestRow, cell->RowNumber());
    }
    if (highestRow < 2048) {
        YExcel::ExcelBook book;
        if (book.Load(bytes)) {
            std::vector<uint8_t> stream;
            book.BuildStream(stream);
        }
    }
    return 0;
}
