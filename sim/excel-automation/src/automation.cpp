/*
 * Answers late-bound automation calls on an in-memory spreadsheet, from the application down to
 * ranges of cells. newApplication gives out the root object, and the others are reached through
 * calls on it and its results. A call enters Object::invoke and goes through the static
 * DispatchMap of its class to a row, which checks the invoke kind and argument count before it
 * acts on the Application, Book or Sheet behind the object. Objects share that state through
 * shared_ptr and may outlive a close, so their open() methods test the closed or quit flag first.
 * Failures leave as a bare code (Refused) or with a description (DispatchError).
 */
#include "automation.h"

#include "workbook.h"
#include "xlsx_save.h"

#include "varnik/com/dispatch.h"
#include "varnik/com/errorinfo.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <functional>
#include <initializer_list>

namespace varnik::sim::excel {

using namespace varnik::com;

namespace {

constexpr const char* kSource = "Excel.Application";
// The spreadsheet's own failure code of a call on its objects.
constexpr HRESULT kCallFailed = hr(0x800A03EC);
// The one FileFormat that SaveAs accepts; the constant below is likewise the one Template that
// Workbooks.Add accepts.
constexpr int32_t xlOpenXMLWorkbook = 51;
constexpr int32_t xlWBATWorksheet = -4167;

// A failure answered by its code alone (a wrong argument count or kind).
struct Refused {
    // raw returns this to the caller as it stands, so it must be a failing code: a success code
    // would report a refused call as done.
    HRESULT code;
};

// The user's text for a refusal, with its %s filled in order.
std::string say(const char* russian, std::initializer_list<std::string_view> args = {}) {
    std::string text = TranslateText(russian);
    // The search resumes behind each inserted argument, so a file name that itself contains %s is
    // not filled with the next argument.
    std::size_t from = 0;
    for (std::string_view a : args) {
        const std::size_t at = text.find("%s", from);
        // A translation with fewer placeholders than arguments drops the surplus ones instead of
        // failing.
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

// For failures the user should read about. raw catches Refused alone, so this exception passes
// through it to whatever called the row.
[[noreturn]] void fail(std::string description, HRESULT code = kCallFailed) {
    throw DispatchError(kSource, std::move(description), code);
}

[[noreturn]] void failClosed() {
    fail(say("Объект закрыт"));
}

// Converts into a fresh Variant and leaves the caller's argument as it was. A failed conversion is
// refused with the conversion's own code, without a text.
Variant converted(const Variant& v, VarType to) {
    Variant out;
    HRESULT h = v.value().changeType(to, out);
    if (failed(h)) throw Refused{h};
    return out;
}
int32_t toI4(const Variant& v) {
    return static_cast<int32_t>(converted(v, VarType::I4).asInt());
}
double toR8(const Variant& v) {
    return converted(v, VarType::R8).asR8();
}
// COM's true is -1, so the result is compared with zero, not with 1.
bool toBool(const Variant& v) {
    return converted(v, VarType::Bool).asBool() != 0;
}
// method pads omitted arguments with Empty, so an argument left out and one passed as Empty are
// treated alike.
bool given(const Variant& v) {
    return !v.value().isEmpty();
}

// Dispatch rows whose calls check their own invoke kind and arguments.
template <class T> using RawFn = std::function<Variant(T&, uint16_t flags, std::span<Variant> args)>;

// Wraps a typed function as a table row. The row gets its object as void*, so T must be the very
// class whose map holds the row: Object<T>::invoke passes a T*, and the cast below relies on that.
template <class T> DispatchMember raw(DispId id, std::string name, RawFn<T> fn) {
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.raw = [fn = std::move(fn)](void* self, uint16_t flags, std::span<Variant> args,
                                 Variant& out) -> HRESULT {
        try {
            // The result is assigned only once fn has returned, so a call that throws leaves out
            // untouched.
            out = fn(*static_cast<T*>(self), flags, args);
            return S_OK;
        } catch (const Refused& r) {
            return r.code;
        }
    };
    return m;
}

// A put by reference has a flag of its own and does not count here; prop and method refuse a call
// that carries that flag alone.
bool isPut(uint16_t flags) {
    return flags & DISPATCH_PROPERTYPUT;
}

// A property without index arguments.
template <class T>
DispatchMember prop(DispId id, std::string name, std::function<Variant(T&)> get,
                    std::function<void(T&, const Variant&)> put = {}) {
    return raw<T>(id, std::move(name), [get, put](T& t, uint16_t flags, std::span<Variant> args) -> Variant {
        if (isPut(flags)) {
            // A property made without a setter is read-only and answers a put as if it had no such
            // member.
            if (!put) throw Refused{DISP_E_MEMBERNOTFOUND};
            // A put carries exactly one argument, the new value.
            if (args.size() != 1) throw Refused{DISP_E_BADPARAMCOUNT};
            put(t, args[0].value());
            return Variant();
        }
        // Either bit is enough, because late-bound callers may send a read as a method call, as a
        // get, or as both at once.
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) throw Refused{DISP_E_MEMBERNOTFOUND};
        if (!args.empty()) throw Refused{DISP_E_BADPARAMCOUNT};
        return get(t);
    });
}

// A method of `fewest` to `most` arguments; those left out arrive Empty.
template <class T>
DispatchMember method(DispId id, std::string name, std::size_t fewest, std::size_t most,
                      std::function<Variant(T&, std::span<const Variant>)> fn) {
    return raw<T>(id, std::move(name),
                  [fewest, most, fn](T& t, uint16_t flags, std::span<Variant> args) -> Variant {
                      // A method may also arrive marked as a property get, for callers that cannot
                      // tell the two apart; a put is refused.
                      if (isPut(flags) || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
                          throw Refused{DISP_E_MEMBERNOTFOUND};
                      if (args.size() < fewest || args.size() > most) throw Refused{DISP_E_BADPARAMCOUNT};
                      // The handler gets exactly `most` entries and may index them without looking
                      // at the size. SaveAs called with one argument sees twelve, a[1] to a[11]
                      // being Empty. If a handler starts to read a further argument, raise `most`
                      // in its row as well.
                      std::vector<Variant> all(most);
                      for (std::size_t i = 0; i < args.size(); ++i)
                          all[i] = args[i].value();
                      return fn(t, all);
                  });
}

// For raw rows that take indexes but cannot be written. The kind is tested before the count, so a
// put answers "member not found" however many arguments it has.
void requireGet(uint16_t flags, std::span<Variant> args, std::size_t fewest, std::size_t most) {
    if (isPut(flags)) throw Refused{DISP_E_MEMBERNOTFOUND};
    if (args.size() < fewest || args.size() > most) throw Refused{DISP_E_BADPARAMCOUNT};
}

// Reference counting and dispatch common to the objects below. T must be the class that derives
// from Object<T>, since invoke casts this to T*, and it must supply a static map(). An object made
// with new ends at its last release; one made on the stack, as some methods here do, must not be
// given out or released.
template <class T> class Object : public IDispatch {
public:
    // Paired with the call in the destructor, so the module's count covers stack objects as well
    // as those held by callers.
    Object() { excelModule().objectCreated(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Virtual because release deletes through Object<T>, and the derived class's shared pointers
    // must be dropped too.
    virtual ~Object() { excelModule().objectDestroyed(); }

    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        // The pointer given out is a reference of its own, which the caller must release.
        addRef();
        return S_OK;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override {
        // The decision rests on the value this decrement returned. Reading refs_ again could touch
        // an object that another thread has just deleted.
        const uint32_t r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) override {
        try {
            // A row needs a Variant to write its result into, so a caller that passes no result
            // pointer gets this local one in its place.
            Variant unwanted;
            HRESULT h = T::map().invoke(static_cast<T*>(this), id, flags, args, result ? result : &unwanted);
            // An object nobody asked to receive is released here, not leaked.
            if (unwanted.type() == VarType::Object && unwanted.asObject()) unwanted.asObject()->release();
            return h;
        } catch (...) { // the table itself could not be made
            return E_OUTOFMEMORY;
        }
    }
    HRESULT getIdOfName(std::string_view name, DispId* id) override {
        try {
            // The first use of a class builds its table, which can throw; the exception must not
            // reach the caller, who expects an HRESULT.
            return T::map().getIdOfName(name, id);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    const TypeLibrary* typeLibrary() override { return nullptr; }

private:
    // Starts at one: whoever calls new already owns a reference, and give passes it on without
    // another addRef.
    std::atomic<uint32_t> refs_{1};
};

// An object made for a result: its one reference goes to the caller.
Variant give(IDispatch* object) {
    return Variant::object(object);
}

// Called after a change to cells, widths or a name, so that the workbook's Saved reads false. A
// sheet without a book has nothing to mark.
void markChanged(const Sheet& sheet) {
    if (sheet.book) sheet.book->saved = false;
}

// ----- Range -------------------------------------------------------------

class RangeObject final : public Object<RangeObject> {
public:
    // A range is a view, not a copy: it shares the sheet and keeps 0-based corners, both
    // inclusive. Two ranges over the same cells see each other's writes.
    RangeObject(std::shared_ptr<Sheet> sheet, Area area) : sheet_(std::move(sheet)), area_(area) {}
    static const DispatchMap& map();
    const std::shared_ptr<Sheet>& sheet() const { return sheet_; }
    const Area& area() const { return area_; }

    // sheet_ keeps the Sheet's memory alive after its book is closed, so the flag, not the
    // pointer, tells whether it may still be used. Methods that read or change the sheet go
    // through here first.
    Sheet& open() const {
        if (sheet_->closed) failClosed();
        return *sheet_;
    }

    Variant value() const {
        Sheet& s = open();
        if (area_.cellCount() > 1) fail(say("Диапазон из нескольких ячеек не имеет одного значения"));
        // A cell that is not stored reads as Empty, so it is no error to ask for one.
        const Cell* c = s.find(area_.firstRow, area_.firstColumn);
        return c ? variantOf(*c) : Variant();
    }

    // Puts the one value into every cell of the range. It is converted and the size checked before
    // the first cell is touched, so a refused call changes nothing. Alignments stay, as only kind,
    // number and text are written.
    void setValue(const Variant& v) const {
        Sheet& s = open();
        CellValue value;
        std::string why;
        if (!cellValueOf(v, value, why))
            fail(why == "text" ? say("Текст ячейки длиннее 32767 знаков")
                               : say("Значение такого типа нельзя поместить в ячейку"),
                 DISP_E_TYPEMISMATCH);
        checkSize();
        forEachCell([&](Cell& c) {
            c.kind = value.kind;
            c.number = value.number;
            c.text = value.text;
        });
        // Clearing can leave cells with nothing in them, so the sheet is asked to drop blanks in
        // this area.
        if (value.kind == Cell::Kind::Empty) s.dropBlank(area_);
        markChanged(s);
    }

    // The cell at (row, column) counted from this range's first cell, 1-based.
    Area cellAt(int64_t row, int64_t column) const {
        // Signed 64-bit sums keep large or negative indexes from wrapping. Only the sheet bounds
        // the result, not this range: from B2, (1, 1) is B2 itself, (0, 0) is A1 and (5, 5) is F6.
        const int64_t r = int64_t(area_.firstRow) + row - 1, c = int64_t(area_.firstColumn) + column - 1;
        if (r < 0 || r >= kSheetRows || c < 0 || c >= kSheetColumns)
            fail(say("Номер ячейки выходит за пределы листа"), DISP_E_BADINDEX);
        return Area{uint32_t(r), uint32_t(c), uint32_t(r), uint32_t(c)};
    }
    // The n-th cell, row after row, 1-based.
    Area cellAt(int64_t n) const {
        if (n < 1) fail(say("Номер ячейки выходит за пределы листа"), DISP_E_BADINDEX);
        // In a range three columns wide, n = 5 gives 4 / 3 + 1 = row 2 and 4 % 3 + 1 = column 2.
        // An n beyond the range goes on in the rows below it: in a 2 by 3 range, 7 is row 3,
        // column 1.
        return cellAt((n - 1) / area_.columns() + 1, (n - 1) % area_.columns() + 1);
    }

    // Item(row[, column]) read, or written with the new value last.
    Variant item(uint16_t flags, std::span<Variant> args) const {
        open();
        const bool put = isPut(flags);
        // With a put the last argument is the value, so three arguments mean two indexes. Without
        // arguments the subtraction would wrap on a put; the args.empty() test below catches that
        // case.
        const std::size_t indexes = args.size() - (put ? 1 : 0);
        if (args.empty() || indexes < 1 || indexes > 2) throw Refused{DISP_E_BADPARAMCOUNT};
        const Area cell = indexes == 2 ? cellAt(toI4(args[0]), toI4(args[1])) : cellAt(toI4(args[0]));
        if (put) {
            // A stack object borrows setValue with its checks and ends with this statement; no
            // reference to it gets out.
            RangeObject(sheet_, cell).setValue(args.back());
            return Variant();
        }
        return give(new RangeObject(sheet_, cell));
    }

    // Answers Null when the columns differ in width, as a single number would be wrong for some of
    // them.
    Variant columnWidth() const {
        Sheet& s = open();
        const double w = s.width(area_.firstColumn);
        for (uint32_t c = area_.firstColumn; c <= area_.lastColumn; ++c)
            if (s.width(c) != w) return Variant::null();
        return Variant(w);
    }
    // A width belongs to the whole column, so setting it on B2 changes all of column B. The rows
    // of the range play no part, and no size check is needed.
    void setColumnWidth(const Variant& v) const {
        Sheet& s = open();
        const double w = toR8(v);
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(w >= 0 && w <= kMaxColumnWidth)) fail(say("Ширина столбца должна быть от 0 до 255"));
        for (uint32_t c = area_.firstColumn; c <= area_.lastColumn; ++c)
            s.widths[c] = w;
        markChanged(s);
    }

    // Answers the alignment all cells share, or Null if they differ. Only stored cells are
    // visited, so even a whole-sheet range is cheap; the cells not stored are accounted for
    // afterwards by count.
    Variant alignment(Axis axis) const {
        Sheet& s = open();
        auto of = [axis](const Cell& c) { return axis == Axis::Horizontal ? c.horizontal : c.vertical; };
        std::optional<int32_t> common;
        uint64_t seen = 0;
        bool mixed = false;
        visitStored(s, [&](const Cell& c) {
            ++seen;
            // Comparing with the cell before is enough: any difference along the way sets mixed,
            // and nothing resets it.
            if (common && *common != of(c)) mixed = true;
            common = of(c);
        });
        // Fewer visited than the range holds means that some cells are not stored, and those have
        // the default alignment. With one centred cell stored out of three, seen is 1, the default
        // differs from the common value, and the answer is Null.
        if (seen < area_.cellCount()) {
            const int32_t unset = of(Cell{});
            if (common && *common != unset) mixed = true;
            common = unset;
        }
        // common is set by now: either a stored cell set it or the branch above did.
        return mixed ? Variant::null() : Variant(*common);
    }
    // Conversion, the check of the value and the size check all come before the first write, so a
    // refused call leaves the cells as they were.
    void setAlignment(Axis axis, const Variant& v) const {
        Sheet& s = open();
        const int32_t a = toI4(v);
        if (!isAlignment(axis, a)) fail(say("Недопустимое значение выравнивания: %s", {std::to_string(a)}));
        checkSize();
        forEachCell([&](Cell& c) { (axis == Axis::Horizontal ? c.horizontal : c.vertical) = a; });
        s.dropBlank(area_);
        markChanged(s);
    }

    // Absolute A1 style, from 0-based corners: row 2, column 1 gives $B$3, and a range from there
    // to row 4, column 2 gives $B$3:$C$5.
    Variant address() const {
        open();
        auto corner = [](uint32_t row, uint32_t column) {
            return "$" + columnLetters(column) + "$" + std::to_string(row + 1);
        };
        std::string a = corner(area_.firstRow, area_.firstColumn);
        if (area_.cellCount() > 1) a += ":" + corner(area_.lastRow, area_.lastColumn);
        return Variant::text(a);
    }

private:
    // Must run before forEachCell, which goes through every cell, stored or not: a whole sheet is
    // 1048576 rows by 16384 columns, some 17 billion cells. Reads of alignment do without it
    // because they visit stored cells only.
    void checkSize() const {
        if (area_.cellCount() > kMaxCellsPerCall)
            fail(say("Диапазон %s больше, чем можно изменить одним вызовом (%s ячеек)",
                     {areaName(area_), std::to_string(kMaxCellsPerCall)}));
    }
    // Does not test the closed flag or the size itself; the caller must have called open() and
    // checkSize().
    template <class F> void forEachCell(F&& f) const {
        for (uint32_t r = area_.firstRow; r <= area_.lastRow; ++r)
            for (uint32_t c = area_.firstColumn; c <= area_.lastColumn; ++c)
                f(sheet_->at(r, c));
    }
    template <class F> void visitStored(const Sheet& s, F&& f) const {
        // Keys sort by row, then column, so the walk starts at the first row and stops after the
        // last. Stored cells of those rows outside the columns lie in between and are passed over:
        // for B2:C3 the key {1, 5} is skipped and {3, 0} ends the walk.
        for (auto it = s.cells.lower_bound({area_.firstRow, 0});
             it != s.cells.end() && it->first.first <= area_.lastRow; ++it)
            if (it->first.second >= area_.firstColumn && it->first.second <= area_.lastColumn) f(it->second);
    }

    std::shared_ptr<Sheet> sheet_;
    Area area_;
};

const DispatchMap& RangeObject::map() {
    using R = RangeObject;
    // Built at the first call and shared by all ranges; C++ makes this initialisation thread-safe
    // and tries again at the next call if it throws. The rows must not keep state of a single
    // range.
    static const DispatchMap m{
        raw<R>(DISPID_VALUE, "_Default",
               [](R& r, uint16_t flags, std::span<Variant> args) -> Variant {
                   // With no index the default member is the value itself: a read has no arguments
                   // then, and a put has just the new value. Anything more is an index into the
                   // range.
                   if (args.size() == (isPut(flags) ? 1u : 0u)) {
                       if (!isPut(flags)) return r.value();
                       r.setValue(args[0]);
                       return Variant();
                   }
                   return r.item(flags, args);
               }),
        prop<R>(
            6, "Value", [](R& r) { return r.value(); }, [](R& r, const Variant& v) { r.setValue(v); }),
        raw<R>(170, "Item",
               [](R& r, uint16_t flags, std::span<Variant> args) { return r.item(flags, args); }),
        raw<R>(238, "Cells",
               [](R& r, uint16_t flags, std::span<Variant> args) -> Variant {
                   if (args.empty() && !isPut(flags)) {
                       r.open();
                       // A new object even for the same area, because the caller will release what
                       // it gets.
                       return give(new RangeObject(r.sheet(), r.area()));
                   }
                   // Writes the whole range. item could not take this call: it would count no
                   // indexes and refuse.
                   if (args.size() == 1 && isPut(flags)) {
                       r.setValue(args[0]);
                       return Variant();
                   }
                   return r.item(flags, args);
               }),
        prop<R>(
            242, "ColumnWidth", [](R& r) { return r.columnWidth(); },
            [](R& r, const Variant& v) { r.setColumnWidth(v); }),
        prop<R>(
            136, "HorizontalAlignment", [](R& r) { return r.alignment(Axis::Horizontal); },
            [](R& r, const Variant& v) { r.setAlignment(Axis::Horizontal, v); }),
        prop<R>(
            137, "VerticalAlignment", [](R& r) { return r.alignment(Axis::Vertical); },
            [](R& r, const Variant& v) { r.setAlignment(Axis::Vertical, v); }),
        prop<R>(257, "Row", [](R& r) { return r.open(), Variant(int32_t(r.area().firstRow + 1)); }),
        prop<R>(240, "Column", [](R& r) { return r.open(), Variant(int32_t(r.area().firstColumn + 1)); }),
        prop<R>(118, "Count",
                [](R& r) {
                    r.open();
                    const uint64_t n = r.area().cellCount();
                    // The whole sheet holds 17179869184 cells, too many for a 32-bit integer; a
                    // double holds that number exactly.
                    return n <= INT32_MAX ? Variant(int32_t(n)) : Variant(double(n));
                }),
        prop<R>(236, "Address", [](R& r) { return r.address(); }),
    };
    return m;
}

// ----- Worksheet ---------------------------------------------------------

class WorksheetObject final : public Object<WorksheetObject> {
public:
    explicit WorksheetObject(std::shared_ptr<Sheet> sheet) : sheet_(std::move(sheet)) {}
    static const DispatchMap& map();

    Sheet& open() const {
        if (sheet_->closed) failClosed();
        return *sheet_;
    }
    const std::shared_ptr<Sheet>& sheet() const { return sheet_; }

    // A range argument: an A1-style name, or a range of this sheet.
    Area areaOf(const Variant& given) const {
        const Variant v = given.value();
        if (v.type() == VarType::Object && v.asObject()) {
            auto* r = dynamic_cast<RangeObject*>(static_cast<IDispatch*>(v.asObject()));
            // A range of another sheet is refused, since its corners alone would silently mean the
            // same cells on this sheet. The cast gives null for an object that is not a range.
            if (!r || r->sheet() != sheet_) throw Refused{DISP_E_TYPEMISMATCH};
            return r->area();
        }
        const std::string name = converted(v, VarType::Text).asUtf8();
        Area a;
        // A reference that is well formed but off the sheet gets a message with the limits; any
        // other problem is reported as not being a reference.
        switch (parseArea(name, a)) {
        case NameProblem::None:
            return a;
        case NameProblem::BeyondSheet:
            fail(say("Ссылка «%s» выходит за пределы листа: столбцы от A до XFD, строки от 1 до 1048576",
                     {name}));
        default:
            fail(say("Имя «%s» не является ссылкой на ячейку или диапазон", {name}));
        }
    }

    Variant range(uint16_t flags, std::span<Variant> args) const {
        open();
        requireGet(flags, args, 1, 2);
        Area a = areaOf(args[0]);
        if (args.size() == 2) {
            const Area b = areaOf(args[1]);
            // The smallest rectangle around both arguments, in whatever order they come: C5 and A2
            // give A2:C5, and A1:B2 with D4 gives A1:D4.
            a = Area{std::min(a.firstRow, b.firstRow), std::min(a.firstColumn, b.firstColumn),
                     std::max(a.lastRow, b.lastRow), std::max(a.lastColumn, b.lastColumn)};
        }
        return give(new RangeObject(sheet_, a));
    }

    Variant cells(uint16_t flags, std::span<Variant> args) const {
        open();
        // A stack range over the whole sheet, so that item counts from A1. A put without an index
        // ends in item and is refused, unlike Cells of a range, which writes all its cells.
        RangeObject all(sheet_, Area{0, 0, kSheetRows - 1, kSheetColumns - 1});
        if (args.empty() && !isPut(flags)) return give(new RangeObject(sheet_, all.area()));
        return all.item(flags, args);
    }

    // The position is looked up at each call instead of being kept, so it stays right when the
    // book's list changes. A sheet that is in no list answers 0.
    Variant index() const {
        Sheet& s = open();
        if (s.book)
            for (std::size_t i = 0; i < s.book->sheets.size(); ++i)
                if (s.book->sheets[i] == sheet_) return Variant(int32_t(i + 1));
        return Variant(int32_t(0));
    }

    void rename(const Variant& v) const {
        Sheet& s = open();
        const std::u16string name = converted(v, VarType::Text).asText();
        // Length is counted in UTF-16 units, not bytes: 31 Cyrillic letters pass although they
        // take 62 bytes in UTF-8.
        bool ok = !name.empty() && name.size() <= 31;
        for (char16_t c : name)
            if (std::u16string_view(u"[]:*?/\\").find(c) != std::u16string_view::npos) ok = false;
        const std::string utf8 = converted(v, VarType::Text).asUtf8();
        // Two sheets of a book never share a name, whatever its case.
        if (s.book)
            for (const auto& other : s.book->sheets)
                if (other != sheet_ && os::equalsNoCase(other->name, utf8)) ok = false;
        // The name is set only after all the tests, which share this message. The sheet itself is
        // left out of the comparison with others, so a change of case in its own name is allowed.
        if (!ok) fail(say("Недопустимое имя листа"));
        s.name = utf8;
        markChanged(s);
    }

private:
    std::shared_ptr<Sheet> sheet_;
};

const DispatchMap& WorksheetObject::map() {
    using W = WorksheetObject;
    static const DispatchMap m{
        raw<W>(197, "Range",
               [](W& w, uint16_t flags, std::span<Variant> args) { return w.range(flags, args); }),
        raw<W>(238, "Cells",
               [](W& w, uint16_t flags, std::span<Variant> args) { return w.cells(flags, args); }),
        prop<W>(
            110, "Name", [](W& w) { return Variant::text(w.open().name); },
            [](W& w, const Variant& v) { w.rename(v); }),
        prop<W>(486, "Index", [](W& w) { return w.index(); }),
    };
    return m;
}

// ----- Worksheets and workbook -------------------------------------------

class WorkbookObject;

class WorksheetsObject final : public Object<WorksheetsObject> {
public:
    // The application is kept beside the book because addSheet is called on it.
    WorksheetsObject(std::shared_ptr<Application> app, std::shared_ptr<Book> book)
        : app_(std::move(app)), book_(std::move(book)) {}
    static const DispatchMap& map();

    Book& open() const {
        if (book_->closed) failClosed();
        return *book_;
    }
    // Item(index) by number (1-based) or by name.
    Variant item(uint16_t flags, std::span<Variant> args) const {
        Book& b = open();
        requireGet(flags, args, 1, 1);
        const Variant key = args[0].value();
        // The argument's type decides, not its content: the text "2" looks for a sheet of that
        // name, the number 2 takes the second sheet.
        if (key.type() == VarType::Text) {
            for (const auto& s : b.sheets)
                if (os::equalsNoCase(s->name, key.asUtf8())) return give(new WorksheetObject(s));
            fail(say("Нет элемента «%s»", {key.asUtf8()}), DISP_E_BADINDEX);
        }
        const int32_t n = toI4(key);
        // Zero has to be stopped here, as n - 1 below would index in front of the first sheet.
        if (n < 1 || std::size_t(n) > b.sheets.size())
            fail(say("Нет элемента «%s»", {std::to_string(n)}), DISP_E_BADINDEX);
        return give(new WorksheetObject(b.sheets[n - 1]));
    }
    Variant add() const {
        Book& b = open();
        auto sheet = app_->addSheet(b);
        b.saved = false;
        return give(new WorksheetObject(sheet));
    }

private:
    std::shared_ptr<Application> app_;
    std::shared_ptr<Book> book_;
};

const DispatchMap& WorksheetsObject::map() {
    using S = WorksheetsObject;
    static const DispatchMap m{
        raw<S>(DISPID_VALUE, "_Default",
               [](S& s, uint16_t flags, std::span<Variant> args) { return s.item(flags, args); }),
        raw<S>(170, "Item",
               [](S& s, uint16_t flags, std::span<Variant> args) { return s.item(flags, args); }),
        prop<S>(118, "Count", [](S& s) { return Variant(int32_t(s.open().sheets.size())); }),
        method<S>(181, "Add", 0, 4, [](S& s, std::span<const Variant>) { return s.add(); }),
    };
    return m;
}

class WorkbookObject final : public Object<WorkbookObject> {
public:
    WorkbookObject(std::shared_ptr<Application> app, std::shared_ptr<Book> book)
        : app_(std::move(app)), book_(std::move(book)) {}
    static const DispatchMap& map();

    Book& open() const {
        if (book_->closed) failClosed();
        return *book_;
    }

    Variant worksheets(uint16_t flags, std::span<Variant> args) const {
        open();
        requireGet(flags, args, 0, 1);
        auto* sheets = new WorksheetsObject(app_, book_);
        if (args.empty()) return give(sheets);
        // Worksheets(n): the collection's item straight away.
        struct Drop {
            WorksheetsObject* s;
            ~Drop() { s->release(); }
        } drop{sheets};
        // drop releases the collection on return and also when item throws for a wrong index. The
        // sheet object returned holds its own pointer to the sheet and does not need the
        // collection. A put was refused above, so the call is passed on as a plain read.
        return sheets->item(DISPATCH_PROPERTYGET, args);
    }

    // SaveAs(Filename, FileFormat, Password, WriteResPassword,
    // ReadOnlyRecommended, CreateBackup, AccessMode, ConflictResolution,
    // AddToMru, TextCodepage, TextVisualLayout, Local).
    void saveAs(std::span<const Variant> a) const {
        // The arguments are checked before save is called, so a refused SaveAs touches no file.
        // Indexing up to a[5] relies on the twelve entries that the SaveAs row asks of method.
        Book& b = open();
        const std::string path = converted(a[0], VarType::Text).asUtf8();
        if (path.empty()) fail(say("Имя файла книги пусто"));
        if (given(a[1]) && toI4(a[1]) != xlOpenXMLWorkbook)
            fail(say("Книга сохраняется только как книга Open XML (формат файла 51)"));
        // Entries 2 and 3 are the two passwords; an empty text counts as none and is accepted.
        for (int i : {2, 3})
            if (given(a[i]) && !converted(a[i], VarType::Text).asText().empty())
                fail(say("Пароли книг и резервные копии не поддерживаются"));
        if (given(a[5]) && toBool(a[5])) fail(say("Пароли книг и резервные копии не поддерживаются"));
        const bool readOnlyRecommended = given(a[4]) && toBool(a[4]);
        save(b, path, readOnlyRecommended);
    }

    // Close(SaveChanges, Filename, RouteWorkbook): unsaved changes are
    // dropped unless SaveChanges asks for them.
    void close(std::span<const Variant> a) const {
        Book& b = open();
        // Saving comes first: if it fails, the exception leaves the book open and listed, with its
        // changes kept.
        if (given(a[0]) && toBool(a[0])) {
            // Without a Filename the book goes to the path of its last save; a book that has none
            // is refused.
            std::string path = given(a[1]) ? converted(a[1], VarType::Text).asUtf8() : b.fullName;
            if (path.empty()) fail(say("Имя файла книги пусто"));
            save(b, path, false);
        }
        b.close();
        // Takes the book off the application's list. book_ still holds it, so this and other
        // objects of the book keep valid memory to test the closed flag in.
        std::erase(app_->books, book_);
    }

private:
    void save(Book& b, const std::string& path, bool readOnlyRecommended) const {
        // With alerts on the spreadsheet would ask before it replaces a file;
        // nobody answers here, so the old file stays.
        std::error_code ec;
        // symlink_status looks at a link itself, so a link whose target is gone also counts as an
        // existing file.
        if (app_->displayAlerts && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            fail(say("Файл «%s» уже существует, а при включённых предупреждениях некому разрешить его замену",
                     {path}));
        const std::string why = saveWorkbook(b, path, !app_->displayAlerts, readOnlyRecommended);
        // An empty string means success; otherwise it is the reason. The book's path, name and
        // saved flag change only below, so a failed save leaves them as they were.
        if (!why.empty()) fail(say("Не удалось сохранить книгу как «%s»: %s", {path, why}));
        std::filesystem::path full = std::filesystem::absolute(path, ec);
        // Saving as out/../a.xlsx from /tmp records /tmp/a.xlsx. If no absolute path can be made,
        // the path is kept as given.
        b.fullName = ec ? path : full.lexically_normal().string();
        b.name = std::filesystem::path(path).filename().string();
        b.saved = true;
    }

    std::shared_ptr<Application> app_;
    std::shared_ptr<Book> book_;
};

const DispatchMap& WorkbookObject::map() {
    using B = WorkbookObject;
    static const DispatchMap m{
        raw<B>(494, "Worksheets",
               [](B& b, uint16_t flags, std::span<Variant> args) { return b.worksheets(flags, args); }),
        raw<B>(485, "Sheets",
               [](B& b, uint16_t flags, std::span<Variant> args) { return b.worksheets(flags, args); }),
        method<B>(284, "SaveAs", 1, 12,
                  [](B& b, std::span<const Variant> a) {
                      b.saveAs(a);
                      return Variant();
                  }),
        method<B>(277, "Close", 0, 3,
                  [](B& b, std::span<const Variant> a) {
                      b.close(a);
                      return Variant();
                  }),
        prop<B>(
            298, "Saved", [](B& b) { return Variant::fromBool(b.open().saved); },
            [](B& b, const Variant& v) { b.open().saved = toBool(v); }),
        prop<B>(110, "Name", [](B& b) { return Variant::text(b.open().name); }),
        prop<B>(289, "FullName",
                [](B& b) {
                    Book& book = b.open();
                    // A book without a path answers its bare name.
                    return Variant::text(book.fullName.empty() ? book.name : book.fullName);
                }),
    };
    return m;
}

// ----- Workbooks and application -----------------------------------------

class WorkbooksObject final : public Object<WorkbooksObject> {
public:
    explicit WorkbooksObject(std::shared_ptr<Application> app) : app_(std::move(app)) {}
    static const DispatchMap& map();

    // Objects got before a Quit still share this Application, so its flag is what makes them
    // refuse further calls.
    Application& open() const {
        if (app_->quit) failClosed();
        return *app_;
    }
    Variant item(uint16_t flags, std::span<Variant> args) const {
        Application& a = open();
        requireGet(flags, args, 1, 1);
        const Variant key = args[0].value();
        if (key.type() == VarType::Text) {
            for (const auto& b : a.books)
                if (os::equalsNoCase(b->name, key.asUtf8())) return give(new WorkbookObject(app_, b));
            fail(say("Нет элемента «%s»", {key.asUtf8()}), DISP_E_BADINDEX);
        }
        const int32_t n = toI4(key);
        // Books count from 1, and zero must not reach the n - 1 below.
        if (n < 1 || std::size_t(n) > a.books.size())
            fail(say("Нет элемента «%s»", {std::to_string(n)}), DISP_E_BADINDEX);
        return give(new WorkbookObject(app_, a.books[n - 1]));
    }
    // Add([Template]): a new book of one worksheet.
    Variant add(const Variant& templ) const {
        Application& a = open();
        // Text is tested first, so a template path gets this message and not a number conversion's
        // error. Left out or given as the worksheet constant, the argument leads to a plain new
        // book.
        if (given(templ) && (templ.value().type() == VarType::Text || toI4(templ) != xlWBATWorksheet))
            fail(say("Шаблоны книг не поддерживаются"));
        auto book = a.addBook();
        return give(new WorkbookObject(app_, book));
    }

private:
    std::shared_ptr<Application> app_;
};

const DispatchMap& WorkbooksObject::map() {
    using S = WorkbooksObject;
    static const DispatchMap m{
        raw<S>(DISPID_VALUE, "_Default",
               [](S& s, uint16_t flags, std::span<Variant> args) { return s.item(flags, args); }),
        raw<S>(170, "Item",
               [](S& s, uint16_t flags, std::span<Variant> args) { return s.item(flags, args); }),
        prop<S>(118, "Count", [](S& s) { return Variant(int32_t(s.open().books.size())); }),
        method<S>(181, "Add", 0, 1, [](S& s, std::span<const Variant> a) { return s.add(a[0]); }),
        method<S>(277, "Close", 0, 0,
                  [](S& s, std::span<const Variant>) {
                      s.open().closeAll();
                      return Variant();
                  }),
    };
    return m;
}

class ApplicationObject final : public Object<ApplicationObject> {
public:
    // Each object makes an Application of its own, so two of them share no books or settings.
    ApplicationObject() : app_(std::make_shared<Application>()) {}
    static const DispatchMap& map();

    Application& open() const {
        if (app_->quit) failClosed();
        return *app_;
    }
    const std::shared_ptr<Application>& app() const { return app_; }
    // Closes every workbook unsaved and keeps no object; no process ends.
    void quit() const {
        // Does not go through open(), so a second Quit is not refused as closed.
        app_->closeAll();
        app_->quit = true;
    }

private:
    std::shared_ptr<Application> app_;
};

const DispatchMap& ApplicationObject::map() {
    using A = ApplicationObject;
    static const DispatchMap m{
        prop<A>(
            558, "Visible", [](A& a) { return Variant::fromBool(a.open().visible); },
            [](A& a, const Variant& v) { a.open().visible = toBool(v); }),
        prop<A>(
            343, "DisplayAlerts", [](A& a) { return Variant::fromBool(a.open().displayAlerts); },
            [](A& a, const Variant& v) { a.open().displayAlerts = toBool(v); }),
        prop<A>(572, "Workbooks",
                [](A& a) {
                    // Refuses after Quit at once, rather than giving out a collection whose every
                    // call would fail.
                    a.open();
                    return give(new WorkbooksObject(a.app()));
                }),
        method<A>(302, "Quit", 0, 0,
                  [](A& a, std::span<const Variant>) {
                      a.quit();
                      return Variant();
                  }),
    };
    return m;
}

} // namespace

// The object comes with one reference, which belongs to the caller and must be released.
IDispatch* newApplication() {
    return new ApplicationObject();
}

} // namespace varnik::sim::excel
