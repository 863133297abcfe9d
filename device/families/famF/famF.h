// Family F's rate computation, shared with family D (type 17), whose devices
// count their rates from the same two clocks: 12.8 MHz for modes 0 and 1,
// 12.288 MHz for modes 2 and 3, divided by 128 and the record's divider.
#pragma once

#include <cstdint>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin {

// Recomputes BaseFreqADC, FreqADC, MaxFreqADC, ExtFreqDAC, MaxFreqDAC and
// FreqDAC from the mode, the external reference and the dividers; the DAC
// divider follows the ADC divider on revisions 0 to 3. No device access.
int32_t FamF_RecalcFreq(_ADC_INFO_EXT* record);

} // namespace varnik::quorin
