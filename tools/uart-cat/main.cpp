// uart-cat: a file through a device's buffered UART and back into another.
//   uart-cat TYPE INDEX IN OUT
// Starts buffered reading and writing of the device's UART (types 16, 17,
// 19), queues IN through the transmit ring and writes what the receive ring
// delivers to OUT, until as many bytes came back as were sent. A device
// whose UART loops its output to its input (the simulated boards) gives OUT
// equal to IN. At most 2048 bytes are on their way at a time, so the
// device's own buffer never overflows. Exits 1 saying why when the device or
// a transfer fails or nothing arrives for 10 s, 2 on a usage error.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: uart-cat TYPE INDEX IN OUT\n");
    return 2;
}
bool number(const char* text, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 0);
    return end && *end == 0 && end != text;
}
int failed(const char* what, int32_t status) {
    std::fprintf(stderr, "uart-cat: %s: 0x%X\n", what, unsigned(status));
    return 1;
}

constexpr std::size_t kInFlight = 2048;

} // namespace

int main(int argc, char** argv) {
    long type, index;
    if (argc != 5 || !number(argv[1], type) || !number(argv[2], index)) return usage();
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "uart-cat: cannot read %s\n", argv[3]);
        return 1;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "uart-cat: cannot write %s\n", argv[4]);
        return 1;
    }
    const int32_t t = int32_t(type), i = int32_t(index);
    if (int32_t st = KOpen(t, i); st != 0) return failed("open", st);
    int32_t free = 0;
    if (int32_t st = KFindUART(t, i, &free); st != 0 || !free) {
        KClose(t, i);
        return st != 0 ? failed("UART look-up", st) : failed("the UART is taken or absent", 0x300);
    }
    auto finish = [&](int code) {
        KStopBufWritingUART(t, i);
        KStopBufReadingUART(t, i);
        KClose(t, i);
        return code;
    };
    if (int32_t st = KStartBufReadingUART(t, i); st != 0)
        return finish(failed("start of buffered reading", st));
    if (int32_t st = KStartBufWritingUART(t, i); st != 0)
        return finish(failed("start of buffered writing", st));
    std::size_t sent = 0, received = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::vector<uint8_t> buf(4096);
    while (received < data.size()) {
        bool progress = false;
        if (sent < data.size() && sent - received < kInFlight) {
            int32_t n = int32_t(std::min(data.size() - sent, kInFlight - (sent - received)));
            if (int32_t st = KWriteBufUART(t, i, data.data() + sent, &n); st != 0)
                return finish(failed("buffered write", st));
            sent += std::size_t(n);
            progress = progress || n > 0;
        }
        int32_t n = int32_t(buf.size());
        if (int32_t st = KReadBufUART(t, i, buf.data(), &n); st != 0)
            return finish(failed("buffered read", st));
        if (n > 0) {
            out.write(reinterpret_cast<const char*>(buf.data()), n);
            received += std::size_t(n);
            progress = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (progress) {
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(10)) {
            std::fprintf(stderr, "uart-cat: nothing arrived for 10 s after %zu of %zu bytes\n", received,
                         data.size());
            return finish(1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "uart-cat: writing %s failed\n", argv[4]);
        return finish(1);
    }
    return finish(0);
}
