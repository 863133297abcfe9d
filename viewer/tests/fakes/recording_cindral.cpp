// The recording spectrogram control: the members of the spectrogram control
// that hosts call, under its class id.
#include "RecordingControl.h"

using namespace varnik::com;
using namespace varnik::fakes;

namespace {

// Short names for the table's columns. Void, the empty type, marks a method that gives no result,
// such as DrawPicture.
const DispType Void = VarType::Empty, I4 = VarType::I4, R4 = VarType::R4, R8 = VarType::R8,
               Text = VarType::Text, Ptr = VarType::Ptr;

// No row has a handler or a value check, so a method's answer is the fixed value in its row
// whatever the arguments: GetPointAt gives 0, SaveGLDataToFile and GetCindralLine give -1, and
// GetPointerOfLineData gives a null pointer, which a host has to cope with.
const RecordingTable& cindralTable() {
    // The address arguments of GetCindralLine and DrawPicture carry no description of what they
    // point at, unlike Paint in the graph control's table, so these rows state no array length for
    // them.
    static const RecordingTable table(
        "Cindral",
        {
            property(1, "Xfirst", R8, Variant(0.0)),
            property(2, "Xend", R8, Variant(1.0)),
            property(3, "Black", I4, Variant(int32_t(0))),
            property(6, "DeltaT", R8, Variant(1.0)),
            property(9, "Mathlx", R8, Variant(0.0)),
            property(10, "Mathdx", R8, Variant(1.0)),
            property(11, "Mathly", R8, Variant(0.0)),
            property(12, "Mathdy", R8, Variant(1.0)),
            property(13, "Size", I4, Variant(int32_t(1))),
            property(19, "TypeXAxis", I4, Variant(int32_t(0))),
            property(25, "Number", I4, Variant(int32_t(1))),
            property(29, "CommentInd", I4, Variant(int32_t(0))),
            property(30, "CommentSTR", Text, Variant(std::u16string())),
            property(34, "Px", I4, Variant(int32_t(0))),
            property(35, "Py", I4, Variant(int32_t(0))),
            property(40, "ColorMin", R4, Variant(0.0f)),
            property(41, "ColorWidth", R4, Variant(1.0f)),
            property(52, "OrdinateData", I4, Variant(int32_t(0))),
            method(27, "GetPointAt", R4, {I4, I4}, Variant(0.0f)),
            method(31, "SaveGLDataToFile", I4, {Text}, Variant(int32_t(-1))),
            method(32, "GetGLDataFromFile", I4, {Text}, Variant(int32_t(0))),
            method(33, "Display", I4, {}, Variant(int32_t(0))),
            method(44, "GetFormatXY", Text, {}, Variant(std::u16string(u"%g %g %g"))),
            method(49, "GetCindralLine", I4, {I4, Ptr}, Variant(int32_t(-1))),
            method(54, "GetPointerOfLineData", Ptr, {}, Variant(static_cast<const void*>(nullptr))),
            method(56, "DrawPicture", Void, {Ptr, I4, I4, I4, I4}),
        });
    return table;
}

} // namespace

// The id must match the one hosts create the spectrogram by.
LORVANE_RECORDING_MODULE(cindralTable, "{2F7B9C30-6A1D-4E83-B5C2-7D4E0A9F1000}")
