// Simulated direct boards: see varnik/sim/boards.h for what they promise.
#include "boards.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "shared_block.h"
#include "varnik/os/shm.h"
#include "varnik/sim/boards.h"
#include "varnik/sim/drivers.h"

namespace varnik::sim::boards {
namespace {

constexpr uint32_t kDspWords = 0x10000;
constexpr std::size_t kRecord = 1176;

// What differs between the simulated boards.
struct BoardKind {
    int32_t type;
    bool halves;              // two sub-devices, each with a record of its own
    bool channelCarriesRates; // the channel request brings the channel count and the ADC rates (type 8)
    bool commonGain;          // the gain request sets every channel (type 8)
    uint32_t extReference;    // the request that carries the external reference frequency (0: none)
};
constexpr BoardKind kKinds[] = {
    {0, true, false, false, 0x222084}, {1, true, false, false, 0x222098}, {2, true, false, false, 0x222084},
    {3, true, false, false, 0x22208C}, {4, false, false, false, 0},       {5, false, false, false, 0},
    {6, false, false, false, 0},       {7, false, false, false, 0},       {8, false, true, true, 0},
    {9, false, false, false, 0},       {11, false, false, false, 0}};
// Stands for the board's external-reference request in the switch below, since
// the same code means another request on another board.
constexpr uint32_t kExtReference = 0xFFFF0001;

const BoardKind* kindOf(int32_t type) {
    for (const auto& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

struct BoardState {
    uint32_t revisionSet; // 0: the default revision 5
    uint32_t stuckBits;
    uint32_t refuseLock;
    uint32_t halted;
    uint64_t releases;
    uint32_t subInitialised;
    uint32_t hasDefault[2];
    alignas(8) uint8_t subRecord[2048]; // sub-device 1 of a two-sub-device board
    alignas(8) uint8_t defaults[2][kRecord];
    uint32_t written[2][kDspWords / 32];
    uint32_t dsp[2][kDspWords];
};

std::mutex gBlocksMutex;
BoardState* stateOf(const std::string& tag) {
    static auto* blocks = new std::map<std::string, std::unique_ptr<os::SharedMemory>>;
    std::lock_guard l(gBlocksMutex);
    auto& b = (*blocks)[tag];
    if (!b) {
        std::error_code ec;
        b = openSharedBlock("Local\\Varnik.Sim.Board." + tag, sizeof(BoardState), os::OpenMode::CreateOrOpen,
                            ec);
        if (!b) return nullptr;
    }
    return static_cast<BoardState*>(b->data());
}

std::string tagOf(int32_t type, uint32_t position) {
    return std::to_string(type) + "." + std::to_string(position);
}

template <typename T> T get(const uint8_t* p, std::size_t o) {
    T v;
    std::memcpy(&v, p + o, sizeof v);
    return v;
}
template <typename T> void put(uint8_t* p, std::size_t o, T v) {
    std::memcpy(p + o, &v, sizeof v);
}
void copyField(uint8_t* to, const uint8_t* from, std::size_t o, std::size_t n) {
    std::memcpy(to + o, from + o, n);
}

// The fields a whole-record write leaves to the board: ring, converter and
// identity words, the driver's status and version texts, the overflow mark.
constexpr std::pair<std::size_t, std::size_t> kOwned[] = {{768, 24},  {796, 12}, {832, 8},  {880, 4},
                                                          {900, 144}, {1052, 8}, {1108, 8}, {1156, 2}};

void storeWhole(uint8_t* rec, const uint8_t* buf) {
    uint8_t keep[kRecord];
    std::memcpy(keep, rec, kRecord);
    std::memcpy(rec, buf, kRecord);
    for (auto [o, n] : kOwned)
        std::memcpy(rec + o, keep + o, n);
}

uint32_t revisionOf(const BoardState& s) {
    return s.revisionSet ? s.revisionSet : 5;
}

} // namespace

Outcome serve(const Context& c, uint32_t code, uint8_t* buf, uint32_t size) {
    const BoardKind* kind = kindOf(c.type);
    if (!kind) return Outcome::NotMine;
    BoardState* s = stateOf(c.tag);
    if (!s) return Outcome::NotMine;
    if (!c.older) { // the newer devices: the driver's lock
        if (code == 0x22202C && std::atomic_ref<uint32_t>(s->refuseLock).load()) return Outcome::Failed;
        if (code == 0x222030) std::atomic_ref<uint64_t>(s->releases).fetch_add(1);
        if (code == 0x222008 && buf && size >= kRecord) { // the reset's whole record
            std::memcpy(s->defaults[0], buf, kRecord);
            s->hasDefault[0] = 1;
        }
        return Outcome::NotMine;
    }
    if (!buf || size < kRecord) return Outcome::NotMine;
    const uint16_t half = kind->halves ? uint16_t(get<uint16_t>(buf, 0) & 1) : 0;
    if (kind->halves && !s->subInitialised) {
        std::memcpy(s->subRecord, c.record, sizeof s->subRecord);
        s->subInitialised = 1;
    }
    uint8_t* rec = half ? s->subRecord : c.record;
    const uint16_t side = get<uint16_t>(buf, 2) ? 1 : 0;
    const uint32_t arg = get<uint32_t>(buf, 900);
    switch (code == kind->extReference ? kExtReference : code) {
    case 0x22200C: // the rates of one side
        if (side) {
            copyField(rec, buf, 1096, 4);
            copyField(rec, buf, 1072, 24);
        } else {
            copyField(rec, buf, 752, 4);
            copyField(rec, buf, 728, 16);
            copyField(rec, buf, 824, 8);
        }
        break;
    case 0x222014:
        copyField(rec, buf, side ? 1044 : 756, 4);
        break;
    case 0x222020:
        if (side) {
            copyField(rec, buf, 1060, 4);
        } else {
            copyField(rec, buf, 12, 4);
            if (kind->channelCarriesRates) {
                copyField(rec, buf, 24, 2);
                copyField(rec, buf, 728, 8);
                copyField(rec, buf, 752, 4);
                copyField(rec, buf, 824, 8);
            }
        }
        break;
    case 0x222024:
        if (kind->commonGain) {
            copyField(rec, buf, 28, 64);
            copyField(rec, buf, 96, 256);
        } else if (arg < 32) {
            copyField(rec, buf, 28 + 2 * arg, 2);
            copyField(rec, buf, 96 + 8 * arg, 8);
        }
        break;
    case 0x22204C:
        if (arg < 32) {
            copyField(rec, buf, 352 + 2 * arg, 2);
            copyField(rec, buf, 416 + 8 * arg, 8);
        }
        break;
    case 0x222050:
        if (arg < 4) {
            copyField(rec, buf, 672 + 2 * arg, 2);
            copyField(rec, buf, 680 + 8 * arg, 8);
        }
        break;
    case 0x22205C:
        storeWhole(rec, buf);
        break;
    case 0x222074:
        std::memcpy(s->defaults[half], buf, kRecord);
        s->hasDefault[half] = 1;
        storeWhole(rec, buf);
        s->halted = 0;
        break;
    case 0x222060:
    case 0x222064: {
        const uint32_t address = get<uint32_t>(buf, 888), count = get<uint32_t>(buf, 896);
        const uint32_t low = get<uint32_t>(buf, 892);
        if (count > kDspWords || (count && !low)) {
            std::memcpy(buf, rec, kRecord);
            put<uint32_t>(buf, 880, 0x200);
            return Outcome::Done;
        }
        // The words travel through the caller's block below 4 GiB, as the 32-bit driver reads them.
        auto* words = reinterpret_cast<uint32_t*>(uintptr_t(low));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t a = address + i;
            if (a >= kDspWords) continue;
            if (code == 0x222060) {
                s->dsp[half][a] = words[i] | s->stuckBits;
                s->written[half][a / 32] |= 1u << (a % 32);
            } else {
                words[i] = s->dsp[half][a];
            }
        }
        break;
    }
    case 0x222068:
        s->halted = 1;
        break;
    case kExtReference: // the external reference frequency
        copyField(rec, buf, 744, 8);
        break;
    case 0x222030: // the half's external clock
        copyField(rec, buf, 714, 2);
        break;
    case 0x222034: // the half's external start
        copyField(rec, buf, 712, 2);
        break;
    case 0x222038: // cycle sampling of one side
        copyField(rec, buf, side ? 1064 : 716, side ? 4 : 2);
        break;
    case 0x22207C: // the external cycle value
        copyField(rec, buf, 1068, 4);
        break;
    case 0x222084: // the ICP option and masks
    case 0x222088:
        break;
    case 0x22208C: // one channel's ICP supply
        if (arg < 32) {
            const uint32_t b = 1u << arg, mask = get<uint32_t>(rec, 16);
            put<uint32_t>(rec, 16, (get<uint32_t>(buf, 16) & b) ? (mask | b) : (mask & ~b));
        }
        break;
    case 0x222094:
        std::memcpy(buf, rec, kRecord);
        put<uint32_t>(buf, 900, revisionOf(*s));
        put<uint16_t>(buf, 0, half);
        return Outcome::Done;
    case 0x222008:
    case 0x222058:
    case 0x22206C:
        break;
    default:
        return Outcome::NotMine;
    }
    std::memcpy(buf, rec, kRecord);
    put<uint16_t>(buf, 0, half);
    if (kind->halves) put<uint16_t>(buf, 2, c.halfMode[half]); // a read tells the sub-device's mode
    if (!half) put<uint32_t>(buf, 784, c.pointer);
    return Outcome::Done;
}

} // namespace varnik::sim::boards

namespace varnik::sim {

using boards::BoardState;

namespace {
template <typename F> bool withBoard(int32_t type, uint32_t position, F f) {
    BoardState* s = boards::stateOf(boards::tagOf(type, position));
    if (!s) return false;
    f(*s);
    return true;
}
} // namespace

bool BoardControl::setRevision(int32_t type, uint32_t position, uint32_t revision) {
    return withBoard(type, position,
                     [&](BoardState& s) { std::atomic_ref<uint32_t>(s.revisionSet).store(revision); });
}
bool BoardControl::setStuckBits(int32_t type, uint32_t position, uint32_t bits) {
    return withBoard(type, position,
                     [&](BoardState& s) { std::atomic_ref<uint32_t>(s.stuckBits).store(bits); });
}
bool BoardControl::refuseLock(int32_t type, uint32_t position, bool refuse) {
    return withBoard(type, position,
                     [&](BoardState& s) { std::atomic_ref<uint32_t>(s.refuseLock).store(refuse ? 1 : 0); });
}
bool BoardControl::setOverflow(int32_t type, uint32_t position, bool overflow) {
    uint32_t v = overflow ? 1 : 0;
    return SimControl::setRecordBytes(type, position, 1108, &v, 4);
}
uint64_t BoardControl::releaseCount(int32_t type, uint32_t position) {
    uint64_t n = 0;
    withBoard(type, position, [&](BoardState& s) { n = std::atomic_ref<uint64_t>(s.releases).load(); });
    return n;
}
std::vector<std::pair<uint32_t, uint32_t>> BoardControl::dspWords(int32_t type, uint32_t position,
                                                                  uint32_t sub) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    withBoard(type, position, [&](BoardState& s) {
        for (uint32_t a = 0; a < boards::kDspWords; ++a)
            if (s.written[sub & 1][a / 32] & (1u << (a % 32))) v.emplace_back(a, s.dsp[sub & 1][a]);
    });
    return v;
}
bool BoardControl::clearDsp(int32_t type, uint32_t position) {
    return withBoard(type, position, [&](BoardState& s) {
        std::memset(s.written, 0, sizeof s.written);
        std::memset(s.dsp, 0, sizeof s.dsp);
    });
}
bool BoardControl::halted(int32_t type, uint32_t position) {
    bool h = false;
    withBoard(type, position, [&](BoardState& s) { h = std::atomic_ref<uint32_t>(s.halted).load() != 0; });
    return h;
}
bool BoardControl::defaultRecord(int32_t type, uint32_t position, uint32_t sub, void* record) {
    bool ok = false;
    withBoard(type, position, [&](BoardState& s) {
        ok = s.hasDefault[sub & 1] != 0;
        if (ok) std::memcpy(record, s.defaults[sub & 1], boards::kRecord);
    });
    return ok;
}

} // namespace varnik::sim
