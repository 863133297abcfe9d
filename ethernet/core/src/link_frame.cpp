// The frame of the command exchange every request passes through: running one
// request against the link state, the command lock, the answers in each
// request type's layout (only to a requester that waits), the command block's
// link-timer modes, the end of an open (LinkReady), closing (with the close
// command of a device that resumes streams) and the dispatch of the device's
// replies. The requests that become device commands are link_commands.cpp.
#include <cstring>

#include "tcp_link.h"
#include "varnik/os/bytes.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

namespace {

constexpr uint16_t kChangeCodes[] = {22, 1026, 1394};

// Sends value to `to` in the layout of the request type.
void sendAnswer(LinkContext& c, uint32_t to, uint8_t type, int32_t value) {
    DeviceContext& d = *c.device;
    const _ADC_INFO_EXT& r = record(c);
    switch (type) {
    case msg::kGetDigInput:
    case msg::kSetDigOutput:
    case msg::kSetDigOutEnable: {
        DigitalBody b{static_cast<uint32_t>(value), 0, 0, 0};
        if (value == 0) b = {0, r.DigitalOutEnable, r.DigitalInput, r.DigitalOutput};
        replyTo(d, to, type, &b, sizeof b);
        return;
    }
    case msg::kProcessCommand:
        if (value != 0) replyStatus(d, to, type, value);
        return;
    case msg::kCommandReply:
    case msg::kGetDacMux:
    case msg::kGetData:
        return;
    default:
        if (type >= msg::kOpen && type <= msg::kBind) replyStatus(d, to, type, value);
        return;
    }
}

void forwardReply(LinkContext& c, const uint8_t* reply) {
    const uint16_t code = loadLE<uint16_t>(reply);
    for (uint16_t k : kChangeCodes)
        if (code == k) {
            ModifyCode(record(c));
            SendRecordToClients(c);
        }
    DeviceContext& d = *c.device;
    if (c.rawRequester != 0) replyTo(d, c.rawRequester, msg::kCommandReply, reply, kBlockSize);
    // A process command is answered by the reply itself.
    const bool rawCurrent = c.operation == op::kRaw && d.busy;
    c.operation = op::kNone;
    if (rawCurrent) {
        StopTimer(c.operationTimer);
        if (d.requestType == msg::kSendCommand)
            AnswerRequest(c, 0);
        else
            requestDone(d);
        return;
    }
    offerNextRequest(d);
}

} // namespace

namespace {

// An automatic stop that waited for the link or for a command of nobody's
// (the poll's) runs next.
void offerWantedStop(LinkContext& c) {
    DeviceContext& d = *c.device;
    if (!c.autoStopWanted || d.busy) return;
    d.pendingStop = true;
    offerNextRequest(d);
}

} // namespace

void AnswerRequest(LinkContext& c, int32_t value) {
    DeviceContext& d = *c.device;
    c.operation = op::kNone;
    if (!d.busy) {
        offerWantedStop(c);
        return;
    }
    const uint8_t type = static_cast<uint8_t>(d.requestType);
    if (type == msg::kOpen || type == msg::kBind) {
        // An identification failure keeps the host's role: the device's state
        // stays readable in this process until it is opened again.
        if (value == status::kIdentification) {
            replyStatus(d, d.requester, type, value);
            requestDone(d);
        } else {
            finishOpen(d, d.requester, type, value);
        }
        return;
    }
    sendAnswer(c, d.requester, type, value);
    requestDone(d);
}

void FailRequest(LinkContext& c) {
    AnswerRequest(c, status::kRefused);
}

void SendCommandBlock(LinkContext& c, int timerMode) {
    if (timerMode == 2)
        StartTimer(c, c.linkTimer, LinkTimerExpired,
                   (c.description.featureBits & feature::kFamilyA) ? 2000 : c.commandTimeout);
    else if (timerMode == 1)
        StartTimer(c, c.linkTimer, LinkTimerExpired, c.commandTimeout);
    SendBlock(c.channels[0], kBlockSize);
}

void ReadState(LinkContext& c) {
    _ADC_INFO_EXT& r = record(c);
    if ((r.ModaADC >> 8) != 0) {
        AnswerRequest(c, 128);
        return;
    }
    const int32_t s = c.device->linkState;
    if (s == link::kLostStreaming || s == link::kResuming) {
        SendRecordToClients(c);
        AnswerRequest(c, 0);
        return;
    }
    c.operation = op::kStateRead;
    c.family->BuildConfigCommand(c.description, r, c.commandSend, 0, 0);
    ApplyCalibrationIfAny(c);
    storeLE<uint16_t>(c.commandSend, cmd::kStateRead);
    SendCommandBlock(c, 2);
}

void CloseRequest(LinkContext& c) {
    DeviceContext& d = *c.device;
    if (d.linkState != link::kClosed)
        DebugPrint("[%d/%d] device close called\n", int(c.number), int(serialOf(c)));
    d.address = WireAddress{};
    c.openComplete = false;
    const bool resumable = c.autoReconnect;
    c.autoReconnect = false;
    _ADC_INFO_EXT& r = record(c);
    if (resumable && d.linkState == link::kOpen && (r.Start != 0 || r.StartDAC != 0)) {
        // A device that would resume its stream is told to stop first; the
        // link closes on its reply, or when it stays silent for a second.
        d.starter = 0;
        r.Start = 0;
        r.StartDAC = 0;
        d.exclusiveHolder = 0;
        c.operation = op::kClose;
        SetBlocksPerDelivery(c.channels[1], 1);
        std::memset(c.commandSend, 0, kBlockSize);
        storeLE<uint16_t>(c.commandSend, cmd::kCloseStreaming);
        SendCommandBlock(c, 0);
        StartTimer(c, c.operationTimer, OperationTimerExpired, 1000);
        return;
    }
    CloseLink(c, true);
    // Nothing to take down: the close is done.
    if (!c.closing && !c.finishingClose && d.busy && d.requestType == msg::kClose) {
        AnswerRequest(c, 0);
        ReleaseHostRole(*c.host, c.number);
    }
}

void ExecuteRequest(LinkContext& c, uint32_t requester, const uint8_t* m, uint32_t size) {
    DeviceContext& d = *c.device;
    const uint8_t type = messageType(m);
    c.lastType = type;
    // The dispatch checks every size; a caller that did not gets nothing read past its message.
    if (size < requestSize(type)) {
        FailRequest(c);
        return;
    }
    switch (type) {
    case msg::kOpen:
    case msg::kBind:
        StartLink(c, m);
        return;
    case msg::kClose:
        CloseRequest(c);
        return;
    case msg::kLockCommands:
        if (d.lockCount == 0) {
            d.lockOwner = requester;
            d.lockCount = 1;
        } else if (d.lockOwner == requester) {
            d.lockCount++;
        } else {
            AnswerRequest(c, 17);
            return;
        }
        AnswerRequest(c, 0);
        return;
    case msg::kUnlockCommands:
        if (d.lockCount > 0 && d.lockOwner == requester) {
            if (--d.lockCount == 0) d.lockOwner = 0;
            AnswerRequest(c, 0);
        } else {
            AnswerRequest(c, 17);
        }
        return;
    default:
        break;
    }
    const int32_t s = d.linkState;
    if (s == link::kLostStreaming || s == link::kResuming) {
        if (type == msg::kPutInfo || type == msg::kStart || type == msg::kStop ||
            type == msg::kSetDefaultInfo) {
            // A change to the device ends the resume.
            if (s != link::kLost) AnnounceState(c, link::kLost);
            CloseLink(c, false);
            FailRequest(c);
            return;
        }
        if (type != msg::kGetInfo && type != msg::kGetData) {
            FailRequest(c);
            return;
        }
    } else if (s != link::kOpen) {
        FailRequest(c);
        return;
    }
    switch (type) {
    case msg::kGetInfo:
        ReadState(c);
        return;
    case msg::kGetData:
        SendRecordToClients(c);
        c.operation = op::kNone;
        requestDone(d);
        return;
    default:
        if (requestSize(type) == 0) {
            requestDone(d);
            return;
        }
        ExecuteDeviceRequest(c, requester, type, m);
        return;
    }
}

void LinkReady(LinkContext& c) {
    DeviceContext& d = *c.device;
    if (c.closing || d.address.portBE == 0) {
        if (c.closing && LinkGone(c)) LinkDown(c);
        return;
    }
    if (d.linkState != link::kConfiguring && d.linkState != link::kResuming) return;
    if (c.handshake != handshake::kDone) return;
    for (const LinkChannel& ch : c.channels)
        if (ch.state != channel::kReady) return;
    OpenTimer(c, c.operationTimer);
    const FamilyConstants& k = globals().constants;
    // Once per open: a reconnect keeps the rings it has.
    if (!c.adcMapping.memory &&
        OpenSampleMapping(c.adcMapping, kAdcMapping, c.number, k.adcRingSize, true) == 0)
        PublishRecordProgress(c);
    if (!c.dacMapping.memory) OpenSampleMapping(c.dacMapping, kDacMapping, c.number, k.dacRingSize, true);
    _ADC_INFO_EXT& r = record(c);
    if (r.Start == 1) {
        LinkChannel& adc = c.channels[1];
        adc.rateLimit = AdcRateLimit(c);
        SetBlocksPerDelivery(adc, r.QuantityPacketsADC);
    }
    StopTimer(c.resumeTimer);
    c.openComplete = true;
    StopTimer(c.linkTimer);
    if (d.linkState != link::kOpen) {
        c.noticePending = true;
        AnnounceState(c, link::kOpen);
    }
    c.operation = op::kNone;
    c.noticePending = true;
    StartTimer(c, c.pollTimer, PollExpired, 2ull * c.commandTimeout);
    r.LinkSeconds = c.tickCounter;
    SendRecordToClients(c);
    if (d.busy && d.requestType != msg::kProcessCommand)
        AnswerRequest(c, 0);
    else if (d.busy)
        requestDone(d);
    offerWantedStop(c);
}

void CommandWriteDone(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    if (c.image && c.handshake == handshake::kFirmwareRestart) {
        CloseLink(c, false);
        return;
    }
    // A sent command is answered once written; its reply is forwarded when it
    // comes. A process command waits for that reply (or its time-out).
    DeviceContext& d = *c.device;
    if (link::ready(d.linkState) && c.operation == op::kRaw && d.busy && d.requestType == msg::kSendCommand) {
        StopTimer(c.operationTimer);
        AnswerRequest(c, 0);
    }
}

void CommandReplyReceived(LinkChannel& ch, const uint8_t* block, uint32_t) {
    LinkContext& c = *ch.owner;
    DeviceContext& d = *c.device;
    if (d.linkState == link::kConfiguring || d.linkState == link::kResuming) {
        ContinueHandshake(c, block);
        return;
    }
    StopTimer(c.linkTimer);
    c.noticePending = true;
    if (d.linkState == link::kOpen) StartTimer(c, c.pollTimer, PollExpired, 2ull * c.commandTimeout);
    if (c.operation == op::kClose) {
        CloseLink(c, true);
        return;
    }
    const uint16_t code = loadLE<uint16_t>(block);
    if (code == 0 && c.operation == op::kStateRead) {
        std::memcpy(c.configBlock, block, kConfigBlockSize);
        ApplyStoredConfig(c);
        ApplyCalibrationIfAny(c);
        SendRecordToClients(c);
        AnswerRequest(c, 0);
        return;
    }
    if (code == cmd::kCloseStreaming) {
        FailRequest(c);
        c.autoReconnect = false;
        CloseLink(c, false);
        return;
    }
    if (c.operation == op::kStateRead) {
        FailRequest(c);
        return;
    }
    if (DeviceCommandReply(c, block)) return;
    forwardReply(c, block);
}

} // namespace varnik::knet
