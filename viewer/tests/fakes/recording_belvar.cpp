// The recording graph control: the members of the graph control that hosts
// call, under the graph control's class id. The settings block, the explicit
// X coordinates, the visible window and the point count (2 to 600,000)
// answer as the control would answer them right after the calls the log
// shows.
#include "RecordingControl.h"

#include "graphsettings/Struct_belvar.h"

#include <cmath>
#include <cstring>

using namespace varnik::com;
using namespace varnik::fakes;

namespace {

// Member numbers shared by the handlers and the table. A handler reads or sets the state by these,
// so each must equal the number in its property row; ClrFon's row spells its 1 out.
constexpr DispId kSize = 7, kNumber = 8, kXfirst = 11, kXend = 12, kAltCoords = 48, kClrFon = 1;
constexpr int32_t kMost = kBelvarMaxPoints;
const DispType Void = VarType::Empty, I2 = VarType::I2, I4 = VarType::I4, R8 = VarType::R8,
               Text = VarType::Text, Ptr = VarType::Ptr;

// Copies as many floats as Size says at the moment of the call, at most kMost, so the host must
// set Size first and its buffer must hold that many. With Size 3 and coordinates 0, 0.5, 2 the
// visible window becomes 0 to 2.
Variant takeExplicitX(RecordingState& s, std::span<Variant> a) {
    const auto* x = static_cast<const float*>(a[0].asPtr());
    const int32_t n = std::min(s.intValue(kSize), kMost);
    // A null address or a count below 2 leaves the earlier coordinates and window as they were.
    if (!x || n < 2) return {};
    s.xCoords.assign(x, x + n);
    const double first = s.xCoords.front(), last = s.xCoords.back();
    // The window follows the coordinates only when both ends are finite and rising, and not while
    // AltCoords is 2, the mode the viewer sets for a date axis.
    if (std::isfinite(first) && std::isfinite(last) && first < last && s.intValue(kAltCoords) != 2) {
        s.set(kXfirst, Variant(first));
        s.set(kXend, Variant(last));
    }
    return {};
}

// Both marks in the block must match, else the answer is -1 and the state is untouched. An
// accepted block is copied whole, so the host may change or free its own afterwards, and its main
// fields go into the properties so that later reads agree with it.
Variant takeBlock(RecordingState& s, std::span<Variant> a) {
    const auto* b = static_cast<const Struct_belvar*>(a[0].asPtr());
    if (!b || b->sizeofgrid != kBelvarBlockSize || b->type_struct != kBelvarTypeStruct)
        return Variant(int32_t(-1));
    s.block = std::make_shared<Struct_belvar>(*b);
    s.set(kSize, Variant(b->size));
    s.set(kNumber, Variant(b->number));
    s.set(kXfirst, Variant(b->x_first));
    s.set(kXend, Variant(b->x_end));
    s.set(kAltCoords, Variant(b->alt_coords));
    s.set(kClrFon, Variant(b->fon_color));
    return Variant(int32_t(1));
}

// Writes a whole Struct_belvar to the host's address, which must have room for it. With a null
// address or no block held nothing is written, and the answer is 1 in each case.
Variant giveBlock(RecordingState& s, std::span<Variant> a) {
    if (auto* b = static_cast<Struct_belvar*>(a[0].asPtr()); b && s.block)
        std::memcpy(b, s.block.get(), sizeof *b);
    return Variant(int32_t(1));
}

// Fewer than 2 points are refused, more than the control holds are cut.
bool keepPointCount(RecordingState&, Variant& v) {
    // The value is changed in place, so the caller goes on with the cut count: 1 gives false, 2
    // passes unchanged, and a count above kMost becomes kMost.
    if (v.asInt() < 2) return false;
    if (v.asInt() > kMost) v = Variant(kMost);
    return true;
}

// Built on the first call and shared by reference afterwards. A method row gives number, name,
// result type, argument types, fixed answer, what its addresses point at and, last, a handler
// where the answer depends on state. The rows for Paint, AltC and AltDate name Size as the length
// of the array and kMost as its limit, so a wrong Size means a wrong number of values read from
// the host.
const RecordingTable& belvarTable() {
    static const RecordingTable table(
        "Belvar", {
                      property(1, "ClrFon", kOleColor, Variant(uint32_t(0xFFFFFF))),
                      property(2, "ClrGrf", kOleColor, Variant(uint32_t(0))),
                      property(3, "ClrGrd", kOleColor, Variant(uint32_t(0xC0C0C0))),
                      property(kSize, "Size", I4, Variant(int32_t(2)), keepPointCount),
                      property(kNumber, "Number", I4, Variant(int32_t(1))),
                      property(9, "TypeLine", I4, Variant(int32_t(0))),
                      property(kXfirst, "Xfirst", R8, Variant(0.0)),
                      property(kXend, "Xend", R8, Variant(1.0)),
                      property(13, "Mathlx", R8, Variant(0.0)),
                      property(14, "Mathdx", R8, Variant(1.0)),
                      property(15, "Mathly", R8, Variant(0.0)),
                      property(16, "Mathdy", R8, Variant(1.0)),
                      property(17, "Px", I4, Variant(int32_t(0))),
                      property(18, "Ind", I4, Variant(int32_t(0))),
                      property(20, "Valid", I4, Variant(int32_t(1))),
                      property(21, "TypeAbs", I4, Variant(int32_t(0))),
                      property(36, "TypeXAxis", I4, Variant(int32_t(0))),
                      property(37, "TypeYAxis", I4, Variant(int32_t(0))),
                      property(39, "LineWidth", I4, Variant(int32_t(1))),
                      property(44, "Spectr", I4, Variant(int32_t(0))),
                      property(45, "TextYAxis", Text, Variant(std::u16string())),
                      property(46, "TextXAxis", Text, Variant(std::u16string())),
                      property(kAltCoords, "AltCoords", I4, Variant(int32_t(0))),
                      method(27, "Display", I2, {}, Variant(int16_t(0))),
                      method(28, "Paint", I4, {Ptr}, Variant(int32_t(0)), {{Pointee::Floats, kSize, kMost}}),
                      method(30, "FormatX", I4, {Text}, Variant(int32_t(0))),
                      method(31, "FormatY", I4, {Text}, Variant(int32_t(0))),
                      method(32, "AltC", Void, {Ptr}, {}, {{Pointee::Floats, kSize, kMost}}, takeExplicitX),
                      method(33, "PushToClipBoard", Void, {}),
                      method(41, "PutChnText", I4, {Text, I4}, Variant(int32_t(0))),
                      method(49, "OutWindPtr", I4, {Ptr}, {}, {{Pointee::SettingsBlock}}, takeBlock),
                      method(50, "InWindPtr", I4, {Ptr}, {}, {{Pointee::SettingsBlock}}, giveBlock),
                      method(52, "AltDate", Void, {Ptr}, {}, {{Pointee::Doubles, kSize, kMost}}),
                      method(58, "AutoScaleY", Void, {}),
                      method(61, "SaveGLDataToFile", I4, {Text}, Variant(int32_t(0))),
                      method(65, "getStartPoint", I4, {}, Variant(int32_t(0))),
                      method(66, "getEndPoint", I4, {}, {}, {},
                             [](RecordingState& s, std::span<Variant>) {
                                 // The index of the last point: Size 2 gives 1, and a Size above
                                 // kMost counts as kMost. The outer max keeps the answer at 0 or
                                 // more.
                                 return Variant(std::max(0, std::min(s.intValue(kSize), kMost) - 1));
                             }),
                      method(86, "GetPointerToXCoords", Ptr, {}, {}, {},
                             [](RecordingState& s, std::span<Variant>) {
                                 // Null until AltC has stored coordinates. Afterwards the address
                                 // is that of the state's own vector, so a later AltC can
                                 // reallocate it and leave the host's pointer dangling.
                                 return Variant(static_cast<const void*>(
                                     s.xCoords.empty() ? nullptr : s.xCoords.data()));
                             }),
                  });
    return table;
}

} // namespace

// The class id is what hosts create the control by, so it has to stay equal to the one they ask
// for.
LORVANE_RECORDING_MODULE(belvarTable, "{4B8E1D20-7C3A-4F95-B2E6-91A0C5D37000}")
