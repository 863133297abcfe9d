// Simulated family B, C and D boards: see families_bcd.h and varnik/sim/families_bcd.h.
#include "families_bcd.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shared_block.h"
#include "varnik/os/dirs.h"
#include "varnik/os/settings.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families_bcd.h"

namespace varnik::sim::familiesBCD {
namespace {

// Simulates how board types 16, 17 and 19 answer requests, with a shared memory block per board
// holding counters, UART input, quartz, service and calibration values. After initialise has
// filled a node's record, serve handles the fixed request codes by updating state, copying the
// record back and laying special fields over it. Command blocks go to answer, where UART data
// either loops back through a ring buffer or passes through a pty bridge. Both functions count on
// the caller holding the node's lock, while the SimFamiliesBCD methods take it themselves through
// withState.
constexpr uint32_t kMagic = 0x44434253; // "SBCD"
constexpr uint32_t kFirstCode = 0x222000;
constexpr uint32_t kCodes = 64;
constexpr uint32_t kCalibration = 0x222080, kReadNetwork = 0x22208C, kSaveNetwork = 0x222090;
constexpr uint32_t kQuartz = 0x222094, kQuartzTime = 0x222098, kConfigUart = 0x22209C;
constexpr uint32_t kRegistrator = 0x2220B0, kResetAM = 0x2220B4, kService = 0x2220B8;
// A code's position here is its index into commandCounts and commandLengths; the first two are the
// UART commands.
constexpr uint16_t kCommands[] = {772, 773, 19, 20};
// The physical size of the ring. The simulated capacity may be smaller, but the index arithmetic
// wraps at this size.
constexpr uint32_t kUartMax = 8192;
constexpr std::size_t kUsbPort = 904, kUsbNet = 980, kUsbNetSize = 24;

bool mine(int32_t type) {
    return type == 16 || type == 17 || type == 19;
}

// Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2,000,000,005.
uint64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000ull + uint64_t(t.tv_nsec);
}

// Shared between processes, so it must stay plain data with one agreed layout and no pointers.
struct State {
    uint32_t magic;
    uint32_t counts[kCodes];
    uint32_t commandCounts[std::size(kCommands)];
    uint32_t commandLengths[std::size(kCommands)];
    uint16_t port;
    uint8_t net[kUsbNetSize];
    // The capacity limits how much input may wait, the accept limit how much one looped-back write
    // may add, and the delay holds up each UART command.
    uint32_t uartCapacity, uartAccept, uartDelayMs;
    // The next free slot is (uartHead + uartCount) % kUartMax, so the count must not exceed
    // kUartMax or unread bytes would be overwritten.
    uint32_t uartHead, uartCount; // the device's input, a ring of kUartMax bytes
    uint8_t uart[kUartMax];
    uint8_t uartConfig[8];
    SimFamiliesBCD::Quartz quartz;
    uint16_t service[4];
    int16_t serviceSigned;
    float serviceScale, serviceSignedScale;
    float ratios[32];
    int32_t offsets[32];
    // The code put into the reply to command 19. Normally 19 itself, but setCalibration can make
    // it differ from the request.
    uint16_t calibrationReply;
    uint8_t lastDefault[264];
    uint64_t uartBridged; // bytes the pty bridge brought into the device's input
};

// Resetting head and count also drops input that was still waiting. Used for a new block and by
// reset.
void uartDefaults(State& s) {
    s.uartCapacity = 4096;
    s.uartAccept = 504;
    s.uartDelayMs = 0;
    s.uartHead = s.uartCount = 0;
}

// Covers this process's map only; the fields inside a block are covered by the node's lock.
std::mutex gStatesMutex;
// Maps the board's block once and keeps it, so the pointer stays valid. Returns null when the
// block can't be opened, and the next call tries again.
State* stateOf(const std::string& tag) {
    static auto* blocks = new std::map<std::string, std::unique_ptr<os::SharedMemory>>;
    std::lock_guard l(gStatesMutex);
    auto& b = (*blocks)[tag];
    if (!b) {
        std::error_code ec;
        b = openSharedBlock("Local\\Varnik.Sim.FamilyBCD." + tag, sizeof(State), os::OpenMode::CreateOrOpen,
                            ec);
        if (!b) return nullptr;
    }
    auto* s = static_cast<State*>(b->data());
    // The mark is set only after all defaults are written, so a block that carries it is complete.
    // Callers hold the node's lock, which keeps two processes from filling it together.
    if (s->magic != kMagic) {
        std::memset(s, 0, sizeof *s);
        uartDefaults(*s);
        s->port = 5000;
        const uint8_t net[kUsbNetSize] = {192,  168,  0,    20,   255,  255,  255, 0, 192, 168, 0, 1,
                                          0x02, 0x4B, 0x59, 0x54, 0x00, 0x02, 1,   2, 3,   0,   4, 0};
        std::memcpy(s->net, net, sizeof net);
        const uint16_t service[4] = {1000, 2000, 0, 0};
        std::memcpy(s->service, service, sizeof service);
        s->serviceSigned = -50;
        s->serviceScale = 0.001f;
        s->serviceSignedScale = 0.5f;
        for (int i = 0; i < 32; ++i) {
            // Gives each channel its own values so that mixed-up channels show: channel 0 gets
            // 0.0003 and -16, channel 31 gets 0.00061 and 15.
            s->ratios[i] = 0.0003f + 0.00001f * float(i);
            s->offsets[i] = i - 16;
        }
        s->calibrationReply = 19;
        s->magic = kMagic;
    }
    return s;
}

// The pty bridge of a board whose class setting "UartPty" is 1: what an
// outside program writes on the pty reaches the device's UART input, and what
// the UART sends goes out on the pty instead of coming back at its input. The
// pty is made by the first UART exchange the process serves for the board; the
// path of its other side is written to sim-uart-<type>.<position> in the
// runtime directory. The bridge moves bytes only when the UART is asked, as the
// device's own input would fill while nobody reads.
struct Bridge {
    int master = -1;
    int slave = -1; // kept open, raw: the pty stays usable while no program holds it
};
// Returns null when the board has no bridge. The outcome of the first call is remembered for the
// process, failures included, so a setting changed later has no effect. Map entries don't move, so
// the pointer stays valid.
Bridge* bridgeOf(int32_t type, const std::string& tag) {
    static auto* bridges = new std::map<std::string, Bridge>;
    static std::mutex mutex;
    std::lock_guard l(mutex);
    auto found = bridges->find(tag);
    if (found != bridges->end()) return found->second.master >= 0 ? &found->second : nullptr;
    Bridge& b = (*bridges)[tag]; // a board without the setting is looked up once
    const std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(type));
    const auto on = os::settings::getDword(os::Root::Machine, key, "UartPty");
    if (!on || *on == 0) return nullptr;
    // Non-blocking, because the bridge is read while the node's lock is held and an empty pty must
    // not stall the board.
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    // The other side can be opened only after grantpt and unlockpt have succeeded, so the order
    // matters.
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        if (m >= 0) ::close(m);
        return nullptr;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t;
    if (slave < 0 || tcgetattr(slave, &t) != 0) {
        ::close(m);
        if (slave >= 0) ::close(slave);
        return nullptr;
    }
    // Raw mode passes bytes through unchanged and turns echo off; with echo on, what the UART
    // sends would come back as its own input.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::error_code ec;
    // The path is written to a temporary file and renamed into place, so a reader never finds a
    // half-written name. The bridge works even if this fails; only the file is then absent.
    const std::filesystem::path path = os::runtimeDir(ec) / ("sim-uart-" + tag);
    if (!ec) {
        std::filesystem::path temporary = path;
        temporary += ".tmp";
        {
            std::ofstream f(temporary, std::ios::trunc);
            f << name << "\n";
        }
        std::filesystem::rename(temporary, path, ec);
    }
    // A master of 0 or more is what marks the entry as usable, so it is set only after every step
    // that can give up.
    b.master = m;
    b.slave = slave;
    return &b;
}

// Moves what waits on the pty into the device's input, as far as it has room.
void bridgeIn(State& s, const Bridge& b) {
    // The accept limit doesn't apply here; only the capacity does.
    const uint32_t capacity = std::min(s.uartCapacity, kUartMax);
    uint8_t chunk[kUartMax];
    // Ends when the input is full or the pty has nothing more to give. Bytes that don't fit stay
    // in the pty for a later read command.
    while (s.uartCount < capacity) {
        const ssize_t n = ::read(b.master, chunk, capacity - s.uartCount);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            s.uart[(s.uartHead + s.uartCount + uint32_t(i)) % kUartMax] = chunk[i];
        s.uartCount += uint32_t(n);
        s.uartBridged += uint64_t(n);
    }
}
// Returns how many bytes the pty took, 0 when it refuses, and the caller reports that number as
// the reply length.
uint32_t bridgeOut(const Bridge& b, const uint8_t* data, uint32_t n) {
    const ssize_t w = ::write(b.master, data, n);
    return w > 0 ? uint32_t(w) : 0;
}

int commandIndex(uint16_t code) {
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        if (kCommands[i] == code) return int(i);
    return -1;
}

_ADC_INFO_EXT* info(uint8_t* p) {
    return reinterpret_cast<_ADC_INFO_EXT*>(p);
}

// Touches only the first 8 bytes: code, status and payload length. The payload may therefore be
// written before or after.
void reply(uint8_t* out, uint16_t code, uint16_t status, uint32_t length) {
    std::memcpy(out, &code, 2);
    std::memcpy(out + 2, &status, 2);
    std::memcpy(out + 4, &length, 4);
}

// Copying instead of casting the pointer allows any offset, aligned or not.
template <typename T> T at(const uint8_t* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}
template <typename T> void putAt(uint8_t* p, std::size_t offset, T v) {
    std::memcpy(p + offset, &v, sizeof v);
}

// Bytes written to the UART come back at its input, as far as the device's buffer takes them.
uint32_t uartWrite(State& s, const uint8_t* data, uint32_t n) {
    // The waiting count is capped at the capacity because setUart may shrink the capacity below
    // it. With capacity 100 and 300 bytes waiting, room is 100 - 100 = 0 instead of wrapping to a
    // huge unsigned number.
    const uint32_t room = std::min(s.uartCapacity, kUartMax) - std::min(s.uartCount, s.uartCapacity);
    // With the default limits and 4000 bytes waiting, a write of 504 finds room for 4096 - 4000 =
    // 96 and takes just those.
    n = std::min({n, s.uartAccept, room});
    for (uint32_t i = 0; i < n; ++i)
        s.uart[(s.uartHead + s.uartCount + i) % kUartMax] = data[i];
    s.uartCount += n;
    return n;
}
// Takes the oldest bytes first and wraps at the ring's end: with the head at 8190, four bytes come
// from 8190, 8191, 0 and 1, and the head moves to 2.
uint32_t uartRead(State& s, uint8_t* out, uint32_t n) {
    n = std::min(n, s.uartCount);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = s.uart[(s.uartHead + i) % kUartMax];
    s.uartHead = (s.uartHead + n) % kUartMax;
    s.uartCount -= n;
    return n;
}

} // namespace

// DigitalResolADC and DigitalResolDAC are read here but not set, so the record must hold them
// before the call.
void initialise(int32_t type, uint8_t* bytes) {
    if (!mine(type)) return;
    auto* r = info(bytes);
    r->OptionFlags = 0x200 | 0x4; // UART and DAC attenuator
    r->Revision = 3;
    r->TypeConnection = 2;
    r->ModaADC = 1;
    r->SizePacketADC = 160;
    r->SizePacketDAC = 250;
    r->MaxSizePacketADC = 1024;
    r->QuantityPacketsADC = 1;
    r->QuantityPacketsDAC = 40;
    r->NumberOutDAC = 1;
    r->ChannelDAC = 1;
    r->Rate = 1;
    r->RateDAC = 1;
    if (type == 16) {
        // Channel has one bit set for each input: 1 for one input here, 0xF for four and
        // 0xFFFFFFFF for 32 below.
        r->Channel = 1;
        r->NumberInput = 1;
        r->QuantityChannelDAC = 2;
        r->FreqADC = 8000.0;
        r->ExtOporFreq = 14'880'000.0;
        r->ExtOporFreqDAC = 200'000.0;
    } else if (type == 17) {
        r->Channel = 0xF;
        r->NumberInput = 4;
        r->QuantityChannelDAC = 4;
        r->Rate = r->RateDAC = 2;
        r->FreqADC = r->FreqDAC = 50'000.0;
        r->ExtOporFreq = r->ExtOporFreqDAC = 12'800'000.0;
    } else {
        r->Channel = 0xFFFFFFFFu;
        r->NumberInput = 32;
        r->QuantityChannelDAC = 1;
        r->Rate = 0;
        r->FreqADC = 2500.0;
        r->ExtOporFreqDAC = 10'000.0;
        r->WordsADC = 2;
    }
    for (int o = 0; o < 4; ++o) {
        r->Atten[o] = 0;
        r->AttenFactorDAC[o] = 1.0;
    }
    // Family B's boards keep their calibration table apart: the record carries none until it is fetched.
    for (int i = 0; i < 32; ++i)
        r->DigitalResolChanADC[i] = type == 19 ? 0.0f : float(r->DigitalResolADC);
    for (int o = 0; o < 4; ++o)
        r->DigitalResolChanDAC[o] = float(r->DigitalResolDAC);
}

// Works in three steps whose order matters: take what the request carries, copy the record over
// the buffer, then lay over it the fields that live in the shared block.
Outcome serve(int32_t type, const std::string& tag, uint8_t* record, uint32_t code, uint8_t* buf,
              uint32_t size) {
    if (!mine(type)) return Outcome::NotMine;
    State* s = stateOf(tag);
    if (!s) return Outcome::Failed;
    // Counted before the switch, so codes left to other handlers show up in requests as well.
    if (code >= kFirstCode && code < kFirstCode + 4 * kCodes && (code & 3) == 0)
        ++s->counts[(code - kFirstCode) / 4];
    // Rejects foreign codes before the buffer is checked, so an unknown code gives NotMine even
    // with no buffer.
    switch (code) {
    case kCalibration:
    case kReadNetwork:
    case kSaveNetwork:
    case kQuartz:
    case kQuartzTime:
    case kConfigUart:
    case kRegistrator:
    case kResetAM:
    case kService:
        break;
    default:
        return Outcome::NotMine;
    }
    // The smallest size covers every offset used below, the highest ending at 1004. The largest
    // limits the copy from the record, which must therefore be at least 2048 bytes long.
    if (!buf || size < 1176 || size > 2048) return Outcome::Failed;
    auto* device = info(record);
    const auto* w = info(buf);
    switch (code) {
    case kCalibration:
        // Selector 0 replaces the whole input table, any other value the whole output table.
        if (w->TypeADC == 0)
            std::memcpy(device->DigitalResolChanADC, w->DigitalResolChanADC,
                        sizeof device->DigitalResolChanADC);
        else
            std::memcpy(device->DigitalResolChanDAC, w->DigitalResolChanDAC,
                        sizeof device->DigitalResolChanDAC);
        break;
    case kSaveNetwork:
        s->port = at<uint16_t>(buf, kUsbPort);
        std::memcpy(s->net, buf + kUsbNet, kUsbNetSize);
        break;
    case kQuartz: {
        // Command 1 starts or stops by its second word, 1 or 2. Command 2 trims, and a second word
        // of 1 makes the value negative: 25 is kept as -25. Other combinations change nothing but
        // still succeed.
        const uint16_t command = at<uint16_t>(buf, 904), sub = at<uint16_t>(buf, 906);
        if (command == 1 && sub == 1) ++s->quartz.starts;
        if (command == 1 && sub == 2) ++s->quartz.stops;
        if (command == 2) {
            ++s->quartz.trims;
            const int32_t v = int32_t(at<uint32_t>(buf, 908));
            s->quartz.lastTrim = sub == 1 ? -v : v;
        }
        break;
    }
    case kConfigUart:
        std::memcpy(s->uartConfig, buf + 904, 8);
        break;
    default:
        break;
    }
    device->ErrorCode = 0;
    // From here on the request's own fields are gone from the buffer.
    std::memcpy(buf, record, size);
    switch (code) {
    case kReadNetwork:
        putAt(buf, kUsbPort, s->port);
        std::memcpy(buf + kUsbNet, s->net, kUsbNetSize);
        break;
    case kQuartzTime: {
        // The host's performance counter is CLOCK_MONOTONIC in nanoseconds:
        // its frequency, the counter around the device's answer and their
        // difference; the device's time words give the counts back.
        const uint64_t before = monotonicNs();
        const uint64_t after = monotonicNs();
        putAt<uint64_t>(buf, 872, 1'000'000'000);
        putAt<uint64_t>(buf, 848, before);
        putAt<uint64_t>(buf, 856, after);
        putAt<uint64_t>(buf, 864, after - before);
        putAt<uint32_t>(buf, 28, s->quartz.starts);
        putAt<uint32_t>(buf, 32, s->quartz.stops);
        // A negative trim travels as its two's complement: -25 becomes 0xFFFFFFE7.
        putAt<uint32_t>(buf, 36, uint32_t(s->quartz.lastTrim));
        break;
    }
    case kService:
        // Only the first 20 bytes are replaced: four readings at 0, the signed one at 8, two zero
        // bytes, then the scales at 12 and 16. The rest stays the record's copy.
        std::memset(buf, 0, 20);
        std::memcpy(buf, s->service, 8);
        putAt(buf, 8, s->serviceSigned);
        putAt(buf, 12, s->serviceScale);
        putAt(buf, 16, s->serviceSignedScale);
        break;
    default:
        break;
    }
    return Outcome::Done;
}

bool answer(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* out) {
    if (!mine(type)) return false;
    const uint16_t code = at<uint16_t>(request, 0);
    const uint32_t length = at<uint32_t>(request, 4);
    const int index = commandIndex(code);
    // Types 16 and 17 know only the UART commands; 19 and 20 are answered by type 19 alone.
    if (index < 0 || (type != 19 && code != 772 && code != 773)) return false;
    State* s = stateOf(tag);
    if (!s) return false;
    ++s->commandCounts[index];
    // Keeps the length as the request states it, before it is cut to 504.
    s->commandLengths[index] = length;
    const uint8_t* in = request + 8;
    uint8_t* payload = out + 8;
    // The node's lock is held during the delay, so the board's other requests wait as well.
    if ((code == 772 || code == 773) && s->uartDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(s->uartDelayMs));
    // Looked up for UART commands only, so no other command can cause a pty to be made.
    Bridge* bridge = code == 772 || code == 773 ? bridgeOf(type, tag) : nullptr;
    switch (code) {
    case 772:
        // The reply length is the number of bytes actually taken, so the sender can tell when part
        // of its data was left out. At most 504 bytes are offered per command.
        reply(out, code, 0,
              bridge ? bridgeOut(*bridge, in, std::min<uint32_t>(length, 504))
                     : uartWrite(*s, in, std::min<uint32_t>(length, 504)));
        return true;
    case 773:
        // The pty is emptied into the ring first, so bytes waiting there can be returned by this
        // same command. The request's length says how many bytes are wanted.
        if (bridge) bridgeIn(*s, *bridge);
        reply(out, code, 0, uartRead(*s, payload, std::min<uint32_t>(length, 504)));
        return true;
    case 19:
        // Two tables of 32 four-byte values, 128 bytes each, make up the 256 bytes reported.
        std::memcpy(payload, s->ratios, 128);
        std::memcpy(payload + 128, s->offsets, 128);
        reply(out, s->calibrationReply, 0, 256);
        return true;
    case 20:
        // Copies 264 bytes whatever length the request states, so the block must hold at least 272
        // bytes with its header.
        std::memcpy(s->lastDefault, in, sizeof s->lastDefault);
        reply(out, code, 0, 0);
        return true;
    default:
        return false;
    }
}

} // namespace varnik::sim::familiesBCD

namespace varnik::sim {
namespace {
// Gives f the board's state under the same named lock the request handler uses. False means f was
// not run.
template <typename F> bool withState(int32_t type, uint32_t position, F f) {
    if (!familiesBCD::mine(type)) return false;
    const std::string tag = std::to_string(type) + "." + std::to_string(position);
    std::error_code ec;
    auto m = os::NamedMutex::open("Local\\Varnik.Sim.Node." + tag + ".Lock", ec);
    if (!m) return false;
    m->lock(os::kInfinite);
    familiesBCD::State* s = familiesBCD::stateOf(tag);
    if (s) f(*s);
    m->unlock();
    return s != nullptr;
}
} // namespace

// The range check protects the index into counts. Zero also comes back for a board that can't be
// reached.
uint64_t SimFamiliesBCD::requests(int32_t type, uint32_t position, uint32_t code) {
    uint64_t n = 0;
    if (code < familiesBCD::kFirstCode || code >= familiesBCD::kFirstCode + 4 * familiesBCD::kCodes) return 0;
    withState(type, position,
              [&](familiesBCD::State& s) { n = s.counts[(code - familiesBCD::kFirstCode) / 4]; });
    return n;
}

// lastLength is left untouched when the code is unknown or the board can't be reached.
uint64_t SimFamiliesBCD::commands(int32_t type, uint32_t position, uint16_t code, uint32_t* lastLength) {
    const int index = familiesBCD::commandIndex(code);
    uint64_t n = 0;
    if (index < 0) return 0;
    withState(type, position, [&](familiesBCD::State& s) {
        n = s.commandCounts[index];
        if (lastLength) *lastLength = s.commandLengths[index];
    });
    return n;
}

// Input already waiting is kept, even when it exceeds the new capacity; uartWrite then takes
// nothing until enough has been read.
bool SimFamiliesBCD::setUart(int32_t type, uint32_t position, uint32_t capacity, uint32_t accept,
                             uint32_t delayMs) {
    return withState(type, position, [&](familiesBCD::State& s) {
        s.uartCapacity = std::min(capacity, familiesBCD::kUartMax);
        s.uartAccept = accept;
        s.uartDelayMs = delayMs;
    });
}

bool SimFamiliesBCD::feedUart(int32_t type, uint32_t position, const uint8_t* data, uint32_t n) {
    return withState(type, position, [&](familiesBCD::State& s) {
        const uint32_t accept = s.uartAccept;
        // The accept limit is lifted for this one write and put back before the lock is released,
        // so no command sees the change. The capacity still applies: bytes beyond it are dropped
        // and the result is true all the same.
        s.uartAccept = familiesBCD::kUartMax;
        familiesBCD::uartWrite(s, data, n);
        s.uartAccept = accept;
    });
}

uint64_t SimFamiliesBCD::uartBridged(int32_t type, uint32_t position) {
    uint64_t n = 0;
    withState(type, position, [&](familiesBCD::State& s) { n = s.uartBridged; });
    return n;
}

// Counts the ring only; bytes still in the pty are not included until a read command moves them
// over.
uint32_t SimFamiliesBCD::uartPending(int32_t type, uint32_t position) {
    uint32_t n = 0;
    withState(type, position, [&](familiesBCD::State& s) { n = s.uartCount; });
    return n;
}

// Gives the 8 bytes of the latest configuration request, or zeros if there was none.
bool SimFamiliesBCD::uartConfig(int32_t type, uint32_t position, uint8_t* bytes8) {
    return withState(type, position, [&](familiesBCD::State& s) { std::memcpy(bytes8, s.uartConfig, 8); });
}

bool SimFamiliesBCD::quartz(int32_t type, uint32_t position, Quartz* out) {
    return withState(type, position, [&](familiesBCD::State& s) {
        if (out) *out = s.quartz;
    });
}

// Stores the values as they are; the next service request returns them in its first 20 bytes.
bool SimFamiliesBCD::setService(int32_t type, uint32_t position, const uint16_t readings[4],
                                int16_t signedReading, float scale, float signedScale) {
    return withState(type, position, [&](familiesBCD::State& s) {
        std::memcpy(s.service, readings, sizeof s.service);
        s.serviceSigned = signedReading;
        s.serviceScale = scale;
        s.serviceSignedScale = signedScale;
    });
}

// Affects only the answer to command 19, not the tables in the node's record. Another reply code
// lets a caller be tested against a mismatched answer.
bool SimFamiliesBCD::setCalibration(int32_t type, uint32_t position, const float ratios[32],
                                    const int32_t offsets[32], uint16_t replyCode) {
    return withState(type, position, [&](familiesBCD::State& s) {
        std::memcpy(s.ratios, ratios, sizeof s.ratios);
        std::memcpy(s.offsets, offsets, sizeof s.offsets);
        s.calibrationReply = replyCode;
    });
}

// The buffer must take 264 bytes; it gets zeros if command 20 has not come yet.
bool SimFamiliesBCD::lastDefaultCalibration(int32_t type, uint32_t position, uint8_t* bytes264) {
    return withState(type, position, [&](familiesBCD::State& s) {
        std::memcpy(bytes264, s.lastDefault, sizeof s.lastDefault);
    });
}

// Clears the request and command counts, drops waiting UART input and restores the UART limits.
// Last lengths, bridged total, quartz, service and calibration values stay.
bool SimFamiliesBCD::reset(int32_t type, uint32_t position) {
    return withState(type, position, [&](familiesBCD::State& s) {
        std::memset(s.counts, 0, sizeof s.counts);
        std::memset(s.commandCounts, 0, sizeof s.commandCounts);
        familiesBCD::uartDefaults(s);
    });
}

} // namespace varnik::sim
