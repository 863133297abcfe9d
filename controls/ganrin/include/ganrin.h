// Ganrin, the client control of the second automation protocol: Activate
// starts a server program of the suite with "-u" and a fresh block name,
// waits for its window and then watches it; SetParam sends parameters, and
// each result the receive thread queues (at most 501) fires ReadyResult on
// the user-interface thread, to be read with ReadResult. DisActivate closes
// the server. Events: 1 ReadyResult, 2 ServerLost, 3 ServerNotActive,
// 4 ServerLoad. Every method answers a code of unit2.h; 0 is success.
//
// The server is named by its bare program name, found in the install
// directory's bin/ and started with an argument vector; its block sizes
// come from its file's size entries. Windows are post-office windows: the
// control's top-level parent and the control's own window are registered
// when it activates, so it needs a window.
//
// This header is the control's public face: a program that hosts the
// control in its own process includes it and links the control's objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "unit2/unit2_block.h"
#include "varnik/com/members.h"
#include "varnik/os/process.h"
#include "varnik/ui/olectl.h"

class CGanrinApp : public COleControlModule {
public:
    CGanrinApp();
};

CGanrinApp& ganrinApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& ganrinMembers();

class CGanrinCtrl : public COleControl {
public:
    enum Event : varnik::com::DispId { ReadyResult = 1, ServerLost = 2, ServerNotActive = 3, ServerLoad = 4 };

    CGanrinCtrl();
    ~CGanrinCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    std::vector<varnik::com::Guid> GetPropPageIDs() override { return {}; }
    void OnTimer(UINT id) override;

    // 0; -1 no identifier; -2..-6 the block; -7 the name is not a program
    // of the install directory or it did not start; -8 its window did not
    // appear. After a failure the control is inactive with nothing held.
    int32_t Activate(std::u16string_view nameServer);
    int32_t DisActivate();
    int32_t ShowUnit(int16_t view);
    int32_t GetAmountResult(int32_t* pAmount);
    int32_t ReadResult(varnik::unit2::Unit2Record* pFullValue);
    int32_t SetParam_txt(int32_t number, std::u16string_view text);
    int32_t SetParam_32s(int32_t number, int32_t value);
    int32_t SetParam_32f(int32_t number, float value);
    int32_t SetParam_64f(int32_t number, double value);
    int32_t GetSizeCurResult(uint32_t* pSize);
    int32_t GetSizeMaxResult(uint32_t* pSize);
    int32_t SetParam_str(int32_t number, uint32_t size, const void* pStructd);
    int32_t SetParam_guid_(int32_t number, const void* pGuid);

    // The liveness check of timer 1: 0, -2 inactive, -20 the server's
    // process or window is gone (ServerLost), -21 more than five unanswered
    // pings (ServerNotActive).
    int32_t CheckServer();
    bool IsActive() const { return m_active; }
    int ServerProcessId() const { return m_child.pid; }
    const std::string& BlockName() const;

private:
    int32_t writeParam(varnik::unit2::Kind kind, int32_t number, uint32_t count,
                       std::span<const varnik::unit2::Unit2Block::Piece> pieces, bool capacityFirst = false);
    void releaseAll();
    bool serverRunning() const;

    bool m_active = false;
    bool m_bound = false;
    std::unique_ptr<varnik::unit2::Unit2Block> m_block;
    varnik::unit2::Unit2Queue m_queue;
    std::unique_ptr<varnik::unit2::Unit2Receiver> m_receiver;
    varnik::os::Child m_child;
    uint32_t m_failures = 0;
};
