// The export side: argument kinds, the operation table, the caller-side
// handlers, posting a request to the loop thread and waiting for its answer,
// the loop side of each slot, the completion rule and the slot states.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <iterator>

#include "internal.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

// Indexed directly by operation code. DispatchRequest keeps a pointer into it and reads it without
// a lock, so it has to be filled before the first call is dispatched and left alone afterwards.
OperationEntry OperationTable[kOperationCount];

namespace {

// Milliseconds. DispatchRequest puts it in place of a zero limit, and both the open and the bind
// paths use it where the caller supplies no limit.
constexpr uint32_t kDefaultLimit = 10000;
// Milliseconds for which holdFlag stays set after an open link is lost; SetSlotState passes it to
// the libuv timer.
constexpr uint32_t kHoldMs = 1100;

// Offsets of the record that the exports read or write.
constexpr std::size_t kSelector = offsetof(_ADC_INFO_EXT, TypeADC);
constexpr std::size_t kStart = offsetof(_ADC_INFO_EXT, Start);
constexpr std::size_t kChannel = offsetof(_ADC_INFO_EXT, Channel);
constexpr std::size_t kNumberInput = offsetof(_ADC_INFO_EXT, NumberInput);
constexpr std::size_t kNumberOutDAC = offsetof(_ADC_INFO_EXT, NumberOutDAC);
constexpr std::size_t kModaADC = offsetof(_ADC_INFO_EXT, ModaADC);
constexpr std::size_t kBufferADC = offsetof(_ADC_INFO_EXT, BufferADC);
constexpr std::size_t kBufferDAC = offsetof(_ADC_INFO_EXT, BufferDAC);
constexpr std::size_t kSizeBufferADC = offsetof(_ADC_INFO_EXT, SizeBufferADC);
constexpr std::size_t kSizeBufferDAC = offsetof(_ADC_INFO_EXT, SizeBufferDAC);
constexpr std::size_t kBitsADC = offsetof(_ADC_INFO_EXT, BitsADC);
constexpr std::size_t kQuantityChannelADC = offsetof(_ADC_INFO_EXT, QuantityChannelADC);
constexpr std::size_t kRecordTime = offsetof(_ADC_INFO_EXT, RecordTime);
constexpr std::size_t kErrorCode = offsetof(_ADC_INFO_EXT, ErrorCode);
constexpr std::size_t kParamDSP = offsetof(_ADC_INFO_EXT, ParamDSP);
constexpr std::size_t kCommandBlock = offsetof(_ADC_INFO_EXT, CommandBlock);
constexpr std::size_t kCommandBlockSizeAt = offsetof(_ADC_INFO_EXT, CommandBlockSize);
constexpr std::size_t kChannelRequest = offsetof(_ADC_INFO_EXT, ChannelRequest);
constexpr std::size_t kStartDAC = offsetof(_ADC_INFO_EXT, StartDAC);
constexpr std::size_t kDigitalInput = offsetof(_ADC_INFO_EXT, DigitalInput);
constexpr std::size_t kDigitalOutput = offsetof(_ADC_INFO_EXT, DigitalOutput);
constexpr std::size_t kDigitalOutEnable = offsetof(_ADC_INFO_EXT, DigitalOutEnable);
constexpr std::size_t kSamplesADC = offsetof(_ADC_INFO_EXT, SamplesADC);
constexpr std::size_t kSamplesDAC = offsetof(_ADC_INFO_EXT, SamplesDAC);
constexpr std::size_t kMillisADC = offsetof(_ADC_INFO_EXT, MillisADC);
constexpr std::size_t kMillisDAC = offsetof(_ADC_INFO_EXT, MillisDAC);
constexpr std::size_t kPointerADC = offsetof(_ADC_INFO_EXT, PointerADC);
constexpr std::size_t kPointerDAC = offsetof(_ADC_INFO_EXT, PointerDAC);
// Callers hand over the record as a raw address and the code reads it at byte offsets, so the
// layout is a binary contract. An inserted or resized field breaks the build here instead of
// shifting every later field.
static_assert(kModaADC == 720 && kCommandBlock == 892 && kCommandBlockSizeAt == 896 && kStartDAC == 1048);

// The messages from the host that only raise an event: its bit and the
// length of the data handed to the subscriber.
struct EventRow {
    // A length of zero makes onEvent pass a null pointer instead of the message body.
    uint8_t type;
    uint32_t bit;
    uint32_t length;
};
constexpr EventRow kEventRows[] = {
    {msg::kEvent6, event::kMessage6, 0},         {msg::kEvent7, event::kMessage7, 8},
    {msg::kEvent8, event::kMessage8, 16},        {msg::kEvent9, event::kMessage9, 16},
    {msg::kDeviceError, event::kDeviceError, 4}, {msg::kEvent11, event::kMessage11, 8},
};

uint8_t* bytes(void* p) {
    return static_cast<uint8_t*>(p);
}

// A record that names no channel, no resolution and no channel count describes no device yet.
bool emptyRecord(const uint8_t* r) {
    return loadLE<uint32_t>(r + kChannel) == 0 && loadLE<uint16_t>(r + kBitsADC) == 0 &&
           loadLE<uint16_t>(r + kQuantityChannelADC) == 0;
}

// The record keeps the block's address in 32 bits, so a block has to lie in the low 4 GiB. The
// value is zero-extended before it becomes a pointer, and a zero field gives null, which callers
// test for.
void* blockAt(const uint8_t* record) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(loadLE<uint32_t>(record + kCommandBlock)));
}

// Each failure returns the all-zero address instead of an error. Callers that need a remote
// address detect this by portBE being 0, which is why a port of 0 or above 65535 is rejected here.
// Without a port, as for the local address of a bind, a good address also has portBE 0.
WireAddress parseAddress(const char* text, uint32_t port, bool withPort) {
    WireAddress a{};
    if (!text || !*text || (withPort && (port == 0 || port > 0xFFFF))) return a;
    in_addr addr{};
    if (inet_pton(AF_INET, text, &addr) != 1) return a;
    a.family = AF_INET;
    a.portBE = withPort ? htons(static_cast<uint16_t>(port)) : 0;
    a.addressBE = addr.s_addr;
    return a;
}

// Short timeouts are raised, not honoured: 500 becomes 10000, while 2000 passes unchanged. Zero
// also stays zero, and callOpen refuses it when the link is not ready.
uint32_t mapConnectTimeout(uint32_t t) {
    return (t >= 1 && t <= 1999) ? 10000 : t;
}

// Tells whether an answer still belongs to the posted request: one must be posted, its sequence
// must equal the counter, and the awaited type must match. A replyType of 0 skips the type check.
// Call it with the request lock held, or the request may be replaced between the tests.
bool isCurrent(ClientSlot& s, uint32_t replyType) {
    if (!s.posted.entry) return false;
    if (s.completionCounter.load() != s.posted.sequence) return false;
    if (replyType != 0 && s.expectedReply.load() != replyType) return false;
    return true;
}

// Under the request lock.
void completeLocked(ClientSlot& s, int32_t result) {
    // Moving the counter makes the finished request's sequence stale, so a duplicate answer fails
    // isCurrent. This reads the entry, so it has to come before the entry is cleared below.
    if (s.posted.entry->serialised) s.completionCounter.fetch_add(1);
    s.expectedReply.store(0);
    s.posted.result = result;
    // A null entry is the condition PostAndWait sleeps on; the result is stored first so that the
    // woken caller finds it.
    s.posted.entry = nullptr;
    // The release store pairs with the acquire load in awaitAnswerAwake and ends the spin. A
    // caller that has already gone to sleep is woken by the notify instead.
    s.answers.fetch_add(1, std::memory_order_release);
    s.requestDone.notify_all();
}

// An answer through the host usually comes within tens of microseconds. The
// caller waits that long on its processor: going to sleep and being woken
// again costs about as much as the whole exchange. Then it sleeps as before.
constexpr int64_t kAwakeWaitNs = 250'000;

// Returns either because an answer came or because 250 microseconds passed, without saying which;
// PostAndWait finds out by testing the entry under the lock. The request lock must not be held
// here, since the completing thread needs it.
void awaitAnswerAwake(ClientSlot& s, uint32_t answersBefore) {
    const int64_t start = os::perfCounter();
    for (uint32_t spins = 1; s.answers.load(std::memory_order_acquire) == answersBefore; ++spins) {
        if (os::perfCounter() - start > kAwakeWaitNs) return;
        // Gives way now and then, so a loop thread waiting for this
        // processor is not held up by its own caller.
        if (spins % 64 == 0)
            sched_yield();
        else
            __builtin_ia32_pause();
    }
}

void clearReceived(ClientSlot& s) {
    std::lock_guard q(s.queueLock);
    s.received.clear();
}

// Takes the oldest reply, so replies come out in order of arrival. It is called with the request
// lock held, which sets the lock order: request lock first, then queue lock.
bool popReceived(ClientSlot& s, CommandReply& out) {
    std::lock_guard q(s.queueLock);
    if (s.received.empty()) return false;
    out = s.received.front();
    s.received.pop_front();
    return true;
}

// A guest's request that only needs its message written is sent from the
// caller's thread, as the loop side would send it, so the loop thread is not
// woken for it (a wake-up costs as much as the exchange with the host).
// Opens, binds and waits for commands go through the loop. Under the request
// lock; false when the loop has to do it.
bool sendFromCaller(ClientSlot& s) {
    IpcClient& client = *s.owner;
    if (client.host->role.load() != role::kNone || client.state.load() != clientState::kGuest) return false;
    // A waiting hook has to run on the loop thread before anything is sent, so its presence sends
    // the whole request that way.
    if (s.hook.load() || !s.posted.entry->loopSide) return false;
    std::vector<uint8_t> m;
    if (!s.posted.entry->loopSide(s, s.posted, m)) return false; // the loop refuses it
    const uint8_t type = messageType(m.data());
    // The message just built is dropped for these types, and SlotWake builds it again. Loop-side
    // handlers must therefore tolerate being called twice for one request.
    if (type == msg::kOpen || type == msg::kBind || type == msg::kCommandReply) return false;
    // Recorded before the write so that the reply will match. The request lock, held throughout,
    // also keeps a quick reply from being processed before started is set.
    s.expectedReply.store(type);
    // This path writes the message itself, so it sets the direction first; SlotWake leaves sending
    // to SendToHost.
    setDirection(m.data(), kDirectionToHost);
    if (!WriteToHost(client, m)) {
        // As the loop side answers a request it cannot send.
        completeLocked(s, type == msg::kClose ? 0 : status::kRefused);
        return true;
    }
    // Without this mark, a later wake-up of the loop would take the request for an unsent one and
    // send it a second time.
    s.posted.started = 1;
    return true;
}

// Puts the request into the slot, gets it sent from this thread or by the loop, and blocks until
// completeLocked clears the entry or the limit runs out. The slot has room for one request, so
// callers reach this with the serial lock held.
int32_t PostAndWait(ClientSlot& slot, CallRequest& request, uint32_t limit) {
    const Op code = request.entry->code;
    // Replies left over from earlier commands are discarded when any other operation is posted, so
    // that a later receive does not pick up an outdated one. A receive keeps them, as they are
    // what it is after.
    if (code != Op::ReceiveCommand) clearReceived(slot);
    std::unique_lock lock(slot.requestLock);
    // A reply that arrived before anyone asked for it is delivered at once, without a message to
    // the host. The request was never posted, so the completion counter stays as it is.
    if (code == Op::ReceiveCommand && limit != 0) {
        CommandReply reply;
        if (popReceived(slot, reply)) {
            // The reply is already a local copy, so the caller's memory can be written without
            // holding up the loop side.
            lock.unlock();
            return DeliverCommandReply(reply, request.record);
        }
    }
    // The slot gets its own copy of the request, but the record, buffer and length pointers in it
    // still refer to the caller's memory. They stay valid only while the caller waits here.
    slot.posted = request;
    slot.posted.started = 0;
    // Sampled before the request goes out. Taken later, it could already include the answer, and
    // the spin would then run its full 250 microseconds for nothing.
    const uint32_t answersBefore = slot.answers.load();
    if (!sendFromCaller(slot)) uv_async_send(&slot.wake);
    // Whoever completes the request needs this lock, so it is released for the spin and taken
    // again before the sleep.
    lock.unlock();
    awaitAnswerAwake(slot, answersBefore);
    lock.lock();
    // Testing the entry covers an answer that came during the spin, in which case the wait returns
    // immediately, as well as spurious wake-ups.
    auto done = [&] { return slot.posted.entry == nullptr; };
    bool answered = true;
    if (limit == 0)
        slot.requestDone.wait(lock, done);
    else
        answered = slot.requestDone.wait_for(lock, std::chrono::milliseconds(uint64_t(limit) + 1000), done);
    // The result is copied out while the lock is still held, whether the answer came during the
    // spin or during the sleep.
    if (answered) return slot.posted.result;
    // Read before it is cleared below, so the debug line can name the reply that never came.
    const uint32_t expected = slot.expectedReply.load();
    // Withdraw the request: a late reply then matches nothing and never
    // touches the caller's memory, which may be gone by then.
    slot.posted.entry = nullptr;
    // Advances the counter just as a normal completion does, so the next request gets a new
    // sequence and cannot be mistaken for this one.
    slot.completionCounter.fetch_add(1);
    slot.expectedReply.store(0);
    lock.unlock();
    DebugPrint("[%d] #### timeout func 0x%x ipc 0x%x\n", int(slot.device), unsigned(code),
               unsigned(expected));
    return status::kTimedOut;
}

// Distinguishes two failures: kRefused when this process has not opened the device, kNotReady when
// it has but the link is down at the moment.
int32_t PostIfReady(ClientSlot& slot, CallRequest& r, uint32_t limit) {
    if (slot.openCount.load() <= 0) return status::kRefused;
    if (!link::ready(slot.state.load())) return status::kNotReady;
    return PostAndWait(slot, r, limit);
}

bool isGuestProcess(ClientSlot& slot) {
    return slot.owner->host->guestConnect.load() != 0;
}

// ---- caller-side handlers ----

int32_t callGetReady(ClientSlot& s, CallRequest&) {
    if (s.holdFlag.load()) return status::kStateHeld;
    int32_t st = s.state.load();
    return (st == link::kLostStreaming || st == link::kResuming) ? 0 : st;
}

int32_t callGetReadyExt(ClientSlot& s, CallRequest& r) {
    int32_t st = s.state.load();
    // A state the subscriber has not been told about yet is announced from here. SetSlotState also
    // updates lastReported, which normally keeps one change from being raised twice.
    if (st != s.lastReported.load()) {
        RaiseEvent(event::kState, s.device, &st, 4);
        s.lastReported.store(st);
    }
    WireAddress a{};
    if (st != link::kClosed) {
        // State and address are read again under the lock that SetSlotState changes them under, so
        // the pair returned belongs together. If the link closed in between, the address stays
        // zero.
        std::lock_guard g(s.stateLock);
        st = s.state.load();
        if (st != link::kClosed && s.address.portBE != 0) a = s.address;
    }
    if (r.textOut) {
        std::memset(r.textOut, 0, 16);
        in_addr addr{};
        addr.s_addr = a.addressBE;
        inet_ntop(AF_INET, &addr, r.textOut, 16);
    }
    if (r.portOut) *r.portOut = ntohs(a.portBE);
    return (st == link::kLostStreaming || st == link::kResuming) ? 0 : st;
}

// Opens are counted per process. With the link ready and the count above zero, only the count
// rises and no message is sent. The serial lock held by DispatchRequest keeps the test and the
// increment together against other opens and closes.
int32_t callOpen(ClientSlot& s, CallRequest& r) {
    if (link::ready(s.state.load())) {
        if (s.openCount.load() > 0) {
            s.openCount.fetch_add(1);
            return 0;
        }
        // The device is open at the host but not yet in this process: the
        // host counts this process's open, so it keeps serving it.
        return PostAndWait(s, r, r.timeLimit);
    }
    // A new connection needs a timeout and a usable address; a port of zero means parseAddress
    // rejected its input. These checks do not apply on the ready path above, where the device is
    // already connected.
    if (r.connectTimeout == 0 || r.remote.portBE == 0 || isGuestProcess(s)) return status::kRefused;
    // Waits by the connect timeout, not the time limit: a requested 500 was mapped to 10000, so
    // the caller sleeps for up to 11000 ms.
    return PostAndWait(s, r, r.connectTimeout);
}

// Shares the open count with callOpen, so a device that is already open just gains one more user
// and the addresses given are not looked at.
int32_t callBind(ClientSlot& s, CallRequest& r) {
    if (link::ready(s.state.load())) {
        if (s.openCount.load() > 0) {
            s.openCount.fetch_add(1);
            return 0;
        }
        return PostAndWait(s, r, kDefaultLimit);
    }
    if (r.remote.portBE == 0 || isGuestProcess(s)) return status::kRefused;
    return PostAndWait(s, r, kDefaultLimit);
}

int32_t callClose(ClientSlot& s, CallRequest& r) {
    if (s.openCount.load() <= 0) return status::kRefused;
    // Only the last close is sent: a count of 3 drops to 2 and returns 0, while a count of 1 drops
    // to 0 and goes on to the host.
    if (s.openCount.fetch_sub(1) - 1 > 0) return 0;
    return PostAndWait(s, r, r.timeLimit);
}

// Answers from the mirror without posting anything, so it does not wait for the host. If the
// device is not open or not ready, the record is still filled with the last known values, but the
// result is a refusal.
int32_t callGetData(ClientSlot& s, CallRequest& r) {
    uint8_t* rec = bytes(r.record);
    int32_t result = (s.openCount.load() <= 0 || !link::ready(s.state.load())) ? status::kRefused : 0;
    {
        std::lock_guard m(s.mirrorLock);
        // Here the caller's record is left untouched, unlike the refusal above.
        if (result == 0 && emptyRecord(s.mirror)) return status::kNotReady;
        std::memcpy(rec, s.mirror, kRecordSize);
        // Has to stay inside the mirror lock, because callBuffer and callRemBuffer open and
        // release the ring's mapping under it. It follows the copy so that the ring's newer
        // figures replace the mirror's.
        CopyRingProgress(s, rec);
    }
    StampRecord(rec);
    return result;
}

int32_t callPostLimit(ClientSlot& s, CallRequest& r) {
    return PostIfReady(s, r, r.timeLimit);
}
// Passing 0 makes PostAndWait wait without a time limit. DispatchRequest has already replaced a
// zero timeLimit by the default, so r.timeLimit could not express this.
int32_t callPostNoLimit(ClientSlot& s, CallRequest& r) {
    return PostIfReady(s, r, 0);
}

// The command-block checks shared by send and receive: a block, and a
// capacity rounded down to whole 512-byte blocks.
int32_t checkBlock(CallRequest& r) {
    uint8_t* rec = bytes(r.record);
    if (loadLE<uint32_t>(rec + kCommandBlock) == 0) return status::kRefused;
    // Clearing the low nine bits rounds down: 1300 becomes 1024, and 511 becomes 0. The rounded
    // value goes back into the record even on refusal, and DeliverCommandReply later compares the
    // reply length with it.
    uint32_t cap = loadLE<uint32_t>(rec + kCommandBlockSizeAt) & ~uint32_t(511);
    storeLE<uint32_t>(rec + kCommandBlockSizeAt, cap);
    if (cap < kCommandBlockSize) return status::kBlockTooSmall;
    return 0;
}

int32_t callSendCommand(ClientSlot& s, CallRequest& r) {
    if (int32_t c = checkBlock(r)) return c;
    return PostIfReady(s, r, r.timeLimit);
}

int32_t callReceiveCommand(ClientSlot& s, CallRequest& r) {
    if (int32_t c = checkBlock(r)) return c;
    // Both a missing open and a link that is not ready give kRefused here, where PostIfReady would
    // tell them apart.
    if (s.openCount.load() <= 0 || !link::ready(s.state.load())) return status::kRefused;
    return PostAndWait(s, r, r.timeLimit);
}

int32_t callBuffer(ClientSlot& s, CallRequest& r) {
    if (s.openCount.load() <= 0) return status::kRefused;
    uint8_t* rec = bytes(r.record);
    // All four fields are cleared before anything can fail, so a refusal from the mapping does not
    // leave an old address or size in the record.
    for (std::size_t off : {kBufferADC, kSizeBufferADC, kBufferDAC, kSizeBufferDAC})
        storeLE<uint32_t>(rec + off, 0);
    const bool dac = loadLE<uint16_t>(rec + kSelector) != 0;
    const FamilyConstants& k = globals().constants;
    SampleMapping& m = dac ? s.dac : s.adc;
    std::lock_guard g(s.mirrorLock); // a record copy may be reading the ring's header
    if (OpenSampleMapping(m, dac ? kDacMapping : kAdcMapping, s.device, dac ? k.dacRingSize : k.adcRingSize,
                          false) != 0)
        return status::kRefused;
    // The record's address field is 32 bits wide, so the mapped view has to be reachable by a low
    // address.
    storeLE<uint32_t>(rec + (dac ? kBufferDAC : kBufferADC), os::lowAddress(m.view));
    storeLE<uint32_t>(rec + (dac ? kSizeBufferDAC : kSizeBufferADC), m.samples);
    storeLE<uint32_t>(rec + kErrorCode, 0);
    return 0;
}

int32_t callRemBuffer(ClientSlot& s, CallRequest& r) {
    if (s.openCount.load() <= 0) return status::kRefused;
    uint8_t* rec = bytes(r.record);
    {
        std::lock_guard g(s.mirrorLock); // a record copy may be reading the ring's header
        // The selector picks the converter: 0 releases the ADC's mapping, any other value the
        // DAC's.
        ReleaseSampleMapping(loadLE<uint16_t>(rec + kSelector) != 0 ? s.dac : s.adc);
    }
    storeLE<uint32_t>(rec + kErrorCode, 0);
    return 0;
}

int32_t callBufferSize(ClientSlot& s, CallRequest& r) {
    if (s.openCount.load() <= 0) return status::kRefused;
    uint8_t* rec = bytes(r.record);
    // Has to be read before the next line clears the field. The caller gets that field back as
    // zero whichever converter was selected.
    const uint32_t dacRequest = loadLE<uint32_t>(rec + kSizeBufferDAC);
    storeLE<uint32_t>(rec + kSizeBufferDAC, 0);
    const FamilyConstants& k = globals().constants;
    const bool dac = loadLE<uint16_t>(rec + kSelector) != 0;
    const uint32_t size = dac ? dacRequest : loadLE<uint32_t>(rec + kSizeBufferADC);
    // The lower bound is two full sets of packets: with 100 words per packet and 4 packets it
    // would be 800. The upper bound is the ring size; both bounds themselves are accepted.
    const uint32_t low =
        dac ? 2u * k.dacPacketWords * k.dacPacketCount : 2u * k.adcPacketWords * k.adcPacketCount;
    const uint32_t high = dac ? k.dacRingSize : k.adcRingSize;
    if (size < low || size > high) return status::kSizeOutOfRange;
    {
        std::lock_guard m(s.mirrorLock);
        // The size is only noted in the mirror and nothing is sent. The next kInfo message
        // overwrites the whole mirror, this value included.
        storeLE<uint32_t>(s.mirror + (dac ? kSizeBufferDAC : kSizeBufferADC), size);
    }
    storeLE<uint32_t>(rec + kErrorCode, 0);
    return 0;
}

// Checks the last known device state before posting: a converter that is already running, or that
// has no channels configured, is refused without asking the host.
int32_t callStart(ClientSlot& s, CallRequest& r) {
    const bool dac = loadLE<uint16_t>(bytes(r.record) + kSelector) != 0;
    {
        std::lock_guard m(s.mirrorLock);
        if (dac ? (loadLE<uint32_t>(s.mirror + kStartDAC) != 0 ||
                   loadLE<uint16_t>(s.mirror + kNumberOutDAC) == 0)
                : (loadLE<int16_t>(s.mirror + kStart) != 0 || loadLE<uint16_t>(s.mirror + kNumberInput) == 0))
            return status::kStartRefused;
    }
    // The mirror lock is released by now, and must be: finishRecord takes it on the loop side to
    // complete this request, so holding it would block the answer.
    int32_t result = PostIfReady(s, r, r.timeLimit);
    // The DAC needs a moment after its start before data may follow.
    if (dac) os::sleepMs(100);
    return result;
}

int32_t callProcessCommand(ClientSlot& s, CallRequest& r) {
    if (!r.commandBlock) return status::kRefused;
    if (r.outsideFlag) {
        std::lock_guard m(s.mirrorLock);
        // Only the high byte counts: 0x0100 refuses the command, 0x00FF lets it through. Commands
        // inside the range tested by ExportProcessCommand skip this check.
        if ((loadLE<uint16_t>(s.mirror + kModaADC) >> 8) != 0) return status::kRefused;
    }
    return PostIfReady(s, r, r.timeLimit);
}

int32_t callDacMux(ClientSlot& s, CallRequest& r) {
    // One of the two pointers is enough to get past this test. A length pointer without a buffer
    // asks for the size alone, which onDacMux then stores.
    if (!r.dataBuffer && !r.dataLength) return status::kLengthMismatch;
    if (s.openCount.load() <= 0) return status::kRefused;
    if (!link::ready(s.state.load())) return status::kNotReady;
    return PostAndWait(s, r, r.timeLimit);
}

// Runs on the loop thread, called by SlotWake. The open may have finished since the hook was
// stored, so it is checked again before anything is sent.
void cancelHook(ClientSlot& s) {
    {
        std::lock_guard lock(s.requestLock);
        if (!isCurrent(s, msg::kOpen)) return;
        // From here on a late kOpen reply no longer matches. SlotWake sees this type right after
        // the hook returns and ends the open as cancelled.
        s.expectedReply.store(msg::kCancelOpen);
    }
    SendToHost(*s.owner, makeMessage(msg::kCancelOpen, s.device, nullptr, 0));
}

// Must remain unserialised in the table: the waiting open holds the serial lock, and a cancel that
// needed it would wait for the very call it is meant to end. It returns 0 even if there was
// nothing to cancel.
int32_t callCancelOpen(ClientSlot& s, CallRequest&) {
    if (link::ready(s.state.load())) return 0;
    std::lock_guard lock(s.requestLock);
    if (isCurrent(s, msg::kOpen)) {
        // Stored before the wake-up, so the loop finds it when it runs. uv_async_send is the libuv
        // call that other threads may use to reach the loop.
        s.hook.store(&cancelHook);
        uv_async_send(&s.wake);
    }
    return 0;
}

// ---- loop-side handlers: build the request message (under the request lock) ----

bool loopRefuse(ClientSlot&, CallRequest&, std::vector<uint8_t>&) {
    return false;
}

// The message type is a template argument, so one body serves many table rows while each row still
// holds a plain function pointer.
template <uint8_t Type> bool loopEmpty(ClientSlot& s, CallRequest&, std::vector<uint8_t>& m) {
    m = makeMessage(Type, s.device, nullptr, 0);
    return true;
}

template <uint8_t Type> bool loopRecord(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    m = makeMessage(Type, s.device, r.record, kRecordSize);
    return true;
}

template <uint8_t Type> bool loopConverter(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    // Any nonzero selector is sent as 1, so the host gets exactly 0 or 1, widened to four bytes.
    uint32_t converter = loadLE<uint16_t>(bytes(r.record) + kSelector) != 0 ? 1 : 0;
    m = makeMessage(Type, s.device, &converter, 4);
    return true;
}

template <uint8_t Type, std::size_t Offset>
bool loopWord(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    uint32_t word = loadLE<uint32_t>(bytes(r.record) + Offset);
    m = makeMessage(Type, s.device, &word, 4);
    return true;
}

bool loopOpen(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    // The connect timeout has already been through mapConnectTimeout, so the host is given the
    // raised value and not the caller's.
    OpenBody b{r.remote, r.connectTimeout, r.timeLimit};
    m = makeMessage(msg::kOpen, s.device, &b, sizeof b);
    return true;
}

bool loopBind(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    BindBody b{r.remote, r.local, kDefaultLimit, kDefaultLimit};
    m = makeMessage(msg::kBind, s.device, &b, sizeof b);
    return true;
}

bool loopSendCommand(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    uint8_t* rec = bytes(r.record);
    void* block = blockAt(rec);
    if (!block) return false;
    m = makeMessage(msg::kSendCommand, s.device, block, kCommandBlockSize);
    // The record reports the number of bytes sent, in place of the rounded capacity checkBlock
    // left there. Repeating this when the loop builds the message again gives the same result.
    storeLE<uint32_t>(rec + kCommandBlockSizeAt, kCommandBlockSize);
    return true;
}

bool loopProcessCommand(ClientSlot& s, CallRequest& r, std::vector<uint8_t>& m) {
    // No null check is needed here, because callProcessCommand refuses a missing block before
    // posting.
    m = makeMessage(msg::kProcessCommand, s.device, r.commandBlock, kCommandBlockSize);
    return true;
}

} // namespace

// ---- shared pieces ----

std::vector<uint8_t> makeMessage(uint8_t type, uint32_t device, const void* body, uint32_t bodySize) {
    std::vector<uint8_t> m(kHeaderSize + bodySize);
    MessageHeader h{static_cast<uint32_t>(m.size()), type, device, 0};
    std::memcpy(m.data(), &h, sizeof h);
    if (bodySize) std::memcpy(m.data() + kHeaderSize, body, bodySize);
    return m;
}

// Replaces the mirror's ADC totals and position with those in the shared ring. With no mapping
// open, or a header that cannot be read, the record keeps what it had. Both callers hold the
// mirror lock, which keeps the mapping in place during the read.
void CopyRingProgress(ClientSlot& s, uint8_t* rec) {
    RingProgress p;
    if (!s.adc.header || !readRing(*s.adc.header, p)) return;
    storeLE<uint64_t>(rec + kSamplesADC, p.samples);
    storeLE<uint64_t>(rec + kMillisADC, p.millis);
    storeLE<uint32_t>(rec + kPointerADC, p.position);
}

// Call it after the mirror has been copied into the record, or the copy would overwrite the time
// and the cleared fields.
void StampRecord(uint8_t* rec) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // FILETIME: 100 ns units since 1601-01-01.
    uint64_t ft =
        uint64_t(ts.tv_sec) * 10'000'000u + uint64_t(ts.tv_nsec) / 100u + 116'444'736'000'000'000ull;
    storeLE<uint64_t>(rec + kRecordTime, ft);
    for (std::size_t off : {kErrorCode, kParamDSP, kCommandBlockSizeAt, kChannelRequest})
        storeLE<uint32_t>(rec + off, 0);
}

// Hands one reply to the caller's record and returns the error code it wrote there. If the block
// is missing or smaller than the reply, nothing is copied and the size reads 0. Callers have
// already taken the reply from the queue, so it is not offered again.
int32_t DeliverCommandReply(const CommandReply& reply, void* record) {
    uint8_t* rec = bytes(record);
    const uint32_t length = commandReplyLength(reply.data());
    void* block = blockAt(rec);
    if (block && loadLE<uint32_t>(rec + kCommandBlockSizeAt) >= length) {
        storeLE<uint32_t>(rec + kCommandBlockSizeAt, length);
        storeLE<uint32_t>(rec + kErrorCode, 0);
        std::memcpy(block, reply.data(), length);
    } else {
        storeLE<uint32_t>(rec + kCommandBlockSizeAt, 0);
        storeLE<uint32_t>(rec + kErrorCode, status::kBlockTooSmall);
    }
    return static_cast<int32_t>(loadLE<uint32_t>(rec + kErrorCode));
}

// Ends the posted request from outside the reply path. If the request has already finished or
// waits for another type, nothing happens; a replyType of 0 matches whatever is posted.
void CompleteRequest(ClientSlot& slot, int32_t result, uint32_t replyType) {
    std::lock_guard lock(slot.requestLock);
    if (isCurrent(slot, replyType)) completeLocked(slot, result);
}

void RaiseEvent(uint32_t bit, uint32_t device, const void* data, uint32_t length) {
    DriverGlobals& g = globals();
    Subscriber sub;
    {
        // The subscriber is copied and then called without the lock, so a callback may itself
        // subscribe or unsubscribe without a deadlock. In return, an event already under way can
        // still reach a callback just after it was removed.
        std::lock_guard lock(g.subscriberLock);
        sub = g.subscriber;
    }
    // The data often points to a local variable or into the received message, so a callback has to
    // copy what it wants to keep.
    if ((sub.flags & bit) && sub.callback) sub.callback(device, bit, data, length, sub.user);
}

namespace {
void holdExpired(uv_timer_t* t) {
    static_cast<ClientSlot*>(t->data)->holdFlag.store(0);
}
} // namespace

// Not each requested state is taken over. A loss counts only when the link was open, and
// kConnecting after kLost leaves the state at kLost; other changes are stored as given. It starts
// a libuv timer, so it belongs on the loop thread.
void SetSlotState(ClientSlot& slot, int32_t newState, const WireAddress* address) {
    int32_t before, after;
    {
        std::lock_guard lock(slot.stateLock);
        before = slot.state.load();
        if (before == link::kOpen && newState == link::kLost) {
            slot.state.store(link::kLost);
            // A device that dropped out reads as lost for a while even if it
            // recovers at once, so pollers notice.
            if (slot.holdFlag.exchange(1) == 0) uv_timer_start(&slot.holdTimer, holdExpired, kHoldMs, 0);
        } else if (before == link::kLost && newState == link::kConnecting) {
        } else if (newState == link::kLost) {
        } else {
            slot.state.store(newState);
        }
        // The address follows the requested state, not the stored one, so it is updated even when
        // the state change itself was ignored.
        if (newState == link::kClosed)
            slot.address = WireAddress{};
        else if (address)
            slot.address = *address;
        after = slot.state.load();
    }
    // Queued command replies belong to the link as it was and are dropped on each call, even if
    // the state did not change.
    clearReceived(slot);
    if (after != before) {
        // Raised after the state lock is released, and only for a real change; a kLost to
        // kConnecting request, for instance, raises nothing.
        RaiseEvent(event::kState, slot.device, &after, 4);
        slot.lastReported.store(after);
    }
}

// libuv may merge several wake-ups into one call, so a single run looks for a hook, an unsent
// request and a cancelled open in turn.
void SlotWake(uv_async_t* handle) {
    ClientSlot& slot = *static_cast<ClientSlot*>(handle->data);
    // The exchange makes each hook run once. It is called before the request lock is taken because
    // cancelHook takes that lock itself.
    if (auto hook = slot.hook.exchange(nullptr)) hook(slot);
    std::unique_lock lock(slot.requestLock);
    if (slot.posted.entry && !slot.posted.started) {
        std::vector<uint8_t> m;
        if (!slot.posted.entry->loopSide || !slot.posted.entry->loopSide(slot, slot.posted, m)) {
            completeLocked(slot, status::kRefused);
            return;
        }
        // The lock is dropped while sending, so the sequence is kept to recognise the same request
        // afterwards.
        const uint32_t sequence = slot.posted.sequence;
        // Set while the lock is still held, so an answer that comes in during the send already
        // finds the type it has to match.
        slot.expectedReply.store(messageType(m.data()));
        lock.unlock();
        SendToHost(*slot.owner, std::move(m));
        lock.lock();
        // During the send the request may have been answered, or withdrawn by a timeout, and
        // another may have taken its place. Marking that one as started would keep it from being
        // sent.
        if (!slot.posted.entry || slot.posted.sequence != sequence || !isCurrent(slot, 0)) return;
        slot.posted.started = 1;
        // A reply may have been queued after PostAndWait found the queue empty but before this
        // request was current. Without this look the caller would wait for a further reply.
        if (slot.expectedReply.load() == msg::kCommandReply) {
            CommandReply reply;
            if (popReceived(slot, reply))
                completeLocked(slot, DeliverCommandReply(reply, slot.posted.record));
        }
        return;
    }
    // Only a cancelled open (its cancel hook marked it) ends with 13: any
    // other wake-up of a running request, such as a post that landed while
    // the loop was already on its way here, must leave it running.
    if (slot.posted.entry && slot.posted.started && isCurrent(slot, msg::kCancelOpen))
        completeLocked(slot, status::kOpenCancelled);
}

// ---- replies from the host ----

namespace {

// Messages that never complete a request: what each does to the slot.
using Notice = void (*)(ClientSlot& slot, uint8_t type, const uint8_t* body, uint32_t size);

void onState(ClientSlot& slot, uint8_t, const uint8_t* body, uint32_t) {
    StateBody b;
    // Copied out instead of cast, since the body inside a byte buffer need not be aligned for the
    // structure.
    std::memcpy(&b, body, sizeof b);
    SetSlotState(slot, static_cast<int32_t>(b.state), &b.address);
}

void onInfo(ClientSlot& slot, uint8_t, const uint8_t* body, uint32_t) {
    std::lock_guard g(slot.mirrorLock);
    // The body holds the record followed directly by the description. Both are replaced under one
    // lock, so readers do not see a half-updated record.
    std::memcpy(slot.mirror, body, kRecordSize);
    std::memcpy(slot.mirrorTail, body + kRecordSize, kDescriptionSize);
}

void onEvent(ClientSlot& slot, uint8_t type, const uint8_t* body, uint32_t) {
    for (const EventRow& e : kEventRows)
        if (e.type == type) RaiseEvent(e.bit, slot.device, e.length ? body : nullptr, e.length);
}

// A converter's progress: where the mirror keeps its totals and its position.
struct ProgressPlace {
    std::size_t samples, millis, pointer;
};
// The body starts with the samples at byte 0, the milliseconds at 8 and the position at 16; the
// caller says which mirror fields they go to.
void takeProgress(ClientSlot& slot, const ProgressPlace& at, const uint8_t* body) {
    std::lock_guard g(slot.mirrorLock);
    std::memcpy(slot.mirror + at.samples, body, 8);
    std::memcpy(slot.mirror + at.millis, body + 8, 8);
    std::memcpy(slot.mirror + at.pointer, body + 16, 4);
}

void onAdcProgress(ClientSlot& slot, uint8_t, const uint8_t* body, uint32_t size) {
    takeProgress(slot, {kSamplesADC, kMillisADC, kPointerADC}, body);
    // The message size includes the header, so it is added before comparing. A shorter message
    // still updates the mirror but raises no event.
    if (size >= kHeaderSize + sizeof(ProgressBody))
        RaiseEvent(event::kAdcProgress, slot.device, body, sizeof(ProgressBody));
}

void onDacProgress(ClientSlot& slot, uint8_t, const uint8_t* body, uint32_t) {
    takeProgress(slot, {kSamplesDAC, kMillisDAC, kPointerDAC}, body);
}

// A running ProcessCommand gets the reply directly. Otherwise it joins the queue, and a waiting
// receive is then served from the front, so an older reply goes out before this one.
void onCommandReply(ClientSlot& slot, uint8_t, const uint8_t* body, uint32_t) {
    const uint32_t length = commandReplyLength(body);
    std::lock_guard lock(slot.requestLock);
    if (isCurrent(slot, msg::kProcessCommand)) {
        // The full block is copied whatever the reply's length; a longer reply is cut off and
        // reported through the result.
        std::memcpy(slot.posted.commandBlock, body, kCommandBlockSize);
        completeLocked(slot, length > kCommandBlockSize ? status::kBlockTooSmall : 0);
        return;
    }
    CommandReply reply{};
    std::memcpy(reply.data(), body, length);
    {
        std::lock_guard q(slot.queueLock);
        slot.received.push_back(reply);
    }
    if (isCurrent(slot, msg::kCommandReply)) {
        CommandReply oldest;
        if (popReceived(slot, oldest)) completeLocked(slot, DeliverCommandReply(oldest, slot.posted.record));
    }
}

void onDacMux(ClientSlot& slot, uint8_t type, const uint8_t* body, uint32_t) {
    std::lock_guard lock(slot.requestLock);
    if (!isCurrent(slot, type)) return;
    // The length follows the data area, at offset kRecordSize.
    const uint32_t length = loadLE<uint32_t>(body + kRecordSize);
    int32_t result = static_cast<int32_t>(loadLE<uint32_t>(body));
    if (length > kRecordSize) {
        // A length beyond the data the message holds is never copied.
        if (slot.posted.dataLength) *slot.posted.dataLength = 0;
        completeLocked(slot, status::kRefused);
        return;
    }
    if (slot.posted.dataLength && slot.posted.dataBuffer) {
        // Compared as signed numbers, so a caller's length above 0x7FFFFFFF counts as negative:
        // 0xFFFFFFFF is -1 and ends as a mismatch.
        if (static_cast<int32_t>(length) <= static_cast<int32_t>(*slot.posted.dataLength)) {
            std::memcpy(slot.posted.dataBuffer, body, length);
            *slot.posted.dataLength = length;
        } else {
            *slot.posted.dataLength = 0;
            // Replaces the host's status, so the caller learns that nothing was copied.
            result = status::kLengthMismatch;
        }
    } else if (slot.posted.dataLength) {
        *slot.posted.dataLength = length;
    }
    completeLocked(slot, result);
}

struct NoticeRow {
    uint8_t type;
    Notice handle;
};
// HandleReply searches this table first, so a type listed here does not reach kFinishRows. Its
// handlers are called without the request lock; onCommandReply and onDacMux take it themselves and
// complete the request on their own.
constexpr NoticeRow kNoticeRows[] = {
    {msg::kState, onState},
    {msg::kInfo, onInfo},
    {msg::kEvent6, onEvent},
    {msg::kEvent7, onEvent},
    {msg::kEvent8, onEvent},
    {msg::kEvent9, onEvent},
    {msg::kDeviceError, onEvent},
    {msg::kEvent11, onEvent},
    {msg::kAdcProgress, onAdcProgress},
    {msg::kDacProgress, onDacProgress},
    {msg::kCommandReply, onCommandReply},
    {msg::kGetDacMux, onDacMux},
};

// A reply that completes the current request of its type: what it does to
// the slot and the caller's record, and the result the request ends with
// (the reply's status `st` unless said otherwise). Called under the
// request lock.
using Finish = int32_t (*)(ClientSlot& slot, const uint8_t* body, int32_t st, uint8_t* rec);

int32_t finishStatus(ClientSlot&, const uint8_t*, int32_t st, uint8_t*) {
    return st;
}

int32_t finishOpen(ClientSlot& slot, const uint8_t*, int32_t st, uint8_t*) {
    // Sets the count instead of raising it, since callOpen and callBind post only when it was not
    // above zero. The caller still holds the serial lock, so no other open is counting meanwhile.
    slot.openCount.store(st == 0 ? 1 : 0);
    return st;
}

int32_t finishClose(ClientSlot& slot, const uint8_t*, int32_t st, uint8_t*) {
    // Cleared whatever the status, so a close the host reports as failed still leaves the device
    // closed in this process.
    slot.openCount.store(0);
    return st;
}

// The mirror copied into the caller's record: refused while the mirror is empty.
int32_t copyMirror(ClientSlot& slot, int32_t st, uint8_t* rec, bool stamp) {
    bool empty;
    {
        // Runs with the request lock already held, so the order is request lock, then mirror lock.
        // Code holding the mirror lock must not ask for the request lock.
        std::lock_guard g(slot.mirrorLock);
        std::memcpy(rec, slot.mirror, kRecordSize);
        empty = emptyRecord(slot.mirror);
        CopyRingProgress(slot, rec);
    }
    if (stamp) StampRecord(rec);
    storeLE<uint32_t>(rec + kErrorCode, 0);
    // The record has been filled and its error code cleared even in the refused case; only the
    // result tells the caller that there was no data.
    return empty ? status::kRefused : st;
}

int32_t finishRecord(ClientSlot& slot, const uint8_t*, int32_t st, uint8_t* rec) {
    return copyMirror(slot, st, rec, false);
}

int32_t finishGetData(ClientSlot& slot, const uint8_t*, int32_t st, uint8_t* rec) {
    return copyMirror(slot, st, rec, true);
}

int32_t finishDigital(ClientSlot& slot, const uint8_t* body, int32_t st, uint8_t* rec) {
    DigitalBody d;
    std::memcpy(&d, body, sizeof d);
    // The mirror takes the values only on success, whereas the caller's record gets whatever the
    // reply held in either case.
    if (d.status == 0) {
        std::lock_guard g(slot.mirrorLock);
        storeLE(slot.mirror + kDigitalOutEnable, d.outputEnable);
        storeLE(slot.mirror + kDigitalInput, d.inputs);
        storeLE(slot.mirror + kDigitalOutput, d.outputs);
    }
    storeLE(rec + kDigitalOutEnable, d.outputEnable);
    storeLE(rec + kDigitalInput, d.inputs);
    storeLE(rec + kDigitalOutput, d.outputs);
    storeLE<uint32_t>(rec + kErrorCode, 0);
    return st;
}

int32_t finishSendCommand(ClientSlot&, const uint8_t*, int32_t st, uint8_t* rec) {
    storeLE<uint32_t>(rec + kErrorCode, 0);
    return st;
}

struct FinishRow {
    uint8_t type;
    Finish finish;
};
// Replies of the other types with a size of their own end with their status.
constexpr FinishRow kFinishRows[] = {
    {msg::kOpen, finishOpen},
    {msg::kBind, finishOpen},
    {msg::kClose, finishClose},
    {msg::kPutData, finishRecord},
    {msg::kGetInfo, finishRecord},
    {msg::kPutInfo, finishRecord},
    {msg::kStart, finishRecord},
    {msg::kStop, finishRecord},
    {msg::kGetData, finishGetData},
    {msg::kGetDigInput, finishDigital},
    {msg::kSetDigOutput, finishDigital},
    {msg::kSetDigOutEnable, finishDigital},
    {msg::kSendCommand, finishSendCommand},
};

} // namespace

// Hands a message either to a notice handler or to the request waiting for its type. In the second
// case the first four bytes of the body are the status.
void HandleReply(ClientSlot& slot, const uint8_t* m, uint32_t size) {
    const uint8_t type = messageType(m);
    const uint8_t* body = m + kHeaderSize;
    for (const NoticeRow& r : kNoticeRows)
        if (r.type == type) {
            r.handle(slot, type, body, size);
            return;
        }
    const uint32_t replyMin = replyMinSize(type);
    if (replyMin == 0 || type < msg::kOpen) return; // types 4, 5, 14, 15 and unknown ones
    const int32_t st = static_cast<int32_t>(loadLE<uint32_t>(body));
    // Held until the request is completed. A caller that times out has to wait for this lock
    // before it can withdraw, so its record stays valid while the finish function writes to it.
    std::lock_guard lock(slot.requestLock);
    // Replies to withdrawn or already completed requests end here, before anything touches the
    // slot or a caller's memory.
    if (!isCurrent(slot, type)) return;
    Finish finish = finishStatus;
    for (const FinishRow& r : kFinishRows)
        if (r.type == type) finish = r.finish;
    // The finish function runs before completeLocked clears the entry, so the slot and the record
    // are up to date by the time the caller wakes.
    completeLocked(slot, finish(slot, body, st, bytes(slot.posted.record)));
}

// ---- the table and the entry ----

void FillOperationTable() {
    using K = ArgKind;
    // One row per operation: how its arguments are taken, its caller side, the
    // request its loop side sends, and whether it is serialised per device.
    const OperationEntry rows[] = {
        {Op::GetReady, K::NoArguments, callGetReady, loopRefuse, 0},
        {Op::GetReadyExt, K::AddressOut, callGetReadyExt, loopRefuse, 0},
        {Op::Open, K::OpenAddress, callOpen, loopOpen, 1},
        {Op::Close, K::Limit, callClose, loopEmpty<msg::kClose>, 1},
        {Op::GetData, K::LimitRecord, callGetData, loopRefuse, 0, true},
        {Op::PutData, K::LimitRecord, callPostLimit, loopRecord<msg::kPutData>, 1},
        {Op::GetInfo, K::LimitRecord, callPostLimit, loopEmpty<msg::kGetInfo>, 1, true},
        {Op::PutInfo, K::LimitRecord, callPostLimit, loopRecord<msg::kPutInfo>, 1},
        {Op::LockCommands, K::NoArguments, callPostNoLimit, loopEmpty<msg::kLockCommands>, 1},
        {Op::UnLockCommands, K::NoArguments, callPostLimit, loopEmpty<msg::kUnlockCommands>, 1},
        {Op::SendCommand, K::LimitRecord, callSendCommand, loopSendCommand, 1},
        {Op::ReceiveCommand, K::LimitRecord, callReceiveCommand, loopEmpty<msg::kCommandReply>, 1},
        {Op::Buffer, K::LimitRecord, callBuffer, loopRefuse, 1},
        {Op::RemBuffer, K::LimitRecord, callRemBuffer, loopRefuse, 1},
        {Op::BufferSize, K::LimitRecord, callBufferSize, loopRefuse, 1},
        {Op::Start, K::LimitRecord, callStart, loopConverter<msg::kStart>, 1},
        {Op::Stop, K::LimitRecord, callPostLimit, loopConverter<msg::kStop>, 1},
        {Op::Flag, K::LimitRecord, callStart, loopConverter<msg::kStart>, 1},
        {Op::StartAgain, K::LimitRecord, callStart, loopConverter<msg::kStart>, 1},
        {Op::GetDigInput, K::LimitRecord, callPostLimit, loopEmpty<msg::kGetDigInput>, 1},
        {Op::SetDigOutput, K::LimitRecord, callPostLimit, loopWord<msg::kSetDigOutput, kDigitalOutput>, 1},
        {Op::SetDigOutEnable, K::LimitRecord, callPostLimit,
         loopWord<msg::kSetDigOutEnable, kDigitalOutEnable>, 1},
        {Op::ProcessCommand, K::Command, callProcessCommand, loopProcessCommand, 1},
        {Op::GetDataDacMux, K::DataAndLength, callDacMux, loopEmpty<msg::kGetDacMux>, 1},
        {Op::GetResolution, K::LimitRecord, callPostLimit, loopEmpty<msg::kGetResolution>, 1},
        {Op::SetResolution, K::LimitRecord, callPostLimit, loopRecord<msg::kSetResolution>, 1},
        {Op::SaveResolution, K::LimitRecord, callPostLimit, loopEmpty<msg::kSaveResolution>, 1},
        {Op::CancelOpen, K::NoArguments, callCancelOpen, loopRefuse, 0},
        {Op::SetDefaultInfo, K::Limit, callPostNoLimit, loopEmpty<msg::kSetDefaultInfo>, 1},
        {Op::Bind, K::BindAddress, callBind, loopBind, 1},
    };
    // One row for each code except 0, so adding an operation without a row breaks the build. A
    // code listed twice in place of another would not be noticed here.
    static_assert(std::size(rows) == kOperationCount - 1);
    OperationTable[0] = {};
    for (const OperationEntry& row : rows)
        OperationTable[static_cast<uint32_t>(row.code)] = row;
}

namespace {

// Unpacks the raw arguments as the table row prescribes, then runs the caller side, under the
// serial lock where the row asks for it. The caller side decides whether anything is posted.
int32_t DispatchRequest(ClientSlot& slot, uint32_t code, const ExportArgs& args) {
    if (code >= kOperationCount) return status::kRefused;
    CallRequest r;
    r.entry = &OperationTable[code];
    const auto* a = args.a;
    switch (r.entry->kind) {
    case ArgKind::None:
        return status::kNoArgumentKind;
    case ArgKind::LimitRecord:
        r.timeLimit = uint32_t(a[0]);
        r.record = reinterpret_cast<void*>(a[1]);
        // Every operation of this kind reads or fills the caller's record.
        if (!r.record) return status::kRefused;
        break;
    case ArgKind::Limit:
        r.timeLimit = uint32_t(a[0]);
        break;
    case ArgKind::AddressOut:
        r.textOut = reinterpret_cast<char*>(a[0]);
        r.portOut = reinterpret_cast<uint32_t*>(a[1]);
        r.timeLimit = kDefaultLimit;
        break;
    case ArgKind::OpenAddress:
        r.connectTimeout = mapConnectTimeout(uint32_t(a[0]));
        r.timeLimit = uint32_t(a[1]);
        r.remote = parseAddress(reinterpret_cast<const char*>(a[2]), uint32_t(a[3]), true);
        break;
    case ArgKind::NoArguments:
        r.timeLimit = kDefaultLimit;
        break;
    case ArgKind::Command:
        r.timeLimit = uint32_t(a[0]);
        r.outsideFlag = uint32_t(a[1]);
        r.commandBlock = reinterpret_cast<void*>(a[2]);
        break;
    case ArgKind::DataAndLength:
        r.timeLimit = uint32_t(a[0]);
        r.dataBuffer = reinterpret_cast<void*>(a[1]);
        r.dataLength = reinterpret_cast<uint32_t*>(a[2]);
        break;
    case ArgKind::BindAddress:
        r.connectTimeout = kDefaultLimit;
        r.timeLimit = kDefaultLimit;
        r.remote = parseAddress(reinterpret_cast<const char*>(a[0]), uint32_t(a[1]), true);
        // The local address carries no port. Bad text gives the zero address, which callBind does
        // not check; it tests only the remote port.
        r.local = parseAddress(reinterpret_cast<const char*>(a[2]), 0, false);
        break;
    default:
        return status::kNoArgumentKind;
    }
    // A limit of 0 therefore means 10000 ms, not an endless wait. Only operations using
    // callPostNoLimit wait without a limit.
    if (r.timeLimit == 0) r.timeLimit = kDefaultLimit;
    // Leaving out the lock lets state queries, GetData and CancelOpen run while another thread
    // waits in a long request on the same device.
    if (!r.entry->serialised) return r.entry->callerSide(slot, r);
    std::lock_guard serial(slot.serialLock);
    // Read with the serial lock held, so the previous request has ended and already moved the
    // counter.
    r.sequence = slot.completionCounter.load();
    return r.entry->callerSide(slot, r);
}

} // namespace

// Common entry for the exports. The checks run in order: the device index, the library's
// initialisation, then the slots, each needed by the steps after it. Exceptions become kRefused,
// since leaving a noexcept function would end the process.
int32_t DispatchExport(const FamilyTraits& family, uint32_t device, uint32_t code,
                       const ExportArgs& args) noexcept {
    try {
        if (device >= kDevices) return status::kRefused;
        if (!InitLibrary(family)) return status::kRefused;
        DriverGlobals& g = globals();
        if (!g.client.slots) return status::kRefused;
        ClientSlot& slot = g.client.slots[device];
        int32_t result = DispatchRequest(slot, code, args);
        // The rows for GetData and GetInfo set this flag. Both take their record as the second
        // argument, which is why a[1] can be read as one here.
        if (result == 0 && code < kOperationCount && OperationTable[code].refusesEmptyRecord) {
            const void* rec = reinterpret_cast<const void*>(args.a[1]);
            if (rec && emptyRecord(static_cast<const uint8_t*>(rec))) result = status::kRefused;
        }
        return result;
    } catch (...) {
        return status::kRefused;
    }
}

// Turns a record into the three plain arguments ProcessCommand takes: limit, range flag and block
// address. It checks the record before dispatching, since later steps see only the block.
int32_t ExportProcessCommand(const FamilyTraits& family, uint32_t device, uint32_t limit,
                             void* record) noexcept {
    try {
        if (device >= kDevices || !record) return status::kRefused;
        uint8_t* rec = bytes(record);
        void* block = blockAt(rec);
        if (!block) return status::kRefused;
        if ((loadLE<uint32_t>(rec + kCommandBlockSizeAt) & ~uint32_t(0x1FF)) < kCommandBlockSize)
            return status::kBlockTooSmall;
        storeLE<uint32_t>(rec + kErrorCode, 0);
        // onCommandReply writes a whole block whatever the reply's length, so the record states
        // that size beforehand.
        storeLE<uint32_t>(rec + kCommandBlockSizeAt, kCommandBlockSize);
        // Commands outside 256..767 may change what an exclusive holder relies on.
        const uint16_t code = loadLE<uint16_t>(block);
        // The subtraction wraps in 16 bits, so one comparison tests both ends: 256 gives 0 and 767
        // gives 511, both inside; 768 gives 512 and 255 gives 65535, both outside.
        const uint32_t outside = static_cast<uint16_t>(code - 256) >= 512 ? 1 : 0;
        ExportArgs a;
        a.a[0] = limit;
        a.a[1] = outside;
        a.a[2] = reinterpret_cast<uintptr_t>(block);
        return DispatchExport(family, device, Op::ProcessCommand, a);
    } catch (...) {
        return status::kRefused;
    }
}

// Stops both converters, trying the DAC even if the ADC failed. The ADC's error takes precedence
// in the result.
int32_t ExportStopDSP(const FamilyTraits& family, uint32_t device) noexcept {
    try {
        // The caller supplies no record, but Stop is refused without one, so a local one is used.
        // Zeroed, its selector names the ADC.
        _ADC_INFO_EXT record{};
        ExportArgs a;
        a.a[1] = reinterpret_cast<uintptr_t>(&record);
        int32_t adc = DispatchExport(family, device, Op::Stop, a);
        // The first stop may have filled the record from the mirror, so it is cleared before the
        // DAC is selected.
        record = _ADC_INFO_EXT{};
        record.TypeADC = 1;
        int32_t dac = DispatchExport(family, device, Op::Stop, a);
        return adc != 0 ? adc : dac;
    } catch (...) {
        return status::kRefused;
    }
}

// There is one subscriber for the library, so a new one replaces the old. Zero flags or a null
// callback remove it.
int32_t ExportSubscribe(const FamilyTraits& family, uint32_t flags, SubscriberCallback callback,
                        uintptr_t user) noexcept {
    try {
        InitLibrary(family);
        DriverGlobals& g = globals();
        std::lock_guard lock(g.subscriberLock);
        if (flags != 0 && callback)
            g.subscriber = {flags, callback, user};
        else
            g.subscriber = {};
        return 0;
    } catch (...) {
        return status::kRefused;
    }
}

} // namespace varnik::knet
