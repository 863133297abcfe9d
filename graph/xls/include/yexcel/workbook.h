// The workbook globals of an XLS stream: the records that come before the
// first worksheet (BOF, WINDOW1, fonts, number formats, XF records, styles,
// one BOUNDSHEET per sheet, the shared string table, EOF), each with the values
// this writer puts into it, and the shared string table with its rules for
// cutting a large table into CONTINUE records.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "yexcel/record.h"

namespace YExcel {

class Workbook {
public:
    class Window1 : public Record {
    public:
        static constexpr uint16_t kCode = 0x003D;
        Window1();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint16_t horizontalPos = 0x0078, verticalPos = 0x0078;
        uint16_t width = 0x3B1F, height = 0x2454;
        uint16_t options = 0x0038; // both scroll bars and the sheet tabs
        uint16_t activeSheet = 0, firstVisibleTab = 0, selectedTabs = 1;
        uint16_t tabRatio = 600;
    };

    class Font : public Record {
    public:
        static constexpr uint16_t kCode = 0x0031;
        Font();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override;
        uint32_t RecordSize() override;
        uint16_t height = 200; // twips
        uint16_t options = 0;
        uint16_t colourIndex = 0x7FFF;
        uint16_t weight = 400;
        uint16_t escapementType = 0;
        uint8_t underlineType = 0, family = 0, characterSet = 0, unused = 0;
        ShortString name{std::u16string_view(u"Arial")};
    };

    class XF : public Record {
    public:
        static constexpr uint16_t kCode = 0x00E0;
        XF();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint16_t fontRecordIndex = 0, formatRecordIndex = 0;
        uint16_t protectionType = 0xFFF5; // locked, a style XF, parent 0xFFF
        uint8_t alignment = 0x20;         // general, bottom
        uint8_t rotation = 0, textProperties = 0, usedAttributes = 0;
        uint32_t borderLines = 0, colour1 = 0;
        uint16_t colour2 = 0x20C0; // pattern colours 64 and 65
    };

    class Style : public Record {
    public:
        static constexpr uint16_t kCode = 0x0293;
        Style();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override;
        uint32_t RecordSize() override;
        bool IsBuiltIn() const { return XFRecordIndex & 0x8000; }
        uint16_t XFRecordIndex = 0x8000; // built-in, XF 0
        uint8_t identifier = 0;
        uint8_t level = 0xFF;
        UnicodeString name; // user styles only
    };

    class BoundSheet : public Record {
    public:
        static constexpr uint16_t kCode = 0x0085;
        BoundSheet();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override;
        uint32_t RecordSize() override;
        uint32_t BOFpos = 0;
        uint8_t visibility = 0, sheetType = 0;
        ShortString name{std::string_view("Sheet1")};
    };

    class SharedStringTable : public Record {
    public:
        static constexpr uint16_t kCode = 0x00FC;
        SharedStringTable();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override; // lays the chunks out into continueIndices
        uint32_t RecordSize() override;
        uint32_t stringsTotal = 0;
        uint32_t uniqueStringsTotal = 0;
        std::vector<UnicodeString> strings;

    private:
        // Walks the chunk layout; stores the strings when `out` is given.
        uint64_t Layout(ByteWriter* out);
    };

    class ExtSST : public Record {
    public:
        static constexpr uint16_t kCode = 0x00FF;
        ExtSST();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override;
        uint32_t RecordSize() override;
        struct Bucket {
            uint32_t streamPos = 0;
            uint16_t offset = 0, reserved = 0;
        };
        uint16_t stringsTotal = 0;
        std::vector<Bucket> buckets;
    };

    Workbook();
    // The sum of the RecordSize of the records Write emits (EXTSST is held
    // but never written); saturated to 32 bits.
    uint32_t DataSize();
    uint64_t Write(ByteWriter& out);
    // Parses the globals up to and including their EOF record; records of
    // other kinds are skipped. Answers the bytes consumed, 0 when malformed.
    uint64_t Read(std::span<const uint8_t> bytes);

    BOF bof_{BOF::kGlobals};
    Window1 window1_;
    std::vector<Font> fonts_;
    std::vector<Record> formats_; // number formats of index 164 and up: none is ever added
    std::vector<XF> XFs_;
    std::vector<Style> styles_;
    std::vector<BoundSheet> boundSheets_;
    SharedStringTable sst_;
    ExtSST extSST_;
    YEOF eof_;
};

} // namespace YExcel
