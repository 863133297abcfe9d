// kds-sim's packets to its clients.
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace varnik::sim::kds {
namespace {

// Builds packets from device state and queues them on client pipes. Notices go out through write
// or broadcast as they are, while replies to requests pass through answer, which stamps the
// request's sequence on the data packets, adds the result packet and applies the silent,
// forced-result, ordering and delay faults. A new client gets the current state of the devices
// from announceAll; later changes reach it by broadcast.
Bytes withSequence(Bytes p, uint32_t seq) {
    party::setSequence(p, seq);
    return p;
}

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

} // namespace

void write(Client* c, Bytes packet) {
    if (c->closing) return;
    struct W {
        uv_write_t req;
        Bytes data;
    };
    // uv_write returns before the bytes are sent, so W owns both the request and the packet until
    // the callback deletes them.
    auto* w = new W{{}, std::move(packet)};
    w->req.data = w;
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(w->data.data()), unsigned(w->data.size()));
    // On a nonzero return libuv doesn't run the callback, so W is freed here instead.
    if (uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&c->pipe), &buf, 1,
                 [](uv_write_t* r, int) { delete static_cast<W*>(r->data); }) != 0)
        delete w;
}
void broadcast(const Bytes& packet) {
    // A client that has not shaken hands misses nothing by being skipped: announceAll later tells
    // it the state of that moment.
    for (Client* c : g.clients)
        if (c->handshaked) write(c, packet);
}

void answer(Client* c, uint32_t seq, uint32_t device, std::vector<Bytes> data, int32_t result) {
    if (g.faults.silent) return;
    // Only the result code is replaced; the data packets still go out, and changes the handler
    // made to the device stay.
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
            // The client may have been closed and deleted during the delay, so its pointer is
            // looked up in g.clients before it is used.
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
// Cuts the buffer's 16-bit words down to a whole number of frames, so a frame never straddles the
// wrap. With both channels on and 32-bit samples a frame is 4 words, so 1002 words give 1000. An
// empty mask counts as one channel, which also keeps the modulo from dividing by zero.
uint32_t ringWords(const Device& d) {
    const uint32_t words = d.spec.adcBufferSize / 2;
    const uint32_t frame = std::max(1, __builtin_popcount(d.adcMask & 3)) * (d.spec.adc32() ? 2 : 1);
    return words - words % frame;
}
// Tells the write position twice: wrapped to the ring, and as the low 32 bits of the running
// total. With a ring of 1000 words and 2500 written, the fields are 500 and 2500.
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
                // The length field must match the cut size, or the client would lose the start of
                // the next packet.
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

} // namespace varnik::sim::kds
