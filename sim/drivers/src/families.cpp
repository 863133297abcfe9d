// Simulated family A, E and F boards: see families.h and varnik/sim/families.h.
#include "families.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "shared_block.h"
#include "varnik/os/settings.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families.h"

namespace varnik::sim::families {
namespace {

// Simulates how board types 14, 15 and 18 answer requests, on top of state kept in one shared
// memory block per board. A new node's record is filled by initialise; after that serve counts
// requests and handles calibration and network settings, while answer handles the command blocks
// of types 14 and 15. Both reach the block through stateOf and rely on the caller holding the
// node's lock. The SimFamilies methods read or change the same block from outside and take that
// lock themselves through withState.
constexpr uint32_t kMagic = 0x46414D53; // "SMAF"
constexpr uint32_t kFirstCode = 0x222000;
// Request codes step by four, so 64 counters cover 0x222000 to 0x2220FC; the calibration code
// 0x222080 lands in slot 0x80 / 4 = 32.
constexpr uint32_t kCodes = 64;
constexpr uint32_t kCalibration = 0x222080, kReadNetwork = 0x22208C, kSaveNetwork = 0x222090;
// A code's position here is its index into seen and lastBlocks. An entry also needs a case in
// answer, otherwise the command is counted and then turned down.
constexpr uint16_t kCommands[] = {21, 22, 23, 24, 1025, 1026, 1301, 1302};
// Byte offsets in a network request's buffer. The settings end at 980 + 24 = 1004, inside the 1176
// bytes serve demands.
constexpr std::size_t kUsbPort = 904, kUsbNet = 980, kUsbNetSize = 24;

bool mine(int32_t type) {
    return type == 14 || type == 15 || type == 18;
}
bool hasCommands(int32_t type) {
    return type == 14 || type == 15;
}

// Lies in shared memory, so it holds plain fixed-size data without pointers, and every process
// mapping a block must agree on this layout.
struct State {
    uint32_t magic;
    uint32_t counts[kCodes];
    uint32_t labelLength;
    uint8_t label[32];
    uint16_t port;
    uint8_t net[kUsbNetSize]; // address, mask, gateway, MAC, two bytes, two words
    uint32_t ptpFlags;
    uint8_t ptpValues[3];
    char ptpTag[4];
    // The length command 1302 reports, which may exceed the 504 bytes it writes.
    uint32_t diagnosticsLength;
    uint32_t seen[std::size(kCommands)];
    uint8_t lastBlocks[std::size(kCommands)][512];
};

// Guards only this process's map of open blocks; the contents of a block are covered by the node's
// lock.
std::mutex gStatesMutex;
// Opens the board's block on first use and keeps it mapped, so the returned pointer stays valid
// for the life of the process. A failed open leaves the entry null and is tried again on the next
// call.
State* stateOf(const std::string& tag) {
    static auto* blocks = new std::map<std::string, std::unique_ptr<os::SharedMemory>>;
    std::lock_guard l(gStatesMutex);
    auto& b = (*blocks)[tag];
    if (!b) {
        std::error_code ec;
        b = openSharedBlock("Local\\Varnik.Sim.Family." + tag, sizeof(State), os::OpenMode::CreateOrOpen, ec);
        if (!b) return nullptr;
    }
    auto* s = static_cast<State*>(b->data());
    // A block without the mark gets its defaults here. The mark is written last, once the defaults
    // are in place, and the node's lock keeps two processes from filling the block at once.
    if (s->magic != kMagic) {
        std::memset(s, 0, sizeof *s);
        std::memcpy(s->ptpTag, "KYT0", 4);
        s->diagnosticsLength = 40;
        s->port = 5000;
        const uint8_t net[kUsbNetSize] = {192,  168,  0,    10,   255,  255,  255, 0, 192, 168, 0, 1,
                                          0x02, 0x4B, 0x59, 0x54, 0x00, 0x01, 1,   2, 3,   0,   4, 0};
        std::memcpy(s->net, net, sizeof net);
        s->magic = kMagic;
    }
    return s;
}

int commandIndex(uint16_t code) {
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        if (kCommands[i] == code) return int(i);
    return -1;
}

_ADC_INFO_EXT* info(uint8_t* p) {
    return reinterpret_cast<_ADC_INFO_EXT*>(p);
}

// A calibration write: what the selector says it carries goes into the
// record. Family E's selectors 0 and 1 carry one channel, the others' whole tables.
void calibrate(int32_t type, _ADC_INFO_EXT* device, const _ADC_INFO_EXT* w) {
    // The masks keep the indices inside the 32-entry and 4-entry tables: channel 33 becomes 1,
    // output 5 becomes 1.
    const uint32_t ch = w->Channel & 31u, out = w->ChannelDAC & 3u;
    const bool oneChannel = type == 15;
    switch (w->TypeADC) {
    case 0:
        // A single value is taken from element 0 of the request, whatever channel it is meant for.
        // The whole-table branch leaves the offsets as they were.
        if (oneChannel) {
            device->DigitalResolChanADC[ch] = w->DigitalResolChanADC[0];
            device->CalibrOffsetADC[ch] = w->CalibrOffsetADC[0];
        } else {
            std::memcpy(device->DigitalResolChanADC, w->DigitalResolChanADC,
                        sizeof device->DigitalResolChanADC);
        }
        break;
    case 1:
        if (oneChannel) {
            device->DigitalResolChanDAC[out] = w->DigitalResolChanDAC[0];
            device->CalibrOffsetDAC[out] = w->CalibrOffsetDAC[0];
        } else {
            std::memcpy(device->DigitalResolChanDAC, w->DigitalResolChanDAC,
                        sizeof device->DigitalResolChanDAC);
        }
        break;
    case 2:
        device->DigitalResolChanADC[ch] = w->DigitalResolChanADC[0];
        device->CalibrOffsetADC[ch] = w->CalibrOffsetADC[0];
        break;
    case 3:
        device->DigitalResolChanDAC[out] = w->DigitalResolChanDAC[0];
        device->CalibrOffsetDAC[out] = w->CalibrOffsetDAC[0];
        break;
    case 4: { // the differential entry follows the outputs
        // With two outputs, output 0 maps to entry 2 and output 1 to entry 3; with one output,
        // output 0 maps to entry 1.
        const uint32_t k = (out + device->QuantityChannelDAC) & 3u;
        device->DigitalResolChanDAC[k] = w->DigitalResolChanDAC[0];
        device->CalibrOffsetDAC[k] = w->CalibrOffsetDAC[0];
        break;
    }
    default:
        break;
    }
}

// Fills only the 8-byte header: code at 0, status at 2, length at 4. The payload from byte 8 is
// left alone, so it may be written before this call.
void reply(uint8_t* out, uint16_t code, uint16_t status, uint32_t length) {
    std::memcpy(out, &code, 2);
    std::memcpy(out + 2, &status, 2);
    std::memcpy(out + 4, &length, 4);
}

} // namespace

// DigitalResolDAC is only read here, and DigitalResolADC is replaced only when "BitsADC" is set,
// so the caller must have filled both beforehand.
void initialise(int32_t type, uint32_t position, uint8_t* bytes) {
    (void)position;
    if (!mine(type)) return;
    auto* r = info(bytes);
    // Attenuator present; families A and E keep named files in the simulated file store.
    r->OptionFlags = type == 18 ? 0x4 : 0x4 | 0x8;
    r->Revision = 3;
    r->TypeConnection = 2;
    r->ModaADC = 0;
    r->SizePacketADC = 256;
    r->SizePacketDAC = 256;
    r->MaxSizePacketADC = 1024;
    r->MaxSizePacketDAC = 1024;
    r->QuantityPacketsADC = 8;
    r->QuantityPacketsDAC = 8;
    r->NumberOutDAC = 1;
    r->ChannelDAC = 1;
    for (int o = 0; o < 4; ++o) {
        r->Atten[o] = 0xFFFF;
        r->AttenFactorDAC[o] = 65535.0 / 65536.0;
    }
    if (type == 14) {
        r->QuantityChannelDAC = 2;
        r->Rate = 320;
        r->RateDAC = 160;
        r->FreqADC = 250'000.0;
        r->FreqDAC = 500'000.0;
        r->MaxFreqADC = 100'000.0;
        r->GeneratorCaps = 0x7;
    } else if (type == 15) {
        r->QuantityChannelDAC = 1;
        r->Rate = 4;
        r->RateDAC = 2;
        r->FreqADC = 250'000.0;
        r->FreqDAC = 500'000.0;
    } else {
        r->DeviceIdentity = 0x40003;
        r->OptionFlags = 0;
        r->QuantityChannelDAC = 2;
        r->Revision = 2;
        r->ModaADC = 1;
        r->Rate = 2;
        r->RateDAC = 2;
        r->FreqADC = 50'000.0;
        r->FreqDAC = 50'000.0;
        for (int o = 0; o < 4; ++o) {
            r->Atten[o] = 0;
            r->AttenFactorDAC[o] = 1.0;
        }
    }
    // The variant of the board: the machine settings of its class, values
    // "BitsADC" (16 or 24) and "Revision", when set.
    const std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(type));
    if (auto bits = os::settings::getDword(os::Root::Machine, key, "BitsADC")) {
        // A setting above 16 counts as 24 bits, anything else as 16. The resolution divides 10 by
        // 2^23 or 2^15 steps, so 16 bits give 10 / 32768, about 0.000305.
        r->BitsADC = uint16_t(*bits > 16 ? 24 : 16);
        r->WordsADC = r->BitsADC > 16 ? 2 : 1;
        r->DigitalResolADC = 10.0 / double(1u << (r->BitsADC > 16 ? 23 : 15));
    }
    if (auto revision = os::settings::getDword(os::Root::Machine, key, "Revision"))
        r->Revision = uint16_t(*revision);
    // The channel tables are filled last so that they follow a resolution changed by the setting
    // above.
    for (int i = 0; i < 32; ++i)
        r->DigitalResolChanADC[i] = float(r->DigitalResolADC);
    for (int o = 0; o < 4; ++o)
        r->DigitalResolChanDAC[o] = float(r->DigitalResolDAC);
}

// Done means buf now holds the updated record; NotMine leaves buf untouched for another handler.
Outcome serve(const Context& c, uint32_t code, uint8_t* buf, uint32_t size) {
    if (!mine(c.type)) return Outcome::NotMine;
    State* s = stateOf(c.tag);
    if (!s) return Outcome::Failed;
    // Counting comes before the code is sorted out, so requests that end as NotMine or Failed are
    // counted too.
    if (code >= kFirstCode && code < kFirstCode + 4 * kCodes && (code & 3) == 0)
        ++s->counts[(code - kFirstCode) / 4];
    if (code != kCalibration && code != kReadNetwork && code != kSaveNetwork) return Outcome::NotMine;
    // The lower bound keeps the fixed offsets inside the buffer; the upper one is the record's
    // size, since size bytes are copied out of it below.
    if (!buf || size < 1176 || size > 2048) return Outcome::Failed;
    auto* device = info(c.record);
    if (code == kCalibration) calibrate(c.type, device, info(buf));
    // The settings must be taken from the buffer before the record is copied over it.
    if (code == kSaveNetwork) {
        std::memcpy(&s->port, buf + kUsbPort, 2);
        std::memcpy(s->net, buf + kUsbNet, kUsbNetSize);
    }
    device->ErrorCode = 0;
    std::memcpy(buf, c.record, size);
    // Port and addresses live in the shared block, not in the record, so they are laid over the
    // copy afterwards.
    if (code == kReadNetwork) {
        std::memcpy(buf + kUsbPort, &s->port, 2);
        std::memcpy(buf + kUsbNet, s->net, kUsbNetSize);
    }
    return Outcome::Done;
}

// The request must be at least 512 bytes long, because the whole block is kept for lastCommand.
// Each case writes its payload at out + 8 and its header through reply.
bool answer(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* out) {
    if (!hasCommands(type)) return false;
    uint16_t code;
    uint32_t length;
    std::memcpy(&code, request, 2);
    std::memcpy(&length, request + 4, 4);
    const int index = commandIndex(code);
    if (index < 0) return false;
    State* s = stateOf(tag);
    if (!s) return false;
    ++s->seen[index];
    std::memcpy(s->lastBlocks[index], request, 512);
    const uint8_t* in = request + 8;
    uint8_t* payload = out + 8;
    switch (code) {
    case 21: { // the network settings in 16-bit slots
        auto put = [&](std::size_t at, uint16_t v) { std::memcpy(out + at, &v, 2); };
        for (int i = 0; i < 4; ++i) {
            put(8 + 2 * i, s->net[i]);
            put(18 + 2 * i, s->net[4 + i]);
            put(26 + 2 * i, s->net[8 + i]);
        }
        put(16, s->port);
        for (int i = 0; i < 6; ++i)
            put(34 + 2 * i, s->net[12 + i]);
        put(46, s->net[18]);
        put(48, s->net[19]);
        std::memcpy(out + 50, s->net + 20, 4);
        reply(out, code, 0, 44);
        return true;
    }
    case 22: {
        // Reads the same slots command 21 writes, keeping the low byte of each address slot:
        // 0x01C0 is stored as 0xC0.
        auto get = [&](std::size_t at) {
            uint16_t v;
            std::memcpy(&v, request + at, 2);
            return v;
        };
        for (int i = 0; i < 4; ++i) {
            s->net[i] = uint8_t(get(8 + 2 * i));
            s->net[4 + i] = uint8_t(get(18 + 2 * i));
            s->net[8 + i] = uint8_t(get(26 + 2 * i));
        }
        s->port = get(16);
        for (int i = 0; i < 6; ++i)
            s->net[12 + i] = uint8_t(get(34 + 2 * i));
        s->net[18] = uint8_t(get(46));
        s->net[19] = uint8_t(get(48));
        std::memcpy(s->net + 20, request + 50, 4);
        reply(out, code, 0, 0);
        return true;
    }
    case 23:
        // All 32 bytes are sent, zero padding included; the reply length tells how many belong to
        // the label.
        std::memcpy(payload, s->label, 32);
        reply(out, code, 0, s->labelLength);
        return true;
    case 24:
        // A stated length of 40 is stored as 32. Clearing the label first keeps the tail of a
        // longer old one from showing behind a shorter new one.
        s->labelLength = length > 32 ? 32 : length;
        std::memset(s->label, 0, 32);
        std::memcpy(s->label, in, s->labelLength);
        reply(out, code, 0, 0);
        return true;
    case 1025:
        // The tag fills payload bytes 0 to 3, the flags 4 to 7 and the values 8 to 10.
        std::memcpy(payload, s->ptpTag, 4);
        std::memcpy(payload + 4, &s->ptpFlags, 4);
        std::memcpy(payload + 8, s->ptpValues, 3);
        reply(out, code, 0, 252);
        return true;
    case 1026:
        // The comparison is with the fixed tag, not with ptpTag, so setPtpTag changes what command
        // 1025 answers but not what is accepted here.
        if (std::memcmp(in, "KYT0", 4) != 0) {
            reply(out, code, 2, 0); // the device refuses a block without its tag
            return true;
        }
        std::memcpy(&s->ptpFlags, in + 4, 4);
        std::memcpy(s->ptpValues, in + 8, 3);
        reply(out, code, 0, 0);
        return true;
    case 1301:
        reply(out, code, 0, 0);
        return true;
    case 1302:
        // The pattern runs from 1 to 200 and starts again: byte 199 holds 200, byte 200 holds 1.
        // Writing stops at 504 bytes, the room left in a 512-byte block after the header, even
        // when the reported length is larger.
        for (uint32_t i = 0; i < 504 && i < s->diagnosticsLength; ++i)
            payload[i] = uint8_t(i % 200 + 1);
        reply(out, code, 0, s->diagnosticsLength);
        return true;
    default:
        return false;
    }
}

} // namespace varnik::sim::families

namespace varnik::sim {
namespace {
// Must give the same tag as the request handler uses, "14.0" for type 14 at position 0, since it
// names both the lock and the block.
std::string tagOf(int32_t type, uint32_t position) {
    return std::to_string(type) + "." + std::to_string(position);
}
// The node's lock, as its request handler takes it.
template <typename F> bool withState(int32_t type, uint32_t position, F f) {
    if (!families::mine(type)) return false;
    std::string tag = tagOf(type, position);
    std::error_code ec;
    auto m = os::NamedMutex::open("Local\\Varnik.Sim.Node." + tag + ".Lock", ec);
    if (!m) return false;
    m->lock(os::kInfinite);
    families::State* s = families::stateOf(tag);
    if (s) f(*s);
    m->unlock();
    return s != nullptr;
}
} // namespace

// Zero means either no such request yet, a code outside the counted range or a board that can't be
// reached.
uint64_t SimFamilies::requests(int32_t type, uint32_t position, uint32_t code) {
    uint64_t n = 0;
    if (code < families::kFirstCode || code >= families::kFirstCode + 4 * families::kCodes) return 0;
    withState(type, position, [&](families::State& s) { n = s.counts[(code - families::kFirstCode) / 4]; });
    return n;
}

// After a reset this returns false, yet the block is still copied out, because reset clears the
// counters and not the stored blocks.
bool SimFamilies::lastCommand(int32_t type, uint32_t position, uint16_t code, uint8_t* block512) {
    const int index = families::commandIndex(code);
    if (index < 0 || !block512) return false;
    bool seen = false;
    withState(type, position, [&](families::State& s) {
        seen = s.seen[index] != 0;
        std::memcpy(block512, s.lastBlocks[index], 512);
    });
    return seen;
}

bool SimFamilies::label(int32_t type, uint32_t position, uint8_t* bytes32, uint32_t* length) {
    return withState(type, position, [&](families::State& s) {
        if (bytes32) std::memcpy(bytes32, s.label, 32);
        if (length) *length = s.labelLength;
    });
}

// The length isn't limited here; command 1302 limits only the bytes it writes.
bool SimFamilies::setDiagnosticsLength(int32_t type, uint32_t position, uint32_t length) {
    return withState(type, position, [&](families::State& s) { s.diagnosticsLength = length; });
}

// Takes exactly four bytes; a terminator is neither needed nor stored.
bool SimFamilies::setPtpTag(int32_t type, uint32_t position, const char* tag4) {
    return withState(type, position, [&](families::State& s) { std::memcpy(s.ptpTag, tag4, 4); });
}

// Clears only the counters. Label, network, time settings and diagnostics length keep their
// values.
bool SimFamilies::reset(int32_t type, uint32_t position) {
    return withState(type, position, [&](families::State& s) {
        std::memset(s.counts, 0, sizeof s.counts);
        std::memset(s.seen, 0, sizeof s.seen);
    });
}

} // namespace varnik::sim
