/*
 * Answers command blocks for a simulated UART and quartz clock, keeping everything in one
 * process-wide Device. answerUartQuartz picks a case by the code at byte 0, takes a length from
 * byte 4 and a payload from byte 8, and lays the reply out the same way. Bytes written by command
 * 772 wait in a queue until 773 or 776 takes them out. uartQuartzControl alters the same Device,
 * so its settings shape later answers. Nothing here locks, so calls must not overlap.
 */
#include "uart_quartz.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

namespace varnik::sim::netdev {

namespace {

constexpr uint32_t kPayloadAt = 8;
constexpr uint32_t kPayloadMax = 504;
constexpr std::size_t kLoopSize = 65536; // the device's UART buffer: a write beyond it is cut short

// Copying through memcpy lets a field sit at any offset without alignment trouble; values keep the
// host's byte order.
template <typename T> void put(uint8_t* b, uint32_t at, T v) {
    std::memcpy(b + at, &v, sizeof v);
}
template <typename T> T get(const uint8_t* b, uint32_t at) {
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

struct Device {
    std::deque<uint8_t> loop; // what the UART sent and has not yet been read back
    bool greedy = false;
    uint16_t switchFirst = 0, switchSecond = 0;
    bool quartzRunning = false;
    int32_t trim = 0;
    std::chrono::steady_clock::time_point quartzStart{};
    uint32_t serviceLength = 20;
    uint16_t gate = 0;
};

Device& device() {
    static Device d;
    return d;
}

// Flushed after each line, so a reader on a pipe sees it at once rather than when the buffer
// fills.
void say(const char* format, auto... values) {
    std::printf(format, values...);
    std::fflush(stdout);
}

// Fills only the first 8 bytes, so it may run before or after the payload is written.
void header(uint8_t* r, uint16_t code, uint32_t length) {
    put<uint16_t>(r, 0, code);
    put<uint16_t>(r, 2, 0);
    put<uint32_t>(r, 4, length);
}

// Moves up to `asked` looped bytes into the reply (all it holds, up to 504, when greedy).
uint32_t readLoop(Device& d, uint32_t asked, uint8_t* r) {
    const uint32_t want = d.greedy ? kPayloadMax : std::min(asked, kPayloadMax);
    // With 1000 bytes queued, asking for 600 gives 504; with 3 queued, asking for 10 gives 3. An
    // empty queue gives 0, which is still answered as a success.
    const uint32_t n = uint32_t(std::min<std::size_t>(want, d.loop.size()));
    std::copy_n(d.loop.begin(), n, r + kPayloadAt);
    // Bytes leave the queue once copied, so the next read continues after them.
    d.loop.erase(d.loop.begin(), d.loop.begin() + n);
    return n;
}

} // namespace

uint16_t optionBits(char family) {
    return family == 'B' || family == 'C' || family == 'D' ? 0x200 : 0;
}

bool answerUartQuartz(const uint8_t* c, uint8_t* r) {
    Device& d = device();
    const uint16_t code = get<uint16_t>(c, 0);
    const uint32_t length = get<uint32_t>(c, 4);
    const uint8_t* payload = c + kPayloadAt;
    switch (code) {
    case 769: { // the quartz time: running, trim, milliseconds since the start
        const auto ms = d.quartzRunning ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - d.quartzStart)
                                              .count()
                                        : 0;
        header(r, code, 12);
        put<uint32_t>(r, kPayloadAt, d.quartzRunning ? 1 : 0);
        put<int32_t>(r, kPayloadAt + 4, d.trim);
        // The count is cut to 32 bits and wraps after about 49.7 days.
        put<uint32_t>(r, kPayloadAt + 8, uint32_t(ms));
        return true;
    }
    case 770: { // trim: sign (1 for negative), value
        const uint16_t sign = get<uint16_t>(payload, 0), value = get<uint16_t>(payload, 2);
        // Any nonzero sign negates: sign 1 with value 25 stores -25. Widening first keeps the full
        // range of value, down to -65535.
        d.trim = sign ? -int32_t(value) : int32_t(value);
        say("quartz-trim %u %u\n", unsigned(sign), unsigned(value));
        header(r, code, 0);
        return true;
    }
    // A repeated start sets the time back to zero and leaves the trim alone.
    case 771:
        d.quartzRunning = true;
        d.quartzStart = std::chrono::steady_clock::now();
        say("quartz-start\n");
        header(r, code, 0);
        return true;
    case 772: { // write: what fits in the device's buffer is taken
        const uint32_t n = std::min(length, kPayloadMax);
        // The queue grows only here and never past kLoopSize, so the subtraction cannot wrap. With
        // 65436 bytes queued, a write of 600 is first cut to 504, then to the 100 that fit, and
        // the reply's length reports 100.
        const uint32_t taken = uint32_t(std::min<std::size_t>(n, kLoopSize - d.loop.size()));
        d.loop.insert(d.loop.end(), payload, payload + taken);
        say("uart-write %u %u\n", unsigned(n), unsigned(taken));
        header(r, code, taken);
        return true;
    }
    case 773:
    case 776: {
        // The read comes before the header because the header needs the count. Both codes drain
        // the same queue and differ only in the printed name.
        const uint32_t n = readLoop(d, length, r);
        say("%s %u %u\n", code == 773 ? "uart-read" : "uart-read-from", unsigned(length), unsigned(n));
        header(r, code, n);
        return true;
    }
    case 774: { // configuration: format, speed low and high, three flag bits
        uint16_t w[6];
        for (uint32_t i = 0; i < 6; ++i)
            w[i] = get<uint16_t>(payload, 2 * i);
        say("uart-config %u %u %u %u %u %u\n", unsigned(w[0]), unsigned(w[1]), unsigned(w[2]), unsigned(w[3]),
            unsigned(w[4]), unsigned(w[5]));
        header(r, code, 0);
        return true;
    }
    case 775:
        d.switchFirst = get<uint16_t>(payload, 0);
        d.switchSecond = get<uint16_t>(payload, 2);
        say("uart-switch %u %u\n", unsigned(d.switchFirst), unsigned(d.switchSecond));
        header(r, code, 0);
        return true;
    case 777:
        d.gate = get<uint16_t>(payload, 0);
        say("gate %u\n", unsigned(d.gate));
        header(r, code, 2);
        put<uint16_t>(r, kPayloadAt, d.gate);
        return true;
    // Here the length field is itself the argument; no payload is read.
    case 520:
    case 664:
        say("%s %u\n", code == 520 ? "registrator" : "reset", unsigned(length));
        header(r, code, 0);
        return true;
    case 768: // four readings and their scale, a signed reading and its scale
        // serviceLength changes only the length announced. All 504 payload bytes are filled
        // whatever it says: readings 1000 to 4000, then -50 and the two scales, then a pattern
        // from offset 20 that repeats every 256 bytes.
        header(r, code, d.serviceLength);
        for (uint32_t i = 0; i < 4; ++i)
            put<uint16_t>(r, kPayloadAt + 2 * i, uint16_t(1000 * (i + 1)));
        put<int16_t>(r, kPayloadAt + 8, -50);
        put<float>(r, kPayloadAt + 12, 0.001f);
        put<float>(r, kPayloadAt + 16, 0.5f);
        // Past the values, bytes that show how far an answer was copied.
        for (uint32_t i = 20; i < kPayloadMax; ++i)
            r[kPayloadAt + i] = uint8_t(i);
        return true;
    // An unknown code leaves the reply untouched and prints nothing.
    default:
        return false;
    }
}

bool uartQuartzControl(const std::string& verb, std::istream& args) {
    Device& d = device();
    if (verb == "uart-greedy") {
        std::string how;
        args >> how;
        // Any word other than "on" switches it off.
        d.greedy = how == "on";
        return true;
    }
    if (verb == "service-length") {
        args >> d.serviceLength;
        return true;
    }
    return false;
}

} // namespace varnik::sim::netdev
