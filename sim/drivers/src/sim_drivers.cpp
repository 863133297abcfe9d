// Simulated kernel drivers of every device type, served through the narrow
// driver interface. See varnik/sim/drivers.h for what they promise.
#include "varnik/sim/drivers.h"

#include "boards.h"
#include "families.h"
#include "families_bcd.h"
#include "families_gh.h"
#include "file_store.h"
#include "signal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "shared_block.h"
#include "varnik/os/clock.h"
#include "varnik/os/driver.h"
#include "varnik/os/hold.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"

namespace varnik::sim {
namespace {

namespace req = quorin::req;
using os::driver::Device;
using os::driver::DeviceNode;

// A gain list of a board: the factor its amplifier gives for each code.
struct Gains {
    const uint16_t* codes;
    const double* factors;
    int count;
};
template <std::size_t N> constexpr Gains gains(const uint16_t (&c)[N], const double (&f)[N]) {
    return {c, f, int(N)};
}
constexpr uint16_t kCodes0[] = {48, 49, 50, 51, 52};
constexpr double kFactors0[] = {0.5, 1, 2, 4, 8};
constexpr uint16_t kCodes1[] = {1, 17, 33, 65};
constexpr double kDecades[] = {1, 10, 100, 1000};
constexpr uint16_t kCodes2[] = {1, 17, 145, 161, 289, 305, 433, 449, 577};
constexpr double kFactors2[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr uint16_t kCodes4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr double kFactors4[] = {1.0,   1.189, 1.413, 1.679, 1.995, 2.371, 2.818, 3.35,
                                3.981, 4.732, 5.623, 6.683, 7.943, 9.44,  11.22, 13.335};
constexpr uint16_t kCodes5[] = {1};
constexpr double kUnity[] = {1.0};
constexpr uint16_t kCodes6[] = {0, 1, 2, 3, 4, 17, 18, 19, 20, 33, 34, 35, 36, 65, 66, 67, 68};
constexpr double kFactors6[] = {0.5, 1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000};
constexpr uint16_t kCodes7[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr double kFactors7[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr uint16_t kCodes8[] = {4092, 2048, 1024, 512, 256, 128};
constexpr double kFactors8[] = {1, 2, 4, 8, 16, 32};
constexpr uint16_t kCodesDecades[] = {0, 1, 2, 3};
constexpr uint16_t kCodes15[] = {0, 1, 2};
constexpr double kFactors15[] = {1, 10, 100};
constexpr uint16_t kCodesZero[] = {0};
constexpr Gains kGains0 = gains(kCodes0, kFactors0), kGains1 = gains(kCodes1, kDecades),
                kGains2 = gains(kCodes2, kFactors2), kGains4 = gains(kCodes4, kFactors4),
                kGains5 = gains(kCodes5, kUnity), kGains6 = gains(kCodes6, kFactors6),
                kGains7 = gains(kCodes7, kFactors7), kGains8 = gains(kCodes8, kFactors8),
                kGainsDecades = gains(kCodesDecades, kDecades), kGains15 = gains(kCodes15, kFactors15),
                kGainsUnity = gains(kCodesZero, kUnity);

// The signal a channel plays unless the settings say otherwise (frequency,
// and for a sweep board the wave, its peak level and offset in millivolts,
// the square's duty in percent and the noise in millivolts).
struct ChannelDefaults {
    uint32_t hz;
    uint32_t shape;
    int32_t levelMv, offsetMv;
    uint32_t duty, noiseMv;
};
constexpr ChannelDefaults kTones[2] = {{1000, signal::kSine, 0, 0, 50, 0},
                                       {7000, signal::kSine, 0, 0, 50, 0}};
// The oscilloscope's inputs: a 1 kHz square from -0.9 V to +0.7 V, which
// the reset trigger level (3 divisions of 0.2 V above channel 1's zero)
// meets on its rising edges, and a 2 kHz sine of 0.4 V peak.
constexpr ChannelDefaults kScope[2] = {{1000, signal::kSquare, 800, -100, 50, 0},
                                       {2000, signal::kSine, 400, 0, 50, 0}};

// What a simulated board of each type looks like.
struct SimType {
    int32_t type;
    bool older;          // request numbering of the first board generation
    uint32_t recordSize; // the record its driver exchanges
    uint32_t identity;
    const char* name;
    uint16_t channels;
    uint16_t bits;
    Gains gains;
    bool sweeps; // records triggered sweeps of the duration its record asks (the oscilloscope)
    const ChannelDefaults* signal = kTones;
};

constexpr SimType kTypes[] = {
    {0, true, 1176, 0x40008, "LQ34", 16, 12, kGains0, false},
    {1, true, 1176, 0x40009, "LU89", 16, 12, kGains1, false},
    {2, true, 1176, 0x40006, "LN38", 2, 12, kGains2, false},
    {3, true, 1176, 0x40007, "LN39", 2, 12, kGains2, false},
    {4, true, 1176, 0x40006, "LR4", 8, 12, kGains4, false},
    {5, true, 1176, 0x40007, "LT9", 1, 12, kGains5, false},
    {6, false, 1176, 0x40007, "MA3X", 8, 14, kGains6, false},
    {7, true, 1176, 0x40006, "LM7", 3, 12, kGains7, false},
    {8, true, 1176, 0x40006, "LM8", 32, 12, kGains8, false},
    {9, false, 1176, 0x4000B, "ME3P", 2, 16, kGainsDecades, false},
    {10, false, 1176, 0x4000B, "KytMG4", 16, 16, kGainsUnity, false},
    {4106, false, 1176, 0x4000B, "KytMG4", 16, 16, kGainsUnity, false},
    {11, false, 1176, 0x40005, "MU11", 3, 16, kGainsUnity, false},
    {12, false, 2048, 0x4000B, "KytMH6", 1, 24, kGainsDecades, false},
    {13, false, 1176, 0x4000B, "KytMQ4", 2, 8, kGainsDecades, true, kScope},
    {14, false, 2048, 0x4000B, "KytMA8", 16, 24, kGainsDecades, false},
    {15, false, 2048, 0x4000B, "KytME2", 2, 16, kGains15, false},
    {16, false, 2048, 0x4000B, "KytMC6", 16, 24, kGainsUnity, false},
    {17, false, 2048, 0x4000B, "KytMD7", 4, 24, kGainsUnity, false},
    {18, false, 2048, 0x4000B, "KytMF7", 4, 24, kGainsUnity, false},
    {19, false, 2048, 0x4000B, "KytMB9", 32, 24, kGainsUnity, false},
};

// The factor of a gain code; a code the board does not know leaves the signal as it is.
double gainFactor(const SimType& t, uint16_t code) {
    for (int i = 0; i < t.gains.count; ++i)
        if (t.gains.codes[i] == code) return t.gains.factors[i];
    return 1.0;
}

const SimType* simTypeOf(int32_t type) {
    for (const auto& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

const SimType* simTypeOfClass(std::string_view cls) {
    for (const auto& t : kTypes)
        if (quorin::interfaceClassOf(t.type) == cls) return &t;
    return nullptr;
}

constexpr uint32_t kMagic = 0x534D4E44; // "SMND"
constexpr uint32_t kMaxNodes = 16;
constexpr uint32_t kDefaultSettings = 0x222100; // the device's default settings, no buffer
constexpr uint32_t kDefaultRing = 0x100000;
constexpr uint32_t kMinRing = 256;
// The largest ring: 0.4 s of two channels at the oscilloscope's 50 MHz fit.
constexpr uint32_t kMaxRing = 0x4000000;
constexpr uint32_t kDataFirst = 0x222048, kDataSecond = 0x222050;              // raw data by exchange record
constexpr uint32_t kBlockByReference = 0x22204C, kReplyByReference = 0x222054; // family F's command blocks

struct HoldOwner {
    char name[96];
};

// The node's state, shared by every process.
struct NodeState {
    uint32_t magic;
    uint32_t plugged;
    uint32_t generation;
    uint32_t failCode;
    uint32_t failCount;
    uint32_t foreignPidAnswers;
    uint32_t problem;
    uint32_t ringSize;
    uint32_t runId;
    uint32_t running;
    uint64_t requests;
    char instanceId[128];
    HoldOwner flagOwner[8]; // per bit of the high byte of ModaADC
    uint16_t halfMode[2];   // older two-half boards: 0 ADC, 1 DAC per half
    uint16_t halfStart[2][2];
    int32_t fixedDivider; // a sweep board's geometry set by a test or tool (0: planned)
    uint16_t fixedKeep;
    uint32_t restartRing; // the next run of a sweep board writes from position 0
    uint32_t queued;      // replies of sent command blocks, oldest first
    uint8_t replies[4][512];
    alignas(8) uint8_t record[2048];
};

std::string nodeTag(int32_t type, uint32_t position) {
    return std::to_string(type) + "." + std::to_string(position);
}

// A sweep board records sweeps once a program gave its inputs a range
// (+60, +64); until then it streams its tones as the other boards do, a
// plain converter for the tools that read it so.
bool inputsRanged(const uint8_t* bytes) {
    float range[2];
    std::memcpy(range, bytes + 60, sizeof range);
    return (range[0] > 0 && std::isfinite(range[0])) || (range[1] > 0 && std::isfinite(range[1]));
}

// Writes the sweep a sweep board records for the duration its record asks:
// the divider, the samples kept per cycle, the duration granted, and the
// clock it samples at (`Rate`, `FreqADC`).
void planSweepOf(uint8_t* bytes, int32_t fixedDivider = 0, uint16_t fixedKeep = 0) {
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(bytes);
    quorin::OscSettings s = quorin::oscSettings(bytes);
    if (fixedDivider > 0) {
        // A geometry set from outside: the requested duration over its points.
        s.Divider = fixedDivider;
        s.CycleSamples = fixedKeep ? fixedKeep : uint16_t(signal::kCycle);
        if (!(s.SweepDuration > 0) || !std::isfinite(s.SweepDuration)) s.SweepDuration = 0.01f;
        quorin::setOscSettings(bytes, s);
        return;
    }
    const double base = r->BaseFreqADC > 0 && std::isfinite(r->BaseFreqADC) ? r->BaseFreqADC : 100'000'000.0;
    const signal::Sweep p = signal::planSweep(double(s.SweepDuration), base, r->Rate);
    s.Divider = p.divider;
    s.CycleSamples = p.keep;
    s.SweepDuration = p.duration;
    quorin::setOscSettings(bytes, s);
    r->Rate = p.rate;
    r->FreqADC = base / p.rate;
}

void initialiseRecord(const SimType& t, uint32_t position, uint8_t* bytes) {
    std::memset(bytes, 0, 2048);
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(bytes);
    r->EnableADC = 1;
    r->EnableDAC = (t.type == 11 || t.type == 12 || t.type == 13) ? 0 : 1;
    r->Channel = t.channels >= 2 ? 3u : 1u;
    r->NumberInput = t.channels >= 2 ? 2 : 1;
    r->QuantityChannelADC = t.channels;
    r->QuantityChannelDAC = r->EnableDAC ? 2 : 0;
    r->BitsADC = t.bits;
    r->BitsDAC = 16;
    r->WordsADC = t.bits > 16 ? 2 : 1;
    r->WordsDAC = 1;
    r->TypeConnection = t.older ? 1 : 2;
    for (int c = 0; c < 32; ++c) {
        r->Amplify[c] = 1.0;
        r->PreAmplify[c] = 1.0;
    }
    r->FreqADC = 1'000'000.0;
    r->BaseFreqADC = 100'000'000.0;
    r->ExtOporFreq = 100'000'000.0;
    r->Rate = 100;
    r->MaxFreqADC = 50'000'000.0;
    r->InterruptADC = 4096;
    r->MaxInterruptADC = 65536;
    r->InterruptDAC = 1024;
    r->MaxInterruptDAC = 8192;
    r->DigitalResolADC = 10.0 / double(1u << (t.bits > 16 ? 16 : t.bits - 1));
    r->DigitalResolDAC = 10.0 / 32768.0;
    r->SerialNumberDSP = uint16_t(1000 + t.type * 10 + position);
    r->Revision = 3;
    r->DeviceIdentity = t.identity;
    r->SizeBufferADC = kDefaultRing;
    std::snprintf(r->VersionText, sizeof r->VersionText, "%s v1.3.1a, Aug 29 2024", t.name);
    std::snprintf(r->NameDevice, sizeof r->NameDevice, "%s", t.name);
    std::snprintf(r->DriverVersion, sizeof r->DriverVersion, "Varnik simulated driver 1.0");
    r->TestCode[0] = 0x1234;
    r->TestCode[1] = 0x5678;
    r->TestCode[2] = 0x9ABC;
    if (t.sweeps) {
        quorin::OscSettings s{};
        s.SweepDuration = 0.01f;
        s.TriggerSource = 1;
        s.Divider = 1;
        s.CycleSamples = 126;
        s.Averages = 4;
        quorin::setOscSettings(bytes, s);
    }
    families::initialise(t.type, position, bytes);
    familiesBCD::initialise(t.type, bytes);
}

// A node as this process sees it: the shared block, its mutex, and the rings
// this process mapped for it.
struct Node {
    const SimType* type = nullptr;
    uint32_t position = 0;
    std::string tag;
    std::unique_ptr<os::SharedMemory> block;
    std::unique_ptr<os::NamedMutex> mutex;
    NodeState* state = nullptr;
    std::mutex mapsMutex;
    std::map<uintptr_t, std::unique_ptr<os::SharedMemory>> rings; // low mappings handed to callers
    // This process's producer of the node's samples. A producer whose run has
    // ended is joined at the next request, outside the node's lock (which it
    // may be waiting for), and every producer at exit (`quit`), so none runs
    // into the static destructors of the libraries it uses. Each thread keeps
    // the process that started it: a forked child lets its parent's go.
    struct Producer {
        std::thread thread;
        int process = 0;
    };
    std::mutex producerMutex;
    Producer producer;
    std::vector<Producer> retired;
    std::atomic<bool> quit{false};

    _ADC_INFO_EXT* record() { return reinterpret_cast<_ADC_INFO_EXT*>(state->record); }
    std::atomic_ref<uint32_t> pointer() { return std::atomic_ref<uint32_t>(record()->PointerADC); }
};

class NodeLock {
public:
    explicit NodeLock(Node& n) : n_(n) { n_.mutex->lock(); }
    ~NodeLock() { n_.mutex->unlock(); }

private:
    Node& n_;
};

std::mutex gNodesMutex;
std::map<std::string, std::shared_ptr<Node>>& nodes() {
    static auto* m = new std::map<std::string, std::shared_ptr<Node>>;
    return *m;
}

void finish(std::vector<Node::Producer>& producers) {
    for (auto& p : producers) {
        if (!p.thread.joinable()) continue;
        if (p.process == os::currentProcessId())
            p.thread.join();
        else
            p.thread.detach();
    }
}

// The producers of ended runs, joined with no lock held.
void joinRetired(Node& n) {
    std::vector<Node::Producer> done;
    {
        std::lock_guard g(n.producerMutex);
        done.swap(n.retired);
    }
    finish(done);
}

// At exit every producer this process started is stopped and joined.
struct ProducerStopper {
    ~ProducerStopper() {
        try {
            std::vector<Node::Producer> all;
            {
                std::lock_guard lock(gNodesMutex);
                for (auto& entry : nodes()) {
                    Node& n = *entry.second;
                    n.quit.store(true, std::memory_order_release);
                    std::lock_guard g(n.producerMutex);
                    for (auto& p : n.retired)
                        all.push_back(std::move(p));
                    n.retired.clear();
                    all.push_back(std::move(n.producer));
                }
            }
            finish(all);
        } catch (...) {
        }
    }
} gProducerStopper;
uint32_t nodeSetting(const Node& n, std::string_view name, uint32_t fallback);

void ensureInitialised(Node& n) {
    if (n.state->magic == kMagic) return;
    std::memset(n.state, 0, sizeof(NodeState));
    n.state->plugged = 1;
    n.state->generation = 1;
    n.state->ringSize = kDefaultRing;
    std::snprintf(n.state->instanceId, sizeof n.state->instanceId, "USB\\VID_%.*s&PID_%04X\\SIM%02u",
                  int(quorin::kMakerVendorId.size()), quorin::kMakerVendorId.data(),
                  unsigned(n.type->type & 0xFFFF), n.position);
    initialiseRecord(*n.type, n.position, n.state->record);
    familiesGH::initialise(n.type->type, nodeSetting(n, "Slow", 0) != 0, n.state->record);
    n.state->magic = kMagic;
}

std::shared_ptr<Node> nodeFor(int32_t type, uint32_t position) {
    const SimType* t = simTypeOf(type);
    if (!t || position >= kMaxNodes) return nullptr;
    std::string tag = nodeTag(type, position);
    std::lock_guard lock(gNodesMutex);
    auto& m = nodes();
    if (auto it = m.find(tag); it != m.end()) return it->second;
    auto n = std::make_shared<Node>();
    n->type = t;
    n->position = position;
    n->tag = tag;
    std::error_code ec;
    n->block =
        openSharedBlock("Local\\Varnik.Sim.Node." + tag, sizeof(NodeState), os::OpenMode::CreateOrOpen, ec);
    if (!n->block) return nullptr;
    n->mutex = os::NamedMutex::open("Local\\Varnik.Sim.Node." + tag + ".Lock", ec);
    if (!n->mutex) return nullptr;
    n->state = static_cast<NodeState*>(n->block->data());
    {
        NodeLock l(*n);
        ensureInitialised(*n);
    }
    m[tag] = n;
    return n;
}

uint32_t configuredCount(const SimType& t) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(t.type));
    uint32_t n = os::settings::getDword(os::Root::Machine, key, "Count").value_or(1);
    return n > kBluetoothBase ? kBluetoothBase : n;
}

uint32_t nodeSetting(const Node& n, std::string_view name, uint32_t fallback) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(n.type->type));
    return os::settings::getDword(os::Root::Machine, key, name).value_or(fallback);
}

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

// A new ring size keeps the write position inside the ring: a position left
// by a larger ring would send readers past the end of the new one.
void resizeRing(Node& n, uint32_t want) {
    n.state->ringSize = want & ~1u;
    n.record()->SizeBufferADC = n.state->ringSize;
    auto pos = n.pointer();
    pos.store(pos.load(std::memory_order_acquire) % n.state->ringSize, std::memory_order_release);
}

std::string ringName(const Node& n, uint32_t size) {
    return "Local\\Varnik.Sim.Ring." + n.tag + "." + std::to_string(size);
}

// Command handlers registered by the tests and the family issues.
std::mutex gHandlersMutex;
std::map<std::pair<int32_t, uint16_t>, CommandHandler>& handlers() {
    static auto* m = new std::map<std::pair<int32_t, uint16_t>, CommandHandler>;
    return *m;
}

void answerBlock(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* reply) {
    uint16_t code;
    std::memcpy(&code, request, 2);
    CommandHandler h;
    {
        std::lock_guard lock(gHandlersMutex);
        auto it = handlers().find({type, code});
        if (it != handlers().end()) h = it->second;
    }
    std::memset(reply, 0, 512);
    if (h) {
        h(type, request, reply);
        return;
    }
    if (families::answer(type, tag, request, reply)) return;
    if (familiesBCD::answer(type, tag, request, reply)) return;
    uint16_t status = 1; // the device does not know the command
    std::memcpy(reply, &code, 2);
    std::memcpy(reply + 2, &status, 2);
}

// One channel's tone as a table of whole periods: sample k of a run is
// table[k % size]. The table holds the fewest samples that end on a whole
// number of periods at the run's rate, computed once per start with the
// expression the samples stand for, so stepping through it gives exactly the
// samples of the clock. Empty when the rate and the tone share no such
// length within kMaxToneTable samples.
constexpr uint64_t kMaxToneTable = uint64_t(1) << 21;

// A sample value rounded and clipped at the converter's full scale.
int16_t clipped(double v) {
    return int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

std::vector<int16_t> toneTable(double rate, double tone, double amplitude) {
    // rate = p / q with a small whole q (the boards divide a whole base clock),
    // and a whole tone: the phase of sample k is tone·q·k / p cycles.
    uint64_t p = 0, q = 0;
    for (uint64_t d = 1; d <= 65536 && !q; ++d) {
        const double scaled = rate * double(d);
        if (scaled < 1e15 && std::fabs(scaled - std::round(scaled)) < 1e-6 * double(d)) {
            p = uint64_t(std::llround(scaled));
            q = d;
        }
    }
    if (!q || p == 0 || tone < 0 || tone != std::floor(tone) || tone > 1e9) return {};
    const uint64_t step = uint64_t(tone) * q % p; // cycles·p per sample, modulo whole cycles
    const uint64_t length = p / std::gcd(p, step);
    if (length > kMaxToneTable) return {};
    std::vector<int16_t> table(length);
    for (uint64_t k = 0; k < length; ++k)
        table[k] = clipped(amplitude * std::sin(2 * M_PI * std::fmod(tone * double(k) / rate, 1.0)));
    return table;
}

// Sample k of a channel without a table: the same expression, one at a time.
int16_t toneSample(double rate, double tone, double amplitude, uint64_t k) {
    return clipped(amplitude * std::sin(2 * M_PI * std::fmod(tone * double(k) / rate, 1.0)));
}

// What a run plays, read from the settings by the starting request, so the
// producer thread itself never reaches the settings store.
struct Tones {
    double hz[2];
    double amplitude; // counts: the tones of the boards without sweeps, and the
                      // oscilloscope's when "Amplitude" is set
    bool amplitudeSet;
    bool freeRunning;
    signal::Wave wave[2]; // the sweep boards' channels: amplitude, offset and noise in volts
};

std::optional<uint32_t> nodeSettingIfSet(const Node& n, std::string_view name) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(n.type->type));
    return os::settings::getDword(os::Root::Machine, key, name);
}

// A signed setting (a millivolt offset) is kept as the DWORD of its 32 bits.
double signedSetting(const Node& n, std::string_view name, int32_t fallback) {
    return double(int32_t(nodeSetting(n, name, uint32_t(fallback))));
}

Tones readTones(const Node& n) {
    const SimType& t = *n.type;
    Tones tones{};
    const auto amplitude = nodeSettingIfSet(n, "Amplitude");
    tones.amplitude = double(amplitude.value_or(8000));
    tones.amplitudeSet = amplitude.has_value();
    tones.freeRunning = nodeSetting(n, "FreeRunning", 0) != 0;
    for (int c = 0; c < 2; ++c) {
        const ChannelDefaults& d = t.signal[c];
        const std::string k = std::to_string(c + 1);
        // A streamed tone keeps the converters' default; a sweep its board's.
        tones.hz[c] = double(nodeSetting(n, "Tone" + k + "Hz", kTones[c].hz));
        signal::Wave& w = tones.wave[c];
        w.shape = nodeSetting(n, "Wave" + k, d.shape);
        w.hz = double(nodeSetting(n, "Tone" + k + "Hz", d.hz));
        w.amplitude = signedSetting(n, "Level" + k + "mV", d.levelMv) / 1000.0;
        w.offset = signedSetting(n, "Offset" + k + "mV", d.offsetMv) / 1000.0;
        w.duty = std::clamp(double(nodeSetting(n, "Duty" + k, d.duty)), 0.0, 100.0) / 100.0;
        w.noise = double(nodeSetting(n, "Noise" + k + "mV", d.noiseMv)) / 1000.0;
    }
    return tones;
}

// What a run of a sweep board plays, from its record at the start.
struct SweepRun {
    signal::Sweep sweep;
    signal::Wave wave[2];        // in counts
    std::optional<double> start; // the signal's time at the start of every sweep; none: free running
};

SweepRun planRun(const _ADC_INFO_EXT& r, const Tones& tones, const double gain[2]) {
    SweepRun run;
    const quorin::OscSettings s = quorin::oscSettings(&r);
    run.sweep.divider = std::clamp<int32_t>(s.Divider, 1, signal::kMaxDivider);
    run.sweep.keep = uint16_t(std::clamp<int>(s.CycleSamples, 1, signal::kCycle));
    run.sweep.duration = s.SweepDuration;
    const double points = double(run.sweep.divider) * run.sweep.keep;
    run.sweep.interval = s.SweepDuration > 0 && std::isfinite(s.SweepDuration)
                             ? double(s.SweepDuration) / points
                             : (r.FreqADC > 0 ? 1.0 / r.FreqADC : 1e-6);
    float range[2];
    std::memcpy(range, reinterpret_cast<const uint8_t*>(&r) + 60, sizeof range);
    for (int c = 0; c < 2; ++c) {
        // The channel's input range (volts over the converter's full scale).
        const double volts = range[c] > 0 && std::isfinite(range[c]) ? double(range[c]) : 2.0;
        const double perVolt = 65536.0 / volts * gain[c];
        signal::Wave w = tones.wave[c];
        w.amplitude = tones.amplitudeSet ? tones.amplitude * gain[c] : w.amplitude * perVolt;
        w.offset *= perVolt;
        w.noise *= perVolt;
        run.wave[c] = w;
    }
    // The trigger: the source crosses the level on its edge at the middle of
    // the sweep, moved by the delay, in every sweep alike.
    const int source = s.TriggerSource == 2 ? 1 : 0;
    const auto at = signal::crossing(run.wave[source], double(int16_t(s.TriggerLevel)), s.TriggerEdge != 0);
    if (at) {
        const double total = run.sweep.interval * points;
        double delay = std::isfinite(s.TriggerDelay) ? double(s.TriggerDelay) : 0.0;
        const double where = std::clamp(total / 2 + delay, 0.0, total);
        run.start = *at - where;
    }
    return run;
}

// The producer of a running ADC: writes frames of the enabled channels at
// FreqADC into the node's ring and publishes the position after the samples.
// Paced by the monotonic clock; a producer that falls more than half a ring
// behind it (a thread held off the processor, a rate its tables cannot
// serve) drops the frames it missed, so what follows stays on the clock, and
// sets the record's Overflow, which readers of the record see (0x900) until
// the next start. A sweep board writes whole sweeps one after the other and
// drops time, never samples of a sweep, so its sweeps stay where the reader
// expects them in the ring.
class Producer {
public:
    Producer(std::shared_ptr<Node> n, uint32_t runId, const Tones& tones)
        : n_(std::move(n)), runId_(runId), tone_{tones.hz[0], tones.hz[1]}, amplitude_(tones.amplitude),
          freeRunning_(tones.freeRunning) {
        readRecord(tones);
    }

    // Runs until the run ends, is stopped or the node quits; nothing when the ring cannot be opened.
    void run() {
        std::error_code ec;
        auto ring = openSharedBlock(ringName(*n_, size_), size_t(size_) * 2, os::OpenMode::CreateOrOpen, ec);
        if (!ring) return;
        samples_ = static_cast<int16_t*>(ring->data());
        prepareTables();
        loop();
    }

private:
    // What the record asks at the start of the run, read under the node's lock.
    void readRecord(const Tones& tones) {
        {
            NodeLock l(*n_);
            sweeps_ = n_->type->sweeps && (n_->state->fixedDivider > 0 || inputsRanged(n_->state->record));
            size_ = n_->state->ringSize;
            rate_ = n_->record()->FreqADC;
            mask_ = n_->record()->Channel & 3u;
            for (int c = 0; c < 2; ++c)
                gain_[c] = gainFactor(*n_->type, n_->record()->KodAmplify[c]);
            if (sweeps_) sweepRun_ = planRun(*n_->record(), tones, gain_);
        }
        if (mask_ == 0) mask_ = 1;
        channels_ = uint32_t(std::popcount(mask_));
        if (mask_ == 2) chanOf_[0] = 1;
        if (rate_ <= 0) rate_ = 1'000'000.0;
    }

    void prepareTables() {
        if (!sweeps_)
            for (uint32_t c = 0; c < channels_; ++c)
                tables_[c] = toneTable(rate_, tone_[chanOf_[c]], amplitude_ * gain_[chanOf_[c]]);
        tabled_ = !sweeps_ && !tables_[0].empty() && (channels_ == 1 || !tables_[1].empty());
        if (tabled_) interleaveTones();
        sweepFrames_ = uint64_t(sweepRun_.sweep.divider) * signal::kCycle;
        noisy_ = sweeps_ && (sweepRun_.wave[0].noise > 0 || sweepRun_.wave[1].noise > 0);
        if (sweeps_) prepareSweep();
    }

    // The channels' tables interleaved into one of whole frames, at least 64 Ki
    // of them, when their common length is small enough: the ring is then
    // filled by long copies.
    void interleaveTones() {
        uint64_t common = tables_[0].size();
        if (channels_ == 2) common = std::lcm(common, uint64_t(tables_[1].size()));
        const uint64_t length = common * ((65536 + common - 1) / common);
        if (length > kMaxToneTable) return;
        interleaved_.resize(size_t(length * channels_));
        for (uint64_t f = 0; f < length; ++f)
            for (uint32_t c = 0; c < channels_; ++c)
                interleaved_[size_t(f * channels_ + c)] = tables_[c][f % tables_[c].size()];
    }

    // A triggered sweep board's table is one sweep: frame f of a sweep is
    // point j * keep + i of cycle j (i < keep); the rest of each cycle belongs
    // to no sweep and reads 0. Without noise it is copied as it is.
    void prepareSweep() {
        if (sweepRun_.start) {
            sweepValues_.resize(size_t(sweepFrames_ * channels_));
            for (uint64_t f = 0; f < sweepFrames_; ++f) {
                double t;
                const bool kept = sweepTime(f, t);
                for (uint32_t c = 0; c < channels_; ++c)
                    sweepValues_[size_t(f * channels_ + c)] =
                        kept ? float(signal::value(sweepRun_.wave[chanOf_[c]], *sweepRun_.start + t)) : 0.0f;
            }
            if (!noisy_) {
                interleaved_.resize(sweepValues_.size());
                for (std::size_t i = 0; i < sweepValues_.size(); ++i)
                    interleaved_[i] = signal::clip(sweepValues_[i]);
            }
        }
        if (noisy_) noise_ = signal::noiseTable(runId_, kNoiseLength);
    }

    bool sweepTime(uint64_t f, double& t) const {
        const uint64_t j = f / signal::kCycle, i = f % signal::kCycle;
        if (i >= sweepRun_.sweep.keep) return false;
        t = double(j * sweepRun_.sweep.keep + i) * sweepRun_.sweep.interval;
        return true;
    }

    // Sample of channel slot c in frame k of the run of a sweep board.
    int16_t sweepSample(uint64_t k, uint32_t c) const {
        const uint64_t f = k % sweepFrames_;
        double v;
        if (sweepRun_.start) {
            v = sweepValues_[size_t(f * channels_ + c)];
        } else {
            // No crossing to trigger on: the sweeps follow each other freely.
            double t;
            if (!sweepTime(f, t)) return int16_t(0);
            const double period = sweepRun_.sweep.interval * sweepRun_.sweep.divider * sweepRun_.sweep.keep;
            v = signal::value(sweepRun_.wave[chanOf_[c]], double(k / sweepFrames_) * period + t);
        }
        if (noisy_ && (!sweepRun_.start || f % signal::kCycle < sweepRun_.sweep.keep))
            v += sweepRun_.wave[chanOf_[c]].noise * noise_[size_t((k * channels_ + c) % kNoiseLength)];
        return signal::clip(v);
    }

    // Frames of channels interleaved into the ring from frame k on, up to its end at most.
    void write(uint64_t k, uint64_t frames) {
        if (!interleaved_.empty()) return copyInterleaved(k, frames);
        if (sweeps_) {
            for (; frames; --frames, ++k)
                for (uint32_t c = 0; c < channels_; ++c) {
                    samples_[w_] = sweepSample(k, c);
                    if (++w_ == size_) w_ = 0;
                }
            return;
        }
        writeTones(k, frames);
    }

    void copyInterleaved(uint64_t k, uint64_t frames) {
        uint64_t left = frames * channels_;
        uint64_t at = (k * channels_) % interleaved_.size();
        while (left) {
            uint64_t m = std::min<uint64_t>({left, uint64_t(size_ - w_), interleaved_.size() - at});
            std::memcpy(samples_ + w_, interleaved_.data() + at, size_t(m) * 2);
            left -= m;
            w_ = uint32_t((w_ + m) % size_);
            at = (at + m) % interleaved_.size();
        }
    }

    // The tones from their own tables (or computed, without one).
    void writeTones(uint64_t k, uint64_t frames) {
        while (frames) {
            if (!tabled_ || uint64_t(size_ - w_) < channels_) { // a frame across the end, or no table
                for (uint32_t c = 0; c < channels_; ++c) {
                    samples_[w_] =
                        tabled_ ? tables_[c][k % tables_[c].size()]
                                : toneSample(rate_, tone_[chanOf_[c]], amplitude_ * gain_[chanOf_[c]], k);
                    if (++w_ == size_) w_ = 0;
                }
                ++k;
                --frames;
                continue;
            }
            const uint64_t i0 = k % tables_[0].size();
            uint64_t m = std::min<uint64_t>({frames, (size_ - w_) / channels_, tables_[0].size() - i0});
            int16_t* out = samples_ + w_;
            const int16_t* a = tables_[0].data() + i0;
            if (channels_ == 1) {
                std::memcpy(out, a, size_t(m) * 2);
            } else {
                const uint64_t i1 = k % tables_[1].size();
                m = std::min<uint64_t>(m, tables_[1].size() - i1);
                const int16_t* b = tables_[1].data() + i1;
                for (uint64_t j = 0; j < m; ++j) {
                    out[2 * j] = a[j];
                    out[2 * j + 1] = b[j];
                }
            }
            w_ = uint32_t((w_ + m * channels_) % size_);
            k += m;
            frames -= m;
        }
    }

    void loop() {
        std::atomic_ref<uint32_t> pos = n_->pointer();
        std::atomic_ref<uint32_t> overflow(n_->record()->Overflow);
        w_ = pos.load(std::memory_order_acquire) % size_;
        uint64_t produced = 0; // frames of the run so far by the clock, written or dropped
        uint64_t written = 0;  // frames written
        const int64_t t0 = os::perfCounter();
        std::atomic_ref<uint32_t> run(n_->state->runId);
        std::atomic_ref<uint32_t> running(n_->state->running);
        const uint64_t maxFrames = std::max<uint64_t>(1, (size_ / 2) / channels_);
        while (run.load(std::memory_order_acquire) == runId_ && running.load(std::memory_order_acquire) &&
               !n_->quit.load(std::memory_order_acquire)) {
            uint64_t due;
            if (freeRunning_) {
                due = produced + std::max<uint32_t>(1, size_ / 4 / channels_);
            } else {
                double elapsed = double(os::perfCounter() - t0) / double(os::perfFrequency());
                due = uint64_t(elapsed * rate_);
            }
            uint64_t frames = due - produced;
            if (frames > maxFrames) {
                if (!freeRunning_) {
                    // Fallen behind the clock: the frames it cannot write in time are lost.
                    produced = due - maxFrames;
                    overflow.store(1, std::memory_order_release);
                }
                frames = maxFrames;
            }
            // A tone keeps its phase on the clock; a sweep board's sweeps follow
            // the frames written.
            write(sweeps_ ? written : produced, frames);
            produced += frames;
            written += frames;
            // A run that has ended (or was stopped) leaves the position to the
            // next one: checked under the node's lock, which a stop or a new
            // configuration holds.
            if (frames) {
                NodeLock l(*n_);
                if (run.load(std::memory_order_acquire) == runId_ && running.load(std::memory_order_acquire))
                    pos.store(w_, std::memory_order_release);
            }
            if (!freeRunning_)
                os::sleepMs(1);
            else
                std::this_thread::yield();
        }
    }

    static constexpr std::size_t kNoiseLength = 65521; // prime: no beat with a sweep's length

    std::shared_ptr<Node> n_;
    const uint32_t runId_;
    const double tone_[2];
    const double amplitude_;
    const bool freeRunning_;
    uint32_t size_ = 0;
    double rate_ = 0;
    uint32_t mask_ = 0;
    double gain_[2] = {1, 1}; // each channel's signal is scaled by its gain, clipped at full scale
    SweepRun sweepRun_;
    bool sweeps_ = false;
    uint32_t channels_ = 0;
    int chanOf_[2] = {0, 1};
    int16_t* samples_ = nullptr;
    uint32_t w_ = 0; // where the next sample goes in the ring
    std::vector<int16_t> tables_[2];
    bool tabled_ = false;
    std::vector<int16_t> interleaved_;
    uint64_t sweepFrames_ = 0;
    bool noisy_ = false;
    std::vector<float> sweepValues_; // one triggered sweep, before noise and clipping
    std::vector<float> noise_;
};

void producer(std::shared_ptr<Node> n, uint32_t runId, Tones tones) {
    pthread_setname_np(pthread_self(), "sim-producer");
    Producer(std::move(n), runId, tones).run();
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

std::vector<std::shared_ptr<Node>> pluggedNodes(const SimType& t) {
    std::vector<std::shared_ptr<Node>> v;
    uint32_t n = configuredCount(t);
    for (uint32_t p = 0; p < n; ++p) {
        auto node = nodeFor(t.type, p);
        if (!node) continue;
        NodeLock l(*node);
        if (node->state->plugged) v.push_back(node);
    }
    return v;
}

class SimProvider final : public os::driver::Provider {
public:
    uint32_t count(std::string_view cls) override {
        const SimType* t = simTypeOfClass(cls);
        return t ? uint32_t(pluggedNodes(*t).size()) : 0;
    }
    std::unique_ptr<Device> open(std::string_view cls, uint32_t position) override {
        const SimType* t = simTypeOfClass(cls);
        if (!t) return nullptr;
        auto v = pluggedNodes(*t);
        if (position >= v.size()) return nullptr;
        uint32_t gen;
        {
            NodeLock l(*v[position]);
            gen = v[position]->state->generation;
        }
        return std::make_unique<SimDevice>(v[position], gen);
    }
    std::vector<DeviceNode> nodes() override {
        std::vector<DeviceNode> out;
        for (const auto& t : kTypes) {
            for (auto& n : pluggedNodes(t)) {
                NodeLock l(*n);
                DeviceNode d;
                d.instanceId = n->state->instanceId;
                d.problem = n->state->problem;
                d.status = d.problem ? os::driver::kHasProblem : 0;
                out.push_back(d);
            }
        }
        std::string key = std::string(kSimKey) + "/ExtraNodes";
        for (const auto& name : os::settings::valueNames(os::Root::Machine, key)) {
            DeviceNode d;
            d.instanceId = os::settings::getString(os::Root::Machine, key, name).value_or("");
            d.problem = os::settings::getDword(os::Root::Machine, key + "/Problems", name).value_or(0);
            d.status = d.problem ? os::driver::kHasProblem : 0;
            out.push_back(d);
        }
        return out;
    }
};

template <typename F> bool withNode(int32_t type, uint32_t position, F f) {
    auto n = nodeFor(type, position);
    if (!n) return false;
    NodeLock l(*n);
    f(*n);
    return true;
}

} // namespace

bool SimControl::plug(int32_t type, uint32_t position, bool present) {
    return withNode(type, position, [&](Node& n) {
        if (present && !n.state->plugged) ++n.state->generation;
        if (!present) std::atomic_ref<uint32_t>(n.state->running).store(0);
        n.state->plugged = present ? 1 : 0;
    });
}

bool SimControl::failNext(int32_t type, uint32_t position, uint32_t code, uint32_t count) {
    return withNode(type, position, [&](Node& n) {
        n.state->failCode = code;
        n.state->failCount = count;
    });
}

bool SimControl::setRecordBytes(int32_t type, uint32_t position, std::size_t offset, const void* data,
                                std::size_t size) {
    if (offset > 2048 || size > 2048 - offset) return false;
    return withNode(type, position, [&](Node& n) {
        // The write position and the overflow mark are read by a running
        // producer without the node's lock: whole words of them are stored
        // atomically, the rest of the range as bytes.
        const auto* from = static_cast<const uint8_t*>(data);
        std::size_t at = offset;
        const std::size_t end = offset + size;
        for (std::size_t word : {offsetof(_ADC_INFO_EXT, PointerADC), offsetof(_ADC_INFO_EXT, Overflow)}) {
            if (word < at || word + 4 > end) continue;
            std::memcpy(n.state->record + at, from + (at - offset), word - at);
            uint32_t v;
            std::memcpy(&v, from + (word - offset), 4);
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(n.state->record + word))
                .store(v, std::memory_order_release);
            at = word + 4;
        }
        std::memcpy(n.state->record + at, from + (at - offset), end - at);
    });
}

bool SimControl::getRecordBytes(int32_t type, uint32_t position, std::size_t offset, void* data,
                                std::size_t size) {
    if (offset > 2048 || size > 2048 - offset) return false;
    return withNode(type, position, [&](Node& n) { std::memcpy(data, n.state->record + offset, size); });
}

bool SimControl::setUsbNode(int32_t type, uint32_t position, std::string_view instanceId, uint32_t problem) {
    return withNode(type, position, [&](Node& n) {
        std::snprintf(n.state->instanceId, sizeof n.state->instanceId, "%.*s", int(instanceId.size()),
                      instanceId.data());
        n.state->problem = problem;
    });
}

bool SimControl::answerForeignPid(int32_t type, uint32_t position, uint32_t count) {
    return withNode(type, position, [&](Node& n) { n.state->foreignPidAnswers = count; });
}

bool SimControl::fixSweep(int32_t type, uint32_t position, int32_t divider, uint16_t keep) {
    if (divider < 0) return false;
    return withNode(type, position, [&](Node& n) {
        n.state->fixedDivider = divider;
        n.state->fixedKeep = keep;
        if (n.type->sweeps && divider > 0) planSweepOf(n.state->record, divider, keep);
    });
}

uint64_t SimControl::requestCount(int32_t type, uint32_t position) {
    uint64_t c = 0;
    withNode(type, position, [&](Node& n) { c = n.state->requests; });
    return c;
}

void SimControl::addExtraNode(std::string_view instanceId, uint32_t problem) {
    std::string key = std::string(kSimKey) + "/ExtraNodes";
    std::string name = "N" + std::to_string(os::settings::valueNames(os::Root::Machine, key).size());
    os::settings::setString(os::Root::Machine, key, name, instanceId);
    os::settings::setDword(os::Root::Machine, key + "/Problems", name, problem);
}

void SimControl::clearExtraNodes() {
    os::settings::deleteKey(os::Root::Machine, std::string(kSimKey) + "/ExtraNodes");
}

void SimControl::registerCommandHandler(int32_t type, uint16_t code, CommandHandler handler) {
    std::lock_guard lock(gHandlersMutex);
    handlers()[{type, code}] = std::move(handler);
}

std::unique_ptr<os::driver::Device> SimControl::openNode(int32_t type, uint32_t position) {
    auto n = nodeFor(type, position);
    if (!n) return nullptr;
    uint32_t gen;
    {
        NodeLock l(*n);
        if (!n->state->plugged) return nullptr;
        gen = n->state->generation;
    }
    return std::make_unique<SimDevice>(n, gen);
}

uint32_t SimControl::presentCount(int32_t type) {
    const SimType* t = simTypeOf(type);
    return t ? uint32_t(pluggedNodes(*t).size()) : 0;
}

} // namespace varnik::sim

extern "C" VARNIK_API varnik::os::driver::Provider* varnik_driver_provider() {
    static varnik::sim::SimProvider* provider = new varnik::sim::SimProvider;
    return provider;
}
