// Entries of the direct-board back-ends that the frame calls (interrupt size,
// rate and revision of the two-device boards). They land with the direct
// boards' own issue; until then an entry is null and its step is skipped.
#pragma once

#include <cstdint>

namespace varnik::quorin {

struct BoardOps {
    int32_t (*setInterruptADC)(int32_t index, int32_t size) = nullptr;
    int32_t (*setInterruptDAC)(int32_t index, int32_t size) = nullptr;
    int32_t (*setFreqADC)(int32_t index, double hz) = nullptr;
    int32_t (*setFreqDAC)(int32_t index, double hz) = nullptr;
    int32_t (*getBoardRevision)(int32_t index, int32_t* revision) = nullptr;
};

// The table of types 0 to 3 (index by type code).
BoardOps& boardOps(int32_t type);

// The device-server guest's entry (type 20): 1 ("not connected") until the guest lands.
int32_t KdsGuestCommand(int32_t slot, int32_t code);
int32_t KdsGuestStreamCommand(int32_t slot, int32_t code, int32_t stream);

} // namespace varnik::quorin
