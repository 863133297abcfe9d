// The requests of a handle on a simulated node.
#include "device.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boards.h"
#include "commands.h"
#include "families.h"
#include "families_bcd.h"
#include "families_gh.h"
#include "file_store.h"
#include "producer.h"
#include "record.h"
#include "run_plan.h"
#include "shared_block.h"
#include "varnik/os/hold.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/process.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"

namespace varnik::sim::drivers {
namespace {

namespace req = quorin::req;
using os::driver::Device;

constexpr uint32_t kDefaultSettings = 0x222100; // the device's default settings, no buffer
constexpr uint32_t kMinRing = 256;
// The largest ring: 0.4 s of two channels at the oscilloscope's 50 MHz fit.
constexpr uint32_t kMaxRing = 0x4000000;
constexpr uint32_t kDataFirst = 0x222048, kDataSecond = 0x222050;              // raw data by exchange record
constexpr uint32_t kBlockByReference = 0x22204C, kReplyByReference = 0x222054; // family F's command blocks

// Clears the exclusive flags whose setting handle is gone (closed or its process died).
void sweepHolds(Node& n) {
    for (int bit = 0; bit < 8; ++bit) {
        HoldOwner& o = n.state->flagOwner[bit];
        if (o.name[0] == 0) continue;
        if (os::Hold::isHeld(o.name)) continue;
        o.name[0] = 0;
        auto* r = n.record();
        if (r->ModaADC & (0x100u << bit)) {
            r->ModaADC = uint16_t(r->ModaADC & ~(0x100u << bit));
            r->ModifyCode = uint16_t(r->ModifyCode + 1);
        }
    }
}

class SimDevice final : public Device {
public:
    SimDevice(std::shared_ptr<Node> node, uint32_t generation)
        : n_(std::move(node)), generation_(generation) {
        static std::atomic<uint32_t> counter{0};
        holdName_ =
            "Varnik.Sim.Handle." + std::to_string(os::currentProcessId()) + "." + std::to_string(++counter);
        handleHold_ = os::Hold::tryAcquire(holdName_);
    }
    ~SimDevice() override {
        try {
            NodeLock l(*n_);
            for (int bit = 0; bit < 8; ++bit) {
                HoldOwner& o = n_->state->flagOwner[bit];
                if (holdName_ != o.name) continue;
                o.name[0] = 0;
                auto* r = n_->record();
                if (r->ModaADC & (0x100u << bit)) {
                    r->ModaADC = uint16_t(r->ModaADC & ~(0x100u << bit));
                    r->ModifyCode = uint16_t(r->ModifyCode + 1);
                }
            }
        } catch (...) {
        }
    }

    bool request(uint32_t code, void* buffer, uint32_t size) override {
        try {
            return serve(code, static_cast<uint8_t*>(buffer), size);
        } catch (...) {
            return false;
        }
    }

private:
    bool serve(uint32_t code, uint8_t* buf, uint32_t size);
    bool serveOlder(uint32_t code, uint8_t* buf, uint32_t size);
    bool serveNewer(uint32_t code, uint8_t* buf, uint32_t size);
    void takeRecord(uint32_t code, const uint8_t* buf, uint32_t size);
    bool setBufferSize(uint8_t* buf, uint32_t size);
    bool serveData(bool receive, uint8_t* buf, uint32_t size);
    bool serveByReference(bool receive, uint8_t* buf, uint32_t size);
    bool mapRing(uint8_t* buf, uint32_t size);
    bool unmapRing(uint8_t* buf, uint32_t size);
    void startProducer();

    void copyOut(uint8_t* buf, uint32_t size) {
        std::memcpy(buf, n_->state->record, std::min<uint32_t>(size, 2048));
        uint32_t p = n_->pointer().load(std::memory_order_acquire);
        std::memcpy(buf + 784, &p, 4);
    }
    static void setError(uint8_t* buf, uint32_t e) { std::memcpy(buf + 880, &e, 4); }

    std::shared_ptr<Node> n_;
    uint32_t generation_;
    std::string holdName_;
    std::unique_ptr<os::Hold> handleHold_;
    std::unique_ptr<os::Hold> lockHold_;
    uint32_t lockDepth_ = 0;
};

bool SimDevice::serve(uint32_t code, uint8_t* buf, uint32_t size) {
    joinRetired(*n_);
    NodeLock l(*n_);
    NodeState& s = *n_->state;
    if (!s.plugged || s.generation != generation_) return false;
    ++s.requests;
    if (s.failCount && (s.failCode == 0 || s.failCode == code)) {
        --s.failCount;
        return false;
    }
    sweepHolds(*n_);
    {
        // The direct boards answer their own requests first.
        boards::Context c{n_->type->type, n_->tag,    n_->type->older,
                          s.record,       s.halfMode, n_->pointer().load(std::memory_order_acquire)};
        boards::Outcome o = boards::serve(c, code, buf, size);
        if (o != boards::Outcome::NotMine) return o == boards::Outcome::Done;
        families::Outcome f = families::serve({n_->type->type, n_->tag, s.record}, code, buf, size);
        if (f != families::Outcome::NotMine) return f == families::Outcome::Done;
        familiesBCD::Outcome b = familiesBCD::serve(n_->type->type, n_->tag, s.record, code, buf, size);
        if (b != familiesBCD::Outcome::NotMine) return b == familiesBCD::Outcome::Done;
    }
    if (auto o = familiesGH::serve(n_->type->type, code, s.record, buf, size);
        o != familiesGH::Outcome::NotMine)
        return o == familiesGH::Outcome::Done;
    if ((code == kBlockByReference || code == kReplyByReference) && n_->type->type == 18)
        return serveByReference(code == kReplyByReference, buf, size);
    if ((code == kDataFirst || code == kDataSecond) && !n_->type->older)
        return serveData(n_->type->type == 12 || code == kDataSecond, buf, size);
    if (code == req::kSendBlock || code == req::kReceiveBlock || code == req::kProcessBlock) {
        files::Board store{n_->type->type, n_->tag, nodeSetting(*n_, "FileWindow", 1) != 0};
        if (auto o = files::serve(store, code, buf, size); o != files::Outcome::NotMine)
            return o == files::Outcome::Done;
        if (!buf || size < 512) return false;
        uint8_t reply[512];
        if (code == req::kReceiveBlock) {
            std::memset(buf, 0, 512); // nothing queued: code 0 means nothing yet
            if (s.queued) {
                std::memcpy(buf, s.replies[0], 512);
                std::memmove(s.replies[0], s.replies[1], sizeof s.replies - 512);
                --s.queued;
            }
            return true;
        }
        answerBlock(n_->type->type, n_->tag, buf, reply);
        if (code == req::kProcessBlock) {
            std::memcpy(buf, reply, 512);
        } else {
            if (s.queued == 4) { // a full queue drops its oldest reply
                std::memmove(s.replies[0], s.replies[1], sizeof s.replies - 512);
                --s.queued;
            }
            std::memcpy(s.replies[s.queued++], reply, 512);
        }
        return true;
    }
    if (code == req::kLock && !n_->type->older) {
        // Recursive for its handle: each lock needs its unlock.
        if (!lockHold_) lockHold_ = os::Hold::tryAcquire("Varnik.Sim.DriverLock." + n_->tag);
        if (lockHold_) ++lockDepth_;
        return lockHold_ != nullptr;
    }
    if (code == req::kUnlock && !n_->type->older) {
        if (lockDepth_ > 0 && --lockDepth_ == 0) lockHold_.reset(); // a non-owner's release does nothing
        return true;
    }
    if (code == kDefaultSettings && !n_->type->older) {
        // The device's default settings, without a buffer: its first record again, with
        // the producer's position and the holds of the high mode byte left as they are.
        alignas(8) uint8_t fresh[2048] = {};
        initialiseRecord(*n_->type, n_->position, fresh);
        familiesGH::initialise(n_->type->type, nodeSetting(*n_, "Slow", 0) != 0, fresh);
        constexpr uint32_t kPointer = offsetof(_ADC_INFO_EXT, PointerADC);
        constexpr uint32_t kOverflow = offsetof(_ADC_INFO_EXT, Overflow);
        constexpr uint32_t kHolds = offsetof(_ADC_INFO_EXT, ModaADC) + 1;
        static_assert(kHolds < kPointer && kPointer + 4 <= kOverflow);
        std::memcpy(s.record, fresh, kHolds);
        std::memcpy(s.record + kHolds + 1, fresh + kHolds + 1, kPointer - kHolds - 1);
        std::memcpy(s.record + kPointer + 4, fresh + kPointer + 4, kOverflow - kPointer - 4);
        std::memcpy(s.record + kOverflow + 4, fresh + kOverflow + 4, 2048 - kOverflow - 4);
        return true;
    }
    if (!buf || size < 1176 || size > 2048) return false;
    return n_->type->older ? serveOlder(code, buf, size) : serveNewer(code, buf, size);
}

// Raw data by exchange record (0x222048 sends, 0x222050 receives; the
// type-12 board receives with 0x222048): the record names a buffer below
// 4 GiB and its size. A received block holds byte k = k * 7 + 1; the size
// reported is the one asked plus the node's setting "DataExtra", so a test
// can make the board claim more than the buffer holds. A block sent is taken whole.
bool SimDevice::serveData(bool receive, uint8_t* buf, uint32_t size) {
    if (!buf || size < 1176) return false;
    uint32_t address, want;
    std::memcpy(&address, buf + 892, 4);
    std::memcpy(&want, buf + 896, 4);
    auto* data = reinterpret_cast<uint8_t*>(uintptr_t(address));
    if (!data && want != 0) return false;
    if (receive)
        for (uint32_t k = 0; k < want; ++k)
            data[k] = uint8_t(k * 7 + 1);
    const uint32_t reported = want + (receive ? nodeSetting(*n_, "DataExtra", 0) : 0);
    std::memcpy(buf + 896, &reported, 4);
    setError(buf, 0);
    return true;
}

// Family F's command blocks by exchange record: the record names the block
// (below 4 GiB) and its capacity; a block sent is answered into the queue
// of replies, which the receive request hands out. A capacity below 512 is
// answered with ErrorCode 0x100.
bool SimDevice::serveByReference(bool receive, uint8_t* buf, uint32_t size) {
    if (!buf || size < 1176) return false;
    NodeState& s = *n_->state;
    uint32_t address, capacity;
    std::memcpy(&address, buf + 892, 4);
    std::memcpy(&capacity, buf + 896, 4);
    auto* block = reinterpret_cast<uint8_t*>(uintptr_t(address));
    if (!block || capacity < 512) {
        setError(buf, 0x100);
        return true;
    }
    if (receive) {
        std::memset(block, 0, 512);
        if (s.queued) {
            std::memcpy(block, s.replies[0], 512);
            std::memmove(s.replies[0], s.replies[1], sizeof s.replies - 512);
            --s.queued;
        }
    } else {
        uint8_t reply[512];
        answerBlock(n_->type->type, n_->tag, block, reply);
        if (s.queued == 4) {
            std::memmove(s.replies[0], s.replies[1], sizeof s.replies - 512);
            --s.queued;
        }
        std::memcpy(s.replies[s.queued++], reply, 512);
    }
    const uint32_t moved = 512;
    std::memcpy(buf + 896, &moved, 4);
    setError(buf, 0);
    return true;
}

bool SimDevice::serveOlder(uint32_t code, uint8_t* buf, uint32_t size) {
    NodeState& s = *n_->state;
    int16_t half;
    std::memcpy(&half, buf, 2);
    half &= 1;
    int16_t side;
    std::memcpy(&side, buf + 2, 2);
    side = side ? 1 : 0;
    switch (code) {
    case req::kStopDsp:
        s.halfMode[half] = 1;
        break; // half to DAC mode
    case req::kGetData:
        s.halfMode[half] = 0;
        break; // half to ADC mode
    case req::kOldStart:
        s.halfStart[half][side] = 1;
        if (side == 0) { // an ADC: its samples flow into the node's ring from now on
            std::atomic_ref<uint32_t>(n_->record()->Overflow).store(0, std::memory_order_release);
            startProducer();
        }
        break;
    case req::kOldStop:
        s.halfStart[half][side] = 0;
        if (side == 0 && !s.halfStart[0][0] && !s.halfStart[1][0])
            std::atomic_ref<uint32_t>(s.running).store(0, std::memory_order_release);
        break;
    case req::kOldSetBufferSize: {
        uint32_t want;
        std::memcpy(&want, buf + 776, 4);
        if (want >= kMinRing && want <= kMaxRing) resizeRing(*n_, want);
        break;
    }
    case req::kUnmapRing:
        return mapRing(buf, size);
    case req::kOldUnmapRing:
        return unmapRing(buf, size);
    default:
        break;
    }
    copyOut(buf, size);
    std::memcpy(buf, &half, 2);
    int16_t mode = int16_t(s.halfMode[half]);
    if (code == req::kPutData) std::memcpy(buf + 2, &mode, 2);
    int16_t start = int16_t(s.halfStart[half][side]);
    if (code == req::kLock) std::memcpy(buf + 10, &start, 2);
    return true;
}

bool SimDevice::serveNewer(uint32_t code, uint8_t* buf, uint32_t size) {
    NodeState& s = *n_->state;
    auto* r = n_->record();
    switch (code) {
    case req::kGetData:
    case req::kGetInfo:
        copyOut(buf, size);
        return true;
    case req::kPutData:
    case req::kApplyInfo:
        takeRecord(code, buf, size);
        copyOut(buf, size);
        return true;
    case req::kSetBufferSize:
        return setBufferSize(buf, size);
    case req::kMapRing:
        return mapRing(buf, size);
    case req::kUnmapRing:
        return unmapRing(buf, size);
    case req::kStart: {
        int16_t side;
        std::memcpy(&side, buf + 2, 2);
        if (side == 0) {
            r->Start = 1;
            std::atomic_ref<uint32_t>(r->Overflow).store(0, std::memory_order_release); // a new run
            if (s.restartRing) { // the first run of a new configuration writes from the ring's start
                n_->pointer().store(0, std::memory_order_release);
                s.restartRing = 0;
            }
            startProducer();
        } else {
            r->StartDAC = 1;
        }
        copyOut(buf, size);
        return true;
    }
    case req::kStop: {
        int16_t side;
        std::memcpy(&side, buf + 2, 2);
        if (side == 0) {
            r->Start = 0;
            std::atomic_ref<uint32_t>(s.running).store(0, std::memory_order_release);
        } else {
            r->StartDAC = 0;
        }
        copyOut(buf, size);
        return true;
    }
    case req::kStopDsp:
        r->Start = 0;
        r->StartDAC = 0;
        std::atomic_ref<uint32_t>(s.running).store(0, std::memory_order_release);
        copyOut(buf, size);
        return true;
    case req::kSetDigOutput:
        std::memcpy(&r->DigitalOutput, buf + 1104, 4);
        copyOut(buf, size);
        return true;
    case req::kSetDigOutEnable:
        std::memcpy(&r->DigitalOutEnable, buf + 1120, 4);
        copyOut(buf, size);
        return true;
    default:
        copyOut(buf, size);
        return true;
    }
}

// A record from the caller: kApplyInfo keeps the holds of the high mode
// byte, a raw write (kPutData) takes and releases them for this handle.
void SimDevice::takeRecord(uint32_t code, const uint8_t* buf, uint32_t size) {
    NodeState& s = *n_->state;
    auto* r = n_->record();
    uint16_t before = r->ModaADC;
    // The write position and the overflow mark belong to the producer,
    // which may be running: the caller's record is taken around them, so
    // they are never written here with a stale value or torn.
    const uint32_t n = std::min<uint32_t>(size, 2048);
    const auto copyRange = [&](uint32_t from, uint32_t to) {
        if (from < std::min(to, n)) std::memcpy(s.record + from, buf + from, std::min(to, n) - from);
    };
    constexpr uint32_t kPointer = offsetof(_ADC_INFO_EXT, PointerADC);
    constexpr uint32_t kOverflow = offsetof(_ADC_INFO_EXT, Overflow);
    static_assert(kPointer + 4 <= kOverflow);
    copyRange(0, kPointer);
    copyRange(kPointer + 4, kOverflow);
    copyRange(kOverflow + 4, n);
    r->ErrorCode = 0;
    if (code == req::kApplyInfo) {
        r->ModaADC =
            uint16_t((r->ModaADC & 0x00FF) | (before & 0xFF00)); // only a raw write changes the holds
    } else {
        uint16_t set = uint16_t((r->ModaADC & ~before) >> 8);
        uint16_t cleared = uint16_t((before & ~r->ModaADC) >> 8);
        for (int bit = 0; bit < 8; ++bit) {
            if (set & (1u << bit))
                std::snprintf(s.flagOwner[bit].name, sizeof s.flagOwner[bit].name, "%s", holdName_.c_str());
            if (cleared & (1u << bit)) s.flagOwner[bit].name[0] = 0;
        }
    }
    if (n_->type->sweeps && (s.fixedDivider > 0 || inputsRanged(s.record))) {
        // The sweep the record asks for, as the board can record it; a
        // new configuration of a stopped board starts its ring afresh,
        // as the program reading it expects.
        planSweepOf(s.record, s.fixedDivider, s.fixedKeep);
        if (!std::atomic_ref<uint32_t>(s.running).load(std::memory_order_acquire)) {
            n_->pointer().store(0, std::memory_order_release);
            s.restartRing = 1;
        }
    } else if (n_->type->sweeps) {
        // Streaming: the divisors of a program's time step never become 0.
        quorin::OscSettings now = quorin::oscSettings(r);
        if (now.Divider == 0) now.Divider = 1;
        if (now.CycleSamples == 0) now.CycleSamples = 126;
        quorin::setOscSettings(r, now);
    }
}

bool SimDevice::setBufferSize(uint8_t* buf, uint32_t size) {
    NodeState& s = *n_->state;
    uint32_t want;
    std::memcpy(&want, buf + 776, 4);
    int16_t side;
    std::memcpy(&side, buf + 2, 2);
    copyOut(buf, size);
    if (side == 0) {
        if (want < kMinRing || want > kMaxRing) {
            setError(buf, 0x200);
            return true;
        }
        resizeRing(*n_, want);
    }
    std::memcpy(buf + 776, &s.ringSize, 4);
    return true;
}

void SimDevice::startProducer() {
    NodeState& s = *n_->state;
    uint32_t id = std::atomic_ref<uint32_t>(s.runId).fetch_add(1) + 1;
    std::atomic_ref<uint32_t>(s.running).store(1, std::memory_order_release);
    Tones tones = readTones(*n_);
    std::lock_guard g(n_->producerMutex);
    // The earlier run's producer ends at once, as the run number moved on;
    // one of this process is joined by the new one before it writes (with
    // no lock held), so the two never write the ring at once.
    std::thread previous;
    if (n_->producer.thread.joinable()) {
        if (n_->producer.process == os::currentProcessId())
            previous = std::move(n_->producer.thread);
        else
            n_->retired.push_back(std::move(n_->producer));
    }
    n_->producer.thread =
        std::thread([node = n_, id, tones = std::move(tones), previous = std::move(previous)]() mutable {
            if (previous.joinable()) previous.join();
            producer(std::move(node), id, std::move(tones));
        });
    n_->producer.process = os::currentProcessId();
}

bool SimDevice::mapRing(uint8_t* buf, uint32_t size) {
    NodeState& s = *n_->state;
    copyOut(buf, size);
    if (s.foreignPidAnswers) {
        --s.foreignPidAnswers;
        uint64_t other = uint64_t(os::currentProcessId()) + 1;
        quorin::setFlagWord64(buf, other);
        return true;
    }
    std::error_code ec;
    auto ring = openSharedBlock(ringName(*n_, s.ringSize), size_t(s.ringSize) * 2, os::OpenMode::CreateOrOpen,
                                ec, true);
    if (!ring || !os::fitsIn32(ring->data(), ring->size())) return false; // no room below 4 GiB
    uint32_t address = os::lowAddress(ring->data());
    {
        std::lock_guard lock(n_->mapsMutex);
        n_->rings[reinterpret_cast<uintptr_t>(ring->data())] = std::move(ring);
    }
    std::memcpy(buf + 768, &address, 4);
    std::memcpy(buf + 776, &s.ringSize, 4);
    quorin::setFlagWord64(buf, uint64_t(os::currentProcessId()));
    setError(buf, 0);
    return true;
}

bool SimDevice::unmapRing(uint8_t* buf, uint32_t size) {
    uint32_t address;
    std::memcpy(&address, buf + 768, 4);
    copyOut(buf, size);
    std::lock_guard lock(n_->mapsMutex);
    auto it = n_->rings.find(uintptr_t(address));
    if (it == n_->rings.end()) {
        setError(buf, 0x100); // not a ring this process mapped for this node
        return true;
    }
    n_->rings.erase(it);
    setError(buf, 0);
    return true;
}

} // namespace

std::unique_ptr<os::driver::Device> openDevice(std::shared_ptr<Node> node, uint32_t generation) {
    return std::make_unique<SimDevice>(std::move(node), generation);
}

} // namespace varnik::sim::drivers
