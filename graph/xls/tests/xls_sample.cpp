// Writes the books the end-to-end checks hand to outside readers:
//   xls-sample tiny|large|cells FILE.xls
// prints the size of the stream "Workbook", writes the stream itself to
// FILE.xls.stream and, for "cells", every cell to FILE.xls.tsv
// (sheet, row, column, kind, value; numbers with 17 digits, texts in UTF-8).
#include <cstdio>
#include <fstream>
#include <string>

#include "yexcel/book.h"

using namespace YExcel;

namespace {

// The high half of a surrogate pair takes the next unit with it: D83D DE00 becomes 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600. The code point then picks one to four bytes, so U+00E9 comes out as C3
// A9.
std::string Utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

// Narrow texts are Latin-1, one byte to a code point, so they must be widened before Utf8 can
// encode them.
std::u16string Latin1(const std::string& s) {
    return WidenLatin1(s);
}

void Tiny(ExcelBook& book) {
    book.New(1);
    book.GetWorksheet(0)->Cell(0, 0)->SetDouble(1.5);
    book.GetWorksheet(0)->Cell(0, 1)->SetString("tiny");
}

// Large enough that the FAT needs more than 109 sectors.
void Large(ExcelBook& book) {
    // 65536 rows use the whole range of a 16-bit row index. Ten of the twelve columns hold
    // sevenths, which no RK can store, so their NUMBER cells alone take 65536 * 10 * 18 bytes,
    // about 11.8 million. With 512-byte sectors, 109 FAT sectors map about 7.1 million.
    book.New(1);
    ExcelSheet& s = *book.GetWorksheet(0);
    for (int r = 0; r < 65536; ++r)
        for (int c = 0; c < 12; ++c)
            s.Cell(r, c)->SetDouble(r + c / 7.0);
}

// Two sheets of every kind of cell the writer makes: RK, MULRK, NUMBER,
// integers, narrow and wide texts, and enough shared strings that some are
// split across CONTINUE records.
void Cells(ExcelBook& book) {
    book.New(2);
    ExcelSheet& a = *book.GetWorksheet(0);
    // 1.5 fits an RK directly, 1.23 only as 123 / 100, and 0.123 in neither form. 0.1f widens to
    // about 0.10000000149, not 0.1, so lost precision shows.
    const double doubles[] = {1.5, 2.5, 0.123, -2.5, 100000, 1.23, 12345.67, 0.00001, 1000000, 7.0, 0.1f};
    for (int c = 0; c < 11; ++c)
        a.Cell(0, c)->SetDouble(doubles[c]);
    for (int c = 0; c < 5; ++c)
        a.Cell(1, c)->SetInteger(7 + c * 1000);
    // -536870912 is -2^29, the lowest integer an RK holds; 2000000000 lies beyond its 30-bit
    // range.
    a.Cell(1, 5)->SetInteger(-536870912);
    a.Cell(1, 6)->SetInteger(2000000000);
    a.Cell(2, 0)->SetString("narrow text");
    a.Cell(2, 1)->SetString("caf\xE9 na\xEFve");
    a.Cell(2, 2)->SetWString(u"Привет, мир");
    a.Cell(2, 3)->SetWString(u"emoji \U0001F600 and \u4E2D\u6587");
    // This repeats the text of column 0, so two cells have equal strings. Column 4 was skipped and
    // stays empty.
    a.Cell(2, 5)->SetString("narrow text");
    // 400 distinct wide strings of 23 characters: the table runs past its first record.
    for (int i = 0; i < 400; ++i) {
        // 13 characters, 7 digits and 3 of padding make 23. Starting the numbers at 1000000 keeps
        // the digit count the same for all 400.
        std::u16string s = u"Строка номер ";
        for (char ch : std::to_string(1000000 + i))
            s += char16_t(ch);
        while (s.size() < 23)
            s += u'ж';
        a.Cell(3 + i / 10, i % 10)->SetWString(s);
    }
    ExcelSheet& b = *book.GetWorksheet(1);
    // Both long texts need about 20000 bytes, more than two full records of 8224, so each runs
    // over at least three. The cycling letters make a lost or doubled character at a split
    // visible.
    std::string longNarrow;
    for (int i = 0; i < 20000; ++i)
        longNarrow += char('a' + i % 26);
    std::u16string longWide;
    for (int i = 0; i < 10000; ++i)
        longWide += char16_t(0x0410 + i % 32);
    b.Cell(0, 0)->SetString(longNarrow);
    b.Cell(1, 0)->SetWString(longWide);
    for (int r = 2; r < 100; ++r) {
        b.Cell(r, 0)->SetDouble(r * 0.01);
        b.Cell(r, 1)->SetDouble(r / 3.0);
        b.Cell(r, 2)->SetInteger(r);
    }
}

// The values come from the book in memory, not from the saved file, so they are what an outside
// reader should find. The full rectangle of rows and columns is listed, empty cells included.
void Expectations(ExcelBook& book, const std::string& path) {
    std::ofstream out(path);
    for (int s = 0; s < book.SheetCount(); ++s) {
        ExcelSheet& sheet = *book.GetWorksheet(s);
        for (int r = 0; r < sheet.RowCount(); ++r)
            for (int c = 0; c < sheet.ColumnCount(); ++c) {
                const ExcelCell& x = *sheet.CellAt(r, c);
                char number[64];
                // 17 significant digits are enough to get the same double back.
                std::snprintf(number, sizeof number, "%.17g", x.DoubleValue());
                // Fields are not escaped, so texts in the "cells" book must stay free of tabs and
                // line breaks.
                out << s << '\t' << r << '\t' << c << '\t';
                switch (x.Type()) {
                case ExcelCell::INT:
                case ExcelCell::DOUBLE:
                    out << "number\t" << number;
                    break;
                case ExcelCell::STRING:
                    out << "text\t" << Utf8(Latin1(x.NarrowText()));
                    break;
                case ExcelCell::WSTRING:
                    out << "text\t" << Utf8(x.WideText());
                    break;
                default:
                    out << "empty\t";
                    break;
                }
                out << '\n';
            }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xls-sample tiny|large|cells FILE.xls\n");
        return 2;
    }
    const std::string kind = argv[1], path = argv[2];
    ExcelBook book;
    if (kind == "tiny")
        Tiny(book);
    else if (kind == "large")
        Large(book);
    else if (kind == "cells")
        Cells(book);
    else {
        std::fprintf(stderr, "xls-sample: no book called %s\n", kind.c_str());
        return 2;
    }
    std::vector<uint8_t> stream;
    // Exit code 1 means that building or saving failed, 2 a wrong command line.
    if (!book.BuildStream(stream) || !book.SaveAs(path)) {
        std::fprintf(stderr, "xls-sample: cannot write %s\n", path.c_str());
        return 1;
    }
    // Binary mode keeps the bytes unchanged on Windows, and the temporary closes the file at the
    // end of the statement.
    std::ofstream(path + ".stream", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    if (kind == "cells") Expectations(book, path + ".tsv");
    std::printf("%zu\n", stream.size());
    return 0;
}
