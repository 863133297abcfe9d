// Round trip of a guest's record read through its host, against the floor of
// the same exchange between two processes: a request and its answer of the
// same sizes over a Unix stream socket (knet_unix_echo, built beside this
// program). A knet-cli process hosts family C (the stand-in device answers);
// this process loads libKnetC.so, becomes its guest and times KnetGetInfo_C.
// The two are timed in alternating blocks, so both see the same machine.
// Prints p50 and p99 of both; the goal is a p99 at most twice the echo's,
// over at least 5,000 calls of each (fewer make the p99 one of a few worst
// samples).
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "goal.h"
#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one KnetGetInfo_C moves between the processes: the request (a message
// header) and the host's answer (the record it sends every client, then the
// status reply).
constexpr std::size_t kRequestBytes = 16;
constexpr std::size_t kReplyBytes = 2096 + 20;
constexpr int kBlock = 100;
constexpr int kWarmUp = 200;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size())))];
}

double microsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

bool waitForPath(const std::filesystem::path& p, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return true;
        varnik::os::sleepMs(5);
    }
    return false;
}

// The echo binds its path before it listens: a connect in between is refused,
// so keep trying for a while rather than take the first refusal as final.
int connectEcho(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        close(fd);
        varnik::os::sleepMs(5);
    }
    return -1;
}

class Echo {
public:
    explicit Echo(int fd) : fd_(fd), out_(kRequestBytes, 'q'), in_(kReplyBytes) {}
    ~Echo() {
        if (fd_ >= 0) close(fd_);
    }
    bool roundTrip() {
        if (send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL) != ssize_t(out_.size())) return false;
        std::size_t got = 0;
        while (got < in_.size()) {
            const ssize_t n = read(fd_, in_.data() + got, in_.size() - got);
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
    std::vector<char> out_, in_;
};

} // namespace

int main(int argc, char** argv) {
    int iterations = 5000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::max(kBlock, std::atoi(argv[i + 1]));
    const auto install = varnik::os::installDir();
    const auto runtime = varnik::os::runtimeDir();
    std::error_code ec;
    const auto here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    varnik::bench::Goals goals("knet_roundtrip");
    // The host answers through the stand-in device: the round trip measured is
    // the host's, not a device's (a caller's own script is kept). The stand-in
    // is in the libraries' test builds only, which the host loads.
    ::setenv("VARNIK_KNET_STANDIN", "", 0);
    ::setenv("VARNIK_LIB", (install / "tests" / "knet-standin").c_str(), 1);

    varnik::os::Child host = varnik::os::spawn(
        {(install / "bin" / "knet-cli").string(), "-f", "C", "open", "0", ";", "sleep", "600000"}, ec);
    if (ec) {
        std::fprintf(stderr, "cannot start knet-cli: %s\n", ec.message().c_str());
        return 1;
    }
    const auto echoPath = runtime / "knet_bench_echo";
    std::filesystem::remove(echoPath, ec);
    varnik::os::Child echo = varnik::os::spawn({(here / "knet_unix_echo").string(), echoPath.string(),
                                                std::to_string(kRequestBytes), std::to_string(kReplyBytes)},
                                               ec);
    if (ec) {
        std::fprintf(stderr, "cannot start knet_unix_echo: %s\n", ec.message().c_str());
        varnik::os::terminateChild(host);
        return 1;
    }
    auto stop = [&] {
        varnik::os::terminateChild(echo, 200);
        varnik::os::terminateChild(host, 500);
    };
    if (!waitForPath(runtime / "knet_ipc_pipe.C", 5000) || !waitForPath(echoPath, 5000)) {
        std::fprintf(stderr, "the host or the echo did not come up\n");
        stop();
        return 1;
    }
    varnik::os::sleepMs(100);

    void* lib = dlopen((install / "lib" / "libKnetC.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
    using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
    auto open = lib ? reinterpret_cast<OpenFn>(dlsym(lib, "KnetOpen_C")) : nullptr;
    auto getInfo = lib ? reinterpret_cast<RecordFn>(dlsym(lib, "KnetGetInfo_C")) : nullptr;
    if (!open || !getInfo || open(0, 3000, 3000, "127.0.0.1", 5000) != 0) {
        std::fprintf(stderr, "cannot open the device as a guest\n");
        stop();
        return 1;
    }
    Echo reference(connectEcho(echoPath));
    alignas(8) unsigned char record[2048];
    bool ok = true;
    for (int i = 0; i < kWarmUp && ok; ++i)
        ok = getInfo(0, 0, record) == 0 && reference.roundTrip();
    std::vector<double> knet, ref;
    for (int done = 0; done < iterations && ok; done += kBlock) {
        for (int i = 0; i < kBlock && ok; ++i) {
            auto t0 = Clock::now();
            ok = getInfo(0, 0, record) == 0;
            knet.push_back(microsSince(t0));
        }
        for (int i = 0; i < kBlock && ok; ++i) {
            auto t0 = Clock::now();
            ok = reference.roundTrip();
            ref.push_back(microsSince(t0));
        }
    }
    stop();
    if (!ok) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }
    const double k50 = percentile(knet, 0.5), k99 = percentile(knet, 0.99);
    const double e50 = percentile(ref, 0.5), e99 = percentile(ref, 0.99);
    std::printf("KnetGetInfo_C through the host:      p50 %.1f us, p99 %.1f us (%zu calls)\n", k50, k99,
                knet.size());
    std::printf("%zu/%zu-byte Unix socket exchange: p50 %.1f us, p99 %.1f us (%zu round trips)\n",
                kRequestBytes, kReplyBytes, e50, e99, ref.size());
    std::printf("ratio p50 %.2f, p99 %.2f\n", e50 > 0 ? k50 / e50 : 0.0, e99 > 0 ? k99 / e99 : 0.0);
    goals.check("Unix socket request/reply of the same sizes, p99", e99 > 0 ? k99 / e99 : 1e9,
                varnik::bench::Better::Lower, 2.0);
    return goals.status();
}
