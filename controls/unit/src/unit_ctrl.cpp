/*
 * Runs either end of a connection between two processes over a shared exchange block and named
 * events. On the starter, Activate makes these objects, spawns the program and polls until UnitReg
 * in the new process has written its window into the block. Parameters then travel from
 * setParamCommon to paramThread, and records from UnitWrite to dataThread; each direction has a
 * token flag that the writer takes and the reading thread gives back. The reading threads queue
 * what arrives and post a message that becomes the Ready event, while a timer runs CheckPeer. A
 * thread has to be stopped before its events are closed.
 */
#include "unit.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <poll.h>

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "unit2/unit2.h"
#include "unit2/unit2_program.h"
#include "varnik/os/log.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::com;
using namespace varnik::unit;
using varnik::unit2::periodMs;

namespace {

constexpr UINT kCheckTimer = 1;
constexpr int32_t kCheckPeriodMs = 3000;
constexpr int32_t kPingTimeoutMs = 1000;
// Together with kPollMs this gives the wait for registration: 1000 polls of 10 ms are 10000 ms,
// before periodMs is applied in Activate.
constexpr int32_t kRegisterPolls = 1000;
constexpr int32_t kPollMs = 10;
constexpr int32_t kMinRegisterWaitMs = 5000; // a loaded machine starting a program with a window
// How long a writer waits for the other side to free the parameter or data token; the wait runs
// under the writer's lock, so further writers of the same control queue up behind it.
constexpr int32_t kTokenWaitMs = 10000;
constexpr int32_t kStopWaitMs = 10000;
// Timeouts in a row that CheckPeer lets pass on the starter: the counter has to exceed 5, so the
// sixth unanswered ping is the first to raise NotActive.
constexpr uint32_t kMaxUnanswered = 5;
// One limit for the three kinds of parameters together, since it is compared with the length of
// m_order.
constexpr std::size_t kMaxParams = 1000;

// Pairs a view number taken by ShowUnit with a window command; a number without a row does
// nothing.
struct ShowRow {
    int32_t view;
    varnik::os::ShowCommand command;
};
constexpr ShowRow kShowRows[] = {
    {0, varnik::os::ShowCommand::Hide},
    {1, varnik::os::ShowCommand::Show},
    {2, varnik::os::ShowCommand::Restore},
};

// Both ends build the event names from the block's name alone, so the prefixes here and in
// eventResultName must be the same in the starter and in the program. A block "ab" gives
// "Event_ab" for parameters and "EventResult_ab" for records.
std::string paramEventName(std::string_view block) {
    return "Event_" + std::string(block);
}
std::string eventResultName(std::string_view block) {
    return "EventResult_" + std::string(block);
}

// "prog/-x 5": the program's bare name before the first '/', the
// arguments after it split at blanks.
std::vector<std::string> argumentVector(std::string_view name) {
    const std::size_t slash = name.find('/');
    // Without a '/', slash is npos and substr hands over the whole name. An empty path makes the
    // vector empty too, which Activate answers with kNotStarted.
    const std::filesystem::path program =
        varnik::unit2::resolveServerProgram(name.substr(0, slash), varnik::os::installDir());
    if (program.empty()) return {};
    std::vector<std::string> argv{program.string()};
    if (slash == std::string_view::npos) return argv;
    std::string_view rest = name.substr(slash + 1);
    // Runs of blanks count as one and quotes have no special meaning. For "prog/-x  5" the rest is
    // "-x  5": the first pass takes "-x" and leaves "  5", the second skips the blanks and takes
    // "5". Trailing blanks leave nothing to find and end the loop.
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find(' ');
        argv.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return argv;
}

// A started program is reaped when it ends, so none is left a zombie.
void reapLater(varnik::os::Child child) {
    if (child.pid <= 0) return;
    // The detached thread works on its own copy of the Child and touches nothing of the control,
    // so the control may be destroyed while the program still runs, and the caller does not wait
    // for the program to end.
    std::thread([child]() mutable {
        varnik::os::waitChild(child);
        varnik::os::closeChild(child);
    }).detach();
}

template <class T> void dropOldest(std::deque<T>& list) {
    if (!list.empty()) list.pop_front();
}

} // namespace

CUnitCtrl::CUnitCtrl() : COleControl(unitApp()) {}

// The order matters: the mode's own shutdown comes first, as it still needs the block and the
// window. stopThread then makes sure no thread is joinable, because destroying a joinable
// std::thread ends the process. The block goes last, since the threads work on it through a plain
// reference.
CUnitCtrl::~CUnitCtrl() {
    if (m_opened && m_mode == Mode::Starter) DisActivate();
    if (m_opened && m_mode == Mode::Program) UnitUnReg(0);
    stopThread();
    if (m_slot) UnitSlotTable::instance()->release(*m_slot);
    reapLater(m_child);
    closeBlock();
}

// Gives 0 while no block is mapped or no window has been written. The word is written by the other
// process, so callers that depend on it being the child's window compare its process id as well.
uint32_t CUnitCtrl::programWindow() const {
    return m_block ? loadWord(m_block->programWindow) : 0;
}

// ---- objects

int32_t CUnitCtrl::openObjects(bool create) {
    std::error_code ec;
    auto ev = varnik::os::NamedEvent::open(paramEventName(m_name), false, false, ec);
    // The program side opens the starter's objects: one it had to make is not theirs.
    if (!ev || (!create && ev->created())) return kNoParamEvent;
    auto evr = varnik::os::NamedEvent::open(eventResultName(m_name), false, false, ec);
    if (!evr || (!create && evr->created())) return kNoResultEvent;
    auto stop = varnik::os::NamedEvent::create(true, false);
    if (!stop) return kNoStopEvent;
    // Activate and UnitReg both call closeBlock before they come here, so each connection maps its
    // own block. The test on created() works in both directions: the starter refuses a block that
    // already exists, and the program refuses one that it would have made itself.
    if (!m_shm) {
        auto shm = varnik::os::SharedMemory::open(
            m_name, sizeof(UnitExchangeBlock),
            create ? varnik::os::OpenMode::CreateNew : varnik::os::OpenMode::OpenExisting, ec);
        if (!shm || shm->created() != create) return kNoMapping;
        // The size is checked before the cast, because all later code reads and writes the block
        // as a full UnitExchangeBlock.
        if (!shm->data() || shm->size() < sizeof(UnitExchangeBlock)) return kNoView;
        m_shm = std::move(shm);
        m_block = static_cast<UnitExchangeBlock*>(m_shm->data());
    }
    m_paramEvent = std::move(ev);
    m_resultEvent = std::move(evr);
    m_stopEvent = std::move(stop);
    return kOk;
}

void CUnitCtrl::closeEvents() {
    m_paramEvent.reset();
    m_resultEvent.reset();
    m_stopEvent.reset();
}

// m_block points into the mapping that m_shm owns, so it is cleared before the mapping goes. No
// thread may be running at this point.
void CUnitCtrl::closeBlock() {
    closeEvents();
    m_block = nullptr;
    m_shm.reset();
}

// Sets the stop event and waits for the thread to leave its loop. This must come before
// closeEvents, as the thread holds raw pointers to the events. Calling it again, or without a
// thread, does nothing.
void CUnitCtrl::stopThread() {
    if (!m_thread.joinable()) return;
    if (m_stopEvent) m_stopEvent->set();
    m_thread.join();
}

// Registers the control's window and turns posted kWmUnitReady messages into the Ready event, with
// the message's first parameter as its argument. Without a window m_ownWindow stays as it was.
// m_bound keeps handlers from piling up when the control connects again.
void CUnitCtrl::bindReady() {
    wxWindow* own = GetSafeHwnd();
    if (!own) return;
    m_ownWindow = varnik::ui::registerWindow(own);
    if (m_bound) return;
    own->Bind(
        varnik::ui::EVT_WINDOW_MESSAGE,
        [this](varnik::ui::WindowMessageEvent& e) {
            FireEvent(Ready, {Variant(static_cast<int32_t>(e.GetWParam()))});
        },
        kWmUnitReady);
    m_bound = true;
}

// Clears the count of unanswered pings, so a new connection starts with the full allowance.
void CUnitCtrl::startTimer() {
    m_failures = 0;
    SetTimer(kCheckTimer, static_cast<UINT>(periodMs(kCheckPeriodMs)));
}

// Asks without waiting. A missing pidfd and a failed poll both count as not running, since only a
// result of 0 means the process is still there.
bool CUnitCtrl::programRunning() const {
    if (m_child.pidfd < 0) return false;
    pollfd p{m_child.pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0; // readable once the process has ended
}

// ---- starter

int32_t CUnitCtrl::Activate(std::u16string_view name) {
    if (m_mode == Mode::Starter) DisActivate(); // a new program replaces the one started before
    // What is left after DisActivate is the Program mode: a control serves one end at a time.
    if (m_mode != Mode::None) return kNoMapping;
    UnitSlotTable* table = UnitSlotTable::instance();
    if (!table) return kNoSlot;
    const auto block = varnik::unit2::newBlockName();
    if (!block) return kNoGuid;
    // The slot is taken under the starter's own process id, as the program has none yet; setHolder
    // passes it on after the spawn.
    const auto slot = table->take(*block, static_cast<uint32_t>(varnik::os::currentProcessId()));
    if (!slot) return kNoSlot;
    // Undoes everything up to the spawn. Once the program runs, this is no longer used: the later
    // failure keeps the block and the mode so that DisActivate can still work on them.
    auto fail = [&](int32_t code) {
        table->release(*slot);
        closeBlock();
        m_name.clear();
        return code;
    };
    // The block of an earlier connection stayed mapped until now.
    closeBlock();
    m_name = *block;
    if (int32_t rc = openObjects(true); rc != kOk) return fail(rc);
    UnitExchangeBlock& b = *m_block;
    // Both tokens start out free, or the first SetParam and the first UnitWrite would wait for a
    // reader that has nothing to give back. Registered stays down until the program's window has
    // been seen.
    setFlag(b, Flag::ParamFree, true);
    setFlag(b, Flag::DataFree, true);
    setFlag(b, Flag::Registered, false);

    const std::vector<std::string> argv = argumentVector(varnik::os::utf16ToUtf8(name));
    if (argv.empty()) return fail(kNotStarted);
    std::error_code ec;
    m_child = varnik::os::spawn(argv, ec);
    if (ec) {
        m_child = {};
        return fail(kNotStarted);
    }
    m_opened = true;
    m_slot = slot;
    // UnitReg looks for the slot that carries its own process id and takes the block's name from
    // it, which is how the program learns which block to open.
    table->setHolder(*slot, static_cast<uint32_t>(m_child.pid));
    wxWindow* own = GetSafeHwnd();
    wxWindow* host = own ? wxGetTopLevelParent(own) : nullptr;
    // Has to come before the next line, because it fills m_ownWindow, the window that dataThread
    // posts its messages to.
    bindReady();
    b.starterControl = m_ownWindow;
    storeWord(b.starterHost, host ? varnik::ui::registerWindow(host) : 0);
    m_mode = Mode::Starter;

    // The floor applies after periodMs. If periodMs gave 2000 ms, the wait would still be 5000 ms,
    // which makes 500 polls of 10 ms; with 10000 ms it is 1000 polls.
    const int32_t polls = std::max(periodMs(kRegisterPolls * kPollMs), kMinRegisterWaitMs) / kPollMs;
    bool registered = false;
    // Blocks the calling thread until the program registers, ends or runs out of time. A window
    // counts only when it belongs to the started process, so some other number in the block is not
    // taken for a registration. A program that has ended breaks off the wait early.
    for (int32_t i = 0; i < polls && !registered; ++i) {
        wxMilliSleep(kPollMs);
        const uint32_t w = loadWord(b.programWindow);
        registered = w != 0 && varnik::os::windowProcessId(w) == m_child.pid;
        if (!registered && !programRunning()) break;
    }
    if (!registered) {
        // The program keeps running, as the caller may still want to end it
        // with DisActivate; the slot is free for the next starter.
        table->release(*slot);
        m_slot.reset();
        return kNotRegistered;
    }
    m_slot.reset(); // the program freed it when it registered
    FireEvent(Load, {});
    setFlag(b, Flag::Registered, true);
    // UnitReg writes programControl before programWindow, so the control's window is already in
    // place once the loop above has seen the main window. It stays 0 when the program's control
    // has no window, and then no Ready messages are asked for.
    const uint32_t pc = loadWord(b.programControl);
    setFlag(b, Flag::NotifyProgram, pc != 0 && varnik::os::isWindow(pc));
    m_thread = std::thread([this] { dataThread(); });
    startTimer();
    return kOk;
}

// Ends the connection but not the mapping: the block stays until the next Activate, UnitReg or the
// destructor. Records already in m_records are left there too, and Read and UnitRead can still
// fetch them, since neither looks at the mode. In any other mode the call does nothing and gives
// kOk.
int32_t CUnitCtrl::DisActivate() {
    if (m_mode != Mode::Starter) return kOk;
    stopThread();
    if (m_opened) {
        const uint32_t w = loadWord(m_block->programWindow);
        // The close request goes out only if the window still belongs to the child, as a window
        // number alone could by now stand for something else.
        if (w && varnik::os::windowProcessId(w) == m_child.pid) varnik::os::closeWindow(w, 0, 0);
        // The Child is handed to the reaper and then replaced by an empty one, so the destructor
        // does not wait for the same process a second time.
        reapLater(m_child);
        m_child = {};
        m_opened = false;
        KillTimer(kCheckTimer);
    }
    if (m_slot) {
        UnitSlotTable::instance()->release(*m_slot);
        m_slot.reset();
    }
    closeEvents();
    m_mode = Mode::None;
    return kOk;
}

// The starter's reader of data records: it moves each record from the block to m_records and gives
// the token back. It runs from a successful Activate until stopThread.
void CUnitCtrl::dataThread() {
    varnik::os::NamedEvent* events[] = {m_stopEvent.get(), m_resultEvent.get()};
    UnitExchangeBlock& b = *m_block;
    // Read once, so all messages of this connection go to the same window.
    const uint32_t announceTo = b.starterControl;
    for (;;) {
        // Index 1 is the result event. Index 0, the stop event, and any other answer end the
        // thread.
        if (varnik::os::NamedEvent::waitAny(events) != 1) return;
        // A wake-up without a ready record leaves the token alone, as the program may just be
        // filling the block.
        if (loadWord(b.dataState) != kDataReady) continue;
        switch (m_records.take(b)) {
        case RecordQueue::Taken::Queued:
            if (announceTo) varnik::os::postMessage(announceTo, kWmUnitReady, 0, 0);
            break;
        case RecordQueue::Taken::NoMemory:
            varnik::os::debugOut("Unit: a data record was dropped: no memory\n");
            break;
        case RecordQueue::Taken::Nothing:
            break;
        }
        // A record refused for its count is dropped like a taken one, so
        // the program is not left waiting for the token.
        storeWord(b.dataState, 0);
        setFlag(b, Flag::DataFree, true);
    }
}

// The common path of the three parameter setters. With the token taken, the block's parameter
// fields belong to this call: the number and the value are written first, then the kind, then the
// event is set. The token is not given back here; paramThread frees it after reading, so a second
// parameter waits until the first has been queued.
int32_t CUnitCtrl::setParamCommon(int32_t param, const std::function<uint32_t(UnitExchangeBlock&)>& fill) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    std::lock_guard g(m_paramLock);
    UnitExchangeBlock& b = *m_block;
    if (!takeToken(b, Flag::ParamFree, periodMs(kTokenWaitMs))) return kTokenBusy;
    b.paramNumber = param;
    // fill runs before storeWord, being its argument, so the value is complete when the kind
    // becomes visible to the program.
    storeWord(b.paramKind, fill(b));
    m_paramEvent->set();
    return kOk;
}

int32_t CUnitCtrl::SetParam(int32_t param, double value) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    // The flag goes up at the end of a successful Activate and down when CheckPeer finds the
    // program gone or the program calls UnitUnReg.
    if (!flag(*m_block, Flag::Registered)) return kLost;
    return setParamCommon(param, [value](UnitExchangeBlock& b) {
        b.paramValue = value;
        return kParamNumber;
    });
}

int32_t CUnitCtrl::SetParamString(int32_t param, const char* text) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    if (!text) return kNullData;
    // Reads no further than kTextBytes, even if the text has no terminator within them. A length
    // of 1023 is kept and its terminator lands on index 1023; a result of 1024 means too long, and
    // the text goes out empty while the call still gives kOk.
    const std::size_t n = strnlen(text, kTextBytes);
    return setParamCommon(param, [&](UnitExchangeBlock& b) {
        const std::size_t keep = n < kTextBytes ? n : 0; // a longer text goes as an empty one
        std::memcpy(b.paramText, text, keep);
        b.paramText[keep] = '\0';
        return kParamText;
    });
}

int32_t CUnitCtrl::SetParamTimeString(int32_t param, std::u16string_view text, double) {
    // The text ends at its first NUL; without one, find gives npos and substr keeps it whole.
    const std::u16string_view t = text.substr(0, text.find(u'\0'));
    const bool tooLong = t.size() >= kWideUnits;
    const int32_t rc = setParamCommon(param, [&](UnitExchangeBlock& b) {
        const std::size_t keep = tooLong ? 0 : t.size();
        std::memcpy(b.paramWideText, t.data(), keep * sizeof(char16_t));
        b.paramWideText[keep] = u'\0';
        return kParamWide;
    });
    // The length is reported only when the empty text was really sent; a failed send keeps its own
    // code.
    return rc == kOk && tooLong ? kWideTooLong : rc;
}

// Takes whatever record is at the front, whatever its parameter. A null data pointer is tested
// before the empty record, so a caller who only asks for size and param gets kOk even for a size
// of 0.
int32_t CUnitCtrl::Read(int32_t* size, float* data, int32_t* param) {
    const RecordQueue::Front f = m_records.read(data, [](const RecordQueue::Front&) { return true; });
    if (!f.present) return kNoData;
    if (size) *size = f.size;
    if (param) *param = f.param;
    if (!data) return kOk;
    if (f.size == 0) return kNoValues;
    return kOk;
}

// Like Read, but only for the front record and only if it carries the given parameter; a matching
// record further back is not looked for. On kOtherParam the size is left unset. Unlike Read, a
// null data pointer gives kNullData, though the size has been reported by then.
int32_t CUnitCtrl::UnitRead(int32_t* size, float* data, int32_t param) {
    const RecordQueue::Front f =
        m_records.read(data, [param](const RecordQueue::Front& r) { return r.param == param; });
    if (!f.present) return kNoData;
    if (f.param != param) return kOtherParam;
    if (size) *size = f.size;
    if (!data) return kNullData;
    if (f.size == 0) return kNoValues;
    return kOk;
}

int32_t CUnitCtrl::IsReady() {
    return m_records.empty() ? 0 : 1;
}

// ---- the program's window

int32_t CUnitCtrl::SetUSize(double left, double top, double width, double height) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    // The owner's layer sizes the window, then hands it WM_SIZING.
    varnik::os::moveWindow(programWindow(), static_cast<int32_t>(left), static_cast<int32_t>(top),
                           static_cast<int32_t>(width), static_cast<int32_t>(height));
    return kOk;
}

// A move request carries a size too, so the current one is read first and sent back unchanged.
// Without a rectangle nothing is moved, and the answer is still kOk.
int32_t CUnitCtrl::MoveUnit(double x, double y) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    if (const auto r = programRect())
        varnik::os::moveWindow(programWindow(), static_cast<int32_t>(x), static_cast<int32_t>(y), r->width,
                               r->height);
    return kOk;
}

int32_t CUnitCtrl::ShowUnit(int32_t view) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    // Only the low 16 bits count, read as a signed number: 0x10001 becomes 1 and shows the window,
    // 0xFFFF becomes -1, matches no row and changes nothing.
    const int32_t v = static_cast<int16_t>(view & 0xFFFF);
    for (const ShowRow& row : kShowRows)
        if (row.view == v) varnik::os::showWindow(programWindow(), row.command);
    return kOk;
}

// Measures the window only while it belongs to the started process.
std::optional<varnik::os::WindowRect> CUnitCtrl::programRect() {
    const uint32_t w = programWindow();
    if (!w || varnik::os::windowProcessId(w) != m_child.pid) return std::nullopt;
    return varnik::os::windowRect(w);
}

// Serves the four getters through a pointer to the wanted field. Not opened gives kNoMapping as a
// double, and a window that cannot be measured gives 0.0.
double CUnitCtrl::rectField(int32_t varnik::os::WindowRect::*field) {
    if (!m_opened || m_mode != Mode::Starter) return kNoMapping;
    const auto r = programRect();
    return r ? static_cast<double>((*r).*field) : 0.0;
}

double CUnitCtrl::GetUnitWidth() {
    return rectField(&varnik::os::WindowRect::width);
}
double CUnitCtrl::GetUnitHeight() {
    return rectField(&varnik::os::WindowRect::height);
}
double CUnitCtrl::GetUnitLeft() {
    return rectField(&varnik::os::WindowRect::x);
}
double CUnitCtrl::GetUnitTop() {
    return rectField(&varnik::os::WindowRect::y);
}

// ---- liveness

void CUnitCtrl::OnTimer(UINT id) {
    if (id == kCheckTimer) CheckPeer();
}

// The two ends judge silence differently. The starter counts timeouts and raises NotActive after
// too many, but Lost when the process or its window is gone. The program puts up with a starter
// that only times out, and closes its own window when the starter's window no longer exists. The
// timer calls this, and so does UnitWrite when it cannot get the token.
int32_t CUnitCtrl::CheckPeer() {
    if (!m_opened || !m_block) return kNoMapping;
    if (m_mode == Mode::Starter) {
        const uint32_t w = programWindow();
        if (programRunning() && w && varnik::os::windowProcessId(w) == m_child.pid) {
            switch (varnik::os::ping(w, periodMs(kPingTimeoutMs))) {
            case varnik::os::PingResult::Answered:
                m_failures = 0;
                return kOk;
            case varnik::os::PingResult::TimedOut:
                // An answered ping clears the counter, so only timeouts in a row add up. The
                // counter is not reset here, so each further timeout raises NotActive again.
                if (++m_failures > kMaxUnanswered) {
                    FireEvent(NotActive, {});
                    return kNotActive;
                }
                return kOk;
            case varnik::os::PingResult::Gone:
                break;
            }
        }
        // Reached when the process has ended, the window is not the child's or the ping found it
        // gone. Dropping the flag makes SetParam answer kLost from now on.
        setFlag(*m_block, Flag::Registered, false);
        FireEvent(Lost, {});
        return kLost;
    }
    const uint32_t starter = loadWord(m_block->starterHost);
    const auto gone = [this] {
        varnik::os::closeWindow(programWindow(), 0, 0);
        return kStarterGone;
    };
    // A host of 0 is what Activate stores when the starter's control has no window; it counts as
    // gone.
    if (!starter || !varnik::os::isWindow(starter)) return gone();
    switch (varnik::os::ping(starter, periodMs(kPingTimeoutMs))) {
    case varnik::os::PingResult::Answered:
        m_failures = 0;
        return kOk;
    case varnik::os::PingResult::TimedOut:
        return kOk;
    case varnik::os::PingResult::Gone:
        break;
    }
    return gone();
}

// ---- program

int32_t CUnitCtrl::UnitReg(int32_t hw) {
    if (hw == 0) return kNullWindow;
    if (m_mode != Mode::None || m_opened) return kNoMapping;
    const int self = varnik::os::currentProcessId();
    // Only a window of this process registers it: its slot is this process's.
    const uint32_t window = static_cast<uint32_t>(hw);
    const int owner = varnik::os::windowProcessId(window);
    // An owner of 0 passes here and is answered with kLost further down, once the block has been
    // opened.
    if (owner != 0 && owner != self) return kNoSlot;
    UnitSlotTable* table = UnitSlotTable::instance();
    if (!table) return kNoSlot;
    const auto snap = table->snapshot();
    std::string name;
    for (const UnitSlot& s : snap.slots)
        if (s.processId == static_cast<uint32_t>(self))
            for (std::size_t i = 0; i + 1 < kSlotNameUnits && s.name[i] != 0 && s.name[i] < 0x80; ++i)
                name.push_back(static_cast<char>(s.name[i]));
    if (name.empty()) return kNoSlot;
    closeBlock(); // an earlier registration's block
    m_name = name;
    if (int32_t rc = openObjects(false); rc != kOk) {
        closeBlock();
        m_name.clear();
        return rc;
    }
    // Claimed only after the objects are open, so an attempt that failed before this leaves the
    // slot in the table for another call.
    table->claim(static_cast<uint32_t>(self));
    m_mode = Mode::Program;
    m_opened = true;
    UnitExchangeBlock& b = *m_block;
    bindReady();
    storeWord(b.dataTextSet, 0);
    storeWord(b.programControl, m_ownWindow);
    // Written last of the three words: the starter goes on as soon as it sees this one and then
    // reads programControl.
    storeWord(b.programWindow, window);
    // The mode and the open block stay on this return, while no thread or timer is started.
    // UnitUnReg has to be called before the next UnitReg.
    if (owner == 0 || !varnik::os::isWindow(window)) return kLost;
    m_thread = std::thread([this] { paramThread(); });
    startTimer();
    return kOk;
}

// The flag drops first, so the starter's SetParam refuses new values while this side shuts down.
// The thread is stopped before its events close; the block stays mapped for closeBlock to release
// later. Parameters still queued can be read afterwards.
int32_t CUnitCtrl::UnitUnReg(int32_t) {
    if (m_mode != Mode::Program) return kOk;
    KillTimer(kCheckTimer);
    if (m_block) setFlag(*m_block, Flag::Registered, false);
    stopThread();
    m_opened = false;
    closeEvents();
    m_mode = Mode::None;
    return kOk;
}

// The program's reader of parameters. Each kind has its own list, and m_order keeps the kinds in
// order of arrival, with one entry for each queued parameter. The first entry of a kind therefore
// always belongs to the front of that kind's list, and every change must touch both under
// m_paramLock.
void CUnitCtrl::paramThread() {
    varnik::os::NamedEvent* events[] = {m_stopEvent.get(), m_paramEvent.get()};
    UnitExchangeBlock& b = *m_block;
    for (;;) {
        if (varnik::os::NamedEvent::waitAny(events) != 1) return;
        std::lock_guard g(m_paramLock);
        std::optional<varnik::unit::UnitParam> p;
        try {
            p = readParam(b);
        } catch (const std::bad_alloc&) {
        }
        if (!p) continue; // an unknown kind: nothing is cleared
        // Makes room by dropping the oldest parameter of any kind: with 1000 queued and a text at
        // the front of m_order, that entry and the front of m_texts go, and the new one brings the
        // count back to 1000.
        if (m_order.size() >= kMaxParams) {
            const uint32_t oldest = m_order.front();
            m_order.pop_front();
            dropOldest(oldest == kParamNumber ? m_numbers : oldest == kParamText ? m_texts : m_wides);
        }
        const uint32_t kind = p->kind;
        (kind == kParamNumber ? m_numbers : kind == kParamText ? m_texts : m_wides).push_back(std::move(*p));
        m_order.push_back(kind);
        // The kind is cleared before the token is freed, since the starter may write the next
        // parameter the moment ParamFree is up. By then the value has been copied into the lists.
        storeWord(b.paramKind, 0);
        setFlag(b, Flag::ParamFree, true);
        if (flag(b, Flag::NotifyProgram) && m_ownWindow)
            varnik::os::postMessage(m_ownWindow, kWmUnitReady, 1, 0);
    }
}

std::size_t CUnitCtrl::queuedParams() {
    std::lock_guard g(m_paramLock);
    return m_order.size();
}

// Reports the oldest parameter of any kind but removes only a number. A text gives its number and
// the value 0 and stays at the front, so repeated calls give the same answer until UnitReadString
// or UnitReadTimeString takes it.
int32_t CUnitCtrl::UnitParam(int32_t* param, double* value) {
    std::lock_guard g(m_paramLock);
    if (m_order.empty()) return kNoParam;
    const uint32_t kind = m_order.front();
    auto& list = kind == kParamNumber ? m_numbers : kind == kParamText ? m_texts : m_wides;
    if (list.empty()) return kNoParam;
    if (param) *param = list.front().number;
    if (kind != kParamNumber) {
        if (value) *value = 0;
        return kOk;
    }
    if (value) *value = list.front().value;
    list.pop_front();
    m_order.pop_front();
    return kOk;
}

// Takes the oldest 8-bit text even when other kinds arrived before it. The buffer must hold
// kTextBytes, as up to 1023 bytes and a terminator are written. With a null text the parameter is
// removed all the same.
int32_t CUnitCtrl::UnitReadString(int32_t* param, char* text) {
    std::lock_guard g(m_paramLock);
    if (m_texts.empty()) return kNoTextParam;
    const varnik::unit::UnitParam& p = m_texts.front();
    if (param) *param = p.number;
    if (text) {
        const std::size_t n = std::min(p.text.size(), kTextBytes - 1);
        std::memcpy(text, p.text.data(), n);
        text[n] = '\0';
    }
    m_texts.pop_front();
    // Removes the matching entry to keep m_order in step with the list: number, text, number
    // becomes number, number.
    if (auto it = std::find(m_order.begin(), m_order.end(), kParamText); it != m_order.end())
        m_order.erase(it);
    return kOk;
}

int32_t CUnitCtrl::UnitReadTimeString(int32_t* param, std::u16string* text, double*) {
    std::lock_guard g(m_paramLock);
    if (m_wides.empty()) return kNoTextParam;
    const varnik::unit::UnitParam& p = m_wides.front();
    if (param) *param = p.number;
    if (text) *text = p.wide;
    // p refers to the front element, so the pop has to follow the copies.
    m_wides.pop_front();
    if (auto it = std::find(m_order.begin(), m_order.end(), kParamWide); it != m_order.end())
        m_order.erase(it);
    return kOk;
}

int32_t CUnitCtrl::IsReadyParam() {
    std::lock_guard g(m_paramLock);
    return m_order.empty() ? 0 : 1;
}

// Sends one record: the count, the values and the parameter are written under the data token, and
// dataState goes last to mark them complete before the event wakes dataThread.
int32_t CUnitCtrl::UnitWrite(int32_t size, const float* data, int32_t param) {
    if (!m_opened || m_mode != Mode::Program) return kNoMapping;
    if (!data) return kNullData;
    std::lock_guard g(m_dataLock);
    // A larger size is cut, not refused: 250000 sends the first 200000 values. Zero and negative
    // sizes return before the token is taken, as nobody would give it back.
    const int32_t count = std::min(size, static_cast<int32_t>(kMaxValues));
    if (count <= 0) return kNoValues;
    UnitExchangeBlock& b = *m_block;
    if (!takeToken(b, Flag::DataFree, periodMs(kTokenWaitMs))) return CheckPeer();
    b.dataCount = count;
    std::memcpy(b.dataValues, data, static_cast<std::size_t>(count) * sizeof(float));
    b.dataParam = param;
    storeWord(b.dataState, kDataReady);
    m_resultEvent->set();
    return kOk;
}

// ---- the mailbox

int32_t CUnitCtrl::WriteUnitData(std::u16string_view text) {
    if (!m_opened || !m_block) return kNoMapping;
    const std::string ansi =
        varnik::os::utf8ToCp1251(varnik::os::utf16ToUtf8(text.substr(0, text.find(u'\0'))));
    std::lock_guard g(m_dataLock);
    UnitExchangeBlock& b = *m_block;
    // One byte is kept for the terminator: 1023 bytes of code page 1251 fit, 1024 do not. A text
    // that is too long empties the mailbox, so the reader does not take the previous text for this
    // one.
    if (ansi.size() + 1 > kTextBytes) {
        b.dataText[0] = '\0';
        storeWord(b.dataTextSet, 0);
        return kTextTooLong;
    }
    std::memcpy(b.dataText, ansi.data(), ansi.size());
    b.dataText[ansi.size()] = '\0';
    storeWord(b.dataTextSet, 1);
    return kOk;
}

// Copies the text and leaves it in the mailbox, so a second call gives it again. The copy is
// bounded by the field's size, whatever the other process has left there, and out must have room
// for kTextBytes.
int32_t CUnitCtrl::UnitRecFile(char* out) {
    if (!m_opened || !m_block) return kNoMapping;
    if (!out) return kTextTooLong;
    std::lock_guard g(m_dataLock);
    (void)loadWord(m_block->dataTextSet); // the text written before it is seen
    const std::string t = boundedText(m_block->dataText, kTextBytes);
    std::memcpy(out, t.data(), t.size());
    out[t.size()] = '\0';
    return kOk;
}

// ---- dispatch

namespace {

using C = CUnitCtrl;

// Makes the dispatch member for a getter that takes nothing and returns a double, so the four
// window getters share one wrapper.
DispatchMember real(DispId id, std::string name, double (C::*fn)()) {
    return dispMethod<C>(id, std::move(name), VarType::R8, {},
                         [fn](C& c, std::span<Variant>) { return Variant((c.*fn)()); });
}

// The table behind the dispatch interface. Callers reach a member by its number, so an existing
// number must keep its meaning. Each handler picks its arguments by position, so the list of types
// and the indexes in the lambda have to be changed together.
struct UnitRows : MemberTable<CUnitCtrl> {
    static std::vector<MemberRow> buildMembers() {
        using V = VarType;
        using A = std::span<Variant>;
        return {
            coded(
                1, "DisActivate", {}, [](C& c, A) { return c.DisActivate(); }, "long", {},
                "Close the started program; always 0"),
            coded(
                2, "UnitReg", {V::I4}, [](C& c, A a) { return c.UnitReg(i4(a[0])); }, "long",
                {{"hw", "long"}},
                "Register the started program's window; 0, -101 null, -8 no slot for this process, -2..-5, "
                "-9 the connection's objects, -10 not a window"),
            coded(
                3, "UnitWrite", {V::I4, V::Ptr, V::I4},
                [](C& c, A a) { return c.UnitWrite(i4(a[0]), ptr<const float>(a[1]), i4(a[2])); }, "long",
                {{"size", "long"}, {"data", "float*"}, {"param", "long"}},
                "Send up to 200000 values; 0, -2 not opened, -100 null, -53 no values, -12 the starter is "
                "gone"),
            // Answered, though the type library does not describe it.
            coded(
                4, "UnitRead", {V::Ptr, V::Ptr, V::I4},
                [](C& c, A a) { return c.UnitRead(ptr<int32_t>(a[0]), ptr<float>(a[1]), i4(a[2])); }, "", {},
                "", false),
            coded(
                5, "Read", {V::Ptr, V::Ptr, V::Ptr},
                [](C& c, A a) { return c.Read(ptr<int32_t>(a[0]), ptr<float>(a[1]), ptr<int32_t>(a[2])); },
                "long", {{"size", "long*"}, {"data", "float*"}, {"param", "long*"}},
                "Oldest record (a null data pointer only reports size and param); -55 none, -53 no values"),
            // Answered, though the type library does not describe it.
            coded(
                6, "Write", {V::I4, V::Ptr, V::I4}, [](C&, A) { return static_cast<int32_t>(kNotServed); },
                "", {}, "", false),
            coded(
                7, "Activate", {V::Text}, [](C& c, A a) { return c.Activate(a[0].asText()); }, "long",
                {{"name", "BSTR"}},
                "Start a program of the install directory (program/arguments) and wait for it to register; "
                "0, -8 no free slot, -1, -2..-5, -9 objects, -6 not started, -7 did not register"),
            coded(
                8, "SetParam", {V::I4, V::R8}, [](C& c, A a) { return c.SetParam(i4(a[0]), a[1].asR8()); },
                "long", {{"param", "long"}, {"value", "double"}},
                "Numeric parameter; 0, -2, -10 not registered, -22 token busy"),
            coded(
                9, "UnitParam", {V::Ptr, V::Ptr},
                [](C& c, A a) { return c.UnitParam(ptr<int32_t>(a[0]), ptr<double>(a[1])); }, "long",
                {{"param", "long*"}, {"value", "double*"}},
                "Oldest parameter (a text one only reports its number); -62 none"),
            method(
                10, "IamActive", VarType::Empty, {}, [](C&, A) { return Variant(); }, "void", {},
                "Does nothing"),
            coded(
                11, "SetUSize", {V::R8, V::R8, V::R8, V::R8},
                [](C& c, A a) { return c.SetUSize(a[0].asR8(), a[1].asR8(), a[2].asR8(), a[3].asR8()); },
                "long", {{"left", "double"}, {"top", "double"}, {"width", "double"}, {"height", "double"}},
                "Move and size the started program's window; -2"),
            // The type library says short; the value is taken as a long whose low 16 bits count.
            coded(
                12, "ShowUnit", {V::I4}, [](C& c, A a) { return c.ShowUnit(i4(a[0])); }, "long",
                {{"View", "short"}}, "0 hide, 1 show, 2 restore and raise; -2"),
            coded(
                13, "MoveUnit", {V::R8, V::R8},
                [](C& c, A a) { return c.MoveUnit(a[0].asR8(), a[1].asR8()); }, "long",
                {{"X", "double"}, {"Y", "double"}}, "Move the program's window; -2"),
            row(real(14, "GetUnitWidth", &C::GetUnitWidth), "double", {},
                "Width of the program's window; -2"),
            row(real(15, "GetUnitHeight", &C::GetUnitHeight), "double", {},
                "Height of the program's window; -2"),
            row(real(16, "GetUnitLeft", &C::GetUnitLeft), "double", {}, "Left of the program's window; -2"),
            row(real(17, "GetUnitTop", &C::GetUnitTop), "double", {}, "Top of the program's window; -2"),
            // Answered, though the type library does not describe it.
            coded(
                18, "WriteUnitData", {V::Text}, [](C& c, A a) { return c.WriteUnitData(a[0].asText()); }, "",
                {}, "", false),
            // Answered, though the type library does not describe it.
            coded(
                20, "UnitRecFile", {V::Ptr}, [](C& c, A a) { return c.UnitRecFile(ptr<char>(a[0])); }, "", {},
                "", false),
            coded(
                21, "InitUnit", {}, [](C&, A) { return 0; }, "long", {}, "Always 0"),
            coded(
                22, "UnitUnReg", {V::I4}, [](C& c, A a) { return c.UnitUnReg(i4(a[0])); }, "long",
                {{"UHw", "long"}}, "End the registration; always 0"),
            coded(
                23, "SetParamString", {V::I4, V::Ptr},
                [](C& c, A a) { return c.SetParamString(i4(a[0]), ptr<const char>(a[1])); }, "long",
                {{"param", "long"}, {"StringVal", "char*"}},
                "8-bit text parameter of at most 1023 bytes; 0, -2, -22"),
            coded(
                24, "UnitReadString", {V::Ptr, V::Ptr},
                [](C& c, A a) { return c.UnitReadString(ptr<int32_t>(a[0]), ptr<char>(a[1])); }, "long",
                {{"param", "long*"}, {"StringVal", "char*"}},
                "Oldest 8-bit text parameter into a buffer of 1024 bytes; -63 none"),
            coded(
                25, "ReadNet", {V::Ptr, V::I4, V::Ptr}, [](C&, A) { return 0; }, "long",
                {{"size", "long*"}, {"pData", "long"}, {"param", "long*"}}, "Does nothing; 0"),
            coded(
                26, "WriteNet", {V::I4, V::I4, V::I4}, [](C&, A) { return 0; }, "long",
                {{"size", "long"}, {"pData", "long"}, {"param", "long"}}, "Does nothing; 0"),
            coded(
                27, "IsReady", {}, [](C& c, A) { return c.IsReady(); }, "long", {},
                "1 when a data record is queued"),
            coded(
                28, "SetParamTimeString", {V::I4, V::Text, V::R8},
                [](C& c, A a) { return c.SetParamTimeString(i4(a[0]), a[1].asText(), a[2].asR8()); }, "long",
                {{"param", "long"}, {"StringVal", "BSTR"}, {"timer", "double"}},
                "Wide text parameter of at most 1023 characters; 0, -2, -22, -64 too long (sent empty)"),
            coded(
                29, "UnitReadTimeString", {V::Ptr, V::Ptr, V::Ptr},
                [](C& c, A a) {
                    // The pointer is used as one to a std::u16string, although the row names the
                    // type BSTR*; the caller has to pass that string type.
                    return c.UnitReadTimeString(ptr<int32_t>(a[0]), ptr<std::u16string>(a[1]),
                                                ptr<double>(a[2]));
                },
                "long", {{"param", "long*"}, {"StringVal", "BSTR*"}, {"timer", "double*"}},
                "Oldest wide text parameter; -63 none"),
            coded(
                30, "IsReadyParam", {}, [](C& c, A) { return c.IsReadyParam(); }, "long", {},
                "1 when a parameter is queued"),
        };
    }
};

} // namespace

// Built on the first call and kept for the life of the process, so references to the rows stay
// valid.
const std::vector<MemberRow>& unitMembers() {
    static const std::vector<MemberRow> rows = UnitRows::buildMembers();
    return rows;
}

const DispatchMap& CUnitCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(unitMembers());
    return map;
}

// The numbers come from the control's Event enum, and the argument lists must match the FireEvent
// calls: Ready carries one long, the other three carry nothing.
const EventMap& CUnitCtrl::GetEventMap() const {
    static const EventMap map{
        {Ready, "Ready", {VarType::I4}, {"param"}},
        {Lost, "Lost", {}, {}},
        {NotActive, "NotActive", {}, {}},
        {Load, "Load", {}, {}},
    };
    return map;
}

// Only the version, 1.0, and the base class's properties are exchanged; the state of a connection
// is not stored.
void CUnitCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
}

// Draws only in design mode, as a white box with the control's name; in a running container the
// control paints nothing.
void CUnitCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    if (AmbientUserMode()) return;
    CBrush white(RGB(255, 255, 255));
    pdc->FillRect(rcBounds, &white);
    pdc->TextOut(rcBounds.left, rcBounds.top, u"Unit");
}
