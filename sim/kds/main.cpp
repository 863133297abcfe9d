// kds-sim: a stand-in for the outside device-server process. It listens on
// the server's socket, answers the handshake, announces the devices given on
// its command line with their descriptions and settings, creates their
// shared sample buffers (kds_adc.<model>.<n>, kds_dac.<model>.<n>), writes a
// sine into each running ADC buffer at the model's rate and tells every
// client the write position (in 16-bit words, wrapping at the buffer's end).
// Every request code of the device library is answered, and the data of the
// ones that return some (network settings, TEDS bytes, attenuation, input
// mode, files) is kept per device. Fault switches make it misbehave the ways
// a real server might, for the guest's tests.
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uv.h>

#include "models.h"
#include "protocol.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"
#include "varnik/os/shm.h"
#include "varnik/os/socket.h"

namespace varnik::sim::kds {
namespace {

namespace party = varnik::quorin::kds::party;
namespace model = varnik::quorin::kds::model;
using party::Bytes;
using party::get;
using party::put;
using party::TPacket;

struct Faults {
    bool silent = false;       // no answer to any request
    uint32_t lateMs = 0;       // every answer this much later
    bool dataAfter = false;    // the data packets after the final answer
    bool frame8193 = false;    // a length word of 8193 after the handshake
    bool frame15 = false;      // a length word of 15 after the handshake
    bool shortPackets = false; // notices shorter than their minimum before the real ones
    int dropAfter = -1;        // close a client's connection after this many requests
    bool forceResult = false;  // every final answer carries `result`
    int32_t result = 0;
    bool trace = false; // print every request received
};

struct Calibration {
    uint32_t stream, channel;
    float gain, ratio, third;
};

struct Device {
    uint32_t number = 0;
    model::profile spec;
    uint64_t serial = 0;
    uint32_t state = 0;
    uint32_t capabilities = 0x906; // ICP, attenuator, TEDS, charge amplifier
    // Settings.
    uint32_t adcMask = 3, icpMask = 0, chargeMask = 0, dacMask = 1;
    float gain[2] = {1.0f, 1.0f};
    float adcRate = 0, dacRate = 0;
    std::vector<float> atten;
    std::map<uint32_t, uint32_t> inputMode;
    uint32_t net[5] = {1, 0xC0A80164, 5001, 0, 0}; // flag, address (192.168.1.100), port, two values
    std::vector<Calibration> calibration;
    std::map<std::string, Bytes> files;
    bool running[2] = {true, false};
    // Samples.
    std::unique_ptr<os::SharedMemory> adc, dac;
    uint64_t written = 0; // 16-bit words since the start
    double phase[2] = {0, 0};
};

struct Client;

struct Server {
    uv_loop_t* loop = nullptr;
    uv_pipe_t listener{};
    uv_timer_t pacer{};
    uv_signal_t term{}, interrupt{};
    uint64_t lastTick = 0;
    double tone = 1000.0;   // Hz of channel 0; channel 1 gets twice this
    double amplitude = 0.5; // part of full scale
    Faults faults;
    std::map<uint32_t, Device> devices;
    std::vector<Client*> clients;
    std::string path;
};

struct Client {
    Server* server = nullptr;
    uv_pipe_t pipe{};
    party::Framer framer;
    bool handshaked = false;
    bool closing = false;
    int requests = 0;
    // File writes being assembled, by sequence number.
    struct Pending {
        uint32_t device;
        std::string name;
        uint32_t offset, total, received = 0;
        Bytes data;
    };
    std::map<uint32_t, Pending> writes;
};

Server g;

void defaultCalibration(Device& d) {
    d.calibration.clear();
    const double adcRes = d.spec.adcResolution(), dacRes = d.spec.dacResolution();
    for (uint32_t c = 0; c < d.spec.adcChannels; ++c)
        for (float gain : d.spec.gains)
            d.calibration.push_back({0, c, gain, float(adcRes), 0.0f});
    for (uint32_t c = 0; c < d.spec.dacChannels * (d.spec.flag(6) ? 2 : 1); ++c)
        d.calibration.push_back({1, c, 1.0f, float(dacRes), 0.0f});
}

// ---- writing ---------------------------------------------------------------

void closeClient(Client* c);

void write(Client* c, Bytes packet) {
    if (c->closing) return;
    struct W {
        uv_write_t req;
        Bytes data;
    };
    auto* w = new W{{}, std::move(packet)};
    w->req.data = w;
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(w->data.data()), unsigned(w->data.size()));
    if (uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&c->pipe), &buf, 1,
                 [](uv_write_t* r, int) { delete static_cast<W*>(r->data); }) != 0)
        delete w;
}
void broadcast(const Bytes& packet) {
    for (Client* c : g.clients)
        if (c->handshaked) write(c, packet);
}

Bytes withSequence(Bytes p, uint32_t seq) {
    party::setSequence(p, seq);
    return p;
}

// The answer to a request: its data packets and its final result, as the fault switches allow.
void answer(Client* c, uint32_t seq, uint32_t device, std::vector<Bytes> data, int32_t result) {
    if (g.faults.silent) return;
    if (g.faults.forceResult) result = g.faults.result;
    std::vector<Bytes> out;
    for (Bytes& d : data)
        out.push_back(withSequence(std::move(d), seq));
    Bytes final = TPacket(party::kResult, device, seq).u32(uint32_t(result)).take();
    if (g.faults.dataAfter)
        out.insert(out.begin(), final);
    else
        out.push_back(final);
    if (g.faults.lateMs == 0) {
        for (Bytes& p : out)
            write(c, std::move(p));
        return;
    }
    struct Late {
        uv_timer_t timer;
        Client* client;
        std::vector<Bytes> packets;
    };
    auto* l = new Late{{}, c, std::move(out)};
    uv_timer_init(g.loop, &l->timer);
    l->timer.data = l;
    uv_timer_start(
        &l->timer,
        [](uv_timer_t* t) {
            auto* late = static_cast<Late*>(t->data);
            bool alive = false;
            for (Client* x : g.clients)
                alive |= x == late->client;
            if (alive)
                for (Bytes& p : late->packets)
                    write(late->client, std::move(p));
            uv_close(reinterpret_cast<uv_handle_t*>(t),
                     [](uv_handle_t* h) { delete static_cast<Late*>(h->data); });
        },
        g.faults.lateMs, 0);
}

// ---- notices ---------------------------------------------------------------

Bytes announcement(const Device& d) {
    return TPacket(party::kAnnounce, d.number)
        .u32(d.spec.model_id)
        .u32(0)
        .raw(&d.serial, 8)
        .u32(d.state)
        .zeros(12)
        .take();
}
Bytes description(const Device& d) {
    char name[16] = {}, version[32] = {};
    std::snprintf(name, sizeof name, "%s", d.spec.name.c_str());
    std::snprintf(version, sizeof version, "kds-sim %s v1.0", d.spec.name.c_str());
    return TPacket(party::kDescription, d.number)
        .raw(name, 16)
        .raw(version, 32)
        .u32(d.capabilities)
        .u32(0x00000001)
        .take();
}
Bytes parameters(const Device& d) {
    TPacket p(party::kParameters, d.number);
    for (uint32_t ch = 0; ch < 2; ++ch)
        p.item(party::kItemAdcChannel, ch, (d.adcMask >> ch) & 1);
    for (uint32_t ch = 0; ch < 2; ++ch)
        p.itemF(party::kItemGain, ch, d.gain[ch]);
    for (uint32_t ch = 0; ch < 2; ++ch)
        p.item(party::kItemIcp, ch, (d.icpMask >> ch) & 1);
    for (uint32_t ch = 0; ch < 2; ++ch)
        p.item(party::kItemCharge, ch, (d.chargeMask >> ch) & 1);
    p.itemF(party::kItemAdcRate, d.adcRate).itemF(party::kItemDacRate, d.dacRate);
    p.item(party::kItemDacChannel, 0, d.dacMask & 1);
    return p.take();
}
Bytes calibrationNotice(const Device& d, const std::vector<Calibration>& entries) {
    TPacket p(party::kCalibration, d.number);
    for (const Calibration& e : entries)
        p.u32(e.stream).u32(e.channel).f32(e.gain).f32(e.ratio).f32(e.third);
    return p.take();
}
Bytes runState(const Device& d, uint32_t stream) {
    return TPacket(party::kRunState, d.number).u32(stream).u32(d.running[stream] ? 1 : 0).take();
}
uint32_t ringWords(const Device& d) {
    const uint32_t words = d.spec.adcBufferSize / 2;
    const uint32_t frame = std::max(1, __builtin_popcount(d.adcMask & 3)) * (d.spec.adc32() ? 2 : 1);
    return words - words % frame;
}
Bytes position(const Device& d) {
    return TPacket(party::kPosition, d.number)
        .u32(0)
        .u32(uint32_t(d.written % ringWords(d)))
        .u32(uint32_t(d.written))
        .take();
}

void announceAll(Client* c) {
    for (auto& [n, d] : g.devices) {
        if (g.faults.shortPackets) {
            // Every notice cut below its minimum: the guest must ignore each.
            for (Bytes p : {announcement(d), description(d), position(d), runState(d, 0), parameters(d)}) {
                p.resize(party::minimumLength(party::typeOf(p.data())) - 4);
                put<uint32_t>(p.data(), 0, uint32_t(p.size()));
                write(c, p);
            }
        }
        write(c, announcement(d));
        write(c, description(d));
        write(c, parameters(d));
        write(c, runState(d, 0));
        write(c, runState(d, 1));
        write(c, position(d));
    }
}

// ---- requests --------------------------------------------------------------

void applyItems(Device& d, const uint8_t* p, uint32_t length) {
    for (uint32_t off = 16; off + 4 <= length;) {
        const uint32_t itemLength = get<uint16_t>(p, off), kind = get<uint16_t>(p, off + 2);
        if (itemLength < 8 || itemLength > length - off) break;
        const uint32_t ch = itemLength >= 12 ? get<uint32_t>(p, off + 4) : 0;
        const uint32_t on = itemLength >= 12 ? get<uint32_t>(p, off + 8) : 0;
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
        if (length < 28 || n > length - 28) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(p + 28), n);
    }
    void answer(std::vector<Bytes> data, int32_t result) const {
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
    if (ch >= r.d.atten.size()) return r.answer({}, -1);
    r.d.atten[ch] = r.f32(20);
    r.answer({TPacket(party::kAttenuation, r.number).u32(ch).f32(r.d.atten[ch]).take()}, 0);
}

// A mode after the channel sets it; without one the channel's mode is told.
void inputMode(const Request& r) {
    const uint32_t ch = r.u32(16);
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
    if (w.total == 0) {
        r.d.files[w.name] = {};
        return r.answer({}, 0);
    }
    r.c->writes[r.seq] = std::move(w);
}

void fileData(const Request& r) {
    auto wi = r.c->writes.find(r.seq);
    if (wi == r.c->writes.end()) return;
    Client::Pending& w = wi->second;
    const uint32_t at = r.u32(16), n = r.u32(20);
    if (n == 0 || r.length < 24 || n > r.length - 24 || at < w.offset ||
        uint64_t(at - w.offset) + n > w.total) {
        r.c->writes.erase(wi);
        return r.answer({}, -1);
    }
    std::memcpy(w.data.data() + (at - w.offset), r.p + 24, n);
    w.received += n;
    if (w.received < w.total) return;
    Bytes& file = r.d.files[w.name];
    if (file.size() < w.offset + w.total) file.resize(w.offset + w.total);
    std::memcpy(file.data() + w.offset, w.data.data(), w.total);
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

void handshake(Client* c) {
    c->handshaked = true;
    write(c, TPacket(party::kHandshake, 0).u32(party::kProtocolVersion).take());
    if (g.faults.frame8193 || g.faults.frame15) {
        Bytes bad = TPacket(party::kStatus, 0).u32(0).take();
        put<uint32_t>(bad.data(), 0, g.faults.frame8193 ? 8193u : 15u);
        write(c, std::move(bad));
    }
    announceAll(c);
}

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
    if (g.faults.dropAfter >= 0 && c->requests > g.faults.dropAfter) return closeClient(c);
    auto it = g.devices.find(number);
    if (it == g.devices.end()) return answer(c, seq, number, {}, -1);
    const Request r{c, p, length, type, seq, number, it->second};
    for (const RequestRow& row : kRequests)
        if (row.type == type) return row.handle(r);
    r.answer({}, -1);
}

// ---- connections -----------------------------------------------------------

void closeClient(Client* c) {
    if (c->closing) return;
    c->closing = true;
    std::erase(g.clients, c);
    uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
             [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
}

void onRead(uv_stream_t* s, ssize_t n, const uv_buf_t*) {
    auto* c = static_cast<Client*>(s->data);
    if (n < 0) return closeClient(c);
    if (n == 0) return;
    bool ok = c->framer.consume(std::size_t(n), [c](const uint8_t* p, uint32_t length) {
        if (!c->closing) request(c, p, length);
    });
    if (!ok) closeClient(c);
}

void onConnection(uv_stream_t* listener, int status) {
    if (status < 0) return;
    auto* c = new Client;
    c->server = &g;
    uv_pipe_init(g.loop, &c->pipe, 0);
    c->pipe.data = c;
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&c->pipe)) != 0) {
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
                 [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
        return;
    }
    uv_os_fd_t fd = -1;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(&c->pipe), &fd) != 0 || !os::peerIsSameUser(fd)) {
        std::fprintf(stderr, "kds-sim: a client of another user refused\n");
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
                 [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
        return;
    }
    g.clients.push_back(c);
    uv_read_start(
        reinterpret_cast<uv_stream_t*>(&c->pipe),
        [](uv_handle_t* h, size_t, uv_buf_t* buf) {
            auto* cl = static_cast<Client*>(h->data);
            *buf = uv_buf_init(reinterpret_cast<char*>(cl->framer.tail()), unsigned(cl->framer.tailSize()));
        },
        onRead);
}

// ---- samples ---------------------------------------------------------------

void produce(Device& d, double seconds) {
    if (!d.adc || !d.running[0]) return;
    const uint32_t channels = std::max(1, __builtin_popcount(d.adcMask & 3));
    const uint64_t frames = uint64_t(std::llround(seconds * d.adcRate));
    const uint32_t ring = ringWords(d);
    const bool wide = d.spec.adc32();
    const double full = wide ? 2147483647.0 : 32767.0;
    auto* words = static_cast<int16_t*>(d.adc->data());
    for (uint64_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            d.phase[ch] += 2 * M_PI * g.tone * (ch + 1) / d.adcRate;
            if (d.phase[ch] > 2 * M_PI) d.phase[ch] -= 2 * M_PI;
            const double v = g.amplitude * full * std::sin(d.phase[ch]);
            const uint64_t at = d.written % ring;
            if (wide) {
                const int32_t s = int32_t(v);
                std::memcpy(words + at, &s, 4);
                d.written += 2;
            } else {
                words[at] = int16_t(v);
                d.written += 1;
            }
        }
    }
}

void onTick(uv_timer_t*) {
    const uint64_t now = uv_hrtime();
    const double seconds = double(now - g.lastTick) * 1e-9;
    g.lastTick = now;
    for (auto& [n, d] : g.devices) {
        produce(d, std::min(seconds, 0.2));
        if (d.running[0]) broadcast(position(d));
    }
}

// Where a buffer's bytes can be read from outside (numpy maps the file).
std::string dataPath(const std::string& name, bool fileBacked) {
    const std::string posix = os::mapObjectName(name).posix;
    if (!fileBacked) return "/dev/shm" + posix;
    std::error_code ec;
    return (os::runtimeDir(ec) / (posix.substr(1) + ".shm")).string();
}

bool createBuffers(Device& d) {
    for (const char* stream : {"adc", "dac"}) {
        const std::string name =
            "Global\\kds_" + std::string(stream) + "." + d.spec.name + "." + std::to_string(d.number);
        std::error_code ec;
        // Written at the stream's rate: memory that is never written back to
        // a disk, every page given when the buffer is made.
        os::ShmOptions options;
        options.reserve = true;
        const uint32_t size = stream[0] == 'a' ? d.spec.adcBufferSize : d.spec.dacBufferSize;
        auto block = os::SharedMemory::open(name, size, os::OpenMode::CreateOrOpen, ec, options);
        if (!block && ec == std::errc::no_space_on_device) {
            // Shared memory too small for the buffer: a file of the runtime
            // directory still works (its openers look there too).
            std::fprintf(stderr,
                         "kds-sim: %s has no room in shared memory: a file of the runtime directory\n",
                         name.c_str());
            options.fileBacked = true;
            options.reserve = false;
            block = os::SharedMemory::open(name, size, os::OpenMode::CreateOrOpen, ec, options);
        }
        if (!block) {
            std::fprintf(stderr, "kds-sim: cannot create %s: %s\n", name.c_str(), ec.message().c_str());
            return false;
        }
        std::printf("device %u %s %s %s\n", d.number, d.spec.name.c_str(), stream,
                    dataPath(name, options.fileBacked).c_str());
        (stream[0] == 'a' ? d.adc : d.dac) = std::move(block);
    }
    return true;
}

int usage() {
    std::fprintf(
        stderr, "usage: kds-sim [--model KEY] [--serial N] [--state N] [--caps HEX] --dev N ... [--tone HZ]\n"
                "               [--silent] [--late MS] [--data-after] [--frame-8193] [--frame-15] [--short]\n"
                "               [--drop-after N] [--result N] [--trace] [--file NAME=HEX]\n"
                "models: nql nwf_q7 me6p_q7 pqf pwf; --model, --serial, --state and --caps apply to the "
                "--dev after them\n");
    return 2;
}

int run(int argc, char** argv) {
    uint32_t modelId = model::kNwfQ7;
    uint64_t serial = 1000;
    std::map<std::string, Bytes> files; // stored in every device given after them
    uint32_t state = 0, caps = 0x906;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](unsigned long long* out, int base = 0) {
            const char* v = value();
            if (!v) return false;
            char* end = nullptr;
            *out = std::strtoull(v, &end, base);
            return *end == 0 && end != v;
        };
        unsigned long long n = 0;
        if (a == "--model") {
            const char* v = value();
            if (!v || !model::idOf(v, &modelId))
                return std::fprintf(stderr, "kds-sim: unknown model\n"), usage();
        } else if (a == "--serial" && number(&n)) {
            serial = n;
        } else if (a == "--state" && number(&n)) {
            state = uint32_t(n);
        } else if (a == "--caps" && number(&n, 16)) {
            caps = uint32_t(n);
        } else if (a == "--dev" && number(&n) && n < 137) {
            Device& d = g.devices[uint32_t(n)];
            d.number = uint32_t(n);
            d.spec = model::profile::ForModel(modelId);
            d.serial = serial++;
            d.state = state;
            d.capabilities = caps;
            d.adcRate = d.spec.defaultAdcRate;
            d.dacRate = d.spec.defaultDacRate;
            d.atten.assign(d.spec.dacChannels, 1.0f);
            defaultCalibration(d);
            d.files = files;
        } else if (a == "--file") {
            // NAME=HEX: a file of the device's memory, as the server keeps it.
            const char* v = value();
            const char* eq = v ? std::strchr(v, '=') : nullptr;
            if (!eq || std::strlen(eq + 1) % 2) return usage();
            Bytes content;
            for (const char* h = eq + 1; *h; h += 2)
                content.push_back(uint8_t(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
            files[std::string(v, eq)] = content;
        } else if (a == "--tone" && number(&n)) {
            g.tone = double(n);
        } else if (a == "--trace") {
            g.faults.trace = true;
        } else if (a == "--silent") {
            g.faults.silent = true;
        } else if (a == "--late" && number(&n)) {
            g.faults.lateMs = uint32_t(n);
        } else if (a == "--data-after") {
            g.faults.dataAfter = true;
        } else if (a == "--frame-8193") {
            g.faults.frame8193 = true;
        } else if (a == "--frame-15") {
            g.faults.frame15 = true;
        } else if (a == "--short") {
            g.faults.shortPackets = true;
        } else if (a == "--drop-after" && number(&n)) {
            g.faults.dropAfter = int(n);
        } else if (a == "--result") {
            const char* v = value();
            if (!v) return usage();
            g.faults.forceResult = true;
            g.faults.result = int32_t(std::strtol(v, nullptr, 0));
        } else {
            std::fprintf(stderr, "kds-sim: bad argument %s\n", a.c_str());
            return usage();
        }
    }
    std::error_code ec;
    g.path = os::pipeSocketPath(party::kPipeName, ec);
    if (g.path.empty())
        return std::fprintf(stderr, "kds-sim: no runtime directory: %s\n", ec.message().c_str()), 1;
    for (auto& [n, d] : g.devices)
        if (!createBuffers(d)) return 1;
    const int fd = os::listenSocket(g.path, ec, true);
    if (fd < 0)
        return std::fprintf(stderr, "kds-sim: cannot listen on %s: %s\n", g.path.c_str(),
                            ec.message().c_str()),
               1;
    g.loop = uv_default_loop();
    uv_pipe_init(g.loop, &g.listener, 0);
    if (uv_pipe_open(&g.listener, fd) != 0 ||
        uv_listen(reinterpret_cast<uv_stream_t*>(&g.listener), 16, onConnection) != 0)
        return std::fprintf(stderr, "kds-sim: cannot listen on %s\n", g.path.c_str()), 1;
    std::printf("listening %s\n", g.path.c_str());
    std::fflush(stdout);
    uv_timer_init(g.loop, &g.pacer);
    g.lastTick = uv_hrtime();
    uv_timer_start(&g.pacer, onTick, 20, 20);
    auto stop = [](uv_signal_t*, int) { uv_stop(g.loop); };
    uv_signal_init(g.loop, &g.term);
    uv_signal_start(&g.term, stop, SIGTERM);
    uv_signal_init(g.loop, &g.interrupt);
    uv_signal_start(&g.interrupt, stop, SIGINT);
    uv_run(g.loop, UV_RUN_DEFAULT);
    ::unlink(g.path.c_str());
    return 0;
}

} // namespace
} // namespace varnik::sim::kds

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN); // a client that went away is a failed write, not the end of the server
    return varnik::sim::kds::run(argc, argv);
}
