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
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <uv.h>

#include "connections.h"
#include "samples.h"
#include "server.h"
#include "varnik/os/socket.h"

namespace varnik::sim::kds {
namespace {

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
