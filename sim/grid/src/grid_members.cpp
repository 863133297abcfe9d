// The grid's members as rows of one table: the indices each takes before
// its value, the value's type, and what a read, a write or a call does. The
// component layer's dispatch table has no indexed properties, so the grid
// answers its own invoke from this table; the layer's table of the same rows
// serves names and the type library.
#include "grid_ctrl.h"

#include "varnik/os/text.h"

#include <array>
#include <optional>

using namespace varnik::com;
using varnik::sim::GridModel;

namespace {

enum class Index : uint8_t { Row, Col, Band };

struct Indices {
    int32_t row = 0, col = 0;
};

using Getter = HRESULT (*)(CVarnikGridCtrl&, const Indices&, Variant&);
using Putter = HRESULT (*)(CVarnikGridCtrl&, const Indices&, const Variant&);

// One row per member. A null put marks it read-only, and get also serves as the body of a method.
// Callers pass the indices in the order listed, with a band last because only trailing arguments
// can be left out.
struct GridMember {
    DispId id;
    const char* name;
    VarType type; // of the value; Empty for a method
    std::vector<Index> indices;
    Getter get;
    Putter put;
};

Variant i4(int32_t v) {
    return Variant(v);
}

// Passes the model's result through and leaves out untouched when it failed.
HRESULT readInt(HRESULT h, int32_t v, Variant& out) {
    if (succeeded(h)) out = i4(v);
    return h;
}

// Adapts a model getter that takes one index to the table's signature. ByRow chooses which index
// is handed over, so it must agree with the member's indices: with ByRow false, a Row index would
// be read but column 0 asked for.
template <HRESULT (GridModel::*Get)(int32_t, int32_t&) const, bool ByRow>
HRESULT getIndexed(CVarnikGridCtrl& g, const Indices& ix, Variant& out) {
    int32_t v = 0;
    const HRESULT h = (g.model().*Get)(ByRow ? ix.row : ix.col, v);
    return readInt(h, v, out);
}

// Current cell and selection end: a change fires 69 and 70 as it moves them.
template <HRESULT (GridModel::*Set)(int32_t)> HRESULT putCursor(CVarnikGridCtrl& g, const Variant& v) {
    // Taken by value before the setter runs, since selectionChanged needs the old position to tell
    // which events to fire.
    const auto before = g.selection();
    const HRESULT h = (g.model().*Set)(int32_t(v.asInt()));
    if (succeeded(h)) g.selectionChanged(before);
    return h;
}

// A function-local static is built on first use, so the rows are ready even for code that runs
// during static initialisation. The vector does not change afterwards, which keeps the pointers
// from findMember valid.
const std::vector<GridMember>& members() {
    static const std::vector<GridMember> table{
        {4,
         "Rows",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             return readInt(S_OK, g.model().rows(), out);
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             // Fewer rows can push the current cell or the far end back inside, so a resize may
             // fire 69 and 70 too.
             const auto before = g.selection();
             const HRESULT h = g.model().setRows(int32_t(v.asInt()));
             if (succeeded(h)) {
                 // The view takes the new size before the events go out, so a handler that reads
                 // the grid meets a view that matches the model.
                 g.sizeChanged();
                 g.selectionChanged(before);
             }
             return h;
         }},
        {5,
         "Cols",
         VarType::I4,
         {Index::Band},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             return readInt(S_OK, g.model().cols(), out);
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             const auto before = g.selection();
             const HRESULT h = g.model().setCols(int32_t(v.asInt()));
             if (succeeded(h)) {
                 g.sizeChanged();
                 g.selectionChanged(before);
             }
             return h;
         }},
        {10,
         "Row",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) { return readInt(S_OK, g.model().row(), out); },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             return putCursor<&GridModel::setRow>(g, v);
         }},
        {11,
         "Col",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) { return readInt(S_OK, g.model().col(), out); },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             return putCursor<&GridModel::setCol>(g, v);
         }},
        {12,
         "RowSel",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             return readInt(S_OK, g.model().rowSel(), out);
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             return putCursor<&GridModel::setRowSel>(g, v);
         }},
        {13,
         "ColSel",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             return readInt(S_OK, g.model().colSel(), out);
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             return putCursor<&GridModel::setColSel>(g, v);
         }},
        {25,
         "Redraw",
         VarType::Bool,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             out = Variant::fromBool(g.redraw());
             return S_OK;
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             // Called even for an unchanged value, because putting true again asks for a repaint.
             g.setRedraw(v.asBool() != 0);
             return S_OK;
         }},
        {47,
         "Member47",
         VarType::I4,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             return readInt(S_OK, g.model().member47(), out);
         },
         [](CVarnikGridCtrl& g, const Indices&, const Variant& v) {
             g.model().setMember47(int32_t(v.asInt()));
             return S_OK;
         }},
        {57,
         "ColWidth",
         VarType::I4,
         {Index::Col, Index::Band},
         getIndexed<&GridModel::colWidth, false>,
         [](CVarnikGridCtrl& g, const Indices& ix, const Variant& v) {
             const HRESULT h = g.model().setColWidth(ix.col, int32_t(v.asInt()));
             if (succeeded(h)) g.columnWidthChanged(ix.col);
             return h;
         }},
        {58, "RowHeight", VarType::I4, {Index::Row}, getIndexed<&GridModel::rowHeight, true>, nullptr},
        {65,
         "TextMatrix",
         VarType::Text,
         {Index::Row, Index::Col},
         [](CVarnikGridCtrl& g, const Indices& ix, Variant& out) {
             // Text is UTF-8 in the model and UTF-16 in a Variant, so it is converted on the way
             // out here and on the way in below.
             std::string text;
             const HRESULT h = g.model().text(ix.row, ix.col, text);
             if (succeeded(h)) out = Variant(varnik::os::utf8ToUtf16(text));
             return h;
         },
         [](CVarnikGridCtrl& g, const Indices& ix, const Variant& v) {
             const HRESULT h = g.model().setText(ix.row, ix.col, varnik::os::utf16ToUtf8(v.asText()));
             if (succeeded(h)) g.cellsChanged();
             return h;
         }},
        {87, "RowPos", VarType::I4, {Index::Row}, getIndexed<&GridModel::rowTop, true>, nullptr},
        {88, "ColPos", VarType::I4, {Index::Col}, getIndexed<&GridModel::colLeft, false>, nullptr},
        {DISPID_REFRESH,
         "Refresh",
         VarType::Empty,
         {},
         [](CVarnikGridCtrl& g, const Indices&, Variant& out) {
             // Sits in the get slot because invoke runs a method through get; the result is
             // emptied as there is nothing to return.
             g.refreshNow();
             out = Variant();
             return S_OK;
         },
         nullptr},
    };
    return table;
}

// A linear search over the fourteen rows; null means the id is unknown, and invoke answers
// DISP_E_MEMBERNOTFOUND.
const GridMember* findMember(DispId id) {
    for (const GridMember& m : members())
        if (m.id == id) return &m;
    return nullptr;
}

// The leading arguments as the member's indices: each converts to I4; a
// band may be left out and must be 0.
HRESULT readIndices(const GridMember& m, std::span<Variant> args, Indices& ix) {
    // Counts the indices that may not be left out. ColWidth has a column and a band, so it takes
    // one or two arguments; TextMatrix takes exactly two and Rows none.
    std::size_t required = 0;
    for (Index k : m.indices)
        required += k != Index::Band;
    if (args.size() < required || args.size() > m.indices.size()) return DISP_E_BADPARAMCOUNT;
    for (std::size_t i = 0; i < args.size(); ++i) {
        int32_t v = 0;
        const HRESULT h = fromVariant(args[i], v);
        if (failed(h)) return h;
        switch (m.indices[i]) {
        case Index::Row:
            ix.row = v;
            break;
        case Index::Col:
            ix.col = v;
            break;
        case Index::Band:
            // A band is only checked, not stored, so Indices has no field for it.
            if (v != 0) return DISP_E_BADINDEX;
            break;
        }
    }
    return S_OK;
}

TypeMember typeRow(const GridMember& m) {
    const char* type = m.type == VarType::I4 ? "long" : m.type == VarType::Bool ? "VARIANT_BOOL" : "BSTR";
    if (m.type == VarType::Empty) return varnik::ui::typeMethod(m.id, m.name, "void", {}, m.name);
    if (m.indices.empty()) return varnik::ui::typeProperty(m.id, m.name, type, m.name);
    // A member with indices is described as a method with parameters: ColWidth takes col and band
    // and returns long. That is why invoke accepts the method flag for a read.
    std::vector<TypeParam> params;
    for (Index k : m.indices)
        params.push_back({k == Index::Row ? "row" : k == Index::Col ? "col" : "band", "long"});
    return varnik::ui::typeMethod(m.id, m.name, type, params, m.name);
}

} // namespace

// The rows of the type library's dispatch interface.
std::vector<TypeMember> varnikGridTypeMembers() {
    std::vector<TypeMember> out;
    for (const GridMember& m : members())
        out.push_back(typeRow(m));
    return out;
}

// Finds the member's row, reads the indices, then calls its get or put. The value of a put is the
// last argument, so setting ColWidth with 2, 0, 1500 gives column 2, band 0 and a width of 1500.
// Indices and value are converted before put runs, so a failed conversion changes nothing.
HRESULT CVarnikGridCtrl::invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) {
    try {
        const GridMember* m = findMember(id);
        if (!m) return DISP_E_MEMBERNOTFOUND;
        Variant scratch;
        // Gives the getters somewhere to write when the caller passes no result.
        Variant& out = result ? *result : scratch;
        Indices ix;
        if (m->type == VarType::Empty) {
            if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
            if (!args.empty()) return DISP_E_BADPARAMCOUNT;
            return m->get(*this, ix, out);
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            if (!m->put) return DISP_E_MEMBERNOTFOUND;
            // Needed before the subtraction below: args.size() is unsigned, and taking 1 from 0
            // would wrap to a huge count.
            if (args.empty()) return DISP_E_BADPARAMCOUNT;
            HRESULT h = readIndices(*m, args.first(args.size() - 1), ix);
            if (failed(h)) return h;
            Variant value;
            // From here the value has the member's declared type, which the put functions rely on
            // when they call asInt, asBool or asText.
            h = DispType(m->type).convert(args.back(), value);
            if (failed(h)) return h;
            return m->put(*this, ix, value);
        }
        if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
            if (!m->get) return DISP_E_MEMBERNOTFOUND;
            const HRESULT h = readIndices(*m, args, ix);
            if (failed(h)) return h;
            return m->get(*this, ix, out);
        }
        return DISP_E_MEMBERNOTFOUND;
    } catch (const std::bad_alloc&) {
        // Exceptions end here as result codes, since the caller expects an HRESULT; bad_alloc is
        // caught first so that it keeps its own code.
        return E_OUTOFMEMORY;
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

const DispatchMap& CVarnikGridCtrl::GetDispatchMap() const {
    // Names and the type library only: calls go through invoke above.
    static const DispatchMap map = [] {
        DispatchMap m;
        for (const GridMember& g : members()) {
            DispatchMember d;
            d.id = g.id;
            d.name = g.name;
            // Here an indexed member stays a property, unlike in typeRow, where it becomes a
            // method.
            d.kind = g.type == VarType::Empty ? MemberKind::Method : MemberKind::Property;
            d.type = g.type;
            m.add(std::move(d));
        }
        return m;
    }();
    return map;
}
