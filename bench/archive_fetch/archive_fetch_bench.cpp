// The archive client's receive path: NetworkDataModule fetching N values
// (10 million by default) of the stand-in's 1 Hz ramp, every block handed
// to a callback that keeps the values, beside a plain python3 socket reader
// that sends the same request to the same server in the same run and reads
// the header and every block's values into one preallocated buffer. Goal:
// at least half python's rate.
//
//   bench_archive_fetch [--values N] [--runs K]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "goal.h"
#include "import/NetworkDataModule.h"

// Times the fetch of N float values made in two ways against one archive server and compares the
// rates. main starts the server as a child, takes the port from the first line it prints, then
// runs Python and Ours in turn and keeps the shortest time of each. Ours gives the module a
// Keeper, whose callbacks gather the values and release Wait at 100 percent; Python starts a
// script that times itself and prints its seconds. Both return a negative number on failure, which
// ends the runs, and the server is stopped either way.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The python request packs this same number as its start, so change both together or the two sides
// ask for different spans.
constexpr int64_t kRampStart = 1767225600;

// Starts a program with its standard output on a pipe; returns the pid.
pid_t Spawn(const std::vector<std::string>& args, int& out) {
    // argv needs writable char pointers, so they point into this copy, which must stay unchanged
    // until posix_spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int p[2];
    // Close-on-exec keeps both pipe ends out of the new program; the duplicate made on descriptor
    // 1 does not inherit the flag and stays open there.
    if (pipe2(p, O_CLOEXEC) < 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    pid_t pid = -1;
    // argv[0] is used as a path as it stands, with no search through PATH.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end, or reading would not see end of file once the child
    // exits.
    close(p[1]);
    out = p[0];
    return pid;
}

// Reads one byte at a time so nothing past the newline is consumed. The timeout applies to each
// byte, not to the whole line. On timeout, end of file or error it returns what has arrived so
// far, perhaps nothing, so callers must parse the result before relying on it.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1) break;
        line += c;
    }
    return line;
}

class Keeper : public ProgressCallback {
public:
    // Reserving all n values up front keeps reallocation and copying out of the timed receive, as
    // long as no more than n arrive.
    explicit Keeper(std::size_t n) { values_.reserve(n); }
    void SetProgress(int32_t percent) override {
        if (percent < 100) return;
        std::lock_guard<std::mutex> l(m_);
        done_ = true;
        cv_.notify_all();
    }
    // Only records the failure; Wait is released by SetProgress alone, and Ours looks at failed_
    // afterwards.
    void OnError(const std::string& text) override {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        failed_ = true;
    }
    void OnStatus(const std::string&) override {}
    // Turns true once the fetch has reached 100 percent, as it reads the same flag that Wait waits
    // for.
    bool IsCancelled() override {
        std::lock_guard<std::mutex> l(m_);
        return done_;
    }
    void OnSignalHeader(const SignalDescription&, uint32_t count) override { announced_ = count; }
    void OnSignalData(const std::vector<float>& values) override {
        values_.insert(values_.end(), values.begin(), values.end());
    }
    // Returns false if 100 percent is not reached within 300 seconds; the predicate also covers a
    // finish that came before the wait began.
    bool Wait() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(300), [&] { return done_; });
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool failed_ = false;
    uint32_t announced_ = 0;
    std::vector<float> values_;
};

// Seconds for our client, or a negative value when the fetch failed.
double Ours(uint16_t port, uint64_t n) {
    auto module = std::make_shared<NetworkDataModule>("LorvaneBench");
    module->SetPort(port);
    const int32_t index = module->ParseSourceAddress("bench", "127.0.0.1");
    SignalDescription request;
    request.headerLine = "ramp";
    request.frequency = 1;
    request.startTime = kRampStart;
    // At 1 Hz a duration of n seconds asks for n values.
    request.duration = static_cast<double>(n);
    request.format = "f4";
    auto keeper = std::make_shared<Keeper>(n);
    module->StartOperation(keeper);
    // The clock starts after the buffer is reserved and the operation set up, and stops before the
    // operation is cleared, so only the request and the receive are counted.
    const auto t0 = Clock::now();
    if (!module->RequestData(static_cast<uint32_t>(index), 0, request) || !keeper->Wait()) return -1;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    module->StartOperation(nullptr);
    // A short, long or misannounced fetch must not count as a fast one, so both the stored and the
    // announced count have to equal n.
    if (keeper->failed_ || keeper->values_.size() != n || keeper->announced_ != n) {
        std::fprintf(stderr, "ours: %zu values of %llu\n", keeper->values_.size(),
                     static_cast<unsigned long long>(n));
        return -1;
    }
    // The ramp is i mod 3600 / 3600: check a value the far end of the fetch.
    const float want = static_cast<float>(static_cast<double>((n - 1) % 3600) / 3600.0);
    // For n = 10,000,000 the last index is 9,999,999, which leaves 2799 modulo 3600, so 0.7775 is
    // expected. The comparison is exact, with the quotient taken in double and then rounded to
    // float.
    if (keeper->values_[n - 1] != want) return -1;
    return s;
}

// The reference: the request built with struct, then recv_into one bytearray.
const char* kPythonReader = R"(
import socket, struct, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
rec = b"ramp".ljust(200, b"\0") + struct.pack("<IIdddd", 1767225600, 0, float(n), 1.0, 1.0, 0.0)
rec += struct.pack("<8f", 1, 0, 0, 1, 1, 1, 0, 0) + b"".ljust(40, b"\0") + struct.pack("<IId", 0x140, 0, 0.0)
msg = struct.pack("<IIIiII", 352, 0x30BBBB03, 0, -1, 0, 0) + rec
s = socket.create_connection(("127.0.0.1", port))
def read_exact(view, size):
    got = 0
    while got < size:
        k = s.recv_into(view[got:size])
        if k == 0:
            raise SystemExit("closed")
        got += k
t0 = time.perf_counter()
s.sendall(msg)
head = bytearray(352)
read_exact(memoryview(head), 352)
count = struct.unpack_from("<q", head, 16)[0]
values = bytearray(4 * count)
view = memoryview(values)
block = bytearray(16)
bview = memoryview(block)
done = 0
while done < count:
    read_exact(bview, 16)
    k = struct.unpack_from("<H", block, 12)[0]
    read_exact(view[4 * done:], 4 * k)
    done += k
elapsed = time.perf_counter() - t0
print(elapsed, count)
)";

// The script's own clock gives the result, so starting the interpreter and connecting are not
// counted. If the script stops early it prints no result line, the sscanf finds fewer than two
// fields and the run counts as failed.
double Python(uint16_t port, uint64_t n) {
    int out = -1;
    const pid_t pid =
        Spawn({"/usr/bin/python3", "-c", kPythonReader, std::to_string(port), std::to_string(n)}, out);
    if (pid < 0) return -1;
    const std::string line = ReadLine(out, 300000);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    double s = -1;
    unsigned long long count = 0;
    if (std::sscanf(line.c_str(), "%lf %llu", &s, &count) != 2 || count != n) return -1;
    return s;
}

std::string ServerPath() {
    if (const char* bin = std::getenv("VARNIK_BIN")) return std::string(bin) + "/archive-server";
    char self[4096];
    const ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero, so the length comes from k. If it fails, "./x" stands in
    // and the next line cuts it to ".".
    std::string dir = k > 0 ? std::string(self, static_cast<std::size_t>(k)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/archive-server";
}

} // namespace

int main(int argc, char** argv) {
    uint64_t n = 10000000;
    int runs = 3;
    // Options are read in pairs: an unknown name is skipped with its value, and a last argument
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--values")) n = std::strtoull(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    // Text that is not a number parses as 0 and is refused here. The upper bound also keeps n
    // within the 32-bit announced_.
    if (n == 0 || n > 31536000 || runs < 1) {
        std::fprintf(stderr, "usage: bench_archive_fetch [--values N (1..31536000)] [--runs K]\n");
        return 2;
    }
    int out = -1;
    const pid_t server = Spawn({ServerPath(), "--port", "0"}, out);
    if (server < 0) {
        std::fprintf(stderr, "cannot start %s\n", ServerPath().c_str());
        return 1;
    }
    const std::string line = ReadLine(out, 20000);
    close(out);
    const auto colon = line.rfind(':');
    // A line ending in ":40123" gives 40123. Without a colon the port is 0, which takes the error
    // branch below.
    const uint16_t port =
        colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
    // Stays 1 on every failing path; only the goal check replaces it.
    int status = 1;
    if (port) {
        double best = 1e300, bestRef = 1e300;
        bool ok = true;
        for (int r = 0; r < runs && ok; ++r) {
            const double ref = Python(port, n);
            const double ours = Ours(port, n);
            if (ref < 0 || ours < 0) {
                std::fprintf(stderr, "a fetch failed (python %g s, ours %g s)\n", ref, ours);
                ok = false;
                // Leaves the loop rather than returning, so the server is still stopped and reaped
                // below.
                break;
            }
            std::printf("run %d: ours %.3f s (%.1f M values/s), python3 %.3f s (%.1f M values/s)\n", r + 1,
                        ours, static_cast<double>(n) / ours / 1e6, ref, static_cast<double>(n) / ref / 1e6);
            best = std::min(best, ours);
            bestRef = std::min(bestRef, ref);
        }
        if (ok) {
            // Both sides fetch n values, so the ratio of rates is the inverse ratio of times: 0.04
            // s for python and 0.05 s for ours give 0.8, which passes, while 0.1 s for ours gives
            // 0.4 and fails.
            varnik::bench::Goals goals("archive_fetch");
            // Rates: ours / python's, at least half.
            goals.check("python3 socket reader", bestRef / best, varnik::bench::Better::Higher, 0.5);
            status = goals.status();
        }
    } else {
        std::fprintf(stderr, "archive-server printed no port: %s\n", line.c_str());
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}
