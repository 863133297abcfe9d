// The outside reference of the streaming benchmarks: socat with its default
// options moving `records` records of `recordBytes` bytes from a Unix socket
// in the runtime directory to its standard output, a pipe this process reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "varnik/os/dirs.h"
#include "varnik/os/process.h"

namespace varnik::bench {

// MB/s, or a negative value when it failed.
inline double throughSocat(int records, uint32_t recordBytes) {
    using Clock = std::chrono::steady_clock;
    const uint32_t kRecord = recordBytes;
    std::error_code ec;
    const std::string path =
        (varnik::os::runtimeDir(ec) / ("bench-socat." + std::to_string(getpid()))).string();
    // A socket file left at this path would make socat's bind fail.
    unlink(path.c_str());
    varnik::os::SpawnOptions o;
    o.output = varnik::os::StreamMode::Pipe;
    o.searchPath = true;
    varnik::os::Child socat = varnik::os::spawn({"socat", "-u", "UNIX-LISTEN:" + path, "STDOUT"}, ec, o);
    if (ec) return -1;
    int fd = -1;
    // spawn can return before socat listens, so the connect is retried with a fresh socket every
    // 10 ms, for about 5 s at most.
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd < 0) {
        varnik::os::terminateChild(socat);
        return -1;
    }
    std::vector<uint8_t> payload(kRecord, 0x5A);
    const auto t0 = Clock::now();
    // Sending needs its own thread: with nobody reading the pipe, socat would stall, the socket
    // would fill and send would block for good.
    std::thread writer([&] {
        for (int i = 0; i < records; ++i) {
            std::size_t at = 0;
            while (at < kRecord) {
                // send may take only part of a record, hence the offset; MSG_NOSIGNAL turns a
                // vanished socat into an error instead of a fatal SIGPIPE.
                const ssize_t n = send(fd, payload.data() + at, kRecord - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<std::size_t>(n);
            }
        }
        // The half-close gives socat its end of file; its exit then closes the pipe, which ends
        // the read loop below.
        shutdown(fd, SHUT_WR);
    });
    std::vector<uint8_t> in(1 << 16);
    uint64_t got = 0;
    for (;;) {
        const ssize_t n = ::read(socat.output, in.data(), in.size());
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Joined before close, as the writer still uses fd.
    writer.join();
    close(fd);
    varnik::os::waitChild(socat, 5000);
    varnik::os::closeChild(socat);
    unlink(path.c_str());
    // Widened to 64 bits before multiplying: 100,000 records of 65,536 bytes are 6,553,600,000,
    // beyond 32 bits. A send or read that stopped early shows up here as a short count.
    if (got != uint64_t{kRecord} * static_cast<uint64_t>(records)) {
        std::fprintf(stderr, "socat moved %llu bytes\n", static_cast<unsigned long long>(got));
        return -1;
    }
    return static_cast<double>(got) / s / 1e6;
}

} // namespace varnik::bench
