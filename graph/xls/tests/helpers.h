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

inline std::vector<Header> Headers(const std::vector<uint8_t>& stream, std::size_t from = 0, std::size_t to = SIZE_MAX) {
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

inline uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) { return varnik::os::loadLE<uint32_t>(&b[at]); }
inline uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) { return varnik::os::loadLE<uint16_t>(&b[at]); }

} // namespace yexcel_test
