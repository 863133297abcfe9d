// A fake transport library for the binding tests: the entries of one family,
// each answering a fixed code, with some left out by the build (OMIT_*).
#include <cstdint>

#define ENTRY(op)                                                                                            \
    extern "C" __attribute__((visibility("default"))) int32_t op(intptr_t, intptr_t, intptr_t, intptr_t) {   \
        return 7;                                                                                            \
    }

// Start answers with its first argument, so a test sees which device it was given.
#define START_ENTRY(op)                                                                                      \
    extern "C" __attribute__((visibility("default"))) int32_t op(int32_t dev, intptr_t, void*) {             \
        return 0x40 + dev;                                                                                   \
    }

// clang-format off
#if defined(FAKE_KNET_A)
ENTRY(KnetLockCommands_A)
ENTRY(KnetUnLockCommands_A)
ENTRY(KnetOpen_A)
ENTRY(KnetClose_A)
ENTRY(KnetGetReady_A)
ENTRY(KnetGetReadyExt_A)
ENTRY(KnetStopDSP_A)
ENTRY(KnetSendCommand_A)
ENTRY(KnetReceiveCommand_A)
ENTRY(KnetGetData_A)
ENTRY(KnetPutData_A)
ENTRY(KnetGetInfo_A)
ENTRY(KnetPutInfo_A)
ENTRY(KnetBufferSize_A)
ENTRY(KnetBuffer_A)
ENTRY(KnetRemBuffer_A)
START_ENTRY(KnetStart_A)
ENTRY(KnetStop_A)
ENTRY(KnetFlag_A)
ENTRY(KnetSetDigOutEnable_A)
ENTRY(KnetGetDigInput_A)
ENTRY(KnetSetDigOutput_A)
// SetDefaultInfo, an optional entry, is left out.
#elif defined(FAKE_KNET_B)
ENTRY(KnetLockCommands_B)
ENTRY(KnetUnLockCommands_B)
ENTRY(KnetOpen_B)
ENTRY(KnetClose_B)
ENTRY(KnetGetReady_B)
ENTRY(KnetGetReadyExt_B)
ENTRY(KnetStopDSP_B)
ENTRY(KnetSendCommand_B)
ENTRY(KnetReceiveCommand_B)
ENTRY(KnetGetData_B)
ENTRY(KnetPutData_B)
ENTRY(KnetGetInfo_B)
ENTRY(KnetPutInfo_B)
ENTRY(KnetBufferSize_B)
ENTRY(KnetBuffer_B)
ENTRY(KnetRemBuffer_B)
ENTRY(KnetStart_B)
ENTRY(KnetStop_B)
ENTRY(KnetFlag_B)
ENTRY(KnetSetDigOutEnable_B)
ENTRY(KnetGetDigInput_B)
ENTRY(KnetSetDigOutput_B)
ENTRY(KnetConfigSynhrQuartz_B)
ENTRY(KnetGetSynhrTimeQuartz_B)
ENTRY(KnetConfigUART_B)
ENTRY(KnetReadUART_B)
ENTRY(KnetWriteUART_B)
ENTRY(KnetSwitchUART_B)
ENTRY(KnetReadFromUART_B)
ENTRY(KnetSetRegistratorMode_B)
ENTRY(KnetResetAM_B)
ENTRY(KnetAsynchrGate_B)
// ReadUT, a required entry, is left out.
#elif defined(FAKE_KBTH)
#define BOTH(op) ENTRY(Kbth##op##_G) ENTRY(Kbth##op##_Osc)
BOTH(Exclusive1Open)
BOTH(Exclusive1Close)
BOTH(LockCommands)
BOTH(UnLockCommands)
BOTH(Open)
BOTH(Close)
BOTH(GetReady)
BOTH(StopDSP)
BOTH(SendCommand)
BOTH(ReceiveCommand)
BOTH(GetData)
BOTH(PutData)
BOTH(GetInfo)
BOTH(PutInfo)
BOTH(BufferSize)
BOTH(Buffer)
BOTH(RemBuffer)
BOTH(Start)
BOTH(Stop)
BOTH(Flag)
BOTH(SetDigOutEnable)
BOTH(GetDigInput)
BOTH(SetDigOutput)
ENTRY(KbthExclusive2Open_Osc)
// The oscilloscope family's Exclusive2Close is left out.
#endif
// clang-format on
