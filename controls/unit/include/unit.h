// Unit, the control of the first automation protocol; the same control
// serves both ends. A starter calls Activate with the name of a program of
// the suite: the control reserves a slot of the shared slot table, makes the
// connection's block and events, starts the program and waits until the
// program's own Unit control registers (UnitReg with its main window). Then
// the starter sends numeric, 8-bit and UTF-16 text parameters, the program
// sends records of up to 200,000 floats, either passes a text through the
// mailbox, the starter moves, sizes, shows and measures the program's
// window, and each side pings the other. Events: 1 Ready (0: a data record
// is queued, on the starter; 1: a parameter is queued, on the program),
// 2 Lost, 3 NotActive, 4 Load.
//
// Windows are post-office windows: the control registers its top-level
// parent and its own window, and the program's window is moved, shown and
// closed by requests its own process carries out. The program is named as
// "program/arguments": a bare name of an executable of the install
// directory's bin/, started with an argument vector, never a shell.
//
// The 8-bit texts (SetParamString, UnitReadString, the mailbox) are code
// page 1251; a caller's buffer for UnitReadString and UnitRecFile holds
// 1024 bytes (kTextBytes). UnitReadTimeString's text goes into a
// std::u16string the caller names.
//
// This header is the control's public face: a program that hosts the
// control in its own process includes it and links the control's objects.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "record_queue.h"
#include "unit_block.h"
#include "varnik/com/members.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/process.h"
#include "varnik/ui/olectl.h"

namespace varnik::os {
class SharedMemory;
class NamedEvent;
} // namespace varnik::os

class CUnitApp : public COleControlModule {
public:
    CUnitApp();
    // The framework's start, then control containment.
    bool InitInstance() override;

private:
    varnik::com::TypeLibrary m_typeLibrary;
};

CUnitApp& unitApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& unitMembers();

class CUnitCtrl : public COleControl {
public:
    enum Event : varnik::com::DispId { Ready = 1, Lost = 2, NotActive = 3, Load = 4 };
    enum class Mode { None, Starter, Program };

    CUnitCtrl();
    ~CUnitCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    std::vector<varnik::com::Guid> GetPropPageIDs() override { return {}; }
    void OnTimer(UINT id) override;

    // Starter side.
    int32_t Activate(std::u16string_view name);
    int32_t DisActivate();
    int32_t SetParam(int32_t param, double value);
    int32_t SetParamString(int32_t param, const char* text);
    int32_t SetParamTimeString(int32_t param, std::u16string_view text, double timer);
    int32_t Read(int32_t* size, float* data, int32_t* param);
    int32_t UnitRead(int32_t* size, float* data, int32_t param);
    int32_t IsReady();
    int32_t SetUSize(double left, double top, double width, double height);
    int32_t ShowUnit(int32_t view);
    int32_t MoveUnit(double x, double y);
    double GetUnitWidth();
    double GetUnitHeight();
    double GetUnitLeft();
    double GetUnitTop();

    // Program side.
    int32_t UnitReg(int32_t hw);
    int32_t UnitUnReg(int32_t uhw);
    int32_t UnitWrite(int32_t size, const float* data, int32_t param);
    int32_t UnitParam(int32_t* param, double* value);
    int32_t UnitReadString(int32_t* param, char* text);
    int32_t UnitReadTimeString(int32_t* param, std::u16string* text, double* timer);
    int32_t IsReadyParam();

    // Both.
    int32_t WriteUnitData(std::u16string_view text);
    int32_t UnitRecFile(char* out);

    // The liveness check of timer 1 for the control's mode: 0, -2 not
    // opened, -10 Lost, -11 NotActive, -12 the starter is gone (and the
    // program's window was asked to close).
    int32_t CheckPeer();

    Mode mode() const { return m_mode; }
    bool opened() const { return m_opened; }
    int startedProcessId() const { return m_child.pid; }
    const std::string& blockName() const { return m_name; }
    uint32_t programWindow() const;
    std::size_t queuedParams();

private:
    int32_t openObjects(bool create);
    void closeEvents();
    void closeBlock();
    void stopThread();
    void dataThread();
    void paramThread();
    bool programRunning() const;
    void startTimer();
    void bindReady();
    int32_t setParamCommon(int32_t param,
                           const std::function<uint32_t(varnik::unit::UnitExchangeBlock&)>& fill);
    std::optional<varnik::os::WindowRect> programRect();
    double rectField(int32_t varnik::os::WindowRect::*field);

    Mode m_mode = Mode::None;
    bool m_opened = false;
    bool m_bound = false;
    std::string m_name;
    std::optional<std::size_t> m_slot;
    std::unique_ptr<varnik::os::SharedMemory> m_shm;
    varnik::unit::UnitExchangeBlock* m_block = nullptr;
    std::unique_ptr<varnik::os::NamedEvent> m_paramEvent, m_resultEvent, m_stopEvent;
    varnik::os::Child m_child;
    std::thread m_thread;
    uint32_t m_failures = 0;
    uint32_t m_ownWindow = 0;

    std::mutex m_paramLock; // the program's parameter lists; the starter's parameter writes
    std::mutex m_dataLock;  // UnitWrite and the mailbox
    static constexpr std::size_t kMaxRecords = 500; // records queued for the starter
    varnik::unit::RecordQueue m_records{kMaxRecords};
    std::deque<uint32_t> m_order;
    std::deque<varnik::unit::UnitParam> m_numbers, m_texts, m_wides;
};
