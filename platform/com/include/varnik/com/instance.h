// Creating a registered in-process component, as a caller without windows
// does it: the class is found by ProgID or "{clsid}" in the settings store
// (module.h), the library registered for it is loaded from that absolute
// path and no other (no search path is ever used), and its class factory
// makes the object. A library, once loaded, stays loaded for the life of the
// process: objects it made may outlive whoever asked for them.
#pragma once

#include "varnik/com/module.h"
#include "varnik/com/unknown.h"

#include <filesystem>
#include <string_view>

namespace varnik::com {

// The class id registered for `progId`: S_OK, or REGDB_E_CLASSNOTREG when
// the settings store does not know it. `out` is reset on failure.
HRESULT classIdFromProgId(std::string_view progId, Guid* out);

// Loads (once per process) the library registered for a class and returns
// its DllGetClassObject, or null with the reason in `hr`:
// REGDB_E_CLASSNOTREG when the path is not absolute or names no regular
// file, CO_E_ERRORINDLL when it does not load or lacks the export.
DllGetClassObjectFn loadClassLibrary(const std::filesystem::path& library, HRESULT& hr);

// Makes an object of a class found already and asks it for `iid`:
// REGDB_E_CLASSNOTREG or CO_E_ERRORINDLL as loadClassLibrary answers them,
// else what the library's factory or the object answers.
HRESULT createInstance(const RegisteredClass& cls, const Guid& iid, void** out);

// The same by ProgID or "{clsid}": REGDB_E_CLASSNOTREG when no class is
// registered under it. `found`, when given, receives the registration.
HRESULT createInstance(std::string_view progIdOrClsid, const Guid& iid, void** out,
                       RegisteredClass* found = nullptr);

// The object's dispatch interface, for automation callers.
HRESULT createInstance(std::string_view progIdOrClsid, IDispatch** out);

} // namespace varnik::com
