// The recording colour scale: the members of the colour scale control that
// hosts call, under its class id.
#include "RecordingControl.h"

using namespace varnik::com;
using namespace varnik::fakes;

namespace {

const DispType I4 = VarType::I4, R8 = VarType::R8;

// Redraw is the one method here and answers 0 without a handler; the rest are properties with
// start values and no check on what is put. Methods and properties share one run of numbers, 1 to
// 8, so a new member needs a number outside those in use.
const RecordingTable& wendraTable() {
    static const RecordingTable table("Wendra",
                                      {
                                          property(1, "Mathly", R8, Variant(0.0)),
                                          property(2, "Mathdy", R8, Variant(1.0)),
                                          property(3, "Black", I4, Variant(int32_t(0))),
                                          method(4, "Redraw", I4, {}, Variant(int32_t(0))),
                                          property(5, "ClrGrd", kOleColor, Variant(uint32_t(0))),
                                          property(6, "ClrDig", kOleColor, Variant(uint32_t(0))),
                                          property(7, "ClrFon", kOleColor, Variant(uint32_t(0xFFFFFF))),
                                          property(8, "AutoColor", I4, Variant(int32_t(0))),
                                      });
    return table;
}

} // namespace

// Takes the function, whose table is built when it is first called.
LORVANE_RECORDING_MODULE(wendraTable, "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C5000}")
