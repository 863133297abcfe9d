// Fuzz target of the Palvin control's stored state (see fuzz_control_state.h).
#include "fuzz_control_state.h"
#include "palvin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return varnik::fuzz::controlState<CPalvinCtrl>(data, size);
}
