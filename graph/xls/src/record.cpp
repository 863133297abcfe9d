// The record base, the two string types, BOF and EOF.
#include "yexcel/record.h"

#include <algorithm>
#include <limits>

namespace YExcel {

// Answers how many units to keep: the whole text when it fits, else limit, or one less where the
// cut would split a surrogate pair. With limit 255, a 300-unit text whose unit 254 is a high half
// keeps 254 units.
std::size_t CutUnits(std::u16string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    // Never keep the high half of a pair without its low half.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return n;
}

bool FitsNarrow(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

std::u16string WidenLatin1(std::string_view narrow) {
    std::u16string wide(narrow.size(), u'\0');
    // The step through unsigned char matters where char is signed: byte 0xE9 must become U+00E9,
    // while a direct cast would give 0xFFE9.
    std::transform(narrow.begin(), narrow.end(), wide.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    return wide;
}

uint32_t Saturate32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(v);
}

// Size of a record's data plus a 4-byte header for each chunk. Given continue offsets fix the
// number of chunks; without them it is dataSize over kMaxRecordData, rounded up, and at least 1
// because an empty record still has a header. 8225 bytes need two chunks: 8225 + 8 = 8233.
uint32_t ChunkedSize(uint64_t dataSize, std::size_t continueCount) {
    const uint64_t chunks = continueCount
                                ? continueCount + 1
                                : std::max<uint64_t>(1, (dataSize + kMaxRecordData - 1) / kMaxRecordData);
    return Saturate32(dataSize + 4 * chunks);
}

// ---- Record ----

Record::Record() = default;
Record::~Record() = default;

uint32_t Record::DataSize() {
    return dataSize;
}
uint32_t Record::RecordSize() {
    return recordSize;
}

// Joins a record and the CONTINUE records behind it into data, and answers the bytes consumed or 0
// on failure. continueIndices keeps where each later chunk starts in data, so Write can repeat the
// split. 8224 bytes and a CONTINUE of 100 give index 8224, dataSize 8324 and the result 8332.
// Members may already have changed when 0 is returned.
uint64_t Record::Read(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    uint16_t length = 0;
    if (!r.u16(code) || !r.u16(length)) return 0;
    const auto first = r.take(length);
    if (r.failed()) return 0;
    data.assign(first.begin(), first.end());
    dataSize = length;
    continueIndices.clear();
    uint64_t consumed = 4 + uint64_t(length);
    for (;;) {
        // Looks ahead with a second reader so that r stays before the next header until the chunk
        // is accepted. Another code or the end of the input ends the loop normally, but a CONTINUE
        // with a truncated body fails the whole read.
        ByteReader peek(bytes.subspan(r.position()));
        uint16_t next = 0, more = 0;
        if (!peek.u16(next) || next != kContinueCode || !peek.u16(more)) break;
        const auto chunk = peek.take(more);
        if (peek.failed()) return 0;
        // Summed in 64 bits, before the addition below could wrap the 32-bit dataSize.
        if (uint64_t(dataSize) + more > std::numeric_limits<uint32_t>::max()) return 0;
        continueIndices.push_back(dataSize);
        data.insert(data.end(), chunk.begin(), chunk.end());
        dataSize += more;
        consumed += 4 + uint64_t(more);
        r.skip(4 + uint64_t(more));
    }
    recordSize = Saturate32(consumed);
    return consumed;
}

uint64_t Record::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    if (data.size() != dataSize) {
        out.fail();
        return 0;
    }
    // The chunk starts: the given offsets, or every 8224 bytes.
    std::vector<uint32_t> cuts = continueIndices;
    // The strict comparison in the loop means that exactly 8224 bytes get no cut, and so no empty
    // CONTINUE.
    if (cuts.empty())
        for (uint64_t o = kMaxRecordData; o < dataSize; o += kMaxRecordData)
            cuts.push_back(static_cast<uint32_t>(o));
    uint32_t from = 0;
    // With the end added, cuts lists where chunks end: 8224, 16448 and 20000 for 20000 bytes
    // without given offsets. It also gives an empty record its one header.
    cuts.push_back(dataSize);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const uint32_t to = cuts[i];
        // Given offsets may be out of order or too far apart, so each is checked before the length
        // is narrowed to 16 bits and data is read.
        if (to < from || to - from > kMaxRecordData || to > dataSize) {
            out.fail();
            return 0;
        }
        out.u16(i == 0 ? code : kContinueCode);
        out.u16(static_cast<uint16_t>(to - from));
        out.bytes(data.data() + from, to - from);
        from = to;
    }
    if (out.failed()) return 0;
    return out.position() - start;
}

// ---- ShortString ----

ShortString::ShortString(std::string_view narrowName) : narrow(narrowName), flags(0) {}
ShortString::ShortString(std::u16string_view wideName) : wide(wideName), flags(1) {}
ShortString::~ShortString() = default;

uint32_t ShortString::DataSize() {
    return IsWide() ? 2 + 2 * uint32_t(CutUnits(wide, kMaxShortUnits))
                    : 2 + uint32_t(std::min<std::size_t>(narrow.size(), kMaxShortUnits));
}
uint32_t ShortString::RecordSize() {
    return DataSize();
}

uint64_t ShortString::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    // Derived from DataSize so that the count, the size and the characters written below agree on
    // the same cut; the 2 is the count byte and the flag byte.
    out.u8(static_cast<uint8_t>((DataSize() - 2) / (IsWide() ? 2 : 1)));
    out.u8(IsWide() ? 1 : 0);
    if (IsWide()) {
        for (std::size_t i = 0, n = CutUnits(wide, kMaxShortUnits); i < n; ++i)
            out.u16(wide[i]);
    } else {
        out.bytes(reinterpret_cast<const uint8_t*>(narrow.data()),
                  std::min<std::size_t>(narrow.size(), kMaxShortUnits));
    }
    return out.failed() ? 0 : out.position() - start;
}

uint64_t ShortString::Read(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    uint8_t count = 0;
    if (!r.u8(count) || !r.u8(flags)) return 0;
    narrow.clear();
    wide.clear();
    if (IsWide()) {
        wide.resize(count);
        // Single reads go unchecked here; the failed() test at the end covers them all.
        for (auto& c : wide) {
            uint16_t u = 0;
            r.u16(u);
            c = static_cast<char16_t>(u);
        }
    } else {
        narrow.resize(count);
        r.bytes(reinterpret_cast<uint8_t*>(narrow.data()), count);
    }
    return r.failed() ? 0 : r.position();
}

// ---- UnicodeString ----

UnicodeString::UnicodeString(std::string_view narrowText) : narrow(narrowText), options(0) {}
UnicodeString::UnicodeString(std::u16string_view wideText) : wide(wideText), options(1) {}
UnicodeString::~UnicodeString() = default;

uint32_t UnicodeString::Units() const {
    return IsWide() ? uint32_t(CutUnits(wide, kMaxTextUnits))
                    : uint32_t(std::min<std::size_t>(narrow.size(), kMaxTextUnits));
}

uint32_t UnicodeString::DataSize() {
    return 3 + CharacterBytes();
}
uint32_t UnicodeString::RecordSize() {
    return DataSize();
}

uint64_t UnicodeString::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    const uint32_t n = Units();
    out.u16(static_cast<uint16_t>(n));
    out.u8(IsWide() ? 1 : 0);
    if (IsWide()) {
        for (uint32_t i = 0; i < n; ++i)
            out.u16(wide[i]);
    } else {
        out.bytes(reinterpret_cast<const uint8_t*>(narrow.data()), n);
    }
    return out.failed() ? 0 : out.position() - start;
}

// Reads the characters and steps over formatting runs, 4 bytes each, and extension data. Both are
// included in the answer, so a caller can find what follows the string. Their sizes come before
// the characters, runs first, and are present only when their option bit is set.
uint64_t UnicodeString::Read(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    uint16_t count = 0;
    if (!r.u16(count) || !r.u8(options)) return 0;
    formattingRuns = 0;
    extensionSize = 0;
    if (options & 0x08) r.u16(formattingRuns);
    if (options & 0x04) r.u32(extensionSize);
    wide.clear();
    narrow.clear();
    if (options & 1) {
        const auto chars = r.take(2 * uint64_t(count));
        // Sized from the bytes handed back, not from count, so the loop stays inside the span.
        wide.resize(chars.size() / 2);
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(varnik::os::loadLE<uint16_t>(chars.data() + 2 * i));
    } else {
        const auto chars = r.take(count);
        narrow.assign(chars.begin(), chars.end());
    }
    r.skip(4 * uint64_t(formattingRuns));
    r.skip(extensionSize);
    return r.failed() ? 0 : r.position();
}

// ---- BOF and EOF ----

BOF::BOF(uint16_t substream) : type(substream) {
    code = kCode;
    // Four 16-bit and two 32-bit fields make 16 bytes; the header adds 4.
    dataSize = 16;
    recordSize = 20;
}

namespace {
// BOF's fields in file order, listed once for both directions: the writer
// takes them by value, the reader by reference.
template <typename IO> void BofFields(IO& io, BOF& b) {
    io.u16(b.version);
    io.u16(b.type);
    io.u16(b.buildIdentifier);
    io.u16(b.buildYear);
    io.u32(b.fileHistoryFlags);
    io.u32(b.lowestExcelVersion);
}
} // namespace

uint64_t BOF::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { BofFields(w, *this); });
}

uint64_t BOF::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    // Record::Read accepts any record and overwrites code and dataSize, so the kind and the exact
    // length are checked afterwards.
    if (!n || code != kCode || dataSize != 16) return 0;
    ByteReader r(data);
    BofFields(r, *this);
    return r.failed() ? 0 : n;
}

YEOF::YEOF() {
    code = kCode;
}

uint64_t YEOF::Write(ByteWriter& out) {
    return WriteFields(out, [](ByteWriter&) {});
}

uint64_t YEOF::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    return n && code == kCode && dataSize == 0 ? n : 0;
}

} // namespace YExcel
