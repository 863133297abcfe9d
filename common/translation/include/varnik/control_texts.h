// Texts that the control template shows for every front-panel control, in the
// interface language of the control's own translation helper: the About box
// (caption "О программе" and the type name, the type name with its version,
// the control's second line, the OK button) and the caption of the property
// page (string 200). A control calls TranslateControlModuleTexts from its
// module's InitInstance, after the translation context is set, and shows its
// About box with ShowTranslatedAboutBox and a Russian second line.
#pragma once

#include <string>
#include <string_view>

#include <wx/app.h>

#include "varnik/translation.h"
#include "varnik/ui/olectl.h"

namespace varnik::translation {

inline void TranslateControlModuleTexts(COleControlModule& module) {
    module.resources.strings[200] = TranslateText(std::u16string_view(u"Общие"));
}

inline DialogTemplate TranslatedAboutBoxTemplate(std::u16string_view typeName, std::u16string_view version,
                                                 std::u16string_view secondLine) {
    DialogTemplate t = varnik::ui::aboutBoxTemplate(typeName, version, TranslateText(secondLine));
    const std::u16string name(typeName);
    t.caption = TranslateText(std::u16string_view(u"О программе")) + u" " + name;
    for (DialogItem& item : t.items)
        if (item.kind == "STATIC" && item.text.compare(0, name.size(), name) == 0)
            item.text =
                name + u", " + TranslateText(std::u16string_view(u"версия")) + u" " + std::u16string(version);
    return t;
}

inline void ShowTranslatedAboutBox(COleControl& control, COleControlModule& module,
                                   std::u16string_view secondLine, std::u16string_view version = u"1.0") {
    wxWindow* owner =
        control.GetSafeHwnd() ? control.GetSafeHwnd() : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    // The dialog keeps the template by reference: it lives as long as the dialog.
    const DialogTemplate t = TranslatedAboutBoxTemplate(control.GetUserTypeName(), version, secondLine);
    CDialog dialog(t, owner, &module.resources);
    dialog.DoModal();
}

} // namespace varnik::translation
