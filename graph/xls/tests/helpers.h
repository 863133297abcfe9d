// What the XLS tests share: writing a record into a buffer sized from its
// RecordSize, and listing the record headers of a stream.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "yexcel/book.h"

namespace yexcel_test {

// The bytes a record writes; fails the test when they differ from RecordSize.
template <typename R> std::vector<uint8_t> Written(R& record) {
    std::vector<uint8_t> buffer(record.RecordSize());
    YExcel::ByteWriter out(buffer);
    const uint64_t n = record.Write(out);
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(n, buffer.size());
    EXPECT_EQ(out.position(), buffer.size());
    return buffer;
}

struct Header {
    uint16_t code, length;
    std::size_t offset; // of the data
    bool operator==(const Header&) const = default;
};

inline std::vector<Header> Headers(const std::vector<uint8_t>& stream, std::size_t from = 0,
                                   std::size_t to = SIZE_MAX) {
    std::vector<Header> out;
    to = std::min(to, stream.size());
    for (std::size_t p = from; p + 4 <= to;) {
        const uint16_t code = varnik::os::loadLE<uint16_t>(&stream[p]);
        const uint16_t length = varnik::os::loadLE<uint16_t>(&stream[p + 2]);
        out.push_back({code, length, p + 4});
        p += 4 + std::size_t(length);
    }
    return out;
}

inline std::vector<uint16_t> Lengths(const std::vector<Header>& headers) {
    std::vector<uint16_t> out;
    for (const auto& h : headers)
        out.push_back(h.length);
    return out;
}

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return varnik::os::loadLE<uint32_t>(&b[at]);
}
inline uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
    return varnik::os::loadLE<uint16_t>(&b[at]);
}

} // namespace yexcel_test

namespace yexcel_test {

// Every position field of a stream points where it should: each BOUNDSHEET at
// a worksheet BOF, each INDEX slot at its block's DBCELL, each DBCELL back at
// its block's first ROW and, row by row, at that row's first cell record.
inline testing::AssertionResult PositionsHold(const std::vector<uint8_t>& stream,
                                              const YExcel::ExcelBook& book) {
    auto codeAt = [&](uint64_t p) -> int { return p + 4 <= stream.size() ? U16(stream, p) : -1; };
    for (std::size_t i = 0; i < book.worksheets_.size(); ++i) {
        const uint32_t bof = book.workbook_.boundSheets_[i].BOFpos;
        if (codeAt(bof) != 0x0809 || U16(stream, bof + 6) != 0x0010)
            return testing::AssertionFailure() << "sheet " << i << ": no worksheet BOF at " << bof;
        const auto& ws = book.worksheets_[i];
        const auto& blocks = ws.cellTable_.rowBlocks_;
        if (ws.index_.DBCellPos.size() != std::max<std::size_t>(blocks.size(), 1))
            return testing::AssertionFailure() << "INDEX slots";
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const uint32_t db = ws.index_.DBCellPos[b];
            if (codeAt(db) != 0x00D7)
                return testing::AssertionFailure() << "INDEX slot " << b << " misses its DBCELL";
            const uint32_t back = U32(stream, db + 4);
            const uint64_t firstRow = db - back;
            if (codeAt(firstRow) != 0x0208)
                return testing::AssertionFailure() << "DBCELL " << b << " misses its ROW";
            uint64_t cursor = firstRow + 20;
            const auto& rows = blocks[b].rows_;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                cursor += U16(stream, db + 8 + 2 * k);
                const bool hasCells =
                    std::any_of(blocks[b].cellBlocks_.begin(), blocks[b].cellBlocks_.end(),
                                [&](const auto& c) { return c->RowNumber() == rows[k].rowIndex; });
                if (hasCells && (cursor + 6 > stream.size() || U16(stream, cursor + 4) != rows[k].rowIndex ||
                                 codeAt(cursor) == 0x0208))
                    return testing::AssertionFailure() << "DBCELL " << b << " row offset " << k;
            }
        }
    }
    return testing::AssertionSuccess();
}

} // namespace yexcel_test
