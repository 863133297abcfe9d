// The device interface of Quorin: one flat set of C functions through which a
// measurement program opens, configures, starts, reads and stops every
// converter device. Each function takes the device type code and the device
// index first and returns a 32-bit status (0 success, the codes of
// varnik/quorin/status.h otherwise); no exception leaves any of them. The
// older operations carry the prefix Adc, the current ones the prefix K; a
// program may mix both. On this port the library drives simulated devices
// only, through the narrow driver interface of platform/os.
#pragma once

#include <cstdint>
#include <cwchar>

#include "varnik/os/export.h"
#include "varnik/quorin/adc_info.h"

extern "C" {

// Open, close and exclusive use.
VARNIK_API int32_t AdcOpen(int32_t type, int32_t index);
// No handle comes back, so later calls name the device by type and index again and the open state
// has to live in the library. interfaceClassOf knows types 0 to 19 and 4106 (4096 + 10); for
// another code, such as 20, it returns an empty view, so there is no driver class to look for. C
// linkage keeps parameter types out of the exported names: a program built against an older
// parameter list would still link and then pass its arguments wrongly, so treat these signatures
// as fixed.
VARNIK_API int32_t KOpen(int32_t type, int32_t index);
VARNIK_API int32_t AdcClose(int32_t type, int32_t index);
VARNIK_API int32_t KClose(int32_t type, int32_t index);
// Older drivers (types 0 to 5, 7 and 8) read the mode of a half with request 0x222008. Newer
// drivers take the same number as a raw write, so the driver generation must be settled from the
// type before a code is sent.
VARNIK_API int32_t AdcGetTypeAdc(int32_t type, int32_t index, int32_t* mode);
VARNIK_API int32_t AdcSetTypeAdc(int32_t type, int32_t index);
// On older drivers request 0x222004 switches a half to ADC mode. On newer ones that number reads
// the raw record, so for type 3 it changes the mode while for type 9 it fetches data.
VARNIK_API int32_t KSetTypeADC(int32_t type, int32_t index);
VARNIK_API int32_t AdcSetTypeDac(int32_t type, int32_t index);
// The DAC counterpart is 0x222000 on older drivers, the number with which newer drivers stop the
// DSP.
VARNIK_API int32_t KSetTypeDAC(int32_t type, int32_t index);
// Which of the two exclusive uses is meant is part of the function name and not an argument, so an
// open has to be matched with the close of the same number.
VARNIK_API int32_t KExclusive1Open(int32_t type, int32_t index);
VARNIK_API int32_t KExclusive1Close(int32_t type, int32_t index);
VARNIK_API int32_t KExclusive2Open(int32_t type, int32_t index);
VARNIK_API int32_t KExclusive2Close(int32_t type, int32_t index);

// Run control and device status.
VARNIK_API int32_t AdcStart(int32_t type, int32_t index);
// ADC and DAC have separate start calls, so a program that runs both makes two calls and checks
// two statuses. The start request is 0x222020 for newer drivers and 0x222028 for older ones.
VARNIK_API int32_t KStartADC(int32_t type, int32_t index);
VARNIK_API int32_t AdcStartDac(int32_t type, int32_t index);
VARNIK_API int32_t KStartDAC(int32_t type, int32_t index);
VARNIK_API int32_t AdcStop(int32_t type, int32_t index);
// Stopping also differs by generation: 0x222024 for newer drivers, 0x222044 for older ones. The
// latter has no meaning in the newer set of codes.
VARNIK_API int32_t KStopADC(int32_t type, int32_t index);
VARNIK_API int32_t AdcStopDac(int32_t type, int32_t index);
VARNIK_API int32_t KStopDAC(int32_t type, int32_t index);
VARNIK_API int32_t AdcGetStart(int32_t type, int32_t index, int32_t* running);
// The run state arrives in running, while the returned status tells whether the query worked; a
// return of 0 does not mean that the converter is stopped. Older drivers report the start state at
// 0x22202C, which is the lock request of the newer ones.
VARNIK_API int32_t KGetStartADC(int32_t type, int32_t index, int32_t* running);
VARNIK_API int32_t AdcGetStartDac(int32_t type, int32_t index, int32_t* running);
VARNIK_API int32_t KGetStartDAC(int32_t type, int32_t index, int32_t* running);
VARNIK_API int32_t AdcFlag(int32_t type, int32_t index, int32_t* flags);
VARNIK_API int32_t KGetFlag(int32_t type, int32_t index, int32_t* flags);
VARNIK_API int32_t AdcError(int32_t type, int32_t index, int32_t* error);
// Two results must be kept apart: the return value belongs to this call, *error to the device. A
// successful query (0) can therefore deliver a non-zero *error, and testing the return value alone
// would miss it.
VARNIK_API int32_t KGetError(int32_t type, int32_t index, int32_t* error);
VARNIK_API int32_t AdcGetModify(int32_t type, int32_t index, int32_t* counter);
// To notice a change, keep the last counter value and test for a difference rather than for a
// larger number; that test still holds if the 32-bit counter wraps round.
VARNIK_API int32_t KGetModify(int32_t type, int32_t index, int32_t* counter);
VARNIK_API int32_t AdcTestCode(int32_t type, int32_t index, int32_t* code1, int32_t* code2, int32_t* code3);
VARNIK_API int32_t KTestCode(int32_t type, int32_t index, int32_t* code1, int32_t* code2, int32_t* code3);
// No capacity is passed for the three text buffers, so the call cannot check them and the caller
// must provide enough room. The parameter names give the sizes: 32 for the first, 64 for the other
// two. KGetVersion names 64 for the first as well, so a 32-byte buffer from here must not be
// carried over to it.
VARNIK_API int32_t AdcGetVersion(int32_t type, int32_t index, char* version32, char* driver64,
                                 char* library64);
// DSP memory: data is the caller's buffer (passed through a low bounce block).
VARNIK_API int32_t Adc_Load_DSP(int32_t type, int32_t index, void* data, int32_t size, int32_t value);
VARNIK_API int32_t Adc_UnLoad_DSP(int32_t type, int32_t index, void* data, int32_t size, int32_t value);
// Older drivers have separate requests to load (0x222060), unload (0x222064) and halt (0x222068)
// the DSP. Newer ones stop it with 0x222000, which an older driver would take as an order to put a
// half into DAC mode.
VARNIK_API int32_t Adc_StopDSP(int32_t type, int32_t index);
VARNIK_API int32_t KResetDSP(int32_t type, int32_t index);
VARNIK_API int32_t Adc_Zagr_DSP(int32_t type, int32_t index, const char* fileName);

// Record exchange.
VARNIK_API int32_t AdcGetInfo(int32_t type, int32_t index, _ADC_INFO* record);
VARNIK_API int32_t KGetInfo(int32_t type, int32_t index, _ADC_INFO* record);
// Newer drivers hand out the raw record at 0x222004, older ones at 0x22206C. Sending 0x222004 to
// an older driver would switch a half to ADC mode, so a read with the wrong generation's code
// alters the device.
VARNIK_API int32_t AdcGetData(int32_t type, int32_t index, _ADC_INFO* record);
VARNIK_API int32_t KGetData(int32_t type, int32_t index, _ADC_INFO* record);
// The extended record is a type of its own, so a pointer to _ADC_INFO does not fit here. There are
// Ext forms for reading but none for writing: changes go back through KPutInfo with a plain
// _ADC_INFO.
VARNIK_API int32_t KGetDataExt(int32_t type, int32_t index, _ADC_INFO_EXT* record);
VARNIK_API int32_t KGetInfoExt(int32_t type, int32_t index, _ADC_INFO_EXT* record);
VARNIK_API int32_t AdcPutInfo(int32_t type, int32_t index, const _ADC_INFO* record);
// The record is handed over as a whole. To change one setting, fill a record with KGetInfo first,
// alter the field and put the record back; a freshly zeroed record would carry zeros for the other
// settings too. The const pointer means that corrected values do not come back this way, so read
// the record again to see them.
VARNIK_API int32_t KPutInfo(int32_t type, int32_t index, const _ADC_INFO* record);

// Sample rates.
VARNIK_API int32_t AdcGetFreq(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t KGetFreqADC(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t AdcGetFreqDac(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t KGetFreqDAC(int32_t type, int32_t index, double* freq);
// The rate is an integer here, unlike the double freq of the calls above, and it has no form with
// the prefix K. Keep the two apart in a program that mixes both sets of calls.
VARNIK_API int32_t AdcGetRate(int32_t type, int32_t index, uint32_t* rate);
VARNIK_API int32_t AdcGetRateDac(int32_t type, int32_t index, uint32_t* rate);
// Since the parameter is an unsigned integer, a double passed by mistake is converted without an
// error and loses its fraction: 12500.5 arrives as 12500. Use AdcSetFreq for a rate held in a
// double.
VARNIK_API int32_t AdcRate(int32_t type, int32_t index, uint32_t rate);
VARNIK_API int32_t AdcRateDac(int32_t type, int32_t index, uint32_t rate);
VARNIK_API int32_t AdcSetExtFreq(int32_t type, int32_t index, double freq);
// freq goes in by value and there is no pointer for an obtained rate, unlike KSetFreqADC. The
// caller states the rate of the external clock, and the call has no way to answer with a different
// one.
VARNIK_API int32_t KSetExtFreqADC(int32_t type, int32_t index, double freq);
VARNIK_API int32_t AdcSetExtFreqDac(int32_t type, int32_t index, double freq);
VARNIK_API int32_t KSetExtFreqDAC(int32_t type, int32_t index, double freq);
VARNIK_API int32_t AdcGetExtFreq(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t KGetExtFreqADC(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t AdcGetExtFreqDac(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t KGetExtFreqDAC(int32_t type, int32_t index, double* freq);
VARNIK_API int32_t AdcGetListFreq(int32_t type, int32_t index, int32_t entry, double* freq);
// entry picks one rate of the list. No function here returns the length of the list, so a loop
// over the entries has to check the status at each step and cannot take its limit from a count.
VARNIK_API int32_t KGetListFreqADC(int32_t type, int32_t index, int32_t entry, double* freq);
VARNIK_API int32_t AdcGetListFreqDac(int32_t type, int32_t index, int32_t entry, double* freq);
VARNIK_API int32_t KGetListFreqDAC(int32_t type, int32_t index, int32_t entry, double* freq);
VARNIK_API int32_t AdcSetNextFreq(int32_t type, int32_t index, int32_t step, double* freq);
// The change is relative to the present rate: step says how to move, and freq receives the result.
// A repeated call therefore moves on again, while repeating KSetFreqADC with the same request asks
// for the same rate.
VARNIK_API int32_t KSetNextFreqADC(int32_t type, int32_t index, int32_t step, double* freq);
VARNIK_API int32_t AdcSetNextFreqDac(int32_t type, int32_t index, int32_t step, double* freq);
VARNIK_API int32_t KSetNextFreqDAC(int32_t type, int32_t index, int32_t step, double* freq);
VARNIK_API int32_t AdcSetFreq(int32_t type, int32_t index, double request, double* freq);
// request is the rate wanted and freq receives the rate set, which may differ. Compute time axes
// and spectra from freq: with 50000 asked for and 48000 returned, one second holds 48000 samples,
// and using the request would be about 4 percent off.
VARNIK_API int32_t KSetFreqADC(int32_t type, int32_t index, double request, double* freq);
VARNIK_API int32_t AdcSetFreqDac(int32_t type, int32_t index, double request, double* freq);
VARNIK_API int32_t KSetFreqDAC(int32_t type, int32_t index, double request, double* freq);

// Interrupt sizes and converter presence.
VARNIK_API int32_t AdcInterrupt(int32_t type, int32_t index, int32_t size);
// The setter has no pointer through which it could report an adjusted size. Ask
// KGetMaxInterruptADC for the limit first, and read the size in force back with KGetInterruptADC.
VARNIK_API int32_t KSetInterruptADC(int32_t type, int32_t index, int32_t size);
VARNIK_API int32_t AdcInterruptDac(int32_t type, int32_t index, int32_t size);
VARNIK_API int32_t KSetInterruptDAC(int32_t type, int32_t index, int32_t size);
VARNIK_API int32_t AdcGetInterrupt(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetInterruptADC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t AdcGetInterruptDac(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetInterruptDAC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t AdcGetMaxInterrupt(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetMaxInterruptADC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t AdcGetMaxInterruptDac(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetMaxInterruptDAC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t AdcGetEnableAdc(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t KGetEnableADC(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t AdcGetEnableDac(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t KGetEnableDAC(int32_t type, int32_t index, int32_t* enable);

// Ring buffers and the sample data path. Sizes and positions count 16-bit samples.
VARNIK_API int32_t AdcSetBufferSize(int32_t type, int32_t index, uint32_t size);
// A size of 65536 takes 131072 bytes, so do not pass a byte count. The size goes in as uint32_t
// but KGetBufferADC returns it as int32_t, so values above 2147483647 cannot be read back. The
// request is 0x222014 for newer drivers and 0x222078 for older ones.
VARNIK_API int32_t KSetBufferSizeADC(int32_t type, int32_t index, uint32_t size);
VARNIK_API int32_t AdcSetBufferSizeDac(int32_t type, int32_t index, uint32_t size);
VARNIK_API int32_t KSetBufferSizeDAC(int32_t type, int32_t index, uint32_t size);
VARNIK_API int32_t AdcGetBuffer(int32_t type, int32_t index, int16_t** ring, int32_t* size);
// The caller receives the address of a ring that it did not allocate, so the pointer must not be
// passed to free or delete; KRemBufferADC gives it back. Size the ring before fetching it, and
// take the length from size rather than from the value requested. Newer drivers map the ring at
// 0x222018, older ones at 0x22201C.
VARNIK_API int32_t KGetBufferADC(int32_t type, int32_t index, int16_t** ring, int32_t* size);
VARNIK_API int32_t AdcGetBufferDac(int32_t type, int32_t index, int16_t** ring, int32_t* size);
VARNIK_API int32_t KGetBufferDAC(int32_t type, int32_t index, int16_t** ring, int32_t* size);
VARNIK_API int32_t AdcGetPointer(int32_t type, int32_t index, uint32_t* position);
// Because positions count 16-bit samples, the value can index the int16_t ring directly: position
// 1000 is ring[1000], 2000 bytes from the start. The ring wraps, so the new data since the last
// read is (position - last + size) % size; with size 4096, last 4000 and position 100 that is 196
// samples. Read often enough that the position does not lap the last one, since a full turn looks
// like no new data.
VARNIK_API int32_t KGetPointerADC(int32_t type, int32_t index, uint32_t* position);
VARNIK_API int32_t AdcGetPointerDac(int32_t type, int32_t index, uint32_t* position);
VARNIK_API int32_t KGetPointerDAC(int32_t type, int32_t index, uint32_t* position);
VARNIK_API int32_t AdcRemBuffer(int32_t type, int32_t index, int16_t** ring);
// The address of the caller's pointer is passed, so the call can change that variable, but it
// cannot reach other copies. Drop those, and stop threads that still read the ring, before
// calling. Unmapping is 0x22201C for newer drivers and 0x222080 for older ones; 0x22201C sent to
// an older driver would map the ring instead.
VARNIK_API int32_t KRemBufferADC(int32_t type, int32_t index, int16_t** ring);
VARNIK_API int32_t AdcRemBufferDac(int32_t type, int32_t index, int16_t** ring);
// The DAC ring is given back separately from the ADC ring, so a program that fetched both makes
// both calls.
VARNIK_API int32_t KRemBufferDAC(int32_t type, int32_t index, int16_t** ring);
VARNIK_API int32_t AdcGetLastDataInt(int32_t type, int32_t index, int32_t a, int32_t b, int32_t c);
VARNIK_API int32_t KGetLastDataADC(int32_t type, int32_t index, int32_t a, int32_t b, int32_t c);

// Packet size and quantity.
VARNIK_API int32_t KGetSizePacketADC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetSizePacketDAC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetMaxSizePacketADC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetMaxSizePacketDAC(int32_t type, int32_t index, int32_t* size);
// Like the interrupt size, the packet size is set without an answer about the value in force.
// Query KGetMaxSizePacketADC before and KGetSizePacketADC after the call.
VARNIK_API int32_t KSetSizePacketADC(int32_t type, int32_t index, int32_t size);
VARNIK_API int32_t KSetSizePacketDAC(int32_t type, int32_t index, int32_t size);
VARNIK_API int32_t KGetQuantityPacketsADC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetQuantityPacketsDAC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetMaxQuantityPacketsADC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetMaxQuantityPacketsDAC(int32_t type, int32_t index, int32_t* count);
// The quantity is set apart from the packet size and has its own limit, so a change of both needs
// two calls and two status checks; if the second fails, the first has already been made.
VARNIK_API int32_t KSetQuantityPacketsADC(int32_t type, int32_t index, int32_t count);
VARNIK_API int32_t KSetQuantityPacketsDAC(int32_t type, int32_t index, int32_t count);

// Digital port.
VARNIK_API int32_t AdcGetDigInput(int32_t type, int32_t index, uint32_t* word);
VARNIK_API int32_t KGetDigInput(int32_t type, int32_t index, uint32_t* word);
VARNIK_API int32_t AdcGetDigOutput(int32_t type, int32_t index, uint32_t* word);
VARNIK_API int32_t KGetDigOutput(int32_t type, int32_t index, uint32_t* word);
VARNIK_API int32_t AdcSetDigOutput(int32_t type, int32_t index, uint32_t word);
// The whole output word is given, so bits left at 0 are written as 0 too. To leave the other
// outputs as they are, use the bit and mask calls below.
VARNIK_API int32_t KSetDigOutput(int32_t type, int32_t index, uint32_t word);
// A single bit is given by its number, while KSetBitMaskDigOutput takes a mask. Both are 32-bit
// integers, so the compiler accepts one for the other: a 6 is one bit number here, but a mask of
// two bits (binary 110) there.
VARNIK_API int32_t KSetBitDigOutput(int32_t type, int32_t index, int32_t bit);
VARNIK_API int32_t KSetBitMaskDigOutput(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t KClrBitDigOutput(int32_t type, int32_t index, int32_t bit);
// The mask marks the bits to clear with ones, so pass 0x5 to clear two bits and not its
// complement; the complement would clear the other thirty.
VARNIK_API int32_t KClrBitMaskDigOutput(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t AdcGetDigOutEnable(int32_t type, int32_t index, uint32_t* mask);
VARNIK_API int32_t KGetDigOutEnable(int32_t type, int32_t index, uint32_t* mask);
VARNIK_API int32_t AdcSetDigOutEnable(int32_t type, int32_t index, uint32_t mask);
// The mask covers the enable state of the whole port, as KSetDigOutput does for the levels.
// Request 0x22203C serves this on newer drivers, but on the older type 1 the same number is a flag
// word.
VARNIK_API int32_t KSetDigOutEnable(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t KSetBitDigOutEnable(int32_t type, int32_t index, int32_t bit);
VARNIK_API int32_t KSetBitMaskDigOutEnable(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t KClrBitDigOutEnable(int32_t type, int32_t index, int32_t bit);
VARNIK_API int32_t KClrBitMaskDigOutEnable(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t KGetQuantityChannelDigPort(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetDigitalMode(int32_t type, int32_t index, int32_t* mode);
VARNIK_API int32_t KSetDigitalMode(int32_t type, int32_t index, int32_t mode);

// PWM outputs.
VARNIK_API int32_t KFindPWM(int32_t type, int32_t index, int32_t* found);
// The frequency is described by two integers and not by a value in hertz. Both are of the same
// type and adjacent, so a swapped pair compiles without complaint.
VARNIK_API int32_t KSetFreqPWM(int32_t type, int32_t index, int32_t divider, int32_t period);
VARNIK_API int32_t KSetOnDutyPWM(int32_t type, int32_t index, int32_t on1, int32_t on2, int32_t on3,
                                 int32_t value4, int32_t value5);
// The three outputs have an argument each, in the same order as on1 to on3 of KSetOnDutyPWM.
VARNIK_API int32_t KStartPWM(int32_t type, int32_t index, int32_t out1, int32_t out2, int32_t out3);
VARNIK_API int32_t KStopPWM(int32_t type, int32_t index, int32_t out1, int32_t out2, int32_t out3);
// length is a pointer although data is const and goes in, so the call can write to it. Set it
// again before each call and do not pass the address of a shared constant.
VARNIK_API int32_t KRegulatorPWM(int32_t type, int32_t index, const void* data, int32_t* length);

// Indications and family-A options.
VARNIK_API int32_t KGetDeviceIndication(int32_t type, int32_t index, int32_t kind, int32_t* on);
// kind selects the indication and on its state. Both are plain integers side by side, so a swapped
// pair would compile and address another indication.
VARNIK_API int32_t KSetDeviceIndication(int32_t type, int32_t index, int32_t kind, int32_t on);
VARNIK_API int32_t KGetHighlightDevice(int32_t type, int32_t index, int32_t* on);
VARNIK_API int32_t KSetHighlightDevice(int32_t type, int32_t index, int32_t on);
VARNIK_API int32_t KGetErrorIndication(int32_t type, int32_t index, int32_t* on);
VARNIK_API int32_t KSetErrorIndication(int32_t type, int32_t index, int32_t on);
VARNIK_API int32_t KSetStroboscope(int32_t type, int32_t index, int32_t first, int32_t second);
VARNIK_API int32_t KGetChannelStatusFilter(int32_t type, int32_t index, int32_t* value);
VARNIK_API int32_t KSetChannelStatusFilter(int32_t type, int32_t index, int32_t value);
VARNIK_API int32_t KGetExternalStopButton(int32_t type, int32_t index, int32_t* on);
VARNIK_API int32_t KSetExternalStopButton(int32_t type, int32_t index, int32_t on);

// Channel selection and inputs.
VARNIK_API int32_t AdcChannel(int32_t type, int32_t index, uint32_t mask);
// One mask describes the complete selection and has room for 32 channels. With one bit a channel,
// a mask of 0x5 selects two and drops the others; KSetInputADC changes one channel and leaves the
// rest to their present state.
VARNIK_API int32_t KSetChannelADC(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t AdcChannelOutDac(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t KSetChannelDAC(int32_t type, int32_t index, uint32_t mask);
VARNIK_API int32_t AdcGetInput(int32_t type, int32_t index, int32_t channel, int32_t* enabled);
VARNIK_API int32_t KGetInputADC(int32_t type, int32_t index, int32_t channel, int32_t* enabled);
VARNIK_API int32_t AdcSetInput(int32_t type, int32_t index, int32_t channel, int32_t enable);
// channel comes before enable, and both are integers. To add one channel to a selection, use this
// call rather than KSetChannelADC, whose mask would have to repeat the channels already selected.
VARNIK_API int32_t KSetInputADC(int32_t type, int32_t index, int32_t channel, int32_t enable);
VARNIK_API int32_t AdcGetOutDac(int32_t type, int32_t index, int32_t channel, int32_t* enabled);
VARNIK_API int32_t KGetOutputDAC(int32_t type, int32_t index, int32_t channel, int32_t* enabled);
VARNIK_API int32_t AdcSetOutDac(int32_t type, int32_t index, int32_t channel, int32_t enable);
VARNIK_API int32_t KSetOutputDAC(int32_t type, int32_t index, int32_t channel, int32_t enable);
VARNIK_API int32_t AdcGetNumberInput(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetNumberInputADC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t AdcGetNumberOutDac(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetNumberOutputDAC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t AdcGetQuantityChannelAdc(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetQuantityChannelADC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t AdcGetQuantityChannelDac(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetQuantityChannelDAC(int32_t type, int32_t index, int32_t* count);
VARNIK_API int32_t KGetQuantityChannelVirtual(int32_t type, int32_t index, int32_t* count);

// Sample format and resolution.
VARNIK_API int32_t AdcGetAdcBits(int32_t type, int32_t index, int32_t* bits);
VARNIK_API int32_t KGetBitsADC(int32_t type, int32_t index, int32_t* bits);
VARNIK_API int32_t AdcGetDacBits(int32_t type, int32_t index, int32_t* bits);
VARNIK_API int32_t KGetBitsDAC(int32_t type, int32_t index, int32_t* bits);
VARNIK_API int32_t AdcGetAdcWords(int32_t type, int32_t index, int32_t* words);
VARNIK_API int32_t KGetWordsADC(int32_t type, int32_t index, int32_t* words);
VARNIK_API int32_t AdcGetDacWords(int32_t type, int32_t index, int32_t* words);
VARNIK_API int32_t KGetWordsDAC(int32_t type, int32_t index, int32_t* words);
VARNIK_API int32_t AdcGetDigitalResolutionAdc(int32_t type, int32_t index, double* volts);
// volts is the voltage of one step of the sample code. At 0.0005 V a step, a code of 2000 stands
// for 1.0 V.
VARNIK_API int32_t KGetDigitalResolutionADC(int32_t type, int32_t index, double* volts);
VARNIK_API int32_t AdcGetDigitalResolutionDac(int32_t type, int32_t index, double* volts);
VARNIK_API int32_t KGetDigitalResolutionDAC(int32_t type, int32_t index, double* volts);
// The same value for a single channel; prefer it where channels may be set differently, since one
// value for the device cannot express such differences.
VARNIK_API int32_t KGetDigitalResolChanADC(int32_t type, int32_t index, int32_t channel, double* volts);
VARNIK_API int32_t KGetDigitalResolChanDAC(int32_t type, int32_t index, int32_t channel, double* volts);
VARNIK_API int32_t AdcGetModa(int32_t type, int32_t index, int32_t* mode);
VARNIK_API int32_t KGetModaADC(int32_t type, int32_t index, int32_t* mode);
VARNIK_API int32_t AdcModa(int32_t type, int32_t index, int32_t mode);
VARNIK_API int32_t KSetModaADC(int32_t type, int32_t index, int32_t mode);

// External clock, external start and cycle sampling.
VARNIK_API int32_t AdcEnaExtFreq(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetEnableExtFreq(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetEnableExtFreqADC(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t AdcEnaExtStart(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetEnableExtStart(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetEnableExtStartADC(int32_t type, int32_t index, int32_t enable);
// This older form writes a 16-bit value, whereas KGetEnableExtFreq writes 32 bits. When moving a
// program from one to the other, change the variable as well: forcing the pointer with a cast
// would let a 4-byte write run over the 2 bytes behind an int16_t.
VARNIK_API int32_t AdcGetEnaExtFreq(int32_t type, int32_t index, int16_t* enable);
VARNIK_API int32_t KGetEnableExtFreq(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t KGetEnableExtFreqADC(int32_t type, int32_t index, int32_t* enable);
// Also a 16-bit result, unlike the int32_t of KGetEnableExtStart.
VARNIK_API int32_t AdcGetEnaExtStart(int32_t type, int32_t index, int16_t* enable);
VARNIK_API int32_t KGetEnableExtStart(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t KGetEnableExtStartADC(int32_t type, int32_t index, int32_t* enable);
// The DAC has its own switches for the external clock and start, so setting the ADC ones is no
// substitute for these calls.
VARNIK_API int32_t KSetEnableExtFreqDAC(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetEnableExtStartDAC(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KGetEnableExtFreqDAC(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t KGetEnableExtStartDAC(int32_t type, int32_t index, int32_t* enable);
VARNIK_API int32_t AdcEnaCycleSample(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetCycleSampleADC(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t AdcEnaCycleSampleDac(int32_t type, int32_t index, int32_t enable);
VARNIK_API int32_t KSetCycleSampleDAC(int32_t type, int32_t index, int32_t enable);

// DAC output attenuation.
VARNIK_API int32_t AdcSetAtt(int32_t type, int32_t index, int32_t channel, double wanted, double* obtained);
// wanted is the request and obtained receives the factor in force. Use obtained when scaling the
// output, since the two need not be equal.
VARNIK_API int32_t KSetAttenDAC(int32_t type, int32_t index, int32_t channel, double wanted,
                                double* obtained);
VARNIK_API int32_t AdcGetAtt(int32_t type, int32_t index, int32_t channel, double* factor);
VARNIK_API int32_t KGetAttenDAC(int32_t type, int32_t index, int32_t channel, double* factor);
VARNIK_API int32_t KGetAttenExDAC(int32_t type, int32_t index, int32_t channel, double* factor,
                                  double* second);
// Mind the order: the output pointer obtained stands between the two input values, and second goes
// in by value here but comes out through a pointer in KGetAttenExDAC.
VARNIK_API int32_t KSetAttenExDAC(int32_t type, int32_t index, int32_t channel, double wanted,
                                  double* obtained, double second);

// ADC gains and preamplifier.
VARNIK_API int32_t AdcGetListAmplify(int32_t type, int32_t index, int32_t next, double* factor);
// next steers the walk through the list of gains, in place of the entry number that
// KGetListFreqADC takes. The walk therefore depends on earlier calls, and two loops over the same
// device at once would disturb each other.
VARNIK_API int32_t KGetListAmplifyADC(int32_t type, int32_t index, int32_t next, double* factor);
VARNIK_API int32_t AdcSetNextAmplify(int32_t type, int32_t index, int32_t channel, int32_t direction,
                                     double* factor);
// direction moves the gain of one channel from its present setting and factor receives the new
// one, so calling again moves it further. For a known target use KSetAmplifyADC.
VARNIK_API int32_t KSetNextAmplifyADC(int32_t type, int32_t index, int32_t channel, int32_t direction,
                                      double* factor);
VARNIK_API int32_t AdcSetAmplify(int32_t type, int32_t index, int32_t channel, double wanted, double* factor);
// As with the sample rate, factor returns the gain obtained for wanted. Divide samples by factor
// and not by the request when converting to input volts.
VARNIK_API int32_t KSetAmplifyADC(int32_t type, int32_t index, int32_t channel, double wanted,
                                  double* factor);
VARNIK_API int32_t AdcGetAmplify(int32_t type, int32_t index, int32_t channel, double* factor);
VARNIK_API int32_t KGetAmplifyADC(int32_t type, int32_t index, int32_t channel, double* factor);
// This takes a gain code and not a gain factor. A factor passed here by mistake is converted to an
// integer without an error, so 0.5 becomes 0 and picks whatever that code selects.
VARNIK_API int32_t AdcAmplify(int32_t type, int32_t index, int32_t channel, int32_t code);
VARNIK_API int32_t AdcGetListPreAmplify(int32_t type, int32_t index, int32_t next, double* factor);
VARNIK_API int32_t KGetListPreAmplifyADC(int32_t type, int32_t index, int32_t next, double* factor);
VARNIK_API int32_t AdcSetNextPreAmplify(int32_t type, int32_t index, int32_t channel, int32_t direction,
                                        double* factor);
VARNIK_API int32_t KSetNextPreAmplifyADC(int32_t type, int32_t index, int32_t channel, int32_t direction,
                                         double* factor);
VARNIK_API int32_t AdcSetPreAmplify(int32_t type, int32_t index, int32_t channel, double wanted,
                                    double* factor);
VARNIK_API int32_t KSetPreAmplifyADC(int32_t type, int32_t index, int32_t channel, double wanted,
                                     double* factor);
VARNIK_API int32_t AdcGetPreAmplify(int32_t type, int32_t index, int32_t channel, double* factor);
VARNIK_API int32_t KGetPreAmplifyADC(int32_t type, int32_t index, int32_t channel, double* factor);
// Again a code, to be kept apart from the factor of AdcSetPreAmplify.
VARNIK_API int32_t AdcPreAmpl(int32_t type, int32_t index, int32_t channel, int32_t code);
VARNIK_API int32_t AdcAtten(int32_t type, int32_t index, int32_t channel, int32_t code);
VARNIK_API int32_t AdcSetExtCycle(int32_t type, int32_t index, int32_t value);
VARNIK_API int32_t KSetExtCycleDAC(int32_t type, int32_t index, int32_t value);

// Device identity and version.
VARNIK_API int32_t KInitDSP(int32_t type, int32_t index, const char* fileName);
VARNIK_API int32_t KGetSerialNumberDSP(int32_t type, int32_t index, int32_t* serial);
VARNIK_API int32_t KGetRevisionDSP(int32_t type, int32_t index, int32_t* revision);
// size tells the call how much room name has, which the version calls do not ask for. Pass the
// true size of the array and not that of a pointer to it.
VARNIK_API int32_t KGetNameDevice(int32_t type, int32_t index, char* name, int32_t size);
// The first buffer is named for 64 characters and not the 32 of AdcGetVersion. No capacities are
// passed, so a shorter array would be overrun unnoticed.
VARNIK_API int32_t KGetVersion(int32_t type, int32_t index, char* version64, char* driver64, char* library64);
VARNIK_API int32_t KGetTypeConnection(int32_t type, int32_t index, int32_t* kind);
VARNIK_API int32_t KGetDeviceLong(int32_t type, int32_t index, int32_t kind, int32_t* value);

// Network device exports (type code first; the index where the call names a device).
// The callback of KnetSubscribe: device, event bit, the event's data and its
// length, and the caller's value, as the family libraries call it.
typedef void (*KnetNotifyCallback)(uint32_t device, uint32_t event, const void* data, uint32_t length,
                                   uintptr_t value);
VARNIK_API int32_t KnetPing(int32_t first, int32_t second);
// Both timeouts come before the address and are neighbours of the same type, so a swapped pair
// compiles. The device is known by type and index afterwards, and the address is not needed again
// by KnetClose.
VARNIK_API int32_t KnetOpen(int32_t type, int32_t index, uint32_t connectTimeout, uint32_t commandTimeout,
                            const char* address, uint32_t port);
// Two addresses of the same type are passed with the port between them: remote first, local last.
VARNIK_API int32_t KnetBind(int32_t type, int32_t index, const char* remote, uint32_t port,
                            const char* local);
VARNIK_API int32_t KnetClose(int32_t type, int32_t index, uint32_t limit);
// There is no output pointer, so the answer can be given solely by the status; treat a non-zero
// return as an answer too and not just as a failed call.
VARNIK_API int32_t KnetGetReady(int32_t type, int32_t index);
// address has no capacity argument, so the caller must provide room for the longest text the
// address can take.
VARNIK_API int32_t KnetGetReadyExt(int32_t type, int32_t index, char* address, uint32_t* port);
// The two values are as wide as a pointer, 8 bytes on a 64-bit system, so narrowing them to
// int32_t on the way could cut off an address.
VARNIK_API int32_t KnetScan(int32_t type, intptr_t first, intptr_t second);
// No index is given: the subscription is made for a type, and the callback learns the device from
// its first argument. value comes back unchanged in width and can carry a pointer to the program's
// own object, which must then outlive the subscription. The callback is a plain function pointer,
// so a lambda that captures does not fit; let no exception leave it, since its caller is behind a
// C interface.
VARNIK_API int32_t KnetSubscribe(int32_t type, uint32_t flags, KnetNotifyCallback callback, uintptr_t value);
VARNIK_API int32_t KnetCancelOpen(int32_t type, int32_t index);

// ADC input conditioning.
VARNIK_API int32_t AdcFindHCP(int32_t type, int32_t index, int32_t* found);
VARNIK_API int32_t KFindHCPADC(int32_t type, int32_t index, int32_t* found);
VARNIK_API int32_t AdcGetHCP(int32_t type, int32_t index, int32_t channel, int32_t* on);
VARNIK_API int32_t KGetHCPADC(int32_t type, int32_t index, int32_t channel, int32_t* on);
VARNIK_API int32_t AdcSetHCP(int32_t type, int32_t index, int32_t channel, int32_t on);
VARNIK_API int32_t KSetHCPADC(int32_t type, int32_t index, int32_t channel, int32_t on);
VARNIK_API int32_t KFindChargeADC(int32_t type, int32_t index, int32_t* found);
VARNIK_API int32_t KGetChargeADC(int32_t type, int32_t index, int32_t channel, int32_t* on);
VARNIK_API int32_t KSetChargeADC(int32_t type, int32_t index, int32_t channel, int32_t on);
VARNIK_API int32_t AdcGetInputDiff(int32_t type, int32_t index, int32_t channel, int32_t* on);
VARNIK_API int32_t KGetInputDiffADC(int32_t type, int32_t index, int32_t channel, int32_t* on);
VARNIK_API int32_t AdcSetInputDiff(int32_t type, int32_t index, int32_t channel, int32_t on);
VARNIK_API int32_t KSetInputDiffADC(int32_t type, int32_t index, int32_t channel, int32_t on);
// Mode and flag are returned together and set together by KSetInputModeADC. To change one of them,
// read both first and pass the other back as it was.
VARNIK_API int32_t KGetInputModeADC(int32_t type, int32_t index, int32_t channel, int32_t* mode,
                                    int32_t* flag);
VARNIK_API int32_t KSetInputModeADC(int32_t type, int32_t index, int32_t channel, int32_t mode, int32_t flag);

// Command channel.
VARNIK_API int32_t KSendCommand(int32_t type, int32_t index, void* block, int32_t* size);
// block has no separate capacity argument, so size has to tell the room available before the call.
// It is a pointer and may hold another value afterwards; set it again before the next call.
VARNIK_API int32_t KReceiveCommand(int32_t type, int32_t index, void* block, int32_t* size);
VARNIK_API int32_t KProcessCommand(int32_t type, int32_t index, void* block, int32_t* size);
// size is a pointer even though the data goes out. After the call compare it with the amount
// offered, and in a loop set it anew each time, or a smaller value would carry over into the next
// transfer.
VARNIK_API int32_t KSendDataDAC(int32_t type, int32_t index, const void* data, int32_t* size);
VARNIK_API int32_t KReceiveDataADC(int32_t type, int32_t index, void* data, int32_t* size);

// Network and PTP settings.
VARNIK_API int32_t KReadSettingsEthernet(int32_t type, int32_t index, uint8_t* address, uint16_t* port,
                                         uint8_t* mask, uint8_t* gateway, uint8_t* hardwareAddress,
                                         uint8_t* option1, uint8_t* option2, uint16_t* word1,
                                         uint16_t* word2);
// The settings are saved together, so read them with KReadSettingsEthernet first when one is to
// change. Port and options go in through pointers, but word1 and word2 by value, while the read
// returns these two through pointers as well. The byte arrays come without lengths, so the caller
// has to supply them complete.
VARNIK_API int32_t KSaveSettingsEthernet(int32_t type, int32_t index, const uint8_t* address,
                                         const uint16_t* port, const uint8_t* mask, const uint8_t* gateway,
                                         const uint8_t* hardwareAddress, const uint8_t* option1,
                                         const uint8_t* option2, uint16_t word1, uint16_t word2);
VARNIK_API int32_t KReadSettingsPTP(int32_t type, int32_t index, uint8_t* firstSwitch, uint8_t* secondSwitch,
                                    uint8_t* firstValue, uint8_t* secondValue, uint8_t* thirdValue);
// Five bytes go in by value in the order in which KReadSettingsPTP returns them. As neighbours
// share one type, a wrong order is not caught by the compiler.
VARNIK_API int32_t KSaveSettingsPTP(int32_t type, int32_t index, uint8_t firstSwitch, uint8_t secondSwitch,
                                    uint8_t firstValue, uint8_t secondValue, uint8_t thirdValue);

// TEDS and calibration data.
VARNIK_API int32_t KFindTEDS(int32_t type, int32_t index, int32_t* found);
// Reading a channel's TEDS takes three steps: open it here, read it with KReadTEDS for the same
// channel, then close it. KCloseTEDS takes no channel, so finish with one channel before opening
// the next.
VARNIK_API int32_t KOpenTEDS(int32_t type, int32_t index, int32_t channel, uint32_t* identity);
// length is the sole argument that can tell the room in buffer, so set it before the call and read
// the number of bytes from it afterwards.
VARNIK_API int32_t KReadTEDS(int32_t type, int32_t index, int32_t channel, void* buffer, int32_t* length);
VARNIK_API int32_t KCloseTEDS(int32_t type, int32_t index);
VARNIK_API int32_t KGetCalibrDataADC(int32_t type, int32_t index, int32_t channel, double* scale,
                                     double* offset);
VARNIK_API int32_t KGetCalibrDataDAC(int32_t type, int32_t index, int32_t channel, double* scale,
                                     double* offset);
VARNIK_API int32_t KGetCalibrDataDiffDAC(int32_t type, int32_t index, int32_t channel, double* scale,
                                         double* offset);
// scale and offset are set as a pair, so read the present pair with KGetCalibrDataADC when one is
// to stay. Setting and saving are separate: KSaveCalibrData follows once the channels are done.
VARNIK_API int32_t KSetCalibrDataADC(int32_t type, int32_t index, int32_t channel, double scale,
                                     double offset);
VARNIK_API int32_t KSetCalibrDataDAC(int32_t type, int32_t index, int32_t channel, double scale,
                                     double offset);
VARNIK_API int32_t KSetCalibrDataDiffDAC(int32_t type, int32_t index, int32_t channel, double scale,
                                         double offset);
// Reading, restoring the defaults and saving take no channel and so act on the device's
// calibration data as a whole. Save your own changes before reading again if they are to be kept.
VARNIK_API int32_t KReadCalibrData(int32_t type, int32_t index);
VARNIK_API int32_t KSetDefaultCalibrData(int32_t type, int32_t index);
VARNIK_API int32_t KSaveCalibrData(int32_t type, int32_t index);

// Synchronisation and time.
VARNIK_API int32_t KSetMasterSynchr(int32_t type, int32_t index, int32_t master);
VARNIK_API int32_t KGetMasterSynchr(int32_t type, int32_t index, int32_t* master);
VARNIK_API int32_t KStartSynhrQuartz(int32_t type, int32_t index);
VARNIK_API int32_t KStopSynhrQuartz(int32_t type, int32_t index);
VARNIK_API int32_t KTrimmingQuartz(int32_t type, int32_t index, int32_t value);
// The record has no type and no length here; its name gives 64 as the size, so provide at least
// that many bytes.
VARNIK_API int32_t KGetSynhrTimeQuartz(int32_t type, int32_t index, void* record64);
VARNIK_API int32_t KGetGPSTime(int32_t type, int32_t index, uint32_t* fileTime);
VARNIK_API int32_t KGetStartTime(int32_t type, int32_t index, uint32_t* fileTime);
// The 64-bit time is passed as two halves, the low one first: 0x0000000200000001 becomes low 1 and
// high 2. KGetStartTime returns it through one uint32_t pointer, so give it an array of two words
// and not a single variable.
VARNIK_API int32_t KSetStartTime(int32_t type, int32_t index, uint32_t low, uint32_t high);

// UART.
VARNIK_API int32_t KFindUART(int32_t type, int32_t index, int32_t* free);
VARNIK_API int32_t KSetConfigUART(int32_t type, int32_t index, uint32_t speed, int32_t format,
                                  int32_t options);
// length carries the room in buffer into the call and the number of bytes out of it. Set it again
// before each read, or a short read would shrink the next one.
VARNIK_API int32_t KReadUART(int32_t type, int32_t index, void* buffer, int32_t* length);
VARNIK_API int32_t KWriteUART(int32_t type, int32_t index, const void* buffer, int32_t* length);
// Buffered reading is a state with a start and a stop: start it here, collect with KReadBufUART
// and end it with KStopBufReadingUART. Writing has its own pair, so the two directions are
// switched separately.
VARNIK_API int32_t KStartBufReadingUART(int32_t type, int32_t index);
VARNIK_API int32_t KStopBufReadingUART(int32_t type, int32_t index);
VARNIK_API int32_t KStartBufWritingUART(int32_t type, int32_t index);
VARNIK_API int32_t KStopBufWritingUART(int32_t type, int32_t index);
VARNIK_API int32_t KReadBufUART(int32_t type, int32_t index, void* buffer, int32_t* length);
// As in KWriteUART, length is a pointer and can return fewer bytes than offered; the rest then has
// to be sent again from the advanced buffer position.
VARNIK_API int32_t KWriteBufUART(int32_t type, int32_t index, const void* buffer, int32_t* length);
VARNIK_API int32_t KSwitchUART(int32_t type, int32_t index, int32_t first, int32_t second);
VARNIK_API int32_t KReadFromUART(int32_t type, int32_t index, void* buffer, int32_t* length);
VARNIK_API int32_t KSetRegistratorMode(int32_t type, int32_t index);
VARNIK_API int32_t KResetAM(int32_t type, int32_t index);
// The five readings go to five separate float variables and not to an array, so each needs a valid
// address of its own. They are float, unlike the double used for rates and gains.
VARNIK_API int32_t KReadUT(int32_t type, int32_t index, float* reading1, float* reading2, float* reading3,
                           float* reading4, float* reading5);
VARNIK_API int32_t KAsynchrGate(int32_t type, int32_t index, int32_t value);

// Device extras.
VARNIK_API int32_t KGetMaxSizeBufferDSPDAC(int32_t type, int32_t index, int32_t* size);
VARNIK_API int32_t KGetSizeBufferDSPDAC(int32_t type, int32_t index, int32_t* size);
// The size goes in unsigned, whereas KGetMaxSizeBufferDSPDAC and KGetSizeBufferDSPDAC return it
// signed; convert before comparing, since a negative value compared as unsigned becomes a very
// large one.
VARNIK_API int32_t KSetSizeBufferDSPDAC(int32_t type, int32_t index, uint32_t size);
VARNIK_API int32_t KGetDeviceCapabilities(int32_t type, int32_t index, int32_t* caps);
VARNIK_API int32_t KFindSoftAtten(int32_t type, int32_t index, int32_t* found);
// integerParam stands between two doubles, and a number in the wrong place is converted silently:
// 0.7 passed as integerParam arrives as 0. data belongs to the caller, with its length given by
// value.
VARNIK_API int32_t KSetVibrationControlParams(int32_t type, int32_t index, int32_t channel, double level,
                                              int32_t integerParam, double realParam, const void* data,
                                              int32_t length);
VARNIK_API int32_t KGetVibrationControlDiagnostics(int32_t type, int32_t index, void* buffer,
                                                   int32_t* length);
// The text is made of 16-bit units. wchar_t has 32 bits on Linux, so a wide string from there must
// be converted and not cast.
VARNIK_API int32_t KSetDeviceLabel(int32_t type, int32_t index, const char16_t* label);
VARNIK_API int32_t KGetDeviceLabel(int32_t type, int32_t index, char16_t* label, int32_t capacity);
VARNIK_API int32_t KSetEnableBuiltinGenerator(int32_t type, int32_t index, int32_t on);
VARNIK_API int32_t KGetEnableBuiltinGenerator(int32_t type, int32_t index, int32_t* on);
// The switch and three values go over in one call. To change the frequency alone, fetch the others
// with KGetSineBuiltinGenerator and pass them back.
VARNIK_API int32_t KSetSineBuiltinGenerator(int32_t type, int32_t index, int32_t on, double frequency,
                                            double amplitude, double offset);
VARNIK_API int32_t KGetSineBuiltinGenerator(int32_t type, int32_t index, int32_t* on, double* frequency,
                                            double* amplitude, double* offset);
VARNIK_API int32_t KSet1PPSBuiltinGenerator(int32_t type, int32_t index, int32_t on);
VARNIK_API int32_t KGet1PPSBuiltinGenerator(int32_t type, int32_t index, int32_t* on);
VARNIK_API int32_t KGetActuator(int32_t type, int32_t index, int32_t* state);
VARNIK_API int32_t KSetActuator(int32_t type, int32_t index, int32_t state);
// No pointer returns the answer, so the status itself tells whether the mode is accepted. Ask here
// before KSetModeDACMUX.
VARNIK_API int32_t KCheckModeDACMUX(int32_t type, int32_t index, int32_t mode);
VARNIK_API int32_t KSetModeDACMUX(int32_t type, int32_t index, int32_t mode);
VARNIK_API int32_t KGetModeDACMUX(int32_t type, int32_t index, int32_t* mode);
VARNIK_API int32_t KGetWaitDACMUX(int32_t type, int32_t index, int32_t* wait);
VARNIK_API int32_t KSetWaitDACMUX(int32_t type, int32_t index, int32_t wait);
VARNIK_API int32_t KResetWaitDACMUX(int32_t type, int32_t index, int32_t wait);
VARNIK_API int32_t KGetDataDACMUX(int32_t type, int32_t index, int32_t selector, int32_t* value);
VARNIK_API int32_t KSetDefaultInfo(int32_t type, int32_t index);
VARNIK_API int32_t KGetSettingsTenso(int32_t type, int32_t index, int32_t channel, int32_t* value,
                                     int32_t* firstByte, int32_t* secondByte);
// The three values of a channel are set together. Keeping them is a separate step,
// KSaveSettingsTenso, which takes no channel and so covers the device as a whole.
VARNIK_API int32_t KSetSettingsTenso(int32_t type, int32_t index, int32_t channel, int32_t value,
                                     int32_t firstByte, int32_t secondByte);
VARNIK_API int32_t KSaveSettingsTenso(int32_t type, int32_t index);
VARNIK_API int32_t KSetDefaultSettingsTenso(int32_t type, int32_t index);
VARNIK_API int32_t KGetLPFDAC(int32_t type, int32_t index, int32_t* on);
VARNIK_API int32_t KSetLPFDAC(int32_t type, int32_t index, int32_t on);

// Device file exports.
// A piece of a file read (or of the listing, 24 bytes an entry): its bytes,
// the position of its first byte, the rate since the last piece in bytes per
// second and the caller's value. Non-zero stops the read; a last call with
// no data and length 0 ends it.
typedef int32_t (*KReadFileCallback)(const void* data, uint32_t length, uint32_t position, uint32_t rate,
                                     void* context);
VARNIK_API int32_t KSaveFile(int32_t type, int32_t index, const char* name, const void* data,
                             uint32_t length);
// Set *length to the room in buffer before the call, as no other argument tells it; KSaveFile
// takes its length by value instead. For a file of unknown size use KReadFileEx, which needs no
// buffer for the whole file.
VARNIK_API int32_t KReadFile(int32_t type, int32_t index, const char* name, void* buffer, uint32_t* length);
// The file arrives in pieces through the callback, which has to test length for 0 before it
// touches data, since the last call brings none. Copy what must be kept, because data is lent as
// const. In a listing a piece of 240 bytes holds 10 entries. context is handed back as given and
// must stay valid until the closing call.
VARNIK_API int32_t KReadFileEx(int32_t type, int32_t index, const char* name, uint32_t offset, uint32_t size,
                               KReadFileCallback callback, void* context);

} // extern "C"
