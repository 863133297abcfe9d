// archive-server: a stand-in for the network archive server on 127.0.0.1.
//
//   archive-server [--port N] [--proxy] [--block N] [--fault KIND]
//
// Keeps three built-in channels (a sine sampled at 1 kHz over an hour, a
// ramp at 1 Hz over a year, noise at 100 Hz over a day), answers a channel
// list request with them (the source index echoed) and a data request with
// one signal header and then blocks of at most --block values (65,535 at
// most) that add up to the announced count; the request's window and
// averaging (mean, rms, max or min over whole groups of samples) are
// applied. With --proxy it also takes proxy envelopes and answers their
// inner message unwrapped, as a relay does. --fault makes it misbehave in
// one way (see kFaults). Port 1802 by default; 0 picks a free port. The
// first line on standard output is "archive-server listening on
// 127.0.0.1:PORT".
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "import/ArchiveWire.h"

namespace varnik::sim {
namespace {

namespace wire = archive::wire;

// All three channels start at this second. SendSignal moves an earlier or absent request start up
// to it and counts sample indices from it.
constexpr int64_t kChannelStart = 1767225600; // 2026-01-01 00:00:00 UTC

// A channel has no stored data: its value at index i is computed on demand, so a window can start
// anywhere and connection threads share the table without a lock. Frequency times duration is the
// number of samples, 1000 * 3600 = 3,600,000 for the sine.
struct ChannelDef {
    const char* name;
    const char* unit;
    double frequency;
    double duration;
    double (*sample)(uint64_t i);
};

// The remainder is taken before the conversion to double, so the argument stays below one turn and
// precision does not fall as i grows. Index 25 gives 1.0.
double SineSample(uint64_t i) {
    // 10 periods a second at 1000 samples a second.
    return std::sin(2.0 * M_PI * static_cast<double>(i % 100) / 100.0);
}

// A sawtooth that climbs from 0 to 3599/3600 and drops back every 3600 samples; index 5400 gives
// 1800/3600 = 0.5.
double RampSample(uint64_t i) {
    return static_cast<double>(i % 3600) / 3600.0;
}

// Hashes the index instead of drawing from a generator, so the same index gives the same value in
// each request and run. The unsigned products wrap modulo 2^64, which is defined.
double NoiseSample(uint64_t i) {
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    // The shift leaves 53 bits, as many as a double holds exactly; dividing by 2^53 gives [0, 1),
    // which is then stretched to [-1, 1).
    return static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

constexpr ChannelDef kChannels[] = {
    {"sine", "V", 1000.0, 3600.0, SineSample},
    {"ramp", "m", 1.0, 31536000.0, RampSample},
    {"noise", "Pa", 100.0, 86400.0, NoiseSample},
};

enum class Fault {
    None,
    ZeroLength,
    HugeLength,
    NegativeCount,
    HugeCount,
    ShortHeader,
    Reset,
    ForeignIndex,
    Slow
};

struct FaultRow {
    const char* name;
    Fault fault;
    const char* what;
};

// Run looks names up here and Usage prints the same rows, so a fault without a row cannot be
// chosen.
constexpr FaultRow kFaults[] = {
    {"zero-length", Fault::ZeroLength, "a data request is answered by a message of length 0, then the close"},
    {"huge-length", Fault::HugeLength, "a data request is answered by a message that claims 2 GiB"},
    {"negative-count", Fault::NegativeCount, "channel lists and signal headers announce a count of -1"},
    {"huge-count", Fault::HugeCount, "the signal header announces 2^40 values"},
    {"short-header", Fault::ShortHeader, "the signal header is cut to 100 bytes; the blocks follow"},
    {"reset", Fault::Reset, "the connection is reset right after the signal header"},
    {"foreign-index", Fault::ForeignIndex, "channel lists echo another source index"},
    {"slow", Fault::Slow, "answers leave in pieces of 7 bytes, 1 ms apart"},
};

struct Options {
    int port = wire::kServerPort;
    bool proxy = false;
    // The limit of 65,535 comes from the 16-bit count in a block's header.
    uint32_t block = 65535;
    Fault fault = Fault::None;
};

// Run fills this before it starts the first connection thread; after that it is only read, so it
// needs no lock.
Options g_options;

// Loops because send may take fewer bytes than offered. True means the kernel accepted all n
// bytes, not that the peer has read them; an error other than an interrupted call gives false.
bool SendBytes(int fd, const void* data, std::size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // In slow mode 12 bytes leave as 7 and 5 with one pause between them; there is no pause after
    // the last piece.
    const std::size_t piece = g_options.fault == Fault::Slow ? 7 : n;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::send(fd, p + done, std::min(piece, n - done), MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(r);
        if (g_options.fault == Fault::Slow && done < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Fields not set here keep their defaults. The format text has to agree with the 4-byte floats
// SendSignal writes.
SignalDescription Describe(const ChannelDef& c) {
    SignalDescription d;
    d.headerLine = c.name;
    d.convertText = c.unit;
    d.frequency = c.frequency;
    d.duration = c.duration;
    d.startTime = kChannelStart;
    d.format = "f4";
    return d;
}

// Builds the header and the records back to back in one buffer, so the length field is simply the
// buffer's size.
bool SendChannelList(int fd, uint32_t index) {
    const std::size_t n = std::size(kChannels);
    std::vector<uint8_t> b(sizeof(wire::ChannelListAnswer) + n * sizeof(wire::WireSignalRecord));
    wire::ChannelListAnswer head{static_cast<uint32_t>(b.size()), wire::kChannelListAnswer, index,
                                 static_cast<int32_t>(n)};
    // The sum wraps modulo 2^32, so it differs from the requested index whatever that was.
    if (g_options.fault == Fault::ForeignIndex) head.sourceIndex = index + 1000;
    // Only the count changes: the length still covers the three records, and they are still sent.
    if (g_options.fault == Fault::NegativeCount) head.count = -1;
    std::memcpy(b.data(), &head, sizeof head);
    for (std::size_t i = 0; i < n; ++i)
        wire::EncodeRecord(Describe(kChannels[i]),
                           b.data() + sizeof head + i * sizeof(wire::WireSignalRecord));
    return SendBytes(fd, b.data(), b.size());
}

enum class Kind { None, Mean, Rms, Max, Min };

// One point of the answer: the samples [first, first + m) reduced by kind.
double Point(const ChannelDef& c, uint64_t first, uint64_t m, Kind kind) {
    // Without averaging m is not used; SendSignal leaves it at 1, so each point is one sample.
    if (kind == Kind::None) return c.sample(first);
    // The infinities let the first sample replace them whatever its value; the sums start at 0.
    double acc = kind == Kind::Max ? -INFINITY : kind == Kind::Min ? INFINITY : 0.0;
    for (uint64_t k = 0; k < m; ++k) {
        const double v = c.sample(first + k);
        switch (kind) {
        case Kind::Mean:
            acc += v;
            break;
        case Kind::Rms:
            acc += v * v;
            break;
        case Kind::Max:
            acc = std::max(acc, v);
            break;
        case Kind::Min:
            acc = std::min(acc, v);
            break;
        case Kind::None:
            break;
        }
    }
    // The caller keeps m at 1 or more, so the division is defined. For the samples 1 and -1 the
    // mean is 0 and the rms is 1.
    if (kind == Kind::Mean) return acc / static_cast<double>(m);
    if (kind == Kind::Rms) return std::sqrt(acc / static_cast<double>(m));
    return acc;
}

// Turns a request record into a header and its blocks. False travels through Handle to Serve,
// which then closes the connection.
bool SendSignal(int fd, const uint8_t* record) {
    const SignalDescription request = wire::DecodeRecord(record);
    const ChannelDef* channel = nullptr;
    // An unknown name is not refused: the pointer stays null, the request's own record is echoed,
    // and the count is 0 unless a count fault changes it.
    for (const ChannelDef& c : kChannels)
        if (request.headerLine == c.name) channel = &c;

    if (g_options.fault == Fault::ZeroLength) {
        const uint8_t zero[12] = {};
        SendBytes(fd, zero, sizeof zero);
        return false;
    }
    // Only 16 bytes follow the claim of 2^31 - 1, and the connection stays open, so the client is
    // left waiting for the rest.
    if (g_options.fault == Fault::HugeLength) {
        wire::MessageHeader h{0x7FFFFFFFu, wire::kDataBlockAnswer};
        uint8_t b[16] = {};
        std::memcpy(b, &h, sizeof h);
        return SendBytes(fd, b, sizeof b);
    }

    SignalDescription answer = channel ? Describe(*channel) : request;
    uint64_t first = 0, points = 0, m = 1;
    Kind kind = Kind::None;
    if (channel) {
        const double fs = channel->frequency;
        // A start of zero or less means the channel's start. The requested duration is counted
        // from the resulting second, and a duration of zero or less means up to the channel's end.
        const int64_t from =
            request.startTime > 0 ? std::max<int64_t>(request.startTime, kChannelStart) : kChannelStart;
        const double channelEnd = static_cast<double>(kChannelStart) + channel->duration;
        const double wanted =
            request.duration > 0 ? static_cast<double>(from) + request.duration : channelEnd;
        const double to = std::min(wanted, channelEnd);
        // Whole seconds after the channel's start times the rate: 2 s into the sine is sample
        // 2000.
        first = static_cast<uint64_t>(static_cast<double>(from - kChannelStart) * fs);
        const double span = to - static_cast<double>(from);
        // A start past the channel's end makes the span negative; converting that to an unsigned
        // type would be undefined, so it becomes 0 samples.
        const uint64_t samples = span > 0 ? static_cast<uint64_t>(std::floor(span * fs + 1e-9)) : 0;
        const bool averaging = request.averagingTime > 0 && (request.averageMean || request.averageRms ||
                                                             request.averageMax || request.averageMin);
        if (averaging) {
            // The group size is rounded to whole samples and is at least 1: 0.25 s at 1000 Hz
            // gives 250, and 0.0001 s gives 1 instead of a division by zero below.
            m = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(request.averagingTime * fs)));
            // If several flags are set, the first of mean, rms, max and min wins.
            kind = request.averageMean  ? Kind::Mean
                   : request.averageRms ? Kind::Rms
                   : request.averageMax ? Kind::Max
                                        : Kind::Min;
        }
        // An incomplete last group is dropped. For 2.5 s of the sine averaged over 1 s, 2500 /
        // 1000 gives 2 points, and the answer reports a duration of 2 s.
        points = samples / m;
        // From here on the record describes what is delivered, not what was asked for: the
        // adjusted window, the one averaging kind applied and the rounded group time.
        answer.startTime = kChannelStart + static_cast<int64_t>(static_cast<double>(first) / fs);
        answer.duration = static_cast<double>(points * m) / fs;
        answer.averageMean = kind == Kind::Mean;
        answer.averageRms = kind == Kind::Rms;
        answer.averageMax = kind == Kind::Max;
        answer.averageMin = kind == Kind::Min;
        answer.averagingTime = kind == Kind::None ? 0.0 : static_cast<double>(m) / fs;
    }

    wire::SignalHeaderAnswer header;
    // Clears padding and unset bytes too, since the struct goes out as raw memory.
    std::memset(&header, 0, sizeof header);
    header.length = sizeof header;
    header.type = wire::kSignalHeaderAnswer;
    header.count = static_cast<int64_t>(points);
    if (g_options.fault == Fault::NegativeCount) header.count = -1;
    if (g_options.fault == Fault::HugeCount) header.count = int64_t{1} << 40;
    wire::EncodeRecord(answer, &header.record);
    // The length field also sets how many bytes are sent, so the message stays consistent in
    // itself while its record is cut off.
    if (g_options.fault == Fault::ShortHeader) header.length = 100;
    if (!SendBytes(fd, &header, header.length)) return false;
    if (g_options.fault == Fault::Reset) {
        // Lingering switched on with a time of 0 makes close drop unsent data and reset the
        // connection instead of ending it in order.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false; // the close that follows sends the reset
    }
    // No blocks follow a false count, but the connection stays open for further requests.
    if (g_options.fault == Fault::NegativeCount || g_options.fault == Fault::HugeCount) return true;

    // Sized for a full block and reused for each one; a shorter last block sends only its own
    // length.
    std::vector<uint8_t> block(sizeof(wire::DataBlockAnswer) + 4u * g_options.block);
    // 150,000 points at 65,535 a block leave as 65,535, 65,535 and 18,930. With no points the
    // header is the whole answer.
    for (uint64_t done = 0; done < points;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(g_options.block, points - done));
        wire::DataBlockAnswer h{};
        h.length = static_cast<uint32_t>(sizeof h + 4u * n);
        h.type = wire::kDataBlockAnswer;
        h.count = static_cast<uint16_t>(n);
        std::memcpy(block.data(), &h, sizeof h);
        float* values = reinterpret_cast<float*>(block.data() + sizeof h);
        // Point number done + k covers m samples from its own offset: with first = 2000 and m =
        // 250, point 3 starts at sample 2750.
        for (uint32_t k = 0; k < n; ++k)
            values[k] = static_cast<float>(Point(*channel, first + (done + k) * m, m, kind));
        if (!SendBytes(fd, block.data(), h.length)) return false;
        done += n;
    }
    return true;
}

// Handles one message; false closes the connection.
bool Handle(int fd, const std::vector<uint8_t>& msg, bool unwrapped) {
    // The type sits in bytes 4 to 7. Messages reach this place with at least 12 bytes, checked in
    // Serve or, for an inner message, in the envelope case.
    uint32_t type;
    std::memcpy(&type, msg.data() + 4, 4);
    switch (type) {
    case wire::kProbe:
        return true;
    case wire::kChannelListRequest: {
        // A request that is too short is ignored without an answer, and the connection stays open.
        if (msg.size() < sizeof(wire::ChannelListRequest)) return true;
        uint32_t index;
        std::memcpy(&index, msg.data() + 8, 4);
        return SendChannelList(fd, index);
    }
    case wire::kDataRequest:
        if (msg.size() < sizeof(wire::DataRequest)) return true;
        return SendSignal(fd, msg.data() + offsetof(wire::DataRequest, record));
    case wire::kProxyEnvelope: {
        // The flag stops an envelope inside an envelope, so the recursion is one level deep at
        // most. The extra 12 bytes guarantee that the inner message has a length and a type.
        if (!g_options.proxy || unwrapped || msg.size() < sizeof(wire::ProxyEnvelope) + 12) return true;
        std::vector<uint8_t> inner(msg.begin() + sizeof(wire::ProxyEnvelope), msg.end());
        uint32_t length;
        std::memcpy(&length, inner.data(), 4);
        // The inner length must match the rest of the envelope exactly, with nothing missing or
        // left over.
        if (length != inner.size()) return true;
        return Handle(fd, inner, true);
    }
    default:
        return true;
    }
}

// Runs on its own thread and owns the socket until the close at the end. TCP keeps no message
// borders, so bytes collect in the buffer until a whole message is there.
void Serve(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<uint8_t> buffer;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer has closed; an incomplete message still in the buffer is dropped.
        if (n <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        bool open = true;
        // One read may bring several messages: of 30 bytes that begin with a 20-byte message, 20
        // are handled and 10 wait for more.
        while (open && buffer.size() >= 12) {
            uint32_t length;
            std::memcpy(&length, buffer.data(), 4);
            // The length counts the whole message, its own field included. A length of 0 would
            // remove nothing from the buffer and loop forever; the upper bound of 1 MiB limits
            // what one message can make the buffer hold.
            if (length < 12 || length > (1u << 20)) {
                open = false;
                break;
            }
            // Leaves only the inner loop; the next read continues the same message.
            if (buffer.size() < length) break;
            std::vector<uint8_t> msg(buffer.begin(), buffer.begin() + length);
            buffer.erase(buffer.begin(), buffer.begin() + length);
            open = Handle(fd, msg, false);
        }
        if (!open) break;
    }
    ::close(fd);
}

// Returns 2 so that a bad command line can be told from a failed socket call, which returns 1.
int Usage() {
    std::fprintf(stderr, "usage: archive-server [--port N] [--proxy] [--block N] [--fault KIND]\nfaults:\n");
    for (const FaultRow& f : kFaults)
        std::fprintf(stderr, "  %-15s %s\n", f.name, f.what);
    return 2;
}

// Accepts only a text that is a decimal number to its last character: "12x" and an empty text
// fail. On failure `out` is not written.
bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < min || v > max) return false;
    out = v;
    return true;
}

// Reads the options, then accepts connections until a call fails, so it returns only on an error.
int Run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long v;
        if (a == "--proxy") {
            g_options.proxy = true;
        } else if (a == "--port" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0, 65535, v)) return Usage();
            g_options.port = static_cast<int>(v);
        } else if (a == "--block" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 1, 65535, v)) return Usage();
            g_options.block = static_cast<uint32_t>(v);
        } else if (a == "--fault" && i + 1 < argc) {
            const std::string name = argv[++i];
            bool found = false;
            for (const FaultRow& f : kFaults)
                if (name == f.name) {
                    g_options.fault = f.fault;
                    found = true;
                }
            if (!found) return Usage();
        } else {
            // An option that needs a value but stands last on the command line also ends here.
            return Usage();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("archive-server: socket");
        return 1;
    }
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(g_options.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 16) < 0) {
        std::perror("archive-server: bind");
        return 1;
    }
    // With port 0 the system picks the port during bind, so the address is read back before it is
    // printed.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::printf("archive-server listening on 127.0.0.1:%u\n", ntohs(sa.sin_port));
    // Output to a pipe is buffered in full and the loop below does not end normally, so a program
    // waiting for this line would not see it without the flush.
    std::fflush(stdout);
    for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            // A client that gives up before it is accepted is no reason to stop the server.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::perror("archive-server: accept");
            return 1;
        }
        // Nobody joins the thread; Serve takes over the descriptor and closes it.
        std::thread(Serve, c).detach();
    }
}

} // namespace
} // namespace varnik::sim

int main(int argc, char** argv) {
    return varnik::sim::Run(argc, argv);
}
