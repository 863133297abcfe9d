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
// Stands for the board's external-reference request in the table below, since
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

namespace {

// One request of an older board, with what every handler reads from it.
struct Call {
    const Context& c;
    const BoardKind& kind;
    BoardState& s;
    uint32_t code;
    uint8_t* buf;  // the caller's record
    uint8_t* rec;  // the half's own record
    uint16_t half; // the sub-device the request is for
    uint16_t side; // 0 ADC, 1 DAC
    uint32_t arg;  // the request's argument word
};

// What a request leaves to the caller: the half's record read back (the
// common answer), or an answer it wrote itself.
enum class Reply { Record, Written };

Reply sideRates(const Call& k) {
    if (k.side) {
        copyField(k.rec, k.buf, 1096, 4);
        copyField(k.rec, k.buf, 1072, 24);
    } else {
        copyField(k.rec, k.buf, 752, 4);
        copyField(k.rec, k.buf, 728, 16);
        copyField(k.rec, k.buf, 824, 8);
    }
    return Reply::Record;
}

Reply sideWord(const Call& k) {
    copyField(k.rec, k.buf, k.side ? 1044 : 756, 4);
    return Reply::Record;
}

Reply channels(const Call& k) {
    if (k.side) {
        copyField(k.rec, k.buf, 1060, 4);
        return Reply::Record;
    }
    copyField(k.rec, k.buf, 12, 4);
    if (k.kind.channelCarriesRates) {
        copyField(k.rec, k.buf, 24, 2);
        copyField(k.rec, k.buf, 728, 8);
        copyField(k.rec, k.buf, 752, 4);
        copyField(k.rec, k.buf, 824, 8);
    }
    return Reply::Record;
}

Reply gains(const Call& k) {
    if (k.kind.commonGain) {
        copyField(k.rec, k.buf, 28, 64);
        copyField(k.rec, k.buf, 96, 256);
    } else if (k.arg < 32) {
        copyField(k.rec, k.buf, 28 + 2 * k.arg, 2);
        copyField(k.rec, k.buf, 96 + 8 * k.arg, 8);
    }
    return Reply::Record;
}

// One channel's pair of fields: a 16-bit word and an 8-byte value.
template <std::size_t Words, std::size_t Values, uint32_t Channels> Reply channelPair(const Call& k) {
    if (k.arg < Channels) {
        copyField(k.rec, k.buf, Words + 2 * k.arg, 2);
        copyField(k.rec, k.buf, Values + 8 * k.arg, 8);
    }
    return Reply::Record;
}

Reply wholeRecord(const Call& k) {
    storeWhole(k.rec, k.buf);
    return Reply::Record;
}

Reply resetRecord(const Call& k) {
    std::memcpy(k.s.defaults[k.half], k.buf, kRecord);
    k.s.hasDefault[k.half] = 1;
    storeWhole(k.rec, k.buf);
    k.s.halted = 0;
    return Reply::Record;
}

// DSP words in (0x222060) or out (0x222064) through the caller's block.
template <bool In> Reply dspWords(const Call& k) {
    const uint32_t address = get<uint32_t>(k.buf, 888), count = get<uint32_t>(k.buf, 896);
    const uint32_t low = get<uint32_t>(k.buf, 892);
    if (count > kDspWords || (count && !low)) {
        std::memcpy(k.buf, k.rec, kRecord);
        put<uint32_t>(k.buf, 880, 0x200);
        return Reply::Written;
    }
    // The words travel through the caller's block below 4 GiB, as the 32-bit driver reads them.
    auto* words = reinterpret_cast<uint32_t*>(uintptr_t(low));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        if (a >= kDspWords) continue;
        if (In) {
            k.s.dsp[k.half][a] = words[i] | k.s.stuckBits;
            k.s.written[k.half][a / 32] |= 1u << (a % 32);
        } else {
            words[i] = k.s.dsp[k.half][a];
        }
    }
    return Reply::Record;
}

Reply halt(const Call& k) {
    k.s.halted = 1;
    return Reply::Record;
}

// A field of the half's record, at this offset and of this many bytes.
template <std::size_t At, std::size_t Bytes> Reply field(const Call& k) {
    copyField(k.rec, k.buf, At, Bytes);
    return Reply::Record;
}

Reply cycleSampling(const Call& k) {
    copyField(k.rec, k.buf, k.side ? 1064 : 716, k.side ? 4 : 2);
    return Reply::Record;
}

Reply icpSupply(const Call& k) {
    if (k.arg < 32) {
        const uint32_t b = 1u << k.arg, mask = get<uint32_t>(k.rec, 16);
        put<uint32_t>(k.rec, 16, (get<uint32_t>(k.buf, 16) & b) ? (mask | b) : (mask & ~b));
    }
    return Reply::Record;
}

Reply revision(const Call& k) {
    std::memcpy(k.buf, k.rec, kRecord);
    put<uint32_t>(k.buf, 900, revisionOf(k.s));
    put<uint16_t>(k.buf, 0, k.half);
    return Reply::Written;
}

Reply readBack(const Call&) {
    return Reply::Record;
}

struct RequestRow {
    uint32_t code;
    Reply (*handle)(const Call&);
};
// The requests of the older boards; others are not the board's.
constexpr RequestRow kRequests[] = {
    {0x22200C, sideRates},
    {0x222014, sideWord},
    {0x222020, channels},
    {0x222024, gains},
    {0x22204C, channelPair<352, 416, 32>},
    {0x222050, channelPair<672, 680, 4>},
    {0x22205C, wholeRecord},
    {0x222074, resetRecord},
    {0x222060, dspWords<true>},
    {0x222064, dspWords<false>},
    {0x222068, halt},
    {kExtReference, field<744, 8>}, // the external reference frequency
    {0x222030, field<714, 2>},      // the half's external clock
    {0x222034, field<712, 2>},      // the half's external start
    {0x222038, cycleSampling},      // cycle sampling of one side
    {0x22207C, field<1068, 4>},     // the external cycle value
    {0x222084, readBack},           // the ICP option and masks
    {0x222088, readBack},
    {0x22208C, icpSupply}, // one channel's ICP supply
    {0x222094, revision},
    {0x222008, readBack},
    {0x222058, readBack},
    {0x22206C, readBack},
};

// The newer devices: only the driver's lock and the reset's record are the board's.
Outcome serveNewer(BoardState& s, uint32_t code, const uint8_t* buf, uint32_t size) {
    if (code == 0x22202C && std::atomic_ref<uint32_t>(s.refuseLock).load()) return Outcome::Failed;
    if (code == 0x222030) std::atomic_ref<uint64_t>(s.releases).fetch_add(1);
    if (code == 0x222008 && buf && size >= kRecord) { // the reset's whole record
        std::memcpy(s.defaults[0], buf, kRecord);
        s.hasDefault[0] = 1;
    }
    return Outcome::NotMine;
}

} // namespace

Outcome serve(const Context& c, uint32_t code, uint8_t* buf, uint32_t size) {
    const BoardKind* kind = kindOf(c.type);
    if (!kind) return Outcome::NotMine;
    BoardState* s = stateOf(c.tag);
    if (!s) return Outcome::NotMine;
    if (!c.older) return serveNewer(*s, code, buf, size);
    if (!buf || size < kRecord) return Outcome::NotMine;
    const uint16_t half = kind->halves ? uint16_t(get<uint16_t>(buf, 0) & 1) : 0;
    if (kind->halves && !s->subInitialised) {
        std::memcpy(s->subRecord, c.record, sizeof s->subRecord);
        s->subInitialised = 1;
    }
    const uint32_t request = code == kind->extReference ? kExtReference : code;
    const RequestRow* row = nullptr;
    for (const RequestRow& r : kRequests)
        if (r.code == request) row = &r;
    if (!row) return Outcome::NotMine;
    const Call call{c,
                    *kind,
                    *s,
                    code,
                    buf,
                    half ? s->subRecord : c.record,
                    half,
                    uint16_t(get<uint16_t>(buf, 2) ? 1 : 0),
                    get<uint32_t>(buf, 900)};
    const Reply reply = row->handle(call);
    if (reply == Reply::Written) return Outcome::Done;
    std::memcpy(buf, call.rec, kRecord);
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
