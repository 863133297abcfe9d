// Family A back-end (type 14): acquisition devices with up to 16 ADC inputs
// and two DAC outputs, on their USB driver or on the family's Ethernet
// library. The record operations of the family's own (normalisation, rates,
// attenuation) and the command-block operations (label, network and
// time-synchronisation settings, vibration control, calibration, model name,
// built-in generator); the shared setters reach the family through its row.
// Every operation takes the slot 0..136.
#pragma once

#include <cstdint>

#include "varnik/quorin/adc_info.h"

namespace varnik::quorin {

struct Family;
// Fills the record entries of the family's row: open, lock, stops, digital
// outputs, rates, channels, gains, attenuation and the reset.
void fillFamARecordEntries(Family& f);

int32_t FamA_Close(int32_t slot);
int32_t FamA_GetData(int32_t slot, _ADC_INFO_EXT* record);
int32_t FamA_PutData(int32_t slot, _ADC_INFO_EXT* record);
int32_t FamA_GetInfoUnlocked(int32_t slot, _ADC_INFO_EXT* record); // record may be null
int32_t FamA_GetInfo(int32_t slot, _ADC_INFO_EXT* record);
int32_t FamA_PutInfo(int32_t slot, const _ADC_INFO* record); // the first 1176 bytes
int32_t FamA_ApplyInfo(int32_t slot, _ADC_INFO_EXT* record);
int32_t FamA_RecalcFreq(_ADC_INFO_EXT* record);
int32_t FamA_SetRateADC(int32_t slot, uint32_t divider);
int32_t FamA_SetAttenDAC(int32_t slot, int32_t output, double value, double* out, double second);

int32_t FamA_SendCommand(int32_t slot, const void* block, int32_t* size);
int32_t FamA_ReceiveCommand(int32_t slot, void* block, int32_t* size);
int32_t FamA_ProcessCommand(int32_t slot, void* block);
int32_t FamA_SetDeviceLabel(int32_t slot, const char16_t* text);
int32_t FamA_GetDeviceLabel(int32_t slot, char16_t* out, int32_t capacity);
int32_t FamA_ReadSettingsEthernet(int32_t slot, uint8_t* address, uint16_t* port, uint8_t* mask,
                                  uint8_t* gateway, uint8_t* mac, uint8_t* option1, uint8_t* option2,
                                  uint16_t* word1, uint16_t* word2);
int32_t FamA_SaveSettingsEthernet(int32_t slot, const uint8_t* address, const uint16_t* port,
                                  const uint8_t* mask, const uint8_t* gateway, const uint8_t* mac,
                                  const uint8_t* option1, const uint8_t* option2, uint16_t word1,
                                  uint16_t word2);
int32_t FamA_ReadSettingsPTP(int32_t slot, uint8_t* first, uint8_t* second, uint8_t* value1, uint8_t* value2,
                             uint8_t* value3);
int32_t FamA_SaveSettingsPTP(int32_t slot, bool first, bool second, uint8_t value1, uint8_t value2,
                             uint8_t value3);
int32_t FamA_SetVibrationControlParams(int32_t slot, int32_t input, int32_t mode, const void* data, int32_t n,
                                       double level, double value);
int32_t FamA_GetVibrationControlDiagnostics(int32_t slot, void* data, int32_t* size);
int32_t FamA_SetCalibrDataADC(int32_t slot, int32_t input, double ratio, double offset);
int32_t FamA_SetCalibrDataDAC(int32_t slot, int32_t output, double ratio, double offset);
int32_t FamA_SetCalibrDataDiffDAC(int32_t slot, int32_t output, double ratio, double offset);
int32_t FamA_SetDefaultCalibrData(int32_t slot);
int32_t FamA_GetNameDevice(int32_t slot, char* out, int32_t capacity);
int32_t FamA_SetSineBuiltinGenerator(int32_t slot, int32_t on, double frequency, double amplitude,
                                     double offset);

} // namespace varnik::quorin
