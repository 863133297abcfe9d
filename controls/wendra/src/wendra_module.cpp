// The Wendra module: its declaration (identifiers, type library, page), the
// zones' cursors and the exports. The colour scale has no About box and is
// not offered for insertion.
#include "varnik/control_texts.h"
#include "varnik/translation.h"
#include "wendra.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

// 16 x 16 pictures ('#' black, '.' white), drawn at twice the size.
CursorTemplate cursorOf(int id, int hotX, int hotY, const std::array<const char*, 16>& rows) {
    // The hot spot is doubled along with the picture, so (7, 0) becomes (14, 0) and still points
    // at the same spot of the drawing.
    CursorTemplate c{id, hotX * 2, hotY * 2, {}};
    // Each character is written twice and each finished line is stored twice, which turns 16 x 16
    // into 32 x 32.
    for (const char* r : rows) {
        std::string line;
        for (const char* p = r; *p; ++p)
            line += std::string(2, *p);
        c.rows.push_back(line);
        c.rows.push_back(line);
    }
    return c;
}

// Up, in, out, down and "A": the zones' cursors from the top one down.
void addCursors(ResourceTable& r) {
    // Cursors are looked up by id, not by position in this list; kWendraZoneRows says which id a
    // zone shows. An id changed here must change there too.
    r.cursors.push_back(
        cursorOf(202, 7, 0,
                 {"       #        ", "      #.#       ", "     #...#      ", "    #.....#     ",
                  "   #.......#    ", "  ####...####   ", "     #...#      ", "     #...#      ",
                  "     #...#      ", "     #...#      ", "     #...#      ", "     #####      ",
                  "                ", "                ", "                ", "                "}));
    r.cursors.push_back(
        cursorOf(204, 7, 7,
                 {"     #####      ", "     #...#      ", "   ###...###    ", "    #.....#     ",
                  "     #...#      ", "      #.#       ", "       #        ", "  ###########   ",
                  "       #        ", "      #.#       ", "     #...#      ", "    #.....#     ",
                  "   ###...###    ", "     #...#      ", "     #####      ", "                "}));
    r.cursors.push_back(
        cursorOf(203, 7, 7,
                 {"       #        ", "      #.#       ", "     #...#      ", "    #.....#     ",
                  "   ###...###    ", "     #...#      ", "     #####      ", "  ###########   ",
                  "     #####      ", "     #...#      ", "   ###...###    ", "    #.....#     ",
                  "     #...#      ", "      #.#       ", "       #        ", "                "}));
    // The arrow's tip is in the last row, hence the hot spot (7, 15), which becomes (14, 30).
    r.cursors.push_back(
        cursorOf(201, 7, 15,
                 {"                ", "                ", "                ", "                ",
                  "     #####      ", "     #...#      ", "     #...#      ", "     #...#      ",
                  "     #...#      ", "     #...#      ", "  ####...####   ", "   #.......#    ",
                  "    #.....#     ", "     #...#      ", "      #.#       ", "       #        "}));
    r.cursors.push_back(
        cursorOf(205, 7, 7,
                 {"     ######     ", "    #......#    ", "   #..####..#   ", "   #.#    #.#   ",
                  "   #.#    #.#   ", "   #.######.#   ", "   #........#   ", "   #.######.#   ",
                  "   #.#    #.#   ", "   #.#    #.#   ", "   ###    ###   ", "                ",
                  "                ", "                ", "                ", "                "}));
}

// Runs while the module's base class is being constructed, so it may rely only on things that are
// ready by themselves, such as the rows wendraMembers builds on demand.
varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Wendra";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C5000}");
    d.insertable = false;
    d.typeLibraryHelp = "Wendra ActiveX Control module";
    // Taken from the same rows as the dispatch map; the row for OnSetExPalette, whose last
    // argument is false, stays out of the type library.
    d.dispatch = typeMembersOf(wendraMembers());
    // Same order and meaning as the arguments in CWendraCtrl::GetEventMap, and shared by both
    // mouse button events.
    const std::vector<TypeParam> mouse{
        {"Button", "short"}, {"Shift", "short"}, {"x", "OLE_XPOS_PIXELS"}, {"y", "OLE_YPOS_PIXELS"}};
    d.events = {
        typeMethod(
            DISPID_MOUSEDOWN, "MouseDown", "void", mouse,
            "Cобытие возникает при нажатии на кнопку манипулятора типа «мышь», при нахождении мыши над "
            "графиком"),
        typeMethod(DISPID_MOUSEUP, "MouseUp", "void", mouse,
                   "Cобытие возникает при отжатии кнопки манипулятора типа «мышь», при нахождении мыши над "
                   "графиком"),
        typeMethod(
            DISPID_KEYDOWN, "KeyDown", "void", {{"KeyCode", "short*"}, {"Shift", "short"}},
            "Cобытие возникает при нажатии на клавишу клавиатуры, когда фокус находится на компоненте"),
        typeMethod(1, "MouseWheel", "void", {},
                   "Cобытие возникает при вращении ролика манипулятора типа «мышь»"),
    };
    // A picture 16 wide and 15 high, stored row by row. Columns 5 to 9 show the colour bar: row 0
    // takes the colour for 1, row 14 the one for 1/15.
    d.bitmap.resize(16 * 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 5; x < 10; ++x)
            d.bitmap[y * 16 + x] = wendraBarColour(1.0 - y / 15.0, false, true);
    d.pageItems = {{100, "STATIC",
                    u"TODO: Place controls to manipulate properties of Wendra Control on this dialog.", 7, 25,
                    236, 8, 0x1}};
    return d;
}

} // namespace

// The cursors join the resources here, before a control window can exist, because
// CWendraCtrl::OnCreateWindow fetches them from there.
CWendraApp::CWendraApp() : COleControlModule(declaration()) {
    addCursors(resources);
    addControlClasses<CWendraCtrl, CWendraPropPage>();
}

bool CWendraApp::InitInstance() {
    // The texts are translated only after the base class has started the module; if that fails,
    // its result is returned and nothing else is touched.
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

// The second name is the accessor that CWendraCtrl's constructor hands to COleControl.
VARNIK_CONTROL_MODULE(CWendraApp, wendraApp)
