// The producer of a running ADC: a thread of the process that started the
// run, named "sim-producer", that writes frames of the enabled channels at
// FreqADC into the node's ring, paced by the monotonic clock, and publishes
// the write position, until the run ends, is stopped or the node quits.
#pragma once

#include <cstdint>
#include <memory>

#include "node.h"
#include "run_plan.h"

namespace varnik::sim::drivers {

// The body of the producer thread of run `runId`.
void producer(std::shared_ptr<Node> n, uint32_t runId, Tones tones);

} // namespace varnik::sim::drivers
