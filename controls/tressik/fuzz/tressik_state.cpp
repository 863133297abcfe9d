// Fuzz target of the Tressik control's stored state (see fuzz_control_state.h).
#include "fuzz_control_state.h"
#include "tressik.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return varnik::fuzz::controlState<CTressikCtrl>(data, size);
}
