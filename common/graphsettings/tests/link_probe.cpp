// A shared library shaped as the graph control, the results viewer and the
// oscilloscope use the settings code: the static libraries and the
// translation helper inside it, nothing of a GUI.
#include "graphsettings/GridSettingsXml.h"
#include "graphsettings/TextFunctions.h"
#include "graphui/UiTexts.h"

extern "C" __attribute__((visibility("default"))) int graphsettingsLinkProbe() {
    Struct_belvar block;
    return CheckGridSettings(&block) && RoundToInt(0.5) == 1 && GetUiTexts().size() == kUiTextCount ? 0 : 1;
}
