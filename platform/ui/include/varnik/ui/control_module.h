// What every control library has alike, declared in a few lines: its
// identifiers, its type library ("NameLib" with the interfaces "_DName" and
// "_DNameEvents" and the coclass "Name"), the resources of the control
// template (the type names as strings 1 and 2, the page caption "General" as
// string 200, the property page as dialog 200, toolbox bitmap 1, icon 1),
// the control and property-page classes with their ProgIDs
// ("NAME.NameCtrl.1", "NAME.NamePropPage.1"), the module's one object and
// the four exports.
//
// A library fills a ControlModuleInfo, derives its module object from
// COleControlModule with it, adds its classes with addControlClasses<Ctrl,
// Page>() and ends with VARNIK_CONTROL_MODULE(App, accessor). Its control
// then answers its type name, its one property page and its miscellaneous
// status from the module without overriding anything.
#pragma once

#include "varnik/com/typelib.h"
#include "varnik/ui/resource.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::ui {

struct ControlIds {
    com::Guid library, control, page, dispatch, events;
    // Five identifiers numbered on from `base` (its last byte plus 1 to 5), in
    // the order above; a base that is not an identifier, or whose last byte
    // leaves no room, gives null identifiers, which registration refuses.
    static ControlIds numbered(std::string_view base);
};

struct ControlModuleInfo {
    std::string name; // the deliverable, "Tressik"
    ControlIds ids;
    uint32_t miscStatus = 0x20191;
    bool insertable = true;
    std::string typeLibraryHelp;
    uint16_t typeLibraryMajor = 1, typeLibraryMinor = 0;
    std::vector<com::TypeEnum> enums;
    std::vector<com::TypeMember> dispatch; // the members of _DName
    std::vector<com::TypeMember> events;   // of _DNameEvents
    std::vector<COLORREF> bitmap;          // toolbox bitmap 1, 16 x 15, row by row
    bool registerBitmap = true;            // name bitmap 1 as the toolbox bitmap when registering
    const char* const* icon = nullptr;     // icon 1, an XPM picture
    // The property page: dialog 200 (250 x 62 dialog units), its help.
    std::u16string pageFace = u"VARNIK";
    std::vector<DialogItem> pageItems;
    std::u16string pageHelp, pageHelpFile;

    std::u16string typeName() const;                 // "Tressik Control"
    std::u16string pageTypeName() const;             // "Tressik Property Page"
    std::string progId(std::string_view kind) const; // kind "Ctrl" or "PropPage"
    com::TypeLibrary typeLibrary() const;
};

// Rows of a type library's interface.
com::TypeMember typeProperty(com::DispId id, std::string name, std::string type, std::string help);
com::TypeMember typeMethod(com::DispId id, std::string name, std::string result,
                           std::vector<com::TypeParam> params, std::string help);

} // namespace varnik::ui

// Defines `App& accessor()`, the library's one module object, made on first
// use, and the four exports over it.
#define VARNIK_CONTROL_MODULE(App, accessor)                                                                 \
    App& accessor() {                                                                                        \
        static App app;                                                                                      \
        return app;                                                                                          \
    }                                                                                                        \
    VARNIK_COM_MODULE_EXPORTS((accessor().ensureStarted(), accessor().com()))
