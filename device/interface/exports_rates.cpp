// The current names of the interrupt-size, largest-size and presence getters:
// each passes a local that starts at 0 to its older twin and copies it to the
// caller, so a type without the operation leaves 0 in the output. The other
// rate exports forward unchanged and dispatch from operations.def.
#include "dispatch.h"
#include "varnik/quorin/quorin.h"

namespace {
template <int32_t (*Older)(int32_t, int32_t, int32_t*)>
int32_t throughLocal(int32_t type, int32_t index, int32_t* out) {
    int32_t value = 0;
    int32_t status = Older(type, index, &value);
    if (out) *out = value;
    return status;
}
} // namespace

extern "C" {

int32_t KGetInterruptADC(int32_t type, int32_t index, int32_t* size) {
    return throughLocal<AdcGetInterrupt>(type, index, size);
}
int32_t KGetInterruptDAC(int32_t type, int32_t index, int32_t* size) {
    return throughLocal<AdcGetInterruptDac>(type, index, size);
}
int32_t KGetMaxInterruptADC(int32_t type, int32_t index, int32_t* size) {
    return throughLocal<AdcGetMaxInterrupt>(type, index, size);
}
int32_t KGetMaxInterruptDAC(int32_t type, int32_t index, int32_t* size) {
    return throughLocal<AdcGetMaxInterruptDac>(type, index, size);
}
int32_t KGetEnableADC(int32_t type, int32_t index, int32_t* enable) {
    return throughLocal<AdcGetEnableAdc>(type, index, enable);
}
int32_t KGetEnableDAC(int32_t type, int32_t index, int32_t* enable) {
    return throughLocal<AdcGetEnableDac>(type, index, enable);
}

} // extern "C"
