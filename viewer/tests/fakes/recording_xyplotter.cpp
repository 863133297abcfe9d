// The recording XY plotter: the members of the XY plotter component that
// hosts call, under its class id. The two float arrays hold as many values
// as the point count says.
#include "RecordingControl.h"

using namespace varnik::com;
using namespace varnik::fakes;

namespace {

constexpr DispId kPointCount = 19;
const DispType I4 = VarType::I4, R4 = VarType::R4, Text = VarType::Text, Ptr = VarType::Ptr;

const RecordingTable& plotterTable() {
    static const RecordingTable table(
        "VarnikXYPlotter",
        {
            method(1, "FormatX", I4, {Text}, Variant(int32_t(0))),
            method(2, "FormatY", I4, {Text}, Variant(int32_t(0))),
            property(18, "CursorX", R4, Variant(0.0f)),
            property(kPointCount, "PointCount", I4, Variant(int32_t(0))),
            property(20, "LineWidth", I4, Variant(int32_t(1))),
            method(43, "SetPoints", I4, {Ptr, Ptr}, Variant(int32_t(0)),
                   {{Pointee::Floats, kPointCount}, {Pointee::Floats, kPointCount}}),
            method(55, "DrawPoints", I4, {}, {}, {},
                   [](RecordingState& s, std::span<Variant>) { return Variant(s.intValue(kPointCount)); }),
            property(64, "TitleX", Text, Variant(std::u16string())),
            property(65, "TitleY", Text, Variant(std::u16string())),
            method(70, "SetCursor", I4, {I4, VarType::Bool}, Variant(int32_t(0))),
            method(71, "GetCursor", I4, {}, Variant(int32_t(0))),
        });
    return table;
}

} // namespace

LORVANE_RECORDING_MODULE(plotterTable, "{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B8000}")
