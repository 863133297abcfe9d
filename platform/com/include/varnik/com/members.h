// A component's dispatch interface declared once: each row is a dispatch
// member together with its type-library entry, so what a component answers
// and what its type library tells a host are written in one place and can
// never disagree. A component lists its rows in a function of a class
// derived from MemberTable<T> (T its class), where the row builders below
// are in scope unqualified; the dispatch map and the type library's
// interface are both made from that one list.
//
// A row may stay out of the type library (a member hosts may call but that
// was never described), and its type-library name may differ from its
// dispatch name where the two were published apart. Arguments reach a
// method already converted to the declared kinds; i4, ui4 and ptr<T> read
// them, writeOut fills an output argument.
#pragma once

#include "varnik/com/dispatch.h"
#include "varnik/com/typelib.h"

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace varnik::com {

struct MemberRow {
    DispatchMember disp;
    TypeMember type;
    bool inTypeLibrary = true;
};

inline int32_t i4(const Variant& v) {
    return static_cast<int32_t>(v.asInt());
}

inline uint32_t ui4(const Variant& v) {
    return static_cast<uint32_t>(v.asUInt());
}

template <class T> T* ptr(const Variant& v) {
    return static_cast<T*>(v.asPtr());
}

// An output argument: a by-reference variant, or the address of the caller's
// variable of type T; false for neither (a null output).
template <class T> bool writeOut(Variant& slot, T value) {
    if (slot.isByRef()) return succeeded(slot.assignThroughRef(Variant(value)));
    if (slot.type() == VarType::Ptr && slot.asPtr()) {
        *static_cast<T*>(slot.asPtr()) = value;
        return true;
    }
    return false;
}

// The dispatch map of a row list, in its order.
inline DispatchMap dispatchMapOf(const std::vector<MemberRow>& rows) {
    std::vector<DispatchMember> members;
    members.reserve(rows.size());
    for (const MemberRow& r : rows)
        members.push_back(r.disp);
    return DispatchMap(std::move(members));
}

// The type library's members of a row list, in its order.
inline std::vector<TypeMember> typeMembersOf(const std::vector<MemberRow>& rows) {
    std::vector<TypeMember> members;
    for (const MemberRow& r : rows)
        if (r.inTypeLibrary) members.push_back(r.type);
    return members;
}

template <class T> struct MemberTable {
    using C = T;
    using Args = std::span<Variant>;
    using Call = std::function<Variant(T&, Args)>;

    static constexpr VarType I2 = VarType::I2, I4 = VarType::I4, UI4 = VarType::UI4, R4 = VarType::R4,
                             R8 = VarType::R8, Text = VarType::Text, Ptr = VarType::Ptr,
                             Void = VarType::Empty;

    // `type` is the type library's spelling ("long", "BSTR", "OLE_COLOR"...).
    static MemberRow row(DispatchMember d, std::string type, std::vector<TypeParam> params, std::string help,
                         bool inTypeLibrary = true, std::string typeLibraryName = {}) {
        MemberRow m;
        std::string name = typeLibraryName.empty() ? d.name : std::move(typeLibraryName);
        if (d.kind == MemberKind::Property)
            m.type =
                TypeMember{d.id, std::move(name), MemberKind::Property, std::move(type), {}, std::move(help)};
        else
            m.type = TypeMember{
                d.id,           std::move(name), MemberKind::Method, std::move(type), std::move(params),
                std::move(help)};
        m.disp = std::move(d);
        m.inTypeLibrary = inTypeLibrary;
        return m;
    }

    // A property kept in a member variable (of T or of a base B of T), with
    // an optional change handler run after the new value is stored.
    template <class M, class B>
    static MemberRow prop(DispId id, std::string name, M B::*member, void (T::*onChange)(), std::string type,
                          std::string help) {
        return prop(id, std::move(name), member, onChange, VarTypeOf<M>::value, std::move(type),
                    std::move(help));
    }
    template <class M, class B>
    static MemberRow prop(DispId id, std::string name, M B::*member, void (T::*onChange)(), DispType declared,
                          std::string type, std::string help) {
        return row(dispProperty<T, M>(id, std::move(name), static_cast<M T::*>(member), onChange, declared),
                   std::move(type), {}, std::move(help));
    }

    // An OLE_COLOR property kept in a member variable.
    static MemberRow colour(DispId id, std::string name, uint32_t T::*member, void (T::*onChange)(),
                            std::string help) {
        return row(dispColor<T>(id, std::move(name), member, onChange), "OLE_COLOR", {}, std::move(help));
    }

    // A property read and written through member functions (no setter: read only).
    template <class M>
    static MemberRow getSet(DispId id, std::string name, M (T::*get)(), void (T::*set)(M), std::string type,
                            std::string help, std::string typeLibraryName = {}) {
        return row(dispGetSet<T, M>(id, std::move(name), get, set), std::move(type), {}, std::move(help),
                   true, std::move(typeLibraryName));
    }
    template <class M>
    static MemberRow getSet(DispId id, std::string name, M (T::*get)(), void (T::*set)(M), DispType declared,
                            std::string type, std::string help) {
        return row(dispGetSet<T, M>(id, std::move(name), get, set, declared), std::move(type), {},
                   std::move(help));
    }

    // A method whose call answers a status code, an I4 to the host.
    static MemberRow coded(DispId id, std::string name, std::vector<DispType> params,
                           std::function<int32_t(T&, Args)> fn, std::string type,
                           std::vector<TypeParam> typeParams, std::string help, bool inTypeLibrary = true) {
        return method(
            id, std::move(name), I4, std::move(params),
            [fn = std::move(fn)](T& c, Args a) { return Variant(fn(c, a)); }, std::move(type),
            std::move(typeParams), std::move(help), inTypeLibrary);
    }

    // A row that the type library describes as a read-only property of the
    // method's result type, though hosts call it as a method.
    static MemberRow describedAsProperty(MemberRow r) {
        r.type.kind = MemberKind::Property;
        r.type.params.clear();
        return r;
    }

    // A method: its dispatch result and parameter kinds, the call, then its
    // type-library result, parameters and help.
    static MemberRow method(DispId id, std::string name, DispType result, std::vector<DispType> params,
                            Call fn, std::string type, std::vector<TypeParam> typeParams, std::string help,
                            bool inTypeLibrary = true, std::string typeLibraryName = {}) {
        return row(dispMethod<T>(id, std::move(name), result, std::move(params), std::move(fn)),
                   std::move(type), std::move(typeParams), std::move(help), inTypeLibrary,
                   std::move(typeLibraryName));
    }
};

} // namespace varnik::com
