// Family A's row of operations: the entries its exports reach.
#include "famA.h"
#include "family.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr double kGains[4] = {1.0, 10.0, 100.0, 1000.0};

int32_t getFreq(int32_t slot, double* out, bool dac) {
    return readField(famA(), slot, out, [&](Rec* r) {
        FamA_RecalcFreq(r);
        return dac ? r->FreqDAC : r->FreqADC;
    });
}

const Gains kGainsA{
    kGains, [](const Rec* r) { return r->BitsADC > 16 ? 2 : 3; },
    [](int32_t s, int32_t channel, int32_t code) { return FamA_SetAmplifyADC(s, channel, int16_t(code)); }};

} // namespace

void fillFamAOperations(Family& f) {
    f.infoSize = 2048;
    f.open = FamA_Open;
    f.close = FamA_Close;
    f.lockCommands = FamA_LockCommands;
    f.unLockCommands = FamA_UnLockCommands;
    f.getInfo = [](int32_t s, void* r) { return FamA_GetInfo(s, rec(r)); };
    f.getInfoUnlocked = [](int32_t s, void* r) { return FamA_GetInfoUnlocked(s, rec(r)); };
    f.putInfo = [](int32_t s, void* r) { return FamA_PutInfo(s, static_cast<const _ADC_INFO*>(r)); };
    f.applyInfo = [](int32_t s, void* r) { return FamA_ApplyInfo(s, rec(r)); };
    f.recalcFreq = [](void* r) { return FamA_RecalcFreq(rec(r)); };
    f.stopADC = FamA_StopADC;
    f.stopDAC = FamA_StopDAC;
    f.initDSP = [](int32_t s, const char*) { return FamA_InitDSP(s); };
    f.getNameDevice = FamA_GetNameDevice;
    f.setDigOutput = FamA_SetDigOutput;
    f.setDigOutEnable = FamA_SetDigOutEnable;
    f.setDigOutputIfChanged = FamA_SetDigOutput;
    f.setDigOutEnableIfChanged = FamA_SetDigOutEnable;
    f.setBitMaskDigOutput = FamA_SetBitMaskDigOutput;
    f.clrBitMaskDigOutput = FamA_ClrBitMaskDigOutput;
    f.setBitMaskDigOutEnable = FamA_SetBitMaskDigOutEnable;
    f.clrBitMaskDigOutEnable = FamA_ClrBitMaskDigOutEnable;
    f.getFreqADC = [](int32_t s, double* out) { return getFreq(s, out, false); };
    f.getFreqDAC = [](int32_t s, double* out) { return getFreq(s, out, true); };
    f.setRateADC = FamA_SetRateADC;
    f.setFreqADC = [](int32_t s, double request, double* out) { return FamA_SetFreqADC(s, out, request); };
    f.setFreqDAC = [](int32_t s, double request, double* out) { return FamA_SetFreqDAC(s, out, request); };
    f.setNextFreqADC = FamA_SetNextFreqADC;
    f.setNextFreqDAC = FamA_SetNextFreqDAC;
    f.setChannelADC = FamA_SetChannelADC;
    f.setChannelDAC = FamA_SetChannelDAC;
    fillChannelEntries<famA, FamA_SetChannelADC, FamA_SetChannelDAC, kGainsA>(f);
    f.getInputADC = FamA_GetInputADC;
    f.setAmplifyADC = [](int32_t s, int32_t channel, int32_t code) {
        return FamA_SetAmplifyADC(s, channel, int16_t(code));
    };
    f.setAttenFactorDAC = [](int32_t s, int32_t channel, double wanted, double* obtained) {
        return FamA_SetAttenDAC(s, channel, wanted, obtained, 0.0);
    };
    f.setAttenExDAC = FamA_SetAttenDAC;
    f.sendCommand = [](int32_t s, void* block, int32_t* size) { return FamA_SendCommand(s, block, size); };
    f.receiveCommand = FamA_ReceiveCommand;
    f.processCommand = [](int32_t s, void* block, int32_t* size) {
        if (size && *size < 512) return kBadIndex;
        return FamA_ProcessCommand(s, block);
    };
    f.readSettingsEthernet = FamA_ReadSettingsEthernet;
    f.saveSettingsEthernet = FamA_SaveSettingsEthernet;
    f.readSettingsPTP = FamA_ReadSettingsPTP;
    f.saveSettingsPTP = [](int32_t s, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
        return FamA_SaveSettingsPTP(s, a != 0, b != 0, c, d, e);
    };
    f.setVibrationControlParams = [](int32_t s, int32_t channel, double level, int32_t mode, double value,
                                     const void* data, int32_t length) {
        return FamA_SetVibrationControlParams(s, channel, mode, data, length, level, value);
    };
    f.getVibrationControlDiagnostics = FamA_GetVibrationControlDiagnostics;
    f.setDeviceLabel = FamA_SetDeviceLabel;
    f.getDeviceLabel = FamA_GetDeviceLabel;
    f.setCalibrDataADC = FamA_SetCalibrDataADC;
    f.setCalibrDataDAC = FamA_SetCalibrDataDAC;
    f.setCalibrDataDiffDAC = FamA_SetCalibrDataDiffDAC;
    f.setDefaultCalibrData = FamA_SetDefaultCalibrData;
    f.setSineBuiltinGenerator = FamA_SetSineBuiltinGenerator;
}

} // namespace varnik::quorin
