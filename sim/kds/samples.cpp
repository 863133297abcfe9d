// The sample buffers of kds-sim's devices and their producer.
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "output.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"

namespace varnik::sim::kds {
namespace {

void produce(Device& d, double seconds) {
    if (!d.adc || !d.running[0]) return;
    const uint32_t channels = std::max(1, __builtin_popcount(d.adcMask & 3));
    const uint64_t frames = uint64_t(std::llround(seconds * d.adcRate));
    const uint32_t ring = ringWords(d);
    const bool wide = d.spec.adc32();
    const double full = wide ? 2147483647.0 : 32767.0;
    auto* words = static_cast<int16_t*>(d.adc->data());
    for (uint64_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            d.phase[ch] += 2 * M_PI * g.tone * (ch + 1) / d.adcRate;
            if (d.phase[ch] > 2 * M_PI) d.phase[ch] -= 2 * M_PI;
            const double v = g.amplitude * full * std::sin(d.phase[ch]);
            const uint64_t at = d.written % ring;
            if (wide) {
                const int32_t s = int32_t(v);
                std::memcpy(words + at, &s, 4);
                d.written += 2;
            } else {
                words[at] = int16_t(v);
                d.written += 1;
            }
        }
    }
}

// Where a buffer's bytes can be read from outside (numpy maps the file).
std::string dataPath(const std::string& name, bool fileBacked) {
    const std::string posix = os::mapObjectName(name).posix;
    if (!fileBacked) return "/dev/shm" + posix;
    std::error_code ec;
    return (os::runtimeDir(ec) / (posix.substr(1) + ".shm")).string();
}

} // namespace

void onTick(uv_timer_t*) {
    const uint64_t now = uv_hrtime();
    const double seconds = double(now - g.lastTick) * 1e-9;
    g.lastTick = now;
    for (auto& [n, d] : g.devices) {
        produce(d, std::min(seconds, 0.2));
        if (d.running[0]) broadcast(position(d));
    }
}

bool createBuffers(Device& d) {
    for (const char* stream : {"adc", "dac"}) {
        const std::string name =
            "Global\\kds_" + std::string(stream) + "." + d.spec.name + "." + std::to_string(d.number);
        std::error_code ec;
        // Written at the stream's rate: memory that is never written back to
        // a disk, every page given when the buffer is made.
        os::ShmOptions options;
        options.reserve = true;
        const uint32_t size = stream[0] == 'a' ? d.spec.adcBufferSize : d.spec.dacBufferSize;
        auto block = os::SharedMemory::open(name, size, os::OpenMode::CreateOrOpen, ec, options);
        if (!block && ec == std::errc::no_space_on_device) {
            // Shared memory too small for the buffer: a file of the runtime
            // directory still works (its openers look there too).
            std::fprintf(stderr,
                         "kds-sim: %s has no room in shared memory: a file of the runtime directory\n",
                         name.c_str());
            options.fileBacked = true;
            options.reserve = false;
            block = os::SharedMemory::open(name, size, os::OpenMode::CreateOrOpen, ec, options);
        }
        if (!block) {
            std::fprintf(stderr, "kds-sim: cannot create %s: %s\n", name.c_str(), ec.message().c_str());
            return false;
        }
        std::printf("device %u %s %s %s\n", d.number, d.spec.name.c_str(), stream,
                    dataPath(name, options.fileBacked).c_str());
        (stream[0] == 'a' ? d.adc : d.dac) = std::move(block);
    }
    return true;
}

} // namespace varnik::sim::kds
