// The simulated direct boards (types 0 to 9 and 11) beside the simulated
// driver layer: what the older boards do with each of their one-setting
// requests (each request changes only the fields it names, so setters of
// several processes interleave without losing a change), two sub-devices per
// board on types 0-3 with a record each, the DSP program and data memory of
// each sub-device, the board revision of type 1 (5 unless set), and the fault
// switches of the tests: a stuck DSP memory bit, a refused driver lock, an
// overflow. A failing request is SimControl::failNext. The state lives in a
// shared block per node, so every process sees one board.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "varnik/os/export.h"

namespace varnik::sim {

struct VARNIK_API BoardControl {
    static bool setRevision(int32_t type, uint32_t position, uint32_t revision);
    // Bits that every DSP memory word keeps set once written (0: none).
    static bool setStuckBits(int32_t type, uint32_t position, uint32_t bits);
    // The driver refuses its command lock (types 6, 9, 11).
    static bool refuseLock(int32_t type, uint32_t position, bool refuse);
    static bool setOverflow(int32_t type, uint32_t position, bool overflow);
    // Release requests of the driver's command lock answered so far.
    static uint64_t releaseCount(int32_t type, uint32_t position);
    // The DSP memory words a sub-device was written, by address.
    static std::vector<std::pair<uint32_t, uint32_t>> dspWords(int32_t type, uint32_t position, uint32_t sub);
    static bool clearDsp(int32_t type, uint32_t position);
    // The DSP was halted and not started again by a default record.
    static bool halted(int32_t type, uint32_t position);
    // The last default record the board was sent by a reset (1176 bytes).
    static bool defaultRecord(int32_t type, uint32_t position, uint32_t sub, void* record);
};

} // namespace varnik::sim
