// The Orvenna module: its declaration (identifiers, type library, page),
// the markers' cursors and the exports.
#include "orvenna.h"

#include "orvenna.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {
// A 32 x 32 double arrow with its hot spot at (16, 15).
CursorTemplate doubleArrow(int id, bool horizontal) {
    // Rows are indexed [y][x], so the hot spot (16, 15) lies on either shaft: row 15 for the
    // horizontal arrow, column 16 for the vertical one.
    CursorTemplate c{id, 16, 15, std::vector<std::string>(32, std::string(32, ' '))};
    for (int i = 4; i < 28; ++i) {
        if (horizontal)
            c.rows[15][i] = '#';
        else
            c.rows[i][16] = '#';
    }
    // The heads open inwards from the tips at 4 and 27, d cells to either side of the shaft.
    // Horizontally, d = 1 marks rows 14 and 16 in columns 5 and 26, and d = 4 marks rows 11 and 19
    // in columns 8 and 23.
    for (int d = 1; d < 5; ++d)
        for (int s : {-d, d}) {
            if (horizontal) {
                c.rows[15 + s][4 + d] = '#';
                c.rows[15 + s][27 - d] = '#';
            } else {
                c.rows[4 + d][16 + s] = '#';
                c.rows[27 - d][16 + s] = '#';
            }
        }
    return c;
}

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Orvenna";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3000}");
    d.typeLibraryHelp = "Orvenna ActiveX Control (Kyt)";
    d.enums = {{"MyBool", {{"False", 0}, {"True", 1}}},
               {"TEXTALIGN", {{"ALIGN_RIGHT", 1}, {"ALIGN_LEFT", 2}, {"ALIGN_CENTER", 3}}},
               {"GRAPHSTYLE", {{"DOTS", 0}, {"VECTS", 1}}},
               {"AFTERGLOWSTYLE", {{"GLOW_FINITE", 0}, {"GLOW_ANALOG", 1}, {"GLOW_DIGITAL", 2}}}};
    d.dispatch = typeMembersOf(orvennaMembers());
    d.events = {typeMethod(1, "OnParametersChanged", "void", {}, ""),
                typeMethod(2, "OnRClickField", "void", {{"FieldInd", "long"}}, "")};
    // The three bytes of this grey are equal, so it reads the same with red first or blue first.
    d.bitmap.assign(16 * 15, 0x696969);
    d.registerBitmap = false;
    d.icon = orvenna_xpm;
    d.pageFace = u"MS Shell Dlg";
    d.pageItems = {{-1, "STATIC",
                    u"TODO: Place controls to manipulate properties of Orvenna Control on this dialog.", 7,
                    25, 236, 8, 0}};
    return d;
}

} // namespace

// declaration() runs before the base is constructed, so it must not depend on this object; the
// cursors and classes can be added only in the body.
COrvennaApp::COrvennaApp() : COleControlModule(declaration()) {
    resources.cursors.push_back(doubleArrow(203, true));
    resources.cursors.push_back(doubleArrow(204, false));
    addControlClasses<COrvennaCtrl, COrvennaPropPage>();
}

VARNIK_CONTROL_MODULE(COrvennaApp, orvennaApp)
