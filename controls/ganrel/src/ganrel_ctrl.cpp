/*
 * Connects a host program to its client through a named block: parameters come in by way of a
 * queue, results go out through the block. Activate finds the name, opens the block, puts the
 * window ids into its header and starts the receiver that fills m_queue. The WriteResult methods
 * describe the caller's memory as pieces and meet in writeResult, which does the writing and
 * restarts the liveness timer after a success. CheckClient runs from that timer and whenever the
 * channel is busy. The table near the end offers the same methods through dispatch.
 */
#include "ganrel.h"

#include <climits>
#include <fstream>
#include <iterator>

#include <wx/toplevel.h>
#include <wx/window.h>

#include "varnik/os/postoffice.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::com;
using namespace varnik::unit2;
using Piece = Unit2Block::Piece;

namespace {

constexpr UINT kCheckTimer = 1;
constexpr int32_t kCheckPeriodMs = 3000;
constexpr int32_t kPingTimeoutMs = 10000;
constexpr uint32_t kMaxUnanswered = 5;

// The system keeps the arguments as one run of bytes with a zero after each. "prog\0-u\0N1\0"
// gives three strings; the last zero adds no empty fourth, because start has then reached the end.
// An empty argument in the middle is kept as an empty string, so positions do not shift.
std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // A last argument without its zero has been taken up to the end of the data; there is
        // nothing to move on to.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// Characters up to the first 0, then the terminator.
std::u16string terminated(std::u16string_view text) {
    // Without a zero in the text, find gives npos and substr takes everything. An empty text still
    // becomes one zero unit, so the result is never empty.
    std::u16string t(text.substr(0, text.find(u'\0')));
    t.push_back(u'\0');
    return t;
}

} // namespace

CGanrelCtrl::CGanrelCtrl()
    : COleControl(ganrelApp()), m_queue(10000, 7500, "ERROR!!! Overflow of the parameters container\n",
                                        "WARNING!!! Size of the parameters container = ") {}

CGanrelCtrl::~CGanrelCtrl() {
    // Joins the receiver thread and closes the block while all the members still exist. On an
    // inactive control it does nothing.
    DisActivate();
}

int32_t CGanrelCtrl::Activate() {
    // A second call starts over. The old session is closed before the new name is looked up, so if
    // a later step fails the control is left inactive and does not go back to the old block.
    if (m_active) DisActivate();
    std::string name;
    // Arguments given by SetArguments win; the process's own are read only when that list is
    // empty.
    if (int32_t rc = blockNameFromArguments(m_arguments.empty() ? processArguments() : m_arguments, name);
        rc != kOk)
        return rc;
    int32_t code = kOk;
    m_block = Unit2Block::open(name, code);
    if (!m_block) return code;
    // Set only once the block is open. The other methods test m_active and then use m_block
    // without a null check, so the two must change together.
    m_active = true;
    wxWindow* own = GetSafeHwnd();
    wxWindow* host = own ? wxGetTopLevelParent(own) : nullptr;
    // Without a window the id is 0: the block still works, but no ready message is posted and
    // CheckClient has no host to close.
    m_serverHost = host ? varnik::ui::registerWindow(host) : 0;
    Unit2Header& h = m_block->header();
    h.serverHost = m_serverHost;
    h.serverControl = own ? varnik::ui::registerWindow(own) : 0;
    // The queue and the failure count are reset before the receiver exists; clearing later could
    // throw away parameters that had just arrived.
    m_queue.clear();
    m_failures = 0;
    restartTimer();
    // The callback gets its own copy of the id and does not capture this, so it reads no field
    // that another thread may be changing.
    const uint32_t announceTo = m_serverHost;
    // Created last, because it is handed the block and the queue: both must be ready before it and
    // must stay until it is gone.
    m_receiver = std::make_unique<Unit2Receiver>(*m_block, m_queue, [announceTo] {
        if (announceTo) varnik::os::postMessage(announceTo, kWmUnit2Ready, 0, 0);
    });
    return kOk;
}

int32_t CGanrelCtrl::DisActivate() {
    if (!m_active) return kOk;
    // This has to come first. The thread works on the block and the queue, so closing the block
    // earlier would take it away from under the thread, and clearing the queue earlier would let a
    // late parameter slip in.
    m_receiver.reset(); // stops and joins the thread
    KillTimer(kCheckTimer);
    m_block.reset();
    m_active = false;
    // Parameters the host has not taken are dropped here; a host that wants them must read them
    // before it deactivates.
    m_queue.clear();
    m_serverHost = 0;
    return kOk;
}

// Setting the timer again under the same id begins a new period, so a host that keeps writing
// results successfully keeps putting the next check off.
void CGanrelCtrl::restartTimer() {
    SetTimer(kCheckTimer, static_cast<UINT>(periodMs(kCheckPeriodMs)));
}

void CGanrelCtrl::OnTimer(UINT id) {
    if (id == kCheckTimer) CheckClient();
}

int32_t CGanrelCtrl::CheckClient() {
    if (!m_active) return kNoMapping;
    // Read from the block's header on every check and not kept in a field, so a change the client
    // makes there is seen.
    const uint32_t client = m_block->header().clientHost;
    // Used for each way the client can be gone. It asks the host to close but leaves m_active and
    // the block alone; the session ends when DisActivate is called.
    const auto closeHost = [this] {
        if (m_serverHost) varnik::os::closeWindow(m_serverHost, 0, 1);
        return kClientGone;
    };
    if (client == 0 || !varnik::os::isWindow(client)) return closeHost();
    // The window exists, but its program may hang, which only an answer can rule out. The wait for
    // it is spent on the calling thread.
    switch (varnik::os::ping(client, periodMs(kPingTimeoutMs))) {
    case varnik::os::PingResult::Answered:
        // One answer wipes out the earlier misses, so only unanswered pings in a row add up.
        m_failures = 0;
        return kOk;
    case varnik::os::PingResult::TimedOut:
        // The count is raised before it is compared: misses one to five still answer kOk, and the
        // sixth (6 > 5) gives kClientNotActive. The host is not closed in this case.
        return ++m_failures > kMaxUnanswered ? kClientNotActive : kOk;
    // The window went away between the isWindow test and the ping, so this ends like a window that
    // was missing from the start.
    case varnik::os::PingResult::Gone:
        break;
    }
    return closeHost();
}

int32_t CGanrelCtrl::GetAmountParam(int32_t* pAmount) {
    // No test of m_active: DisActivate empties the queue, so an inactive control answers 0. While
    // active, the number may already have grown when the caller reads it, since the receiver goes
    // on adding.
    if (!pAmount) return kNullAmount;
    *pAmount = static_cast<int32_t>(m_queue.count());
    return kOk;
}

int32_t CGanrelCtrl::GetParam(Unit2Record* pFullValue) {
    return m_queue.take(pFullValue);
}

int32_t CGanrelCtrl::GetSizeCurParam(uint32_t* pSize) {
    if (!pSize) return kNullPointer;
    // One call answers both whether there is a parameter and how large it is, so nothing can
    // change between the two questions. The caller can size its record by this before GetParam.
    const auto size = m_queue.frontSize();
    if (!size) return kParamQueueEmpty;
    *pSize = *size;
    return kOk;
}

int32_t CGanrelCtrl::GetSizeMaxParam(uint32_t* pSize) {
    // Must stay ahead of the use of m_block, which is null while the control is inactive.
    if (!m_active) return kNoMapping;
    if (!pSize) return kNullPointer;
    *pSize = m_block->capacity(Channel::Param);
    return kOk;
}

// The common end of all the write methods. The pieces only point at memory of the caller or of the
// method above, so that memory must stay valid until this returns.
int32_t CGanrelCtrl::writeResult(Kind kind, int32_t number, uint32_t count, std::span<const Piece> pieces,
                                 bool capacityFirst) {
    if (!m_active) return kNoMapping;
    const int32_t rc = m_block->write(kind, number, count, pieces, capacityFirst);
    if (rc == kChannelBusy) {
        // The check runs as it would at its next tick (a client gone closes
        // the host); a failure it finds is the more telling answer.
        const int32_t live = CheckClient();
        return live != kOk ? live : kChannelBusy;
    }
    // Only a success puts the next check off. After a refused or busy write the running period
    // goes on, so a client that has stopped reading is still found out.
    if (rc == kOk) restartTimer();
    return rc;
}

int32_t CGanrelCtrl::WriteResult_txt(int32_t number, std::u16string_view text) {
    // A named variable because the piece points into it; it has to live until the write is done.
    // The count is in units with the terminator and the size in bytes: "ab" gives 3 and 6. Text
    // after an inner zero is not sent.
    const std::u16string t = terminated(text);
    const Piece p{t.data(), static_cast<uint32_t>(t.size() * 2)};
    return writeResult(Kind::Txt, number, static_cast<uint32_t>(t.size()), {&p, 1});
}

int32_t CGanrelCtrl::WriteResult_32s(int32_t number, int32_t value) {
    // Points at this call's own copy of the value, which lives until writeResult returns.
    const Piece p{&value, 4};
    return writeResult(Kind::I32, number, 1, {&p, 1});
}

int32_t CGanrelCtrl::WriteResult_32f(int32_t number, float value) {
    const Piece p{&value, 4};
    return writeResult(Kind::F32, number, 1, {&p, 1});
}

int32_t CGanrelCtrl::WriteResult_64f(int32_t number, double value) {
    const Piece p{&value, 8};
    return writeResult(Kind::F64, number, 1, {&p, 1});
}

int32_t CGanrelCtrl::writeArray(Kind kind, int32_t number, uint32_t sizeArray, const void* pArray) {
    // Tested before the arguments, so an inactive control answers kNoMapping even when the pointer
    // is null as well.
    if (!m_active) return kNoMapping;
    if (!pArray) return kNoSource;
    // Has no value when the size for this many elements cannot be given; the call then ends before
    // anything is written. A null array has been refused above even for a size of 0.
    const auto size = payloadSize(kind, sizeArray);
    if (!size) return kTooLarge;
    const Piece p{pArray, *size};
    return writeResult(kind, number, sizeArray, {&p, 1});
}

int32_t CGanrelCtrl::WriteResult_32s_arr(int32_t number, uint32_t sizeArray, const int32_t* pArray) {
    return writeArray(Kind::I32Arr, number, sizeArray, pArray);
}

int32_t CGanrelCtrl::WriteResult_32f_arr(int32_t number, uint32_t sizeArray, const float* pArray) {
    return writeArray(Kind::F32Arr, number, sizeArray, pArray);
}

int32_t CGanrelCtrl::WriteResult_64f_arr(int32_t number, uint32_t sizeArray, const double* pArray) {
    return writeArray(Kind::F64Arr, number, sizeArray, pArray);
}

// The caller's record copied as it is; an area too small for it answers
// -60, as a missing record does.
int32_t CGanrelCtrl::writeWrsScalar(Kind kind, int32_t number, const void* pValue) {
    if (!m_active) return kNoMapping;
    if (!pValue) return kNoSource;
    // The size comes from the kind and not from the caller, who must have that many bytes readable
    // at pValue: 16 for the 32-bit kinds and 24 for the double, padding included. One element is a
    // size that can be given, so the result is used without a test.
    const Piece p{pValue, *payloadSize(kind, 1)};
    const int32_t rc = writeResult(kind, number, 1, {&p, 1});
    return rc == kTooLarge ? kNoSource : rc;
}

int32_t CGanrelCtrl::WriteResult_wrs_32s(int32_t number, const void* pValue) {
    return writeWrsScalar(Kind::WrsI32, number, pValue);
}

int32_t CGanrelCtrl::WriteResult_wrs_32f(int32_t number, const void* pValue) {
    return writeWrsScalar(Kind::WrsF32, number, pValue);
}

int32_t CGanrelCtrl::WriteResult_wrs_64f(int32_t number, const void* pValue) {
    return writeWrsScalar(Kind::WrsF64, number, pValue);
}

// Here the caller's structure holds the address of the values, not the values themselves, so the
// record is put together from three places. The element size must agree with the kind: 4 for int32
// and float, 8 for double.
int32_t CGanrelCtrl::writeWrsArray(Kind kind, uint32_t element, int32_t number, uint32_t sizeArray,
                                   const Unit2WrsArraySource* pValue) {
    if (!m_active) return kNoMapping;
    if (!pValue || !pValue->values) return kNoSource;
    // Multiplied in 64 bits: 536870912 doubles need 4294967296 bytes, which would wrap to 0 in 32
    // bits and pass the test below.
    const uint64_t values = uint64_t{element} * sizeArray;
    // The head is included in the test, so the whole payload fits 32 bits and the cast below loses
    // nothing.
    if (values + kWrsHeadBytes > UINT32_MAX) return kTooLarge;
    // Written in this order: 8 bytes of word, 4 of tag, then the values. No padding is passed
    // before doubles, unlike in the 24-byte single record.
    const Piece pieces[] = {
        {&pValue->word, 8}, {&pValue->tag, 4}, {pValue->values, static_cast<uint32_t>(values)}};
    return writeResult(kind, number, sizeArray, pieces);
}

int32_t CGanrelCtrl::WriteResult_wrs_32s_arr(int32_t number, uint32_t sizeArray,
                                             const Unit2WrsArraySource* pValue) {
    return writeWrsArray(Kind::WrsI32Arr, 4, number, sizeArray, pValue);
}

int32_t CGanrelCtrl::WriteResult_wrs_32f_arr(int32_t number, uint32_t sizeArray,
                                             const Unit2WrsArraySource* pValue) {
    return writeWrsArray(Kind::WrsF32Arr, 4, number, sizeArray, pValue);
}

int32_t CGanrelCtrl::WriteResult_wrs_64f_arr(int32_t number, uint32_t sizeArray,
                                             const Unit2WrsArraySource* pValue) {
    return writeWrsArray(Kind::WrsF64Arr, 8, number, sizeArray, pValue);
}

int32_t CGanrelCtrl::WriteRecord(const Unit2Record& record) {
    if (!m_active) return kNoMapping;
    // The kind is a plain number from outside and is cast to Kind below, so it has to pass this
    // test first, together with its count and size. Null data is accepted only for a size of 0.
    if (!validShape(record.kind, record.count, record.size) || (record.size && !record.data))
        return kNoSource;
    const Piece p{record.data, record.size};
    return writeResult(static_cast<Kind>(record.kind), record.number, record.count, {&p, 1});
}

int32_t CGanrelCtrl::WriteResult_str(int32_t number, uint32_t size, const void* pValue) {
    if (!m_active) return kNoMapping;
    if (!pValue) return kNullPointer;
    const Piece p{pValue, size};
    // The count is 1 whatever the size in bytes, as the structure goes out as one item. This is
    // the one caller that sets capacityFirst; a null pointer here answers kNullPointer, where the
    // array methods answer kNoSource.
    return writeResult(Kind::Str, number, 1, {&p, 1}, true);
}

// ---- dispatch

namespace {

using C = CGanrelCtrl;

// What every write says about its codes.
constexpr const char* kWriteCodes =
    "; 0, -2 inactive, -30 larger than the area, -31 the channel stayed busy for a second and nothing was "
    "written, -22/-23 the client is gone or does not answer";

// Puts the codes common to all writes after the member's own text, so that a change to them is
// made in one place.
std::string writeHelp(const char* what) {
    return std::string(what) + kWriteCodes;
}

// One row for each dispatch member: its id, name, argument types, the call, and the texts that
// describe it. The calls capture nothing and are given the control, so one table serves every
// instance. Callers may hold on to the ids, so an existing member must keep its number.
struct GanrelRows : MemberTable<CGanrelCtrl> {
    static std::vector<MemberRow> buildMembers() {
        // Parameter lists shared by several rows. They name each pointer "long*" whatever it
        // points to; the real type is the one used in the row's call.
        const std::vector<TypeParam> value{{"number", "long"}, {"pValue", "long*"}};
        const std::vector<TypeParam> array{
            {"number", "long"}, {"sizeArray", "unsigned long"}, {"pArray", "long*"}};
        using V = VarType;
        return {
            coded(
                1, "Activate", {}, [](C& c, std::span<Variant>) { return c.Activate(); }, "long", {},
                "Open the block named after -u on the command line; 0, -9 no -u, -10 no valid name, -2..-6"),
            coded(
                2, "DisActivate", {}, [](C& c, std::span<Variant>) { return c.DisActivate(); }, "long", {},
                "Close the block; always 0"),
            coded(
                3, "GetAmountParam", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetAmountParam(ptr<int32_t>(a[0])); }, "long",
                {{"pAmount", "long*"}}, "Number of queued parameters; -52 null"),
            coded(
                4, "GetParam", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetParam(ptr<Unit2Record>(a[0])); }, "long",
                {{"pFullValue", "long*"}},
                "Oldest parameter into the caller's record; -43 empty, -53 null, -30 record too small (the "
                "parameter stays queued)"),
            coded(
                5, "WriteResult_txt", {V::I4, V::Text},
                [](C& c, std::span<Variant> a) { return c.WriteResult_txt(i4(a[0]), a[1].asText()); }, "long",
                {{"number", "long"}, {"text", "BSTR"}}, writeHelp("Text result")),
            coded(
                6, "WriteResult_32s", {V::I4, V::I4},
                [](C& c, std::span<Variant> a) { return c.WriteResult_32s(i4(a[0]), i4(a[1])); }, "long",
                {{"number", "long"}, {"value", "long"}}, writeHelp("int32 result")),
            coded(
                7, "WriteResult_32f", {V::I4, V::R4},
                [](C& c, std::span<Variant> a) { return c.WriteResult_32f(i4(a[0]), a[1].asR4()); }, "long",
                {{"number", "long"}, {"value", "float"}}, writeHelp("float32 result")),
            coded(
                8, "WriteResult_64f", {V::I4, V::R8},
                [](C& c, std::span<Variant> a) { return c.WriteResult_64f(i4(a[0]), a[1].asR8()); }, "long",
                {{"number", "long"}, {"value", "double"}}, writeHelp("float64 result")),
            coded(
                9, "WriteResult_32s_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    // Arguments are taken by position, so the indexes and conversions here must
                    // follow the order of the types listed in the row.
                    return c.WriteResult_32s_arr(i4(a[0]), ui4(a[1]), ptr<int32_t>(a[2]));
                },
                "long", array, writeHelp("int32 array; -60 null")),
            coded(
                10, "WriteResult_32f_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.WriteResult_32f_arr(i4(a[0]), ui4(a[1]), ptr<float>(a[2]));
                },
                "long", array, writeHelp("float32 array; -60 null")),
            coded(
                11, "WriteResult_64f_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.WriteResult_64f_arr(i4(a[0]), ui4(a[1]), ptr<double>(a[2]));
                },
                "long", array, writeHelp("float64 array; -60 null")),
            coded(
                12, "WriteResult_wrs_32s", {V::I4, V::Ptr},
                [](C& c, std::span<Variant> a) { return c.WriteResult_wrs_32s(i4(a[0]), a[1].asPtr()); },
                "long", value, writeHelp("{u64, u32, int32}; -60 null")),
            coded(
                13, "WriteResult_wrs_32f", {V::I4, V::Ptr},
                [](C& c, std::span<Variant> a) { return c.WriteResult_wrs_32f(i4(a[0]), a[1].asPtr()); },
                "long", value, writeHelp("{u64, u32, float32}; -60 null")),
            coded(
                14, "WriteResult_wrs_64f", {V::I4, V::Ptr},
                [](C& c, std::span<Variant> a) { return c.WriteResult_wrs_64f(i4(a[0]), a[1].asPtr()); },
                "long", value, writeHelp("{u64, u32, pad, float64}; -60 null")),
            coded(
                15, "WriteResult_wrs_32s_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    // The pointer is to the structure that holds the address of the values; a
                    // pointer straight to the values would have its first bytes read as word and
                    // tag.
                    return c.WriteResult_wrs_32s_arr(i4(a[0]), ui4(a[1]),
                                                     ptr<const Unit2WrsArraySource>(a[2]));
                },
                "long", array, writeHelp("{u64, u32, address of the int32 values}; -60 null")),
            coded(
                16, "WriteResult_wrs_32f_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.WriteResult_wrs_32f_arr(i4(a[0]), ui4(a[1]),
                                                     ptr<const Unit2WrsArraySource>(a[2]));
                },
                "long", array, writeHelp("{u64, u32, address of the float32 values}; -60 null")),
            coded(
                17, "WriteResult_wrs_64f_arr", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.WriteResult_wrs_64f_arr(i4(a[0]), ui4(a[1]),
                                                     ptr<const Unit2WrsArraySource>(a[2]));
                },
                "long", array, writeHelp("{u64, u32, address of the float64 values}; -60 null")),
            coded(
                18, "GetSizeCurParam", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetSizeCurParam(ptr<uint32_t>(a[0])); }, "long",
                {{"pSize", "unsigned long*"}}, "Size of the oldest parameter; -42 empty, -53 null"),
            coded(
                19, "GetSizeMaxParam", {V::Ptr},
                [](C& c, std::span<Variant> a) { return c.GetSizeMaxParam(ptr<uint32_t>(a[0])); }, "long",
                {{"pSize", "unsigned long*"}}, "Capacity of the parameter area; -2 inactive, -53 null"),
            coded(
                20, "WriteResult_str", {V::I4, V::UI4, V::Ptr},
                [](C& c, std::span<Variant> a) {
                    return c.WriteResult_str(i4(a[0]), ui4(a[1]), a[2].asPtr());
                },
                "long", {{"number", "long"}, {"size", "unsigned long"}, {"pValue", "long*"}},
                writeHelp("Structure of the given size; -53 null")),
        };
    }
};

} // namespace

const std::vector<MemberRow>& ganrelMembers() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::vector<MemberRow> rows = GanrelRows::buildMembers();
    return rows;
}

const DispatchMap& CGanrelCtrl::GetDispatchMap() const {
    // Made from the same rows as the member list, so a method added there can be called without a
    // second entry here.
    static const DispatchMap map = dispatchMapOf(ganrelMembers());
    return map;
}

const EventMap& CGanrelCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

void CGanrelCtrl::DoPropExchange(CPropExchange* pPX) {
    // The version goes ahead of the base class's properties. Saved data is read back in the order
    // it was written, so swapping these two calls would misread what hosts have stored.
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
}

void CGanrelCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    CBrush white(RGB(255, 255, 255));
    pdc->FillRect(rcBounds, &white);
    pdc->SetTextAlign(TA_CENTER);
    // With TA_CENTER the x given is the middle of the text, while y is its top edge, so 8 is taken
    // off to bring the line near the centre. In a 200 by 100 area at the origin the text goes to
    // (100, 42).
    pdc->TextOut((rcBounds.left + rcBounds.right) / 2, (rcBounds.top + rcBounds.bottom) / 2 - 8, u"Ganrel");
}
