// The workbook globals and the shared string table.
#include "yexcel/workbook.h"

#include <algorithm>
#include <functional>

namespace YExcel {

namespace {

// Copies `count` characters of `s` from character index `from`, in whichever width the string is
// stored. Nothing is checked against the string's length, so the caller must keep `from + count`
// within it.
void PutChars(ByteWriter& w, const UnicodeString& s, uint32_t from, uint32_t count) {
    if (s.IsWide()) {
        for (uint32_t i = 0; i < count; ++i)
            w.u16(s.wide[from + i]);
    } else {
        // A narrow character is one byte, so the character index serves as the byte offset too.
        w.bytes(reinterpret_cast<const uint8_t*>(s.narrow.data()) + from, count);
    }
}

// Fixed-size records: the code and the exact data length they must have.
bool Fixed(Record& r, uint64_t n, uint16_t code, uint32_t size) {
    // `n` is the result of the preceding Record::Read. Zero means it failed, and then the other
    // two fields are not looked at.
    return n && r.code == code && r.dataSize == size;
}

} // namespace

// ---- WINDOW1, FONT, XF, STYLE, BOUNDSHEET, EXTSST ----

Workbook::Window1::Window1() {
    code = kCode;
    dataSize = 18;
    // 22 is the nine 16-bit fields (18 bytes) plus the 4-byte record header.
    recordSize = 22;
}

// The field order here must stay the same as in Read, because nothing in the data names a field.
uint64_t Workbook::Window1::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        for (uint16_t v : {horizontalPos, verticalPos, width, height, options, activeSheet, firstVisibleTab,
                           selectedTabs, tabRatio})
            w.u16(v);
    });
}

uint64_t Workbook::Window1::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    // The exact size is checked before any field is touched, so a record of the wrong length
    // leaves the fields as they were.
    if (!Fixed(*this, n, kCode, 18)) return 0;
    ByteReader r(data);
    // The list holds pointers because an initializer list copies its elements; plain values would
    // receive the data and leave the members unchanged.
    for (uint16_t* v : {&horizontalPos, &verticalPos, &width, &height, &options, &activeSheet,
                        &firstVisibleTab, &selectedTabs, &tabRatio})
        r.u16(*v);
    return r.failed() ? 0 : n;
}

Workbook::Font::Font() {
    code = kCode;
    // The name takes up space even in a new record, so the size is computed and not given as a
    // constant.
    DataSize();
    recordSize = dataSize + 4;
}

// 14 is five 16-bit fields and four single bytes. The result is also stored in dataSize, so a call
// after the name changes brings that field up to date.
uint32_t Workbook::Font::DataSize() {
    return dataSize = 14 + name.DataSize();
}
uint32_t Workbook::Font::RecordSize() {
    return recordSize = DataSize() + 4;
}

uint64_t Workbook::Font::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        for (uint16_t v : {height, options, colourIndex, weight, escapementType})
            w.u16(v);
        for (uint8_t v : {underlineType, family, characterSet, unused})
            w.u8(v);
        name.Write(w);
    });
}

// Parses the 14 fixed bytes first, then hands what is left of the data to the name, whose length
// is known once it has been parsed.
uint64_t Workbook::Font::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode) return 0;
    ByteReader r(data);
    for (uint16_t* v : {&height, &options, &colourIndex, &weight, &escapementType})
        r.u16(*v);
    for (uint8_t* v : {&underlineType, &family, &characterSet, &unused})
        r.u8(*v);
    // This has to come before the subspan below, which relies on r.position() standing just after
    // the fixed fields.
    if (r.failed()) return 0;
    const uint64_t used = name.Read(std::span<const uint8_t>(data).subspan(r.position()));
    // The name must end exactly where the record does. With a dataSize of 24, it has to use 10
    // bytes after the 14 fixed ones; trailing bytes make the read fail.
    return used && r.position() + used == dataSize ? n : 0;
}

Workbook::XF::XF() {
    code = kCode;
    // Three 16-bit fields, four bytes, two 32-bit fields and a last 16-bit one: 6 + 4 + 8 + 2 =
    // 20.
    dataSize = 20;
    recordSize = 24;
}

uint64_t Workbook::XF::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        w.u16(fontRecordIndex);
        w.u16(formatRecordIndex);
        w.u16(protectionType);
        for (uint8_t v : {alignment, rotation, textProperties, usedAttributes})
            w.u8(v);
        w.u32(borderLines);
        w.u32(colour1);
        w.u16(colour2);
    });
}

uint64_t Workbook::XF::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!Fixed(*this, n, kCode, 20)) return 0;
    ByteReader r(data);
    r.u16(fontRecordIndex);
    r.u16(formatRecordIndex);
    r.u16(protectionType);
    for (uint8_t* v : {&alignment, &rotation, &textProperties, &usedAttributes})
        r.u8(*v);
    r.u32(borderLines);
    r.u32(colour1);
    r.u16(colour2);
    return r.failed() ? 0 : n;
}

Workbook::Style::Style() {
    code = kCode;
    dataSize = 4;
    recordSize = 8;
}

// A built-in style is the index word plus two bytes, 4 in all. Any other has the index word
// followed by its name, so changing which kind it is changes the size.
uint32_t Workbook::Style::DataSize() {
    return dataSize = IsBuiltIn() ? 4 : 2 + name.DataSize();
}
uint32_t Workbook::Style::RecordSize() {
    return recordSize = DataSize() + 4;
}

uint64_t Workbook::Style::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        w.u16(XFRecordIndex);
        if (IsBuiltIn()) {
            w.u8(identifier);
            w.u8(level);
        } else {
            name.Write(w);
        }
    });
}

// The record has two layouts, and the parsed index decides which applies. Both must account for
// dataSize to the byte.
uint64_t Workbook::Style::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode) return 0;
    ByteReader r(data);
    // The index has to be loaded before IsBuiltIn is asked, so that the answer comes from this
    // record and not from what the object held earlier.
    if (!r.u16(XFRecordIndex)) return 0;
    if (IsBuiltIn()) {
        r.u8(identifier);
        r.u8(level);
        return !r.failed() && dataSize == 4 ? n : 0;
    }
    // Skips the index word. The successful r.u16 above shows that those two bytes exist.
    const uint64_t used = name.Read(std::span<const uint8_t>(data).subspan(2));
    return used && used + 2 == dataSize ? n : 0;
}

Workbook::BoundSheet::BoundSheet() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

// 6 is the 32-bit BOFpos plus the visibility and type bytes; the name follows them.
uint32_t Workbook::BoundSheet::DataSize() {
    return dataSize = 6 + name.DataSize();
}
uint32_t Workbook::BoundSheet::RecordSize() {
    return recordSize = DataSize() + 4;
}

// BOFpos goes out as it is stored, so it has to hold the sheet's position before this is called.
uint64_t Workbook::BoundSheet::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        w.u32(BOFpos);
        w.u8(visibility);
        w.u8(sheetType);
        name.Write(w);
    });
}

uint64_t Workbook::BoundSheet::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode) return 0;
    ByteReader r(data);
    r.u32(BOFpos);
    r.u8(visibility);
    r.u8(sheetType);
    if (r.failed()) return 0;
    const uint64_t used = name.Read(std::span<const uint8_t>(data).subspan(6));
    // A zero from the name means it could not be parsed. Otherwise its bytes and the 6 fixed ones
    // must fill the record exactly.
    return used && used + 6 == dataSize ? n : 0;
}

Workbook::ExtSST::ExtSST() {
    code = kCode;
    dataSize = 2;
    recordSize = 6;
}

// Each bucket takes 4 + 2 + 2 = 8 bytes after the count word. The product is formed in 64 bits, so
// it cannot wrap before Saturate32 sees it.
uint32_t Workbook::ExtSST::DataSize() {
    return dataSize = Saturate32(2 + 8 * uint64_t(buckets.size()));
}
// The number of buckets has no limit here, so the size comes from ChunkedSize and not from adding
// a single header.
uint32_t Workbook::ExtSST::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t Workbook::ExtSST::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) {
        w.u16(stringsTotal);
        for (const auto& b : buckets) {
            w.u32(b.streamPos);
            w.u16(b.offset);
            w.u16(b.reserved);
        }
    });
}

uint64_t Workbook::ExtSST::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    // The test for less than 2 comes first because the subtraction is unsigned and would wrap. A
    // dataSize of 18 gives two buckets, while 19 is refused.
    if (!n || code != kCode || dataSize < 2 || (dataSize - 2) % 8) return 0;
    ByteReader r(data);
    r.u16(stringsTotal);
    // The data length alone sets the number of buckets, and stringsTotal plays no part in it.
    buckets.resize((dataSize - 2) / 8);
    for (auto& b : buckets) {
        r.u32(b.streamPos);
        r.u16(b.offset);
        r.u16(b.reserved);
    }
    return r.failed() ? 0 : n;
}

// ---- SST ----

Workbook::SharedStringTable::SharedStringTable() {
    code = kCode;
    // An empty table still has its two 32-bit counts, hence 8 bytes of data and 12 with the
    // header.
    dataSize = 8;
    recordSize = 12;
}

// Walks the strings once to work out where the data is cut into chunks. With a null `out` it just
// measures; otherwise it also writes, taking the same decisions. Either way it rebuilds
// continueIndices and returns the data length without record headers. `total` counts from the
// start of the data, `used` from the start of the current chunk.
uint64_t Workbook::SharedStringTable::Layout(ByteWriter* out) {
    continueIndices.clear();
    uint64_t total = 8;
    uint32_t used = 8;
    if (out) {
        out->u32(stringsTotal);
        out->u32(uniqueStringsTotal);
    }
    // The cut is taken from `total`, so all bytes before it must have been added by the time this
    // runs.
    auto newChunk = [&] {
        continueIndices.push_back(Saturate32(total));
        used = 0;
    };
    for (const auto& s : strings) {
        const uint32_t width = s.IsWide() ? 2 : 1;
        const uint32_t units = s.Units();
        const uint64_t charBytes = uint64_t(units) * width;
        const uint8_t option = s.IsWide() ? 1 : 0;
        // A string that does not fit and finds fewer than 12 bytes left starts in a new chunk.
        // With 10 bytes left, 7 narrow characters (3 + 7) stay, while 20 move on. This also keeps
        // `room - 3` below from wrapping. No option byte is added at such a cut, as the string's
        // own header opens the chunk.
        if (3 + charBytes > kMaxRecordData - used && kMaxRecordData - used < 12) newChunk();
        const uint32_t room = kMaxRecordData - used;
        if (out) {
            out->u16(static_cast<uint16_t>(units));
            out->u8(option);
        }
        if (3 + charBytes <= room) {
            if (out) PutChars(*out, s, 0, units);
            used += static_cast<uint32_t>(3 + charBytes);
            total += 3 + charBytes;
            continue;
        }
        // Split: whole characters stay, each further chunk opens with the option byte.
        uint32_t done = (room - 3) / width;
        // Rounding down keeps a wide character whole. With a room of 20, (20 - 3) / 2 gives 8
        // characters, so 19 bytes are used and the cut falls one byte before the chunk is full.
        if (out) PutChars(*out, s, 0, done);
        total += 3 + uint64_t(done) * width;
        while (done < units) {
            newChunk();
            // One byte of the chunk is set aside for the option byte that opens it.
            const uint32_t take = std::min(units - done, (kMaxRecordData - 1) / width);
            if (out) {
                out->u8(option);
                PutChars(*out, s, done, take);
            }
            // The option byte counts towards the chunk, and the next string carries on in the room
            // left after this tail.
            used = 1 + take * width;
            total += used;
            done += take;
        }
    }
    return total;
}

// Measuring has a side effect that callers depend on: continueIndices now holds the cuts for the
// current strings.
uint32_t Workbook::SharedStringTable::DataSize() {
    return dataSize = Saturate32(Layout(nullptr));
}

uint32_t Workbook::SharedStringTable::RecordSize() {
    // DataSize runs as its own statement because it sets continueIndices. Inside the argument list
    // below, the count of cuts could be taken before it was refreshed.
    DataSize();
    return recordSize = ChunkedSize(dataSize, continueIndices.size());
}

// Lays the table out twice, first to learn the size and then to fill `data`, which Record::Write
// sends out.
uint64_t Workbook::SharedStringTable::Write(ByteWriter& out) {
    DataSize();
    data.assign(dataSize, 0);
    ByteWriter w(data);
    Layout(&w);
    // Both passes must come to the same length. If they differ, for instance because the size was
    // saturated, `out` is marked as failed so that the enclosing Write reports it too.
    if (w.failed() || w.position() != dataSize) {
        out.fail();
        return 0;
    }
    return Record::Write(out);
}

// Rebuilds the strings from the joined data, with continueIndices giving the offsets in it where
// one record ended and the next began.
uint64_t Workbook::SharedStringTable::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode) return 0;
    ByteReader r(data);
    if (!r.u32(stringsTotal) || !r.u32(uniqueStringsTotal)) return 0;
    // Every entry takes at least its 3 header bytes.
    if (uniqueStringsTotal > (dataSize - 8) / 3) return 0;
    // The check above keeps a bogus count from causing a huge allocation: 38 bytes of data leave
    // 30 after the counts, which allows at most 10 entries.
    strings.assign(uniqueStringsTotal, UnicodeString());
    // This index is kept across strings, as the reader only moves forward and a cut once passed is
    // not needed again.
    std::size_t cut = 0;
    const std::vector<uint32_t>& cuts = continueIndices;
    for (auto& s : strings) {
        uint16_t count = 0;
        uint8_t options = 0;
        if (!r.u16(count) || !r.u8(options)) return 0;
        uint16_t runs = 0;
        uint32_t extension = 0;
        // The sizes of the formatting runs and of the extension stand before the characters, but
        // their contents come after them. They are kept here for the skip at the end of the entry.
        if (options & 0x08) r.u16(runs);
        if (options & 0x04) r.u32(extension);
        bool wide = options & 1;
        // Just the width bit is kept, since the runs and the extension are dropped and the other
        // bits would announce data that is no longer there.
        s.options = wide ? 1 : 0;
        uint32_t left = count;
        while (left > 0) {
            // Passes over cuts that lie behind the reader, such as those inside skipped runs. A
            // cut exactly at the reader's position is left, because an option byte waits there.
            while (cut < cuts.size() && cuts[cut] < r.position())
                ++cut;
            const uint64_t limit = cut < cuts.size() ? cuts[cut] : dataSize;
            if (r.position() == limit) {
                // A continued string: the chunk opens with its option byte.
                uint8_t chunkOption = 0;
                // Reaching the limit with no cut left means the data ended before the promised
                // characters did.
                if (cut >= cuts.size() || !r.u8(chunkOption)) return 0;
                // The width may change at a cut, so one string can be part narrow and part wide.
                wide = chunkOption & 1;
                ++cut;
                continue;
            }
            const uint32_t width = wide ? 2 : 1;
            const uint32_t take =
                static_cast<uint32_t>(std::min<uint64_t>(left, (limit - r.position()) / width));
            // Zero means that a single byte is left before the limit while the characters are
            // wide. With 9 bytes and wide characters, 4 are taken and the next pass ends here: a
            // character may not straddle a cut.
            if (take == 0) return 0;
            const auto chars = r.take(uint64_t(take) * width);
            if (r.failed()) return 0;
            if (wide && !s.IsWide()) {
                // Wide characters in a narrow entry: the entry becomes wide, losing nothing.
                s.wide = WidenLatin1(s.narrow);
                s.narrow.clear();
                s.options = 1;
            }
            // Once an entry is wide it stays so, and bytes from later narrow chunks are widened
            // one by one.
            if (s.IsWide()) {
                for (uint32_t i = 0; i < take; ++i)
                    s.wide.push_back(
                        wide ? static_cast<char16_t>(varnik::os::loadLE<uint16_t>(chars.data() + 2 * i))
                             : static_cast<char16_t>(chars[i]));
            } else {
                s.narrow.append(chars.begin(), chars.end());
            }
            left -= take;
        }
        // Each run is 4 bytes. Both blocks must be stepped over, or the next string's header would
        // be read from the middle of them.
        if (!r.skip(4 * uint64_t(runs)) || !r.skip(extension)) return 0;
    }
    return n;
}

// ---- the globals ----

Workbook::Workbook() = default;

// Adds up the same records that Write emits, so a record added to one must be added to the other.
// The RecordSize calls also refresh the sizes stored in the records.
uint32_t Workbook::DataSize() {
    uint64_t size = uint64_t(bof_.RecordSize()) + window1_.RecordSize();
    for (auto& f : fonts_)
        size += f.RecordSize();
    for (auto& f : formats_)
        size += f.RecordSize();
    for (auto& x : XFs_)
        size += x.RecordSize();
    for (auto& s : styles_)
        size += s.RecordSize();
    for (auto& b : boundSheets_)
        size += b.RecordSize();
    size += uint64_t(sst_.RecordSize()) + eof_.RecordSize();
    return Saturate32(size);
}

uint64_t Workbook::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    bof_.Write(out);
    window1_.Write(out);
    for (auto& f : fonts_)
        f.Write(out);
    for (auto& f : formats_)
        f.Write(out);
    for (auto& x : XFs_)
        x.Write(out);
    for (auto& s : styles_)
        s.Write(out);
    for (auto& b : boundSheets_)
        b.Write(out);
    sst_.Write(out);
    eof_.Write(out);
    // The results of the single writes are not looked at; a failure is picked up here from `out`.
    return out.failed() ? 0 : out.position() - start;
}

namespace {

// Reads straight into a new last element and removes it again on failure, so the list does not
// keep a half-read record.
template <typename T> uint64_t ReadInto(std::vector<T>& list, std::span<const uint8_t> bytes) {
    list.emplace_back();
    const uint64_t n = list.back().Read(bytes);
    if (!n) list.pop_back();
    return n;
}

struct GlobalsReader {
    // A repeated record depends on its reader: those that use ReadInto append, while WINDOW1, SST
    // and EXTSST are read over the earlier one.
    uint16_t code;
    uint64_t (*read)(Workbook&, std::span<const uint8_t>);
};

// What each record of the globals is read into.
const GlobalsReader kGlobalsReaders[] = {
    {Workbook::Window1::kCode, [](Workbook& w, std::span<const uint8_t> b) { return w.window1_.Read(b); }},
    {Workbook::Font::kCode, [](Workbook& w, std::span<const uint8_t> b) { return ReadInto(w.fonts_, b); }},
    {0x041E, [](Workbook& w, std::span<const uint8_t> b) { return ReadInto(w.formats_, b); }},
    {Workbook::XF::kCode, [](Workbook& w, std::span<const uint8_t> b) { return ReadInto(w.XFs_, b); }},
    {Workbook::Style::kCode, [](Workbook& w, std::span<const uint8_t> b) { return ReadInto(w.styles_, b); }},
    {Workbook::BoundSheet::kCode,
     [](Workbook& w, std::span<const uint8_t> b) { return ReadInto(w.boundSheets_, b); }},
    {Workbook::SharedStringTable::kCode,
     [](Workbook& w, std::span<const uint8_t> b) { return w.sst_.Read(b); }},
    {Workbook::ExtSST::kCode, [](Workbook& w, std::span<const uint8_t> b) { return w.extSST_.Read(b); }},
};

} // namespace

// Starts from an empty workbook, so nothing from an earlier read remains. Returns the bytes used
// up to and including the EOF record, or 0 if any record fails or no EOF is found.
uint64_t Workbook::Read(std::span<const uint8_t> bytes) {
    *this = Workbook();
    uint64_t pos = bof_.Read(bytes);
    if (!pos || bof_.type != BOF::kGlobals) return 0;
    // Four bytes are needed for a record header; fewer than that cannot hold another record.
    while (pos + 4 <= bytes.size()) {
        const auto rest = bytes.subspan(pos);
        const uint16_t next = varnik::os::loadLE<uint16_t>(rest.data());
        uint64_t n = 0;
        // EOF ends the globals, and whatever follows it in `bytes` is left to the caller.
        if (next == YEOF::kCode) {
            n = eof_.Read(rest);
            return n ? pos + n : 0;
        }
        const auto* reader = std::find_if(std::begin(kGlobalsReaders), std::end(kGlobalsReaders),
                                          [&](const GlobalsReader& g) { return g.code == next; });
        if (reader != std::end(kGlobalsReaders)) {
            n = reader->read(*this, rest);
        } else {
            // A record of unknown type is read just for its length. Its contents are dropped, so a
            // later Write does not bring it back.
            Record skipped;
            n = skipped.Read(rest);
        }
        // Apart from reporting the failure, this keeps the loop from running forever, because a
        // zero would leave `pos` where it is.
        if (!n) return 0;
        pos += n;
    }
    return 0;
}

} // namespace YExcel
