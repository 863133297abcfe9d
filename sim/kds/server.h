// kds-sim's state: the devices given on its command line with their
// settings and sample buffers, the connected clients and the fault switches.
// One server per process (`g`), reached by every part of the program from
// the event loop's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <uv.h>

#include "models.h"
#include "protocol.h"
#include "varnik/os/shm.h"

namespace varnik::sim::kds {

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

extern Server g;

// A device's calibration as the server holds it after a reset.
void defaultCalibration(Device& d);

} // namespace varnik::sim::kds
