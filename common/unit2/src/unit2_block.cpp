/*
 * Carries records between two processes through shared memory, with a Param channel to the server
 * and a Result channel to the client. Each channel has one payload area and two views, the
 * writer's and the reader's, whose kind words read 0 when the channel is free. write waits for
 * that 0, copies the payload, publishes the reader's view and sets the channel's event;
 * takeIncoming on the other side copies the payload out, zeroes both words and wakes a waiting
 * writer. Unit2Receiver runs this receiving half on its own thread and puts the records into a
 * Unit2Queue, from which take hands them out in order.
 */
#include "unit2/unit2_block.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "varnik/os/log.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

namespace varnik::unit2 {

namespace {

using AtomicWord = std::atomic_ref<uint32_t>;
// atomic_ref needs its object suitably aligned, and the kind words are plain uint32_t fields in
// the mapping, so their natural alignment has to be enough.
static_assert(AtomicWord::required_alignment <= alignof(uint32_t));

// The kind words live in a block two processes map: shared futexes.
void futexWait(uint32_t* word, uint32_t expected, int64_t timeoutNs) {
    // The timeout is relative, split into seconds and the remainder: 1500000000 ns is 1 s and
    // 500000000 ns. The kernel sleeps only while the word still equals expected, so a change made
    // just before the call is not missed. Early returns are harmless, as waitFree reads the word
    // again.
    timespec ts{static_cast<time_t>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void futexWakeAll(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until the word reads 0; false after timeoutMs.
bool waitFree(uint32_t* word, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps early wake-ups from stretching the total wait, since each round
    // sleeps only for the time left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    AtomicWord kind(*word);
    for (;;) {
        const uint32_t v = kind.load(std::memory_order_acquire);
        if (v == 0) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        futexWait(word, v, left);
    }
}

} // namespace

// The view's numbers come from the other process, so shape and capacity are checked before a byte
// is copied. Every failure leaves out cleared, and its fields are set only once the payload is in
// place.
int32_t takeRecord(const Unit2View& view, const uint8_t* area, uint32_t capacity, Unit2Record& out) {
    if (!validShape(view.kind, view.count, view.size)) {
        out.clear();
        return kNoSource;
    }
    if (view.size > capacity) {
        out.clear();
        return kTooLarge;
    }
    if (int32_t rc = out.Reserve(view.size); rc != kOk) {
        out.clear();
        return rc;
    }
    if (view.size) std::memcpy(out.data, area, view.size);
    out.kind = view.kind;
    out.number = view.number;
    out.count = view.count;
    out.size = view.size;
    return kOk;
}

// The client's half of the setup. Each step has its own code, and an early return destroys the
// partly built block along with what it had opened.
std::unique_ptr<Unit2Block> Unit2Block::create(std::string_view name, uint32_t paramSize, uint32_t resultSize,
                                               int32_t& code) {
    std::unique_ptr<Unit2Block> b(new Unit2Block);
    b->side_ = Side::Client;
    b->name_ = std::string(name);
    const BlockLayout layout = blockLayout(paramSize, resultSize, systemPageSize());
    std::error_code ec;
    b->shm_ = os::SharedMemory::open(name, layout.size, os::OpenMode::CreateNew, ec);
    if (!b->shm_ || !b->shm_->created()) {
        code = kNoMapping;
        return nullptr;
    }
    // Events that existed already are someone else's: refused.
    b->paramEvent_ = os::NamedEvent::open(paramEventName(name), false, false, ec);
    if (!b->paramEvent_ || !b->paramEvent_->created()) {
        code = kNoParamEvent;
        return nullptr;
    }
    b->resultEvent_ = os::NamedEvent::open(resultEventName(name), false, false, ec);
    if (!b->resultEvent_ || !b->resultEvent_->created()) {
        code = kNoResultEvent;
        return nullptr;
    }
    // Each side makes its own stop event, without a name, so stop() ends only this side's wait.
    b->stopEvent_ = os::NamedEvent::create(true, false);
    if (!b->stopEvent_) {
        code = kNoStopEvent;
        return nullptr;
    }
    b->base_ = static_cast<uint8_t*>(b->shm_->data());
    b->size_ = b->shm_->size();
    b->header_ = reinterpret_cast<Unit2Header*>(b->base_);
    b->paramCapacity_ = layout.paramCapacity;
    b->resultCapacity_ = layout.resultCapacity;
    Unit2Header& h = *b->header_;
    // Views hold offsets, not pointers, because the two processes may map the block at different
    // addresses. The result area starts right behind the parameter area. The server's two views
    // are filled in by open.
    h.paramClient = Unit2View{0, 0, 0, 0, 0, layout.paramCapacity, kParamAreaOffset};
    h.resultClient = Unit2View{0, 0, 0, 0, 0, layout.resultCapacity, kParamAreaOffset + layout.paramCapacity};
    code = kOk;
    return b;
}

std::unique_ptr<Unit2Block> Unit2Block::open(std::string_view name, int32_t& code) {
    std::unique_ptr<Unit2Block> b(new Unit2Block);
    b->side_ = Side::Server;
    b->name_ = std::string(name);
    std::error_code ec;
    // The block layer opens only a block of this user, mode 0600.
    b->shm_ = os::SharedMemory::open(name, 0, os::OpenMode::OpenExisting, ec);
    if (!b->shm_) {
        code = kNoMapping;
        return nullptr;
    }
    b->base_ = static_cast<uint8_t*>(b->shm_->data());
    b->size_ = b->shm_->size();
    b->header_ = reinterpret_cast<Unit2Header*>(b->base_);
    // Must come before the first read through header_, since a mapping shorter than the header has
    // no capacities to read.
    if (b->size_ < sizeof(Unit2Header)) {
        code = kNoView;
        return nullptr;
    }
    Unit2Header& h = *b->header_;
    // Read once into locals, so that the values checked against the size are the ones kept. The
    // sum is formed in 64 bits, where two capacities near 4 GiB cannot wrap to a small number.
    const uint32_t pc = h.paramClient.capacity, rc = h.resultClient.capacity;
    if (uint64_t{kParamAreaOffset} + pc + rc > b->size_) {
        code = kNoView;
        return nullptr;
    }
    b->paramCapacity_ = pc;
    b->resultCapacity_ = rc;
    // An event this call had to make was not the client's: refused.
    b->paramEvent_ = os::NamedEvent::open(paramEventName(name), false, false, ec);
    if (!b->paramEvent_ || b->paramEvent_->created()) {
        code = kNoParamEvent;
        return nullptr;
    }
    b->resultEvent_ = os::NamedEvent::open(resultEventName(name), false, false, ec);
    if (!b->resultEvent_ || b->resultEvent_->created()) {
        code = kNoResultEvent;
        return nullptr;
    }
    b->stopEvent_ = os::NamedEvent::create(true, false);
    if (!b->stopEvent_) {
        code = kNoStopEvent;
        return nullptr;
    }
    auto mirror = [](const Unit2View& from, uint32_t offset) {
        return Unit2View{from.kind, from.number, 0, from.count, from.size, from.capacity, offset};
    };
    // Kind, number, count and size are copied along with the capacity, so a parameter the client
    // wrote before this call can still be taken.
    h.paramServer = mirror(h.paramClient, kParamAreaOffset);
    h.resultServer = mirror(h.resultClient, kParamAreaOffset + pc);
    code = kOk;
    return b;
}

Unit2Block::~Unit2Block() = default;

Unit2View& Unit2Block::view(Channel c, Side s) {
    Unit2Header& h = *header_;
    if (c == Channel::Param) return s == Side::Server ? h.paramServer : h.paramClient;
    return s == Side::Server ? h.resultServer : h.resultClient;
}

// Joins the pieces end to end into one payload. With capacityFirst an oversized payload is refused
// before any waiting; otherwise the refusal comes after the channel is free. Calls on one side
// must not overlap, because waiting for 0 and storing Busy are separate steps.
int32_t Unit2Block::write(Kind kind, int32_t number, uint32_t count, std::span<const Piece> pieces,
                          bool capacityFirst) {
    const Channel c = outgoing();
    const uint32_t cap = capacity(c);
    uint64_t total = 0;
    for (const Piece& p : pieces)
        total += p.size;
    if (capacityFirst && total > cap) return kTooLarge;

    const Side peer = side_ == Side::Client ? Side::Server : Side::Client;
    Unit2View& w = view(c, side_);
    Unit2View& r = view(c, peer);
    AtomicWord wk(w.kind);
    if (!waitFree(&w.kind, kChannelWaitMs)) return kChannelBusy;
    wk.store(static_cast<uint32_t>(Kind::Busy), std::memory_order_relaxed);
    // Gives the writer's view back as free. The reader's view has not been touched at this point,
    // so bytes already copied are never announced.
    auto fail = [&](int32_t code) {
        w.count = 0;
        w.size = 0;
        wk.store(0, std::memory_order_release);
        return code;
    };
    w.count = count;
    w.size = static_cast<uint32_t>(total);
    if (total > cap) return fail(kTooLarge);
    uint8_t* area = base_ + (c == Channel::Param ? kParamAreaOffset : kParamAreaOffset + paramCapacity_);
    uint32_t at = 0;
    for (const Piece& p : pieces) {
        // An empty piece may carry a null pointer, so it is passed over before the pointer check.
        if (p.size == 0) continue;
        if (!p.data) return fail(kCopyFailed);
        std::memcpy(area + at, p.data, p.size);
        at += p.size;
    }
    w.number = number;
    w.capacity = cap;
    r.number = number;
    r.count = count;
    r.size = w.size;
    r.capacity = cap;
    // Stored after the other fields with release order: a reader that loads this kind with acquire
    // also sees the number, count, size and payload.
    AtomicWord(r.kind).store(static_cast<uint32_t>(kind), std::memory_order_release);
    // Has to precede the event. If the reader were woken first, it could zero this word before the
    // store, which would then mark an empty channel as occupied and block the next write.
    wk.store(static_cast<uint32_t>(kind), std::memory_order_release);
    (c == Channel::Param ? paramEvent_ : resultEvent_)->set();
    return kOk;
}

bool Unit2Block::waitIncoming() {
    os::NamedEvent* events[] = {incoming() == Channel::Param ? paramEvent_.get() : resultEvent_.get(),
                                stopEvent_.get()};
    // Index 0 is the channel's event; any other answer, such as index 1 for the stop event, ends
    // the receive loop.
    return os::NamedEvent::waitAny(events) == 0;
}

int32_t Unit2Block::takeIncoming(Unit2Record& out) {
    const Channel c = incoming();
    const Side peer = side_ == Side::Client ? Side::Server : Side::Client;
    Unit2View& r = view(c, side_);
    Unit2View& w = view(c, peer);
    // A private copy of the view, so that takeRecord checks and uses the same numbers even if the
    // shared ones change meanwhile.
    Unit2View seen{};
    seen.kind = AtomicWord(r.kind).load(std::memory_order_acquire);
    seen.number = r.number;
    seen.count = r.count;
    seen.size = r.size;
    const uint8_t* area =
        base_ + (c == Channel::Param ? kParamAreaOffset : kParamAreaOffset + paramCapacity_);
    const int32_t rc = takeRecord(seen, area, capacity(c), out);
    // Both words are zeroed whatever rc says, so a malformed record is dropped instead of blocking
    // the channel. This comes after the copy, as the writer may then reuse the area. The reader's
    // word goes first: zeroed last, it could wipe out a record the writer had just published.
    AtomicWord(r.kind).store(0, std::memory_order_release);
    AtomicWord(w.kind).store(0, std::memory_order_release);
    futexWakeAll(&w.kind);
    return rc;
}

void Unit2Block::stop() {
    if (stopEvent_) stopEvent_->set();
}

// ---- queue

Unit2Queue::Unit2Queue(uint32_t limit, uint32_t warnAt, std::string overflowLine, std::string warningLine)
    : limit_(limit), warnAt_(warnAt), overflowLine_(std::move(overflowLine)),
      warningLine_(std::move(warningLine)) {}

// n is the count before adding. With limit 500 and warnAt 375, a queue of 376 to 500 records logs
// a warning, and one of 501 drops its oldest. fill runs under the mutex, so it must not call back
// into this queue; when it fails, the new record is removed again.
int32_t Unit2Queue::push(const std::function<int32_t(Unit2Record&)>& fill) {
    std::lock_guard guard(mutex_);
    const std::size_t n = records_.size();
    if (n > limit_) {
        os::debugOut(overflowLine_);
        records_.pop_front();
    } else if (n > warnAt_) {
        os::debugOut(warningLine_ + std::to_string(n) + "\n");
    }
    records_.emplace_back(true);
    const int32_t rc = fill(records_.back());
    if (rc != kOk) records_.pop_back();
    return rc;
}

// A record that does not fit, or finds no memory, stays at the front, so the caller can ask
// frontSize and retry with a larger buffer. Any other result uses the record up. Emptiness is
// tested before the null pointer.
int32_t Unit2Queue::take(Unit2Record* out) {
    std::lock_guard guard(mutex_);
    if (records_.empty()) return kQueueEmpty;
    if (!out) return kNullPointer;
    const int32_t rc = out->CopyFrom(records_.front());
    if (rc != kTooLarge && rc != kNoMemory) records_.pop_front();
    return rc;
}

std::optional<uint32_t> Unit2Queue::frontSize() const {
    std::lock_guard guard(mutex_);
    if (records_.empty()) return std::nullopt;
    return records_.front().size;
}

uint32_t Unit2Queue::count() const {
    std::lock_guard guard(mutex_);
    return static_cast<uint32_t>(records_.size());
}

void Unit2Queue::clear() {
    std::lock_guard guard(mutex_);
    records_.clear();
}

// ---- receive thread

Unit2Receiver::Unit2Receiver(Unit2Block& block, Unit2Queue& queue, std::function<void()> announce)
    : block_(block), queue_(queue), announce_(std::move(announce)), thread_([this] { run(); }) {}

Unit2Receiver::~Unit2Receiver() {
    stop();
}

// The event must be set before the join, or the thread would sleep on in waitIncoming. A second
// call finds nothing to join. Not to be called from announce, which runs on the very thread being
// joined.
void Unit2Receiver::stop() {
    block_.stop();
    if (thread_.joinable()) thread_.join();
}

// takeIncoming serves as the queue's fill step, so the payload goes from the shared area straight
// into the queued record. announce runs after push has released the mutex, so it may use the
// queue; a failed record is not announced and the loop goes on.
void Unit2Receiver::run() {
    while (block_.waitIncoming()) {
        const int32_t rc = queue_.push([this](Unit2Record& r) { return block_.takeIncoming(r); });
        if (rc == kOk && announce_) announce_();
    }
}

} // namespace varnik::unit2
