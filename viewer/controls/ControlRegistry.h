// The controls the viewer hosts, one row each: the class id the wrapper
// creates, the ProgID and library that register it when the settings store
// does not know it yet, and the control's name as a user reads it; and the
// user's words for a control that could not be created.
#pragma once

#include "varnik/com/result.h"

#include <span>
#include <string>
#include <string_view>

namespace lorvane::controls {

struct HostedClass {
    std::string_view clsid;
    std::string_view progId;
    std::string_view library;
    std::u16string_view name; // the interface text, translated when shown
};

std::span<const HostedClass> HostedClasses();
// The row of a class id or ProgID (null for a class of no row).
const HostedClass* FindHostedClass(std::string_view clsidOrProgId);
// Registers the row's library when its class is unknown; false when the
// class is still unknown afterwards (or has no row).
bool EnsureRegistered(std::string_view clsidOrProgId);
// Why the control could not be created, translated.
std::u16string CreationError(std::string_view clsidOrProgId, varnik::com::HRESULT why);

} // namespace lorvane::controls
