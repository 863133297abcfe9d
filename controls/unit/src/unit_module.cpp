// The Unit module: its declaration (identifiers, type library 1.0 with the
// dispatch members a container may see, events 1 to 4) and the exports.
// UnitRead, Write, WriteUnitData and UnitRecFile are served by dispatch but
// not declared; DISPID 19 is not used.
#include "unit.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Unit";
    d.ids = varnik::ui::ControlIds::numbered("{3D8A61F2-5C04-4B7E-9E21-7A5C0B94D300}");
    d.insertable = false;
    d.typeLibraryHelp = "Unit ActiveX Control module";
    d.dispatch = {
        typeMethod(1, "DisActivate", "long", {}, "Close the started program; always 0"),
        typeMethod(
            2, "UnitReg", "long", {{"hw", "long"}},
            "Register the started program's window; 0, -101 null, -8 no slot for this process, -2..-5, "
            "-9 the connection's objects, -10 not a window"),
        typeMethod(
            3, "UnitWrite", "long", {{"size", "long"}, {"data", "float*"}, {"param", "long"}},
            "Send up to 200000 values; 0, -2 not opened, -100 null, -53 no values, -12 the starter is gone"),
        typeMethod(
            5, "Read", "long", {{"size", "long*"}, {"data", "float*"}, {"param", "long*"}},
            "Oldest record (a null data pointer only reports size and param); -55 none, -53 no values"),
        typeMethod(
            7, "Activate", "long", {{"name", "BSTR"}},
            "Start a program of the install directory (program/arguments) and wait for it to register; "
            "0, -8 no free slot, -1, -2..-5, -9 objects, -6 not started, -7 did not register"),
        typeMethod(8, "SetParam", "long", {{"param", "long"}, {"value", "double"}},
                   "Numeric parameter; 0, -2, -10 not registered, -22 token busy"),
        typeMethod(9, "UnitParam", "long", {{"param", "long*"}, {"value", "double*"}},
                   "Oldest parameter (a text one only reports its number); -62 none"),
        typeMethod(10, "IamActive", "void", {}, "Does nothing"),
        typeMethod(11, "SetUSize", "long",
                   {{"left", "double"}, {"top", "double"}, {"width", "double"}, {"height", "double"}},
                   "Move and size the started program's window; -2"),
        typeMethod(12, "ShowUnit", "long", {{"View", "short"}}, "0 hide, 1 show, 2 restore and raise; -2"),
        typeMethod(13, "MoveUnit", "long", {{"X", "double"}, {"Y", "double"}},
                   "Move the program's window; -2"),
        typeMethod(14, "GetUnitWidth", "double", {}, "Width of the program's window; -2"),
        typeMethod(15, "GetUnitHeight", "double", {}, "Height of the program's window; -2"),
        typeMethod(16, "GetUnitLeft", "double", {}, "Left of the program's window; -2"),
        typeMethod(17, "GetUnitTop", "double", {}, "Top of the program's window; -2"),
        typeMethod(21, "InitUnit", "long", {}, "Always 0"),
        typeMethod(22, "UnitUnReg", "long", {{"UHw", "long"}}, "End the registration; always 0"),
        typeMethod(23, "SetParamString", "long", {{"param", "long"}, {"StringVal", "char*"}},
                   "8-bit text parameter of at most 1023 bytes; 0, -2, -22"),
        typeMethod(24, "UnitReadString", "long", {{"param", "long*"}, {"StringVal", "char*"}},
                   "Oldest 8-bit text parameter into a buffer of 1024 bytes; -63 none"),
        typeMethod(25, "ReadNet", "long", {{"size", "long*"}, {"pData", "long"}, {"param", "long*"}},
                   "Does nothing; 0"),
        typeMethod(26, "WriteNet", "long", {{"size", "long"}, {"pData", "long"}, {"param", "long"}},
                   "Does nothing; 0"),
        typeMethod(27, "IsReady", "long", {}, "1 when a data record is queued"),
        typeMethod(28, "SetParamTimeString", "long",
                   {{"param", "long"}, {"StringVal", "BSTR"}, {"timer", "double"}},
                   "Wide text parameter of at most 1023 characters; 0, -2, -22, -64 too long (sent empty)"),
        typeMethod(29, "UnitReadTimeString", "long",
                   {{"param", "long*"}, {"StringVal", "BSTR*"}, {"timer", "double*"}},
                   "Oldest wide text parameter; -63 none"),
        typeMethod(30, "IsReadyParam", "long", {}, "1 when a parameter is queued"),
    };
    d.events = {
        typeMethod(1, "Ready", "void", {{"param", "long"}}, "0: a data record is queued; 1: a parameter"),
        typeMethod(2, "Lost", "void", {}, "The started program ended"),
        typeMethod(3, "NotActive", "void", {}, "The started program stopped answering"),
        typeMethod(4, "Load", "void", {}, "The started program has registered"),
    };
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int x = 3; x < 13; ++x)
        d.bitmap[12 * 16 + x] = 0;
    for (int y = 2; y < 13; ++y)
        d.bitmap[y * 16 + 3] = d.bitmap[y * 16 + 12] = 0;
    return d;
}

} // namespace

CUnitApp::CUnitApp() : COleControlModule(declaration()), m_typeLibrary(info().typeLibrary()) {
    // The library keeps the name containers know it by; its interfaces and
    // coclass keep the control's.
    m_typeLibrary.name = "UNITLib";
    com().setTypeLibrary(&m_typeLibrary);
    const auto& d = info();
    com().addClass({d.ids.control, "UNIT.UnitCtrl.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CUnitCtrl())); }});
}

bool CUnitApp::InitInstance() {
    if (!COleControlModule::InitInstance()) return false;
    varnik::com::enableControlContainer();
    return true;
}

VARNIK_CONTROL_MODULE(CUnitApp, unitApp)
