// The oscilloscope family's operations (type 13, slots 0..4): the record,
// its rate and channel setters, the stop and reset, and the digital outputs,
// as the family's row and its tests reach them.
#pragma once

#include <cstdint>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin {

int32_t Osc_Open(int32_t slot);
int32_t Osc_Close(int32_t slot);
int32_t Osc_GetData(int32_t slot, _ADC_INFO* record);
int32_t Osc_PutData(int32_t slot, _ADC_INFO* record);
int32_t Osc_GetInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_ApplyInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_PutInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_RecalcFreq(_ADC_INFO* record);
int32_t Osc_StopADC(int32_t slot);
int32_t Osc_InitDSP(int32_t slot);
int32_t Osc_SetRateADC(int32_t slot, uint32_t divider);
int32_t Osc_SetChannelADC(int32_t slot, uint32_t mask);
int32_t Osc_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code);
int32_t Osc_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled);
int32_t Osc_SetDigOutEnable(int32_t slot, uint32_t word);
int32_t Osc_SetDigOutput(int32_t slot, uint32_t word);
int32_t Osc_SetBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t Osc_ClrBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t Osc_SetBitMaskDigOutput(int32_t slot, uint32_t mask);
int32_t Osc_ClrBitMaskDigOutput(int32_t slot, uint32_t mask);

} // namespace varnik::quorin
