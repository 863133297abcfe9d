// The record framework of the XLS (BIFF8) writer: the record base with its
// rule for cutting long data into CONTINUE records, the short and the long
// string used inside records, and the BOF and EOF records that open and close
// every substream.
//
// Each record computes its exact size (RecordSize counts its own header and
// the header of every CONTINUE record), stores itself through a checked
// cursor, and parses itself back from bytes whose lengths it checks. Read
// answers the bytes consumed, 0 when the bytes do not hold the record.
//
// Text: narrow characters are compressed UTF-16, one byte per character, so a
// narrow text is Latin-1; wide text is UTF-16 (char16_t).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yexcel/bytes.h"

namespace YExcel {

constexpr uint32_t kMaxRecordData = 8224;
constexpr uint16_t kContinueCode = 0x003C;
constexpr uint32_t kMaxTextUnits = 65535; // a 16-bit count
constexpr uint32_t kMaxShortUnits = 255;  // an 8-bit count

// The number of units of `text` that fit in `limit` without splitting a
// surrogate pair.
std::size_t CutUnits(std::u16string_view text, std::size_t limit);
// True when every unit is U+00FF or below, so the text can be written narrow.
bool FitsNarrow(std::u16string_view text);
// Latin-1 bytes widened, one unit per byte.
std::u16string WidenLatin1(std::string_view narrow);

// The size of a record whose data is written in chunks: its data plus one
// 4-byte header per chunk, saturated to 32 bits.
uint32_t ChunkedSize(uint64_t dataSize, std::size_t continueCount);
uint32_t Saturate32(uint64_t v);

class Record {
public:
    Record();
    virtual ~Record();
    // Takes the record whose header starts at bytes[0] and the CONTINUE
    // records that follow it; answers the bytes consumed, 0 when malformed.
    virtual uint64_t Read(std::span<const uint8_t> bytes);
    // Emits the header, data and CONTINUE records; answers the bytes written
    // (0 with out failed when they did not fit or the data is inconsistent).
    virtual uint64_t Write(ByteWriter& out);
    virtual uint32_t DataSize();
    virtual uint32_t RecordSize();

    uint16_t code = 0;
    std::vector<uint8_t> data;
    uint32_t dataSize = 0;
    uint32_t recordSize = 4;
    std::vector<uint32_t> continueIndices;

protected:
    // Sizes data to DataSize (), stores the fields through `store` and emits
    // the record; fails when the fields did not fill the data exactly.
    template <typename Store> uint64_t WriteFields(ByteWriter& out, Store store) {
        DataSize();
        data.assign(dataSize, 0);
        ByteWriter w(data);
        store(w);
        if (w.failed() || w.position() != dataSize) {
            out.fail();
            return 0;
        }
        return Record::Write(out);
    }
};

// A name of at most 255 characters: count byte, flag byte (bit 0: wide),
// characters.
class ShortString {
public:
    ShortString() = default;
    explicit ShortString(std::string_view narrowName);
    explicit ShortString(std::u16string_view wideName);
    virtual ~ShortString();
    virtual uint64_t Read(std::span<const uint8_t> bytes);
    virtual uint64_t Write(ByteWriter& out);
    virtual uint32_t DataSize();
    virtual uint32_t RecordSize();

    bool IsWide() const { return flags & 1; }
    std::string narrow;
    std::u16string wide;
    uint8_t flags = 0;
};

// One text of the shared string table or of a user STYLE: u16 count, option
// byte (bit 0: wide), characters. Formatting runs and extension data are
// skipped when read and never written.
class UnicodeString {
public:
    UnicodeString() = default;
    explicit UnicodeString(std::string_view narrowText);
    explicit UnicodeString(std::u16string_view wideText);
    virtual ~UnicodeString();
    virtual uint64_t Read(std::span<const uint8_t> bytes);
    virtual uint64_t Write(ByteWriter& out);
    virtual uint32_t DataSize();
    virtual uint32_t RecordSize();

    // The width Write uses: the option bit when set, else wide when only the
    // wide array holds text.
    bool IsWide() const { return options != 0xFF ? (options & 1) : (!wide.empty() && narrow.empty()); }
    // Characters written (the count field): cut at 65,535 units.
    uint32_t Units() const;
    uint32_t CharacterBytes() const { return Units() * (IsWide() ? 2u : 1u); }

    std::u16string wide;
    std::string narrow;
    uint8_t options = 0xFF;
    uint16_t formattingRuns = 0;
    uint32_t extensionSize = 0;
};

class BOF : public Record {
public:
    static constexpr uint16_t kCode = 0x0809;
    static constexpr uint16_t kGlobals = 0x0005;
    static constexpr uint16_t kWorksheet = 0x0010;
    explicit BOF(uint16_t substream = kGlobals);
    uint64_t Read(std::span<const uint8_t> bytes) override;
    uint64_t Write(ByteWriter& out) override;

    uint16_t version = 0x0600;
    uint16_t type;
    uint16_t buildIdentifier = 0x19A0;
    uint16_t buildYear = 0x07CD;
    uint32_t fileHistoryFlags = 0xC0C9;
    uint32_t lowestExcelVersion = 0x0306;
};

class YEOF : public Record {
public:
    static constexpr uint16_t kCode = 0x000A;
    YEOF();
    uint64_t Read(std::span<const uint8_t> bytes) override;
    uint64_t Write(ByteWriter& out) override;
};

} // namespace YExcel
