// Family A's row of operations: the entries its exports reach, the record
// entries from the family's FamilyRow and its command-block operations.
#include "famA.h"
#include "family.h"

namespace varnik::quorin {

using fam::rec;

// Connects the family's functions to a Family row, through which shared code reaches them. The
// record entries are filled first and the assignments after them add to or replace what was set.
// Functions with a matching signature are stored directly, while lambdas cast the record pointer
// or adapt the arguments of the others.
void fillFamAOperations(Family& f) {
    f.infoSize = 2048;
    fillFamARecordEntries(f);
    f.close = FamA_Close;
    f.getInfo = [](int32_t s, void* r) { return FamA_GetInfo(s, rec(r)); };
    f.getInfoUnlocked = [](int32_t s, void* r) { return FamA_GetInfoUnlocked(s, rec(r)); };
    f.putInfo = [](int32_t s, void* r) { return FamA_PutInfo(s, static_cast<const _ADC_INFO*>(r)); };
    f.applyInfo = [](int32_t s, void* r) { return FamA_ApplyInfo(s, rec(r)); };
    f.getNameDevice = FamA_GetNameDevice;
    f.sendCommand = [](int32_t s, void* block, int32_t* size) { return FamA_SendCommand(s, block, size); };
    f.receiveCommand = FamA_ReceiveCommand;
    f.processCommand = [](int32_t s, void* block, int32_t* size) {
        // A stated size under 512 is refused because FamA_ProcessCommand copies 512 bytes both
        // ways. A null size skips the check, so the caller must then provide that much.
        if (size && *size < 512) return kBadIndex;
        return FamA_ProcessCommand(s, block);
    };
    f.readSettingsEthernet = FamA_ReadSettingsEthernet;
    f.saveSettingsEthernet = FamA_SaveSettingsEthernet;
    f.readSettingsPTP = FamA_ReadSettingsPTP;
    // The row carries the two flags as bytes; any non-zero value counts as true.
    f.saveSettingsPTP = [](int32_t s, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
        return FamA_SaveSettingsPTP(s, a != 0, b != 0, c, d, e);
    };
    f.setVibrationControlParams = [](int32_t s, int32_t channel, double level, int32_t mode, double value,
                                     const void* data, int32_t length) {
        // The row and the function order their arguments differently. Level and value are both
        // doubles, so swapping them would still compile.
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
