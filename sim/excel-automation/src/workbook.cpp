/*
 * Converts variants to cell values and back, and carries out the in-memory work on books and
 * sheets. A value coming in passes through cellValueOf, which hands texts to readsAsNumber;
 * variantOf is the way out. Storage is sparse: find and width answer for absent entries without
 * creating them, and dropBlank removes entries that say nothing. Sheets are shared, so one may
 * outlive its book, and close marks it and cuts its back pointer for that reason.
 */
#include "workbook.h"

#include <charconv>
#include <cmath>

namespace varnik::sim::excel {

using com::Variant;
using com::VarType;

namespace {

const int32_t kHorizontal[] = {
    xlGeneral, xlLeft, xlCenter, xlRight, xlFill, xlJustify, xlCenterAcrossSelection, xlDistributed};
const int32_t kVertical[] = {xlTop, xlCenter, xlBottom, xlJustify, xlDistributed};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool isAlignment(Axis axis, int32_t value) {
    if (axis == Axis::Horizontal) {
        for (int32_t v : kHorizontal)
            if (v == value) return true;
    } else {
        for (int32_t v : kVertical)
            if (v == value) return true;
    }
    return false;
}

std::optional<double> readsAsNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    // from_chars accepts a minus but no leading plus, so the sign is taken off by hand: "-.5" is
    // read as .5 and negated at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits or a point must come first: "inf", "nan" and a second sign are words.
    if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9')))
        return std::nullopt;
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Each test refuses something else: "." holds no number, "12abc" leaves end short of the last
    // character, and "1e999" is out of range. All three stay texts.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

bool cellValueOf(const Variant& given, CellValue& out, std::string& why) {
    const Variant v = given.value();
    out = CellValue{};
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        return true;
    case VarType::Bool:
        out.kind = Cell::Kind::Boolean;
        out.number = v.asBool() ? 1 : 0;
        return true;
    case VarType::Date:
        out.kind = Cell::Kind::Date;
        out.number = v.asR8();
        return true;
    case VarType::Text: {
        if (v.isTextNull()) return true;
        // The length is checked before the text is read as a number, so 32768 digits are refused
        // too.
        if (v.asText().size() > kMaxCellText) {
            why = "text";
            return false;
        }
        std::string text = v.asUtf8();
        if (auto n = readsAsNumber(text)) {
            // An empty text falls through both branches and leaves the kind Empty, which clears
            // the cell; a text of blanks alone is kept as text.
            out.kind = Cell::Kind::Number;
            out.number = *n;
        } else if (!text.empty()) {
            out.kind = Cell::Kind::Text;
            out.text = std::move(text);
        }
        return true;
    }
    case VarType::Object:
    case VarType::Ptr:
        why = "kind";
        return false;
    default: {
        // The other types count as numbers if they convert to a finite double: an integer 5 is
        // stored as 5.0.
        Variant r8;
        if (com::failed(v.changeType(VarType::R8, r8)) || !std::isfinite(r8.asR8())) {
            why = "kind";
            return false;
        }
        out.kind = Cell::Kind::Number;
        out.number = r8.asR8();
        return true;
    }
    }
}

Variant variantOf(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Number:
        return Variant(cell.number);
    case Cell::Kind::Text:
        return Variant::text(cell.text);
    case Cell::Kind::Boolean:
        return Variant::fromBool(cell.number != 0);
    case Cell::Kind::Date:
        return Variant::date(cell.number);
    default:
        return Variant();
    }
}

const Cell* Sheet::find(uint32_t row, uint32_t column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

double Sheet::width(uint32_t column) const {
    auto it = widths.find(column);
    return it == widths.end() ? kDefaultColumnWidth : it->second;
}

void Sheet::dropBlank(const Area& area) {
    // Keys sort by row first, so the walk starts at the area's first row and ends past its last;
    // columns outside the area are stepped over.
    for (auto it = cells.lower_bound({area.firstRow, 0});
         it != cells.end() && it->first.first <= area.lastRow;)
        if (it->first.second >= area.firstColumn && it->first.second <= area.lastColumn &&
            it->second.isBlank())
            it = cells.erase(it);
        else
            ++it;
}

void Book::close() {
    closed = true;
    for (auto& s : sheets) {
        s->closed = true;
        s->book = nullptr;
        s->cells.clear();
        s->widths.clear();
    }
    sheets.clear();
}

std::shared_ptr<Book> Application::addBook() {
    auto book = std::make_shared<Book>();
    // The counter never goes down, so after Book1 is closed the next book is Book2.
    book->name = "Book" + std::to_string(++booksMade);
    addSheet(*book);
    books.push_back(book);
    return book;
}

std::shared_ptr<Sheet> Application::addSheet(Book& book) {
    auto sheet = std::make_shared<Sheet>();
    sheet->name = "Sheet" + std::to_string(book.sheets.size() + 1);
    sheet->book = &book;
    book.sheets.push_back(sheet);
    return sheet;
}

void Application::closeAll() {
    for (auto& b : books)
        b->close();
    books.clear();
}

} // namespace varnik::sim::excel
