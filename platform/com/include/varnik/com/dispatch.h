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
//
// A declared type is a variant kind with its conversion rule. OLE_COLOR
// (kOleColor) is a UI4 that also takes any value that converts to a signed
// 32-bit integer as that integer's bit pattern: hosts pass the system colours
// (0x80000005 and its kind) as negative I4 values, which the plain UI4 rule
// refuses as an overflow. A parameter of kind kAsGiven reaches the member as
// the caller passed it (by reference or not, of any kind), for a member that
// reads several kinds of argument itself.
//
// A method may leave its last `optionalParams` parameters to the caller: the
// member sees Empty in the slots of those not passed. A member with a `raw`
// call takes the invoke kind and the arguments as given and checks them
// itself: a property with index arguments (Item(row, column), read, or
// written with the new value after the indexes) is one.
//
// Every invoke clears the thread's error object first (errorinfo.h); a
// member that throws DispatchError leaves its error object and the call
// answers DISP_E_EXCEPTION.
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

struct DispType {
    VarType kind = VarType::Empty;
    bool signedBits = false; // a signed 32-bit value is taken as its bit pattern
    bool asGiven = false;    // no conversion: the caller's variant itself

    constexpr DispType() = default;
    constexpr DispType(VarType k) : kind(k) {}
    constexpr DispType(VarType k, bool bits) : kind(k), signedBits(bits) {}
    constexpr DispType(VarType k, bool bits, bool given) : kind(k), signedBits(bits), asGiven(given) {}
    constexpr bool operator==(const DispType&) const = default;

    // `in` in this type, by the variant's change-type rules and this type's own.
    HRESULT convert(const Variant& in, Variant& out) const;
};

inline constexpr DispType kOleColor{VarType::UI4, true};
inline constexpr DispType kAsGiven{VarType::Empty, false, true};

struct DispatchMember {
    DispId id = 0;
    std::string name;
    MemberKind kind = MemberKind::Property;
    DispType type;                // property type, or a method's result (Empty: none)
    std::vector<DispType> params; // method parameters
    std::function<HRESULT(void* self, Variant& out)> get;
    std::function<HRESULT(void* self, const Variant& in)> put;                      // `in` already converted
    std::function<HRESULT(void* self, std::span<Variant> args, Variant& out)> call; // args converted
    std::size_t optionalParams = 0; // trailing method parameters a caller may leave out
    std::function<HRESULT(void* self, uint16_t flags, std::span<Variant> args, Variant& out)> raw;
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
                            DispType declared = VarTypeOf<M>::value) {
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.type = declared;
    m.get = [member, declared](void* self, Variant& out) -> HRESULT {
        return toVariant(static_cast<T*>(self)->*member).changeType(declared.kind, out);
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
                          DispType declared = VarTypeOf<std::remove_cvref_t<M>>::value) {
    using V = std::remove_cvref_t<M>;
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.type = declared;
    m.get = [getter, declared](void* self, Variant& out) -> HRESULT {
        return toVariant<V>((static_cast<T*>(self)->*getter)()).changeType(declared.kind, out);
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

// An OLE_COLOR property kept in a member variable.
template <class T>
DispatchMember dispColor(DispId id, std::string name, uint32_t T::*member, void (T::*onChange)() = nullptr) {
    return dispProperty<T, uint32_t>(id, std::move(name), member, onChange, kOleColor);
}

// A method taking its arguments as converted variants.
template <class T>
DispatchMember dispMethod(DispId id, std::string name, DispType result, std::vector<DispType> params,
                          std::function<Variant(T&, std::span<Variant>)> fn) {
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.type = result;
    m.params = std::move(params);
    m.call = [fn = std::move(fn), result](void* self, std::span<Variant> args, Variant& out) -> HRESULT {
        Variant r = fn(*static_cast<T*>(self), args);
        if (result.kind == VarType::Empty) {
            out = Variant();
            return S_OK;
        }
        return r.changeType(result.kind, out);
    };
    return m;
}

} // namespace varnik::com
