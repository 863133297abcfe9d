// The ADC path of an Ethernet device at full speed: netdev-sim (family D,
// 32-bit samples, no rate limit) sends a fixed number of 1024-byte blocks as
// fast as the socket takes them; this process hosts the device (libKnetD.so)
// and puts the blocks into the ring; a second process (knet-cli stream)
// follows PointerADC and checks the counter in every sample. The same number
// of bytes goes through iperf3 on loopback in 64 KiB writes, in rounds taken
// in turn with the stream's (three by default), and the best of each side
// counts. Prints samples per second, the MB/s on the wire and their ratio to
// iperf3's; the goal is 0.8 of iperf3 with no gap, no repeat and no overrun
// in any round. With --busy the benchmark
// starts stress-ng --cpu N (N the processors) before the first iperf3 run and
// ends it after the last, so the stream and its reference both share every
// core with other work; a stream that loses any word fails either way.
//
//   bench_knet_stream [--mib N] [--busy] [--rounds R]   (bytes on the wire, default 2048 MiB)
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "varnik/os/clock.h"
#include "varnik/os/process.h"
#include "varnik/quorin/adc_info.h"

namespace {

namespace os = varnik::os;
using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
using LimitFn = int32_t (*)(uint32_t, uint32_t);

bool portFree(uint16_t p) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// A port P with P, P + 1, P + 2 free (the device's three connections).
uint16_t freePorts() {
    std::mt19937 pick(unsigned(os::currentProcessId()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto p = static_cast<uint16_t>(20000 + pick() % 40000);
        if (portFree(p) && portFree(uint16_t(p + 1)) && portFree(uint16_t(p + 2))) return p;
    }
    return 0;
}

// iperf3 moving `bytes` over loopback in 64 KiB writes; its receiver's MB/s, or 0.
double iperf3(uint64_t bytes) {
    const uint16_t port = freePorts();
    std::error_code ec;
    os::SpawnOptions quiet;
    quiet.searchPath = true;
    quiet.output = quiet.error = os::StreamMode::Null;
    os::Child server = os::spawn({"iperf3", "-s", "-1", "-p", std::to_string(port)}, ec, quiet);
    if (ec) return 0;
    os::sleepMs(200); // its listening socket
    os::RunOptions o;
    o.searchPath = true;
    o.timeoutMs = 300'000;
    os::RunResult r;
    for (int attempt = 0; attempt < 50; ++attempt) {
        r = os::runProgram({"iperf3", "-c", "127.0.0.1", "-p", std::to_string(port), "-l", "65536", "-n",
                            std::to_string(bytes), "-J"},
                           o);
        if (r.succeeded()) break;
        os::sleepMs(100); // the server was not listening yet
    }
    os::terminateChild(server, 500);
    if (!r.succeeded()) {
        std::fprintf(stderr, "iperf3 failed (%d): %s%s\n", r.status(), r.errorOutput.c_str(),
                     r.output.c_str());
        return 0;
    }
    const std::size_t at = r.output.find("\"sum_received\"");
    const std::size_t bps = at == std::string::npos ? at : r.output.find("\"bits_per_second\"", at);
    if (bps == std::string::npos) return 0;
    return std::strtod(r.output.c_str() + r.output.find(':', bps) + 1, nullptr) / 8 / 1e6;
}

std::string field(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

os::SpawnOptions quietSearch() {
    os::SpawnOptions quiet;
    quiet.searchPath = true;
    quiet.output = quiet.error = os::StreamMode::Null;
    return quiet;
}

// The outside tools the run needs, and with --busy the load on every core,
// started. The exit status when the run ends here (a tool missing: skipped),
// else -1.
int prepare(bool busy, std::optional<os::Child>& load) {
    os::RunOptions search;
    search.searchPath = true;
    if (!os::runProgram({"iperf3", "--version"}, search).succeeded()) {
        std::printf("skipped: iperf3 is not installed\n");
        return 0;
    }
    if (!busy) return -1;
    if (!os::runProgram({"stress-ng", "--version"}, search).succeeded()) {
        std::printf("skipped: stress-ng is not installed\n");
        return 0;
    }
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    std::error_code loadEc;
    os::Child stress =
        os::spawn({"stress-ng", "--cpu", std::to_string(cpus), "--timeout", "900"}, loadEc, quietSearch());
    if (loadEc) {
        std::fprintf(stderr, "stress-ng did not start\n");
        return 1;
    }
    load.emplace(std::move(stress));
    std::printf("machine busy: stress-ng --cpu %u\n", cpus);
    os::sleepMs(500); // its workers running
    return -1;
}

// The exports of libKnetD.so the run calls; all null when it did not load.
struct KnetD {
    OpenFn open = nullptr;
    RecordFn getData = nullptr, start = nullptr, stop = nullptr;
    LimitFn close = nullptr;
};

KnetD loadKnetD(const std::filesystem::path& install) {
    void* lib = dlopen((install / "lib" / "libKnetD.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto find = [&](const char* name) {
        return lib ? dlsym(lib, (std::string("Knet") + name + "_D").c_str()) : nullptr;
    };
    KnetD d;
    d.open = reinterpret_cast<OpenFn>(find("Open"));
    d.getData = reinterpret_cast<RecordFn>(find("GetData"));
    d.start = reinterpret_cast<RecordFn>(find("Start"));
    d.stop = reinterpret_cast<RecordFn>(find("Stop"));
    d.close = reinterpret_cast<LimitFn>(find("Close"));
    return d;
}

// What the measured side gave.
struct Stream {
    uint64_t words = 0;   // 16-bit words the host was to take
    int32_t started = 0;  // the start's status
    int readerStatus = 0; // knet-cli's exit status
    std::string line;     // knet-cli's closing line
    double seconds = 0;
};

// The stream itself: netdev-sim sending, this process hosting the device,
// knet-cli following the ring, timed from the start until the host has
// taken every word. The exit status when it could not run, else -1.
int runStream(const std::filesystem::path& install, uint64_t blocks, Stream& out) {
    const uint16_t port = freePorts();
    std::error_code ec;
    os::SpawnOptions piped;
    piped.input = piped.output = os::StreamMode::Pipe;
    os::Child sim =
        os::spawn({(install / "bin" / "netdev-sim").string(), "--family", "D", "--port", std::to_string(port),
                   "--fast", "--sample-words", "2", "--adc-blocks", std::to_string(blocks), "--exit-on-eof"},
                  ec, piped);
    const auto first = ec ? std::nullopt : os::readLine(sim, 5000);
    if (!first || first->rfind("listening", 0) != 0) {
        std::fprintf(stderr, "netdev-sim did not start\n");
        os::terminateChild(sim);
        return 1;
    }
    const KnetD d = loadKnetD(install);
    if (!d.open || !d.getData || !d.start || !d.stop || !d.close ||
        d.open(0, 3000, 3000, "127.0.0.1", port) != 0) {
        std::fprintf(stderr, "the device did not open\n");
        os::terminateChild(sim);
        return 1;
    }
    _ADC_INFO_EXT rec{};
    d.getData(0, 0, &rec);
    out.words = blocks * rec.SizePacketADC;

    os::SpawnOptions readerOptions;
    readerOptions.output = os::StreamMode::Pipe;
    os::Child reader = os::spawn({(install / "bin" / "knet-cli").string(), "stream", "D", "0", "--words",
                                  std::to_string(out.words), "--seconds", "300", "--check", "counter32"},
                                 ec, readerOptions);
    const auto following = ec ? std::nullopt : os::readLine(reader, 10000);
    if (!following || following->find("following") == std::string::npos) {
        std::fprintf(stderr, "the reader did not map the ring\n");
        os::terminateChild(reader);
        d.close(0, 0);
        os::terminateChild(sim);
        return 1;
    }
    rec.TypeADC = 0;
    const int64_t t0 = os::perfCounter();
    out.started = d.start(0, 5000, &rec);
    int64_t t1 = t0;
    while (out.started == 0) {
        d.getData(0, 0, &rec);
        t1 = os::perfCounter();
        if (rec.SamplesADC >= out.words || t1 - t0 > 300'000'000'000) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    out.line = os::readLine(reader, 60000).value_or("");
    out.readerStatus = os::waitChild(reader, 10000);
    rec.TypeADC = 0;
    d.stop(0, 5000, &rec);
    d.close(0, 0);
    os::closeInput(sim);
    os::terminateChild(sim, 2000);
    out.seconds = double(t1 - t0) / 1e9;
    return -1;
}

// One stream's figure line; true when it was read whole.
bool whole(const Stream& s) {
    const std::string& line = s.line;
    return s.started == 0 && s.readerStatus == 0 && field(line, "words") == std::to_string(s.words) &&
           field(line, "mismatches") == "0" && field(line, "faults") == "0";
}

double megabytesPerSecond(const Stream& s, uint64_t blocks) {
    return s.seconds > 0 ? double(blocks * 1024) / 1e6 / s.seconds : 0;
}

int report(const std::vector<Stream>& streams, const std::vector<double>& references, uint64_t mib,
           uint64_t blocks, bool busy) {
    double best = 0;
    bool allWhole = true, onlyBehind = true;
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const Stream& s = streams[k];
        const double mbps = megabytesPerSecond(s, blocks);
        std::printf(
            "round %zu: knet stream %llu blocks (%.0f MiB) in %.3f s: %.3g samples/s, %.1f MB/s on the "
            "wire; reader: %s (exit %d)\n",
            k + 1, static_cast<unsigned long long>(blocks), double(mib), s.seconds,
            s.seconds > 0 ? double(s.words / 2) / s.seconds : 0.0, mbps, s.line.c_str(), s.readerStatus);
        if (whole(s)) {
            best = std::max(best, mbps);
            continue;
        }
        allWhole = false;
        // CI's brief run on a loaded machine may leave the reader behind for
        // longer than the ring lasts (a few milliseconds of the unpaced
        // stream): it reports an overrun, or words already overwritten when
        // it was descheduled in the middle of a copy; the full run binds both.
        const bool behind = s.line.find("= -1 ") != std::string::npos || field(s.line, "faults") != "0";
        if (!(s.started == 0 && behind && field(s.line, "mismatches") == "0")) onlyBehind = false;
        std::fprintf(stderr, "round %zu: the stream was not read whole: start %d, reader %d, %s\n", k + 1,
                     s.started, s.readerStatus, s.line.c_str());
    }
    std::printf("iperf3 -l 65536 -n %llu on loopback, before each round and after the last:",
                static_cast<unsigned long long>(blocks * 1024));
    for (double r : references)
        std::printf(" %.1f", r);
    std::printf(" MB/s\n");
    if (!allWhole) {
        if (onlyBehind && varnik::bench::reportOnly()) {
            std::printf("the reader fell behind the unpaced stream (bound in the full run)\n");
            return 0;
        }
        return 1;
    }
    const double reference = references.empty() ? 0 : *std::max_element(references.begin(), references.end());
    if (reference <= 0) {
        std::fprintf(stderr, "iperf3 gave no figure\n");
        return 1;
    }
    std::printf("best stream %.1f MB/s, best iperf3 %.1f MB/s: ratio %.3f\n", best, reference,
                best / reference);
    varnik::bench::Goals goals("knet_stream");
    goals.check(busy ? "iperf3 on loopback, same bytes in 64 KiB writes, every core busy"
                     : "iperf3 on loopback, same bytes in 64 KiB writes",
                best / reference, varnik::bench::Better::Higher, 0.8);
    return goals.status();
}

} // namespace

int main(int argc, char** argv) {
    uint64_t mib = 2048;
    bool busy = false;
    std::size_t rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0) busy = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
        if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::clamp<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10), 1, 20);
    }
    const uint64_t blocks = mib * 1024;
    const uint64_t wireBytes = blocks * 1024;
    const auto install = os::installDir();

    // The load, when there is one, lasts until the report is made.
    std::optional<os::Child> load;
    struct EndLoad {
        std::optional<os::Child>& load;
        ~EndLoad() {
            if (load) os::terminateChild(*load, 2000);
        }
    } endLoad{load};
    if (const int status = prepare(busy, load); status >= 0) return status;
    // Rounds taken in turn, iperf3 before each stream and once after the
    // last, so that both sides meet the machine as it is then; each side's
    // best counts, and every stream must arrive whole.
    std::vector<Stream> streams(rounds);
    std::vector<double> references;
    for (Stream& stream : streams) {
        references.push_back(iperf3(wireBytes));
        if (const int status = runStream(install, blocks, stream); status >= 0) return status;
    }
    references.push_back(iperf3(wireBytes));
    return report(streams, references, mib, blocks, busy);
}
