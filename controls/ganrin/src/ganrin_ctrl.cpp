/*
 * Runs a separate server program and exchanges parameters and results with it through a named
 * block. Activate creates the block, starts the program with the block's name and waits until the
 * window handle found in the block belongs to the started process. Parameters go from the SetParam
 * methods through writeParam into the block; results reach m_queue through the receiver, whose
 * callback posts a message to the control's own window, where the handler fires ReadyResult. A
 * timer calls CheckServer, which pings the server and reports a lost or silent one. releaseAll
 * leads back to the inactive state, after a failed start as well as from DisActivate.
 */
#include "ganrin.h"

#include <csignal>
#include <poll.h>
#include <thread>

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "unit2/unit2_program.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::com;
using namespace varnik::unit2;
using Piece = Unit2Block::Piece;

namespace {

constexpr UINT kCheckTimer = 1;
constexpr int32_t kCheckPeriodMs = 3000;
constexpr int32_t kPingTimeoutMs = 1000;
constexpr int32_t kStartPolls = 1000;
constexpr int32_t kStartPollMs = 10;
constexpr int32_t kMinStartWaitMs = 5000;
constexpr uint32_t kMaxUnanswered = 5;

// What ShowUnit's views ask of the server's window.
struct ShowRow {
    int16_t view;
    varnik::os::ShowCommand command;
};
// A view without a row here, such as 3 or -1, matches nothing in ShowUnit, which then still
// answers kOk.
constexpr ShowRow kShowRows[] = {
    {0, varnik::os::ShowCommand::Hide},
    {1, varnik::os::ShowCommand::Show},
    {2, varnik::os::ShowCommand::Restore},
};

// A started server is reaped when it ends, so none is left a zombie.
void reapLater(varnik::os::Child child) {
    // A cleared Child has pid -1, so a release before any process was started ends here.
    if (child.pid <= 0) return;
    // The wait lasts until the process ends, so it gets a thread of its own. The child is captured
    // by value because releaseAll clears m_child right after the call.
    std::thread([child]() mutable {
        varnik::os::waitChild(child);
        varnik::os::closeChild(child);
    }).detach();
}

// BlockName returns a reference, so the answer without a block needs a string that outlives the
// call.
const std::string kNoName;

} // namespace

// The queue lives as long as the control and is only cleared between servers, so reading from an
// inactive control finds it empty.
CGanrinCtrl::CGanrinCtrl()
    : COleControl(ganrinApp()), m_queue(500, 375, "ERROR!!! Overflow of the results container\n",
                                        "WARNING!!! Size of the results container = ") {}

CGanrinCtrl::~CGanrinCtrl() {
    DisActivate();
}

const std::string& CGanrinCtrl::BlockName() const {
    return m_block ? m_block->name() : kNoName;
}

// Asks the pidfd and not the pid: a pid can be given to another process once the child is reaped,
// while a pidfd keeps naming the same one.
bool CGanrinCtrl::serverRunning() const {
    if (m_child.pidfd < 0) return false;
    // The zero timeout makes this a check without waiting. poll gives 0 while the process runs; 1
    // for a readable descriptor and -1 for an error both count as not running.
    pollfd p{m_child.pidfd, POLLIN, 0};
    // The pidfd turns readable when the process has ended.
    return ::poll(&p, 1, 0) == 0;
}

// Blocks the calling thread until the server's window appears or the wait is given up. Before the
// block exists a failure can simply return; after that it has to pass through releaseAll.
int32_t CGanrinCtrl::Activate(std::u16string_view nameServer) {
    // A second call replaces the server: the old one is asked to close and its unread results are
    // dropped, even if the new name then proves unusable.
    if (m_active) DisActivate();
    const auto name = newBlockName();
    if (!name) return kNoGuid;
    const std::filesystem::path program =
        resolveServerProgram(varnik::os::utf16ToUtf8(nameServer), varnik::os::installDir());
    // Shares its code with a failed spawn below, so the caller can't tell a refused name from a
    // program that did not start.
    if (program.empty()) return kNotStarted;
    const ServerSizes sizes = readServerSizes(program);
    int32_t code = kOk;
    m_block = Unit2Block::create(*name, sizes.param, sizes.result, code);
    if (!m_block) return code;
    // From here on the block is held, so a later failure must call releaseAll, which also resets
    // this flag.
    m_active = true;
    wxWindow* own = GetSafeHwnd();
    wxWindow* host = own ? wxGetTopLevelParent(own) : nullptr;
    Unit2Header& h = m_block->header();
    // Both handles go into the header before the program is started, so they are in place when it
    // opens the block. Without a window they are 0: results can still be queued and read, but the
    // receiver's callback posts nothing.
    h.clientHost = host ? varnik::ui::registerWindow(host) : 0;
    h.clientControl = own ? varnik::ui::registerWindow(own) : 0;
    // Bound once per control; releaseAll leaves m_bound set, as the handler stays on the window.
    // Without the flag each activation would add another handler.
    if (own && !m_bound) {
        own->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [this](varnik::ui::WindowMessageEvent&) { FireEvent(ReadyResult, {}); }, kWmUnit2Ready);
        m_bound = true;
    }

    std::error_code ec;
    m_child = varnik::os::spawn({program.string(), "-u", *name}, ec);
    if (ec) {
        releaseAll();
        return kNotStarted;
    }
    // The server's window, registered by the started process itself.
    // The test setting shortens the wait, never below the few seconds a
    // loaded machine may take to start a program with a window.
    const int32_t polls = std::max(periodMs(kStartPolls * kStartPollMs), kMinStartWaitMs) / kStartPollMs;
    // If periodMs leaves 1000 * 10 = 10000 ms as it is, this makes 1000 polls, about ten seconds.
    // If it shortens them to 1000 ms, the floor of 5000 applies and 500 polls remain.
    bool shown = false;
    for (int32_t i = 0; i < polls && !shown; ++i) {
        wxMilliSleep(kStartPollMs);
        // Another process stores this field while the loop reads it, hence the atomic load.
        const uint32_t server = std::atomic_ref<uint32_t>(h.serverHost).load(std::memory_order_acquire);
        // A handle alone proves nothing; its window must belong to the process started above.
        shown = server != 0 && varnik::os::windowProcessId(server) == m_child.pid;
        // A process that has ended can't show a window any more, so the rest of the wait is
        // skipped. A program that runs and exits at once therefore fails quickly.
        if (!shown && !serverRunning()) break;
    }
    if (!shown) {
        // The process may still be running, and there is no window of its own to send a close
        // request to. The signal has to come before releaseAll, which clears m_child.
        varnik::os::signalChild(m_child, SIGTERM);
        releaseAll();
        return kNoServerWindow;
    }
    FireEvent(ServerLoad, {});
    m_queue.clear();
    m_failures = 0;
    SetTimer(kCheckTimer, static_cast<UINT>(periodMs(kCheckPeriodMs)));
    // The callback runs on the receive thread, so it gets a copy of the handle and touches neither
    // the control nor the header. Posting moves the announcement to the user-interface thread,
    // where the event is fired.
    const uint32_t announceTo = h.clientControl;
    m_receiver = std::make_unique<Unit2Receiver>(*m_block, m_queue, [announceTo] {
        if (announceTo) varnik::os::postMessage(announceTo, kWmUnit2Ready, 0, 0);
    });
    return kOk;
}

// The order matters: the receiver was built on the block and the queue, so it goes before the
// block is freed and the queue emptied. The child is handed to the reaping thread before m_child
// is cleared. Also used after a failed start, when there is no receiver yet.
void CGanrinCtrl::releaseAll() {
    m_receiver.reset();
    KillTimer(kCheckTimer);
    m_block.reset();
    m_active = false;
    reapLater(m_child);
    m_child = {};
    m_queue.clear();
}

// Does not wait for the server to end: it asks the window to close and leaves the process to the
// reaping thread. An inactive control or a server already gone gives kOk too.
int32_t CGanrinCtrl::DisActivate() {
    if (!m_active) return kOk;
    m_receiver.reset();
    // The handle may be 0 or out of date by now, so the window is closed only if it still belongs
    // to the started process.
    if (const uint32_t server = m_block->header().serverHost;
        server && varnik::os::windowProcessId(server) == m_child.pid)
        varnik::os::closeWindow(server, 0, 0);
    releaseAll();
    return kOk;
}

// Stops the timer only for an inactive control. After a lost or silent server it runs on, so the
// event comes again at each check for as long as that state lasts.
void CGanrinCtrl::OnTimer(UINT id) {
    if (id == kCheckTimer && CheckServer() == kNoMapping) KillTimer(kCheckTimer);
}

// Process and window are tested before the ping, so no ping timeout is spent on a server already
// known to be gone. writeParam calls this as well as the timer and both share m_failures, so busy
// writes can bring ServerNotActive sooner than the timer alone would.
int32_t CGanrinCtrl::CheckServer() {
    if (!m_active) return kNoMapping;
    const uint32_t server = m_block->header().serverHost;
    if (serverRunning() && server != 0 && varnik::os::windowProcessId(server) == m_child.pid) {
        switch (varnik::os::ping(server, periodMs(kPingTimeoutMs))) {
        case varnik::os::PingResult::Answered:
            // One answer clears the count, so only timeouts in a row add up.
            m_failures = 0;
            return kOk;
        case varnik::os::PingResult::TimedOut:
            // Five timeouts raise the count to 5 and are borne; the sixth makes 6 > 5. The count
            // is kept, so the next timeout fires the event again.
            if (++m_failures > kMaxUnanswered) {
                FireEvent(ServerNotActive, {});
                return kServerNotActive;
            }
            return kOk;
        // The window vanished between the test above and the ping; control goes on to ServerLost
        // below.
        case varnik::os::PingResult::Gone:
            break;
        }
    }
    // Nothing is released here: the control stays active and queued results can still be read
    // until DisActivate.
    FireEvent(ServerLost, {});
    return kServerLost;
}

int32_t CGanrinCtrl::ShowUnit(int16_t view) {
    if (!m_active) return kNoMapping;
    const uint32_t server = m_block->header().serverHost;
    for (const ShowRow& row : kShowRows)
        if (row.view == view && server && varnik::os::windowProcessId(server) == m_child.pid)
            varnik::os::showWindow(server, row.command);
    return kOk;
}

// Does not ask whether the control is active: the queue is emptied on release, so an inactive
// control reports 0 results.
int32_t CGanrinCtrl::GetAmountResult(int32_t* pAmount) {
    if (!pAmount) return kNullAmount;
    *pAmount = static_cast<int32_t>(m_queue.count());
    return kOk;
}

int32_t CGanrinCtrl::ReadResult(Unit2Record* pFullValue) {
    return m_queue.take(pFullValue);
}

// Describes the result ReadResult would hand out next, so a caller can provide a large enough
// record first.
int32_t CGanrinCtrl::GetSizeCurResult(uint32_t* pSize) {
    if (!pSize) return kNullPointer;
    const auto size = m_queue.frontSize();
    if (!size) return kQueueEmpty;
    *pSize = *size;
    return kOk;
}

int32_t CGanrinCtrl::GetSizeMaxResult(uint32_t* pSize) {
    if (!m_active) return kNoMapping;
    if (!pSize) return kNullPointer;
    *pSize = m_block->capacity(Channel::Result);
    return kOk;
}

// The SetParam methods end here. count is in units of the kind, characters with the final zero for
// text and 1 for the other kinds sent here, while byte lengths travel in the pieces.
int32_t CGanrinCtrl::writeParam(Kind kind, int32_t number, uint32_t count, std::span<const Piece> pieces,
                                bool capacityFirst) {
    if (!m_active) return kNoMapping;
    const int32_t rc = m_block->write(kind, number, count, pieces, capacityFirst);
    // A busy channel may come from a server that has ended or hangs. CheckServer decides: its
    // error replaces kChannelBusy, while a server still within its limit leaves kChannelBusy for
    // the caller.
    if (rc == kChannelBusy) {
        const int32_t live = CheckServer();
        return live != kOk ? live : kChannelBusy;
    }
    // Setting the same timer again counts the period from the last successful write, so a server
    // that keeps taking parameters is pinged less.
    if (rc == kOk) SetTimer(kCheckTimer, static_cast<UINT>(periodMs(kCheckPeriodMs)));
    return rc;
}

int32_t CGanrinCtrl::SetParam_txt(int32_t number, std::u16string_view text) {
    // The text ends at its first zero; without one, find gives npos and substr takes it all. One
    // zero is then added, so "abc" is sent as 4 characters in 8 bytes and an empty text as 1
    // character in 2 bytes.
    std::u16string t(text.substr(0, text.find(u'\0')));
    t.push_back(u'\0');
    const Piece p{t.data(), static_cast<uint32_t>(t.size() * 2)};
    return writeParam(Kind::Txt, number, static_cast<uint32_t>(t.size()), {&p, 1});
}

int32_t CGanrinCtrl::SetParam_32s(int32_t number, int32_t value) {
    const Piece p{&value, 4};
    return writeParam(Kind::I32, number, 1, {&p, 1});
}

int32_t CGanrinCtrl::SetParam_32f(int32_t number, float value) {
    const Piece p{&value, 4};
    return writeParam(Kind::F32, number, 1, {&p, 1});
}

int32_t CGanrinCtrl::SetParam_64f(int32_t number, double value) {
    const Piece p{&value, 8};
    return writeParam(Kind::F64, number, 1, {&p, 1});
}

int32_t CGanrinCtrl::SetParam_str(int32_t number, uint32_t size, const void* pStructd) {
    // writeParam tests this too, but only after the pointer check below; asking first makes an
    // inactive control answer kNoMapping even for a null pointer.
    if (!m_active) return kNoMapping;
    if (!pStructd) return kNoSource;
    // The caller vouches for size: that many bytes must be readable at pStructd.
    const Piece p{pStructd, size};
    return writeParam(Kind::Str, number, 1, {&p, 1}, true);
}

int32_t CGanrinCtrl::SetParam_guid_(int32_t number, const void* pGuid) {
    if (!m_active) return kNoMapping;
    if (!pGuid) return kNoSource;
    const Piece p{pGuid, 16};
    return writeParam(Kind::Guid, number, 1, {&p, 1}, true);
}

// ---- dispatch

namespace {

using C = CGanrinCtrl;

constexpr const char* kWriteCodes =
    "; 0, -2 inactive, -30 larger than the area, -31 the channel stayed busy for a second and nothing was "
    "written, -20/-21 the server is gone or does not answer";

std::string writeHelp(const char* what) {
    return std::string(what) + kWriteCodes;
}

struct GanrinRows : MemberTable<CGanrinCtrl> {
    // The lambdas take their arguments by position, so a[0], a[1] and a[2] must follow the order
    // of the type list in the same row. An id identifies the method to clients and must stay with
    // it.
    static std::vector<MemberRow> buildMembers() {
        using V = VarType;
        return {
            coded(
                1, "Activate", {V::Text},
                [](C& c, std::span<Variant> a) { return c.Activate(a[0].asText()); }, "long",
                {{"nameServer", "BSTR"}},
                "Start the server program of the install directory; 0, -1, -2..-6 block, -7 not a program "
                "of the install directory or not started, -8 no server window (the control stays inactive)"),
            coded(
                2, "DisActivate", {}, [](C& c, std::span<Variant>) { return c.DisActivate(); }, "long", {},
                "Close the server and the block; always 0"),
            coded(
                3, "ShowUnit", {V::I2},
                [](C& c, std::span<Variant> a) { return c.ShowUnit(static_cast<int16_t>(a[0].asInt())); },
                "long", {{"view", "short"}},
                "0 hide, 1 show, 2 restore the server's window; other values do nothing; -2 inactive"),
            coded(
                4, "GetAmountResult", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetAmountResult(ptr<int32_t>(a[0])); }, "long",
                {{"pAmount", "long*"}}, "Number of queued results; -52 null"),
            coded(
                5, "ReadResult", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.ReadResult(ptr<Unit2Record>(a[0])); }, "long",
                {{"pFullValue", "long*"}},
                "Oldest result into the caller's record; -43 empty, -53 null, -30 record too small (the "
                "result stays queued)"),
            coded(
                6, "SetParam_txt", {V::I4, V::Text},
                [](C& c, std::span<Variant> a) { return c.SetParam_txt(i4(a[0]), a[1].asText()); }, "long",
                {{"number", "long"}, {"text", "BSTR"}}, writeHelp("Text parameter")),
            coded(
                7, "SetParam_32s", {V::I4, V::I4},
                [](C& c, std::span<Variant> a) { return c.SetParam_32s(i4(a[0]), i4(a[1])); }, "long",
                {{"number", "long"}, {"value", "long"}}, writeHelp("int32 parameter")),
            coded(
                8, "SetParam_32f", {V::I4, V::R4},
                [](C& c, std::span<Variant> a) { return c.SetParam_32f(i4(a[0]), a[1].asR4()); }, "long",
                {{"number", "long"}, {"value", "float"}}, writeHelp("float32 parameter")),
            coded(
                9, "SetParam_64f", {V::I4, V::R8},
                [](C& c, std::span<Variant> a) { return c.SetParam_64f(i4(a[0]), a[1].asR8()); }, "long",
                {{"number", "long"}, {"value", "double"}}, writeHelp("float64 parameter")),
            coded(
                10, "GetSizeCurResult", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetSizeCurResult(ptr<uint32_t>(a[0])); }, "long",
                {{"pSize", "unsigned long*"}}, "Size of the oldest result; -43 empty, -53 null"),
            coded(
                11, "GetSizeMaxResult", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetSizeMaxResult(ptr<uint32_t>(a[0])); }, "long",
                {{"pSize", "unsigned long*"}}, "Capacity of the result area; -2 inactive, -53 null"),
            coded(
                12, "SetParam_str", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.SetParam_str(i4(a[0]), static_cast<uint32_t>(a[1].asUInt()), a[2].asPtr());
                },
                "long", {{"number", "long"}, {"size", "unsigned long"}, {"pStructd", "unsigned char*"}},
                writeHelp("Structure of the given size; -60 null")),
            coded(
                13, "SetParam_guid_", {V::I4, V::Ptr},
                [](C& c, std::span<Variant> a) { return c.SetParam_guid_(i4(a[0]), a[1].asPtr()); }, "long",
                {{"number", "long"}, {"pGuid", "unsigned char*"}}, writeHelp("16-byte identifier; -60 null")),
        };
    }
};

} // namespace

const std::vector<MemberRow>& ganrinMembers() {
    // Built on the first call, so the rows are ready whichever file's static objects are
    // initialised first.
    static const std::vector<MemberRow> rows = GanrinRows::buildMembers();
    return rows;
}

// Made from the rows that also feed the type library, so a method's id and name are entered once
// and the two can't drift apart.
const DispatchMap& CGanrinCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(ganrinMembers());
    return map;
}

// Events have no shared table: ids and names here must be kept equal to those in declaration() of
// ganrin_module.cpp.
const EventMap& CGanrinCtrl::GetEventMap() const {
    static const EventMap map{
        {ReadyResult, "ReadyResult", {}, {}},
        {ServerLost, "ServerLost", {}, {}},
        {ServerNotActive, "ServerNotActive", {}, {}},
        {ServerLoad, "ServerLoad", {}, {}},
    };
    return map;
}

void CGanrinCtrl::DoPropExchange(CPropExchange* pPX) {
    // The version comes before the base class's data, because stored data is read back in the
    // order it was written.
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
}

void CGanrinCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    CBrush white(RGB(255, 255, 255));
    pdc->FillRect(rcBounds, &white);
    // Makes x the middle of the text while y stays its top edge. Bounds of 120 by 60 from the
    // origin give the point (60, 22).
    pdc->SetTextAlign(TA_CENTER);
    pdc->TextOut((rcBounds.left + rcBounds.right) / 2, (rcBounds.top + rcBounds.bottom) / 2 - 8, u"Ganrin");
}
