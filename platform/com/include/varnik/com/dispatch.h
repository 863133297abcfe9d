// Dispatch tables: each component declares its members once, as a table of
// rows (DISPID, name, kind, type, parameters, and the functions that read,
// write or call), and one invoke routine serves every component from it.
// Names match without case by the fixed case table. Arguments are converted to
// the declared types by the variant's change-type rules before a member sees
// them; a failure answers DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW), an unknown
// DISPID DISP_E_MEMBERNOTFOUND, and a wrong number of arguments
// DISP_E_BADPARAMCOUNT. An exception thrown by a member stays on the
// component's side and answers DISP_E_EXCEPTION (E_OUTOFMEMORY when memory
// ran out), as nothing may unwind into a host through its interfaces.
#pragma once

#include "varnik/com/result.h"
#include "varnik/com/variant.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::com {

enum class MemberKind : uint8_t { Property, Method };

struct DispatchMember {
    DispId id = 0;
    std::string name;
    MemberKind kind = MemberKind::Property;
    VarType type = VarType::Empty; // property type, or a method's result (Empty: none)
    std::vector<VarType> params;   // method parameters
    std::function<HRESULT(void* self, Variant& out)> get;
    std::function<HRESULT(void* self, const Variant& in)> put;                      // `in` already converted
    std::function<HRESULT(void* self, std::span<Variant> args, Variant& out)> call; // args converted
};

class DispatchMap {
public:
    DispatchMap() = default;
    DispatchMap(std::initializer_list<DispatchMember> members) : members_(members) {}
    DispatchMap(std::vector<DispatchMember> members) : members_(std::move(members)) {}

    void add(DispatchMember m) { members_.push_back(std::move(m)); }
    const DispatchMember* find(DispId id) const;
    const DispatchMember* findName(std::string_view name) const;
    const std::vector<DispatchMember>& members() const { return members_; }

    HRESULT invoke(void* self, DispId id, uint16_t flags, std::span<Variant> args, Variant* result) const;
    HRESULT getIdOfName(std::string_view name, DispId* id) const;

private:
    HRESULT invokeMember(void* self, DispId id, uint16_t flags, std::span<Variant> args,
                         Variant* result) const;
    std::vector<DispatchMember> members_;
};

// Row builders. T is the component class; M the member's C++ type.

// A property kept in a member variable, with an optional change handler run
// after the new value is stored.
template <class T, class M>
DispatchMember dispProperty(DispId id, std::string name, M T::*member, void (T::*onChange)() = nullptr,
                            VarType declared = VarTypeOf<M>::value) {
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.type = declared;
    m.get = [member, declared](void* self, Variant& out) -> HRESULT {
        return toVariant(static_cast<T*>(self)->*member).changeType(declared, out);
    };
    m.put = [member, onChange](void* self, const Variant& in) -> HRESULT {
        M value{};
        HRESULT h = fromVariant(in, value);
        if (failed(h)) return h;
        T* t = static_cast<T*>(self);
        t->*member = value;
        if (onChange) (t->*onChange)();
        return S_OK;
    };
    return m;
}

// A property read and written through member functions.
template <class T, class M>
DispatchMember dispGetSet(DispId id, std::string name, M (T::*getter)(), void (T::*setter)(M),
                          VarType declared = VarTypeOf<std::remove_cvref_t<M>>::value) {
    using V = std::remove_cvref_t<M>;
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.type = declared;
    m.get = [getter, declared](void* self, Variant& out) -> HRESULT {
        return toVariant<V>((static_cast<T*>(self)->*getter)()).changeType(declared, out);
    };
    if (setter)
        m.put = [setter](void* self, const Variant& in) -> HRESULT {
            V value{};
            HRESULT h = fromVariant(in, value);
            if (failed(h)) return h;
            (static_cast<T*>(self)->*setter)(value);
            return S_OK;
        };
    return m;
}

// A method taking its arguments as converted variants.
template <class T>
DispatchMember dispMethod(DispId id, std::string name, VarType result, std::vector<VarType> params,
                          std::function<Variant(T&, std::span<Variant>)> fn) {
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.type = result;
    m.params = std::move(params);
    m.call = [fn = std::move(fn), result](void* self, std::span<Variant> args, Variant& out) -> HRESULT {
        Variant r = fn(*static_cast<T*>(self), args);
        if (result == VarType::Empty) {
            out = Variant();
            return S_OK;
        }
        return r.changeType(result, out);
    };
    return m;
}

} // namespace varnik::com
