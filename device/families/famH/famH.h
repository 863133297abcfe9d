// Family H's back-end operations (type 12, slots 0..7), for the device
// interface's tables and the tests.
#pragma once

#include <cstdint>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin {

int32_t FamH_GetInfo(int32_t slot, _ADC_INFO* record);
int32_t FamH_ApplyInfo(int32_t slot, _ADC_INFO_EXT* record); // the caller holds the lock
int32_t FamH_PutInfo(int32_t slot, const _ADC_INFO* record);
int32_t FamH_StopADC(int32_t slot);
int32_t FamH_InitDSP(int32_t slot);
int32_t FamH_SetRateADC(int32_t slot, uint32_t divider);
int32_t FamH_SetNextFreqADC(int32_t slot, int32_t step, double* out);
int32_t FamH_SetFreqADC(int32_t slot, double* out, double rate);
int32_t FamH_SetChannelADC(int32_t slot, uint32_t mask);
int32_t FamH_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled);
int32_t FamH_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code);
int32_t FamH_GetAmplifyADC(int32_t slot, int32_t channel, double* factor);
int32_t FamH_SendCommand(int32_t slot, void* block, int32_t* size);
int32_t FamH_ReceiveCommand(int32_t slot, void* block, int32_t* size);

} // namespace varnik::quorin
