// The opening handshake that runs at every greeting of the command
// connection: state read, identification, configuration write, calibration
// read and (family B) the auto-reconnect query, then the open. Family A may
// replace the device's firmware chunk by chunk first; family B may resume a
// stream that a loss cut, inside a window that its byte rate sets. Any reply
// that the current step does not expect ends the link and forgets the device.
#include <cinttypes>
#include <cstring>
#include <string>

#include "tcp_link.h"
#include "varnik/knet/firmware.h"
#include "varnik/os/bytes.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

namespace {

const uint8_t* publishedFirmware(const uint8_t* description, uint32_t* size) {
    return FindFirmwareUpdate(description, size);
}

constexpr LinkFamilyRow kRows[] = {
    {'A', true, false, true, true},    {'B', false, true, false, false},  {'C', false, false, false, false},
    {'D', false, false, false, false}, {'E', false, false, false, false},
};

void send(LinkContext& c) {
    SendCommandBlock(c, 0);
}

// The clear comes first, so a caller must store its payload, from byte 8 on, after this call;
// otherwise it would be wiped. The header is code, status and payload length, all little-endian.
void fresh(LinkContext& c, uint16_t code, uint16_t status, uint32_t length) {
    std::memset(c.commandSend, 0, kConfigBlockSize);
    storeLE<uint16_t>(c.commandSend, code);
    storeLE<uint16_t>(c.commandSend + 2, status);
    storeLE<uint32_t>(c.commandSend + 4, length);
}

// The pending request is failed before the link goes. The true given to CloseLink sets this apart
// from the other closes here, which pass false.
void abortHandshake(LinkContext& c) {
    FailRequest(c);
    CloseLink(c, true);
}

// Sends the chunk at imageOffset, which moves only in onChunkRead once the chunk has been read
// back equal. The offset therefore stays a multiple of kChunkSize until the image ends, and the
// division below gives an exact index. For an image of two and a half chunks the third send
// carries index 2 and copies half a chunk.
void sendChunk(LinkContext& c) {
    const uint32_t left = c.imageSize - c.imageOffset;
    const uint32_t n = left < kChunkSize ? left : kChunkSize;
    fresh(c, cmd::kChunkWrite, 0, 4);
    storeLE<uint16_t>(c.commandSend + 8, static_cast<uint16_t>(c.imageOffset / kChunkSize));
    // The size field holds kChunkSize even when the last chunk copies fewer bytes.
    storeLE<uint16_t>(c.commandSend + 10, static_cast<uint16_t>(kChunkSize));
    std::memcpy(c.commandSend + 12, c.image + c.imageOffset, n);
    c.handshake = handshake::kChunkWritten;
    send(c);
}

// kDone has no row in kSteps, so a reply handed to ContinueHandshake after this point would abort
// the link.
void finishHandshake(LinkContext& c) {
    c.handshake = handshake::kDone;
    c.tickCounter = 0;
    LinkReady(c);
}

// Step 6: the query, when the family asks it and the answer is not known.
void afterCalibration(LinkContext& c) {
    // onResume may already have learned that the device supports reconnecting before it fell back
    // to a full configuration; asking again would add nothing.
    if (c.autoReconnect || !globals().constants.reconnectQuery) {
        finishHandshake(c);
        return;
    }
    c.handshake = handshake::kQuery;
    fresh(c, cmd::kReconnectQuery, 0, 0);
    send(c);
}

void resume(LinkContext& c, const uint8_t* reply) {
    std::memcpy(c.configBlock, reply, kConfigBlockSize);
    ApplyStoredConfig(c);
    _ADC_INFO_EXT& r = record(c);
    // The flag word is the number of the next block expected, as PublishAdcPosition stored it:
    // after block 41 was taken it is 42, and the device is asked to go on from there.
    const uint64_t next = quorin::flagWord64(&r);
    DebugPrint("[%d/%d] ######### TRY ROLLBACK to flag %llu start %d/%d\n", int(c.number), int(serialOf(c)),
               static_cast<unsigned long long>(next), int(loadLE<uint16_t>(c.configBlock + 4)), int(r.Start));
    c.handshake = handshake::kResume;
    r.Start = 1;
    // The same command code as the plain query in afterCalibration; here a payload of 8 bytes, the
    // block number, goes with it.
    fresh(c, cmd::kReconnectQuery, 0, 8);
    storeLE<uint64_t>(c.commandSend + 8, next);
    send(c);
}

// Compares the block kept from the earlier connection with the device's present one, so it has to
// run before configBlock is overwritten with the reply.
bool configurationUnchanged(LinkContext& c, const uint8_t* reply) {
    std::string mismatch;
    const bool same = CompareDeviceConfigsB(c.configBlock, reply, &mismatch);
    if (!mismatch.empty()) DebugPrint("%s", mismatch.c_str());
    return same;
}

void onResumeWindow(uv_timer_t* t) {
    ResumeTimeout(t);
}

} // namespace

// onStateRead calls the lookup through this pointer, so another one can be put in its place. A
// null image or a size of 0 means that there is nothing to update.
FirmwareLookup firmwareLookup = publishedFirmware;

// Only the first character of the family code counts. An unknown letter gets the third row, C,
// with every flag false, so the order of kRows matters.
const LinkFamilyRow& linkFamily() {
    const char letter = globals().family->code[0];
    for (const LinkFamilyRow& r : kRows)
        if (r.letter == letter) return r;
    return kRows[2];
}

void CommandChannelState(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    // Tested before the closing flag, so an idle channel reaches CloseLink even while the link is
    // closing; the other states are ignored then.
    if (ch.state == channel::kIdle) {
        CloseLink(c, false);
        return;
    }
    if (c.closing) return;
    if (ch.state == channel::kGreetingLength) {
        ConnectAdcChannel(c, true);
        return;
    }
    if (ch.state != channel::kReady) return;
    const int32_t s = c.device->linkState;
    if (s == link::kConnecting || s == link::kLostStreaming) {
        c.noticePending = true;
        AnnounceState(c, s == link::kConnecting ? link::kConfiguring : link::kResuming);
    }
    c.handshake = handshake::kStateRead;
    storeLE<uint16_t>(c.commandSend, cmd::kStateRead);
    send(c);
    SetBlocksPerDelivery(ch, 1);
}

// Resets the stream and the record to defaults and sends the configuration write; the reply goes
// to onConfigWrite. A successful resume must not come through here, since the block numbers and
// ring positions would be lost.
void ReadConfiguration(LinkContext& c) {
    _ADC_INFO_EXT& r = record(c);
    const FamilyConstants& k = globals().constants;
    c.stream = LinkContext::Stream{};
    c.stream.expectedBlock = k.counterBaseOne ? 1 : 0;
    // A position at or past the ring size means that no pulse is under way, which is how
    // scanStatusBits recognises the next rising edge.
    c.stream.ppsPosition = c.stream.criticalPosition = k.adcRingSize;
    // Clears the 36 bytes from 1572 to 1607 by offset, so a change to the record's layout must be
    // matched here.
    std::memset(reinterpret_cast<uint8_t*>(&r) + 1572, 0, 1608 - 1572);
    r.FlagMismatches = 0;
    r.WritesPerSecondPlusOne = r.KiBPerSecondPlusOne = 1;
    r.Start = 0;
    r.StartDAC = 0;
    r.Channel = 1;
    r.NumberInput = r.NumberOutDAC = 1;
    r.ChannelDAC = 1;
    quorin::setFlagWord64(&r, c.stream.expectedBlock);
    // Cleared before MakeDefaultInfo, so that the bits tested below are not left over from an
    // earlier device.
    c.description.featureBits = 0;
    const int32_t result = c.family->MakeDefaultInfo(c.description, r, c.configBlock);
    // The nonzero result is itself the link state that gets announced.
    if (result != 0) {
        CloseLink(c, false);
        c.noticePending = true;
        AnnounceState(c, result);
        AnswerRequest(c, status::kIdentification);
        return;
    }
    // Channel 2 then sends straight from the staging buffer, and DacFeeder can skip the copy for
    // staged block 0.
    if (c.description.featureBits & feature::kAdc32) c.channels[2].sendBlock = c.dacStaging.get();
    c.handshake = handshake::kConfigWrite;
    c.pendingModify = 0;
    c.family->BuildConfigCommand(c.description, r, c.commandSend, 0, 0);
    // Uses a calibration still held from an earlier read. It changes the record after the command
    // was built, and onConfigWrite drops it when the reply comes.
    ApplyCalibrationIfAny(c);
    storeLE<uint16_t>(c.commandSend, cmd::kConfigWrite);
    send(c);
}

namespace {

// A device's reply to the step the handshake is at.
struct Reply {
    const uint8_t* bytes;
    uint16_t code;
    uint16_t status;
};

// The state read: a firmware the family replaces comes first; then, for a
// stream a loss cut, the resume; else the configuration from the reply.
void onStateRead(LinkContext& c, const Reply& reply) {
    // A good reply to this step and to the configuration write has code 0, while the calibration
    // and firmware steps expect their own code back.
    if (reply.code != 0) {
        abortHandshake(c);
        return;
    }
    const LinkFamilyRow& family = linkFamily();
    if (family.firmwareUpdate) {
        uint32_t size = 0;
        if (const uint8_t* image = firmwareLookup(reply.bytes, &size); image && size != 0) {
            // The image is not copied, so it must stay in place until the last chunk has been read
            // back.
            c.image = image;
            c.imageSize = size;
            c.imageOffset = 0;
            sendChunk(c);
            return;
        }
    }
    // The comparison stands last, so it runs and logs only for a link that could resume at all.
    if (family.resume && c.autoReconnect && c.device->linkState == link::kResuming && c.openComplete &&
        configurationUnchanged(c, reply.bytes)) {
        resume(c, reply.bytes);
        return;
    }
    c.autoReconnect = false;
    std::memcpy(c.configBlock, reply.bytes, kConfigBlockSize);
    ApplyStoredConfig(c);
    ReadConfiguration(c);
}

// The configuration written: the calibration read follows when the
// description has one.
void onConfigWrite(LinkContext& c, const Reply& reply) {
    if (reply.code != 0) {
        abortHandshake(c);
        return;
    }
    std::memcpy(c.configBlock, reply.bytes, kConfigBlockSize);
    ApplyStoredConfig(c);
    ModifyCode(record(c));
    c.calibration.clear();
    c.haveCalibration = false;
    const uint32_t length = c.description.calibrationLength;
    if (length == 0) {
        afterCalibration(c);
        return;
    }
    // The table must fit in one block behind the 8-byte header. A longer one is still requested,
    // but haveCalibration stays false and onCalibrationRead passes over the data.
    if (length <= kBlockSize - 8) {
        c.calibration.assign(length, 0);
        c.haveCalibration = true;
    }
    c.handshake = handshake::kCalibrationRead;
    fresh(c, static_cast<uint16_t>(globals().constants.calibrationCode), 1, length);
    send(c);
}

void onCalibrationRead(LinkContext& c, const Reply& reply) {
    if (reply.code != globals().constants.calibrationCode) {
        abortHandshake(c);
        return;
    }
    const uint32_t length = loadLE<uint32_t>(reply.bytes + 4);
    // The length must equal the buffer's, which also keeps the copy inside the block. On a
    // mismatch nothing is applied and the handshake goes on.
    if (c.haveCalibration && length != 0 && length == c.calibration.size()) {
        std::memcpy(c.calibration.data(), reply.bytes + 8, length);
        ApplyCalibrationIfAny(c);
    }
    afterCalibration(c);
}

// The echoed code means that the device can reconnect and code 0 that it cannot; both complete the
// handshake.
void onQuery(LinkContext& c, const Reply& reply) {
    if (reply.code == cmd::kReconnectQuery)
        c.autoReconnect = true;
    else if (reply.code == 0)
        c.autoReconnect = false;
    else {
        abortHandshake(c);
        return;
    }
    finishHandshake(c);
}

void onResume(LinkContext& c, const Reply& reply) {
    // Status 0 accepts the block number, and finishing at once keeps the stream's counters. An
    // echoed code without that still proves support, so the full configuration follows and the
    // query is skipped later.
    if (reply.code == cmd::kReconnectQuery && c.autoReconnect && c.device->linkState == link::kResuming &&
        c.openComplete && reply.status == 0) {
        DebugPrint("[%d/%d] #########  ROLLBACK OK\n", int(c.number), int(serialOf(c)));
        finishHandshake(c);
    } else if (reply.code == cmd::kReconnectQuery) {
        DebugPrint("[%d/%d] auto reconnect supported\n", int(c.number), int(serialOf(c)));
        c.autoReconnect = true;
        ReadConfiguration(c);
    } else if (reply.code == 0) {
        c.autoReconnect = false;
        ReadConfiguration(c);
    } else {
        abortHandshake(c);
    }
}

void onChunkWritten(LinkContext& c, const Reply& reply) {
    const uint32_t at = uint32_t(loadLE<uint16_t>(reply.bytes + 8)) * kChunkSize;
    // The device returns the chunk index; it must lead back to the offset just sent.
    if (reply.code != cmd::kChunkWrite || reply.status != 0 || at != c.imageOffset || c.imageSize < at) {
        abortHandshake(c);
        return;
    }
    c.handshake = handshake::kChunkRead;
    fresh(c, cmd::kChunkRead, 0, 2);
    storeLE<uint16_t>(c.commandSend + 8, static_cast<uint16_t>(c.imageOffset / kChunkSize));
    send(c);
}

// The chunk read back must be the one written; after the last chunk the
// firmware is complete.
void onChunkRead(LinkContext& c, const Reply& reply) {
    const uint32_t left = c.imageSize - c.imageOffset;
    const uint32_t n = left < kChunkSize ? left : kChunkSize;
    if (reply.code != cmd::kChunkRead || reply.status != 0 ||
        std::memcmp(reply.bytes + 8, c.image + c.imageOffset, n) != 0) {
        abortHandshake(c);
        return;
    }
    // Adding n rather than kChunkSize makes the offset land exactly on imageSize after a short
    // last chunk.
    c.imageOffset += n;
    if (c.imageOffset < c.imageSize) {
        sendChunk(c);
        return;
    }
    c.handshake = handshake::kFirmwareComplete;
    fresh(c, cmd::kFirmwareComplete, 0, 4);
    // The size goes as two 16-bit halves, high half first: 0x12345 is sent as 0x0001 and then
    // 0x2345.
    storeLE<uint16_t>(c.commandSend + 8, static_cast<uint16_t>(c.imageSize >> 16));
    storeLE<uint16_t>(c.commandSend + 10, static_cast<uint16_t>(c.imageSize & 0xFFFF));
    send(c);
}

void onFirmwareComplete(LinkContext& c, const Reply& reply) {
    if (reply.code != cmd::kFirmwareComplete || reply.status != 0) {
        abortHandshake(c);
        return;
    }
    c.handshake = handshake::kFirmwareRestart;
    fresh(c, cmd::kFirmwareRestart, 0, 0);
    storeLE<uint16_t>(c.commandSend + 8, 1);
    send(c);
}

// The device restarts with its new firmware.
void onFirmwareRestart(LinkContext& c, const Reply&) {
    CloseLink(c, false);
}

// What a reply does at each step; a reply at any other step ends the link.
struct StepRow {
    uint32_t step;
    void (*onReply)(LinkContext& c, const Reply& reply);
};
constexpr StepRow kSteps[] = {
    {handshake::kStateRead, onStateRead},
    {handshake::kConfigWrite, onConfigWrite},
    {handshake::kCalibrationRead, onCalibrationRead},
    {handshake::kQuery, onQuery},
    {handshake::kResume, onResume},
    {handshake::kChunkWritten, onChunkWritten},
    {handshake::kChunkRead, onChunkRead},
    {handshake::kFirmwareComplete, onFirmwareComplete},
    {handshake::kFirmwareRestart, onFirmwareRestart},
};

} // namespace

// The handler usually moves c.handshake on, so the loop must return right after it; a later row
// could otherwise match the new step and take the same reply twice.
void ContinueHandshake(LinkContext& c, const uint8_t* reply) {
    const Reply r{reply, loadLE<uint16_t>(reply), loadLE<uint16_t>(reply + 2)};
    for (const StepRow& row : kSteps)
        if (row.step == c.handshake) {
            row.onReply(c, r);
            return;
        }
    abortHandshake(c);
}

// The window is the time the stream needs for 19,200,000 bytes, in whole seconds: at 800,000 bytes
// per second it is 24 s, or 24000 ms. A rate of 0, or one above 19,200,000, opens no window. A
// running timer is left alone, so repeated calls do not extend it.
void StartResumeWindow(LinkContext& c) {
    if (!linkFamily().resume) return;
    if (c.resumeTimer.open && uv_is_active(reinterpret_cast<uv_handle_t*>(&c.resumeTimer.handle))) return;
    const uint32_t rate = FamilyBByteRate(record(c));
    if (rate == 0) return;
    const uint32_t seconds = 19'200'000u / rate;
    if (seconds == 0) return;
    StartTimer(c, c.resumeTimer, onResumeWindow, uint64_t(seconds) * 1000);
}

void ResumeTimeout(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    StopTimer(c.resumeTimer);
    if (c.device->linkState != link::kLost) AnnounceState(c, link::kLost);
    // Without this flag the next state read cannot take the resume path and configures the device
    // afresh.
    c.autoReconnect = false;
    CloseLink(c, false);
}

} // namespace varnik::knet
