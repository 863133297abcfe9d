// qdev: the device library from the command line. Lists devices, opens and
// closes them, holds one exclusively until a signal, dumps its record, takes
// a command lock by name, and records samples along the acquisition road.
// A recording ends cleanly on SIGINT, SIGTERM or SIGHUP (the device stopped
// and released, the files closed and the record written) and gives up when
// no samples come for a while.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "varnik/os/clock.h"
#include "varnik/os/settings.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/quorin.h"
#include "varnik/quorin/ring.h"

int rates(int type, int index, const char* only); // rates.cpp

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: qdev list [TYPE]\n"
        "       qdev open|close TYPE INDEX\n"
        "       qdev hold TYPE INDEX [--kind 1|2]    hold exclusively until SIGTERM or SIGINT\n"
        "       qdev exclusive TYPE INDEX [--kind 1|2] one attempt, kept until a signal, no release\n"
        "       qdev release TYPE INDEX [--kind 1|2]  exclusive close after an open\n"
        "       qdev dump TYPE INDEX --out FILE       the 2048-byte record\n"
        "       qdev exclusive-once TYPE INDEX [--kind 1|2] one attempt, released on success\n"
        "       qdev lock NAME                        take a named lock until a signal\n"
        "       qdev set-dword KEY NAME VALUE         a machine setting (the simulated devices)\n"
        "       qdev rates TYPE INDEX [--set HZ]      walk the rate lists, step, set a series of rates\n"
        "       qdev acquire TYPE INDEX --seconds S [--ring N] [--rate R] [--set-freq] [--show] [--out "
        "FILE]\n"
        "                    [--channels MASK] [--gain FACTOR] [--address A --port P] [--stall S]\n"
        "                                             SIGINT, SIGTERM or SIGHUP end the recording\n"
        "                                             cleanly (status 128 + the signal); without\n"
        "                                             samples for S seconds (default 5) it gives up\n"
        "                                             (status 1); the record goes to FILE.txt, or to\n"
        "                                             standard error when FILE is no regular file\n"
        "                                             --address and --port reach an Ethernet device\n"
        "                                             (KnetOpen) before it is opened\n"
        "                                             the inputs to record (default 3) and the gain\n"
        "                                             asked of each of them (KSetAmplifyADC)\n"
        "                                             the ring holds four polls unless --ring says\n"
        "                                             otherwise, halved while the device refuses it\n"
        "                                             --show prints each poll's levels per channel\n"
        "                                             --set-freq asks KSetFreqADC for R instead of writing\n"
        "                                             the divider\n");
    return 2;
}

bool parseInt(const char* s, long& v) {
    char* end = nullptr;
    v = std::strtol(s, &end, 0);
    return end && *end == 0 && end != s;
}

std::string option(int argc, char** argv, const char* name, const char* fallback = "") {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

// The signal that asked the command to end, 0 while none has come.
std::atomic<int> gSignal{0};

// The commands that end on a signal take SIGINT, SIGTERM and SIGHUP on one
// watcher thread, held back from every other thread (the device library's
// included, so none of them is interrupted in a call), and end their own way.
// A second signal ends the process at once, for a close that hangs.
void watchSignals() {
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([] {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        gSignal.store(sig);
        gSignal.notify_all();
        if (sigwait(&set, &sig) == 0) _exit(128 + sig);
    }).detach();
}

void waitForSignal() {
    gSignal.wait(0);
}

bool stopAsked() {
    return gSignal.load() != 0;
}

// The run's record as "key value" lines: beside a regular file (FILE.txt), and
// on standard error for anything else (a device, a pipe, a terminal), whose
// name with ".txt" added is no place for it.
bool writeRecord(const std::string& out, const std::string& record) {
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "qdev: %s is not a regular file; the record of the run:\n%s", out.c_str(),
                     record.c_str());
        return true;
    }
    std::ofstream head(out + ".txt");
    head << record;
    head.close();
    if (!head) std::fprintf(stderr, "qdev: cannot write %s.txt\n", out.c_str());
    return bool(head);
}

int listDevices(int argc, char** argv) {
    std::vector<int> types;
    long t;
    if (argc > 2 && parseInt(argv[2], t))
        types.push_back(int(t));
    else
        types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4106, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int type : types) {
        int last = type == 13 ? 4 : 7;
        for (int i = 0; i <= last; ++i) {
            if (KOpen(type, i) != 0) continue;
            int32_t serial = 0;
            KGetSerialNumberDSP(type, i, &serial);
            char name[64] = {};
            KGetNameDevice(type, i, name, sizeof name);
            std::printf("%d %d %s %u\n", type, i, name, unsigned(serial) & 0xFFFF);
            KClose(type, i);
        }
    }
    return 0;
}

// One line per poll: the time reached, the frames taken and each channel's
// minimum, maximum and mean over the poll.
void printLevels(const std::vector<int16_t>& chunk, int channels, double seconds) {
    const size_t frames = chunk.size() / size_t(channels);
    std::printf("%7.2f s %8zu samples", seconds, frames);
    for (int c = 0; c < channels; ++c) {
        int lo = INT16_MAX, hi = INT16_MIN;
        double sum = 0;
        for (size_t k = size_t(c); k < chunk.size(); k += size_t(channels)) {
            lo = std::min<int>(lo, chunk[k]);
            hi = std::max<int>(hi, chunk[k]);
            sum += chunk[k];
        }
        std::printf("  ch%d min %6d max %6d mean %8.1f", c + 1, lo, hi, sum / double(frames));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The processor time of each thread of this process but the calling one, as
// "name seconds" pairs from /proc (a driver that produces samples in the
// process, as the simulated one does, shows here).
std::vector<std::pair<std::string, double>> otherThreadTimes() {
    std::vector<std::pair<std::string, double>> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    const std::string self = std::to_string(gettid());
    const double tick = double(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || self == e->d_name) continue;
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ... utime stime are fields 14 and 15; comm may hold spaces.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < line.size()) {
            size_t next = line.find(' ', at);
            if (next == std::string::npos) next = line.size();
            fields.push_back(line.substr(at, next - at));
            at = next + 1;
        }
        if (fields.size() < 13) continue;
        const double cpu =
            (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) / tick;
        out.emplace_back(line.substr(open + 1, close - open - 1), cpu);
    }
    closedir(d);
    return out;
}

// Where a run began. A device on the Ethernet restarts its write position at
// 0 with every start, so the position read before the start (the previous
// run's end) is not where its words begin; its record counts the words since
// the start (SamplesADC), which says where they do. A device whose record
// leaves the count at 0 keeps its position across a start.
struct Begun {
    enum Kind { There, Elsewhere, NotYet } kind;
    uint32_t start = 0;   // Elsewhere: the ring position of the run's first word
    uint32_t pointer = 0; // Elsewhere: the write position that goes with it
};
Begun runStart(int type, int index, uint32_t size, uint32_t readPos) {
    _ADC_INFO_EXT rec{};
    if (KGetDataExt(type, index, &rec) != 0) return {Begun::There};
    if (rec.SamplesADC == 0) {
        // Nothing written yet by a device that restarted at 0: wait for its first words.
        if (rec.PointerADC == 0 && readPos != 0) return {Begun::NotYet};
        return {Begun::There};
    }
    if (rec.SamplesADC >= size) return {Begun::There}; // a ring behind already: the poll reports it
    const uint32_t pointer = rec.PointerADC % size;
    const uint32_t start = uint32_t((uint64_t(pointer) + size - rec.SamplesADC) % size);
    if (start == readPos) return {Begun::There};
    return {Begun::Elsewhere, start, pointer};
}

// What `acquire` was asked, checked.
struct AcquireOptions {
    double seconds = 1, rate = 1e6, gain = 0, stall = 5;
    long ring = 0, minRing = 0, mask = 3, port = 0;
    std::string out, address;
    bool show = false, setFreq = false;
};

// The poll period of the recording loop.
constexpr uint32_t kPollMs = 100;

bool parseAcquire(int argc, char** argv, AcquireOptions& o) {
    o.seconds = std::atof(option(argc, argv, "--seconds", "1").c_str());
    o.ring = std::strtol(option(argc, argv, "--ring", "0").c_str(), nullptr, 0);
    o.rate = std::atof(option(argc, argv, "--rate", "1000000").c_str());
    o.out = option(argc, argv, "--out");
    if (!parseInt(option(argc, argv, "--channels", "3").c_str(), o.mask) || o.mask < 1 || o.mask > 3)
        return false;
    o.gain = std::atof(option(argc, argv, "--gain", "0").c_str());
    if (o.gain < 0) return false;
    o.stall = std::atof(option(argc, argv, "--stall", "5").c_str());
    if (!(o.stall > 0) || o.stall > 1e6) return false;
    // --show prints each poll's per-channel levels, a text view of the screen.
    for (int i = 0; i < argc; ++i) {
        o.show = o.show || std::string_view(argv[i]) == "--show";
        o.setFreq = o.setFreq || std::string_view(argv[i]) == "--set-freq";
    }
    // The ring size travels as 32 bits and the sample count as 64: larger requests are refused, not cut.
    if ((o.out.empty() && !o.show) || !(o.seconds > 0) || !(o.rate > 0) || o.ring < 0 ||
        o.seconds * o.rate > 1e18 || o.rate > 1e9)
        return false;
    // The position cannot show a reader a whole ring behind: the ring holds at
    // least two polls, and a poll later than one ring is reported. Unless
    // asked otherwise it holds four, so a slow write of the file is no loss.
    o.minRing = long(2 * o.rate * 2 * kPollMs / 1000.0);
    if (o.ring == 0) o.ring = 2 * o.minRing;
    if (o.ring < o.minRing) o.ring = o.minRing;
    if (o.ring > long(UINT32_MAX)) return false;
    o.address = option(argc, argv, "--address");
    if (!o.address.empty() &&
        (!parseInt(option(argc, argv, "--port", "").c_str(), o.port) || o.port < 1 || o.port > 65535))
        return false;
    return true;
}

// The device list, as the program shows it before it opens one.
void listSerials(int type) {
    for (int i = 0; i <= 4; ++i) {
        if (KOpen(type, i) != 0) continue;
        int32_t serial = 0;
        KGetSerialNumberDSP(type, i, &serial);
        std::fprintf(stderr, "device %d serial %u\n", i, unsigned(serial) & 0xFFFF);
        KClose(type, i);
    }
}

// The opened device's ring, record and read position for one recording.
struct Acquisition {
    int type = 0, index = 0;
    int16_t* samples = nullptr;
    int32_t size = 0;
    _ADC_INFO info{};
    uint32_t readPos = 0;
    int channels = 1;
};

// The ring (halved while the device refuses it as too large, down to the
// least one), the rate when asked, the record and the read position.
bool setUpRing(Acquisition& a, AcquireOptions& o) {
    int32_t r;
    while ((r = KSetBufferSizeADC(a.type, a.index, uint32_t(o.ring))) == 0x200 && o.ring / 2 >= o.minRing) {
        std::fprintf(stderr, "the device refused a ring of %ld samples; asking for %ld\n", o.ring,
                     o.ring / 2);
        o.ring /= 2;
    }
    if (r != 0)
        std::fprintf(stderr, "KSetBufferSizeADC: 0x%X\n", r);
    else if ((r = KGetBufferADC(a.type, a.index, &a.samples, &a.size)) != 0 || a.size <= 0)
        std::fprintf(stderr, "KGetBufferADC: 0x%X\n", r);
    else if (double got = 0; o.setFreq && (r = KSetFreqADC(a.type, a.index, o.rate, &got)) != 0)
        std::fprintf(stderr, "KSetFreqADC: 0x%X\n", r);
    else if ((r = KGetData(a.type, a.index, &a.info)) != 0 && r != 0x900)
        std::fprintf(stderr, "KGetData: 0x%X\n", r);
    else if ((r = KGetPointerADC(a.type, a.index, &a.readPos)) != 0)
        std::fprintf(stderr, "KGetPointerADC: 0x%X\n", r);
    else
        return true;
    return false;
}

// The inputs, the rate (unless the device set it) and the gains into the
// stopped device's record, read back as the device took them.
bool configure(Acquisition& a, const AcquireOptions& o) {
    a.info.Channel = uint32_t(o.mask);
    if (!o.setFreq) a.info.Rate = uint32_t(100'000'000.0 / o.rate + 0.5);
    KStopADC(a.type, a.index);
    double obtained = 0;
    int32_t r;
    if ((r = KPutInfo(a.type, a.index, &a.info)) != 0)
        std::fprintf(stderr, "KPutInfo: 0x%X\n", r);
    else if (o.gain > 0 && (o.mask & 1) && (r = KSetAmplifyADC(a.type, a.index, 0, o.gain, &obtained)) != 0)
        std::fprintf(stderr, "KSetAmplifyADC 0: 0x%X\n", r);
    else if (o.gain > 0 && (o.mask & 2) && (r = KSetAmplifyADC(a.type, a.index, 1, o.gain, &obtained)) != 0)
        std::fprintf(stderr, "KSetAmplifyADC 1: 0x%X\n", r);
    else if ((r = KGetInfo(a.type, a.index, &a.info)) != 0)
        std::fprintf(stderr, "KGetInfo: 0x%X\n", r);
    else
        return true;
    return false;
}

// What a recording loop ended with.
struct Recorded {
    int32_t r = 0; // the last device error, 0x900 for a loss
    uint64_t kept = 0, wanted = 0, overruns = 0;
    bool lost = false; // the device's record says it dropped samples
    bool stalled = false;
    int64_t started = 0;
};

// The running device polled until the samples asked for are kept, a signal
// comes or the device stops giving samples; each poll's samples go to the
// file (a run of days keeps one poll in memory) and, with --show, its levels.
void pollLoop(const Acquisition& a, const AcquireOptions& o, std::ofstream& raw, Recorded& rec) {
    const int type = a.type, index = a.index, channels = a.channels;
    const uint32_t size = uint32_t(a.size);
    rec.started = varnik::os::perfCounter();
    varnik::quorin::RingPoll reader(size, uint32_t(channels), a.info.FreqADC * channels, a.readPos,
                                    rec.started);
    // Polls keep their period: the time spent on one poll's samples is not added to it.
    const int64_t period = int64_t(kPollMs) * varnik::os::perfFrequency() / 1000;
    int64_t next = rec.started;
    bool begun = false;
    // The device gets as long as the stall limit for its first samples too.
    int64_t lastSamples = rec.started;
    const int64_t stallTicks = int64_t(o.stall * double(varnik::os::perfFrequency()));
    std::vector<int16_t> chunk;
    while (rec.kept < rec.wanted) {
        if (stopAsked()) break;
        if (varnik::os::perfCounter() - lastSamples > stallTicks) {
            rec.stalled = true;
            std::fprintf(stderr, "qdev: no samples from device %d %d for %g s; giving up\n", type, index,
                         o.stall);
            break;
        }
        next += period;
        const int64_t left = next - varnik::os::perfCounter();
        if (left > 0)
            varnik::os::sleepMs(uint32_t(left * 1000 / varnik::os::perfFrequency()));
        else
            next = varnik::os::perfCounter();
        uint32_t w = 0;
        if ((rec.r = KGetPointerADC(type, index, &w)) != 0) break;
        if (!begun) {
            const Begun b = runStart(type, index, size, reader.readPos());
            if (b.kind == Begun::NotYet) continue;
            if (b.kind == Begun::Elsewhere) {
                std::fprintf(stderr, "the device began this run at ring position %u, not at %u\n", b.start,
                             reader.readPos());
                reader = varnik::quorin::RingPoll(size, uint32_t(channels), a.info.FreqADC * channels,
                                                  b.start, rec.started);
                w = b.pointer;
            }
            begun = true;
        }
        auto take = reader.poll(w, varnik::os::perfCounter());
        if (take.count > 0) lastSamples = varnik::os::perfCounter();
        if (reader.overruns() != rec.overruns) {
            rec.overruns = reader.overruns();
            std::fprintf(stderr, "overrun: a poll came later than one ring\n");
        }
        if (!rec.lost) {
            _ADC_INFO now{};
            if (KGetData(type, index, &now) == 0x900) {
                rec.lost = true;
                std::fprintf(stderr, "overrun: the device dropped samples\n");
            }
        }
        chunk.resize(take.count);
        const uint32_t first = std::min(take.count, size - take.from);
        if (first > 0) std::memcpy(chunk.data(), a.samples + take.from, size_t(first) * 2);
        if (take.count > first) std::memcpy(chunk.data() + first, a.samples, size_t(take.count - first) * 2);
        const uint64_t n = std::min<uint64_t>(take.count, rec.wanted - rec.kept);
        if (raw.is_open()) raw.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n * 2));
        rec.kept += n;
        if (o.show && take.count > 0)
            printLevels(chunk, channels, double(rec.kept / uint64_t(channels)) / a.info.FreqADC);
    }
}

// The record beside the samples: FILE.txt, or standard error when FILE is no regular file.
bool writeSummary(const Acquisition& a, const AcquireOptions& o, const Recorded& rec, int sig) {
    const uint64_t channels = uint64_t(a.channels);
    double gains[2] = {0, 0};
    for (int32_t c = 0; c < 2; ++c)
        KGetAmplifyADC(a.type, a.index, c, &gains[c]);
    std::ostringstream head;
    head << "rate " << a.info.FreqADC << "\nchannels " << a.channels << "\nfactor0 " << a.info.Amplify[0]
         << "\nfactor1 " << a.info.Amplify[1] << "\nresolution " << a.info.DigitalResolADC << "\ngain0 "
         << gains[0] << "\ngain1 " << gains[1] << "\nsamples " << rec.kept / channels << "\nring " << a.size
         << "\noverrun " << (rec.overruns || rec.lost ? 1 : 0) << "\nend "
         << (sig                     ? "signal"
             : rec.stalled           ? "no-samples"
             : rec.kept < rec.wanted ? "failed"
                                     : "complete")
         << "\n";
    return writeRecord(o.out, head.str());
}

// One recording on the configured device: started, polled, stopped, and
// its record written; the exit status of the command.
int record(Acquisition& a, const AcquireOptions& o) {
    if (varnik::quorin::oscTimeStep(&a.info) <= 0) std::fprintf(stderr, "the record gives no time step\n");
    a.channels = __builtin_popcount(a.info.Channel & 3u);
    if (a.channels == 0) a.channels = 1;
    Recorded rec;
    rec.wanted = uint64_t(o.seconds * a.info.FreqADC) * uint64_t(a.channels);
    std::ofstream raw;
    if (!o.out.empty()) raw.open(o.out, std::ios::binary);
    if (!o.out.empty() && !raw) {
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    if (int32_t r = KStartADC(a.type, a.index); r != 0) {
        std::fprintf(stderr, "KStartADC: 0x%X\n", r);
        return 1;
    }
    pollLoop(a, o, raw, rec);
    const double wall = double(varnik::os::perfCounter() - rec.started) / double(varnik::os::perfFrequency());
    for (const auto& [name, cpu] : otherThreadTimes())
        std::fprintf(stderr, "thread %s: %.3f s of processor time over %.3f s (%.1f %% of a core)\n",
                     name.c_str(), cpu, wall, wall > 0 ? cpu / wall * 100 : 0.0);
    KStopADC(a.type, a.index);
    if (rec.overruns || rec.lost) rec.r = rec.r ? rec.r : 0x900;
    const uint64_t channels = uint64_t(a.channels);
    const int sig = rec.kept < rec.wanted ? gSignal.load() : 0;
    if (sig)
        std::fprintf(stderr, "qdev: stopped by signal %d after %llu of %llu samples\n", sig,
                     (unsigned long long)(rec.kept / channels), (unsigned long long)(rec.wanted / channels));
    bool written = true;
    if (!o.out.empty()) {
        raw.close();
        if (!raw) std::fprintf(stderr, "qdev: cannot write %s\n", o.out.c_str());
        written = writeSummary(a, o, rec, sig) && bool(raw);
    }
    return sig ? 128 + sig : (rec.r == 0 && !rec.stalled && written) ? 0 : 1;
}

// The oscilloscope program's acquisition road, step by step.
int acquire(int type, int index, int argc, char** argv) {
    AcquireOptions o;
    if (!parseAcquire(argc, argv, o)) return usage();
    int32_t r;
    if (!o.address.empty() &&
        (r = KnetOpen(type, index, 3000, 3000, o.address.c_str(), uint32_t(o.port))) != 0)
        return std::fprintf(stderr, "KnetOpen: 0x%X\n", r), 1;
    listSerials(type);
    if ((r = KOpen(type, index)) != 0) return std::fprintf(stderr, "KOpen: 0x%X\n", r), 1;
    // Exclusive use is taken where the family has it; 0xFF00 says this type has none.
    const bool exclusive = (r = KExclusive2Open(type, index)) != 0xFF00;
    if (exclusive && r != 0) {
        std::fprintf(stderr, "KExclusive2Open: 0x%X\n", r);
        KClose(type, index);
        return 1;
    }
    Acquisition a;
    a.type = type;
    a.index = index;
    const int rc = setUpRing(a, o) && configure(a, o) ? record(a, o) : 1;
    if (a.samples) KRemBufferADC(type, index, &a.samples);
    if (exclusive) KExclusive2Close(type, index);
    KClose(type, index);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    // The other commands keep the signals' usual effect.
    for (const char* waits : {"lock", "exclusive", "hold", "acquire"})
        if (cmd == waits) watchSignals();
    if (cmd == "list") return listDevices(argc, argv);
    if (cmd == "lock") {
        if (argc < 3) return usage();
        std::error_code ec;
        auto m = varnik::os::NamedMutex::open(argv[2], ec);
        if (!m) return std::fprintf(stderr, "cannot open %s\n", argv[2]), 1;
        auto w = m->lock();
        std::printf("%s\n", w == varnik::os::WaitResult::Abandoned ? "abandoned" : "locked");
        std::fflush(stdout);
        waitForSignal();
        m->unlock();
        return 0;
    }
    if (cmd == "set-dword") { // a machine setting, for the simulated devices
        if (argc < 5) return usage();
        if (varnik::os::settings::setDword(varnik::os::Root::Machine, argv[2], argv[3],
                                           uint32_t(std::strtoul(argv[4], nullptr, 0))))
            return 0;
        return std::fprintf(stderr, "qdev: cannot write the setting %s\\%s\n", argv[2], argv[3]), 1;
    }
    long type, index;
    if (argc < 4 || !parseInt(argv[2], type) || !parseInt(argv[3], index)) return usage();
    int kind = std::atoi(option(argc, argv, "--kind", "2").c_str());
    auto exOpen = kind == 1 ? KExclusive1Open : KExclusive2Open;
    auto exClose = kind == 1 ? KExclusive1Close : KExclusive2Close;
    if (cmd == "open" || cmd == "close") {
        int32_t r = cmd == "open" ? KOpen(int(type), int(index)) : KClose(int(type), int(index));
        std::printf("0x%X\n", r);
        if (r == 0) return 0;
        std::fflush(stdout);
        return std::fprintf(stderr, "qdev: %s of device %ld %ld: 0x%X\n", cmd.c_str(), type, index, r), 1;
    }
    if (cmd == "exclusive") { // one attempt; whatever it got is kept until a signal
        std::printf("0x%X\n", exOpen(int(type), int(index)));
        std::fflush(stdout);
        waitForSignal();
        return 0;
    }
    if (cmd == "exclusive-once") { // one attempt, released again on success
        int32_t r = exOpen(int(type), int(index));
        std::printf("0x%X\n", r);
        if (r == 0) exClose(int(type), int(index));
        return 0;
    }
    if (cmd == "release") {
        KOpen(int(type), int(index));
        std::printf("0x%X\n", exClose(int(type), int(index)));
        return 0;
    }
    if (cmd == "hold") {
        int32_t r = exOpen(int(type), int(index));
        std::printf("held 0x%X\n", r);
        std::fflush(stdout);
        waitForSignal();
        if (r == 0) exClose(int(type), int(index));
        return 0;
    }
    if (cmd == "dump") {
        std::string out = option(argc, argv, "--out");
        if (out.empty()) return usage();
        int32_t r = KOpen(int(type), int(index));
        if (r != 0) return std::fprintf(stderr, "KOpen: 0x%X\n", r), 1;
        _ADC_INFO_EXT rec{};
        r = KGetDataExt(int(type), int(index), &rec);
        KClose(int(type), int(index));
        if (r != 0) return std::fprintf(stderr, "KGetDataExt: 0x%X\n", r), 1;
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(&rec), sizeof rec);
        f.close();
        if (f) return 0;
        return std::fprintf(stderr, "qdev: cannot write %s\n", out.c_str()), 1;
    }
    if (cmd == "acquire") return acquire(int(type), int(index), argc, argv);
    if (cmd == "rates") {
        std::string only = option(argc, argv, "--set");
        return rates(int(type), int(index), only.empty() ? nullptr : only.c_str());
    }
    return usage();
}
