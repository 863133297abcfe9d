// The far end of the block tests.
//   unit2-peer server NAME   opens the client's block and answers every
//                            parameter with a result of the same kind, number
//                            and payload, until standard input ends
//   unit2-peer hold NAME     opens it and never reads, until standard input ends
//   unit2-peer leave NAME    creates a block, writes one parameter as the
//                            client and one result as the server, prints the
//                            block's file and waits for standard input to end
// Prints "ready" (or the open code) on standard output.
#include "unit2/unit2_block.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "varnik/os/names.h"

using namespace varnik::unit2;

namespace {

void waitForEndOfInput() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

int serve(const std::string& name, bool echo) {
    int32_t code = 0;
    auto block = Unit2Block::open(name, code);
    if (!block) {
        std::printf("open %d\n", code);
        return 2;
    }
    Unit2Queue queue(10000, 7500, "overflow\n", "size = ");
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    uint32_t arrived = 0;
    std::unique_ptr<Unit2Receiver> receiver;
    if (echo)
        receiver = std::make_unique<Unit2Receiver>(*block, queue, [&] {
            std::lock_guard g(m);
            ++arrived;
            cv.notify_one();
        });
    std::thread input([&] {
        waitForEndOfInput();
        std::lock_guard g(m);
        done = true;
        cv.notify_one();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    std::unique_lock lock(m);
    for (;;) {
        cv.wait(lock, [&] { return done || arrived > 0; });
        if (done) break;
        --arrived;
        lock.unlock();
        Unit2Record r(true);
        if (queue.take(&r) == kOk) {
            const Unit2Block::Piece piece{r.data, r.size};
            int32_t rc;
            while ((rc = block->write(static_cast<Kind>(r.kind), r.number, r.count, {&piece, 1})) ==
                   kChannelBusy) {
            }
            if (rc != kOk) std::printf("write %d\n", rc);
        }
        lock.lock();
    }
    lock.unlock();
    input.join();
    return 0;
}

int leave(const std::string& name) {
    int32_t code = 0;
    auto client = Unit2Block::create(name, 0, 0, code);
    if (!client) {
        std::printf("create %d\n", code);
        return 2;
    }
    auto server = Unit2Block::open(name, code);
    if (!server) {
        std::printf("open %d\n", code);
        return 2;
    }
    const double value = 2.5;
    const Unit2Block::Piece param{&value, sizeof value};
    if (client->write(Kind::F64, 7, 1, {&param, 1}) != kOk) return 3;
    const uint64_t word = 0x1122334455667788ull;
    const uint32_t tag = 0xAABBCCDDu;
    const double values[] = {1.5, -2.25, 3.0};
    const Unit2Block::Piece result[] = {{&word, 8}, {&tag, 4}, {values, sizeof values}};
    if (server->write(Kind::WrsF64Arr, 9, 3, result) != kOk) return 3;
    std::printf("/dev/shm%s %u %u %zu\n", varnik::os::mapObjectName(name).posix.c_str(),
                client->capacity(Channel::Param), client->capacity(Channel::Result), client->size());
    std::printf("ready\n");
    std::fflush(stdout);
    waitForEndOfInput();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unit2-peer server|hold|leave NAME\n");
        return 1;
    }
    const std::string mode = argv[1], name = argv[2];
    if (mode == "server") return serve(name, true);
    if (mode == "hold") return serve(name, false);
    if (mode == "leave") return leave(name);
    std::fprintf(stderr, "unit2-peer: unknown mode %s\n", mode.c_str());
    return 1;
}
