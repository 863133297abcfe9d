// The Ganrel module: its declaration (identifiers, type library 1.0 with
// DISPIDs 1 to 20 and no events) and the exports.
#include "ganrel.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

// What every write says about its codes.
constexpr const char* kWriteCodes =
    "; 0, -2 inactive, -30 larger than the area, -31 the channel stayed busy for a second and nothing was "
    "written, -22/-23 the client is gone or does not answer";

std::string writeHelp(const char* what) {
    return std::string(what) + kWriteCodes;
}

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ganrel";
    d.ids = varnik::ui::ControlIds::numbered("{6B2F0D41-93C7-4E58-A1D6-3C84E2B75A00}");
    d.insertable = false;
    d.typeLibraryHelp = "Ganrel ActiveX Control module";
    const std::vector<TypeParam> value{{"number", "long"}, {"pValue", "long*"}};
    const std::vector<TypeParam> array{
        {"number", "long"}, {"sizeArray", "unsigned long"}, {"pArray", "long*"}};
    d.dispatch = {
        typeMethod(
            1, "Activate", "long", {},
            "Open the block named after -u on the command line; 0, -9 no -u, -10 no valid name, -2..-6"),
        typeMethod(2, "DisActivate", "long", {}, "Close the block; always 0"),
        typeMethod(3, "GetAmountParam", "long", {{"pAmount", "long*"}},
                   "Number of queued parameters; -52 null"),
        typeMethod(
            4, "GetParam", "long", {{"pFullValue", "long*"}},
            "Oldest parameter into the caller's record; -43 empty, -53 null, -30 record too small (the "
            "parameter stays queued)"),
        typeMethod(5, "WriteResult_txt", "long", {{"number", "long"}, {"text", "BSTR"}},
                   writeHelp("Text result")),
        typeMethod(6, "WriteResult_32s", "long", {{"number", "long"}, {"value", "long"}},
                   writeHelp("int32 result")),
        typeMethod(7, "WriteResult_32f", "long", {{"number", "long"}, {"value", "float"}},
                   writeHelp("float32 result")),
        typeMethod(8, "WriteResult_64f", "long", {{"number", "long"}, {"value", "double"}},
                   writeHelp("float64 result")),
        typeMethod(9, "WriteResult_32s_arr", "long", array, writeHelp("int32 array; -60 null")),
        typeMethod(10, "WriteResult_32f_arr", "long", array, writeHelp("float32 array; -60 null")),
        typeMethod(11, "WriteResult_64f_arr", "long", array, writeHelp("float64 array; -60 null")),
        typeMethod(12, "WriteResult_wrs_32s", "long", value, writeHelp("{u64, u32, int32}; -60 null")),
        typeMethod(13, "WriteResult_wrs_32f", "long", value, writeHelp("{u64, u32, float32}; -60 null")),
        typeMethod(14, "WriteResult_wrs_64f", "long", value, writeHelp("{u64, u32, pad, float64}; -60 null")),
        typeMethod(15, "WriteResult_wrs_32s_arr", "long", array,
                   writeHelp("{u64, u32, address of the int32 values}; -60 null")),
        typeMethod(16, "WriteResult_wrs_32f_arr", "long", array,
                   writeHelp("{u64, u32, address of the float32 values}; -60 null")),
        typeMethod(17, "WriteResult_wrs_64f_arr", "long", array,
                   writeHelp("{u64, u32, address of the float64 values}; -60 null")),
        typeMethod(18, "GetSizeCurParam", "long", {{"pSize", "unsigned long*"}},
                   "Size of the oldest parameter; -42 empty, -53 null"),
        typeMethod(19, "GetSizeMaxParam", "long", {{"pSize", "unsigned long*"}},
                   "Capacity of the parameter area; -2 inactive, -53 null"),
        typeMethod(20, "WriteResult_str", "long",
                   {{"number", "long"}, {"size", "unsigned long"}, {"pValue", "long*"}},
                   writeHelp("Structure of the given size; -53 null")),
    };
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int x = 2; x < 14; ++x)
        d.bitmap[7 * 16 + x] = 0;
    return d;
}

} // namespace

CGanrelApp::CGanrelApp() : COleControlModule(declaration()) {
    const auto& d = info();
    com().addClass({d.ids.control, "UNIT.Ganrel.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CGanrelCtrl())); }});
}

VARNIK_CONTROL_MODULE(CGanrelApp, ganrelApp)
