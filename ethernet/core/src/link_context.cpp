// The device link as a whole: the connection sequence over the three
// channels with its port layout and its one fallback, the link states every
// process is told of, the connect spacing, the command time-out, the
// one-second tick, the poll, taking the link down and what follows it
// (reconnect, or the end of the device's use), and the host's entry into it.
#include <arpa/inet.h>

#include <cstring>

#include "tcp_link.h"

namespace varnik::knet {

namespace {

// Time-outs are in milliseconds. StartLink keeps a requested value only when it is above this one:
// 2001 stays 2001, while 2000 or 0 becomes kDefaultTimeout.
constexpr uint32_t kShortTimeout = 2000;
constexpr uint32_t kDefaultTimeout = 10000;
// The offsets work in pairs: an ADC offset of 1 goes with a DAC offset of 2, and 512 goes with
// 1536. With a device at port 5000 the channels use 5000, 5001 and 5002, or 5000, 5512 and 6536.
constexpr uint32_t kDacOffsetNear = 2;
constexpr uint32_t kDacOffsetFar = 1536;
constexpr uint32_t kLowOffset = 1;
constexpr uint32_t kHighOffset = 512;

bool usable(int32_t s) {
    return s == link::kOpen || s == link::kLostStreaming || s == link::kResuming;
}

// Link states in which there is something to close.
bool closable(int32_t s) {
    return s == link::kOpen || s == link::kConnecting || s == link::kConfiguring || s == link::kLost ||
           s == link::kLostStreaming || s == link::kResuming;
}

// Any configured offset other than 512 counts as 1, so the result is one of the two layouts that
// dacOffsetFor knows.
uint32_t firstOffset() {
    return globals().constants.adcPortOffset == kHighOffset ? kHighOffset : kLowOffset;
}

uint32_t dacOffsetFor(uint32_t adcOffset) {
    return adcOffset == kLowOffset ? kDacOffsetNear : kDacOffsetFar;
}

// The device's address moved by an offset; false past port 65535.
bool portAt(const LinkContext& c, uint32_t offset, WireAddress& out) {
    out = c.device->address;
    // The port is kept in network byte order, so it is converted before adding. The sum is 32 bits
    // wide so that 65535 + 1 shows as 65536 instead of wrapping to 0.
    const uint32_t port = uint32_t(ntohs(out.portBE)) + offset;
    if (port > 0xFFFF) return false;
    out.portBE = htons(static_cast<uint16_t>(port));
    return true;
}

} // namespace

// With firstChoice the offset returns to the configured layout; without it the caller has already
// set adcPortOffset. A port out of range or a connect that does not return 0 closes the link but
// keeps the address.
void ConnectAdcChannel(LinkContext& c, bool firstChoice) {
    if (firstChoice) c.adcPortOffset = int32_t(firstOffset());
    WireAddress a;
    if (!portAt(c, uint32_t(c.adcPortOffset), a) || ConnectChannel(c.channels[1], a, c.local) != 0)
        CloseLink(c, false);
}

namespace {

// A channel's greeting was read: the link is (re)connected.
void channelGreeted(LinkContext& c) {
    // Both the ADC and the DAC channel call this when ready. The first call moves the state on, so
    // the second finds neither state and announces nothing.
    const int32_t s = c.device->linkState;
    if (s == link::kConnecting || s == link::kLostStreaming) {
        c.noticePending = true;
        AnnounceState(c, s == link::kConnecting ? link::kConfiguring : link::kResuming);
    }
}

// Drives the middle of the connection sequence: its greeting length starts the DAC channel, and
// its ready state may complete the link. Losing the channel leads to the other port layout or to a
// close.
void AdcChannelState(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    if (c.closing) {
        // While closing, this call does not start a second close; it lets CloseLink check whether
        // this was the last piece to go.
        if (ch.state == channel::kIdle) CloseLink(c, false);
        return;
    }
    switch (ch.state) {
    case channel::kIdle: {
        // Port 0 means the address was forgotten, so there is nothing to fall back or reconnect
        // to.
        if (c.device->address.portBE == 0) {
            CloseLink(c, true);
            return;
        }
        const int32_t s = c.device->linkState;
        // The other layout is tried only from the first one, which limits the fallback to one try:
        // 1 changes to 512, and when that fails too the offset no longer equals firstOffset() and
        // the link closes. A resuming link skips the fallback.
        if ((s == link::kConnecting || s == link::kConfiguring) &&
            uint32_t(c.adcPortOffset) == firstOffset()) {
            c.adcPortOffset = c.adcPortOffset == int32_t(kLowOffset) ? kHighOffset : kLowOffset;
            ConnectAdcChannel(c, false);
            return;
        }
        CloseLink(c, false);
        return;
    }
    case channel::kGreetingLength: {
        WireAddress a;
        // The DAC port follows the ADC offset actually in use, so after a fallback from 1 to 512
        // the DAC channel goes to 1536.
        if (!portAt(c, dacOffsetFor(uint32_t(c.adcPortOffset)), a) ||
            ConnectChannel(c.channels[2], a, c.local) != 0)
            CloseLink(c, false);
        return;
    }
    case channel::kReady:
        channelGreeted(c);
        LinkReady(c);
        return;
    default:
        return;
    }
}

// This channel has no fallback of its own: when it goes idle the link closes. During a close the
// same call serves as the check for completion.
void DacChannelState(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    if (ch.state == channel::kIdle) {
        CloseLink(c, false);
        return;
    }
    if (c.closing || ch.state != channel::kReady) return;
    channelGreeted(c);
    LinkReady(c);
    SetBlocksPerDelivery(ch, 1);
}

// Fixed settings of one channel. The two buffers are given as functions because they belong to a
// particular LinkContext and are looked up when SetUpChannel runs.
struct ChannelRow {
    const char* name;
    ChannelHook state;
    ChannelHook writeDone;
    DataHook data;
    uint32_t maxBlocks;
    uint32_t keepAlive;
    uint8_t* (*sendBlock)(LinkContext&);
    uint8_t* (*receive)(LinkContext&);
};

// The row index is the channel number used throughout: 0 for commands, 1 for ADC, 2 for DAC. The
// ADC row's 64 blocks match the 64 * kBlockSize buffer that StartLink allocates; raising one needs
// the other raised too.
const ChannelRow kChannelRows[3] = {
    {"cmd", CommandChannelState, CommandWriteDone, CommandReplyReceived, 1, 60,
     [](LinkContext& c) { return c.commandSend; }, [](LinkContext& c) { return c.commandReceive; }},
    // ADC blocks go to the sample ring; without it they are dropped.
    {"adc", AdcChannelState, nullptr, AdcBlocksReceived, 64, 0,
     [](LinkContext&) -> uint8_t* { return nullptr; }, [](LinkContext& c) { return c.adcReceive.get(); }},
    {"dac", DacChannelState, DacFeeder, nullptr, 1, 0, [](LinkContext& c) { return c.dacSend; },
     [](LinkContext& c) { return c.dacReceive; }},
};

// The cast from handle to LinkTimer requires the handle to be the first member of LinkTimer.
// LinkReady is called because, during a close, it runs LinkDown once the last timer and channel
// are gone.
void onTimerClosed(uv_handle_t* h) {
    auto* t = reinterpret_cast<LinkTimer*>(h);
    t->open = false;
    t->closing = false;
    LinkReady(*static_cast<LinkContext*>(h->data));
}

// uv_close finishes later, in its callback, and must not be called twice on a handle. The timer
// therefore stays open with closing set until then, and LinkGone still counts it.
void closeTimer(LinkTimer& t, uv_close_cb cb) {
    if (!t.open || t.closing) return;
    t.closing = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&t.handle), cb);
}

void finishClose(LinkContext& c);

// Each final timer re-enters finishClose, which goes past its timer check only when the last of
// the three has closed.
void onFinalTimerClosed(uv_handle_t* h) {
    auto* t = reinterpret_cast<LinkTimer*>(h);
    t->open = false;
    t->closing = false;
    finishClose(*static_cast<LinkContext*>(h->data));
}

// The end of a close on request: once the one-second and resume timers are
// gone, every process sees state 1, the closer its answer, and the host may
// end its role.
void finishClose(LinkContext& c) {
    if (!c.finishingClose) return;
    if (c.tickTimer.open || c.resumeTimer.open || c.progressTimer.open) {
        closeTimer(c.tickTimer, onFinalTimerClosed);
        closeTimer(c.resumeTimer, onFinalTimerClosed);
        closeTimer(c.progressTimer, onFinalTimerClosed);
        return;
    }
    // Cleared before anything is announced or answered, so a further call returns at the top.
    c.finishingClose = false;
    if (c.device->linkState != link::kClosed) AnnounceState(c, link::kClosed);
    DeviceContext& d = *c.device;
    // An open or bind still waiting at this point was overtaken by the close and is told so;
    // another waiting request, such as the close itself, gets 0.
    if (d.busy) {
        if (d.requestType == msg::kOpen || d.requestType == msg::kBind)
            AnswerRequest(c, status::kOpenCancelled);
        else
            AnswerRequest(c, 0);
    }
    ReleaseSampleMapping(c.adcMapping);
    ReleaseSampleMapping(c.dacMapping);
    ReleaseHostRole(*c.host, c.number);
}

} // namespace

// Serves both as the connect time-out and as the time-out of a command sent by SendCommandBlock.
// The address is kept, so LinkDown can decide to reconnect. The message is printed only outside
// the connecting, lost and resuming states.
void LinkTimerExpired(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    const int32_t s = c.device->linkState;
    if (s != link::kLost && s != link::kConnecting && s != link::kConfiguring && s != link::kLostStreaming &&
        s != link::kResuming)
        DebugPrint("[%d/%d] [%d] cmd timeout\n", int(c.number), int(serialOf(c)), int(c.number));
    CloseLink(c, false);
}

void PollExpired(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    DeviceContext& d = *c.device;
    // The poll reads the state only when no command or request is under way. A nonzero high byte
    // in ModaADC also holds it back, as ReadState would answer 128 without asking the device.
    if (d.linkState == link::kOpen && c.operation == op::kNone && !d.busy && (record(c).ModaADC >> 8) == 0) {
        // The poll's state read answers nobody.
        d.busy = true;
        // busy is set so that the tick does not offer a queued request while the read is running;
        // requester 0 stands for nobody.
        d.requester = 0;
        d.requestType = msg::kGetInfo;
        ReadState(c);
    }
    c.noticePending = true;
    // Rearmed at twice the command time-out, for example 20 seconds for the default of 10000.
    // Replies on an open link restart it as well.
    if (d.linkState == link::kOpen) StartTimer(c, c.pollTimer, PollExpired, 2ull * c.commandTimeout);
}

namespace {

void onTick(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    DeviceContext& d = *c.device;
    for (LinkChannel& ch : c.channels) {
        if (ch.tickCount > 2) {
            ch.writesPerSecond = int32_t(ch.writesIssued / 3);
            ch.kibPerSecond = int32_t(ch.bytesReceived / 1024 / 3);
            ch.writesIssued = ch.bytesReceived = ch.tickCount = 0;
        } else {
            ch.tickCount++;
        }
    }
    // Setters only raise the flag, so several notices within one second become a single event.
    // recordChanged below works the same way.
    if (c.noticePending) {
        c.noticePending = false;
        broadcastToAll(d, msg::kEvent6, nullptr, 0);
    }
    if (c.recordChanged) {
        c.recordChanged = false;
        ModifyCode(record(c));
        SendRecordToClients(c);
    }
    // ConnectLink sets the spacing to 2 and defers a connect that comes before it has run out. The
    // second tick brings it to 0, starts the waiting connect and sets it to 2 again; the rest of
    // that tick is skipped.
    if (c.spacing > 0 && --c.spacing == 0 && c.deferredConnect) {
        c.deferredConnect = false;
        c.spacing = 2;
        if (ConnectChannel(c.channels[0], d.address, c.local) != 0) CloseLink(c, false);
        return;
    }
    // Link seconds go on counting through a stream's resume and restart from 0 in other states.
    if (usable(d.linkState)) {
        c.tickCounter++;
        c.summedWrites = c.summedKiB = 0;
        for (const LinkChannel& ch : c.channels) {
            c.summedWrites += uint32_t(ch.writesPerSecond);
            c.summedKiB += uint32_t(ch.kibPerSecond);
        }
        if (c.operation == op::kNone && !d.busy) offerNextRequest(d);
    } else {
        c.tickCounter = c.summedWrites = c.summedKiB = 0;
    }
    _ADC_INFO_EXT& r = record(c);
    // Stored with one added, so an idle link shows 1; CloseLink writes the same 1 when it resets
    // the rates.
    r.WritesPerSecondPlusOne = c.summedWrites + 1;
    r.KiBPerSecondPlusOne = c.summedKiB + 1;
    r.LinkSeconds = c.tickCounter;
    const uint32_t sums[2] = {c.summedWrites, c.summedKiB};
    broadcastToAll(d, msg::kEvent7, sums, sizeof sums);
}

// Sends a 2048 (or the type's failure) to a request that waited in the queue.
void failQueued(LinkContext& c, const QueuedRequest& q) {
    // The queued request is made the current one so that the usual answer path replies to its
    // sender. This also overwrites lastType.
    DeviceContext& d = *c.device;
    d.busy = true;
    d.requester = q.connection;
    d.requestType = messageType(q.message.data());
    c.lastType = d.requestType;
    FailRequest(c);
}

} // namespace

_ADC_INFO_EXT& record(LinkContext& c) {
    return *reinterpret_cast<_ADC_INFO_EXT*>(c.device->record);
}

uint32_t serialOf(const LinkContext& c) {
    return c.description.serialNumber;
}

void OpenTimer(LinkContext& c, LinkTimer& t) {
    if (t.open) return;
    uv_timer_init(c.host->loop, &t.handle);
    t.handle.data = &c;
    t.open = true;
}

// Opens the timer on first use; on a running timer it replaces the callback and due time. A timer
// being closed is left alone, so a reconnect has to wait until LinkGone holds.
void StartTimer(LinkContext& c, LinkTimer& t, uv_timer_cb cb, uint64_t ms, uint64_t repeat) {
    if (t.closing) return;
    OpenTimer(c, t);
    uv_timer_start(&t.handle, cb, ms, repeat);
}

// A stopped timer remains open and still has to be closed before LinkGone can be true.
void StopTimer(LinkTimer& t) {
    if (t.open && !t.closing) uv_timer_stop(&t.handle);
}

void AnnounceState(LinkContext& c, int32_t state) {
    c.device->linkState = state;
    broadcastState(*c.device);
}

// The tick, resume and progress timers are left out because they live on across reconnects;
// finishClose closes them.
bool LinkGone(const LinkContext& c) {
    for (const LinkChannel& ch : c.channels)
        if (ch.state != channel::kIdle) return false;
    return !c.linkTimer.open && !c.pollTimer.open && !c.operationTimer.open;
}

void SetUpChannel(LinkContext& c, int index) {
    const ChannelRow& row = kChannelRows[index];
    LinkChannel& ch = c.channels[index];
    ch.owner = &c;
    ch.loop = c.host->loop;
    ch.name = row.name;
    ch.stateHook = row.state;
    ch.writeDoneHook = row.writeDone;
    ch.dataHook = row.data;
    if (index == 1) ch.roomHook = AdcRingHasRoom;
    ch.maxBlocks = row.maxBlocks;
    ch.keepAlive = row.keepAlive;
    ch.sendBlock = row.sendBlock(c);
    // For the ADC channel this is still null at set-up; StartLink fills it in after allocating the
    // buffer.
    ch.receive = row.receive(c);
    ch.blocksPerDelivery = 1;
    ch.rateLimit = 0;
}

void InitDeviceContext(LinkContext& c, DeviceContext& device, IpcHost& host, uint32_t number) {
    c.device = &device;
    c.host = &host;
    c.number = number;
    c.family = familyDescription(globals().family->code[0]);
    device.linkState = link::kClosed;
    device.linkData = &c;
    for (int i = 0; i < 3; ++i)
        SetUpChannel(c, i);
    // Counter ticks in 100 ms: a frequency of 10000000 gives 1000000.
    c.span100ms = globals().counterFrequency * 100 / 1000;
    c.lastAdcArrival = -1;
}

// Takes an open or bind: checks the state and the address, stores the time-outs, clears what the
// previous use left and starts connecting. A refusal leaves the stored address untouched.
void StartLink(LinkContext& c, const uint8_t* m) {
    DeviceContext& d = *c.device;
    const uint8_t type = messageType(m);
    if (!c.tickTimer.open) StartTimer(c, c.tickTimer, onTick, 1000, 1000);
    // A model number left by a failed identification takes an open too.
    const int32_t s = d.linkState;
    const bool takes = s == link::kClosed || (s >= 14 && s != link::kLostStreaming && s != link::kResuming);
    if (!takes) {
        AnswerRequest(c, status::kRefused);
        return;
    }
    WireAddress remote;
    std::memcpy(&remote, m + kHeaderSize, sizeof remote);
    uint32_t connectTimeout, commandTimeout;
    WireAddress local{};
    local.family = AF_INET;
    if (type == msg::kBind) {
        BindBody b;
        std::memcpy(&b, m + kHeaderSize, sizeof b);
        if (b.local.family == AF_INET) local = b.local;
        connectTimeout = b.connectTimeout;
        commandTimeout = b.commandTimeout;
    } else {
        OpenBody b;
        std::memcpy(&b, m + kHeaderSize, sizeof b);
        connectTimeout = b.connectTimeout;
        commandTimeout = b.commandTimeout;
    }
    // Every port the layout may use must exist.
    const uint32_t port = ntohs(remote.portBE);
    // With offset 1 the highest base port is 65533, with 512 it is 63999. Only the first layout is
    // checked here; the fallback's ports are checked by portAt when they are used.
    if (remote.family != AF_INET || port == 0 || port + firstOffset() > 0xFFFF ||
        port + dacOffsetFor(firstOffset()) > 0xFFFF) {
        AnswerRequest(c, status::kRefused);
        return;
    }
    // Allocated at the first accepted open and kept for later ones.
    if (!c.adcReceive) {
        c.adcReceive.reset(new uint8_t[64 * kBlockSize]());
        c.dacStaging.reset(new uint8_t[64 * kBlockSize]());
        c.channels[1].receive = c.adcReceive.get();
    }
    c.adcPortOffset = int32_t(firstOffset());
    d.address = remote;
    c.local = local;
    // Staying above 2000 also keeps the subtraction of 100 in ConnectLink from going below zero.
    c.connectTimeout = connectTimeout > kShortTimeout ? connectTimeout : kDefaultTimeout;
    c.commandTimeout = commandTimeout > kShortTimeout ? commandTimeout : kDefaultTimeout;
    // LinkReady opens a mapping only when there is none, so releasing them here gives a new open
    // fresh rings.
    ReleaseSampleMapping(c.adcMapping);
    ReleaseSampleMapping(c.dacMapping);
    d.starter = 0;
    d.exclusiveHolder = 0;
    c.autoStopWanted = false;
    record(c).ModaADC &= 0xFF;
    ConnectLink(c);
    // A bind is answered without waiting for the device; an open stays busy until LinkReady or a
    // failure answers it.
    if (type == msg::kBind) AnswerRequest(c, 0);
}

void ConnectLink(LinkContext& c) {
    DeviceContext& d = *c.device;
    if (d.address.portBE == 0) return;
    c.noticePending = true;
    // Started before the spacing check, so the connect time-out includes any time spent deferred.
    StartTimer(c, c.linkTimer, LinkTimerExpired, c.connectTimeout - 100);
    // A link lost while streaming must not pass through kConnecting, or the resume would be taken
    // for a first connection.
    if (d.linkState == link::kResuming)
        AnnounceState(c, link::kLostStreaming);
    else if (d.linkState != link::kLostStreaming)
        AnnounceState(c, link::kConnecting);
    if (c.spacing != 0) {
        c.deferredConnect = true;
        return;
    }
    c.spacing = 2;
    c.deferredConnect = false;
    if (ConnectChannel(c.channels[0], d.address, c.local) != 0) CloseLink(c, false);
}

// Closing is asynchronous. The first call starts taking everything down; channel hooks call again,
// and the call that finds the link gone runs LinkDown. With forget the address is cleared, which
// turns the end into a final close instead of a reconnect.
void CloseLink(LinkContext& c, bool forget) {
    DeviceContext& d = *c.device;
    c.deferredConnect = false;
    if (forget) {
        d.address = WireAddress{};
        c.openComplete = false;
    }
    if (!closable(d.linkState) && !c.closing) return;
    if (!c.closing) {
        c.closing = true;
        c.summedWrites = c.summedKiB = 0;
        record(c).WritesPerSecondPlusOne = 1;
        record(c).KiBPerSecondPlusOne = 1;
        const uint32_t zeros[2] = {0, 0};
        broadcastToAll(d, msg::kEvent7, zeros, sizeof zeros);
        closeTimer(c.linkTimer, onTimerClosed);
        closeTimer(c.pollTimer, onTimerClosed);
        closeTimer(c.operationTimer, onTimerClosed);
        for (LinkChannel& ch : c.channels)
            CloseChannel(ch);
    }
    // closing is tested again because a nested call from a channel hook may have completed the
    // close already.
    if (c.closing && LinkGone(c)) LinkDown(c);
}

void LinkDown(LinkContext& c) {
    DeviceContext& d = *c.device;
    const _ADC_INFO_EXT& r = record(c);
    const bool addressSet = d.address.portBE != 0;
    // Read now, because failQueued below overwrites lastType.
    const bool openWaits = c.lastType == msg::kOpen;
    // Nothing may run this twice for one close.
    c.closing = false;
    if (addressSet) {
        // A state request caught by the loss of a resumable ADC stream is answered from the record
        // held here instead of failing.
        if (d.busy && d.requestType == msg::kGetInfo && c.openComplete && c.autoReconnect && r.Start != 0 &&
            r.StartDAC == 0) {
            SendRecordToClients(c);
            AnswerRequest(c, 0);
        } else {
            FailRequest(c);
        }
    }
    c.handshake = handshake::kDone;
    c.operation = op::kNone;
    c.rawRequester = 0;
    c.image = nullptr;
    c.imageSize = c.imageOffset = 0;
    c.stopKind = 0;
    c.recordChanged = false;
    c.span100ms = globals().counterFrequency * 100 / 1000;
    c.lastAdcArrival = -1;
    if (addressSet) {
        const int32_t s = d.linkState;
        if (s == link::kOpen || s == link::kConnecting || s == link::kConfiguring ||
            s == link::kLostStreaming || s == link::kResuming) {
            if (!c.openComplete) {
                if (openWaits && s != link::kClosed) AnnounceState(c, link::kClosed);
            } else if (c.autoReconnect && r.Start == 1 && r.StartDAC == 0) {
                // The resume window starts only when the stream is first lost; a failed retry is
                // already in kLostStreaming and does not extend it.
                if (s != link::kLostStreaming) {
                    AnnounceState(c, link::kLostStreaming);
                    StartResumeWindow(c);
                }
            } else if (s != link::kLost) {
                AnnounceState(c, link::kLost);
            }
        }
        FailRequest(c);
        while (!d.queue.empty()) {
            // The message is moved out before pop_front destroys its element, since failQueued
            // still reads it.
            QueuedRequest q = std::move(d.queue.front());
            d.queue.pop_front();
            failQueued(c, q);
        }
        // A link that was once complete, or was started by a bind, keeps trying. An open that
        // never completed gives up and forgets the address.
        if (c.openComplete || !openWaits)
            ConnectLink(c);
        else
            d.address = WireAddress{};
        return;
    }
    // After a final close the next open need not wait for the spacing.
    c.spacing = 0;
    ReleaseSampleMapping(c.adcMapping);
    ReleaseSampleMapping(c.dacMapping);
    c.finishingClose = true;
    finishClose(c);
}

LinkContext* linkContextOf(DeviceContext& device) {
    return static_cast<LinkContext*>(device.linkData);
}

namespace {

// Owns one LinkContext per device and passes the host's calls to it. The device contexts point
// into this array through linkData, so it must outlive their use of the link.
class TcpLink final : public DeviceLink {
public:
    explicit TcpLink(IpcHost& host) : contexts_(new LinkContext[kDevices]) {
        for (uint32_t i = 0; i < kDevices; ++i)
            InitDeviceContext(contexts_[i], host.contexts[i], host, i);
    }
    void execute(DeviceContext& d, uint32_t connection, const uint8_t* m, uint32_t size) override {
        ExecuteRequest(*linkContextOf(d), connection, m, size);
    }
    void cancelOpen(DeviceContext& d) override { CloseLink(*linkContextOf(d), true); }
    void connectionGone(DeviceContext& d, uint32_t connection) override {
        LinkContext& c = *linkContextOf(d);
        // With no raw requester, forwardReply sends a late reply to nobody instead of to the
        // departed connection.
        if (c.rawRequester == connection) c.rawRequester = 0;
    }
    void autoStop(DeviceContext& d) override { AutoStop(*linkContextOf(d)); }
    void closeLink(DeviceContext& d) override { CloseLink(*linkContextOf(d), true); }

private:
    std::unique_ptr<LinkContext[]> contexts_;
};

} // namespace

// The caller receives the object from a plain new and takes over its ownership.
DeviceLink* makeTcpLink(IpcHost& host) {
    return new TcpLink(host);
}

} // namespace varnik::knet
