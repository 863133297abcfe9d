// The stand-in device: the device link of a host until the TCP link exists.
// It answers every request the way a healthy device would (opening takes the
// link through connecting to open, records round-trip, commands echo), and a
// script can delay, silence or fail requests of any type, so tests can drive
// time-outs, late replies and queued requests. Only tests link it (the
// test builds of the family libraries and the core's own tests).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "internal.h"
#include "varnik/knet/testing.h"
#include "varnik/os/bytes.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knet {

namespace {

// What a script asks for one request type. A default Rule means an immediate, truthful answer;
// mute drops only the reply, while the request still completes for the device.
struct Rule {
    uint32_t delayMs = 0;
    bool mute = false;
    bool overrideStatus = false;
    int32_t status = 0;
};

// Shared by the loop thread, which records requests, and the test threads, which set rules and
// read the records, so every access takes the lock. The arrays have 256 entries because they are
// indexed directly by the message type byte.
struct Script {
    std::mutex lock;
    Rule rules[256];
    uint32_t counts[256] = {};
    std::vector<uint8_t> last[256];
    // Set by the first request or by setStandInScript, whichever comes first, so the environment
    // never replaces a script that a test has already set.
    bool loaded = false;
};

Script& script() {
    static Script* s = new Script; // read by the loop thread while the process exits
    return *s;
}

// Reads items of the form verb:type=value, separated by commas or semicolons. All rules are reset
// first, so a new text replaces the old one, while items for the same type add up:
// "delay:7=50,status:7=-2" answers type 7 after 50 ms with status -2. Malformed items are skipped.
// The caller holds the script's lock.
void parseScript(Script& s, std::string_view text) {
    for (auto& r : s.rules)
        r = Rule{};
    while (!text.empty()) {
        std::size_t end = text.find_first_of(",;");
        // Without a separator, end is npos: the item is the whole remainder and text becomes
        // empty, which ends the loop. For "mute:4;delay:9=20", end is 6, the item is "mute:4" and
        // "delay:9=20" remains.
        std::string_view item = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view verb = item.substr(0, colon);
        // strtoul needs terminated text, which a slice of a string_view does not provide, hence
        // the copy.
        std::string rest(item.substr(colon + 1));
        char* after = nullptr;
        unsigned long type = std::strtoul(rest.c_str(), &after, 10);
        // When no digit was read, after still points at the start. A negative number wraps to a
        // huge value and falls to the range check, so the index below stays within the table.
        if (type > 255 || after == rest.c_str()) continue;
        // Base 0 also accepts hexadecimal, so "status:7=0x10" gives 16. A missing value counts as
        // 0.
        long value = (*after == '=') ? std::strtol(after + 1, nullptr, 0) : 0;
        Rule& r = s.rules[type];
        if (verb == "delay")
            r.delayMs = static_cast<uint32_t>(value);
        else if (verb == "mute")
            r.mute = true;
        else if (verb == "status") {
            r.overrideStatus = true;
            r.status = static_cast<int32_t>(value);
        }
    }
}

// Records the request and returns the rule by value, so the answer runs without the lock and a
// delayed request keeps the rule it arrived with, even if the script changes meanwhile.
Rule ruleFor(uint8_t type, const uint8_t* m, uint32_t size) {
    Script& s = script();
    std::lock_guard g(s.lock);
    if (!s.loaded) {
        s.loaded = true;
        if (const char* env = std::getenv("VARNIK_KNET_STANDIN")) parseScript(s, env);
    }
    s.counts[type]++;
    s.last[type].assign(m, m + size);
    return s.rules[type];
}

// Per-device state of the link, kept in DeviceContext::linkData. It has room for one delayed
// request, and holds the sample mappings from open to close.
struct Pending {
    uv_timer_t timer{};
    bool timerReady = false;
    DeviceContext* context = nullptr;
    uint32_t connection = 0;
    std::vector<uint8_t> message;
    Rule rule;
    // True from the start of the delay until the request is answered, cancelled or closed; the
    // timer callback and cancelOpen act only while it is set.
    bool armed = false;
    SampleMapping adc, dac;
};

// Created on first use. It lives on the heap because libuv keeps the timer's address, and it must
// be called on the loop thread, as uv_timer_init is not thread-safe.
Pending& pendingOf(DeviceContext& c) {
    if (!c.linkData) {
        auto* p = new Pending;
        p->context = &c;
        uv_timer_init(c.host->loop, &p->timer);
        p->timer.data = p;
        p->timerReady = true;
        c.linkData = p;
    }
    return *static_cast<Pending*>(c.linkData);
}

_ADC_INFO_EXT& rec(DeviceContext& c) {
    return *reinterpret_cast<_ADC_INFO_EXT*>(c.record);
}

void fillRecord(DeviceContext& c) {
    _ADC_INFO_EXT& r = rec(c);
    // A record that already holds a configuration is kept, so settings written by a client survive
    // closing and reopening the device.
    if (r.Channel != 0 || r.BitsADC != 0 || r.QuantityChannelADC != 0) return;
    r.EnableADC = 1;
    r.EnableDAC = 1;
    r.Channel = 0x3;
    r.NumberInput = 2;
    r.NumberOutDAC = 1;
    r.TypeConnection = 3;
    r.FreqADC = 10000.0;
    r.BitsADC = 24;
    r.BitsDAC = 16;
    r.WordsADC = 2;
    r.WordsDAC = 1;
    r.QuantityChannelADC = 4;
    r.QuantityChannelDAC = 1;
    r.SerialNumberDSP = static_cast<uint16_t>(1000 + c.device);
    const FamilyConstants& k = globals().constants;
    r.SizePacketADC = k.adcPacketWords;
    r.SizePacketDAC = k.dacPacketWords;
    r.QuantityPacketsADC = k.adcPacketCount;
    r.QuantityPacketsDAC = k.dacPacketCount;
    std::snprintf(r.DriverVersion, sizeof r.DriverVersion, "stand-in %s", globals().family->code);
}

// Closes the links: clients see the state first, then the closer its answer,
// and only then may the host give its role up.
void closeNow(DeviceContext& c, uint32_t closer = 0, bool answerCloser = false) {
    Pending& p = pendingOf(c);
    // Without this, a delayed request could still be answered after the link has closed.
    uv_timer_stop(&p.timer);
    p.armed = false;
    c.linkState = link::kClosed;
    c.address = {};
    broadcastState(c);
    if (answerCloser) replyStatus(c, closer, msg::kClose, 0);
    ReleaseSampleMapping(p.adc);
    ReleaseSampleMapping(p.dac);
    // closeLink also comes through here, without a request of its own to complete.
    if (c.busy) requestDone(c);
    ReleaseHostRole(*c.host, c.device);
}

// Called straight from execute, or from onDelay once the delay is over. Each branch must end the
// request, through requestDone, finishOpen or closeNow, even when the reply is muted.
void answer(DeviceContext& c, uint32_t conn, const uint8_t* m, const Rule& rule) {
    const uint8_t type = messageType(m);
    const uint8_t* body = m + kHeaderSize;
    _ADC_INFO_EXT& r = rec(c);
    int32_t st = rule.overrideStatus ? rule.status : 0;
    auto done = [&] {
        if (!rule.mute) replyStatus(c, conn, type, st);
        requestDone(c);
    };
    switch (type) {
    case msg::kOpen:
    case msg::kBind: {
        // A scripted failure of an open is reported even if the type is also muted, since this
        // branch does not look at mute.
        if (st != 0) {
            c.linkState = link::kClosed;
            broadcastState(c);
            finishOpen(c, conn, type, st);
            return;
        }
        fillRecord(c);
        Pending& p = pendingOf(c);
        const FamilyConstants& k = globals().constants;
        // The rings are opened before the open state is broadcast, so a client reacting to that
        // state does not get ahead of them.
        OpenSampleMapping(p.adc, kAdcMapping, c.device, k.adcRingSize, true);
        OpenSampleMapping(p.dac, kDacMapping, c.device, k.dacRingSize, true);
        c.linkState = link::kOpen;
        broadcastState(c);
        broadcastInfo(c);
        if (rule.mute)
            requestDone(c);
        else
            finishOpen(c, conn, type, 0);
        return;
    }
    case msg::kClose:
        // A close always succeeds: a scripted status is ignored here and only mute has an effect.
        closeNow(c, conn, !rule.mute);
        return;
    case msg::kPutData:
    case msg::kPutInfo:
    case msg::kSetResolution: {
        // Taken before the copy overwrites it, because the holder changes only on a transition of
        // the high byte. Going from 0x0001 to 0x0101 makes this connection the exclusive holder, a
        // later 0x0201 leaves the holder alone, and a return to 0x0001 clears it.
        const uint16_t before = r.ModaADC;
        std::memcpy(c.record, body, kRecordSize);
        if ((before >> 8) == 0 && (r.ModaADC >> 8) != 0) c.exclusiveHolder = conn;
        if ((r.ModaADC >> 8) == 0) c.exclusiveHolder = 0;
        broadcastInfo(c);
        done();
        return;
    }
    case msg::kSetDefaultInfo:
        // Zeroing first is what makes fillRecord write its defaults; it leaves a configured record
        // untouched.
        std::memset(c.record, 0, kRecordSize);
        fillRecord(c);
        broadcastInfo(c);
        done();
        return;
    case msg::kGetInfo:
    case msg::kGetData:
        broadcastInfo(c);
        done();
        return;
    case msg::kLockCommands:
        c.lockOwner = conn;
        c.lockCount++;
        done();
        return;
    case msg::kUnlockCommands:
        // Locks nest: after two locks the owner must unlock twice. An unlock from another
        // connection changes nothing but is still answered.
        if (c.lockOwner == conn && c.lockCount > 0 && --c.lockCount == 0) c.lockOwner = 0;
        done();
        return;
    case msg::kStart:
    case msg::kStop: {
        // The first word of the body selects the converter: 0 is the ADC, anything else the DAC.
        // Only the ADC keeps track of the connection that started it.
        const bool dac = os::loadLE<uint32_t>(body) != 0;
        const bool on = type == msg::kStart;
        if (dac)
            r.StartDAC = on ? 1 : 0;
        else {
            r.Start = on ? 1 : 0;
            c.starter = on ? conn : 0;
        }
        broadcastInfo(c);
        done();
        return;
    }
    case msg::kGetDigInput:
    case msg::kSetDigOutput:
    case msg::kSetDigOutEnable: {
        // Stored before the reply is built, so the requester reads its own new value back.
        if (type == msg::kSetDigOutput) r.DigitalOutput = os::loadLE<uint32_t>(body);
        if (type == msg::kSetDigOutEnable) r.DigitalOutEnable = os::loadLE<uint32_t>(body);
        DigitalBody d{static_cast<uint32_t>(st), r.DigitalOutEnable, r.DigitalInput, r.DigitalOutput};
        if (!rule.mute) replyTo(c, conn, type, &d, sizeof d);
        requestDone(c);
        return;
    }
    case msg::kSendCommand:
    case msg::kProcessCommand: {
        // kSendCommand gets two replies, this status and then the echoed block; kProcessCommand
        // gets only the block, so a scripted status does not show there.
        if (type == msg::kSendCommand && !rule.mute) replyStatus(c, conn, type, st);
        // The device answers a command with its block; a long answer carries 1024 bytes.
        uint8_t block[kLongCommandBlockSize] = {};
        std::memcpy(block, body, kCommandBlockSize);
        if (!rule.mute) replyTo(c, conn, msg::kCommandReply, block, commandReplyLength(block));
        requestDone(c);
        return;
    }
    case msg::kGetDacMux: {
        // The status fills bytes 0 to 3, bytes 4 to 15 each hold their own index, and the rest
        // stays zero up to the word stored at kRecordSize.
        uint8_t data[kRecordSize + 4] = {};
        os::storeLE<int32_t>(data, st);
        for (uint32_t i = 4; i < 16; ++i)
            data[i] = static_cast<uint8_t>(i);
        os::storeLE<uint32_t>(data + kRecordSize, 16);
        if (!rule.mute) replyTo(c, conn, type, data, sizeof data);
        requestDone(c);
        return;
    }
    default:
        done();
        return;
    }
}

void onDelay(uv_timer_t* t) {
    Pending& p = *static_cast<Pending*>(t->data);
    if (!p.armed) return;
    p.armed = false;
    // Moved out so that the bytes being answered stay intact if another delayed request is stored
    // in p.message meanwhile.
    std::vector<uint8_t> m = std::move(p.message);
    answer(*p.context, p.connection, m.data(), p.rule);
}

class StandInLink final : public DeviceLink {
public:
    void execute(DeviceContext& c, uint32_t conn, const uint8_t* m, uint32_t size) override {
        const uint8_t type = messageType(m);
        // Looked up before the closed check, so refused requests are counted and recorded too.
        Rule rule = ruleFor(type, m, size);
        // A close is let through as well; closeNow answers it and releases the host role even if
        // the link is already closed. The refusal itself ignores mute and delay.
        if (c.linkState == link::kClosed && type != msg::kOpen && type != msg::kBind && type != msg::kClose) {
            // A closed device answers nothing but an open.
            replyStatus(c, conn, type, status::kRefused);
            requestDone(c);
            return;
        }
        if (type == msg::kOpen || type == msg::kBind) {
            // Both bodies begin with the remote address.
            std::memcpy(&c.address, m + kHeaderSize, sizeof c.address);
            // Announced before any delay, so a delayed open stays visibly connecting until it is
            // answered or cancelled.
            c.linkState = link::kConnecting;
            broadcastState(c);
        }
        if (rule.delayMs == 0) {
            answer(c, conn, m, rule);
            return;
        }
        Pending& p = pendingOf(c);
        p.connection = conn;
        // The timer fires after execute has returned, so the request is copied rather than pointed
        // to.
        p.message.assign(m, m + size);
        p.rule = rule;
        p.armed = true;
        uv_timer_start(&p.timer, onDelay, rule.delayMs, 0);
    }
    void cancelOpen(DeviceContext& c) override {
        // A cancel arrives without a message, so a bodiless one is built to have it counted and
        // recorded like the others; the rule returned for it is not used.
        const std::vector<uint8_t> cancel = makeMessage(msg::kCancelOpen, c.device, nullptr, 0);
        ruleFor(msg::kCancelOpen, cancel.data(), static_cast<uint32_t>(cancel.size()));
        Pending& p = pendingOf(c);
        if (!p.armed) return;
        uv_timer_stop(&p.timer);
        p.armed = false;
        c.linkState = link::kClosed;
        c.address = {};
        broadcastState(c);
        // The type comes from the stored message, so an open and a bind are each answered as what
        // they were.
        finishOpen(c, p.connection, messageType(p.message.data()), status::kOpenCancelled);
    }
    void connectionGone(DeviceContext&, uint32_t) override {}
    void autoStop(DeviceContext& c) override {
        rec(c).Start = 0;
        broadcastInfo(c);
    }
    void closeLink(DeviceContext& c) override {
        // Closing twice would otherwise broadcast the state and release the role again.
        if (c.linkState == link::kClosed) return;
        closeNow(c);
    }
};

DeviceLink* makeStandInLink() {
    return new StandInLink;
}

// A library or program built with the stand-in offers it from its start,
// for a host started with VARNIK_KNET_STANDIN set.
[[maybe_unused]] const bool kOffered = (registerStandInLink(makeStandInLink, false), true);

} // namespace

namespace testing {

void useStandInLink() {
    registerStandInLink(makeStandInLink, true);
}

// Replaces the rules but leaves counts and recorded messages as they were.
void setStandInScript(const std::string& text) {
    Script& s = script();
    std::lock_guard g(s.lock);
    s.loaded = true;
    parseScript(s, text);
}

// The count runs on across scripts, so a test should compare values from before and after its
// step.
uint32_t standInRequests(uint8_t type) {
    Script& s = script();
    std::lock_guard g(s.lock);
    return s.counts[type];
}

// A copy of the whole message, header included; empty if no request of that type has arrived.
std::vector<uint8_t> standInLastRequest(uint8_t type) {
    Script& s = script();
    std::lock_guard g(s.lock);
    return s.last[type];
}

} // namespace testing

} // namespace varnik::knet
