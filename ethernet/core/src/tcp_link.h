// The TCP device link of the host: per device number one LinkContext with the
// three connections to the device ("cmd", "adc", "dac"), their greeting and
// 1024-byte block framing, the connection sequence with its port layout, the
// link states clients see, the timers, the reconnect policy, the frame of the
// command exchange that opening and closing pass through, the opening
// handshake (with family A's firmware update and family B's resume) and the
// record updates sent to every process. Everything runs on the host's loop
// thread and nothing blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <uv.h>

#include "internal.h"
#include "varnik/knet/description.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knet {

struct LinkContext;

// Channel states.
namespace channel {
inline constexpr int32_t kIdle = 0;
inline constexpr int32_t kConnecting = 1;
inline constexpr int32_t kClosing = 2;
inline constexpr int32_t kGreetingLength = 3;
inline constexpr int32_t kGreetingBody = 4;
inline constexpr int32_t kReady = 5;
} // namespace channel

inline constexpr uint32_t kBlockSize = 1024;
inline constexpr uint32_t kMaxGreeting = 2048;

struct LinkChannel;
using ChannelHook = void (*)(LinkChannel&);
using DataHook = void (*)(LinkChannel&, const uint8_t* blocks, uint32_t count);

struct LinkChannel {
    LinkContext* owner = nullptr;
    uv_loop_t* loop = nullptr;
    const char* name = "";
    uv_tcp_t tcp{};
    bool tcpOpen = false;
    uv_connect_t connectRequest{};
    bool connecting = false;
    // A write stays in flight for the loop until its callback, which comes on
    // the loop's next turn: after the device's reply to it, and when replies
    // keep arriving within one turn's reading, after many more. The next block
    // goes out once every byte of the last one is with the socket, on a
    // request of the pool or, past it, one made for that write.
    static constexpr int kWriteRequests = 8;
    uv_write_t writeRequests[kWriteRequests]{};
    bool writeBusy[kWriteRequests] = {};
    uint32_t writesUnreported = 0;
    bool writing = false; // a write's callback is outstanding
    uv_timer_t rateTimer{};
    bool rateTimerOpen = false;
    ChannelHook stateHook = nullptr;
    ChannelHook writeDoneHook = nullptr;
    DataHook dataHook = nullptr;
    // False while what is read next has no room where it goes: the reading
    // pauses and is looked at again every millisecond.
    bool (*roomHook)(LinkChannel&) = nullptr;
    bool held = false;
    uint32_t blocksPerDelivery = 1;
    uint32_t rateLimit = 0; // KiB per second, 0 = none
    int32_t writesPerSecond = 0;
    int32_t kibPerSecond = 0;
    uint32_t tickCount = 0;
    uint32_t bytesReceived = 0;
    uint32_t writesIssued = 0;
    int32_t state = channel::kIdle;
    uint8_t* sendBlock = nullptr;
    uint8_t* receive = nullptr;
    uint32_t maxBlocks = 1;
    uint32_t keepAlive = 0; // seconds; also switches no-delay on
    bool reading = false;
    uint32_t budget = 0; // bytes per rate tick
    uint32_t tickBytes = 0;
    uint32_t greetingLength = 0;
    uint8_t* greetingBody = nullptr;
    uint8_t lengthBytes[4] = {};
    uint32_t fill = 0;
};

// A timer of the loop that is opened when first needed and closed with the link.
struct LinkTimer {
    uv_timer_t handle{};
    bool open = false;
    bool closing = false;
};

namespace op {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kStateRead = 1;
inline constexpr uint32_t kConfigWrite = 2; // put info or set default info
inline constexpr uint32_t kCalibrationRead = 3;
inline constexpr uint32_t kRaw = 4;
inline constexpr uint32_t kDigitalInput = 5;
inline constexpr uint32_t kDigitalOutput = 6;
inline constexpr uint32_t kDigitalEnable = 7;
inline constexpr uint32_t kAdcStart = 8;
inline constexpr uint32_t kDacStart = 9;
inline constexpr uint32_t kStop = 11;
inline constexpr uint32_t kDrain = 12;
inline constexpr uint32_t kSecondWait = 13;
inline constexpr uint32_t kFinalWrite = 14;
inline constexpr uint32_t kCalibrationWrite = 17;
inline constexpr uint32_t kClose = 20;
} // namespace op

// Bits of the stop kind.
namespace stop {
inline constexpr uint32_t kAdc = 1;
inline constexpr uint32_t kDac = 2;
inline constexpr uint32_t kAutomatic = 4;
} // namespace stop

namespace handshake {
inline constexpr uint32_t kDone = 0;
inline constexpr uint32_t kStateRead = 1;
inline constexpr uint32_t kConfigWrite = 2;
inline constexpr uint32_t kCalibrationRead = 3;
inline constexpr uint32_t kQuery = 18;
inline constexpr uint32_t kResume = 19;
inline constexpr uint32_t kChunkWritten = 21;
inline constexpr uint32_t kChunkRead = 22;
inline constexpr uint32_t kFirmwareComplete = 23;
inline constexpr uint32_t kFirmwareRestart = 24;
} // namespace handshake

// Device command codes of the link.
namespace cmd {
inline constexpr uint16_t kStateRead = 0;
inline constexpr uint16_t kConfigWrite = 18;
inline constexpr uint16_t kChunkWrite = 514;
inline constexpr uint16_t kChunkRead = 515;
inline constexpr uint16_t kFirmwareComplete = 516;
inline constexpr uint16_t kFirmwareRestart = 519;
inline constexpr uint16_t kCalibrationWrite = 1300;
inline constexpr uint16_t kReconnectQuery = 1360;
inline constexpr uint16_t kCloseStreaming = 1361;
} // namespace cmd

inline constexpr uint32_t kChunkSize = 264;

struct LinkContext {
    DeviceContext* device = nullptr; // the host's view: link state, address, queue, record
    IpcHost* host = nullptr;
    uint32_t number = 0;
    const FamilyDescription* family = nullptr;
    LinkChannel channels[3]; // command, ADC, DAC
    LinkTimer pollTimer, tickTimer, linkTimer, resumeTimer, operationTimer;
    // The guests learn the ADC position from the ring's header; the progress
    // message reaches them at most every few milliseconds, the last one after
    // this timer when deliveries stop.
    LinkTimer progressTimer;
    uint64_t lastWakeSamples = 0; // the ADC total and the time when the ring's sleepers were last woken
    int64_t lastWakeTime = 0;
    int64_t heldSince = 0; // perfCounter since the ADC reading waits for a slow reader, 0 when it does not
    int64_t lastGuestProgress = 0; // perfCounter of the last progress sent to the guests
    bool guestProgressDue = false;
    // The large buffers are allocated when the device is first opened.
    std::unique_ptr<uint8_t[]> dacStaging; // 64 blocks
    std::unique_ptr<uint8_t[]> adcReceive; // 64 blocks
    uint8_t dacSend[kBlockSize] = {};
    uint8_t commandSend[kBlockSize] = {};
    uint8_t commandReceive[kBlockSize] = {};
    uint8_t dacReceive[kBlockSize] = {};
    WireAddress local{};
    int32_t adcPortOffset = 1;
    uint32_t connectTimeout = 10000;
    uint32_t commandTimeout = 10000;
    bool openComplete = false;
    bool closing = false;
    bool autoStopWanted = false;
    bool noticePending = false;
    bool recordChanged = false;
    uint32_t handshake = handshake::kDone;
    int32_t spacing = 0;
    bool deferredConnect = false;
    uint32_t operation = op::kNone;
    uint32_t lastType = 0; // the request most recently taken, kept after its answer
    uint32_t stopKind = 0;
    uint32_t rawRequester = 0;
    DescriptionState description;
    uint8_t configBlock[kConfigBlockSize] = {};
    bool autoReconnect = false;
    int16_t pendingModify = 0;
    std::vector<uint8_t> calibration; // empty: none
    bool haveCalibration = false;
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint32_t imageOffset = 0;
    uint32_t tickCounter = 0;
    uint32_t summedWrites = 0;
    uint32_t summedKiB = 0;
    int64_t span100ms = 0;
    int64_t lastAdcArrival = -1;
    bool finishingClose = false; // LinkDown waits for the one-second and resume timers
    SampleMapping adcMapping, dacMapping;
    // The stream fields the sample rings keep; the handshake resets them.
    struct Stream {
        uint32_t adcPosition = 0, adcWraps = 0, adcBlocks = 0;
        uint32_t dacPosition = 0, dacWraps = 0, dacBlockIndex = 0, dacBlockCount = 0;
        uint64_t adcSamples = 0, adcMillis = 0, dacSamples = 0, dacMillis = 0;
        uint64_t adcRate = 1, dacRate = 1; // words per second
        uint32_t capturedChannel = 0;      // the channel mask and packet size the ADC started with
        uint16_t capturedPacket = 0;
        int64_t lastDacDelivery = 0; // CLOCK_MONOTONIC ns, 0 = none
        uint32_t mismatches = 0;
        uint64_t expectedBlock = 0;
        uint32_t ppsPosition = 0, criticalPosition = 0;
        uint32_t startCount = 0;
        uint64_t dacBlocks = 0; // DAC blocks staged since the DAC start
    } stream;
};

// ---- channels ----
void SetUpChannel(LinkContext& c, int index);
int ConnectChannel(LinkChannel& ch, const WireAddress& remote, const WireAddress& local);
void SetBlocksPerDelivery(LinkChannel& ch, uint32_t n);
void SendBlock(LinkChannel& ch, uint32_t length);
void CloseChannel(LinkChannel& ch);
// The reader of a channel, apart from the socket: the room for the next bytes
// (nullptr and 0 when none is offered) and the arrival of n bytes there.
void ChannelBuffer(LinkChannel& ch, uint8_t** at, uint32_t* room);
void ChannelArrived(LinkChannel& ch, uint32_t n);

// ---- the context ----
void InitDeviceContext(LinkContext& c, DeviceContext& device, IpcHost& host, uint32_t number);
void StartLink(LinkContext& c, const uint8_t* message);
void ConnectLink(LinkContext& c);
// firstChoice: from the family's first port offset, else from the current one.
void ConnectAdcChannel(LinkContext& c, bool firstChoice);
void CloseLink(LinkContext& c, bool forget);
void LinkDown(LinkContext& c);
void AnnounceState(LinkContext& c, int32_t state);
bool LinkGone(const LinkContext& c);

// ---- the request frame ----
void ExecuteRequest(LinkContext& c, uint32_t requester, const uint8_t* message, uint32_t size);
void AnswerRequest(LinkContext& c, int32_t value);
void FailRequest(LinkContext& c);
void SendCommandBlock(LinkContext& c, int timerMode);
void LinkReady(LinkContext& c);
void CommandReplyReceived(LinkChannel& ch, const uint8_t* block, uint32_t count);
void CommandWriteDone(LinkChannel& ch);
void ReadState(LinkContext& c);
void CloseRequest(LinkContext& c);
void ApplyNewInfo(LinkContext& c, const _ADC_INFO_EXT& fresh);
void ResetToDefaults(LinkContext& c);
void WriteCalibration(LinkContext& c, const _ADC_INFO_EXT& request);
void StartStream(LinkContext& c, uint32_t converter);
void StopStream(LinkContext& c, uint32_t converter);
void AutoStop(LinkContext& c);
// The requests that turn into device commands (every type but open, bind,
// close, lock, unlock, state read and send record), in link state 0.
void ExecuteDeviceRequest(LinkContext& c, uint32_t requester, uint8_t type, const uint8_t* message);
// The replies of those commands (CommandReply from step 4 on); false when the
// reply is to be forwarded to the raw-command requester.
bool DeviceCommandReply(LinkContext& c, const uint8_t* block);
void OperationTimerExpired(uv_timer_t* t);
// The family's ADC rate limit (KiB/s, 0 = none) for a started or resumed stream.
uint32_t AdcRateLimit(LinkContext& c);
void OpenTimer(LinkContext& c, LinkTimer& t);
void StartTimer(LinkContext& c, LinkTimer& t, uv_timer_cb cb, uint64_t ms, uint64_t repeat = 0);
void LinkTimerExpired(uv_timer_t* t); // the command time-out
void PollExpired(uv_timer_t* t);
void StopTimer(LinkTimer& t);

// ---- the handshake ----
void CommandChannelState(LinkChannel& ch);
void ContinueHandshake(LinkContext& c, const uint8_t* reply);
void ReadConfiguration(LinkContext& c);
void ResumeTimeout(uv_timer_t* t);
void StartResumeWindow(LinkContext& c);
// What the link does per family beyond the family constants.
struct LinkFamilyRow {
    char letter;
    bool firmwareUpdate; // the handshake replaces outdated firmware
    bool resume;         // a stream cut by a loss resumes; its ADC reading is rate-limited
    bool deviceReports;  // configuration replies raise the device-error and channel-bits reports
    // While the ADC runs the configuration is written in mode (2, 0); a device
    // with a model number below 3 cannot be reconfigured then at all.
    bool streamingConfig;
};
const LinkFamilyRow& linkFamily();

// The image family A's device must be given, or nullptr (tests replace it).
using FirmwareLookup = const uint8_t* (*)(const uint8_t* description, uint32_t* size);
extern FirmwareLookup firmwareLookup;

// ---- the sample rings ----
// The ADC channel's data hook: count blocks of 1024 bytes (the buffer is the
// channel's own; the status-bit scan may change it).
void AdcBlocksReceived(LinkChannel& ch, const uint8_t* blocks, uint32_t count);
// Whether the ADC ring has room for the next reading without writing over
// words a registered reader has not taken (or the reader was waited for long
// enough). Frees the slots of readers that died.
bool AdcRingHasRoom(LinkChannel& ch);
// The DAC channel's write-done hook; also run once when a DAC start is acknowledged.
void DacFeeder(LinkChannel& ch);
// The stream fields into the record and to every process (messages 12 and 13).
void PublishAdcPosition(LinkContext& c, int64_t now);
// A ring the host (re)opens may hold another stream's progress in its header
// (a guest kept it open): the header takes the record's.
void PublishRecordProgress(LinkContext& c);
void PublishDacPosition(LinkContext& c);

// ---- record updates ----
_ADC_INFO_EXT& record(LinkContext& c);
void ModifyCode(_ADC_INFO_EXT& r);
void SendRecordToClients(LinkContext& c);
// The put-info change log into out (at most 1024 bytes, terminator included);
// false when nothing differs.
bool FormatPutInfoChanges(const _ADC_INFO_EXT& old, const _ADC_INFO_EXT& fresh, char* out, std::size_t size);
void LogPutInfo(LinkContext& c, uint32_t requester, const _ADC_INFO_EXT& fresh);
void ReportDeviceError(void* context, uint32_t bits);
void ReportChannelBits(void* context, uint32_t bits, uint32_t value);
// Runs the description's ApplyDeviceConfig on the stored block (family A with the reports).
void ApplyStoredConfig(LinkContext& c);
void ApplyCalibrationIfAny(LinkContext& c);
uint32_t serialOf(const LinkContext& c);

DeviceLink* makeTcpLink(IpcHost& host);
LinkContext* linkContextOf(DeviceContext& device);

} // namespace varnik::knet
