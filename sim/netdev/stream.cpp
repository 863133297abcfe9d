// The ADC stream and DAC capture of netdev-sim (see stream.h).
//
// Options:  --pattern counter|sine   what the samples carry (counter)
//           --sample-words 1|2       16-bit words or 32-bit samples (what the
//                                    family's description claims)
//           --fast                   no pacing: as fast as the socket takes
//           --adc-blocks N           stop sending after N blocks (0 = never)
//           --dac-out FILE           the DAC bytes received are written there
//           --dac-bytes N            at most N of them (0 = all)
//           --dac-rate N             DAC blocks taken per second, as a device
//                                    plays them (1000; 0 = as fast as they come)
// Control lines: gap K (the next block skips K numbers), repeat K (the last K
// blocks are sent again), restart (the next block is numbered 0), gaps M K
// (every M blocks skip K numbers; M 0 = off), pps N (the PPS bit is high in
// the first N/2 of every N samples; 0 = off), critical N (likewise the
// critical-error bit).
//
// The counter is the sample's index in the stream, taken from the block
// number: word j of block n is (n × S + j) mod 65536; a 32-bit sample v is
// ((n × S/2 + v) << 8) | status bits. A gap therefore leaves the counter
// jumping by the lost blocks' words, a repeat or a restart sends the same
// values again.
#include "stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace netdev {

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kMaxPacket = 504;
constexpr uint32_t kPumpBlocks = 64;

struct Stream {
    bool sine = false;
    uint32_t sampleWords = 1;
    bool sampleWordsGiven = false;
    bool fast = false;
    uint64_t blockLimit = 0;
    uint64_t blocksSent = 0;
    uint32_t packet = 480;
    uint64_t gapOnce = 0;
    uint64_t repeatOnce = 0;
    bool restartOnce = false;
    uint64_t gapEvery = 0, gapSize = 0, sinceGap = 0;
    uint32_t ppsPeriod = 0, criticalPeriod = 0;
    std::unique_ptr<std::ofstream> dacOut;
    uint64_t dacLimit = 0, dacWritten = 0;
    uint64_t dacRate = 1000; // blocks per second, 0 = unpaced
    uint64_t dacTaken = 0;   // bytes since dacSince
    std::chrono::steady_clock::time_point dacSince{};
    std::vector<uint8_t> pumpBuffer = std::vector<uint8_t>(kPumpBlocks * kBlock);
    std::size_t pumpAt = 0, pumpEnd = 0; // unsent bytes of the buffer
};

Stream& stream() {
    static Stream s;
    return s;
}

void put16(uint8_t* b, uint32_t at, uint16_t v) {
    std::memcpy(b + at, &v, 2);
}
void put32(uint8_t* b, uint32_t at, uint32_t v) {
    std::memcpy(b + at, &v, 4);
}

uint32_t statusBits(const Stream& s, uint64_t sample) {
    uint32_t bits = 0;
    if (s.ppsPeriod && sample % s.ppsPeriod < s.ppsPeriod / 2) bits |= 0x40;
    if (s.criticalPeriod && sample % s.criticalPeriod < s.criticalPeriod / 2) bits |= 0x20;
    return bits;
}

void fill(const Stream& s, uint8_t* b, uint64_t n) {
    const uint32_t words = s.packet;
    std::memset(b + 2 * words, 0, kBlock - 2 * words);
    if (s.sampleWords == 2) {
        const uint64_t first = n * (words / 2);
        uint32_t* v = reinterpret_cast<uint32_t*>(b);
        if (!s.sine && !s.ppsPeriod && !s.criticalPeriod) {
            // The unpaced benchmark's case: one tight loop.
            const uint32_t base = uint32_t(first);
            for (uint32_t k = 0; k < words / 2; ++k)
                v[k] = ((base + k) & 0xFFFFFF) << 8;
        } else {
            for (uint32_t k = 0; k < words / 2; ++k) {
                const uint64_t i = first + k;
                const uint32_t value = s.sine
                                           ? uint32_t(int32_t(std::lround(4e6 * std::sin(double(i) * 0.001))))
                                           : uint32_t(i & 0xFFFFFF);
                put32(b, 4 * k, (value << 8) | statusBits(s, i));
            }
        }
        if (words % 2) put16(b, 2 * (words - 1), 0);
    } else {
        const uint64_t first = n * words;
        uint16_t* w = reinterpret_cast<uint16_t*>(b);
        if (!s.sine) {
            const uint32_t base = uint32_t(first);
            for (uint32_t j = 0; j < words; ++j)
                w[j] = uint16_t(base + j);
        } else {
            for (uint32_t j = 0; j < words; ++j)
                w[j] = uint16_t(int16_t(std::lround(10000 * std::sin(double(first + j) * 0.001))));
        }
    }
    std::memcpy(b + 1016, &n, 8);
}

} // namespace

int streamOption(const std::string& option, const char* value, std::string* error) {
    Stream& s = stream();
    if (option == "--fast") {
        s.fast = true;
        return 0;
    }
    if (option != "--pattern" && option != "--sample-words" && option != "--adc-blocks" &&
        option != "--dac-out" && option != "--dac-bytes" && option != "--dac-rate")
        return -1;
    if (!value) {
        *error = "missing value of " + option;
        return -2;
    }
    const std::string v = value;
    if (option == "--pattern") {
        if (v != "counter" && v != "sine") {
            *error = "the pattern is counter or sine";
            return -2;
        }
        s.sine = v == "sine";
    } else if (option == "--sample-words") {
        if (v != "1" && v != "2") {
            *error = "a sample is 1 or 2 words";
            return -2;
        }
        s.sampleWords = v == "2" ? 2 : 1;
        s.sampleWordsGiven = true;
    } else if (option == "--dac-rate") {
        s.dacRate = std::strtoull(value, nullptr, 10);
    } else if (option == "--dac-bytes") {
        s.dacLimit = std::strtoull(value, nullptr, 10);
    } else if (option == "--adc-blocks") {
        s.blockLimit = std::strtoull(value, nullptr, 10);
    } else {
        s.dacOut = std::make_unique<std::ofstream>(v, std::ios::binary | std::ios::trunc);
        if (!*s.dacOut) {
            *error = "cannot write " + v;
            return -2;
        }
    }
    return 1;
}

bool streamControl(const std::string& verb, std::istream& in) {
    Stream& s = stream();
    if (verb == "gap")
        in >> s.gapOnce;
    else if (verb == "repeat")
        in >> s.repeatOnce;
    else if (verb == "restart")
        s.restartOnce = true;
    else if (verb == "gaps") {
        in >> s.gapEvery >> s.gapSize;
        s.sinceGap = 0;
    } else if (verb == "pps")
        in >> s.ppsPeriod;
    else if (verb == "critical")
        in >> s.criticalPeriod;
    else
        return false;
    return true;
}

void streamClaims32BitSamples(bool claims) {
    Stream& s = stream();
    if (!s.sampleWordsGiven) s.sampleWords = claims ? 2 : 1;
}

void streamConfigured(uint16_t packetWords, bool starts) {
    Stream& s = stream();
    if (packetWords != 0) s.packet = packetWords <= kMaxPacket ? packetWords : kMaxPacket;
    if (starts) {
        s.blocksSent = 0;
        s.sinceGap = 0;
    }
}

bool nextBlock(uint8_t* block, uint64_t* number) {
    Stream& s = stream();
    if (s.blockLimit != 0 && s.blocksSent >= s.blockLimit) return false;
    if (s.restartOnce) {
        *number = 0;
        s.restartOnce = false;
    }
    if (s.repeatOnce) {
        *number = *number > s.repeatOnce ? *number - s.repeatOnce : 0;
        s.repeatOnce = 0;
    }
    if (s.gapOnce) {
        *number += s.gapOnce;
        s.gapOnce = 0;
    }
    if (s.gapEvery && ++s.sinceGap > s.gapEvery) {
        *number += s.gapSize;
        s.sinceGap = 1;
    }
    fill(s, block, *number);
    *number += 1;
    s.blocksSent += 1;
    return true;
}

bool fastStream() {
    return stream().fast;
}

bool pumpPending() {
    const Stream& s = stream();
    return s.pumpAt != s.pumpEnd;
}

bool pump(int fd, bool streaming, uint64_t* number) {
    Stream& s = stream();
    for (;;) {
        if (s.pumpAt == s.pumpEnd) {
            if (!streaming) return true;
            s.pumpAt = s.pumpEnd = 0;
            while (s.pumpEnd < s.pumpBuffer.size() && nextBlock(s.pumpBuffer.data() + s.pumpEnd, number))
                s.pumpEnd += kBlock;
            if (s.pumpEnd == 0) return true;
        }
        const ssize_t n =
            send(fd, s.pumpBuffer.data() + s.pumpAt, s.pumpEnd - s.pumpAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.pumpAt += std::size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        s.pumpAt = s.pumpEnd = 0;
        return false;
    }
}

void finishPump(int fd) {
    Stream& s = stream();
    while (fd >= 0 && s.pumpAt != s.pumpEnd) {
        const ssize_t n = send(fd, s.pumpBuffer.data() + s.pumpAt, s.pumpEnd - s.pumpAt, MSG_NOSIGNAL);
        if (n > 0) {
            s.pumpAt += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pollfd p{fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&p, 1, 1000) > 0) continue;
        break;
    }
    s.pumpAt = s.pumpEnd = 0;
}

void dacReceived(const uint8_t* bytes, std::size_t n) {
    Stream& s = stream();
    s.dacTaken += n;
    if (!s.dacOut) return;
    if (s.dacLimit) n = std::size_t(std::min<uint64_t>(n, s.dacLimit - s.dacWritten));
    if (n == 0) return;
    s.dacWritten += n;
    s.dacOut->write(reinterpret_cast<const char*>(bytes), std::streamsize(n));
    s.dacOut->flush();
}

bool dacWanted() {
    Stream& s = stream();
    if (s.dacOut && s.dacLimit != 0 && s.dacWritten >= s.dacLimit) return false;
    if (s.dacRate == 0) return true;
    // A budget of rate × elapsed bytes; a pause of over a second starts anew.
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - s.dacSince).count();
    if (s.dacTaken == 0 || seconds > 1.0 + double(s.dacTaken) / double(s.dacRate * kBlock)) {
        s.dacSince = now;
        s.dacTaken = 0;
        return true;
    }
    return double(s.dacTaken) < seconds * double(s.dacRate * kBlock);
}

} // namespace netdev
