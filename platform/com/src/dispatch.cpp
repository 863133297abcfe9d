/*
 * Runs late-bound calls against a table of members: names resolve to ids without regard to case,
 * and a call goes by id to the member's callback. invoke is the outer shell that turns exceptions
 * into HRESULTs, while invokeMember does the lookup, the conversion of arguments and the call.
 * Details of a thrown DispatchError travel through the thread's error slot, which invoke empties
 * at its start, so a caller has to read them before the next invoke on that thread.
 */
#include "varnik/com/dispatch.h"

#include "varnik/com/errorinfo.h"

#include "varnik/os/text.h"

#include <algorithm>
#include <new>

namespace varnik::com {

HRESULT DispType::convert(const Variant& in, Variant& out) const {
    if (asGiven) {
        out = in;
        return S_OK;
    }
    HRESULT h = in.changeType(kind, out);
    if (h != DISP_E_OVERFLOW || !signedBits) return h;
    // A negative value that overflows kind is retried by its 32-bit pattern: -1 becomes
    // 4294967295, which an unsigned 32-bit kind can hold. A value that does not fit I4 either
    // keeps the first overflow result.
    Variant i4;
    if (failed(in.changeType(VarType::I4, i4))) return h;
    Variant bits(static_cast<uint32_t>(static_cast<int32_t>(i4.asInt())));
    return bits.changeType(kind, out);
}

const DispatchMember* DispatchMap::find(DispId id) const {
    for (const auto& m : members_)
        if (m.id == id) return &m;
    return nullptr;
}

const DispatchMember* DispatchMap::findName(std::string_view name) const {
    for (const auto& m : members_)
        if (os::equalsNoCase(m.name, name)) return &m;
    return nullptr;
}

HRESULT DispatchMap::getIdOfName(std::string_view name, DispId* id) const {
    if (!id) return E_POINTER;
    const DispatchMember* m = findName(name);
    if (!m) {
        *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    *id = m->id;
    return S_OK;
}

HRESULT DispatchMap::invoke(void* self, DispId id, uint16_t flags, std::span<Variant> args,
                            Variant* result) const {
    clearErrorInfo();
    try {
        return invokeMember(self, id, flags, args, result);
    } catch (const DispatchError& e) {
        setErrorInfo(e.info());
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

HRESULT DispatchMap::invokeMember(void* self, DispId id, uint16_t flags, std::span<Variant> args,
                                  Variant* result) const {
    const DispatchMember* m = find(id);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    Variant scratch;
    Variant& out = result ? *result : scratch;
    // A raw member gets flags and arguments as they came, so the count and type checks below do
    // not apply to it.
    if (m->raw) return m->raw(self, flags, args, out);

    if (m->kind == MemberKind::Method) {
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) || !m->call) return DISP_E_MEMBERNOTFOUND;
        // With 3 parameters of which 1 is optional, 2 or 3 arguments pass. The min keeps the
        // unsigned subtraction from wrapping when optionalParams exceeds the list.
        const std::size_t fewest = m->params.size() - std::min(m->optionalParams, m->params.size());
        if (args.size() < fewest || args.size() > m->params.size()) return DISP_E_BADPARAMCOUNT;
        // Parameters left out stay Empty.
        std::vector<Variant> converted(m->params.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            HRESULT h = m->params[i].convert(args[i], converted[i]);
            if (failed(h)) return h;
        }
        HRESULT h = m->call(self, converted, out);
        if (failed(h)) return h;
        // A by-reference argument sees what the method left in its slot.
        for (std::size_t i = 0; i < args.size(); ++i)
            if (args[i].isByRef()) args[i].assignThroughRef(converted[i]);
        return h;
    }

    // Put is tested before get, so a call with both flags set is a put.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        if (!m->put) return DISP_E_MEMBERNOTFOUND;
        Variant v;
        HRESULT h = m->type.convert(args[0], v);
        if (failed(h)) return h;
        return m->put(self, v);
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (!args.empty()) return DISP_E_BADPARAMCOUNT;
        if (!m->get) return DISP_E_MEMBERNOTFOUND;
        return m->get(self, out);
    }
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace varnik::com
