// The reader of graph data text files: data start, XML flag, counts, cells.
#include "graphexport/DtxFileData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include <pugixml.hpp>

#include "holmar/holmar.h"
#include "venmor/KytTime.h"

namespace {

constexpr int64_t kIntegerLimit = std::numeric_limits<int64_t>::max();
// Fraction digits are taken while the divisor stays within 64 bits; later
// digits lie far below a float's precision.
constexpr int64_t kDivisorLimit = 1000000000000000000LL;
constexpr int32_t kExponentLimit = 1000000;

bool isDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

bool isLineEnd(uint8_t b) {
    return b == '\r' || b == '\n';
}

// _wtoi of an attribute or element text: blanks, a sign, digits; saturating.
int64_t textToInt(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    int64_t v = 0;
    for (; isDigit(static_cast<uint8_t>(*text)); ++text)
        v = v > (kIntegerLimit - 9) / 10 ? kIntegerLimit : v * 10 + (*text - '0');
    return negative ? -v : v;
}

// The date-time flag from the XML part before the data start.
bool xmlSaysDateTime(const uint8_t* data, std::size_t begin, std::size_t dataStart) {
    const void* lt = std::memchr(data + begin, '<', dataStart - begin);
    if (!lt) return false;
    const void* gt = memrchr(data + begin, '>', dataStart - begin);
    if (!gt || lt >= gt) return false;
    const auto* from = static_cast<const uint8_t*>(lt);
    const std::size_t length = static_cast<std::size_t>(static_cast<const uint8_t*>(gt) - from) + 1;
    pugi::xml_document doc;
    if (!doc.load_buffer(from, length, pugi::parse_default, pugi::encoding_auto)) return false;
    const pugi::xml_node config = doc.child("Config");
    if (!config) return false;
    if (const pugi::xml_node alt = config.child("alt_coords"))
        return textToInt(alt.first_child().value()) == 2;
    if (const pugi::xml_node grid = config.child("GridSetup"))
        if (const pugi::xml_attribute a = grid.attribute("alt_coords")) return textToInt(a.value()) == 2;
    return false;
}

constexpr std::size_t kNoData = static_cast<std::size_t>(-1);

// The first line of the first run of two data-like lines, else the last
// data-like line, else kNoData.
std::size_t findDataStart(const uint8_t* data, std::size_t begin, std::size_t size) {
    bool lineStart = true;
    int run = 0;
    std::size_t runStart = begin, lastDataLike = begin;
    bool anyDataLike = false;
    for (std::size_t i = begin; i < size; ++i) {
        const uint8_t b = data[i];
        if (isLineEnd(b)) {
            lineStart = true;
            continue;
        }
        if (!lineStart) continue;
        lineStart = false;
        if (b == '-' || isDigit(b)) {
            if (run == 0) runStart = i;
            lastDataLike = i;
            anyDataLike = true;
            if (++run == 2) return runStart;
        } else {
            run = 0;
        }
    }
    return anyDataLike ? lastDataLike : kNoData;
}

// One cell of the scan: the number syntax, or the date-time text of column 0.
struct CellScanner {
    bool valid = true;
    bool started = false; // past the first byte (and its "-")
    bool negative = false;
    enum Part : uint8_t { Integer, Fraction, Exponent } part = Integer;
    bool hasExponent = false;
    bool justAfterExponentMark = false;
    bool exponentNegative = false;
    int64_t integer = 0;
    int64_t fraction = 0;
    int64_t divisor = 1;
    int32_t exponent = 0;
    // Date-time column.
    uint32_t position = 0;
    int64_t fields[5] = {};

    void reset() { *this = CellScanner(); }

    void digit(uint8_t b) {
        const int d = b - '0';
        switch (part) {
        case Integer:
            integer = integer > (kIntegerLimit - 9) / 10 ? kIntegerLimit : integer * 10 + d;
            break;
        case Fraction:
            if (divisor < kDivisorLimit) {
                fraction = fraction * 10 + d;
                divisor *= 10;
            }
            break;
        case Exponent:
            exponent = exponent >= kExponentLimit ? kExponentLimit : exponent * 10 + d;
            break;
        }
    }

    void feed(uint8_t b, bool dateTimeFlag) {
        if (!valid) return;
        const bool afterMark = justAfterExponentMark;
        justAfterExponentMark = false;
        if (!started) {
            if (b == '-') {
                if (negative) valid = false;
                negative = true;
                return;
            }
            if (!isDigit(b)) {
                valid = false;
                return;
            }
            started = true;
            digit(b);
            return;
        }
        if (isDigit(b)) {
            digit(b);
        } else if (b == '.' || b == ',') {
            if (part != Integer)
                valid = false;
            else
                part = Fraction;
        } else if (b == 'e' || b == 'E') {
            if (hasExponent) {
                valid = false;
            } else {
                hasExponent = true;
                part = Exponent;
                justAfterExponentMark = true;
            }
        } else if (b == '+' || b == '-') {
            if (afterMark)
                exponentNegative = b == '-';
            else
                valid = false;
        } else if (!dateTimeFlag) {
            valid = false;
        }
    }

    // Column 0 of a date-time file: the separators at fixed byte positions.
    void feedDate(uint8_t b) {
        static constexpr struct {
            uint32_t position;
            uint8_t separator;
        } kSeparators[] = {{4, '/'}, {7, '/'}, {10, ' '}, {13, ':'}, {16, ':'}};
        const uint32_t at = position++;
        if (!valid) return;
        for (std::size_t k = 0; k < std::size(kSeparators); ++k) {
            if (kSeparators[k].position != at) continue;
            if (b != kSeparators[k].separator) {
                valid = false;
                return;
            }
            fields[k] = integer;
            integer = 0;
            return;
        }
        feed(b, true);
    }

    float value() const {
        float v = static_cast<float>(integer) + static_cast<float>(fraction) / static_cast<float>(divisor);
        if (negative) v = -v;
        if (hasExponent) {
            const float step = exponentNegative ? 0.1f : 10.0f;
            // 0 and infinity are fixed points of the loop, so it may stop there.
            for (int32_t i = 0; i < exponent && v != 0.0f && !std::isinf(v); ++i)
                v *= step;
        }
        return v;
    }

    // The row time of a date-time cell; false when the cell holds no valid time.
    bool time(uint32_t& out) const {
        if (!valid) return false;
        const auto field = [](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); };
        const int64_t milliseconds = fraction * 1000 / divisor;
        try {
            const CKytTime t(field(fields[0]), field(fields[1]), field(fields[2]), field(fields[3]),
                             field(fields[4]), field(integer), field(milliseconds), false);
            out = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
            return true;
        } catch (...) {
            return false;
        }
    }
};

} // namespace

const float* DtxFileData::column(int32_t c) const {
    if (c < 0 || c >= m_columns || !m_values) return nullptr;
    return m_values.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(m_rows);
}

void DtxFileData::clear() {
    m_rows = 0;
    m_columns = 0;
    m_dateTime = false;
    m_values.reset();
    m_times.clear();
    m_times.shrink_to_fit();
}

bool DtxFileData::Read() {
    clear();
    try {
        if (kfFileExistsW(m_path.c_str()) != 1) return false;
        uint32_t size = 0;
        if (kfGetFileSizeInBytes(m_path.c_str(), &size) != kfOk || size == 0) return false;
        std::unique_ptr<uint8_t[]> content(new (std::nothrow) uint8_t[size]);
        if (!content) return false;
        if (kfReadFileBinary(m_path.c_str(), content.get(), size) != kfOk) return false;
        return parse(content.get(), size);
    } catch (const std::exception&) {
        clear();
        return false;
    }
}

bool DtxFileData::ReadBuffer(const uint8_t* data, std::size_t size) {
    clear();
    if (!data || size == 0) return false;
    try {
        return parse(data, size);
    } catch (const std::exception&) {
        clear();
        return false;
    }
}

bool DtxFileData::parse(const uint8_t* data, std::size_t size) {
    const std::size_t begin = (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
    const std::size_t start = findDataStart(data, begin, size);
    // A file without a line that could hold numbers has no data.
    if (start == kNoData) return false;
    m_dateTime = xmlSaysDateTime(data, begin, start);

    // Counts: line-end runs, and the tabs of the first line.
    uint64_t rows = 0, tabs = 0;
    bool firstLine = true, inLineEnd = false;
    for (std::size_t i = start; i < size; ++i) {
        const uint8_t b = data[i];
        if (isLineEnd(b)) {
            if (!inLineEnd) ++rows;
            inLineEnd = true;
            firstLine = false;
            continue;
        }
        inLineEnd = false;
        if (firstLine && b == '\t') ++tabs;
    }
    const uint64_t columns = tabs + 1;
    if (rows == 0) return false;
    if (rows > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        columns > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        rows * columns > 2 * static_cast<uint64_t>(size))
        return false;

    const std::size_t cells = static_cast<std::size_t>(rows * columns);
    m_values.reset(new (std::nothrow) float[cells]);
    if (!m_values) return false;
    std::memset(m_values.get(), 0xFF, cells * sizeof(float));
    if (m_dateTime) m_times.assign(static_cast<std::size_t>(rows), 0);
    m_rows = static_cast<int32_t>(rows);
    m_columns = static_cast<int32_t>(columns);

    float* values = m_values.get();
    const std::size_t rowCount = static_cast<std::size_t>(rows);
    const bool dateTime = m_dateTime;
    std::size_t r = 0, c = 0;
    bool lineHasContent = false, inEnd = false;
    CellScanner cell;
    const auto store = [&]() {
        if (c >= static_cast<std::size_t>(columns) || r >= rowCount || !cell.valid) return;
        if (dateTime && c == 0) {
            uint32_t t = 0;
            if (cell.time(t)) m_times[r] = t;
        } else {
            values[c * rowCount + r] = cell.value();
        }
    };
    for (std::size_t i = start; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == '\t') {
            inEnd = false;
            store();
            ++c;
            cell.reset();
        } else if (isLineEnd(b)) {
            if (inEnd) continue;
            inEnd = true;
            if (lineHasContent) {
                store();
                ++r;
            }
            c = 0;
            lineHasContent = false;
            cell.reset();
        } else {
            inEnd = false;
            lineHasContent = true;
            if (dateTime && c == 0)
                cell.feedDate(b);
            else
                cell.feed(b, dateTime);
        }
    }
    return m_rows > 0 && m_columns > 0;
}
