// Fuzz target of the host's readers of the device's command replies: the
// opening handshake (configuration blocks, calibration data, the
// auto-reconnect and resume answers, firmware chunk acknowledgements and
// read-backs) and the replies of an open link to each device command. The
// first input byte picks the family, the second the handshake step the replies
// arrive in (modulo 10; on the open link its tens pick the command in flight),
// the third the calibration length; the rest is a run of 1024-byte
// reply blocks. The device context runs on a loop of its own with no socket
// and no clients: what it sends goes nowhere, what it closes closes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tcp_link.h"

namespace knet = varnik::knet;

namespace {

const uint8_t* fakeImage(const uint8_t*, uint32_t* size) {
    static uint8_t image[600];
    for (uint32_t i = 0; i < sizeof image; ++i)
        image[i] = static_cast<uint8_t>(i * 31 + 7);
    *size = sizeof image;
    return image;
}

constexpr uint32_t kSteps[] = {knet::handshake::kStateRead,       knet::handshake::kConfigWrite,
                               knet::handshake::kCalibrationRead, knet::handshake::kQuery,
                               knet::handshake::kResume,          knet::handshake::kChunkWritten,
                               knet::handshake::kChunkRead,       knet::handshake::kFirmwareComplete,
                               knet::handshake::kFirmwareRestart, knet::handshake::kDone};

// The commands a reply on the open link may answer, with the request each serves.
struct InFlight {
    uint32_t operation;
    uint8_t request;
};
constexpr InFlight kOperations[] = {
    {knet::op::kStateRead, knet::msg::kGetInfo},
    {knet::op::kConfigWrite, knet::msg::kPutInfo},
    {knet::op::kCalibrationRead, knet::msg::kGetResolution},
    {knet::op::kRaw, knet::msg::kProcessCommand},
    {knet::op::kDigitalInput, knet::msg::kGetDigInput},
    {knet::op::kDigitalOutput, knet::msg::kSetDigOutput},
    {knet::op::kDigitalEnable, knet::msg::kSetDigOutEnable},
    {knet::op::kAdcStart, knet::msg::kStart},
    {knet::op::kDacStart, knet::msg::kStart},
    {knet::op::kStop, knet::msg::kStop},
    {knet::op::kFinalWrite, knet::msg::kStop},
    {knet::op::kCalibrationWrite, knet::msg::kSetResolution},
    {knet::op::kClose, knet::msg::kClose},
    {knet::op::kNone, knet::msg::kGetData},
};

void runUntilClosed(uv_loop_t* loop) {
    for (int i = 0; i < 100 && uv_run(loop, UV_RUN_NOWAIT) != 0; ++i) {
    }
}

void closeTimer(knet::LinkTimer& t) {
    if (t.open && !t.closing) {
        t.closing = true;
        uv_close(reinterpret_cast<uv_handle_t*>(&t.handle), [](uv_handle_t* h) {
            auto* timer = reinterpret_cast<knet::LinkTimer*>(h);
            timer->open = timer->closing = false;
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static uv_loop_t loop;
    static bool loopReady = (uv_loop_init(&loop), true);
    (void)loopReady;
    static const char kLetters[] = "ABCDE";
    const knet::FamilyTraits* traits = knet::familyTraits(kLetters[data[0] % 5]);
    knet::DriverGlobals& g = knet::globals();
    g.family = traits;
    g.constants = traits->constants;
    knet::firmwareLookup = fakeImage;

    static knet::IpcHost host; // never a host: every message goes nowhere
    host.loop = &loop;
    auto device = std::make_unique<knet::DeviceContext>();
    uv_timer_init(&loop, &device->nextTimer);
    device->nextTimer.data = device.get();
    device->host = &host;
    auto c = std::make_unique<knet::LinkContext>();
    knet::InitDeviceContext(*c, *device, host, 0);
    device->address.family = 2;
    device->address.portBE = 0x3412;
    device->busy = true;
    device->requestType = knet::msg::kOpen;
    c->lastType = knet::msg::kOpen;
    c->handshake = kSteps[data[1] % (sizeof kSteps / sizeof kSteps[0])];
    device->linkState = c->handshake == knet::handshake::kDone ? knet::link::kOpen : knet::link::kConfiguring;
    if (c->handshake == knet::handshake::kDone) {
        const InFlight& f = kOperations[(data[1] / 10) % (sizeof kOperations / sizeof kOperations[0])];
        c->operation = f.operation;
        device->requestType = f.request;
        c->stopKind = data[2] & 7;
        c->rawRequester = 3;
        c->calibration.assign(c->description.calibrationLength, 0);
        c->haveCalibration = c->description.calibrationLength <= knet::kBlockSize - 8;
    }
    if (c->handshake == knet::handshake::kResume) device->linkState = knet::link::kResuming;
    c->description.calibrationLength = data[2] * 4u;
    c->adcReceive.reset(new uint8_t[64 * knet::kBlockSize]());
    c->dacStaging.reset(new uint8_t[64 * knet::kBlockSize]());
    if (c->handshake >= knet::handshake::kChunkWritten) {
        c->image = fakeImage(nullptr, &c->imageSize);
        c->imageOffset = (data[2] % 3) * knet::kChunkSize;
    }
    if (c->handshake == knet::handshake::kCalibrationRead) {
        c->calibration.assign(c->description.calibrationLength, 0);
        c->haveCalibration = c->description.calibrationLength <= knet::kBlockSize - 8;
    }
    uint8_t block[knet::kBlockSize];
    for (size_t at = 3; at < size; at += knet::kBlockSize) {
        const size_t n = size - at < knet::kBlockSize ? size - at : knet::kBlockSize;
        std::memset(block, 0, sizeof block);
        std::memcpy(block, data + at, n);
        knet::CommandReplyReceived(c->channels[0], block, 1);
        runUntilClosed(&loop);
    }
    knet::CloseLink(*c, true);
    runUntilClosed(&loop);
    for (knet::LinkTimer* t :
         {&c->tickTimer, &c->resumeTimer, &c->linkTimer, &c->pollTimer, &c->operationTimer})
        closeTimer(*t);
    uv_close(reinterpret_cast<uv_handle_t*>(&device->nextTimer), nullptr);
    runUntilClosed(&loop);
    return 0;
}
