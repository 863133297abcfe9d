// The reader of graph data text files: data start, XML flag, counts, cells.
#include "graphexport/DtxFileData.h"
#include "graphexport/CellScanner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "holmar/holmar.h"
#include "varnik/os/text.h"
#include "venmor/KytTime.h"

namespace {

using graphexport::cells::isDigit;
using graphexport::cells::kIntegerLimit;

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

// The runs of CR and LF bytes, eight bytes at a time: a byte that is a line
// end and follows none starts a run.
uint64_t countLineEndRuns(const uint8_t* data, std::size_t size) {
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    // The high bit of every byte of w that equals the byte in pattern.
    const auto equal = [](uint64_t w, uint64_t pattern) {
        const uint64_t t = w ^ pattern;
        return ~(((t & kLow) + kLow) | t | kLow);
    };
    uint64_t runs = 0;
    uint64_t previous = 0; // the high bit of the last byte before, when a line end
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        const uint64_t ends = equal(w, 0x0A0A0A0A0A0A0A0AULL) | equal(w, 0x0D0D0D0D0D0D0D0DULL);
        const uint64_t before = (ends << 8) | previous;
        // Each starting byte gives 1 in its lowest bit; the multiply sums the bytes into the top one.
        runs += (((ends & ~before & kHigh) >> 7) * 0x0101010101010101ULL) >> 56;
        previous = (ends >> 56) & 0x80;
    }
    bool inEnd = previous != 0;
    for (; i < size; ++i) {
        const bool end = isLineEnd(data[i]);
        runs += end && !inEnd;
        inEnd = end;
    }
    return runs;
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

using graphexport::Cell;
using graphexport::Trailing;
using graphexport::cells::skipCell;

// The row time of a date-time cell; false when the cell holds no valid time.
[[gnu::noinline]] bool cellTime(const Cell& cell, uint32_t& out) {
    if (!cell.valid) return false;
    const auto field = [](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); };
    // Up to 18 fraction digits: the product is taken in 128 bits.
    const int64_t milliseconds =
        static_cast<int64_t>(static_cast<__int128>(cell.fraction) * 1000 / cell.divisor);
    try {
        const CKytTime t(field(cell.fields[0]), field(cell.fields[1]), field(cell.fields[2]),
                         field(cell.fields[3]), field(cell.fields[4]), field(cell.integer),
                         field(milliseconds), false);
        out = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
        return true;
    } catch (...) {
        return false;
    }
}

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

namespace {

// The whole file, mapped read-only: the table is scanned where the page cache
// holds it, with no copy into fresh (zeroed) memory.
class MappedFile {
public:
    MappedFile(const std::string& path, std::size_t size) : size_(size) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) data_ = static_cast<const uint8_t*>(p);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }

private:
    const uint8_t* data_ = nullptr;
    std::size_t size_;
};

} // namespace

bool DtxFileData::Read() {
    clear();
    try {
        if (kfFileExistsW(m_path.c_str()) != 1) return false;
        uint32_t size = 0;
        if (kfGetFileSizeInBytes(m_path.c_str(), &size) != kfOk || size == 0) return false;
        {
            const MappedFile mapped(varnik::os::utf16ToUtf8(m_path), size);
            if (mapped.data()) return parse(mapped.data(), size);
        }
        // Where the file cannot be mapped, it is read in one piece.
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

namespace {

// Where parsed cells go: column c of row r at values[c * rows + r].
struct RowTable {
    float* values;
    uint32_t* times; // one per row in a date-time file, else null
    std::size_t rows, columns;
    bool dateTime;
};

// Parses the lines of [p, end) into the table from row `row` on. [p, end)
// starts at a line's first byte; only the file's last part may end inside a
// line, whose last cell (no tab or line end after it) is not stored.
void parseLines(const RowTable& t, const uint8_t* p, const uint8_t* const end, std::size_t row) {
    std::size_t r = row, c = 0;
    bool lineHasContent = false;
    while (p < end) {
        const uint8_t* const cellStart = p;
        if (c >= t.columns || r >= t.rows) {
            p = skipCell(p, end);
            if (p == end) break;
            if (p > cellStart) lineHasContent = true;
        } else if (t.dateTime && c == 0) {
            Cell cell; // its address leaves the loop, so it is apart from the number cells'
            p = graphexport::scanDateCell(p, end, cell);
            if (p == end) break;
            if (p > cellStart) lineHasContent = true;
            uint32_t time = 0;
            if (cell.valid && (*p == '\t' || lineHasContent) && cellTime(cell, time)) t.times[r] = time;
        } else {
            Cell cell;
            p = graphexport::scanCell<false>(p, end, t.dateTime ? Trailing::Skip : Trailing::Refuse, cell);
            if (p == end) break;
            if (p > cellStart) lineHasContent = true;
            if (cell.valid && (*p == '\t' || lineHasContent)) t.values[c * t.rows + r] = cell.value();
        }
        const bool tab = *p == '\t';
        ++p;
        if (tab) {
            ++c;
            continue;
        }
        if (lineHasContent) ++r;
        c = 0;
        lineHasContent = false;
        while (p < end && isLineEnd(*p))
            ++p;
    }
}

// The rows whole lines of [p, end) take: lines with a byte that is neither a
// tab nor a line end (a line of empty cells takes none).
std::size_t countContentLines(const uint8_t* p, const uint8_t* end) {
    std::size_t n = 0;
    bool content = false;
    for (; p < end; ++p) {
        if (isLineEnd(*p)) {
            n += content;
            content = false;
        } else if (*p != '\t') {
            content = true;
        }
    }
    return n;
}

// A large table of numbers is parsed by several threads, each over whole
// lines: the parts are cut after a run of line ends, each part's first row is
// the count of rows the parts before it take, and every cell lands where one
// pass over the file puts it. A date-time table is parsed in one pass, as its
// time conversions go through the C library's zone, one caller at a time.
void parseInParts(const RowTable& t, const uint8_t* begin, const uint8_t* end) {
    constexpr std::size_t kPartBytes = std::size_t(4) << 20;
    const std::size_t bytes = static_cast<std::size_t>(end - begin);
    const std::size_t parts = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, std::max<std::size_t>(1, bytes / kPartBytes)});
    if (parts < 2 || t.dateTime) {
        parseLines(t, begin, end, 0);
        return;
    }
    std::vector<const uint8_t*> cut(parts + 1, begin);
    cut[parts] = end;
    for (std::size_t k = 1; k < parts; ++k) {
        const uint8_t* q = std::max(cut[k - 1], begin + bytes / parts * k);
        while (q < end && !isLineEnd(*q))
            ++q;
        while (q < end && isLineEnd(*q))
            ++q;
        cut[k] = q;
    }
    std::vector<std::size_t> first(parts, 0);
    const auto inParallel = [&](auto work) {
        std::vector<std::thread> threads;
        try {
            for (std::size_t k = 1; k < parts; ++k)
                threads.emplace_back(work, k);
        } catch (const std::system_error&) {
            // No more threads: the parts not started run here.
            for (std::size_t k = threads.size() + 1; k < parts; ++k)
                work(k);
        }
        work(0);
        for (auto& th : threads)
            th.join();
    };
    inParallel([&](std::size_t k) {
        if (k + 1 < parts) first[k + 1] = countContentLines(cut[k], cut[k + 1]);
    });
    for (std::size_t k = 1; k < parts; ++k)
        first[k] += first[k - 1];
    inParallel([&](std::size_t k) { parseLines(t, cut[k], cut[k + 1], first[k]); });
}

} // namespace

bool DtxFileData::parse(const uint8_t* data, std::size_t size) {
    const std::size_t begin = (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
    const std::size_t start = findDataStart(data, begin, size);
    // A file without a line that could hold numbers has no data.
    if (start == kNoData) return false;
    m_dateTime = xmlSaysDateTime(data, begin, start);

    // Counts: line-end runs, and the tabs of the first line.
    uint64_t tabs = 0;
    for (std::size_t i = start; i < size && !isLineEnd(data[i]); ++i)
        tabs += data[i] == '\t';
    const uint64_t rows = countLineEndRuns(data + start, size - start);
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

    const RowTable table{m_values.get(), m_dateTime ? m_times.data() : nullptr,
                         static_cast<std::size_t>(rows), static_cast<std::size_t>(columns), m_dateTime};
    parseInParts(table, data + start, data + size);
    return m_rows > 0 && m_columns > 0;
}
