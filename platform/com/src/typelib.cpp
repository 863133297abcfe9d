/*
 * Describes a type library in memory and answers lookups into it by a linear search that returns
 * the first match, or null. Member names compare without regard to case, while interface and enum
 * names must match exactly. problem checks the description as a whole, and registerServer calls it
 * before writing anything.
 */
#include "varnik/com/typelib.h"

#include "varnik/os/text.h"

#include <set>

namespace varnik::com {

const TypeMember* TypeInterface::find(DispId id) const {
    for (const auto& m : members)
        if (m.id == id) return &m;
    return nullptr;
}

const TypeMember* TypeInterface::findName(std::string_view n) const {
    for (const auto& m : members)
        if (os::equalsNoCase(m.name, n)) return &m;
    return nullptr;
}

const TypeInterface* TypeLibrary::findInterface(std::string_view n) const {
    for (const auto& i : interfaces)
        if (i.name == n) return &i;
    return nullptr;
}

const TypeEnum* TypeLibrary::findEnum(std::string_view n) const {
    for (const auto& e : enums)
        if (e.name == n) return &e;
    return nullptr;
}

// Returns the first fault found as a message, or an empty string if there is none.
std::string TypeLibrary::problem() const {
    if (libid.isNull()) return "type library " + name + " has no identifier";
    for (const auto& i : interfaces) {
        if (i.iid.isNull()) return "interface " + i.name + " has no identifier";
        // The kind is part of the key, so one DISPID may serve two members of different kinds, but
        // not two of the same kind.
        std::set<std::pair<DispId, MemberKind>> seen;
        for (const auto& m : i.members)
            if (!seen.insert({m.id, m.kind}).second)
                return "interface " + i.name + " gives DISPID " + std::to_string(m.id) + " twice";
    }
    for (const auto& c : coclasses) {
        if (c.clsid.isNull()) return "coclass " + c.name + " has no identifier";
        // An empty name means the coclass has no such interface and is accepted.
        if (!c.dispatch.empty() && !findInterface(c.dispatch))
            return "coclass " + c.name + " names missing " + c.dispatch;
        if (!c.events.empty() && !findInterface(c.events))
            return "coclass " + c.name + " names missing " + c.events;
    }
    return {};
}

} // namespace varnik::com
