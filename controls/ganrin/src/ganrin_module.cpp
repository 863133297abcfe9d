// The Ganrin module: its declaration (identifiers, type library 1.0 with
// DISPIDs 1 to 13 and events 1 to 4) and the exports.
#include "ganrin.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

constexpr const char* kWriteCodes =
    "; 0, -2 inactive, -30 larger than the area, -31 the channel stayed busy for a second and nothing was "
    "written, -20/-21 the server is gone or does not answer";

std::string writeHelp(const char* what) {
    return std::string(what) + kWriteCodes;
}

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ganrin";
    d.ids = varnik::ui::ControlIds::numbered("{6B2F0D41-93C7-4E58-A1D6-3C84E2B75B00}");
    d.insertable = false;
    d.typeLibraryHelp = "Ganrin ActiveX Control module";
    d.dispatch = {
        typeMethod(
            1, "Activate", "long", {{"nameServer", "BSTR"}},
            "Start the server program of the install directory; 0, -1, -2..-6 block, -7 not a program "
            "of the install directory or not started, -8 no server window (the control stays inactive)"),
        typeMethod(2, "DisActivate", "long", {}, "Close the server and the block; always 0"),
        typeMethod(3, "ShowUnit", "long", {{"view", "short"}},
                   "0 hide, 1 show, 2 restore the server's window; other values do nothing; -2 inactive"),
        typeMethod(4, "GetAmountResult", "long", {{"pAmount", "long*"}},
                   "Number of queued results; -52 null"),
        typeMethod(5, "ReadResult", "long", {{"pFullValue", "long*"}},
                   "Oldest result into the caller's record; -43 empty, -53 null, -30 record too small (the "
                   "result stays queued)"),
        typeMethod(6, "SetParam_txt", "long", {{"number", "long"}, {"text", "BSTR"}},
                   writeHelp("Text parameter")),
        typeMethod(7, "SetParam_32s", "long", {{"number", "long"}, {"value", "long"}},
                   writeHelp("int32 parameter")),
        typeMethod(8, "SetParam_32f", "long", {{"number", "long"}, {"value", "float"}},
                   writeHelp("float32 parameter")),
        typeMethod(9, "SetParam_64f", "long", {{"number", "long"}, {"value", "double"}},
                   writeHelp("float64 parameter")),
        typeMethod(10, "GetSizeCurResult", "long", {{"pSize", "unsigned long*"}},
                   "Size of the oldest result; -43 empty, -53 null"),
        typeMethod(11, "GetSizeMaxResult", "long", {{"pSize", "unsigned long*"}},
                   "Capacity of the result area; -2 inactive, -53 null"),
        typeMethod(12, "SetParam_str", "long",
                   {{"number", "long"}, {"size", "unsigned long"}, {"pStructd", "unsigned char*"}},
                   writeHelp("Structure of the given size; -60 null")),
        typeMethod(13, "SetParam_guid_", "long", {{"number", "long"}, {"pGuid", "unsigned char*"}},
                   writeHelp("16-byte identifier; -60 null")),
    };
    d.events = {
        typeMethod(1, "ReadyResult", "void", {}, "A result is queued"),
        typeMethod(2, "ServerLost", "void", {}, "The server's process or window is gone"),
        typeMethod(3, "ServerNotActive", "void", {}, "The server did not answer more than five pings"),
        typeMethod(4, "ServerLoad", "void", {}, "The server has started and shows its window"),
    };
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int y = 2; y < 13; ++y)
        d.bitmap[y * 16 + 7] = 0;
    return d;
}

} // namespace

CGanrinApp::CGanrinApp() : COleControlModule(declaration()) {
    const auto& d = info();
    com().addClass({d.ids.control, "UNIT.Ganrin.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CGanrinCtrl())); }});
}

VARNIK_CONTROL_MODULE(CGanrinApp, ganrinApp)
