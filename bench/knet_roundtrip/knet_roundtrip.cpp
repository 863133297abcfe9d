// Round trip of a guest's record read through its host, against the same
// machine's floor for a local exchange: a 2 KiB echo through socat on a Unix
// socket. A knet-cli process hosts family C (the stand-in device answers);
// this process loads libKnetC.so, becomes its guest and times KnetGetInfo_C.
// Prints p50 and p99 of both and the ratio of the p99s (goal: within 3x).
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

#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size())))];
}

bool waitForPath(const std::filesystem::path& p, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return true;
        varnik::os::sleepMs(5);
    }
    return false;
}

std::vector<double> echoTimes(const std::filesystem::path& path, int iterations) {
    std::vector<double> times;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // socat binds the path before it listens: a connect in between is refused,
    // so keep trying for a while rather than take the first refusal as final.
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return times;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        close(fd);
        fd = -1;
        varnik::os::sleepMs(5);
    }
    if (fd < 0) return times;
    std::vector<char> out(2048, 'k'), in(2048);
    for (int i = 0; i < iterations + 50; ++i) {
        auto t0 = Clock::now();
        if (write(fd, out.data(), out.size()) != ssize_t(out.size())) break;
        std::size_t got = 0;
        while (got < in.size()) {
            ssize_t n = read(fd, in.data() + got, in.size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got != in.size()) break;
        if (i >= 50) times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fd);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    int iterations = 2000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::max(10, std::atoi(argv[i + 1]));
    const auto install = varnik::os::installDir();
    const auto runtime = varnik::os::runtimeDir();

    std::error_code ec;
    varnik::os::Child host = varnik::os::spawn(
        {(install / "bin" / "knet-cli").string(), "-f", "C", "open", "0", ";", "sleep", "600000"}, ec);
    if (ec) {
        std::fprintf(stderr, "cannot start knet-cli: %s\n", ec.message().c_str());
        return 1;
    }
    if (!waitForPath(runtime / "knet_ipc_pipe.C", 5000)) {
        std::fprintf(stderr, "the host did not come up\n");
        varnik::os::terminateChild(host);
        return 1;
    }
    varnik::os::sleepMs(100);

    void* lib = dlopen((install / "lib" / "libKnetC.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
    using RecordFn = int32_t (*)(uint32_t, uint32_t, void*);
    auto open = lib ? reinterpret_cast<OpenFn>(dlsym(lib, "KnetOpen_C")) : nullptr;
    auto getInfo = lib ? reinterpret_cast<RecordFn>(dlsym(lib, "KnetGetInfo_C")) : nullptr;
    int rc = 1;
    if (open && getInfo && open(0, 3000, 3000, "127.0.0.1", 5000) == 0) {
        alignas(8) unsigned char record[2048];
        std::vector<double> knet;
        bool ok = true;
        for (int i = 0; i < iterations + 50 && ok; ++i) {
            auto t0 = Clock::now();
            ok = getInfo(0, 0, record) == 0;
            if (i >= 50) knet.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        auto echoPath = runtime / "knet_bench_echo";
        std::filesystem::remove(echoPath, ec);
        varnik::os::SpawnOptions so;
        so.searchPath = true;
        varnik::os::Child echo =
            varnik::os::spawn({"socat", "UNIX-LISTEN:" + echoPath.string(), "PIPE"}, ec, so);
        std::vector<double> ref;
        if (!ec && waitForPath(echoPath, 5000)) ref = echoTimes(echoPath, iterations);
        if (!ec) varnik::os::terminateChild(echo, 200);
        if (ok && !ref.empty()) {
            double k50 = percentile(knet, 0.5), k99 = percentile(knet, 0.99);
            double e50 = percentile(ref, 0.5), e99 = percentile(ref, 0.99);
            std::printf("KnetGetInfo_C through the host: p50 %.1f us, p99 %.1f us (%zu calls)\n", k50, k99,
                        knet.size());
            std::printf("2 KiB echo through socat:       p50 %.1f us, p99 %.1f us (%zu round trips)\n", e50,
                        e99, ref.size());
            std::printf("p99 ratio: %.2f (goal: at most 3)\n", e99 > 0 ? k99 / e99 : 0.0);
            rc = 0;
        } else {
            std::fprintf(stderr, "a round trip failed (driver %s, echo %s)\n", ok ? "ok" : "failed",
                         ref.empty() ? "failed" : "ok");
        }
    } else {
        std::fprintf(stderr, "cannot open the device as a guest\n");
    }
    varnik::os::terminateChild(host, 500);
    return rc;
}
