// Ganrel, the server control of the second automation protocol: a program
// that a client started with "-u NAME" hosts one (the oscilloscope program
// keeps it hidden), calls Activate, answers kWmUnit2Ready on its main window
// by reading the queued parameters, sends results with the WriteResult
// family, and calls DisActivate at exit. The control opens the client's
// block, runs one receive thread into a queue of at most 10001 parameters,
// and closes its host (WM_CLOSE, lParam 1) when the client is gone. It fires
// no events. Every method answers a code of unit2.h; 0 is success.
//
// Windows are post-office windows: the control's top-level parent
// (serverHost) and the control's own window are registered when it
// activates, so it needs a window to be useful.
//
// This header is the control's public face: a program that hosts the
// control in its own process includes it and links the control's objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "unit2/unit2_block.h"
#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"

class CGanrelApp : public COleControlModule {
public:
    CGanrelApp();
};

CGanrelApp& ganrelApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& ganrelMembers();

class CGanrelCtrl : public COleControl {
public:
    CGanrelCtrl();
    ~CGanrelCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    std::vector<varnik::com::Guid> GetPropPageIDs() override { return {}; }
    void OnTimer(UINT id) override;

    // The program's arguments Activate looks in; by default the process's
    // own (/proc/self/cmdline). A host may hand its argv instead.
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

    int32_t Activate();
    int32_t DisActivate();
    int32_t GetAmountParam(int32_t* pAmount);
    int32_t GetParam(varnik::unit2::Unit2Record* pFullValue);
    int32_t GetSizeCurParam(uint32_t* pSize);
    int32_t GetSizeMaxParam(uint32_t* pSize);
    int32_t WriteResult_txt(int32_t number, std::u16string_view text);
    int32_t WriteResult_32s(int32_t number, int32_t value);
    int32_t WriteResult_32f(int32_t number, float value);
    int32_t WriteResult_64f(int32_t number, double value);
    int32_t WriteResult_32s_arr(int32_t number, uint32_t sizeArray, const int32_t* pArray);
    int32_t WriteResult_32f_arr(int32_t number, uint32_t sizeArray, const float* pArray);
    int32_t WriteResult_64f_arr(int32_t number, uint32_t sizeArray, const double* pArray);
    // 16 bytes {u64, u32, value}; wrs_64f: 24 bytes {u64, u32, padding, double}.
    int32_t WriteResult_wrs_32s(int32_t number, const void* pValue);
    int32_t WriteResult_wrs_32f(int32_t number, const void* pValue);
    int32_t WriteResult_wrs_64f(int32_t number, const void* pValue);
    int32_t WriteResult_wrs_32s_arr(int32_t number, uint32_t sizeArray,
                                    const varnik::unit2::Unit2WrsArraySource* pValue);
    int32_t WriteResult_wrs_32f_arr(int32_t number, uint32_t sizeArray,
                                    const varnik::unit2::Unit2WrsArraySource* pValue);
    int32_t WriteResult_wrs_64f_arr(int32_t number, uint32_t sizeArray,
                                    const varnik::unit2::Unit2WrsArraySource* pValue);
    int32_t WriteResult_str(int32_t number, uint32_t size, const void* pValue);

    // Writes a record of any kind as it is (for hosts that pass records on):
    // the WriteResult codes, -60 for a record that is not of its kind's shape.
    int32_t WriteRecord(const varnik::unit2::Unit2Record& record);

    // The liveness check of timer 1: 0, -2 inactive, -22 the client's window
    // is gone (WM_CLOSE with lParam 1 posted to the own host), -23 after more
    // than five unanswered pings.
    int32_t CheckClient();
    bool IsActive() const { return m_active; }

private:
    int32_t writeResult(varnik::unit2::Kind kind, int32_t number, uint32_t count,
                        std::span<const varnik::unit2::Unit2Block::Piece> pieces, bool capacityFirst = false);
    int32_t writeArray(varnik::unit2::Kind kind, int32_t number, uint32_t sizeArray, const void* pArray);
    int32_t writeWrsScalar(varnik::unit2::Kind kind, int32_t number, const void* pValue);
    int32_t writeWrsArray(varnik::unit2::Kind kind, uint32_t element, int32_t number, uint32_t sizeArray,
                          const varnik::unit2::Unit2WrsArraySource* pValue);
    void restartTimer();

    bool m_active = false;
    std::vector<std::string> m_arguments;
    std::unique_ptr<varnik::unit2::Unit2Block> m_block;
    varnik::unit2::Unit2Queue m_queue;
    std::unique_ptr<varnik::unit2::Unit2Receiver> m_receiver;
    uint32_t m_failures = 0;
    uint32_t m_serverHost = 0;
};
