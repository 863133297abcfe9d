/*
 * Derives the ids, names and type library of a control module from a base GUID, a name and lists
 * of members. The ids come from counting up the GUID's last byte, and typeLibrary() uses them to
 * describe a dispatch interface, an event interface and the class that joins the two.
 */
#include "varnik/ui/control_module.h"

#include "varnik/os/text.h"

namespace varnik::ui {

ControlIds ControlIds::numbered(std::string_view base) {
    ControlIds ids;
    const std::optional<com::Guid> first = com::Guid::parse(base);
    // The last id adds 5, so a last byte above 0xFA would wrap; such a base, or one that does not
    // parse, returns the ids as constructed.
    if (!first || first->data4[7] > 0xFF - 5) return ids;
    // The order fixes the ids: a last byte of 0x10 gives library 0x11, control 0x12 and so on to
    // events 0x15. Reordering would renumber them.
    com::Guid* slots[] = {&ids.library, &ids.control, &ids.page, &ids.dispatch, &ids.events};
    for (int i = 0; i < 5; ++i) {
        *slots[i] = *first;
        slots[i]->data4[7] = static_cast<uint8_t>(first->data4[7] + i + 1);
    }
    return ids;
}

std::u16string ControlModuleInfo::typeName() const {
    return os::utf8ToUtf16(name) + u" Control";
}

std::u16string ControlModuleInfo::pageTypeName() const {
    return os::utf8ToUtf16(name) + u" Property Page";
}

// A name "Dial" with kind "Page" gives "DIAL.DialPage.1".
std::string ControlModuleInfo::progId(std::string_view kind) const {
    return os::toUpperUtf8(name) + "." + name + std::string(kind) + ".1";
}

com::TypeLibrary ControlModuleInfo::typeLibrary() const {
    com::TypeLibrary l;
    l.name = name + "Lib";
    l.libid = ids.library;
    l.help = typeLibraryHelp;
    l.major = typeLibraryMajor;
    l.minor = typeLibraryMinor;
    l.imports = {"stdole2.tlb"};
    l.enums = enums;
    l.interfaces.push_back(com::TypeInterface{"_D" + name, ids.dispatch, false,
                                              "Dispatch interface for " + name + " Control", dispatch});
    l.interfaces.push_back(com::TypeInterface{"_D" + name + "Events", ids.events, true,
                                              "Event interface for " + name + " Control", events});
    // The class refers to its interfaces by name, so these strings must match the two entries
    // above.
    l.coclasses.push_back({name, ids.control, "_D" + name, "_D" + name + "Events"});
    return l;
}

com::TypeMember typeProperty(com::DispId id, std::string name, std::string type, std::string help) {
    return com::TypeMember{id, std::move(name), com::MemberKind::Property, std::move(type),
                           {}, std::move(help)};
}

com::TypeMember typeMethod(com::DispId id, std::string name, std::string result,
                           std::vector<com::TypeParam> params, std::string help) {
    return com::TypeMember{
        id, std::move(name), com::MemberKind::Method, std::move(result), std::move(params), std::move(help)};
}

} // namespace varnik::ui
