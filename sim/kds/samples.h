// kds-sim's sample buffers: each device's ADC and DAC buffers in shared
// memory, and the pacer that writes a sine into every running ADC buffer at
// the device's rate and tells every client the new write position.
#pragma once

#include <uv.h>

#include "server.h"

namespace varnik::sim::kds {

// Creates the device's buffers and prints where each can be read; false, the
// reason told on standard error, when one cannot be had.
bool createBuffers(Device& d);
void onTick(uv_timer_t*);

} // namespace varnik::sim::kds
