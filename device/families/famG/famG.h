// Family G's back-end operations (types 10 and 4106, slots 0..273), for the
// device interface's tables, the file transfer's lock pair and the tests.
#pragma once

#include <cstdint>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin {

// Offers one entry point per device operation, with the constants that go with them. A slot number
// picks the device and the returned int32_t reports how the call went, so values travel through
// pointers: a record for the get and put calls, out or enabled for single values, and a block with
// its size for commands. The digital words can be given whole or changed by a bit mask.
inline constexpr uint32_t kPulseWidthRequest = 0x222058; // write the pulse-width block
// The value is 1 << 7, so test it with a bitwise AND: a Capabilities of 0x81 has the bit, 0x7F
// does not.
inline constexpr uint16_t kDigitalModeCapability = 0x80; // Capabilities bit 7
// An int32_t like the mode parameter of FamG_SetDigitalMode, so the two compare without a
// conversion.
inline constexpr int32_t kNoDigitalMode = 255;

int32_t FamG_GetData(int32_t slot, _ADC_INFO* record);
// The record is not const here, so a caller must allow for its fields being changed even by a put.
int32_t FamG_PutData(int32_t slot, _ADC_INFO* record);
int32_t FamG_GetInfo(int32_t slot, _ADC_INFO* record);
int32_t FamG_ApplyInfo(int32_t slot, _ADC_INFO* record);
int32_t FamG_PutInfo(int32_t slot, _ADC_INFO* record);
int32_t FamG_Exclusive1Open(int32_t slot);
int32_t FamG_Exclusive1Close(int32_t slot);
int32_t FamG_Exclusive2Open(int32_t slot);
int32_t FamG_Exclusive2Close(int32_t slot);
int32_t FamG_LockCommands(int32_t slot); // both answer 0: the file transfer's lock pair
int32_t FamG_UnLockCommands(int32_t slot);
int32_t FamG_StopADC(int32_t slot);
int32_t FamG_StopDAC(int32_t slot);
int32_t FamG_InitDSP(int32_t slot);
int32_t FamG_SetRateADC(int32_t slot, uint32_t divider);
int32_t FamG_SetRateDAC(int32_t slot, uint32_t divider);
int32_t FamG_SetNextFreqADC(int32_t slot, int32_t step, double* out);
int32_t FamG_SetNextFreqDAC(int32_t slot, int32_t step, double* out);
int32_t FamG_SetChannelADC(int32_t slot, uint32_t mask);
int32_t FamG_SetChannelDAC(int32_t slot, uint32_t mask);
int32_t FamG_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code);
int32_t FamG_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled);
int32_t FamG_SetDigOutEnable(int32_t slot, uint32_t word);
int32_t FamG_SetDigOutput(int32_t slot, uint32_t word);
int32_t FamG_SetBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t FamG_ClrBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t FamG_SetBitMaskDigOutput(int32_t slot, uint32_t mask);
int32_t FamG_ClrBitMaskDigOutput(int32_t slot, uint32_t mask);
int32_t FamG_StartPWM(int32_t slot, int32_t out1, int32_t out2, int32_t out3);
int32_t FamG_StopPWM(int32_t slot, int32_t out1, int32_t out2, int32_t out3);
int32_t FamG_SetFreqPWM(int32_t slot, int32_t divider, int32_t period);
int32_t FamG_SetOnDutyPWM(int32_t slot, int32_t d1, int32_t d2, int32_t d3, int32_t x1, int32_t x2);
int32_t FamG_SetDigitalMode(int32_t slot, int32_t mode);
int32_t FamG_SendCommand(int32_t slot, void* block, int32_t* size);
int32_t FamG_ReceiveCommand(int32_t slot, void* block, int32_t* size);
int32_t FamG_ProcessCommand(int32_t slot, void* block, int32_t* size);

} // namespace varnik::quorin
