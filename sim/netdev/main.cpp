// netdev-sim: plays the device side of an Ethernet device of family A to E on
// loopback, for the device link of the Ethernet driver libraries. It listens
// for the command, ADC and DAC connections at P, P + ADC offset and P + 2 (or
// P + 1536), greets each, answers every device command with the family's
// layout, streams numbered ADC blocks once a configuration write starts the
// ADC, sinks DAC blocks, and takes firmware chunks. Lines on standard input
// switch faults on and off; each command it receives is printed as one line
// "cmd CODE STATUS LENGTH" on standard output, a configuration write also as
// "config FIRST SECOND" (its two mode arguments).
//
//   netdev-sim --family A..F --port P [--adc-offset 1|512] [--model N]
//              [--serial S] [--greeting L] [--fw TEXT] [--image-out FILE]
//              [--no-reconnect] [--block-rate N] [--exit-on-eof]
//
// Control lines: mute, unmute, hold CODE (replies of that code wait), release
// (sends them and ends the hold), drop cmd|adc|dac|all, model N, reply-code N
// (0 = off), greeting L, readback-differs CHUNK BYTE, rate N, errors N
// (family A's device error bits), stream on|off (as an ADC start or stop
// would), quit, and the UART and service lines of uart_quartz.h. Each
// connection taken is printed as "accept cmd|adc|dac". The stream's own
// options and control lines (pattern, 32-bit samples, unpaced sending,
// faults, DAC capture) are in stream.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "family_f.h"
#include "stream.h"
#include "uart_quartz.h"
#include "varnik/knet/config_block.h"

namespace {

namespace blk = varnik::knet::block;
namespace blkA = varnik::knet::blockA;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kChunk = 264;

struct FamilyRow {
    char letter;
    uint32_t model;
    uint16_t adcChannels, dacChannels;
    uint8_t typeAdc, typeDac;
    uint16_t calibrationCode;
    bool reconnectQuery;
    uint64_t counterBase;
    const char* firmware;
    uint32_t defaultOffset;
    bool errorWord; // the configuration block carries the device error bits
};

const FamilyRow kRows[] = {
    {'A', 3, 8, 2, 1, 1, 1299, false, 0, "Kyt NQJ v7.a0.00ff.991231", 512, true},
    {'B', 19, 4, 1, 0, 0, 19, true, 1, "Kyt MB9 v6.7", 1, false},
    {'C', 16, 8, 2, 0, 0, 0, false, 1, "Kyt MC6 v2.1", 1, false},
    {'D', 17, 4, 4, 0, 0, 0, false, 1, "Kyt MD7 v1.3", 1, false},
    {'E', 15, 2, 1, 0, 0, 19, false, 1, "Kyt ME3P v1.0", 1, false},
    {'F', 17, 4, 4, 0, 0, 0, false, 1, "Kyt MD7 v1.3", 1, false},
};

template <typename T> void put(uint8_t* b, uint32_t at, T v) {
    std::memcpy(b + at, &v, sizeof v);
}
template <typename T> T get(const uint8_t* b, uint32_t at) {
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

struct Connection {
    int fd = -1;
    std::string out; // bytes not yet written
    std::vector<uint8_t> in;
};

struct Sim {
    const FamilyRow* family = nullptr;
    uint16_t port = 0;
    uint32_t adcOffset = 1;
    uint32_t model = 0;
    uint32_t serial = 0;
    uint32_t greeting = 16;
    std::string firmware;
    std::string imageOut;
    bool reconnect = true;
    uint32_t blockRate = 100;
    int listeners[3] = {-1, -1, -1};
    Connection conns[3]; // cmd, adc, dac
    bool mute = false;
    int holdCode = -1; // replies to commands of this code wait for "release"
    std::string heldReplies;
    uint16_t replyCode = 0;
    int differChunk = -1;
    uint32_t differByte = 0;
    uint16_t rate = 3;
    std::vector<uint8_t> image;
    std::vector<uint8_t> calibration;
    bool streaming = false;
    uint64_t nextBlock = 0;
    std::chrono::steady_clock::time_point nextSend;
    uint32_t digitalInput = 0x5A, digitalOutput = 0, digitalEnable = 0;
    uint16_t channelMask = 0xF;
    uint32_t errorBits = 0; // family A's device error word
    bool exitOnEof = false;
};

int listenAt(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

void dropConnection(Sim& s, int i) {
    if (s.conns[i].fd >= 0) close(s.conns[i].fd);
    s.conns[i] = Connection{};
}

void queue(Connection& c, const void* p, std::size_t n) {
    if (c.fd < 0) return;
    c.out.append(static_cast<const char*>(p), n);
}

void flush(Sim& s, int i) {
    Connection& c = s.conns[i];
    while (c.fd >= 0 && !c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, std::size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        dropConnection(s, i);
        return;
    }
}

void greet(Sim& s, Connection& c) {
    std::vector<uint8_t> g(4 + (s.greeting <= 65536 ? s.greeting : 0));
    put<uint32_t>(g.data(), 0, s.greeting);
    for (std::size_t i = 4; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(i);
    queue(c, g.data(), g.size());
}

std::string versionText(const Sim& s) {
    return s.firmware.substr(0, blk::kVersionTextLength);
}

void configuration(const Sim& s, uint8_t* b) {
    std::memset(b, 0, 512);
    const FamilyRow& f = *s.family;
    put<uint16_t>(b, blk::kEnableADC, 1);
    put<uint16_t>(b, blk::kEnableDAC, 1);
    put<uint16_t>(b, blk::kQuantityChannelADC, f.adcChannels);
    put<uint16_t>(b, blk::kQuantityChannelDAC, f.dacChannels);
    put<uint16_t>(b, blk::kOptions, varnik::sim::netdev::optionBits(f.letter));
    b[blk::kTypeDataADC] = f.typeAdc;
    b[blk::kTypeDataDAC] = f.typeDac;
    put<uint32_t>(b, blk::kChannel, s.channelMask);
    put<uint32_t>(b, blk::kChannelDAC, 1);
    put<uint16_t>(b, blk::kNumberInput, 1);
    put<uint16_t>(b, blk::kNumberOutDAC, 1);
    put<uint16_t>(b, blk::kRate, s.rate);
    put<uint16_t>(b, blk::kRateDAC, 1);
    put<uint16_t>(b, blk::kSizePacketADC, 480);
    put<uint16_t>(b, blk::kSizePacketDAC, 500);
    put<uint32_t>(b, blk::kDigitalInput, s.digitalInput);
    put<uint32_t>(b, blk::kDigitalOutput, s.digitalOutput);
    put<uint32_t>(b, blk::kDigitalOutEnable, s.digitalEnable);
    const std::string text = versionText(s);
    std::memcpy(b + blk::kVersionText, text.data(), text.size());
    put<uint32_t>(b, blk::kSerialNumber, s.serial);
    put<uint32_t>(b, blk::kModelNumber, s.model);
    put<uint16_t>(b, blk::kRevision, 1);
    if (f.errorWord) put<uint32_t>(b, blkA::kDeviceErrors, s.errorBits);
}

// After a firmware restart the device names a build date past every image's.
void markUpdated(Sim& s) {
    const std::size_t dot = s.firmware.rfind('.');
    if (dot != std::string::npos && s.firmware.size() >= dot + 7) s.firmware.replace(dot + 1, 6, "991231");
}

void reply(Sim& s, uint8_t* r) {
    if (s.replyCode != 0) put<uint16_t>(r, 0, s.replyCode);
    if (s.holdCode >= 0 && get<uint16_t>(r, 0) == s.holdCode) {
        s.heldReplies.append(reinterpret_cast<const char*>(r), kBlock);
        return;
    }
    queue(s.conns[0], r, kBlock);
}

// A configuration read (0) or write (18): a write starts or stops the ADC
// stream by its first argument and may set the channel mask.
void configure(Sim& s, const uint8_t* c, uint8_t* r) {
    const FamilyRow& f = *s.family;
    if (get<uint16_t>(c, 0) == 18) {
        const uint16_t first = get<uint16_t>(c, blk::kFirstArg);
        netdev::streamConfigured(get<uint16_t>(c, blk::kSizePacketADC), first == 1 && !s.streaming);
        if (get<uint32_t>(c, blk::kChannel) != 0)
            s.channelMask = static_cast<uint16_t>(get<uint32_t>(c, blk::kChannel));
        if (first == 1 && !s.streaming) {
            s.streaming = true;
            s.nextBlock = f.counterBase;
            s.nextSend = std::chrono::steady_clock::now();
        } else if (first == 0xFFFF && s.streaming) {
            s.streaming = false;
            netdev::finishPump(s.conns[1].fd);
            uint8_t zero[kBlock] = {};
            queue(s.conns[1], zero, kBlock);
        }
    }
    configuration(s, r);
    put<uint16_t>(r, 0, 0);
    // The device's own view of its streams: ADC, DAC.
    put<uint16_t>(r, blk::kFirstArg, s.streaming ? 1 : 0);
    put<uint16_t>(r, blk::kSecondArg, 0);
    varnik::sim::netdev::familyFReply(f.letter, r);
    reply(s, r);
}

// The family's calibration read: ones until a write (1300) stores others.
void readCalibration(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint32_t length = get<uint32_t>(c, 4);
    const uint32_t n = length <= kBlock - 8 ? length : 0;
    if (s.calibration.size() != n) {
        s.calibration.assign(n, 0);
        for (uint32_t i = 0; i + 4 <= n; i += 4)
            put<float>(s.calibration.data(), i, 1.0f);
    }
    put<uint16_t>(r, 0, get<uint16_t>(c, 0));
    put<uint32_t>(r, 4, n);
    std::memcpy(r + 8, s.calibration.data(), n);
    reply(s, r);
}

void writeCalibration(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint32_t length = get<uint32_t>(c, 4);
    const uint32_t n = length <= kBlock - 8 ? length : 0;
    s.calibration.assign(c + 8, c + 8 + n);
    put<uint16_t>(r, 0, 1300);
    put<uint16_t>(r, 2, 0);
    reply(s, r);
}

// Digital lines: 1 reads them, 2 sets the outputs, 3 their enable mask.
void digitalLines(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint16_t code = get<uint16_t>(c, 0);
    if (code == 2) s.digitalOutput = get<uint32_t>(c, 220);
    if (code == 3) s.digitalEnable = get<uint32_t>(c, 316);
    put<uint32_t>(r, 216, s.digitalInput);
    put<uint32_t>(r, 220, s.digitalOutput);
    put<uint32_t>(r, 316, s.digitalEnable);
    reply(s, r);
}

// A reconnect query: the stream goes on from the block number it names.
void resumeStream(Sim& s, const uint8_t* c, uint8_t* r) {
    if (!s.family->reconnectQuery || !s.reconnect) {
        reply(s, r); // code 0: not supported
        return;
    }
    put<uint16_t>(r, 0, 1360);
    if (get<uint32_t>(c, 4) == 8) {
        s.nextBlock = get<uint64_t>(c, 8);
        s.streaming = true;
        s.nextSend = std::chrono::steady_clock::now();
    }
    reply(s, r);
}

void pauseStream(Sim& s, const uint8_t*, uint8_t* r) {
    s.streaming = false;
    put<uint16_t>(r, 0, 1361);
    reply(s, r);
}

void writeImageChunk(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint16_t index = get<uint16_t>(c, 8);
    const std::size_t at = std::size_t(index) * kChunk;
    if (s.image.size() < at + kChunk) s.image.resize(at + kChunk);
    std::memcpy(s.image.data() + at, c + 12, kChunk);
    put<uint16_t>(r, 0, 514);
    put<uint16_t>(r, 8, index);
    reply(s, r);
}

void readImageChunk(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint16_t index = get<uint16_t>(c, 8);
    const std::size_t at = std::size_t(index) * kChunk;
    put<uint16_t>(r, 0, 515);
    if (s.image.size() >= at + kChunk) std::memcpy(r + 8, s.image.data() + at, kChunk);
    if (s.differChunk == int(index) && s.differByte < kChunk) r[8 + s.differByte] ^= 0xFF;
    reply(s, r);
}

// The image is complete: cut to its length and written out when asked.
void finishImage(Sim& s, const uint8_t* c, uint8_t* r) {
    const uint32_t n = (uint32_t(get<uint16_t>(c, 8)) << 16) | get<uint16_t>(c, 10);
    if (s.image.size() > n) s.image.resize(n);
    if (!s.imageOut.empty()) {
        std::ofstream out(s.imageOut, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.image.data()), std::streamsize(s.image.size()));
    }
    put<uint16_t>(r, 0, 516);
    reply(s, r);
}

// The device restarts: every connection ends.
void restart(Sim& s, const uint8_t*, uint8_t*) {
    markUpdated(s);
    for (int i = 0; i < 3; ++i)
        dropConnection(s, i);
}

// Raw commands (network settings, label, time stores) are taken and echoed.
void echo(Sim& s, const uint8_t* c, uint8_t* r) {
    std::memcpy(r, c, kBlock);
    put<uint16_t>(r, 2, 0);
    reply(s, r);
}

// One row per command code the device answers on its own. The family's
// calibration code and the UART and quartz commands are none of these.
struct CommandRow {
    uint16_t code;
    void (*answer)(Sim&, const uint8_t* command, uint8_t* reply);
};

const CommandRow kCommands[] = {
    {0, configure},         {18, configure},       {1300, writeCalibration}, {1, digitalLines},
    {2, digitalLines},      {3, digitalLines},     {1360, resumeStream},     {1361, pauseStream},
    {514, writeImageChunk}, {515, readImageChunk}, {516, finishImage},       {519, restart},
};

void command(Sim& s, const uint8_t* c) {
    const uint16_t code = get<uint16_t>(c, 0);
    const uint16_t status = get<uint16_t>(c, 2);
    const uint32_t length = get<uint32_t>(c, 4);
    std::printf("cmd %u %u %u\n", unsigned(code), unsigned(status), unsigned(length));
    if (code == 18)
        std::printf("config %u %u\n", unsigned(get<uint16_t>(c, blk::kFirstArg)),
                    unsigned(get<uint16_t>(c, blk::kSecondArg)));
    std::fflush(stdout);
    if (s.mute) return;
    uint8_t r[kBlock] = {};
    for (const CommandRow& row : kCommands)
        if (row.code == code) return row.answer(s, c, r);
    if (s.family->calibrationCode != 0 && code == s.family->calibrationCode) return readCalibration(s, c, r);
    if (varnik::sim::netdev::answerUartQuartz(c, r)) return reply(s, r);
    echo(s, c, r);
}

void streamBlocks(Sim& s) {
    if (netdev::fastStream()) {
        if (s.conns[1].fd >= 0 && s.conns[1].out.empty() &&
            !netdev::pump(s.conns[1].fd, s.streaming, &s.nextBlock))
            dropConnection(s, 1);
        return;
    }
    if (!s.streaming || s.conns[1].fd < 0 || s.blockRate == 0) return;
    const auto now = std::chrono::steady_clock::now();
    const auto step = std::chrono::microseconds(1'000'000 / s.blockRate);
    int sent = 0;
    while (s.nextSend <= now && sent < 64 && s.conns[1].out.size() < 256 * kBlock) {
        uint8_t b[kBlock];
        if (!netdev::nextBlock(b, &s.nextBlock)) break;
        queue(s.conns[1], b, kBlock);
        s.nextSend += step;
        ++sent;
    }
    if (s.nextSend < now - std::chrono::seconds(1)) s.nextSend = now;
}

bool control(Sim& s, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "quit") return false;
    netdev::streamControl(verb, in);
    if (verb == "mute") s.mute = true;
    if (verb == "unmute") s.mute = false;
    if (verb == "hold") in >> s.holdCode;
    if (verb == "release") {
        s.holdCode = -1;
        queue(s.conns[0], s.heldReplies.data(), s.heldReplies.size());
        s.heldReplies.clear();
    }
    if (verb == "model") in >> s.model;
    if (verb == "reply-code") in >> s.replyCode;
    if (verb == "greeting") in >> s.greeting;
    if (verb == "rate") in >> s.rate;
    if (verb == "errors") in >> s.errorBits;
    if (verb == "stream") {
        std::string how;
        in >> how;
        s.streaming = how == "on";
        s.nextBlock = s.family->counterBase;
        s.nextSend = std::chrono::steady_clock::now();
    }
    varnik::sim::netdev::uartQuartzControl(verb, in);
    varnik::sim::netdev::familyFControl(verb, in);
    if (verb == "readback-differs") in >> s.differChunk >> s.differByte;
    if (verb == "drop") {
        std::string which;
        in >> which;
        for (int i = 0; i < 3; ++i)
            if (which == "all" || which == (const char*[]){"cmd", "adc", "dac"}[i]) dropConnection(s, i);
    }
    std::printf("ok %s\n", verb.c_str());
    std::fflush(stdout);
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr, "netdev-sim: %s\n", why);
    return 2;
}

// Which of the values that default to the family's own the command line gave.
struct Given {
    bool model = false, serial = false, fw = false, offset = false;
};

// An option's handler takes its value (empty for a flag); it returns why the
// value is refused, or nullptr.
struct OptionRow {
    const char* name;
    bool valued;
    const char* (*take)(Sim&, Given&, const std::string& value);
};

const OptionRow kOptions[] = {
    {"--family", true,
     [](Sim& s, Given&, const std::string& f) -> const char* {
         for (const FamilyRow& r : kRows)
             if (f.size() == 1 && r.letter == f[0]) s.family = &r;
         return nullptr;
     }},
    {"--port", true,
     [](Sim& s, Given&, const std::string& v) -> const char* {
         const unsigned long p = std::strtoul(v.c_str(), nullptr, 10);
         if (p == 0 || p > 65535) return "port must be 1 to 65535";
         s.port = static_cast<uint16_t>(p);
         return nullptr;
     }},
    {"--adc-offset", true,
     [](Sim& s, Given& g, const std::string& v) -> const char* {
         s.adcOffset = std::strtoul(v.c_str(), nullptr, 10);
         if (s.adcOffset != 1 && s.adcOffset != 512) return "the ADC offset is 1 or 512";
         g.offset = true;
         return nullptr;
     }},
    {"--model", true,
     [](Sim& s, Given& g, const std::string& v) -> const char* {
         s.model = std::strtoul(v.c_str(), nullptr, 0);
         g.model = true;
         return nullptr;
     }},
    {"--serial", true,
     [](Sim& s, Given& g, const std::string& v) -> const char* {
         s.serial = std::strtoul(v.c_str(), nullptr, 0);
         g.serial = true;
         return nullptr;
     }},
    {"--greeting", true,
     [](Sim& s, Given&, const std::string& v) -> const char* {
         s.greeting = std::strtoul(v.c_str(), nullptr, 0);
         return nullptr;
     }},
    {"--fw", true,
     [](Sim& s, Given& g, const std::string& v) -> const char* {
         s.firmware = v;
         g.fw = true;
         return nullptr;
     }},
    {"--image-out", true,
     [](Sim& s, Given&, const std::string& v) -> const char* {
         s.imageOut = v;
         return nullptr;
     }},
    {"--block-rate", true,
     [](Sim& s, Given&, const std::string& v) -> const char* {
         s.blockRate = std::strtoul(v.c_str(), nullptr, 0);
         return nullptr;
     }},
    {"--exit-on-eof", false,
     [](Sim& s, Given&, const std::string&) -> const char* {
         s.exitOnEof = true;
         return nullptr;
     }},
    {"--no-reconnect", false,
     [](Sim& s, Given&, const std::string&) -> const char* {
         s.reconnect = false;
         return nullptr;
     }},
};

// Reads the command line into s: -1 when it is sound, else the exit status.
// What no option of this table takes may be the stream's.
int readOptions(int argc, char** argv, Sim& s, Given& given) {
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        const OptionRow* option = nullptr;
        for (const OptionRow& o : kOptions)
            if (a == o.name) option = &o;
        if (option) {
            std::string value;
            if (option->valued) {
                if (!v) return usage(("missing value of " + a).c_str());
                ++i;
                value = v;
            }
            if (const char* bad = option->take(s, given, value)) return usage(bad);
        } else if (const int used = netdev::streamOption(a, v, &why); used != -1) {
            if (used == -2) return usage(why.c_str());
            i += used;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    return -1;
}

// The family's own values where the command line gave none, and the checks
// that need the family: -1 when all is sound, else the exit status.
int completeOptions(Sim& s, const Given& given) {
    if (!s.family) return usage("--family A..F is needed");
    if (s.port == 0) return usage("--port is needed");
    if (!given.model) s.model = s.family->model;
    if (!given.serial) s.serial = 1000 + uint32_t(s.family->letter - 'A');
    if (!given.fw) s.firmware = s.family->firmware;
    if (!given.offset) s.adcOffset = s.family->defaultOffset;
    netdev::streamClaims32BitSamples(s.family->typeAdc == 1);
    if (!varnik::sim::netdev::familyFPortsValid(s.family->letter, s.adcOffset))
        return usage("a family F device has its ADC at P + 1 only");
    return -1;
}

// Listens at the command, ADC and DAC ports: -1 when all three listen, else the exit status.
int openListeners(Sim& s) {
    const uint32_t ports[3] = {s.port, s.port + s.adcOffset, s.port + (s.adcOffset == 1 ? 2u : 1536u)};
    for (int i = 0; i < 3; ++i) {
        if (ports[i] > 65535) return usage("a channel's port passes 65535");
        s.listeners[i] = listenAt(static_cast<uint16_t>(ports[i]));
        if (s.listeners[i] < 0) {
            std::fprintf(stderr, "netdev-sim: cannot listen at port %u: %s\n", ports[i],
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("listening %u %u %u\n", ports[0], ports[1], ports[2]);
    std::fflush(stdout);
    return -1;
}

// What a turn of the loop waits on: the three listeners (0-2), the three
// connections (3-5) and standard input (6).
std::vector<pollfd> pollSet(const Sim& s, bool stdinOpen) {
    std::vector<pollfd> fds;
    for (int i = 0; i < 3; ++i)
        fds.push_back({s.listeners[i], POLLIN, 0});
    for (int i = 0; i < 3; ++i)
        fds.push_back(
            {s.conns[i].fd,
             short((i == 2 && !netdev::dacWanted() ? 0 : POLLIN) | (s.conns[i].out.empty() ? 0 : POLLOUT)),
             0});
    if (netdev::fastStream() && (s.streaming || netdev::pumpPending())) fds[4].events |= POLLOUT;
    fds.push_back({stdinOpen ? 0 : -1, POLLIN, 0});
    return fds;
}

// A new connection on a channel replaces the one it had, and is greeted.
void acceptConnections(Sim& s, const std::vector<pollfd>& fds) {
    for (int i = 0; i < 3; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const int fd = accept4(s.listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        dropConnection(s, i);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        s.conns[i].fd = fd;
        std::printf("accept %s\n", (const char*[]){"cmd", "adc", "dac"}[i]);
        std::fflush(stdout);
        greet(s, s.conns[i]);
    }
}

// Reads what the connections sent: whole command blocks are answered in
// order, DAC bytes are sunk; a closed or failed connection is dropped.
void readConnections(Sim& s, const std::vector<pollfd>& fds) {
    for (int i = 0; i < 3; ++i) {
        Connection& c = s.conns[i];
        if (c.fd < 0 || fds[3 + i].fd != c.fd) continue;
        if (!(fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buf[65536];
        const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            dropConnection(s, i);
            continue;
        }
        if (n > 0 && i == 2) netdev::dacReceived(buf, std::size_t(n));
        if (n > 0 && i == 2)
            for (std::size_t k = varnik::sim::netdev::familyFDacAnswers(s.family->letter, std::size_t(n));
                 k > 0; --k)
                queue(c, "\1", 1);
        if (n > 0 && i == 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            std::size_t used = 0;
            while (c.in.size() - used >= kBlock && s.conns[0].fd >= 0) {
                command(s, c.in.data() + used);
                used += kBlock;
            }
            if (s.conns[0].fd >= 0) c.in.erase(c.in.begin(), c.in.begin() + std::ptrdiff_t(used));
        }
    }
}

// Standard input, when it is ready: each whole line is a control line.
// Returns the exit status when the simulator ends (quit, or the end of
// input with --exit-on-eof), else -1.
int readControlLines(Sim& s, const pollfd& in, bool& stdinOpen, std::string& pending) {
    if (!stdinOpen || !(in.revents & (POLLIN | POLLHUP))) return -1;
    char buf[4096];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
        if (s.exitOnEof) return 0;
        stdinOpen = false;
        return -1;
    }
    pending.append(buf, std::size_t(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!control(s, line)) return 0;
    }
    return -1;
}

int serve(Sim& s) {
    std::string stdinLine;
    bool stdinOpen = true;
    for (;;) {
        std::vector<pollfd> fds = pollSet(s, stdinOpen);
        const int timeout = s.streaming ? 2 : 200;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;
        acceptConnections(s, fds);
        readConnections(s, fds);
        streamBlocks(s);
        for (int i = 0; i < 3; ++i)
            flush(s, i);
        if (const int status = readControlLines(s, fds[6], stdinOpen, stdinLine); status >= 0) return status;
    }
}

} // namespace

int main(int argc, char** argv) {
    Sim s;
    Given given;
    if (const int status = readOptions(argc, argv, s, given); status >= 0) return status;
    if (const int status = completeOptions(s, given); status >= 0) return status;
    if (const int status = openListeners(s); status >= 0) return status;
    return serve(s);
}
