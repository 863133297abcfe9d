// The requests kds-sim answers, one function per request type.
#include "requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "connections.h"
#include "output.h"

namespace varnik::sim::kds {
namespace {

// Turns a client's request packet into a change of device state, notices to clients and an answer.
// request handles the handshake first, then finds the device by number and passes a Request to the
// matching row of kRequests; unknown devices and types get -1. Handlers keep their results in the
// Device, so clients share them, and broadcast a change before answering it. File writes are the
// exception to one answer per packet: they stay pending in the client, by sequence, until their
// data has come.
void applyItems(Device& d, const uint8_t* p, uint32_t length) {
    for (uint32_t off = 16; off + 4 <= length;) {
        const uint32_t itemLength = get<uint16_t>(p, off), kind = get<uint16_t>(p, off + 2);
        // An item too short or running past the packet ends the walk; a length of 0 would
        // otherwise loop forever. Items already applied stay applied.
        if (itemLength < 8 || itemLength > length - off) break;
        // Items of 12 bytes or more carry a channel at 4 and a value at 8; shorter ones have no
        // channel, and the rates are read from 4.
        const uint32_t ch = itemLength >= 12 ? get<uint32_t>(p, off + 4) : 0;
        const uint32_t on = itemLength >= 12 ? get<uint32_t>(p, off + 8) : 0;
        // Masking with 31 keeps the shift below the width of the word, as C++ requires.
        const uint32_t bit = 1u << (ch & 31);
        auto setMask = [&](uint32_t& mask) { mask = on ? (mask | bit) : (mask & ~bit); };
        switch (kind) {
        case party::kItemAdcChannel:
            setMask(d.adcMask);
            break;
        case party::kItemGain:
            if (ch < 2) d.gain[ch] = get<float>(p, off + 8);
            break;
        case party::kItemIcp:
            setMask(d.icpMask);
            break;
        case party::kItemCharge:
            setMask(d.chargeMask);
            break;
        case party::kItemAdcRate:
            d.adcRate = get<float>(p, off + 4);
            break;
        case party::kItemDacRate:
            d.dacRate = get<float>(p, off + 4);
            break;
        case party::kItemDacChannel:
            setMask(d.dacMask);
            break;
        default:
            break;
        }
        off += itemLength;
    }
}

// Makes a fixed pattern that differs by channel: channel 0 gives A0 to A7 in hex, channel 1 gives
// B0 to B7.
Bytes tedsBytes(const Device& d, uint32_t channel) {
    uint8_t bytes[8];
    for (uint32_t i = 0; i < 8; ++i)
        bytes[i] = uint8_t(0xA0 + channel * 0x10 + i);
    return TPacket(party::kTedsAnswer, d.number).raw(bytes, 8).take();
}

// One request of a client for one device, with readers of its fields that
// give 0 past the request's length.
struct Request {
    Client* c;
    const uint8_t* p;
    uint32_t length;
    uint32_t type, seq, number;
    Device& d;

    uint32_t u32(std::size_t off) const { return off + 4 <= length ? get<uint32_t>(p, off) : 0u; }
    float f32(std::size_t off) const { return off + 4 <= length ? get<float>(p, off) : 0.0f; }
    // The name of a file request: its length at 24, its bytes from 28.
    std::optional<std::string> name() const {
        const uint32_t n = u32(24);
        // The length is tested first because length - 28 is unsigned and would wrap for a shorter
        // packet. With 40 bytes, a name of 12 fits and one of 13 gives nullopt.
        if (length < 28 || n > length - 28) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(p + 28), n);
    }
    void answer(std::vector<Bytes> data, int32_t result) const {
        // The qualifier is needed: inside this member, plain answer would find the member itself.
        kds::answer(c, seq, number, std::move(data), result);
    }
};

void answerDone(const Request& r) {
    r.answer({}, 0);
}

void answerUser4(const Request& r) {
    r.answer({TPacket(party::kUser4, r.number).u32(r.u32(16)).u32(r.u32(20)).take()}, 0);
}

void runStream(const Request& r) {
    const uint32_t stream = r.u32(16);
    if (stream > 1) return r.answer({}, -1);
    // Only the value 1 starts the stream; another value, or a missing word read as 0, stops it.
    r.d.running[stream] = r.u32(20) == 1;
    broadcast(runState(r.d, stream));
    r.answer({}, 0);
}

void readNet(const Request& r) {
    const auto& net = r.d.net;
    r.answer({TPacket(party::kNetAnswer, r.number)
                  .u32(net[0])
                  .u32(net[1])
                  .u32(net[2])
                  .u32(net[3])
                  .u32(net[4])
                  .take()},
             0);
}

// Words missing from a short request are stored as 0: a request of 24 bytes sets the first two and
// clears the other three.
void writeNet(const Request& r) {
    for (int i = 0; i < 5; ++i)
        r.d.net[i] = r.u32(16 + 4 * std::size_t(i));
    r.answer({}, 0);
}

void putInfo(const Request& r) {
    applyItems(r.d, r.p, r.length);
    broadcast(parameters(r.d)); // before the answer: a caller reads the record again after it
    r.answer({}, 0);
}

// TEDS: an open without a channel closes, an open with one and a read give the bytes.
void tedsOpen(const Request& r) {
    // Needs capability bit 0x100, which the command line's default of 0x906 includes; without it
    // the result is 3 and no data is sent.
    if (!(r.d.capabilities & 0x100)) return r.answer({}, 3);
    if (r.length < 20) return r.answer({}, 0);
    r.answer({tedsBytes(r.d, r.u32(16))}, 0);
}

void tedsRead(const Request& r) {
    if (!(r.d.capabilities & 0x100)) return r.answer({}, 3);
    r.answer({tedsBytes(r.d, r.u32(16))}, 0);
}

void setCalibration(const Request& r) {
    Calibration e{r.u32(16), r.u32(20), r.f32(24), r.f32(28), r.f32(32)};
    // Replaces an existing entry with the same stream, channel and gain, and never adds one;
    // without a match the result is -1. The notice carries just the changed entry.
    for (Calibration& mine : r.d.calibration)
        if (mine.stream == e.stream && mine.channel == e.channel && std::fabs(mine.gain - e.gain) < 1e-9) {
            mine = e;
            broadcast(calibrationNotice(r.d, {e}));
            return r.answer({}, 0);
        }
    r.answer({}, -1);
}

void resetCalibration(const Request& r) {
    defaultCalibration(r.d);
    broadcast(calibrationNotice(r.d, r.d.calibration));
    r.answer({}, 0);
}

void attenuation(const Request& r) {
    const uint32_t ch = r.u32(16);
    // The vector's size is the device's DAC channel count, so a channel beyond it is refused
    // before indexing.
    if (ch >= r.d.atten.size()) return r.answer({}, -1);
    r.d.atten[ch] = r.f32(20);
    r.answer({TPacket(party::kAttenuation, r.number).u32(ch).f32(r.d.atten[ch]).take()}, 0);
}

// A mode after the channel sets it; without one the channel's mode is told.
void inputMode(const Request& r) {
    const uint32_t ch = r.u32(16);
    // 24 bytes is the least that holds the word at 20, so the length, not the value, tells a set
    // from a query; mode 0 can be set.
    if (r.length >= 24) {
        r.d.inputMode[ch] = r.u32(20);
        return r.answer({}, 0);
    }
    r.answer({TPacket(party::kInputMode, r.number).u32(ch).u32(r.d.inputMode[ch]).take()}, 0);
}

void fileRead(const Request& r) {
    const uint32_t offset = r.u32(16), count = r.u32(20);
    const std::optional<std::string> name = r.name();
    if (!name) return r.answer({}, -1);
    auto f = r.d.files.find(*name);
    if (f == r.d.files.end()) return r.answer({}, -5);
    std::vector<Bytes> chunks;
    // The sum is taken in 64 bits so that a large offset plus count can't wrap, then is clipped to
    // the file. For a file of 300 bytes, offset 100 and count 500 send bytes 100 to 299. An offset
    // at or past the end gives no chunks and result 0.
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + count, f->second.size());
    for (uint64_t at = offset; at < end;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(party::kFileChunk, end - at));
        chunks.push_back(TPacket(party::kFileData, r.number)
                             .u32(uint32_t(at))
                             .u32(n)
                             .raw(f->second.data() + at, n)
                             .pad4()
                             .take());
        at += n;
    }
    r.answer(std::move(chunks), 0);
}

// A write announces the file's part; its data follows in data requests of the same sequence.
void fileWrite(const Request& r) {
    const std::optional<std::string> name = r.name();
    if (!name) return r.answer({}, -1);
    Client::Pending w{r.number, *name, r.u32(16), r.u32(20), 0, {}};
    w.data.assign(w.total, 0);
    // With nothing to wait for, an empty write is finished here and leaves the file empty,
    // whatever it held.
    if (w.total == 0) {
        r.d.files[w.name] = {};
        return r.answer({}, 0);
    }
    // No answer yet: fileData sends it once the data is complete or a part is refused.
    r.c->writes[r.seq] = std::move(w);
}

void fileData(const Request& r) {
    auto wi = r.c->writes.find(r.seq);
    // Data without a pending write, such as parts still arriving after a refusal, is dropped
    // without an answer.
    if (wi == r.c->writes.end()) return;
    Client::Pending& w = wi->second;
    const uint32_t at = r.u32(16), n = r.u32(20);
    // The part must lie inside both its packet and the announced range; at < w.offset is tested
    // before the subtraction that would wrap. For offset 100 and total 50, 10 bytes at 140 pass
    // and 11 fail. A refusal drops the whole write, and the file stays untouched.
    if (n == 0 || r.length < 24 || n > r.length - 24 || at < w.offset ||
        uint64_t(at - w.offset) + n > w.total) {
        r.c->writes.erase(wi);
        return r.answer({}, -1);
    }
    std::memcpy(w.data.data() + (at - w.offset), r.p + 24, n);
    w.received += n;
    if (w.received < w.total) return;
    Bytes& file = r.d.files[w.name];
    // The file only grows: 50 bytes at offset 100 leave a file of 200 bytes at 200, but extend one
    // of 20 to 150.
    if (file.size() < w.offset + w.total) file.resize(w.offset + w.total);
    std::memcpy(file.data() + w.offset, w.data.data(), w.total);
    // w refers into this map entry, so it can be erased only after the copy.
    r.c->writes.erase(wi);
    r.answer({}, 0);
}

struct RequestRow {
    uint32_t type;
    void (*handle)(const Request&);
};
// Requests of any other type are answered -1.
const RequestRow kRequests[] = {
    {party::kControl, answerDone},
    {party::kUser1, answerDone},
    {party::kUser2, answerDone},
    {party::kUser3, answerDone},
    {party::kUser4, answerUser4},
    {party::kStream, runStream},
    {party::kNetRead, readNet},
    {party::kNetWrite, writeNet},
    {party::kPutInfo, putInfo},
    {party::kTedsOpen, tedsOpen},
    {party::kTedsRead, tedsRead},
    {party::kSetCalibration, setCalibration},
    {party::kDefaultCalibration, resetCalibration},
    {party::kAttenuation, attenuation},
    {party::kInputMode, inputMode},
    {party::kFileRead, fileRead},
    {party::kFileWrite, fileWrite},
    {party::kFileData, fileData},
};

// Replies first, then sends the notices. It uses write rather than answer, so the silent, late and
// forced-result faults don't touch it.
void handshake(Client* c) {
    c->handshaked = true;
    write(c, TPacket(party::kHandshake, 0).u32(party::kProtocolVersion).take());
    if (g.faults.frame8193 || g.faults.frame15) {
        Bytes bad = TPacket(party::kStatus, 0).u32(0).take();
        // Only the length field lies; the packet keeps its real size. 8193 wins if both faults are
        // on.
        put<uint32_t>(bad.data(), 0, g.faults.frame8193 ? 8193u : 15u);
        write(c, std::move(bad));
    }
    announceAll(c);
}

} // namespace

void request(Client* c, const uint8_t* p, uint32_t length) {
    const uint32_t type = party::typeOf(p), seq = party::sequenceOf(p), number = party::deviceOf(p);
    if (g.faults.trace) {
        std::printf("request %#x length %u device %u sequence %u", type, length, number, seq);
        if (type == party::kFileWrite && length >= 28) std::printf(" total %u", get<uint32_t>(p, 20));
        std::printf("\n");
        std::fflush(stdout);
    }
    if (type == party::kHandshake) return handshake(c);
    ++c->requests;
    // Handshakes return above and aren't counted. With a limit of 2, two requests are served and
    // the third closes the connection unanswered; a negative limit turns this off.
    if (g.faults.dropAfter >= 0 && c->requests > g.faults.dropAfter) return closeClient(c);
    auto it = g.devices.find(number);
    if (it == g.devices.end()) return answer(c, seq, number, {}, -1);
    const Request r{c, p, length, type, seq, number, it->second};
    for (const RequestRow& row : kRequests)
        if (row.type == type) return row.handle(r);
    r.answer({}, -1);
}

} // namespace varnik::sim::kds
