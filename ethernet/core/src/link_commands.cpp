// The client requests that become device commands on an open link: put data
// with the exclusive hold, put info, set default info, digital input and
// output, raw commands, calibration read, write and save, the start and stop
// of the ADC and DAC streams with the stop's drain waits, the automatic stop
// when the client that started the ADC goes, and the replies of all of them.
// One command is in flight at a time (the current operation); what differs
// per family is read from the family's rows.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "tcp_link.h"
#include "varnik/os/bytes.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

namespace {

constexpr uint32_t kRecordAt = kHeaderSize;
// This offset and the next count from the start of the record, so putData adds kRecordAt to reach
// them in a message.
constexpr uint32_t kModaAt = 720;
constexpr uint32_t kModifyAt = 884;
constexpr uint64_t kStopWaitMs = 1000;
// Upper bound for each of the two waits in the stop sequence.
constexpr uint16_t kFullStop = 0xFFFF;
constexpr int32_t kDigitalRefused = 13;

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The hold lives in the high byte of ModaADC: 0x0100 is held, 0x00FF is not.
bool held(LinkContext& c) {
    return (record(c).ModaADC >> 8) != 0;
}

// Family A while its ADC runs: the configuration is written in mode (2, 0),
// and a device with a model number below 3 takes none at all.
bool streamingConfig(LinkContext& c) {
    return linkFamily().streamingConfig && record(c).Start != 0;
}
bool frozenWhileStreaming(LinkContext& c) {
    return streamingConfig(c) && record(c).ModelNumber < 3;
}

// Clears the whole block first, so no bytes of the previous command go out, then writes the
// header: code at 0, status at 2, length at 4. Callers add their payload afterwards.
void zeroBlock(LinkContext& c, uint16_t code, uint16_t status, uint32_t length) {
    std::memset(c.commandSend, 0, kBlockSize);
    storeLE<uint16_t>(c.commandSend, code);
    storeLE<uint16_t>(c.commandSend + 2, status);
    storeLE<uint32_t>(c.commandSend + 4, length);
}

// A configuration write (code 18) with the two mode arguments.
void sendConfig(LinkContext& c, uint32_t operation, uint16_t first, uint16_t second, int timerMode) {
    // DeviceCommandReply tells replies apart by this value, so it must be set before the block is
    // sent.
    c.operation = operation;
    c.family->BuildConfigCommand(c.description, record(c), c.commandSend, first, second);
    ApplyCalibrationIfAny(c);
    // Stream starts and stops travel through here as well; to the device they are configuration
    // writes that differ in the two mode arguments.
    storeLE<uint16_t>(c.commandSend, cmd::kConfigWrite);
    SendCommandBlock(c, timerMode);
}

bool dacWriteInFlight(const LinkContext& c) {
    return c.channels[2].writing;
}

// Clears the mapped DAC samples, two bytes each, and the play position and counters. Without a
// mapping only the counters are reset.
void zeroDac(LinkContext& c) {
    if (c.dacMapping.view) std::memset(c.dacMapping.view, 0, std::size_t(c.dacMapping.samples) * 2);
    c.stream.dacPosition = c.stream.dacWraps = 0;
    c.stream.dacBlockIndex = c.stream.dacBlockCount = 0;
    c.stream.dacSamples = c.stream.dacMillis = 0;
}

// Ends a request without an answer (an automatic stop has no requester).
void finishQuietly(LinkContext& c) {
    c.operation = op::kNone;
    // Releases the device only if a request actually holds it.
    if (c.device->busy) requestDone(*c.device);
}

void countChange(LinkContext& c) {
    // A pending value of -1, which is a client's ModifyCode of 0xFFFF read as signed, asks that
    // this write not count as a change. The value is used once and goes back to 0.
    if (c.pendingModify != -1) ModifyCode(record(c));
    c.pendingModify = 0;
}

void storeReply(LinkContext& c, const uint8_t* block) {
    // The device's answer, not the block that was sent, becomes the stored configuration.
    std::memcpy(c.configBlock, block, kConfigBlockSize);
    ApplyStoredConfig(c);
    ApplyCalibrationIfAny(c);
}

// Stop sequence, step 4 and 5: the stop kind is taken and cleared.
void endStop(LinkContext& c, bool done) {
    const uint32_t kind = c.stopKind;
    c.stopKind = 0;
    // An automatic stop ends without an answer whether or not it succeeded; otherwise done chooses
    // between success and failure.
    if (kind & stop::kAutomatic)
        finishQuietly(c);
    else if (done)
        AnswerRequest(c, 0);
    else
        FailRequest(c);
}

void stopped(LinkContext& c) {
    zeroDac(c);
    _ADC_INFO_EXT& r = record(c);
    ModifyCode(r);
    r.PointerDAC = 0;
    SendRecordToClients(c);
}

// Changes only the record and the hold, with no device command, so the answer goes out at once. Of
// ModaADC only the high byte is taken from the client.
void putData(LinkContext& c, uint32_t requester, const uint8_t* m) {
    DeviceContext& d = *c.device;
    _ADC_INFO_EXT& r = record(c);
    const uint16_t moda = loadLE<uint16_t>(m + kRecordAt + kModaAt);
    const uint16_t high = moda & 0xFF00;
    // The hold belongs to its owner: nobody else may take or drop it.
    if (held(c) && d.exclusiveHolder != requester && high != (r.ModaADC & 0xFF00)) {
        AnswerRequest(c, 128);
        return;
    }
    // Both tests need the old ModaADC, so they come before it is overwritten. Going from 0 to
    // 0x0100 makes the requester the holder; going back below 256 clears the holder.
    if (r.ModaADC < 256 && moda >= 256) d.exclusiveHolder = requester;
    if (r.ModaADC >= 256 && moda < 256) d.exclusiveHolder = 0;
    r.ErrorCode = 0;
    // The low byte stays as it was: a record value of 0x0012 and a request of 0x0134 give 0x0112.
    r.ModaADC = static_cast<uint16_t>((r.ModaADC & 0xFF) | high);
    r.ModifyCode = loadLE<uint16_t>(m + kRecordAt + kModifyAt);
    SendRecordToClients(c);
    AnswerRequest(c, 0);
}

// What differs between the three digital requests: the message type that selects the row, the
// operation that identifies the reply, the command code and the timer mode for SendCommandBlock.
struct DigitalRow {
    uint8_t type;
    uint32_t operation;
    uint16_t code;
    int timerMode;
};
constexpr DigitalRow kDigital[] = {
    {msg::kGetDigInput, op::kDigitalInput, 1, 2},
    {msg::kSetDigOutput, op::kDigitalOutput, 2, 1},
    {msg::kSetDigOutEnable, op::kDigitalEnable, 3, 1},
};

void digital(LinkContext& c, const DigitalRow& row, const uint8_t* m) {
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    const _ADC_INFO_EXT& r = record(c);
    // An input request carries no word, so its message is not read.
    const uint32_t word = row.type == msg::kGetDigInput ? 0 : loadLE<uint32_t>(m + kRecordAt);
    c.operation = row.operation;
    zeroBlock(c, row.code, 0, 0);
    if (row.type == msg::kSetDigOutput) {
        // The command carries both the output and the enable word. The one the client did not name
        // is filled from the record, otherwise setting one would zero the other. The record itself
        // changes only when the device replies.
        storeLE<uint32_t>(c.commandSend + 220, word);
        storeLE<uint32_t>(c.commandSend + 316, r.DigitalOutEnable);
    } else if (row.type == msg::kSetDigOutEnable) {
        storeLE<uint32_t>(c.commandSend + 220, r.DigitalOutput);
        storeLE<uint32_t>(c.commandSend + 316, word);
    }
    SendCommandBlock(c, row.timerMode);
}

// Forwards a client's own command block unchanged. DeviceCommandReply does not handle this
// operation and returns false for it, so the caller of that function has to deal with the reply.
void raw(LinkContext& c, uint32_t requester, const uint8_t* m) {
    DeviceContext& d = *c.device;
    // Under the hold only its owner may talk to the device directly.
    if (held(c) && d.exclusiveHolder != requester) {
        AnswerRequest(c, 128);
        return;
    }
    c.operation = op::kRaw;
    std::memset(c.commandSend, 0, kBlockSize);
    std::memcpy(c.commandSend, m + kRecordAt, kCommandBlockSize);
    const uint16_t code = loadLE<uint16_t>(c.commandSend);
    c.rawRequester = requester;
    // If no reply ends the request within commandTimeout, OperationTimerExpired fails it.
    StartTimer(c, c.operationTimer, OperationTimerExpired, c.commandTimeout);
    SendCommandBlock(c, code == 0 || code == 1025 ? 2 : 0);
}

uint32_t calibrationLength(const LinkContext& c) {
    return c.description.calibrationLength;
}

// True only when calibration data is loaded, has exactly the length the device describes, and fits
// one block behind the 8-byte header. The copies to and from a block rely on all of this.
bool calibrationUsable(const LinkContext& c) {
    const uint32_t n = calibrationLength(c);
    return n != 0 && c.haveCalibration && c.calibration.size() == n && n <= kBlockSize - 8;
}

// Needs only a known length, not loaded data. The words arrive with the reply, which is handled
// under kCalibrationRead.
void readCalibration(LinkContext& c) {
    if (calibrationLength(c) == 0) {
        FailRequest(c);
        return;
    }
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    c.operation = op::kCalibrationRead;
    zeroBlock(c, static_cast<uint16_t>(globals().constants.calibrationCode), 1, calibrationLength(c));
    SendCommandBlock(c, 0);
}

// Sends the whole calibration buffer, with status 1 from WriteCalibration and 2 from
// saveCalibration. Callers must have checked calibrationUsable, since the copy below does not test
// the size.
void sendCalibration(LinkContext& c, uint16_t status) {
    c.operation = op::kCalibrationWrite;
    zeroBlock(c, cmd::kCalibrationWrite, status, calibrationLength(c));
    std::memcpy(c.commandSend + 8, c.calibration.data(), c.calibration.size());
    SendCommandBlock(c, 0);
}

void saveCalibration(LinkContext& c) {
    if (!calibrationUsable(c)) {
        FailRequest(c);
        return;
    }
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    sendCalibration(c, 2);
}

// The index counts 32-bit words from the start of the calibration buffer, and bits is copied there
// without conversion.
struct CalibrationWord {
    uint32_t index;
    uint32_t bits;
};

// The two words a calibration write changes; false when the request names
// none (nothing to write) and, in *outside, whether a word lies beyond the buffer.
bool calibrationWords(const LinkContext& c, const _ADC_INFO_EXT& host, const _ADC_INFO_EXT& q,
                      CalibrationWord out[2], bool* outside) {
    *outside = false;
    uint32_t ratioAt = 0, offsetAt = 0;
    uint32_t ratioBits = 0, offsetBits = 0;
    switch (q.TypeADC) {
    case 2: {
        const uint32_t ch = q.Channel;
        const uint32_t real = uint32_t(host.QuantityChannelADC) - firstUsableInput(host);
        // Catches a channel count smaller than the first usable input, for which the subtraction
        // above has wrapped around.
        if (host.QuantityChannelADC < firstUsableInput(host) || ch >= real) return false;
        if (ch >= 16) {
            *outside = true;
            return false;
        }
        // Each input has four gain words, so the gain code is capped at 3.
        const uint32_t g = std::min<uint32_t>(q.KodAmplify[ch], 3);
        // With 8 usable inputs, input 2 at gain 1 has its ratio at word 9 and its offset at 41.
        // With exactly 4 inputs the step is 8 words: input 1 at gain 2 gives 14 and 46.
        ratioAt = real == 4 ? 8 * ch + g + 4 : 4 * ch + g;
        offsetAt = ratioAt + 32;
        // The request carries its new values in the first element, whichever channel it names.
        std::memcpy(&ratioBits, &q.DigitalResolChanADC[0], 4);
        std::memcpy(&offsetBits, &q.CalibrOffsetADC[0], 4);
        break;
    }
    case 3:
    case 4: {
        const uint32_t dac = host.QuantityChannelDAC;
        uint32_t k = q.ChannelDAC;
        if (k >= dac) return false;
        if (q.TypeADC == 4) {
            // For type 4 a request passes only with a single DAC and channel 0: k becomes 1 * (0 +
            // 1) = 1, giving words 65 and 67. With two DACs k is at least 2 and nothing is named.
            k = dac * (k + 1);
            if (k >= 2) return false;
        }
        ratioAt = 64 + k;
        offsetAt = 66 + k;
        std::memcpy(&ratioBits, &q.DigitalResolChanDAC[0], 4);
        std::memcpy(&offsetBits, &q.CalibrOffsetDAC[0], 4);
        break;
    }
    default:
        return false;
    }
    const uint64_t words = c.calibration.size() / 4;
    // Both indexes are checked before either word is handed out, so a write never changes just one
    // of the pair. A buffer of 272 bytes has 68 words, the last being 67.
    if (ratioAt >= words || offsetAt >= words) {
        *outside = true;
        return false;
    }
    out[0] = {ratioAt, ratioBits};
    out[1] = {offsetAt, offsetBits};
    return true;
}

void adcStartReply(LinkContext& c) {
    _ADC_INFO_EXT& r = record(c);
    ModifyCode(r);
    SendRecordToClients(c);
    // The limit must be in place first: SetBlocksPerDelivery turns it into the byte budget and
    // then starts the reading.
    c.channels[1].rateLimit = AdcRateLimit(c);
    SetBlocksPerDelivery(c.channels[1], r.QuantityPacketsADC);
    AnswerRequest(c, 0);
}

void dacStartReply(LinkContext& c) {
    _ADC_INFO_EXT& r = record(c);
    ModifyCode(r);
    r.StartDAC = 1;
    SendRecordToClients(c);
    c.stream.dacBlockIndex = c.stream.dacBlockCount = 0;
    c.stream.lastDacDelivery = monotonicNs();
    // Called once by hand to get the DAC feeding going, after the block counters have been reset.
    DacFeeder(c.channels[2]);
    AnswerRequest(c, 0);
}

} // namespace

// Returns the limit in the unit SetBlocksPerDelivery expects, where 0 means unlimited. A byte rate
// of 1000000 with k = 500 gives 1000000 / 2 / 500 = 1000, then 1000 * 10 + 2 = 10002.
uint32_t AdcRateLimit(LinkContext& c) {
    if (!linkFamily().resume) return 0;
    const uint32_t k = loadLE<uint16_t>(c.configBlock + 192);
    // Also keeps the division below from dividing by zero.
    if (k == 0) return 0;
    return (FamilyBByteRate(record(c)) / 2 / k) * 10 + 2;
}

// Refuses under the hold whoever asks, the holder included. Once the family accepts the new
// values, the client normally gets its answer only when the device has replied to the
// configuration write.
void ApplyNewInfo(LinkContext& c, const _ADC_INFO_EXT& fresh) {
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    _ADC_INFO_EXT& r = record(c);
    if (const int32_t result = c.family->AcceptNewInfo(r, fresh); result != 0) {
        AnswerRequest(c, result);
        return;
    }
    // Kept until the reply, when countChange decides whether the write counts as a change.
    c.pendingModify = static_cast<int16_t>(fresh.ModifyCode);
    // The device takes no configuration now, so the accepted record is published and answered
    // without a command.
    if (frozenWhileStreaming(c)) {
        countChange(c);
        SendRecordToClients(c);
        AnswerRequest(c, 0);
        return;
    }
    sendConfig(c, op::kConfigWrite, streamingConfig(c) ? 2 : 0, 0, 1);
}

void ResetToDefaults(LinkContext& c) {
    if (held(c) || frozenWhileStreaming(c)) {
        AnswerRequest(c, 128);
        return;
    }
    // Read before MakeDefaultInfo is given the record, so that the mode reflects the stream as it
    // was.
    const bool streaming = streamingConfig(c);
    c.description.featureBits = 0;
    if (const int32_t result = c.family->MakeDefaultInfo(c.description, record(c), c.configBlock);
        result != 0) {
        // Without usable defaults the link is closed, the new state is announced, and only then
        // does the client get its answer.
        CloseLink(c, false);
        if (result == link::kConfiguring || result == link::kResuming) c.noticePending = true;
        AnnounceState(c, result);
        AnswerRequest(c, status::kIdentification);
        return;
    }
    // Zero rather than -1, so a reset always counts as a change when the reply comes.
    c.pendingModify = 0;
    sendConfig(c, op::kConfigWrite, streaming ? 2 : 0, 0, 0);
}

void WriteCalibration(LinkContext& c, const _ADC_INFO_EXT& request) {
    if (!calibrationUsable(c)) {
        FailRequest(c);
        return;
    }
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    CalibrationWord words[2];
    bool outside = false;
    // There are three outcomes: two words are changed, the request names none and the buffer is
    // sent as it is, or a word lies outside and the request fails with nothing sent.
    if (calibrationWords(c, record(c), request, words, &outside)) {
        for (const CalibrationWord& w : words)
            std::memcpy(c.calibration.data() + 4 * std::size_t(w.index), &w.bits, 4);
    } else if (outside) {
        FailRequest(c);
        return;
    }
    ApplyCalibrationIfAny(c);
    sendCalibration(c, 1);
}

// Converter 0 starts the ADC and any other value the DAC. The ADC is marked as running before the
// command goes out and unmarked if the device refuses; the DAC is marked only in dacStartReply.
void StartStream(LinkContext& c, uint32_t converter) {
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    _ADC_INFO_EXT& r = record(c);
    DebugPrint("[%d/%d] #start %s (cur %d %d)\n", int(c.number), int(serialOf(c)), converter ? "DAC" : "ADC",
               int(r.Start), int(r.StartDAC));
    c.recordChanged = false;
    c.stream.lastDacDelivery = 0;
    LinkContext::Stream& s = c.stream;
    if (converter != 0) {
        // A negative frequency counts as 0, as the cast would otherwise turn it into a huge rate.
        // The product is formed in 64 bits.
        s.dacRate = uint64_t(r.FreqDAC > 0 ? r.FreqDAC : 0) * r.WordsDAC * r.NumberOutDAC;
        s.dacSamples = s.dacMillis = 0;
        s.dacPosition = s.dacWraps = s.dacBlockCount = 0;
        s.dacBlocks = 0;
        PublishDacPosition(c);
        sendConfig(c, op::kDacStart, 0, 1, 0);
        return;
    }
    const FamilyConstants& k = globals().constants;
    r.StartCount = ++s.startCount;
    // Remembers whose stream this is; a stop or a refused start sets it back to 0.
    c.device->starter = c.device->requester;
    s.capturedChannel = r.Channel;
    s.capturedPacket = r.SizePacketADC;
    r.Start = 1;
    s.adcRate = uint64_t(r.WordsADC) * uint64_t(r.FreqADC > 0 ? r.FreqADC : 0) * r.NumberInput;
    s.adcSamples = s.adcMillis = 0;
    r.SamplesADC = r.MillisADC = 0;
    s.adcPosition = s.adcWraps = 0;
    // The first block number expected depends on whether the family counts from 1 or from 0.
    s.expectedBlock = k.counterBaseOne ? 1 : 0;
    s.ppsPosition = s.criticalPosition = k.adcRingSize;
    // The start's publication leaves FlagWord 0: the first delivery aligns the ring.
    PublishAdcPosition(c, monotonicNs());
    quorin::setFlagWord64(&r, 0);
    sendConfig(c, op::kAdcStart, 1, r.StartDAC != 0 ? 1 : 0, 0);
}

// Sends only the first step. The reply starts the drain wait, the timer leads on to a second wait,
// and a stop that includes the ADC then needs a final configuration write before the client is
// answered.
void StopStream(LinkContext& c, uint32_t converter) {
    if (held(c)) {
        AnswerRequest(c, 128);
        return;
    }
    _ADC_INFO_EXT& r = record(c);
    DebugPrint("[%d/%d] #stop %s (cur %d %d)\n", int(c.number), int(serialOf(c)), converter ? "DAC" : "ADC",
               int(r.Start), int(r.StartDAC));
    c.recordChanged = false;
    uint16_t first = 0;
    if (converter == 0) {
        c.device->starter = 0;
        // Stopping the ADC takes the DAC along if it streams or still has a write in flight;
        // stopping the DAC leaves the ADC running.
        c.stopKind = (r.StartDAC == 1 || dacWriteInFlight(c)) ? stop::kAdc | stop::kDac : stop::kAdc;
        // With single-block deliveries the remaining data no longer waits for a larger group to
        // fill.
        SetBlocksPerDelivery(c.channels[1], 1);
        r.Start = 0;
        first = kFullStop;
    } else {
        c.stopKind = stop::kDac;
        zeroDac(c);
    }
    r.StartDAC = 0;
    c.stream.lastDacDelivery = 0;
    sendConfig(c, op::kStop, first, kFullStop, 0);
}

void AutoStop(LinkContext& c) {
    DeviceContext& d = *c.device;
    // A command in flight (a request's or the poll's state read) ends first;
    // a link that is not open stops its stream once it is open again.
    if (d.busy || c.operation != op::kNone || d.linkState != link::kOpen) {
        DebugPrint("[%d/%d] want auto stop", int(c.number), int(serialOf(c)));
        // Only noted here; this function has to be called again once the link is open and free.
        c.autoStopWanted = true;
        if (d.busy) d.pendingStop = true;
        return;
    }
    c.autoStopWanted = false;
    _ADC_INFO_EXT& r = record(c);
    c.stream.lastDacDelivery = 0;
    d.starter = 0;
    DebugPrint("[%d/%d] auto stop\n", int(c.number), int(serialOf(c)));
    c.stopKind = stop::kAdc | stop::kAutomatic;
    // Must be tested before StartDAC is cleared below, or a running DAC would be left out of the
    // stop and get no second wait.
    if (r.StartDAC == 1 || dacWriteInFlight(c)) {
        c.stopKind |= stop::kDac;
        zeroDac(c);
    }
    r.Start = 0;
    r.StartDAC = 0;
    // The stop runs as a request of nobody: others wait until it ends.
    d.busy = true;
    // No client is waiting; the automatic flag in stopKind makes endStop finish without an answer.
    d.requester = 0;
    d.requestType = msg::kStop;
    SetBlocksPerDelivery(c.channels[1], 1);
    sendConfig(c, op::kStop, kFullStop, kFullStop, 0);
}

// Entry point for one client request. The message must hold the full payload for its type after
// the header, as the lengths are not checked here.
void ExecuteDeviceRequest(LinkContext& c, uint32_t requester, uint8_t type, const uint8_t* m) {
    switch (type) {
    case msg::kPutData:
        putData(c, requester, m);
        return;
    case msg::kPutInfo: {
        _ADC_INFO_EXT fresh;
        // Copied into a local record, so the message needs no particular alignment.
        std::memcpy(&fresh, m + kRecordAt, sizeof fresh);
        // The hold only changes what is logged; the refusal itself comes from ApplyNewInfo.
        if (held(c))
            DebugPrint("[%d/%d] putinfo by guest %u EXCLSUIVE!\n", int(c.number), int(serialOf(c)),
                       unsigned(requester));
        else
            LogPutInfo(c, requester, fresh);
        ApplyNewInfo(c, fresh);
        return;
    }
    case msg::kStart:
        StartStream(c, loadLE<uint32_t>(m + kRecordAt));
        return;
    case msg::kStop:
        StopStream(c, loadLE<uint32_t>(m + kRecordAt));
        return;
    case msg::kSendCommand:
    case msg::kProcessCommand:
        raw(c, requester, m);
        return;
    case msg::kSetDefaultInfo:
        ResetToDefaults(c);
        return;
    case msg::kGetResolution:
        readCalibration(c);
        return;
    case msg::kSetResolution: {
        _ADC_INFO_EXT request;
        std::memcpy(&request, m + kRecordAt, sizeof request);
        WriteCalibration(c, request);
        return;
    }
    case msg::kSaveResolution:
        saveCalibration(c);
        return;
    default:
        break;
    }
    for (const DigitalRow& row : kDigital)
        if (row.type == type) {
            digital(c, row, m);
            return;
        }
    // An unknown type gets no answer, but the device must be released or later requests would wait
    // forever.
    finishQuietly(c);
}

// Matches a device reply to the operation in flight. True means the reply was used up here; false
// leaves it to the caller. Code 0 is the device's acceptance, except for calibration commands,
// which expect their own code back.
bool DeviceCommandReply(LinkContext& c, const uint8_t* block) {
    _ADC_INFO_EXT& r = record(c);
    const uint16_t code = loadLE<uint16_t>(block);
    const uint16_t status = loadLE<uint16_t>(block + 2);
    const uint32_t length = loadLE<uint32_t>(block + 4);
    const uint32_t o = c.operation;
    if (code == 0) {
        switch (o) {
        case op::kConfigWrite:
            storeReply(c, block);
            countChange(c);
            SendRecordToClients(c);
            AnswerRequest(c, 0);
            return true;
        case op::kCalibrationRead:
        case op::kCalibrationWrite:
            // A plain configuration block is not the calibration reply that was asked for: its
            // contents are still stored, but the request fails.
            storeReply(c, block);
            SendRecordToClients(c);
            FailRequest(c);
            return true;
        case op::kDigitalInput:
        case op::kDigitalOutput:
        case op::kDigitalEnable:
            // The record takes the values the device reports, not those the client asked for.
            if (o == op::kDigitalInput) r.DigitalInput = loadLE<uint32_t>(block + 216);
            if (o == op::kDigitalOutput) r.DigitalOutput = loadLE<uint32_t>(block + 220);
            if (o == op::kDigitalEnable) r.DigitalOutEnable = loadLE<uint32_t>(block + 316);
            SendRecordToClients(c);
            AnswerRequest(c, 0);
            return true;
        case op::kAdcStart:
            adcStartReply(c);
            return true;
        case op::kDacStart:
            dacStartReply(c);
            return true;
        case op::kStop:
            c.operation = op::kDrain;
            // The wait is skipped with a timeout of 0 when the ADC channel is not reading and no
            // DAC write is in flight; the sequence still passes through the timer.
            StartTimer(c, c.operationTimer, OperationTimerExpired,
                       (c.channels[1].reading || dacWriteInFlight(c)) ? kStopWaitMs : 0);
            return true;
        case op::kFinalWrite:
            stopped(c);
            endStop(c, true);
            return true;
        default:
            return false;
        }
    }
    switch (o) {
    case op::kAdcStart:
        // The device did not start: the record must not say it streams.
        r.Start = 0;
        c.device->starter = 0;
        FailRequest(c);
        return true;
    case op::kConfigWrite:
    case op::kDacStart:
        FailRequest(c);
        return true;
    case op::kCalibrationRead:
        if (code != globals().constants.calibrationCode) return false;
        // A length equal to that of a usable calibration bounds the copy on both sides: it fits
        // the block behind the header and the buffer exactly.
        if (status == 0 && length == calibrationLength(c) && calibrationUsable(c)) {
            std::memcpy(c.calibration.data(), block + 8, length);
            ApplyCalibrationIfAny(c);
            SendRecordToClients(c);
        }
        AnswerRequest(c, status);
        return true;
    case op::kDigitalInput:
    case op::kDigitalOutput:
    case op::kDigitalEnable:
        AnswerRequest(c, kDigitalRefused);
        return true;
    case op::kStop:
    case op::kFinalWrite:
        // A refused stop ends the sequence at once, without the waits or the final write.
        endStop(c, false);
        return true;
    case op::kCalibrationWrite:
        if (code != cmd::kCalibrationWrite) return false;
        ModifyCode(r);
        SendRecordToClients(c);
        AnswerRequest(c, status);
        return true;
    default:
        return false;
    }
}

// One timer serves several operations, and the current one decides what its expiry means. A full
// stop of ADC and DAC can wait up to 1000 ms to drain and then another 1000 ms here.
void OperationTimerExpired(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    switch (c.operation) {
    case op::kRaw:
        FailRequest(c);
        return;
    case op::kDrain:
        c.operation = op::kSecondWait;
        // The second wait is for the DAC alone, so a stop of just the ADC goes straight on.
        StartTimer(c, c.operationTimer, OperationTimerExpired, (c.stopKind & stop::kDac) ? kStopWaitMs : 0);
        return;
    case op::kSecondWait:
        c.operation = op::kFinalWrite;
        // A stop of only the DAC is complete at this point; the final write is sent only when the
        // ADC stops, and its reply then ends the sequence.
        if (!(c.stopKind & stop::kAdc)) {
            stopped(c);
            endStop(c, true);
            return;
        }
        sendConfig(c, op::kFinalWrite, 0, 0, 0);
        return;
    case op::kClose:
        // A device that never answers the close command is closed anyway.
        CloseLink(c, true);
        return;
    // An expiry during any other operation has no effect.
    default:
        return;
    }
}

} // namespace varnik::knet
