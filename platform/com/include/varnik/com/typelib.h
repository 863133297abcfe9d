// The type-library stand-in: per component library one table of enumerations,
// interfaces (each member's DISPID, name, kind, parameters, result and help
// string) and the coclass. It describes; the dispatch map decides what a
// component answers, so a member may be answered without being described.
#pragma once

#include "varnik/com/dispatch.h"
#include "varnik/com/guid.h"

#include <string>
#include <utility>
#include <vector>

namespace varnik::com {

struct TypeParam {
    std::string name;
    std::string type; // as declared: "float", "OLE_COLOR", "VARIANT_BOOL", "MyBool", "BSTR", "short"...
};

struct TypeMember {
    DispId id = 0;
    std::string name;
    MemberKind kind = MemberKind::Property;
    std::string type; // property type or result ("void" for none)
    std::vector<TypeParam> params;
    std::string help;
};

struct TypeInterface {
    std::string name;
    Guid iid;
    bool events = false;
    std::string help;
    std::vector<TypeMember> members;
    const TypeMember* find(DispId id) const;
    const TypeMember* findName(std::string_view name) const;
};

struct TypeEnum {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;
};

struct TypeCoclass {
    std::string name;
    Guid clsid;
    std::string dispatch; // default interface name
    std::string events;   // default source interface name
};

class TypeLibrary {
public:
    std::string name;
    Guid libid;
    uint16_t major = 1, minor = 0;
    std::string help;
    std::vector<std::string> imports; // "stdole2.tlb"
    std::vector<TypeEnum> enums;
    std::vector<TypeInterface> interfaces;
    std::vector<TypeCoclass> coclasses;

    const TypeInterface* findInterface(std::string_view name) const;
    const TypeEnum* findEnum(std::string_view name) const;
    // Empty when the library can be registered, else why not: a null
    // identifier, a coclass naming a missing interface, or one DISPID given
    // to two members of an interface.
    std::string problem() const;
};

} // namespace varnik::com
